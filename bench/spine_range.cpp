// `spine_range` calls per second on a rolling-ball blend whose intersection
// spine (half the ellipse where a cylinder meets a tilted plane) is charted
// at 500 points, the help point in the usable run at one end: the run is
// widened hvec by hvec with a regularity test at each, its end narrowed by
// four halvings, and the spine copied and cut to it (target at least
// 1,000 calls per second).
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/construct/blend_spine_fixture.h"

#include <benchmark/benchmark.h>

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
        const bool cut =
            spine_range(&made, &nothing_to_cut, blend, help, NULL_DOUBLE, NULL_DOUBLE, false, DS_temporary);
        if (!cut) {
            state.SkipWithError("no spine was cut");
            break;
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(spine_range_on_a_500_point_chart)->Unit(benchmark::kMicrosecond);

}  // namespace
