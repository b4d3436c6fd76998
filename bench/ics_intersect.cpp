// Calls per second of the curve/surface intersector's entry on line pieces
// (containment's rays) against a plane, a sphere, a cylinder and a torus:
// the clash and coincidence tests, the closed form and the pruning to the
// piece. Each call's hits live in a temporary frame that is cleared after
// the call; the counter `left_in_frame` (must stay 0) counts calls after
// which the frame did not come back to its mark.
#include "kernel/intersect/ics.h"

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

node* surface_of(int type)
{
    const vector origin{0, 0, 0}, z{0, 0, 1};
    switch (type) {
    case PLANE_nt: return as_node(GDS_create_plane(origin, z, DS_temporary, null_vector));
    case SPHERE_nt: return as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    case CYLINDER_nt: return as_node(GDS_create_cylinder(origin, z, 1.0, '+', DS_temporary, null_vector));
    default: return as_node(GDS_create_torus(origin, z, 2.0, 0.5, '+', DS_temporary, null_vector));
    }
}

// Whether a temporary node or work block is left after the mark.
bool frame_used_after(node* mark)
{
    for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind == DS_kind_temp_node || kind == DS_kind_workspace) return true;
    }
    return false;
}

void line_against(benchmark::State& state, int type)
{
    bench_evaluation_once();
    node* surface = surface_of(type);
    // A ray across the surface, slightly tilted so that it is in general
    // position: it crosses the plane once and the others twice (the torus
    // four times).
    const vector direction{0.995, 0.0, 0.0998749};
    node* line = as_node(GDS_create_line({-5, 0.1, -0.5}, direction, DS_temporary));
    const auto* l = reinterpret_cast<LINE_s*>(line);
    long long left_in_frame = 0;
    long long hits = 0;
    node* outer = DS_temp_mark();
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        cvec start{line, l->pvec, 0.0}, end{line, l->pvec + 10.0 * direction, 10.0};
        ICS_results first{};
        const int code = ICS_intersect(&first, &start, &end, surface, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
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
BENCHMARK_CAPTURE(line_against, plane, static_cast<int>(PLANE_nt));
BENCHMARK_CAPTURE(line_against, sphere, static_cast<int>(SPHERE_nt));
BENCHMARK_CAPTURE(line_against, cylinder, static_cast<int>(CYLINDER_nt));
BENCHMARK_CAPTURE(line_against, torus, static_cast<int>(TORUS_nt));

}  // namespace
