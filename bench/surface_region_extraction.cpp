// Calls per second of `BSU_extract_region` on 3 x 3-span boxes of a clamped
// bicubic B-surface of 10 x 10 spans, clamped at the box: once with one
// work patch reused by every call, once with the work data made and freed
// inside each call. The boxes start at every span pair in turn, off the
// knots, so that every call inserts knots at all four bounds.
#include "kernel/construct/bsu.h"
#include "kernel/maths/bge.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr int degree = 3;
constexpr int n_spans = 10;
constexpr int n_vertices = n_spans + degree;
constexpr int n_knots = n_spans + 1;
constexpr int box_spans = 3;

NURBS_SURF_s* bicubic_surface()
{
    NURBS_SURF_s* s = BGE_create_nurbs_surf(n_vertices * n_vertices * 3, n_knots, n_knots);
    s->u_degree = s->v_degree = degree;
    s->vertex_dim = 3;
    s->n_u_vertices = s->n_v_vertices = n_vertices;
    s->n_u_knots = s->n_v_knots = n_knots;
    for (int i = 0; i < n_knots; ++i) {
        const auto m = static_cast<BGE_mult>(i == 0 || i == n_spans ? degree + 1 : 1);
        s->u_knots->knots[i] = s->v_knots->knots[i] = i;
        s->u_knot_mult->mult[i] = s->v_knot_mult->mult[i] = m;
    }
    double* v = s->bspline_vertices->vertices;
    for (int a = 0; a < n_vertices; ++a)
        for (int b = 0; b < n_vertices; ++b) {
            *v++ = a;
            *v++ = b;
            *v++ = std::sin(0.5 * a) * std::cos(0.4 * b);
        }
    s->u_knot_type = s->v_knot_type =
        static_cast<std::uint8_t>(BGE_classify_knots(degree, n_knots, s->u_knots->knots, s->u_knot_mult->mult));
    return s;
}

void extract_boxes(benchmark::State& state, bool reuse_work)
{
    bench_evaluation_once();
    NURBS_SURF_s* surf = bicubic_surface();
    const int work_reals = (n_vertices + 2 * degree) * (n_vertices + 2 * degree) * 3;
    NURBS_SURF_s* work = reuse_work ? BGE_create_nurbs_surf(work_reals, n_knots + 2, n_knots + 2) : nullptr;
    int reals = 0, u_knots = 0, v_knots = 0;
    BSU_extract_size(&reals, &u_knots, &v_knots, surf, 0.5, 0.5 + box_spans, 0.5, 0.5 + box_spans, true);
    NURBS_SURF_s* answer = BGE_create_nurbs_surf(reals, u_knots, v_knots);
    int start = 0;
    for (auto _ : state) {
        const double u = 0.5 + start % (n_spans - box_spans);
        const double v = 0.5 + (start / (n_spans - box_spans)) % (n_spans - box_spans);
        ++start;
        const int status = BSU_extract_region(answer, surf, u, u + box_spans, v, v + box_spans, true, work,
                                              reuse_work ? work_reals : 0, n_knots + 2, n_knots + 2);
        if (status != 0) {
            state.SkipWithError(("extraction answered " + std::to_string(status)).c_str());
            break;
        }
        benchmark::DoNotOptimize(answer->bspline_vertices->vertices[0]);
    }
    state.SetItemsProcessed(state.iterations());
    BGE_free_nurbs_surf(answer);
    if (work != nullptr) BGE_free_nurbs_surf(work);
    BGE_free_nurbs_surf(surf);
}

void BM_extract_region_reused_work(benchmark::State& state) { extract_boxes(state, true); }
void BM_extract_region_own_work(benchmark::State& state) { extract_boxes(state, false); }

}  // namespace

BENCHMARK(BM_extract_region_reused_work);
BENCHMARK(BM_extract_region_own_work);
