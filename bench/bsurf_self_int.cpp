// The self-intersection test of a gently curved bicubic B-surface of 8 x 8
// spans, which does not meet itself: whole tests per second, against the
// build of the test's own marked subdivision tree alone, which gives the
// tree build's share of a test. Each test runs in a temporary frame of its
// own, cleared afterwards. A test is expected to take under 200 ms.
#include "kernel/check/gch.h"
#include "kernel/geometry/cns.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

node* gentle_surface()
{
    static node* surface = [] {
        bench_evaluation_once();
        return bench_bicubic_surface(8, [](int i, int j, int n) {
            return 0.1 * std::sin(3.0 * i / (n - 1)) * std::cos(2.0 * j / (n - 1));
        });
    }();
    return surface;
}

void BM_bsurf_self_int_check(benchmark::State& state)
{
    node* s = gentle_surface();
    int answer = -1;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                const DS_temp_scope frame;
                vector point{};
                answer = GCH_check_bsurf_self_int(&point, s);
            }))
            return;
    }
    if (answer != 1) state.SkipWithError("the surface was not found free of self-intersection");
    state.counters["checks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_bsurf_self_int_check)->Unit(benchmark::kMillisecond);

void BM_bsurf_self_int_tree_build(benchmark::State& state)
{
    node* s = gentle_surface();
    int leaves = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                const DS_temp_scope frame;
                CNS_tree_t h = CNS_build_surface_tree(s, CNS_tree_marked);
                leaves = (*h)->n_leaves;
                CNS_delete_surface_tree(s, h, 1);
            }))
            return;
    }
    state.counters["leaves"] = leaves;
}
BENCHMARK(BM_bsurf_self_int_tree_build)->Unit(benchmark::kMillisecond);

}  // namespace
