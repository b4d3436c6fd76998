// B-surface point-and-first-derivative evaluations per second, with and
// without the span cache. The surface is a bicubic of 12 by 12 vertices
// with simple interior knots (the de Boor scheme) built in a running node
// store: permanent (tagged, cached) or temporary (never cached).
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

#include "bench/bench_node_store.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// The bench surface's NURBS data in the node store, freed at the end.
struct bench_surface {
    static constexpr int n_vertices = 12;
    static constexpr int degree = 3;
    static constexpr int n_knots = n_vertices - degree + 1;  // clamped, simple interior knots

    NURBS_SURF_s* surf = nullptr;

    explicit bench_surface(bool permanent)
    {
        surf = BGE_create_nurbs_surf(n_vertices * n_vertices * 3, n_knots, n_knots);
        for (int i = 0; i < n_knots; ++i) {
            const auto mult = static_cast<BGE_mult>(i == 0 || i == n_knots - 1 ? degree + 1 : 1);
            surf->u_knots->knots[i] = i;
            surf->v_knots->knots[i] = i;
            surf->u_knot_mult->mult[i] = mult;
            surf->v_knot_mult->mult[i] = mult;
        }
        double* v = surf->bspline_vertices->vertices;
        for (int a = 0; a < n_vertices; ++a)
            for (int b = 0; b < n_vertices; ++b) {
                double* p = v + (a * n_vertices + b) * 3;
                p[0] = a;
                p[1] = b;
                p[2] = std::sin(0.7 * a) * std::cos(0.4 * b);
            }
        surf->u_degree = surf->v_degree = degree;
        surf->n_u_vertices = surf->n_v_vertices = n_vertices;
        surf->n_u_knots = surf->n_v_knots = n_knots;
        surf->vertex_dim = 3;
        surf->rational = false;
        surf->u_knot_type = static_cast<unsigned char>(
            BGE_classify_knots(degree, n_knots, surf->u_knots->knots, surf->u_knot_mult->mult));
        surf->v_knot_type = static_cast<unsigned char>(
            BGE_classify_knots(degree, n_knots, surf->v_knots->knots, surf->v_knot_mult->mult));
        // Permanent data is tagged, and its spans are cached by tag.
        if (permanent) BGE_make_nurbs_surf_permanent(surf);
    }
    ~bench_surface() { BGE_free_nurbs_surf(surf); }
    bench_surface(const bench_surface&) = delete;
    bench_surface& operator=(const bench_surface&) = delete;
};

// Points and first derivatives along a short path inside one span, as a
// faceter walking a face evaluates them.
void evaluate_along_path(benchmark::State& state, bool permanent)
{
    bench_node_store_once();
    BSU_init_eval_cache();
    bench_surface surface(permanent);
    double result[4 * 3];
    double step = 0.0;
    for (auto _ : state) {
        step += 0.001;
        if (step > 0.9) step = 0.0;
        BSU_lee_pt_and_deriv(result, surface.surf, 4.05 + step, 5.05 + 0.5 * step, 1, 1, true, true, true);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_bsurface_point_and_first_derivatives_with_span_cache(benchmark::State& state)
{
    evaluate_along_path(state, true);
}
void BM_bsurface_point_and_first_derivatives_without_span_cache(benchmark::State& state)
{
    evaluate_along_path(state, false);
}

BENCHMARK(BM_bsurface_point_and_first_derivatives_with_span_cache);
BENCHMARK(BM_bsurface_point_and_first_derivatives_without_span_cache);

}  // namespace
