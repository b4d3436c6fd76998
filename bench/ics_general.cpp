// Calls per second of the general curve/surface method (`ICS_general`): a
// line through a sphere (marched, two crossings) and a cubic B-curve across
// a bicubic B-surface (the polyline road and relaxation). Each call's hits
// live in a temporary frame cleared after the call; `left_in_frame` (must
// stay 0) counts calls after which the frame did not come back to its mark.
#include "kernel/intersect/ics.h"

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/geometry/wavy_sheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

// A bicubic sheet over [0, 5] x [0, 4] on a wavy net.
node* bicubic() { return as_node(wavy_sheet::bicubic('+', DS_temporary)); }

node* cubic_across()
{
    const double points[] = {1.6, 1.3, -2.0, 2.2, 1.9, 3.5, 2.8, 2.2, -1.5, 3.4, 2.7, 4.0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_temporary));
}

void run(benchmark::State& state, node* curve, double t0, double t1, node* surface)
{
    long long left_in_frame = 0;
    long long hits = 0;
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, t0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, t1, curve);
    node* outer = DS_temp_mark();
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        cvec s = start, e = end;
        ICS_results first{};
        const int code = ICS_general(&first, &s, &e, surface, null_box, 2, null_interval, null_interval, 1);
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

void BM_line_through_sphere(benchmark::State& state)
{
    bench_evaluation_once();
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
    const vector direction{0.995, 0.0, 0.0998749};
    node* line = as_node(GDS_create_line({-5, 0.1, -0.5}, direction, DS_temporary));
    run(state, line, 0.0, 10.0, sphere);
}
BENCHMARK(BM_line_through_sphere);

void BM_b_curve_across_bicubic(benchmark::State& state)
{
    bench_evaluation_once();
    run(state, cubic_across(), 0.0, 1.0, bicubic());
}
BENCHMARK(BM_b_curve_across_bicubic);

}  // namespace
