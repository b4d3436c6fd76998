// Approximations per second: a unit sphere over parameter boxes that
// change each call (so never served from the cache), and uncached
// polylines of a cubic B-curve of 8 spans at a chord tolerance of 1e-4 of
// its size.
#include "kernel/base/err.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double pi = std::numbers::pi;

// 11 vertices of degree 3 need 11 - 3 + 1 = 9 distinct knots, 0 to 8, which bound the 8 spans.
node* cubic_of_8_spans()
{
    constexpr int n = 11, degree = 3;
    double v[3 * n];
    for (int i = 0; i < n; ++i) v[3 * i] = i, v[3 * i + 1] = std::sin(0.9 * i), v[3 * i + 2] = std::cos(0.4 * i);
    double knots[n - degree + 1];
    int mults[n - degree + 1];
    // End knots count 4 times and the 7 inner ones once: 4 + 7 + 4 = 15, the 11 + 3 + 1 knots a
    // cubic needs.
    for (int i = 0; i < n - degree + 1; ++i) knots[i] = i, mults[i] = i == 0 || i == n - degree ? degree + 1 : 1;
    return reinterpret_cast<node*>(
        GDS_create_b_curve(3, degree, n, v, n - degree + 1, knots, mults, false, false, false, DS_temporary));
}

// The routine of a failure, empty when the call ran.
template <class Fn>
std::string failure_of(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return std::string();
        },
        [](const ERR_record& r) { return std::string(r.routine); });
}

void sphere_boxes(benchmark::State& state)
{
    bench_evaluation_once();
    node* sphere = reinterpret_cast<node*>(
        GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    // Shared by the trial call and the timed loop, so the loop goes on from the second box.
    int call = 0;
    const auto one = [&] {
        // Call 5 shifts by 0.005; the remainder keeps the shift below 1. The u range slides at
        // constant width pi, while the v range grows at its upper end.
        const double shift = 1e-3 * (call++ % 997);
        const uvbox box{{shift, shift + pi}, {-pi / 4, pi / 4 + shift}};
        pwl_approximation a{};
        const unsigned char made = PWL_approximate_surface(&a, sphere, &box);
        benchmark::DoNotOptimize(made);
        PWL_delete_approximation(&a);
    };
    // One protected trial before timing: the calls in the loop run without ERR_protect, so a
    // failing routine is reported here and the loop is skipped.
    const std::string failed = failure_of(one);
    if (!failed.empty()) {
        state.SkipWithError((failed + " failed").c_str());
        return;
    }
    for (auto _ : state) {
        // Opened anew around each call; the sphere was made before the first of these frames and
        // is used through all of them.
        const DS_temp_scope frame;
        one();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sphere_boxes);

void b_curve_polylines(benchmark::State& state)
{
    bench_evaluation_once();
    node* curve = cubic_of_8_spans();
    cvec start{}, end{};
    // Parameters 0 and 8 are the first and last knots, so the two ends span the whole curve.
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 8.0, curve);
    box b = null_box;
    QCU_box(&b, &start, &end, true);
    // The diagonal of the curve's box. The curve runs from x = 0 to x = 10, so the chord tolerance
    // below is at least 1e-3.
    const double size = std::sqrt((b.x.high - b.x.low) * (b.x.high - b.x.low) +
                                  (b.y.high - b.y.low) * (b.y.high - b.y.low) +
                                  (b.z.high - b.z.low) * (b.z.high - b.z.low));
    for (auto _ : state) {
        pwl_approximation a{};
        const int made = PWL_approximate_curve(&a, nullptr, nullptr, &start, &end, 1e-4 * size, NULL_DOUBLE,
                                               NULL_DOUBLE, 0);
        benchmark::DoNotOptimize(made);
        // Each pass starts from an empty approximation and deletes it, so the deletion is part of
        // the time measured.
        PWL_delete_approximation(&a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(b_curve_polylines);

}  // namespace
