// Charting intersection curves by the exploration march: `MAR_chart` calls
// per second on a closed curve without a chart behind an "H" limit, (1) the
// plane z = 0.25 cut through a rational B-spline cylinder of radius 1,
// (2) a bicubic B-surface dome cut by the plane z = 0.3 in a closed loop.
// Each call marches the whole chart afresh (conic analysis on). Target
// (release build): at least 200 calls a second.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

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

// A bicubic dome over [0, 3] x [0, 3]: the border of its control net at
// height 0, the inner four points at height 1.
node* bicubic_dome()
{
    std::vector<double> net;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) net.insert(net.end(), {double(i), double(j), (i % 3 && j % 3) ? 1.0 : 0.0});
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, net.data(), 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

// The point of the dome at height z along v = 0.5, by bisection in u.
vector dome_point_at_height(node* dome, double z)
{
    double lo = 0.0, hi = 0.5;
    svec s{};
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        QSU_svec_at_parms(&s, nullptr, 0, 0, mid, 0.5, dome, false, false);
        (s.pvec.z < z ? lo : hi) = mid;
    }
    return s.pvec;
}

hvec bare(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

void chart_calls(benchmark::State& state, node* first, node* second, vector start)
{
    const hvec limit[1] = {bare(start)};
    long long calls = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        INTERSECTION_s* curve = GDS_create_intersection(first, second, 'H', limit, '_', nullptr, DS_temporary);
        if (MAR_chart(curve, 1) != 0 || curve->chart == nullptr) {
            state.SkipWithError("the chart was not made");
            DS_temp_clear(mark);
            break;
        }
        ++calls;
        DS_temp_clear(mark);
    }
    state.counters["charts_per_second"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}

void BM_chart_plane_cylinder(benchmark::State& state)
{
    bench_evaluation_once();
    node* plane = as_node(GDS_create_plane({0, 0, 0.25}, {0, 0, 1}, DS_temporary, null_vector));
    chart_calls(state, plane, rational_cylinder(), {1, 0, 0.25});
}
BENCHMARK(BM_chart_plane_cylinder)->Unit(benchmark::kMillisecond);

void BM_chart_bicubic_dome(benchmark::State& state)
{
    bench_evaluation_once();
    node* dome = bicubic_dome();
    node* plane = as_node(GDS_create_plane({0, 0, 0.3}, {0, 0, 1}, DS_temporary, null_vector));
    chart_calls(state, dome, plane, dome_point_at_height(dome, 0.3));
}
BENCHMARK(BM_chart_bicubic_dome)->Unit(benchmark::kMillisecond);

}  // namespace
