// Law-radius blend sections per second: the ball between the plane y = 0
// and the outside of a cylinder of radius 2 about the line x = 0, y = 3,
// its radii growing linearly from 1 to 1.5 along a straight spine. Each
// section is one relaxation onto the two offsets and the spine's normal
// plane, then the contacts, apex and weights.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

void BM_law_section_plane_cylinder(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 3, 0}, Z, 2.0, '+', DS_temporary, X));
    node* spine = as_node(GDS_create_line({2.2, 1.2, 0}, Z, DS_temporary));
    const double vertices[6] = {1, 1, 0, 1.5, 1.5, 0};
    const double knots[2] = {0, 1};
    const int multiplicities[2] = {2, 2};
    node* law = as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, multiplicities, false, false, false,
                                           DS_temporary));
    node* const curves[2] = {spine, law};
    CNS_vrb_data* data =
        CNS_init_vrb_data(1, plane, cylinder, false, false, false, curves, 1, 0, nullptr, nullptr, nullptr, 0, false,
                          NULL_INT);
    vector points[CNS_vrb_n_section_points];
    vector tangent, n0, n1;
    unsigned char flag = 0;
    int step = 0;
    for (auto _ : state) {
        const double t = (step++ % 64) / 64.0;
        const int result =
            CNS_eval_vrb_points(points, &tangent, &n0, &n1, &flag, data, t, nullptr, 0.0, null_vector);
        if (result != 0) {
            state.SkipWithError("section failed");
            break;
        }
        benchmark::DoNotOptimize(points[2]);
    }
    state.SetItemsProcessed(state.iterations());
    CNS_free_vrb_data(data);
    DS_temp_clear(mark);
}
BENCHMARK(BM_law_section_plane_cylinder);

}  // namespace
