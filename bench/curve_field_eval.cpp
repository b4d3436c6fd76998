// Evaluations per second of the B-curve evaluator (the case that the curve
// dispatcher hands a B_CURVE to) on a cubic of 12 vertices, for the point
// alone and with two derivatives, and of the signed distance of a torus,
// for the value alone and with gradient and second derivatives.
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Compares the same B-curve evaluations made directly and through the dispatcher, and times torus
// distances at two orders. Three helpers hold the timed loops, and the small BM_ functions choose
// the number of derivatives or the order. Both curve helpers step through identical parameters, so
// the gap between their rates is the price of going through the dispatcher. The geometry is built
// before the loop, after start() has run.
void start()
{
    static const bool started = [] {
        bench_precision_once();
        return true;
    }();
    (void)started;
}

node* cubic_b_curve()
{
    // Twelve vertices of degree 3 give 10 distinct knots, 0 to 9. The end multiplicities of 4 and
    // eight single knots add up to 16, the 12 + 3 + 1 that the curve needs.
    constexpr int n_vertices = 12, degree = 3, n_knots = n_vertices - degree + 1;
    NURBS_CURVE_s* c = BGE_create_nurbs_curve(n_vertices * 3, n_knots);
    for (int i = 0; i < n_knots; ++i) {
        c->knots->knots[i] = i;
        c->knot_mult->mult[i] = static_cast<BGE_mult>(i == 0 || i == n_knots - 1 ? degree + 1 : 1);
    }
    for (int i = 0; i < n_vertices; ++i) {
        // Vertices are packed three doubles apiece, so vertex 2 starts at element 6. This must
        // agree with the vertex_dim of 3 set below.
        double* p = c->bspline_vertices->vertices + 3 * i;
        p[0] = i, p[1] = std::sin(0.7 * i), p[2] = std::cos(0.3 * i);
    }
    c->degree = degree;
    c->n_vertices = n_vertices;
    c->n_knots = n_knots;
    c->vertex_dim = 3;
    c->rational = false;
    c->periodic = false;
    // The classification reads the knots and multiplicities, so it has to follow the loop that
    // fills them.
    c->knot_type = static_cast<unsigned char>(BGE_classify_knots(degree, n_knots, c->knots->knots, c->knot_mult->mult));
    auto* curve = reinterpret_cast<B_CURVE_s*>(DS_alloc_node(B_CURVE_nt, 0, DS_temporary, nullptr));
    curve->nurbs = c;
    return reinterpret_cast<node*>(curve);
}

// The count n is the number of derivatives. The array d has three places, enough for the point and
// two derivatives, so a larger n would need a larger array.
void b_curve_eval(benchmark::State& state, int n)
{
    start();
    node* curve = cubic_b_curve();
    vector d[3];
    double t = 0.0, t_out = 0;
    int status = 0;
    for (auto _ : state) {
        t += 0.0137;
        // The wrap keeps t inside the knot range of 0 to 9. A pass takes 657 steps, and 657 *
        // 0.0137 = 9.0009 wraps to 0.0009, so the next pass uses slightly shifted parameters.
        if (t > 9.0) t -= 9.0;
        benchmark::DoNotOptimize(QCU__deparm_nurb(n > 0 ? d : nullptr, n, t, curve, &t_out, true, &status));
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same points through the curve dispatcher, which callers use.
void b_curve_dispatch(benchmark::State& state, int n)
{
    start();
    node* curve = cubic_b_curve();
    vector d[3];
    cvec c{};
    double t = 0.0;
    for (auto _ : state) {
        // Step and wrap must stay equal to those in b_curve_eval, or the two rates no longer
        // describe the same points.
        t += 0.0137;
        if (t > 9.0) t -= 9.0;
        benchmark::DoNotOptimize(QCU_cvec_at_parm(&c, n > 0 ? d : nullptr, n, t, curve));
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_b_curve_point(benchmark::State& state) { b_curve_eval(state, 0); }
void BM_b_curve_point_and_two_derivatives(benchmark::State& state) { b_curve_eval(state, 2); }
void BM_dispatched_b_curve_point(benchmark::State& state) { b_curve_dispatch(state, 0); }
void BM_dispatched_b_curve_point_and_two_derivatives(benchmark::State& state) { b_curve_dispatch(state, 2); }

// The same output arguments are passed for both orders, so the order is the one difference between
// the two runs.
void torus_distance(benchmark::State& state, int order)
{
    start();
    auto* torus = reinterpret_cast<TORUS_s*>(DS_alloc_node(TORUS_nt, 0, DS_temporary, nullptr));
    torus->centre = {0, 0, 0};
    torus->axis = {0, 0, 1};
    torus->major_radius = 3;
    torus->minor_radius = 1;
    torus->x_axis = {1, 0, 0};
    torus->sense = '+';
    double angle = 0.0, value = 0, second[9];
    vector gradient;
    char exact = 0;
    for (auto _ : state) {
        angle += 0.01;
        // The point stays 0.5 outside the tube's centre circle and 0.3 above it. That is 0.583
        // from the tube centre, hence 0.417 inside the surface of tube radius 1 at every angle.
        // The sine and cosine are part of the timed work.
        const vector p{3.5 * std::cos(angle), 3.5 * std::sin(angle), 0.3};
        benchmark::DoNotOptimize(QSU_distance(&exact, &value, &gradient, second, reinterpret_cast<node*>(torus), p,
                                              order, NULL_DOUBLE));
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_torus_distance(benchmark::State& state) { torus_distance(state, 0); }
void BM_torus_distance_order_2(benchmark::State& state) { torus_distance(state, 2); }

} // namespace

BENCHMARK(BM_b_curve_point);
BENCHMARK(BM_b_curve_point_and_two_derivatives);
BENCHMARK(BM_dispatched_b_curve_point);
BENCHMARK(BM_dispatched_b_curve_point_and_two_derivatives);
BENCHMARK(BM_torus_distance);
BENCHMARK(BM_torus_distance_order_2);
