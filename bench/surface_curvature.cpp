// `QSU_curvatures` calls per second on a bicubic B-surface (target 500,000)
// and `QSU_svec_is_singular` calls per second at its regular points once
// its degeneracy cache holds its answer (target 500,000).
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// A permanent bicubic over u knots 0, 1, 2, 3 and v knots 0, 0.5, 1 on a
// wavy net of 6 by 5 vertices.
B_SURFACE_s* bicubic()
{
    std::vector<double> v;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b));
        }
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 6, 5, v.data(), 4, 3, uk, vk, um, vm, false, false, false, false, false,
                                        3, '+', DS_permanent);
}

// 64 points of the surface with their parameters.
std::vector<svec> samples(B_SURFACE_s* s)
{
    std::vector<svec> out;
    for (int i = 0; i < 64; ++i) {
        const double u = 0.05 + 2.9 * ((i * 37) % 64) / 64.0, v = 0.02 + 0.96 * ((i * 11) % 64) / 64.0;
        svec at{};
        QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, reinterpret_cast<node*>(s), true, false);
        out.push_back({reinterpret_cast<node*>(s), at.pvec, u, v});
    }
    return out;
}

void BM_CurvaturesBicubic(benchmark::State& state)
{
    bench_evaluation_once();
    const std::vector<svec> points = samples(bicubic());
    vector d1{}, d2{};
    double k1 = 0.0, k2 = 0.0;
    size_t k = 0;
    for (auto _ : state) {
        svec p = points[k++ & 63];
        benchmark::DoNotOptimize(QSU_curvatures(&d1, &d2, &k1, &k2, &p, true));
        benchmark::DoNotOptimize(k1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurvaturesBicubic);

void BM_SvecIsSingularBicubicRegular(benchmark::State& state)
{
    bench_evaluation_once();
    B_SURFACE_s* s = bicubic();
    // The clamped bicubic has no degeneracies: its cache holds that answer.
    QSU_b_surf_set_no_degeneracy(s);
    const std::vector<svec> points = samples(s);
    size_t k = 0;
    for (auto _ : state) {
        const svec& p = points[k++ & 63];
        benchmark::DoNotOptimize(QSU_svec_is_singular(&p));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SvecIsSingularBicubicRegular);

}  // namespace
