// Cliff sections per second: the ball of radius 1 between the plane z = 0
// and the cliff x = 0, z = 1.5 along y (the top edge of the wall x = 0),
// its centre found in the normal plane of a straight spine by the damped
// two-equation iteration from the cliff-foot start.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

void BM_cliff_section_plane_edge(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    node* floor = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    node* cliff = as_node(GDS_create_line({0, 0, 1.5}, Y, DS_temporary));
    node* spine = as_node(GDS_create_line({0.8, 0, 1}, Y, DS_temporary));
    const double vertices[6] = {1, 1, 0, 1, 1, 0};
    const double knots[2] = {0, 1};
    const int multiplicities[2] = {2, 2};
    node* law = as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, multiplicities, false, false, false,
                                           DS_temporary));
    node* const curves[2] = {spine, law};
    node* const edges[2] = {nullptr, cliff};
    const int kinds[2] = {0, 1};
    CNS_vrb_data* data = CNS_init_vrb_data(1, floor, wall, false, false, false, curves, 1, 0, nullptr, edges, kinds,
                                           0, false, NULL_INT);
    data->radius[0] = data->radius[1] = 1.0;
    svec hints[2];
    QCU_set_svec(&hints[0], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&hints[1], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    vector points[CNS_vrb_n_section_points];
    vector n0, n1;
    int step = 0;
    for (auto _ : state) {
        const double t = (step++ % 64) / 64.0;
        const vector frame[2] = {{0.8, t, 1}, Y};
        if (cliff_vrb_points(points, &n0, &n1, data, t, frame, null_vector, hints) != 0) {
            state.SkipWithError("section failed");
            break;
        }
        benchmark::DoNotOptimize(points[2]);
    }
    state.SetItemsProcessed(state.iterations());
    CNS_free_vrb_data(data);
    DS_temp_clear(mark);
}
BENCHMARK(BM_cliff_section_plane_edge);

}  // namespace
