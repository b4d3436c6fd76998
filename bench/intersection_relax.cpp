// Estimate-and-relax pairs per second on an intersection curve: the circle
// where the plane z = 0.25 cuts a rational B-surface cylinder of radius 1,
// closed, charted by 25 hvecs every 15 degrees. From targets 0.1 off the
// curve (`REL_est_parm_on_curve`, then `REL_to_curve`) and from chart
// points moved 0.01 along the tangent (`REL_est_parm_near_cvec`, then
// `REL_to_curve`). Targets cycle through fixed tables of 64, more than the
// curve's point cache holds. A pair that reaches a not-available failure
// stops its benchmark with that service's name.
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int n_targets = 64;
constexpr double height = 0.25;

// The rational cylinder of radius 1 about the z axis, z = 2 v.
node* cylinder()
{
    static node* surface = [] {
        const double h = std::sqrt(0.5);
        const double net[9][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                                  {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
        std::vector<double> v;
        for (const auto& c : net)
            for (double z : {0.0, 2.0}) v.insert(v.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
        const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
        const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
        return reinterpret_cast<node*>(GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, uk, vk, um, vm, false,
                                                                    false, true, false, true, 4, '+', DS_temporary));
    }();
    return surface;
}

node* plane()
{
    static node* surface =
        reinterpret_cast<node*>(GDS_create_plane({0, 0, height}, {0, 0, 1}, DS_temporary, null_vector));
    return surface;
}

// The cylinder's u at angle a (quarter arcs of one knot span each).
double cylinder_u(double a)
{
    const double quarter = std::numbers::pi / 2;
    a = std::fmod(a + 4 * quarter, 4 * quarter);
    const double q = std::min(3.0, std::floor(a / quarter));
    const double phi = a - q * quarter, h = std::sqrt(0.5);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double s = 0.5 * (lo + hi);
        const double x = (1 - s) * (1 - s) + 2 * s * (1 - s) * h, y = 2 * s * (1 - s) * h + s * s;
        (std::atan2(y, x) < phi ? lo : hi) = s;
    }
    return q + 0.5 * (lo + hi);
}

hvec at_angle(double a)
{
    hvec h{};
    h.pvec = {std::cos(a), std::sin(a), height};
    svec on_plane{plane(), h.pvec, NULL_DOUBLE, NULL_DOUBLE};
    QSU_parameterise_svec(&on_plane);
    h.u[0] = on_plane.u, h.v[0] = on_plane.v;
    h.u[1] = cylinder_u(a), h.v[1] = height / 2;
    h.tangent = {-std::sin(a), std::cos(a), 0};
    h.t = NULL_DOUBLE;
    return h;
}

INTERSECTION_s* circle()
{
    static INTERSECTION_s* curve = [] {
        const double step = std::numbers::pi / 12;
        hvec limit[1] = {at_angle(0)};
        INTERSECTION_s* c = GDS_create_intersection(plane(), cylinder(), 'H', limit, '_', nullptr, DS_temporary);
        const double errors[2] = {0, 0};
        CHART_s* chart = GDS_create_chart(25, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
        hvec* h = GDS_hvecs(chart->hvec);
        for (int i = 0; i < 25; ++i) h[i] = at_angle(i * step);
        double chordal = 0.0;
        for (int i = 0; i < 24; ++i) chordal = std::max(chordal, QCU_hvec_chord_deviation(&h[i], &h[i + 1]));
        chart->chordal_error = chordal;
        c->chart = chart;
        return c;
    }();
    return curve;
}

void off_curve(benchmark::State& state)
{
    bench_solver_session_once();
    node* curve = reinterpret_cast<node*>(circle());
    std::vector<vector> targets(n_targets);
    for (int i = 0; i < n_targets; ++i) {
        // 0.1 off the curve, partly out of the plane, at scattered angles.
        const double a = 2 * std::numbers::pi * (i * 0.618034 - std::floor(i * 0.618034));
        const double lift = 0.1 * std::sin(1.7 * i), out = std::sqrt(0.01 - lift * lift);
        targets[i] = {(1 + out) * std::cos(a), (1 + out) * std::sin(a), height + lift};
    }
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                REL_cu_est_s estimate{};
                REL_est_parm_on_curve(&estimate, curve, targets[i]);
                cvec out{};
                int code = 0;
                benchmark::DoNotOptimize(REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0));
            }))
            break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

void near_cvec(benchmark::State& state)
{
    bench_solver_session_once();
    INTERSECTION_s* c = circle();
    node* curve = reinterpret_cast<node*>(c);
    std::vector<cvec> known(n_targets);
    std::vector<vector> moves(n_targets);
    for (int i = 0; i < n_targets; ++i) {
        const int k = 1 + i % 23;
        const hvec& h = GDS_hvecs(c->chart->hvec)[k];
        QCU_set_cvec(&known[i], curve, h.pvec, QCU_chart_index_to_parameter(k, c->chart));
        moves[i] = (i % 2 == 0 ? 0.01 : -0.01) * h.tangent;
    }
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                REL_cu_est_s estimate{};
                REL_est_parm_near_cvec(&estimate, &known[i], moves[i]);
                cvec out{};
                int code = 0;
                benchmark::DoNotOptimize(REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0));
            }))
            break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(off_curve);
BENCHMARK(near_cvec);
