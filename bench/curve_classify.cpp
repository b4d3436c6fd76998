// Calls per second of the curve classification and scale enquiries on a
// B-curve and an intersection curve with their caches filled, of the unit
// tangent on a circle and a cubic B-curve, and of locating a parameter in
// intersection-curve charts of 100 and 10,000 hvecs.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times small kernel enquiries on three kinds of curve that the two builders and the circle
// benchmark make. Each benchmark calls start(), builds its curve outside the timed loop, then
// repeats one enquiry on the same node, so the rate leaves out construction. The iteration count
// is reported as the item count, which makes items per second the calls per second. The curves are
// temporary nodes that are not released here.
void start()
{
    // The lambda runs on the first call alone, since a function-local static is initialised once,
    // so every benchmark can call start() in whatever order or selection they are run.
    static const bool started = [] {
        bench_precision_once();
        return true;
    }();
    (void)started;
}

// The knots are 0 to 9 with multiplicity 4 at both ends and 1 between: 4 + 8 + 4 = 16, which is
// the 12 vertices plus degree plus 1 that a B-curve needs. The curve therefore has nine spans and
// parameters from 0 to 9.
node* cubic_b_curve()
{
    constexpr int n = 12, degree = 3;
    double v[3 * n];
    for (int i = 0; i < n; ++i) v[3 * i] = i, v[3 * i + 1] = std::sin(0.7 * i), v[3 * i + 2] = std::cos(0.3 * i);
    double knots[n - degree + 1];
    int mults[n - degree + 1];
    for (int i = 0; i < n - degree + 1; ++i) knots[i] = i, mults[i] = i == 0 || i == n - degree ? degree + 1 : 1;
    return reinterpret_cast<node*>(
        GDS_create_b_curve(3, degree, n, v, n - degree + 1, knots, mults, false, false, false, DS_temporary));
}

// The circle of radius 2 where z = 0 cuts a cylinder, charted by `count`
// hvecs over a quarter turn, its parameters and interval computed.
INTERSECTION_s* intersection(int count)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary, null_vector));
    // Makes the hvec at angle a. Index 0 of u and v holds the plane's parameters, x and y, and
    // index 1 the cylinder's, the angle and height 0, matching the order in which the surfaces are
    // passed on.
    const auto at = [](double a) {
        hvec h{};
        h.pvec = {2 * std::cos(a), 2 * std::sin(a), 0};
        h.u[0] = h.pvec.x, h.v[0] = h.pvec.y, h.u[1] = a, h.v[1] = 0;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = NULL_DOUBLE;
        return h;
    };
    // The last hvec lies at (count - 1) * step: 1.485 radians for 100 hvecs and just under 1.5 for
    // 10,000. Both charts cover nearly the same arc and differ in density.
    const double step = 1.5 / count;
    hvec first[1] = {at(0)}, last[1] = {at((count - 1) * step)};
    INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, 'L', first, 'L', last, DS_temporary);
    GDS_hvecs(c->start->hvec)[0].t = NULL_DOUBLE;
    GDS_hvecs(c->end->hvec)[0].t = NULL_DOUBLE;
    const double errors[2] = {0, 0};
    c->chart = GDS_create_chart(count, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
    // The chart is created from a count, so its hvecs have to be written here, before the interval
    // is asked for.
    for (int i = 0; i < count; ++i) GDS_hvecs(c->chart->hvec)[i] = at(i * step);
    interval range;
    // The range is dropped; the call is made for what it leaves on the curve.
    QCU_intersection_interval(&range, NULL_INT, c);
    return c;
}

void BM_ClassifyPSpaceBCurve(benchmark::State& state)
{
    start();
    node* b = cubic_b_curve();
    QCU_p_space_class space{};
    // This untimed call keeps the first classification out of the loop.
    QCU_classify_p_space(&space, b);
    for (auto _ : state) {
        QCU_classify_p_space(&space, b);
        benchmark::DoNotOptimize(space);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ClassifyPSpaceIntersection(benchmark::State& state)
{
    start();
    node* c = reinterpret_cast<node*>(intersection(100));
    QCU_p_space_class space{};
    for (auto _ : state) {
        QCU_classify_p_space(&space, c);
        benchmark::DoNotOptimize(space);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParameterScaleBCurve(benchmark::State& state)
{
    start();
    node* b = cubic_b_curve();
    (void)QCU_parameter_scale(b);
    for (auto _ : state) benchmark::DoNotOptimize(QCU_parameter_scale(b));
    state.SetItemsProcessed(state.iterations());
}

void BM_ParameterScaleIntersection(benchmark::State& state)
{
    start();
    node* c = reinterpret_cast<node*>(intersection(100));
    for (auto _ : state) benchmark::DoNotOptimize(QCU_parameter_scale(c));
    state.SetItemsProcessed(state.iterations());
}

void BM_TangentCircle(benchmark::State& state)
{
    start();
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0}));
    // The position is evaluated once, without derivatives, so the loop times QCU_tangent and not
    // the evaluation of the point.
    cvec at{};
    QCU_cvec_at_parm(&at, nullptr, 0, 0.7, circle);
    vector tangent;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCU_tangent(&tangent, &at));
        benchmark::DoNotOptimize(tangent);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TangentCubicBCurve(benchmark::State& state)
{
    start();
    node* b = cubic_b_curve();
    cvec at{};
    // Parameter 4.3 lies inside the span from 4 to 5, away from a knot.
    QCU_cvec_at_parm(&at, nullptr, 0, 4.3, b);
    vector tangent;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCU_tangent(&tangent, &at));
        benchmark::DoNotOptimize(tangent);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ChartParameterToIndex(benchmark::State& state)
{
    start();
    const int count = static_cast<int>(state.range(0));
    INTERSECTION_s* c = intersection(count);
    // The parameter of the last hvec is the upper end of the range that t moves through.
    const double high = QCU_chart_index_to_parameter(count - 1, c->chart);
    double t = 0.0, offset = 0.0;
    for (auto _ : state) {
        // Steps of about 0.618 of the range place successive lookups far apart: with high = 1, t
        // goes 0.618, 0.236, 0.854. One subtraction is enough, because t is at most high before a
        // step shorter than high.
        t += 0.618033988749895 * high;
        if (t > high) t -= high;
        benchmark::DoNotOptimize(QCU_chart_parameter_to_index(&offset, t, c->chart));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ClassifyPSpaceBCurve);
BENCHMARK(BM_ClassifyPSpaceIntersection);
BENCHMARK(BM_ParameterScaleBCurve);
BENCHMARK(BM_ParameterScaleIntersection);
BENCHMARK(BM_TangentCircle);
BENCHMARK(BM_TangentCubicBCurve);
// The argument is the number of hvecs, read back through state.range(0).
BENCHMARK(BM_ChartParameterToIndex)->Arg(100)->Arg(10000);
