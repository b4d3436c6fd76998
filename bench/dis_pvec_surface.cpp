// Nearest-point queries per second from points to a bicubic B-surface of
// 8 x 8 spans (mode 1 of the patch search and minimisation): 1000 query
// points spread above and below the surface, each query in its own
// temporary frame.
#include "kernel/check/dis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Runs nearest-point searches against one wavy sheet that is built before the timed loop. The
// request is shared by the queries, while the surface data and result list are set up and dropped
// within each iteration, so that cost is part of the rate. The share of queries answered with
// DIS_found is reported beside it.
void dis_pvec_surface_nearest(benchmark::State& state)
{
    bench_evaluation_once();
    // Each direction has 8 + 3 = 11 vertices, 121 in total, and the multiplicities 4 + 7 + 4 = 15
    // equal 11 + 3 + 1. One knot vector therefore serves both directions.
    constexpr int degree = 3, spans = 8, n = spans + degree;
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            vertices.insert(vertices.end(), {static_cast<double>(i), static_cast<double>(j),
                                             std::sin(0.9 * i + 0.4 * j) + 0.1 * std::cos(1.3 * j)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? degree + 1 : 1);
    }
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        degree, degree, n, n, vertices.data(), spans + 1, spans + 1, knots.data(), knots.data(), mults.data(),
        mults.data(), false, false, false, false, false, 3, '+', DS_temporary));
    std::vector<vector> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({0.5 + 0.009 * i, 0.5 + 4.5 * (1.0 + std::sin(0.37 * i)), 2.5 * std::cos(0.53 * i)});
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    int i = 0, found = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, nullptr, false, DIS_nearest_mode, nullptr);
        dis_list list{};
        if (DIS_pvec_surface_general(&list, points[static_cast<std::size_t>(i)], &data, &request) == DIS_found)
            ++found;
        // The surface data is reset before the temporary frame is cleared, while nodes made during
        // the query still exist.
        DIS_reset_surface_data(&data);
        DS_temp_clear(mark);
        i = (i + 1) % 1000;
    }
    state.counters["queries_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(dis_pvec_surface_nearest)->Unit(benchmark::kMillisecond);
