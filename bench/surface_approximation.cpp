// `STD_approx_surface` calls per second on the whole parameter box of a
// torus of radii 0.04 and 0.01 at tolerance 1e-5: the adaptive cell net
// with its evaluations and the bicubic Bezier assembly, the temporary
// result deleted after each call. The net's size is reported as counters.
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <numbers>

namespace {

void BM_approx_torus(benchmark::State& state)
{
    bench_evaluation_once();
    static node* torus =
        reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 0.04, 0.01, '+', DS_permanent, {1, 0, 0}));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, torus);
    node* result = nullptr;
    STD_approx_args args{};
    args.result = &result;
    args.surface = torus;
    args.u_low = space.u.low;
    args.u_high = space.u.high;
    args.v_low = space.v.low;
    args.v_high = space.v.high;
    args.tolerance = 1e-5;
    args.allocation = DS_temporary;
    args.ratio = NULL_DOUBLE;
    args.max_net_size = NULL_INT;
    args.free_on_failure = 1;
    int columns = 0, rows = 0;
    for (auto _ : state) {
        result = nullptr;
        if (STD_approx_surface(args) != 2) {
            state.SkipWithError("approximation failed");
            break;
        }
        const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(result)->nurbs;
        columns = (nurbs->n_u_vertices - 1) / 3;
        rows = (nurbs->n_v_vertices - 1) / 3;
        GDS_delete_node(result);
    }
    state.counters["columns"] = columns;
    state.counters["rows"] = rows;
    state.counters["cells"] = columns * rows;
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_approx_torus)->Unit(benchmark::kMillisecond);
