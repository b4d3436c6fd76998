// `QSU_svec_at_parms` calls per second for the point and first derivatives
// of generated surfaces: an offset of a bicubic B-surface beside the
// B-surface itself asked for second derivatives (the offset's own
// underlying evaluation), and swept and spun surfaces on a cubic B-curve.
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

// Each benchmark calls this before it builds a surface, as the builders below do no setup
// themselves. The library may enter a benchmark function several times while it settles the
// iteration count; the static keeps the setup to one run.
void start()
{
    static const bool started = [] {
        bench_evaluation_once();
        return true;
    }();
    (void)started;
}

const vector X{1, 0, 0}, Z{0, 0, 1};

// Built on the first call and kept. The offset benchmark wraps this same node, so a change of
// shape here moves both results.
node* b_surface()
{
    static node* s = [] {
        std::vector<double> v;
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 5; ++b) {
                v.push_back(a + 0.2 * std::sin(b));
                v.push_back(b + 0.3 * std::cos(a));
                v.push_back(std::sin(0.9 * a + 0.4 * b));
            }
        // Multiplicities must sum to control points + degree + 1: 4+1+1+4 = 10 = 6+3+1 in u, and
        // 4+1+4 = 9 = 5+3+1 in v.
        const double uk[] = {0, 1, 2, 3}, vk[] = {0, 0.5, 1};
        const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 6, 5, v.data(), 4, 3, uk, vk, um, vm,
                                                                    false, false, false, false, false, 3, '+',
                                                                    DS_permanent));
    }();
    return s;
}

// A cubic B-curve in the plane of x and z, away from the z axis.
node* b_curve()
{
    static node* c = [] {
        std::vector<double> v;
        for (int i = 0; i < 6; ++i) {
            // x stays within 1.5 to 2.5, and the curve within the hull of its control points, so
            // it cannot meet the axis it is spun about.
            v.push_back(2.0 + 0.5 * std::sin(i));
            v.push_back(0.0);
            v.push_back(i * 0.6);
        }
        const double knots[] = {0, 1, 2, 3};
        const int mults[] = {4, 1, 1, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 6, v.data(), 4, knots, mults, false, false, false, DS_permanent));
    }();
    return c;
}

// 37 and 23 are odd, hence coprime to 64, so each coordinate takes all 64 steps once, in scattered
// order. With u_scale 3, u runs 0.15, 1.71, 0.57, 2.13, changing knot span from call to call. The
// fractions stay within 0.05 and 0.94, clear of the ends of the range.
std::vector<std::pair<double, double>> points(double u_scale, double v_scale)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < 64; ++i)
        p.emplace_back(u_scale * (0.05 + 0.9 * ((i * 37) % 64) / 64.0),
                       v_scale * (0.05 + 0.9 * ((i * 23) % 64) / 64.0));
    return p;
}

void run_evaluator(benchmark::State& state, node* surface, const std::vector<std::pair<double, double>>& p,
                   int order)
{
    vector d[6];
    svec at{};
    std::size_t k = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and relies on p holding at least 64 pairs.
        const auto& uv = p[k++ & 63];
        benchmark::DoNotOptimize(QSU_svec_at_parms(&at, d, order, order, uv.first, uv.second, surface, true, false));
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_b_surface_second_derivatives(benchmark::State& state)
{
    start();
    run_evaluator(state, b_surface(), points(3.0, 1.0), 2);
}

void BM_offset_b_surface_first_derivatives(benchmark::State& state)
{
    start();
    static node* s = reinterpret_cast<node*>(GDS_create_offset_surf(b_surface(), 0.1, '+', DS_permanent));
    run_evaluator(state, s, points(3.0, 1.0), 1);
}

void BM_swept_b_curve_first_derivatives(benchmark::State& state)
{
    start();
    static node* s = reinterpret_cast<node*>(GDS_create_swept_surf(b_curve(), {0, 1, 0.2}, '+', DS_permanent));
    run_evaluator(state, s, points(3.0, 2.0), 1);
}

void BM_spun_b_curve_first_derivatives(benchmark::State& state)
{
    start();
    static node* s = reinterpret_cast<node*>(
        GDS_create_spun_surf(b_curve(), {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_permanent));
    // The scales follow the parameter ranges: u up to 2.81 of the profile's 3, v up to 5.62, short
    // of a full turn.
    run_evaluator(state, s, points(3.0, 6.0), 1);
}

}  // namespace

BENCHMARK(BM_b_surface_second_derivatives);
BENCHMARK(BM_offset_b_surface_first_derivatives);
BENCHMARK(BM_swept_b_curve_first_derivatives);
BENCHMARK(BM_spun_b_curve_first_derivatives);
