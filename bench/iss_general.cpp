// The general surface/surface method on whole requests: requests per second
// of `ISS__general` (no given data) for two unit cylinders about the x and
// y axes crossing at the origin, and for a torus (R 3, r 1) cut by a plane
// through its centre at 30 degrees to its equator; trees, wall scans,
// pursuit and marching included.
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

void general_request(benchmark::State& state, node* s1, node* s2, box b)
{
    long long curves = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        ISS_stack stack{};
        ISS_segment results{};
        ISS_lists lists{};
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        ISS_push_stack(&stack, &results, 0, ISS_caller_whole, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       s1, s2, b, none, none, 1, 0, 1, 0, DS_temporary);
        const int code = ISS__general(&lists, &stack, s1, s2, b, nullptr, DS_temporary);
        benchmark::DoNotOptimize(code);
        for (node* c = lists.result_curves; c != nullptr; c = ISS__next_curve(c)) ++curves;
        ISS_clear_stack(&stack);
        DS_temp_clear(mark);
    }
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["curves"] = double(curves) / double(state.iterations());
}

void crossing_cylinders(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    node* a = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {1, 0, 0}, 1, '+', DS_temporary, null_vector));
    node* b = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 1, 0}, 1, '+', DS_temporary, null_vector));
    general_request(state, a, b, box{{-2, 2}, {-2, 2}, {-2, 2}});
    DS_temp_clear(mark);
}

void cut_torus(benchmark::State& state)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    const double angle = std::numbers::pi / 6;
    node* torus =
        reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3, 1, '+', DS_temporary, null_vector));
    node* plane = reinterpret_cast<node*>(
        GDS_create_plane({0, 0, 0}, {std::sin(angle), 0, std::cos(angle)}, DS_temporary, null_vector));
    general_request(state, torus, plane, box{{-5, 5}, {-5, 5}, {-5, 5}});
    DS_temp_clear(mark);
}

BENCHMARK(crossing_cylinders)->Unit(benchmark::kMillisecond);
BENCHMARK(cut_torus)->Unit(benchmark::kMillisecond);

}  // namespace
