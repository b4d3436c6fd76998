// Points of a 100 x 100 grid on a bicubic B-surface: one
// `QSU_svecs_at_grid_parms` call against `QSU_svec_at_parms` once per grid
// point. Both report their time per grid point ("per point" counter); the
// grid must be at least twice as fast per point.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int side = 100;

// A permanent bicubic of 8 x 8 control points with interior knots in both
// directions.
node* b_surface()
{
    static node* surface = [] {
        bench_evaluation_once();
        std::vector<double> v;
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b) {
                v.push_back(a + 0.2 * std::sin(b));
                v.push_back(b + 0.3 * std::cos(a));
                v.push_back(std::sin(0.9 * a + 0.4 * b));
            }
        const double k[] = {0, 1, 2, 3, 4, 5};
        const int m[] = {4, 1, 1, 1, 1, 4};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 8, 8, v.data(), 6, 6, k, k, m, m, false,
                                                                    false, false, false, false, 3, '+', DS_permanent));
    }();
    return surface;
}

std::vector<double> values()
{
    std::vector<double> p(side);
    for (int i = 0; i < side; ++i) p[i] = 5.0 * (i + 0.5) / side;
    return p;
}

void BM_grid_points(benchmark::State& state)
{
    node* surface = b_surface();
    const std::vector<double> u = values(), v = values();
    std::vector<vector> points(side * side);
    for (auto _ : state) {
        const int result = QSU_svecs_at_grid_parms(nullptr, points.data(), 0, 0, side, u.data(), side, v.data(),
                                                   surface, false);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["per point"] =
        benchmark::Counter(double(state.iterations()) * side * side, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_grid_points)->Unit(benchmark::kMillisecond);

void BM_single_points(benchmark::State& state)
{
    node* surface = b_surface();
    const std::vector<double> u = values(), v = values();
    for (auto _ : state) {
        for (int k = 0; k < side; ++k)
            for (int j = 0; j < side; ++j) {
                svec s{};
                const int status = QSU_svec_at_parms(&s, nullptr, 0, 0, u[j], v[k], surface, false, false);
                benchmark::DoNotOptimize(status);
                benchmark::DoNotOptimize(s);
            }
    }
    state.counters["per point"] =
        benchmark::Counter(double(state.iterations()) * side * side, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_single_points)->Unit(benchmark::kMillisecond);

}  // namespace
