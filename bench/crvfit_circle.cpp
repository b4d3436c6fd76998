// Fits per second of the curve fitter on the unit circle (cos t, sin t, 0)
// over [0, 2 pi], closed, to the distance 2e-3: two starting sections
// refined to eight, about fifty circle and a few hundred Bezier
// evaluations a fit. The sections are freed after each fit;
// `sections_per_fit` must be 8.
#include "kernel/construct/cns.h"

#include "kernel/data/ds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

int unit_circle(int* failed, vector* point, vector* derivative, double t, int need, void*)
{
    *failed = 0;
    point[0] = {std::cos(t), std::sin(t), 0};
    if (need != 0) derivative[0] = {-std::sin(t), std::cos(t), 0};
    return 0;
}

void closed_circle_fit(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    CNS_crvfit_component component{};
    CNS_crvfit_init_component(&component, 0, unit_circle, nullptr, 1, 1, false);
    const CNS_crvfit_tolerances tolerances{2e-3, 0.0, -1.0};
    int sections = 0;
    for (auto _ : state) {
        CNS_crvfit_section* first = nullptr;
        unsigned char closed = 0;
        const int result = CNS_crvfit(&first, &closed, nullptr, 1, &component, 0.0, 2 * std::numbers::pi, 0, nullptr,
                                      &tolerances, nullptr, nullptr, true, 1, false, true, true, 400, false);
        benchmark::DoNotOptimize(result);
        sections = 0;
        for (CNS_crvfit_section* s = first; s != nullptr;) {
            ++sections;
            s = s->next;
            if (s == first) break;
        }
        CNS_crvfit_free_sections(first);
    }
    DS_temp_clear(mark);
    state.counters["sections_per_fit"] = sections;
    state.counters["fits_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(closed_circle_fit);
