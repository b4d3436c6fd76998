// Loose buffer speed: output points per second of `MAR_loose_buffer`
// copying the points of an intersection curve's chart of 1,000 hvecs (a
// circle where a plane cuts a cylinder) between two parameters, the caller
// giving no buffer (a new block each time) or reusing its own.
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// An intersection curve is assembled by hand, with its chart filled from the exact circle, so that
// the timed calls have stored points to copy. Both benchmarks run the same loop between two fixed
// parameters and differ only in what happens to the buffer after each call. The buffer pointer and
// its capacity form a pair that is carried from one call to the next, or released and reset
// together.
constexpr int chart_hvecs = 1000;

INTERSECTION_s* charted_circle()
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    const double errors[2] = {0, 0};
    // 1,000 hvecs span 999 gaps, so the last one falls on the full turn.
    const double step = 2 * M_PI / (chart_hvecs - 1);
    CHART_s* chart = GDS_create_chart(chart_hvecs, 0.0, step, errors, 0.0, NULL_DOUBLE, DS_temporary);
    hvec* h = GDS_hvecs(chart->hvec);
    for (int i = 0; i < chart_hvecs; ++i) {
        const double a = i * step;
        h[i].pvec = {std::cos(a), std::sin(a), 0};
        // Index 0 holds the parameters on the plane and index 1 those on the cylinder (angle,
        // height), the order in which the surfaces are given to the intersection below.
        h[i].u[0] = h[i].pvec.x, h[i].v[0] = h[i].pvec.y;
        h[i].u[1] = a, h[i].v[1] = 0;
        h[i].tangent = {-std::sin(a), std::cos(a), 0};
        h[i].t = NULL_DOUBLE;
    }
    // Copying the first hvec closes the chart exactly; the computed sine of a full turn would
    // leave a rounding error.
    h[chart_hvecs - 1] = h[0];
    QCU_chart_chordal_error(chart, true);
    INTERSECTION_s* curve = GDS_create_intersection(plane, cylinder, 'H', h, '_', nullptr, DS_temporary);
    curve->chart = chart;
    return curve;
}

void loose_copy(benchmark::State& state, bool reuse)
{
    bench_precision_once();
    INTERSECTION_s* curve = charted_circle();
    const double scale = 2 * std::sin(M_PI / (chart_hvecs - 1));  // chord per hvec step
    cvec start{}, end{};
    QCU_set_cvec(&start, reinterpret_cast<node*>(curve), {1, 0, 0}, 0.5 * scale);
    // The two ends lie inside the first and last gaps, not on hvecs: 0.5 and 998.5 chords along a
    // chart of 999.
    QCU_set_cvec(&end, reinterpret_cast<node*>(curve), {1, 0, 0}, (chart_hvecs - 1.5) * scale);
    const MAR_buffer_request request{1, 1, 0, {0, 0}, 1};
    vector* buffer = nullptr;
    int capacity = NULL_INT;
    long long points = 0;
    for (auto _ : state) {
        MAR_result result{};
        cvec s = start, e = end;
        MAR_loose_buffer(&result, &buffer, &capacity, &s, &e, nullptr, &request, nullptr);
        if (result.status != MAR_stopped_at_end || buffer == nullptr) state.SkipWithError("loose buffer failed");
        // A run of n steps has n + 1 points, as the start counts too.
        points += result.n_steps + 1;
        if (!reuse) {
            DS_free(buffer);
            // The pointer and capacity go back to their null values together, so the next call
            // does not see the freed block.
            buffer = nullptr;
            capacity = NULL_INT;
        }
    }
    // With reuse, the last block is still held here; without it, the pointer is already null.
    if (buffer != nullptr) DS_free(buffer);
    state.counters["points_per_second"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}

void BM_loose_buffer_chart_copy(benchmark::State& state) { loose_copy(state, false); }
BENCHMARK(BM_loose_buffer_chart_copy);

void BM_loose_buffer_chart_copy_reused(benchmark::State& state) { loose_copy(state, true); }
BENCHMARK(BM_loose_buffer_chart_copy_reused);

}  // namespace
