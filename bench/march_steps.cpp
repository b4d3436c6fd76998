// Marching speed: accepted steps per second of `MAR_control` with an
// always-accepting external at a chordal tolerance of 1e-4 of the curve's
// size, on a unit circle and on a cubic B-curve of 8 spans, and output
// points per second of `MAR_buffer_control` on that B-curve.
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Each benchmark evaluates the two ends of its march once, then repeats the same march from fresh
// copies and adds up the steps or points for a rate. The circle and the B-curve share one timing
// loop, march_steps, which uses this external to accept whatever step it is offered. The buffered
// march has a loop of its own because it returns points and takes no external. A march that does
// not stop at its end marks the run as an error.
int accept_all(MAR_controls*, MAR_step**, void*) { return MAR_accept; }

// A wave of 8 cubic spans about 1 long each (size about 8), with a
// subdivision tree of its own splitting at every second knot.
node* eight_span_cubic()
{
    constexpr int spans = 8, n = spans + 3;
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.insert(v.end(), {double(i), i % 2 == 0 ? 0.0 : 0.8, 0.1 * i});
    std::vector<double> knots;
    std::vector<int> mults;
    // Multiplicity 4 at both ends and 1 at the 7 inner knots gives 15 knots, which is what 11
    // vertices of degree 3 need (11 + 3 + 1).
    for (int i = 0; i <= spans; ++i) knots.push_back(i), mults.push_back(i == 0 || i == spans ? 4 : 1);
    auto* b = GDS_create_b_curve(3, 3, n, v.data(), spans + 1, knots.data(), mults.data(), false, false, false,
                                 DS_temporary);
    const double splits[] = {2.0, 4.0, 6.0};
    auto* tree = reinterpret_cast<CU_TREE_s*>(DS_alloc_node(CU_TREE_nt, 0, DS_temporary, nullptr));
    auto* parms = reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, 3, DS_temporary, nullptr));
    auto* low = reinterpret_cast<SHORT_VALUES_s*>(DS_alloc_node(SHORT_VALUES_nt, 3, DS_temporary, nullptr));
    auto* high = reinterpret_cast<SHORT_VALUES_s*>(DS_alloc_node(SHORT_VALUES_nt, 3, DS_temporary, nullptr));
    // The branches form a chain: a child of zero or more is the index of another branch, and a
    // negative one is a leaf. Branch 0 splits at 2 into leaf -1 and branch 1, branch 1 splits at 4
    // into leaf -2 and branch 2, and branch 2 splits at 6 into leaves -3 and -4. That makes four
    // leaves of two spans each.
    for (int i = 0; i < 3; ++i) {
        parms->values[i] = splits[i];
        low->values[i] = static_cast<short>(-1 - i);
        high->values[i] = static_cast<short>(i + 1 < 3 ? i + 1 : -4);
    }
    tree->n_branches = 3;
    tree->chordal_error = 1.0;
    tree->angular_error = 1.0;
    tree->split_parms = parms;
    tree->branch_lo_children = low;
    tree->branch_hi_children = high;
    b->data->tree = tree;
    return reinterpret_cast<node*>(b);
}

void march_steps(benchmark::State& state, node* curve, double t0, double t1, double chordal)
{
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, t0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, t1, curve);
    long long steps = 0;
    for (auto _ : state) {
        // The curve was made before this mark, so clearing back to the mark at the end of the
        // iteration drops the march's temporary nodes and keeps the curve.
        node* mark = DS_temp_mark();
        MAR_controls controls{chordal, 0.0, 0.0, 0, 0};
        MAR_result result{};
        // The march takes its ends by address, so each iteration works on copies and begins from
        // the same state.
        cvec s = start, e = end;
        MAR_control(&result, &s, &e, &controls, nullptr, nullptr, accept_all, nullptr);
        if (result.status != MAR_stopped_at_end) state.SkipWithError("march failed");
        steps += result.n_steps;
        DS_temp_clear(mark);
    }
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

void BM_circle_control(benchmark::State& state)
{
    bench_evaluation_once();
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    // The end stops 0.01 short of the full turn, where the start and end points would coincide.
    // The tolerance is 1e-4 times the diameter of 2.
    march_steps(state, circle, 0.0, 2 * M_PI - 0.01, 2e-4);
}
BENCHMARK(BM_circle_control);

void BM_b_curve_control(benchmark::State& state)
{
    bench_evaluation_once();
    // The wave is about 8 long, so a relative tolerance of 1e-4 becomes 8e-4.
    march_steps(state, eight_span_cubic(), 0.0, 8.0, 8e-4);
}
BENCHMARK(BM_b_curve_control);

void BM_b_curve_buffer(benchmark::State& state)
{
    bench_evaluation_once();
    node* curve = eight_span_cubic();
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 8.0, curve);
    long long points = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        MAR_controls controls{8e-4, 0.0, 0.0, 0, 0};
        MAR_result result{};
        cvec s = start, e = end;
        vector* out = MAR_buffer_control(&result, &s, &e, &controls, nullptr, nullptr);
        if (result.status != MAR_stopped_at_end || out == nullptr) state.SkipWithError("buffer march failed");
        // The start is an output point as well, so n steps count as n + 1 points.
        points += result.n_steps + 1;
        DS_temp_clear(mark);
    }
    state.counters["points_per_second"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_b_curve_buffer);

}  // namespace
