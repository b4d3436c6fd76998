// `spine_range` calls per second on a rolling-ball blend whose intersection
// spine (half the ellipse where a cylinder meets a tilted plane) is charted
// at 500 points, the help point in the usable run at one end: the run is
// widened hvec by hvec with a regularity test at each, its end narrowed by
// four halvings, and the spine copied and cut to it (target at least
// 1,000 calls per second). Beside it, the walk of the usability test over
// all 500 chart points, the bulk of a call's work before the cut.
#include "kernel/construct/cns.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/construct/blend_spine_fixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace blend_spine_test;

void spine_range_on_a_500_point_chart(benchmark::State& state)
{
    bench_evaluation_once();
    INTERSECTION_s* spine = ellipse_spine(0.0, M_PI, 500, false, 0.0);
    if (spine == nullptr) {
        state.SkipWithError("the spine could not be charted");
        return;
    }
    BLENDED_EDGE_s* blend = blend_on(spine, 1.2);
    const vector help = on_ellipse(0.3).point;
    for (auto _ : state) {
        DS_temp_scope frame;
        node* made = nullptr;
        bool nothing_to_cut = false;
        const int cut = ERR_protect(
            [&] {
                return spine_range(&made, &nothing_to_cut, blend, help, NULL_DOUBLE, NULL_DOUBLE, false,
                                   DS_temporary)
                           ? 1
                           : 0;
            },
            [](const ERR_record&) { return -1; });
        if (cut != 1) {
            state.SkipWithError(cut < 0 ? "the cut failed" : "no spine was cut");
            break;
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(spine_range_on_a_500_point_chart)->Unit(benchmark::kMicrosecond);

void usability_over_a_500_point_chart(benchmark::State& state)
{
    bench_evaluation_once();
    INTERSECTION_s* spine = ellipse_spine(0.0, M_PI, 500, false, 0.0);
    if (spine == nullptr) {
        state.SkipWithError("the spine could not be charted");
        return;
    }
    BLENDED_EDGE_s* blend = blend_on(spine, 1.2);
    std::vector<double> parameters;
    for (int i = 0; i < 500; ++i) parameters.push_back(QCU_chart_index_to_parameter(i, spine->chart));
    for (auto _ : state) {
        int usable = 0;
        for (int i = 0; i < 500; ++i) usable += blend_valid_at_parm(blend, parameters[static_cast<size_t>(i)], i, false);
        benchmark::DoNotOptimize(usable);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(usability_over_a_500_point_chart)->Unit(benchmark::kMicrosecond);

}  // namespace
