// The curve between two points of the phased method: requests per second of
// `ISS_intersect_between_pvecs` for the unit circle swept along z cut by the
// plane z = 0, from (1, 0, 0) to (0, 1, 0); the whole request, from the
// entry's frame to the bounded result piece.
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

void swept_circle_between_points(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, null_vector));
    node* swept = as_node(GDS_create_swept_surf(circle, {0, 0, 1}, '+', DS_temporary));
    node* floor = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    long long found = 0;
    for (auto _ : state) {
        node* request = DS_temp_mark();
        svec start_1{swept, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE}, start_2{floor, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
        svec end_1{swept, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE}, end_2{floor, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE};
        ISS_segment results{};
        const int code =
            ISS_intersect_between_pvecs(&results, &start_1, &start_2, &end_1, &end_2, nullptr, nullptr, 0, DS_temporary);
        benchmark::DoNotOptimize(code);
        if (code == 0 && results.start != nullptr) ++found;
        DS_temp_clear(request);
    }
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found"] = double(found) / double(state.iterations());
    DS_temp_clear(mark);
}

BENCHMARK(swept_circle_between_points)->Unit(benchmark::kMicrosecond);

}  // namespace
