// Polyline intersections per second: two zigzag polylines of 1,000 chords
// each that cross about 20 times, with a callback that only counts the
// regions. A runs along x in a zigzag of amplitude 1e-3; B is a triangle
// wave of amplitude 10 and period 100 chords about the same axis.
#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int chords = 1000;

struct zigzag {
    std::vector<vector> points;
    std::vector<double> parameters;
    pwl_approximation approximation{};
};

void make(zigzag& z, double (*height)(int))
{
    for (int k = 0; k <= chords; ++k) {
        // Half a unit per chord about the origin: inside the size box.
        z.points.push_back({0.5 * (k - chords / 2), height(k), 0.0});
        z.parameters.push_back(k);
    }
    z.approximation = PWL_empty_curve_approximation();
    z.approximation.geometry = reinterpret_cast<node*>(GDS_create_line({-250, 0, 0}, {1, 0, 0}, DS_temporary));
    z.approximation.dtol = 1e-8;
    z.approximation.curve.range = {0.0, static_cast<double>(chords)};
    z.approximation.curve.polyline = {z.points.data(), z.parameters.data(), chords};
}

double small_zigzag(int k) { return k % 2 == 0 ? 1e-3 : -1e-3; }

double triangle_wave(int k)
{
    const int phase = (k + 25) % 100;
    // Raised by 0.2 so that B crosses the axis half way along A's chords.
    return 0.2 + (phase < 50 ? -10.0 + 0.4 * phase : 10.0 - 0.4 * (phase - 50));
}

int count_region(void* data, pwl_ipp_result*)
{
    ++*static_cast<int*>(data);
    return 0;
}

void zigzags_crossing(benchmark::State& state)
{
    bench_evaluation_once();
    zigzag a, b;
    make(a, small_zigzag);
    make(b, triangle_wave);
    pwl_ipp_control control{};
    control.mode = PWL_ipp_plain;
    int regions = 0;
    const auto one = [&] {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        regions = 0;
        const int code = PWL_ipp_intersect(&regions, &count_region, list, &a.approximation, &b.approximation,
                                           &control, NULL_DOUBLE, NULL_DOUBLE, nullptr);
        PWL_ipp_delete(list);
        benchmark::DoNotOptimize(code);
    };
    const std::string failure = ERR_protect(
        [&] {
            one();
            return std::string();
        },
        [](const ERR_record& r) { return std::string(r.routine); });
    if (!failure.empty()) {
        state.SkipWithError((failure + " failed").c_str());
        return;
    }
    for (auto _ : state) one();
    state.counters["regions"] = regions;
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(zigzags_crossing)->Unit(benchmark::kMillisecond);
