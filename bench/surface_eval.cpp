// `QSU_svec_at_parms` calls per second for the point and first derivatives
// on a cylinder, a torus and a bicubic B-surface, inside spans and on knot
// lines; the B-surface against `BSU_lee_pt_and_deriv` called directly on
// the same points with the same sides.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void start()
{
    // The static is initialised on the first call only, so later benchmarks just pass through.
    // Each benchmark calls this before it asks for its surface, so that the set-up comes before
    // the first node is made.
    static const bool started = [] {
        bench_evaluation_once();
        return true;
    }();
    (void)started;
}

const vector X{1, 0, 0}, Z{0, 0, 1};

// A permanent bicubic with interior u knots 1 and 2 and v knot 0.5.
node* b_surface()
{
    std::vector<double> v;
    // The v index runs fastest: vertex (a, b) starts at real 3 * (5 * a + b), and the net fills 90
    // reals.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b));
        }
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 0.5, 1};
    // The multiplicities must add up to vertices + degree + 1: 4 + 1 + 1 + 4 = 10 for 6 vertices
    // in u, and 4 + 1 + 4 = 9 for 5 in v.
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 6, 5, v.data(), 4, 3, uk, vk, um, vm, false,
                                                                false, false, false, false, 3, '+', DS_permanent));
}

// Parameters inside spans, or on knot lines.
std::vector<std::pair<double, double>> points(bool on_knots, double u_scale, double v_scale)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < 64; ++i) {
        // As 37 shares no factor with 64, the remainder takes each value from 0 to 63 once, in
        // scattered order, and a stays between 0.1 and about 2.86. On knots a just alternates
        // between 2 and 1 while b stays at 0.5, which leaves two distinct points.
        const double a = on_knots ? double(1 + i % 2) : 0.1 + 2.8 * ((i * 37) % 64) / 64.0;
        const double b = on_knots ? 0.5 : 0.05 + 0.9 * ((i * 23) % 64) / 64.0;
        // With scales 2 and 3 the analytic surfaces get u from 0.2 to about 5.71, short of a full
        // turn, and v from 0.15 to about 2.81.
        p.emplace_back(a * u_scale, b * v_scale);
    }
    return p;
}

void run_evaluator(benchmark::State& state, node* surface, const std::vector<std::pair<double, double>>& p)
{
    vector d[4];
    svec at{};
    std::size_t k = 0;
    for (auto _ : state) {
        // The mask needs p to hold at least 64 entries, which is the number that points() makes.
        const auto& uv = p[k++ & 63];
        benchmark::DoNotOptimize(QSU_svec_at_parms(&at, d, 1, 1, uv.first, uv.second, surface, false, false));
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_cylinder(benchmark::State& state)
{
    start();
    // Google Benchmark may call this function several times while it settles the iteration count;
    // the static keeps that to one permanent surface.
    static node* s = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_permanent, X));
    run_evaluator(state, s, points(false, 2.0, 3.0));
}

void BM_torus(benchmark::State& state)
{
    start();
    static node* s = reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, Z, 5.0, 1.5, '+', DS_permanent, X));
    run_evaluator(state, s, points(false, 2.0, 3.0));
}

node* shared_b_surface()
{
    // Evaluator and core runs share this one surface, so their rates differ by the road taken and
    // not by the data.
    static node* s = b_surface();
    return s;
}

void BM_b_surface_in_spans(benchmark::State& state)
{
    start();
    run_evaluator(state, shared_b_surface(), points(false, 1.0, 1.0));
}

void BM_b_surface_on_knot_lines(benchmark::State& state)
{
    start();
    run_evaluator(state, shared_b_surface(), points(true, 1.0, 1.0));
}

void run_core(benchmark::State& state, const std::vector<std::pair<double, double>>& p)
{
    const NURBS_SURF_s* data = reinterpret_cast<B_SURFACE_s*>(shared_b_surface())->nurbs;
    vector d[4];
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& uv = p[k++ & 63];
        // The four vectors are handed over as one flat run of 12 reals, which relies on a vector
        // being three doubles with no padding.
        benchmark::DoNotOptimize(BSU_lee_pt_and_deriv(&d[0].x, data, uv.first, uv.second, 1, 1, false, true, true));
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_core_in_spans(benchmark::State& state)
{
    start();
    run_core(state, points(false, 1.0, 1.0));
}

void BM_core_on_knot_lines(benchmark::State& state)
{
    start();
    run_core(state, points(true, 1.0, 1.0));
}

}  // namespace

// Benchmarks run in the order of registration, so each evaluator run on the B-surface is followed
// by the core run on the same points.
BENCHMARK(BM_cylinder);
BENCHMARK(BM_torus);
BENCHMARK(BM_b_surface_in_spans);
BENCHMARK(BM_core_in_spans);
BENCHMARK(BM_b_surface_on_knot_lines);
BENCHMARK(BM_core_on_knot_lines);
