// Point-and-first-derivative evaluations per second on one bicubic span:
// `BSU_polynomial_eval` from a cached polynomial patch (the unrolled path)
// against `BSU_lee_pt_and_deriv` with its span cache, on the same points.
// The counter "blocks_left" is the node store's live-block count after the
// loop less before it (0: the loop left nothing behind).
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

#include "bench/bench_node_store.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// The order is the degree plus one, so 4 means cubic. With a single span it is also the number of
// vertices in each direction, which is why loops over vertices and loops over coefficients share
// it.
constexpr int order = 4;

// A permanent bicubic Bezier patch over [0, 1] x [0, 1].
NURBS_SURF_s* bicubic_patch()
{
    NURBS_SURF_s* s = BGE_create_nurbs_surf(order * order * 3, 2, 2);
    for (int i = 0; i < 2; ++i) {
        s->u_knots->knots[i] = i;
        s->v_knots->knots[i] = i;
        // Multiplicity 4 at both ends gives 8 knots in each direction, 4 vertices plus order 4, so
        // the only span is a Bezier one.
        s->u_knot_mult->mult[i] = order;
        s->v_knot_mult->mult[i] = order;
    }
    for (int a = 0; a < order; ++a)
        for (int b = 0; b < order; ++b) {
            // The v index runs fastest: vertex a = 1, b = 2 starts at double (1 * 4 + 2) * 3 = 18.
            // fill_patch reads the vertices with the same layout.
            double* p = s->bspline_vertices->vertices + (a * order + b) * 3;
            p[0] = a + 0.1 * b;
            p[1] = b;
            p[2] = std::sin(0.7 * a) * std::cos(0.4 * b);
        }
    s->u_degree = s->v_degree = order - 1;
    s->n_u_vertices = s->n_v_vertices = order;
    s->n_u_knots = s->n_v_knots = 2;
    s->vertex_dim = 3;
    s->u_knot_type = s->v_knot_type = 5;
    BGE_make_nurbs_surf_permanent(s);
    return s;
}

// Fills the patch (triangular, first derivatives) with the power form of
// the Bezier patch on [0, 1] x [0, 1].
void fill_patch(POLYNOMIAL_PATCH_s* patch, const NURBS_SURF_s* s)
{
    // This get is paired with the release at the end of the function, after the last use of the
    // table.
    const double* binomials = BCU_binomial_table(BCU_binomials_get, 3);
    double m[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(m, 3, 0.0, 1.0, false, binomials);
    const double* v = s->bspline_vertices->vertices;
    for (int r = 0; r < order; ++r)
        for (int c = 0; c < order; ++c) {
            vector sum{0, 0, 0};
            for (int i = 0; i < order; ++i)
                for (int j = 0; j < order; ++j) {
                    // The two binomials complete the matrix entries, so f is the coefficient of
                    // u^r v^c in the product of Bernstein polynomials i and j.
                    const double f = m[r][i] * BGE_binomial(3, i) * m[c][j] * BGE_binomial(3, j);
                    const double* p = v + (i * order + j) * 3;
                    sum = sum + f * vector{p[0], p[1], p[2]};
                }
            patch->C->values[r * order + c] = sum;
        }
    // Differentiating u^(i+1) gives (i+1) u^i, so the u derivative has 3 rows of 4: its row 2 is 3
    // times row 3 of C.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < order; ++j) patch->Cdu->values[i * order + j] = (i + 1.0) * patch->C->values[(i + 1) * order + j];
    // Here the rows hold 3 values, so the stride is 3, not 4: entry i = 1, j = 2 goes to index 5
    // and is 3 times C's value 7.
    for (int i = 0; i < order; ++i)
        for (int j = 0; j < 3; ++j) patch->Cdv->values[i * 3 + j] = (j + 1.0) * patch->C->values[i * order + j + 1];
    BCU_binomial_table(BCU_binomials_release, 0);
}

int live_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.permanent_blocks + s.temporary_blocks;
}

// Owns the surface and its cache. The surface is initialised first because the constructor body
// builds the cache from it, and the cache is freed before the surface. Copying is deleted since
// two copies would free the same pointers.
struct bench_patch {
    NURBS_SURF_s* surf = bicubic_patch();
    POLYNOMIAL_PATCHES_s* cache = nullptr;

    bench_patch()
    {
        BSU_make_polynomial_patches(&cache, 1, 1, true, surf);
        fill_patch(cache->patch[0], surf);
    }
    ~bench_patch()
    {
        BSU_free_polynomial_patches(cache);
        BGE_free_nurbs_surf(surf);
    }
    bench_patch(const bench_patch&) = delete;
    bench_patch& operator=(const bench_patch&) = delete;
};

// Must run before a bench_patch is constructed, as fill_patch reads the binomial tables set up
// here.
void start()
{
    bench_node_store_once();
    BGE_init_binomial_table();
    BCU_binomial_table(BCU_binomials_build, 0);
    BSU_init_eval_cache();
}

void BM_polynomial_patch_point_and_first_derivatives(benchmark::State& state)
{
    start();
    bench_patch p;
    vector result[3];
    double step = 0.0;
    // Counted once the patch exists and read again while it is still alive, so its own blocks
    // cancel out.
    const int before = live_blocks();
    for (auto _ : state) {
        step += 0.001;
        // The wrap keeps u within about 0.05 to 0.95 and v within 0.05 to 0.5, inside the patch.
        if (step > 0.9) step = 0.0;
        // Passed by address, so it is set again on each pass to start every evaluation from the
        // same patch.
        POLYNOMIAL_PATCH_s* current = p.cache->patch[0];
        BSU_polynomial_eval(result, p.cache, &current, p.surf, 0.05 + step, 0.05 + 0.5 * step, 1, 1, true, true, true,
                            false);
        benchmark::DoNotOptimize(result);
    }
    state.counters["blocks_left"] = live_blocks() - before;
    state.SetItemsProcessed(state.iterations());
}

void BM_de_boor_point_and_first_derivatives_span_cache(benchmark::State& state)
{
    start();
    bench_patch p;
    double result[3 * 3];
    double step = 0.0;
    const int before = live_blocks();
    for (auto _ : state) {
        // The same stepping as in the polynomial benchmark; both must change together for the two
        // figures to stay comparable.
        step += 0.001;
        if (step > 0.9) step = 0.0;
        BSU_lee_pt_and_deriv(result, p.surf, 0.05 + step, 0.05 + 0.5 * step, 1, 1, true, true, true);
        benchmark::DoNotOptimize(result);
    }
    state.counters["blocks_left"] = live_blocks() - before;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_polynomial_patch_point_and_first_derivatives);
BENCHMARK(BM_de_boor_point_and_first_derivatives_span_cache);

}  // namespace
