// Nearest-point queries per second from points to a cubic B-curve of 20
// spans (mode 1 of the general marching and minimisation method): 1000
// query points spread about the curve, each query in its own temporary
// frame.
#include "kernel/check/dis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Searches for the nearest point of one fixed curve, cycling through a table of query points.
// Curve, end positions, points and request are prepared once; the search data and result list are
// made afresh for each query. Besides the rate, it reports the share of queries that answered 0.
void dis_pvec_b_curve_nearest(benchmark::State& state)
{
    bench_evaluation_once();
    // Twenty spans of degree 3 need 23 vertices; the multiplicities 4 + 19 + 4 = 27 equal 23 + 3 +
    // 1.
    constexpr int degree = 3, spans = 20, n = spans + degree;
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i)
        vertices.insert(vertices.end(), {static_cast<double>(i), 1.5 * std::sin(0.9 * i), 0.5 * std::cos(1.3 * i)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? degree + 1 : 1);
    }
    node* curve = reinterpret_cast<node*>(GDS_create_b_curve(3, degree, n, vertices.data(), spans + 1, knots.data(),
                                                             mults.data(), false, false, false, DS_temporary));
    cvec start{}, end{};
    // The two end positions, at parameters 0 and 20, make the search cover the whole curve.
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, spans, curve);
    std::vector<vector> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({0.023 * i, 3.0 * std::sin(0.37 * i), 2.0 * std::cos(0.53 * i)});
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    int i = 0, found = 0;
    for (auto _ : state) {
        // The mark is taken after the curve exists, so clearing back to it releases the query's
        // temporary nodes and keeps the curve. Without it, temporary storage would grow with the
        // iterations.
        node* mark = DS_temp_mark();
        dis_curve_data data{};
        DIS_init_curve_data(&data, &start, &end, nullptr, false, DIS_nearest_mode, nullptr);
        dis_list list{};
        if (DIS__pvec_b_curve_general(&list, points[i], &data, &request) == 0) ++found;
        DS_temp_clear(mark);
        i = (i + 1) % 1000;
    }
    state.counters["queries_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(dis_pvec_b_curve_nearest);
