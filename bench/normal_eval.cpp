// `QSU_normal_derivatives` calls per second for the point, first
// derivatives and normal of a bicubic B-surface (facet vertices), and
// `QCS_svec_from_cvec` calls per second along a B-curve that is an
// isoparameter line of a B-surface (the per-thread cache answering).
#include "kernel/geometry/qcs.h"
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
    static const bool started = [] {
        bench_evaluation_once();
        QCS__start();
        return true;
    }();
    (void)started;
}

// A permanent surface, cubic in u over knots 0, 1, 2, 3 and of degree
// `v_degree` in v, on a wavy net of 6 by (v_degree + 2) vertices.
std::vector<double> net(int n_v)
{
    std::vector<double> v;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < n_v; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b));
        }
    return v;
}

node* bicubic()
{
    const std::vector<double> v = net(5);
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 6, 5, v.data(), 4, 3, uk, vk, um, vm, false,
                                                                false, false, false, false, 3, '+', DS_permanent));
}

void BM_NormalDerivativesBicubic(benchmark::State& state)
{
    start();
    node* s = bicubic();
    std::vector<std::pair<double, double>> parms;
    for (int i = 0; i < 64; ++i) parms.emplace_back(0.05 + 2.9 * ((i * 37) % 64) / 64.0, ((i * 11) % 64) / 64.0);
    vector d[4];
    svec out{};
    vector n{};
    int evaluated = 0, normal_result = 0;
    size_t k = 0;
    for (auto _ : state) {
        const auto& p = parms[k++ & 63];
        QSU_normal_derivatives(&evaluated, &out, d, &normal_result, &n, 1, 1, p.first, p.second, s, false, false);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalDerivativesBicubic);

void BM_SvecFromCvecAlongIsoparameterLine(benchmark::State& state)
{
    start();
    // Linear in v: its v = 0 boundary is the B-curve on the first row.
    const std::vector<double> v = net(2);
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {2, 2};
    node* s = reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 1, 6, 2, v.data(), 4, 2, uk, vk, um, vm, false,
                                                                   false, false, false, false, 3, '+', DS_permanent));
    std::vector<double> row;
    for (int a = 0; a < 6; ++a)
        for (int c = 0; c < 3; ++c) row.push_back(v[(a * 2) * 3 + c]);
    node* curve = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 6, row.data(), 4, uk, um, false, false, false, DS_permanent));
    std::vector<cvec> points;
    for (int i = 0; i < 64; ++i) {
        const double t = 0.02 + 2.96 * i / 63.0;
        svec at{};
        QSU_svec_at_parms(&at, nullptr, 0, 0, t, 0.0, s, false, false);
        points.push_back({curve, at.pvec, t});
    }
    svec out{};
    // The first point fills the cache through a full parameterisation.
    const bool filled = ERR_protect([&] { return QCS_svec_from_cvec(&out, s, &points[0]) == 0; },
                                    [](const ERR_record&) { return false; });
    if (!filled) {
        state.SkipWithError("the first point could not be parameterised (the relaxation failed)");
        return;
    }
    size_t k = 0;
    for (auto _ : state) {
        cvec p = points[k++ & 63];
        QCS_svec_from_cvec(&out, s, &p);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SvecFromCvecAlongIsoparameterLine);

}  // namespace
