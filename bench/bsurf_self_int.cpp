// The self-intersection test of a gently curved bicubic B-surface of 8 x 8
// spans, which does not meet itself: whole tests per second, against the
// build of the test's own marked subdivision tree alone, which gives the
// tree build's share of a test. Each test runs in a temporary frame of its
// own, cleared afterwards. A test is expected to take under 200 ms.
#include "kernel/check/gch.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* gentle_surface()
{
    static node* surface = [] {
        bench_evaluation_once();
        const int spans = 8;
        const int n = spans + 3;
        std::vector<double> vertices;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double x = static_cast<double>(i) / (n - 1), y = static_cast<double>(j) / (n - 1);
                vertices.insert(vertices.end(), {x, y, 0.1 * std::sin(3.0 * x) * std::cos(2.0 * y)});
            }
        std::vector<double> knots;
        std::vector<int> mults;
        for (int k = 0; k <= spans; ++k) {
            knots.push_back(static_cast<double>(k) / spans);
            mults.push_back(k == 0 || k == spans ? 4 : 1);
        }
        const int nk = static_cast<int>(knots.size());
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(
            3, 3, n, n, vertices.data(), nk, nk, knots.data(), knots.data(), mults.data(), mults.data(), false,
            false, false, false, false, 3, '+', DS_permanent));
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
