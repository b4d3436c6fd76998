// Standard subdivision trees of a bicubic B-surface of 10 x 10 spans: full
// builds per second (the cached tree deleted with its stored structure
// before each build), against rebuilds of the thread's leaf data from the
// stored structure (the cached record deleted, the stored structure kept).
// A rebuild is expected to cost under half a build.
#include "kernel/base/err.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

node* wavy_surface()
{
    static node* surface = [] {
        bench_evaluation_once();
        return bench_bicubic_surface(10,
                                     [](int i, int j, int) { return 0.3 * std::sin(2.0 * i) * std::cos(1.5 * j); });
    }();
    return surface;
}

// Runs fn, turning a kernel failure into a skipped benchmark; false then.
template <class Fn>
bool kernel_ran(benchmark::State& state, Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return true;
        },
        [&](const ERR_record& r) {
            state.SkipWithError(("kernel failure in " + std::string(r.routine)).c_str());
            return false;
        });
}

void BM_standard_tree_build(benchmark::State& state)
{
    node* s = wavy_surface();
    int leaves = 0;
    for (auto _ : state) {
        if (!kernel_ran(state, [&] {
                CNS_delete_surface_tree(s, nullptr, 0);
                CNS_tree_t h = CNS_build_surface_tree(s, CNS_tree_standard);
                leaves = (*h)->n_leaves;
            }))
            return;
    }
    state.counters["leaves"] = leaves;
    state.counters["builds_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_standard_tree_build)->Unit(benchmark::kMicrosecond);

void BM_standard_tree_rebuild_from_stored(benchmark::State& state)
{
    node* s = wavy_surface();
    if (!kernel_ran(state, [&] {
            CNS_delete_surface_tree(s, nullptr, 0);
            CNS_build_surface_tree(s, CNS_tree_standard);
        }))
        return;
    for (auto _ : state) {
        if (!kernel_ran(state, [&] {
                CNS_delete_surface_tree(s, nullptr, 1);
                benchmark::DoNotOptimize(CNS_build_surface_tree(s, CNS_tree_standard));
            }))
            return;
    }
    state.counters["rebuilds_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_standard_tree_rebuild_from_stored)->Unit(benchmark::kMicrosecond);

}  // namespace
