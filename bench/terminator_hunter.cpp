// Hunts per second of the terminator hunter on the branch point (0, 1, 0)
// of the crossing unit cylinders x^2 + y^2 = 1 and y^2 + z^2 = 1, branches
// wanted, from estimates 1e-3 off the branch point in sixteen directions.
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* cylinder(vector axis)
{
    return static_cast<node*>(
        static_cast<void*>(GDS_create_cylinder({0, 0, 0}, axis, 1.0, '+', DS_permanent, null_vector)));
}

void BM_terminator_hunter_crossing_cylinders(benchmark::State& state)
{
    bench_evaluation_once();
    node* first = cylinder({0, 0, 1});
    node* second = cylinder({1, 0, 0});
    std::vector<hvec> estimates;
    for (int i = 0; i < 16; ++i) {
        const double a = 0.39 * i, b = 0.77 * i;
        hvec h = REL_null_hvec();
        h.pvec = {1e-3 * std::cos(a) * std::cos(b), 1.0 + 1e-3 * std::sin(b), 1e-3 * std::sin(a) * std::cos(b)};
        estimates.push_back(h);
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        REL_terminator_s result{};
        const int found = REL_terminator_hunter(&result, first, second, estimates[k++ % estimates.size()],
                                                NULL_DOUBLE, true, null_vector, false);
        if (found != REL_hunt_found || result.n_branches != 4) ++failures;
        benchmark::DoNotOptimize(result);
        if (result.branches != nullptr) DS_free(result.branches);
    }
    if (failures != 0) state.SkipWithError("a terminator was not found with its four branches");
    state.counters["hunts_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_terminator_hunter_crossing_cylinders);

}  // namespace
