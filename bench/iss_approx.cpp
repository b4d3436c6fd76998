// Calls per second of the approximate intersection curve: the quarter
// ellipse of the unit cylinder about z and the plane z = 0.5x from
// (1, 0, 0.5) to (0, 1, 0) at tolerance 1e-4, as paired SP-curves. Each
// call's curves live in a frame cleared after the call; the counter
// `failed` (must stay 0) counts calls that did not return code 0.
#include "kernel/intersect/iss.h"

#include "kernel/data/ds.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

void quarter_ellipse(benchmark::State& state)
{
    bench_evaluation_once();
    ISS_reset_approx_buffers_of_thread();
    node* outer = DS_temp_mark();
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, MAT_normalise({-0.5, 0, 1}), DS_temporary, null_vector));
    const vector start{1, 0, 0.5}, end{0, 1, 0};
    const svec s1{cylinder, start, NULL_DOUBLE, NULL_DOUBLE}, s2{plane, start, NULL_DOUBLE, NULL_DOUBLE};
    const svec e1{cylinder, end, NULL_DOUBLE, NULL_DOUBLE}, e2{plane, end, NULL_DOUBLE, NULL_DOUBLE};
    long long failed = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        ISS_approx_result result{};
        const int code = ISS_intersect_approx(&result, &s1, &s2, &e1, &e2, nullptr, nullptr, 1e-4, NULL_DOUBLE, 3, 1);
        if (code != 0) ++failed;
        benchmark::DoNotOptimize(result.start_1);
        DS_temp_clear(mark);
    }
    state.counters["failed"] = double(failed);
    state.counters["calls_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    DS_temp_clear(outer);
}

}  // namespace

BENCHMARK(quarter_ellipse)->Unit(benchmark::kMillisecond);
