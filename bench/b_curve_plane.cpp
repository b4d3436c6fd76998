// Calls per second of the curve/surface intersector's entry on a B-curve
// against a plane, which takes the clipping route: a cubic of 8 spans
// crossing the plane four times. Each call's hits live in a temporary frame
// cleared after the call; `hits_per_call` must be 4 and `left_in_frame`
// (calls after which the frame did not come back to its mark) 0.
#include "kernel/intersect/ics.h"

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

bool frame_used_after(node* mark)
{
    for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_temp_node || kind == DS_kind_workspace) return true;
    }
    return false;
}

// A cubic over [0, 8] with single interior knots whose heights above the
// plane y = 0 change sign four times.
node* wavy_cubic()
{
    const double heights[] = {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, -1};
    std::vector<double> vertices;
    for (int i = 0; i < 11; ++i) vertices.insert(vertices.end(), {0.8 * i, heights[i], 0.1 * i});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= 8; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == 8 ? 4 : 1);
    }
    return as_node(GDS_create_b_curve(3, 3, 11, vertices.data(), 9, knots.data(), mults.data(), false, false, false,
                                      DS_temporary));
}

void b_curve_against_plane(benchmark::State& state)
{
    bench_evaluation_once();
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, null_vector));
    node* curve = wavy_cubic();
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 8.0, curve);
    long long left_in_frame = 0;
    long long hits = 0;
    node* outer = DS_temp_mark();
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        cvec s = start, e = end;
        ICS_results first{};
        const int code = ICS_intersect(&first, &s, &e, plane, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
        if (code == ICS_intersections)
            for (const ICS_results* r = &first; r != nullptr; r = r->next) ++hits;
        benchmark::DoNotOptimize(code);
        DS_temp_clear(mark);
        if (frame_used_after(outer)) ++left_in_frame;
    }
    DS_temp_clear(outer);
    state.counters["hits_per_call"] = state.iterations() == 0 ? 0.0 : static_cast<double>(hits) / state.iterations();
    state.counters["left_in_frame"] = static_cast<double>(left_in_frame);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(b_curve_against_plane);

}  // namespace
