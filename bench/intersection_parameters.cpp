// Rebuilding the surface parameters of an intersection chart, and the
// change notice of a geometry node that caches no approximation.
//
//  - hvecs parametrised per second: the chart of 1,000 bare hvecs where the
//    plane x = 0.4 cuts the bicubic sheet S(u, v) = (u, v, f(u, v)) over
//    [0, 1]^2, rebuilt whole each iteration (target: at least 20,000);
//  - notices per second on a plane with no cached approximation.
#include "bench/bench_kernel.h"
#include "tests/kernel/geometry/bicubic_height_sheet.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace height_sheet;

void BM_ParametriseSheetCut(benchmark::State& state)
{
    bench_evaluation_once();
    const int n = static_cast<int>(state.range(0));
    node* sheet = height_sheet::sheet(DS_permanent);
    auto* plane = reinterpret_cast<node*>(GDS_create_plane({0.4, 0, 0}, {1, 0, 0}, DS_permanent, {0, 1, 0}));
    std::vector<hvec> bare_chart;
    for (int k = 0; k < n; ++k) {
        const double v = 0.05 + 0.9 * k / (n - 1);
        bare_chart.push_back(bare({0.4, v, f(0.4, v)}));
    }
    INTERSECTION_s* curve =
        GDS_create_intersection(sheet, plane, 'L', &bare_chart.front(), 'B', &bare_chart.back(), DS_permanent);
    const double errors[2] = {0, 0};
    curve->chart = GDS_create_chart(n, 1e-6, 1e-3, errors, 0.0, NULL_DOUBLE, DS_permanent);
    hvec* chart = GDS_hvecs(curve->chart->hvec);
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < n; ++k) chart[k] = bare_chart[k];
        state.ResumeTiming();
        QCU_parametrise_intersection(curve);
        benchmark::DoNotOptimize(chart[n / 2].u[0]);
    }
    if (chart[n / 2].u[0] == NULL_DOUBLE) state.SkipWithError("the chart was not parametrised");
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["hvecs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParametriseSheetCut)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_NoticeWithoutCache(benchmark::State& state)
{
    bench_precision_once();
    auto* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    for (auto _ : state) {
        PWL_notify_modification(plane);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["notices_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoticeWithoutCache);

}  // namespace
