// Marching an intersection curve along its chart: accepted steps per second
// of `MAR_control` with an always-accepting external at a chordal tolerance
// of 1e-4, once round the unit circle where the plane z = 0.25 cuts a
// rational B-spline cylinder (a closed chart of 25 hvecs every 15 degrees
// behind an 'H' limit). Every step between chart points is relaxed onto
// both surfaces. Target (release build): at least 50,000 steps a second.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

int accept_all(MAR_controls*, MAR_step**, void*) { return MAR_accept; }

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A cylinder of radius 1 about the z axis from z = 0 to 2: nine rational
// quadratic arcs round it (u over [0, 4]), linear along it.
node* rational_cylinder()
{
    const double h = std::sqrt(0.5);
    const double ring[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                               {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<double> vertices;
    for (const auto& c : ring)
        for (double z : {0.0, 2.0}) vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, uk, vk, um, vm, false, false, true,
                                                false, true, 4, '+', DS_temporary));
}

// The hvec at p with both surfaces' parameters and their tangent turned
// along `along`.
hvec on_both(node* first, node* second, vector p, vector along)
{
    svec a{}, b{};
    QCU_set_svec(&a, first, p, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&b, second, p, NULL_DOUBLE, NULL_DOUBLE);
    QSU_parameterise_svec(&a);
    QSU_parameterise_svec(&b);
    vector tangent = along;
    if (QSU_intersection_derivs(&tangent, nullptr, &a, &b, 1) != 0) tangent = along;
    if (dot(tangent, along) < 0) tangent = -tangent;
    hvec h{};
    h.pvec = p;
    h.u[0] = a.u, h.v[0] = a.v, h.u[1] = b.u, h.v[1] = b.v;
    h.tangent = tangent;
    h.t = NULL_DOUBLE;
    return h;
}

INTERSECTION_s* circle_curve()
{
    node* plane = as_node(GDS_create_plane({0, 0, 0.25}, {0, 0, 1}, DS_temporary, null_vector));
    node* cylinder = rational_cylinder();
    std::vector<hvec> h;
    for (int k = 0; k < 25; ++k) {
        const double a = std::numbers::pi / 12 * (k % 24);
        h.push_back(on_both(plane, cylinder, {std::cos(a), std::sin(a), 0.25}, {-std::sin(a), std::cos(a), 0}));
    }
    INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, 'H', &h[0], '_', nullptr, DS_temporary);
    const double errors[2] = {0, 0};
    c->chart = GDS_create_chart(25, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
    for (int k = 0; k < 25; ++k) GDS_hvecs(c->chart->hvec)[k] = h[k];
    return c;
}

void BM_intersection_control(benchmark::State& state)
{
    bench_evaluation_once();
    INTERSECTION_s* curve = circle_curve();
    const cvec start{as_node(curve), GDS_hvecs(curve->chart->hvec)[0].pvec, 0.0};
    long long steps = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        MAR_controls controls{1e-4, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
        MAR_result result{};
        cvec s = start, e = start;
        MAR_control(&result, &s, &e, &controls, nullptr, nullptr, accept_all, nullptr);
        if (result.status != MAR_stopped_at_end) {
            state.SkipWithError("march failed");
            break;
        }
        steps += result.n_steps;
        DS_temp_clear(mark);
    }
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_intersection_control)->Unit(benchmark::kMillisecond);

}  // namespace
