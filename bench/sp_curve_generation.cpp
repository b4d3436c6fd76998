// SP-curves generated per second by `CNS_generate_sp_curve` for straight
// pieces between given parameter points on a bicubic B-surface whose
// interior knot lines (three in u, three in v) have multiplicity 3, so
// continuity class 0: each call makes the straight B-curve, finds where it
// crosses the knot lines, splits it there into SP-curves and frees them.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

// Bicubic over [0, 4] x [0, 4] on a wavy net, interior knots 1, 2, 3 of
// multiplicity 3 in both directions.
B_SURFACE_s* creased_bicubic()
{
    constexpr int n = 13;
    std::vector<double> net;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            net.push_back(a / 3.0 + 0.05 * std::sin(b));
            net.push_back(b / 3.0 + 0.05 * std::cos(a));
            net.push_back(0.3 * std::sin(0.7 * a + 0.4 * b));
        }
    const double knots[] = {0, 1, 2, 3, 4};
    const int mults[] = {4, 3, 3, 3, 4};
    return GDS_create_b_surface_of_data(3, 3, n, n, net.data(), 5, 5, knots, knots, mults, mults, false, false, false,
                                        false, false, 3, '+', DS_temporary);
}

void BM_straight_pieces_on_creased_bicubic(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, as_node(creased_bicubic()));
    // The curve whose piece is converted: a line, bounded over [0, 1].
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, line);
    QCU_cvec_at_parm(&end, nullptr, 0, 1.0, line);
    // Segments across the surface, each crossing several knot lines.
    const CNS_uv ends[][2] = {
        {{0.3, 0.4}, {3.7, 3.1}}, {{0.2, 3.6}, {3.5, 0.7}}, {{1.4, 0.1}, {2.6, 3.9}}, {{0.1, 2.5}, {3.9, 1.5}}};
    size_t i = 0;
    long long pieces = 0;
    for (auto _ : state) {
        const CNS_uv* pair = ends[i++ % 4];
        CNS_sp_curve_data data{};
        CNS_init_sp_curve_data(&data, &start, &end, false, true, true, &pair[0], &pair[1], 0);
        CNS_sp_options options{};
        CNS_init_sp_options(&options, 0.001, false, false, true, 4, true, {NULL_DOUBLE, NULL_DOUBLE}, {0, 0}, true,
                            {0, 1});
        CNS_sp_result result{};
        CNS_generate_sp_curve(&result, &data, &info, &options, DS_temporary);
        pieces += result.count;
        if (result.status != CNS_sp_made) state.SkipWithError("generation failed");
        CNS_free_sp_result(&result);
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pieces_per_call"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
    CNS_free_surface_info(&info);
    DS_temp_clear(mark);
}
BENCHMARK(BM_straight_pieces_on_creased_bicubic);

}  // namespace
