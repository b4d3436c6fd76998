// Calls per second of the regional enquiries of curves on one-span
// intervals of a cubic B-curve of 50 vertices: `QCU_reg_box` and
// `QCU_reg_derivative_bound` with the knot flag set (control points of the
// spans), and with it clear and one region reused for the interval
// (extraction once per interval); and `QCU_box` of a circle arc.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_node_store.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

void start()
{
    static const bool started = [] {
        bench_node_store_once();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        RES_init(1);
        BGE_init_binomial_table();
        return true;
    }();
    (void)started;
}

constexpr int n_vertices = 50;
constexpr int degree = 3;
constexpr int n_spans = n_vertices - degree;

node* cubic_b_curve()
{
    std::vector<double> vertices;
    for (int i = 0; i < n_vertices; ++i) {
        vertices.push_back(i);
        vertices.push_back(std::sin(0.7 * i));
        vertices.push_back(std::cos(0.3 * i));
    }
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= n_spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n_spans ? degree + 1 : 1);
    }
    return reinterpret_cast<node*>(GDS_create_b_curve(3, degree, n_vertices, vertices.data(), n_spans + 1,
                                                      knots.data(), mults.data(), false, false, false, DS_temporary));
}

// Runs `call` for each one-span interval in turn; reports the failure of
// the first call that does not answer 0.
template <class Call>
void over_spans(benchmark::State& state, Call call)
{
    int span = 0;
    for (auto _ : state) {
        const int result = call(static_cast<double>(span), static_cast<double>(span + 1));
        if (result != 0) {
            state.SkipWithError(("the enquiry answered " + std::to_string(result)).c_str());
            break;
        }
        span = span + 1 == n_spans ? 0 : span + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// Runs fn under a kernel handler; false (with the benchmark skipped) when
// it met a not-available failure.
template <class Fn>
bool available(benchmark::State& state, Fn fn)
{
    return ERR_protect(
        [&] {
            fn();
            return true;
        },
        [&](const ERR_record& r) {
            state.SkipWithError(("the bound failed in " + std::string(r.routine)).c_str());
            return false;
        });
}

void reg_box_knot_flag(benchmark::State& state)
{
    start();
    node* curve = cubic_b_curve();
    box b{};
    over_spans(state, [&](double t0, double t1) { return QCU_reg_box(&b, curve, t0, t1, true, nullptr); });
    benchmark::DoNotOptimize(b);
}

void derivative_bound_knot_flag(benchmark::State& state)
{
    start();
    node* curve = cubic_b_curve();
    interval magnitude{};
    direction_cone cone{};
    over_spans(state, [&](double t0, double t1) {
        return QCU_reg_derivative_bound(&magnitude, &cone, curve, 1, t0, t1, true, nullptr);
    });
    benchmark::DoNotOptimize(cone);
}

// The knot flag clear with one region per interval: each interval's piece
// is extracted once and reused by the calls that follow.
void reg_box_region(benchmark::State& state)
{
    start();
    node* curve = cubic_b_curve();
    QCU_region region;
    QCU_init_region(&region);
    box b{};
    if (!available(state, [&] { QCU_reg_box(&b, curve, 0.0, 1.0, false, &region); })) return;
    for (auto _ : state) benchmark::DoNotOptimize(QCU_reg_box(&b, curve, 0.0, 1.0, false, &region));
    state.SetItemsProcessed(state.iterations());
    QCU_free_region(&region);
}

void derivative_bound_region(benchmark::State& state)
{
    start();
    node* curve = cubic_b_curve();
    QCU_region region;
    QCU_init_region(&region);
    interval magnitude{};
    direction_cone cone{};
    if (!available(state, [&] { QCU_reg_derivative_bound(&magnitude, &cone, curve, 1, 0.0, 1.0, false, &region); }))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(QCU_reg_derivative_bound(&magnitude, &cone, curve, 1, 0.0, 1.0, false, &region));
    state.SetItemsProcessed(state.iterations());
    QCU_free_region(&region);
}

void box_circle_arc(benchmark::State& state)
{
    start();
    node* circle = reinterpret_cast<node*>(
        GDS_create_circle({1, 2, 3}, {0.3, 0.2, 0.9327379053088815}, 2.0, DS_temporary, null_vector));
    cvec a{}, b{};
    QCU_cvec_at_parm(&a, nullptr, 0, 0.3, circle);
    QCU_cvec_at_parm(&b, nullptr, 0, 2.9, circle);
    box out{};
    if (!available(state, [&] { QCU_box(&out, &a, &b, false); })) return;
    for (auto _ : state) benchmark::DoNotOptimize(QCU_box(&out, &a, &b, false));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(reg_box_knot_flag);
BENCHMARK(derivative_bound_knot_flag);
BENCHMARK(reg_box_region);
BENCHMARK(derivative_bound_region);
BENCHMARK(box_circle_arc);
