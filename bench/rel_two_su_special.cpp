// Solves per second of the special cases of two-surface relaxation, each
// from starts 1 % off the answer: points onto a plane and a cylinder in a
// plane (`REL__impl_impl`, `REL_in_plane`), the quadratic two-equation
// solver on two crossing cylinders (`REL__q_two_eqns`), and the blended
// edge between two planes cut by a third (the orthogonal blended-edge case,
// its spine estimate made by hand).
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Times three solvers in one pattern: each benchmark calls bench_evaluation_once, builds its
// surfaces and 16 starts ahead of the timed loop, then cycles through the cases with a counter
// taken modulo their number. The loop counts the solves that fail, and report turns that count and
// the number of iterations into the outcome. Geometry set-up thus stays out of the measured time,
// while the result and work records a solver fills are made inside it.
node* as_node(void* p) { return static_cast<node*>(p); }

node* plane(vector root, vector normal) { return as_node(GDS_create_plane(root, normal, DS_permanent, null_vector)); }

node* cylinder(vector axis, double radius)
{
    return as_node(GDS_create_cylinder({0, 0, 0}, axis, radius, '+', DS_permanent, null_vector));
}

void report(benchmark::State& state, long failures)
{
    // One failed solve in the whole run marks the benchmark as failed, so a rate that includes
    // missing answers does not pass as a result.
    if (failures != 0) state.SkipWithError("a point was not found");
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_impl_impl_in_plane_plane_cylinder(benchmark::State& state)
{
    bench_evaluation_once();
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    node* round = cylinder({0, 0, 1}, 1.0);
    struct start_case {
        vector start;
        vector normal;
    };
    std::vector<start_case> cases;
    for (int i = 0; i < 16; ++i) {
        const double a = 0.37 * i;
        // The normal is the circle's tangent at angle a, so the plane through the start with that
        // normal holds the cylinder's axis and the answer is (cos a, sin a, 0.25). At i = 0 the
        // start (1.01, 0, 0.2525) has to reach (1, 0, 0.25).
        cases.push_back({{1.01 * std::cos(a), 1.01 * std::sin(a), 0.2525}, {-std::sin(a), std::cos(a), 0}});
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        const start_case& c = cases[k++ % cases.size()];
        svec first, second;
        int code = 0;
        if (!REL__impl_impl(&first, &second, &code, flat, round, c.start, NULL_DOUBLE, c.start, c.normal,
                            REL_in_plane, RES_linear()))
            ++failures;
        benchmark::DoNotOptimize(first);
    }
    report(state, failures);
}
BENCHMARK(BM_impl_impl_in_plane_plane_cylinder);

void BM_q_two_eqns_crossing_cylinders(benchmark::State& state)
{
    bench_evaluation_once();
    REL_impl_impl_data pair{{cylinder({0, 0, 1}, 2.0), cylinder({1, 0, 0}, 1.0)},
                            {null_vector, null_vector},
                            null_vector,
                            NULL_DOUBLE};
    std::vector<vector> starts;
    for (int i = 0; i < 16; ++i) {
        const double t = 0.4 * i;
        // Both cylinders hold by construction: x² + y² = 4 and y² + z² = 1. The value under the
        // root is at least 3, so x stays real and positive. At i = 0 the point is (2, 0, 1) and
        // its start (2.02, 0, 1.01).
        const vector p{std::sqrt(4 - std::sin(t) * std::sin(t)), std::sin(t), std::cos(t)};
        starts.push_back(1.01 * p);
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        REL_iteration_data work;
        // Set up anew for each solve, so no state carries over from the preceding start.
        REL_init_iteration_data(&work);
        vector point;
        const int answer = REL__q_two_eqns(&point, &work, starts[k++ % starts.size()], REL_impl_impl_second_point, &pair);
        if (answer != REL__q_impl_single_root) ++failures;
        benchmark::DoNotOptimize(point);
    }
    report(state, failures);
}
BENCHMARK(BM_q_two_eqns_crossing_cylinders);

void BM_blend_impl_impl_ortho(benchmark::State& state)
{
    bench_evaluation_once();
    // The spine y = z = 1, charted at whole x from 0 to 10.
    std::vector<hvec> points;
    for (int i = 0; i <= 10; ++i) {
        hvec h{};
        h.pvec = {double(i), 1, 1};
        h.u[0] = h.u[1] = i;
        h.v[0] = h.v[1] = 1;
        h.tangent = {1, 0, 0};
        h.t = NULL_DOUBLE;
        points.push_back(h);
    }
    const hvec ends[2][2] = {{points.front(), points.front()}, {points.back(), points.back()}};
    INTERSECTION_s* spine = GDS_create_intersection(plane({0, 1, 0}, {0, 1, 0}), plane({0, 0, 1}, {0, 0, 1}), 'L',
                                                    ends[0], 'L', ends[1], DS_permanent);
    const double errors[2] = {0, 0};
    CHART_s* chart = GDS_create_chart(11, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_permanent);
    // The chart is created for 11 points, which must match the indices 0 to 10 copied here; it is
    // filled and attached before the blend and the estimates take the spine.
    for (int i = 0; i <= 10; ++i) GDS_hvecs(chart->hvec)[i] = points[i];
    spine->chart = chart;
    const GDS_blend_side y0{plane({0, 0, 0}, {0, 1, 0}), 1.0, NULL_DOUBLE, 'R'};
    const GDS_blend_side z0{plane({0, 0, 0}, {0, 0, 1}), 1.0, NULL_DOUBLE, 'R'};
    node* blend = as_node(GDS_create_blended_edge(y0, z0, as_node(spine), '_', nullptr, nullptr, '+', DS_permanent));

    struct blend_case {
        node* cut;
        vector start;
        REL_cu_est_s estimate;
    };
    std::vector<blend_case> cases;
    for (int i = 0; i < 16; ++i) {
        const double x = 1.5 + 0.45 * i, a = 0.1 * i;
        // This point lies 1 away from (x, 1, 1) in the plane across the spine, hence on the ball
        // of radius 1 that touches y = 0 and z = 0.
        const vector on{x, 1 - std::sin(0.2 + a), 1 - std::cos(0.2 + a)};
        blend_case c{plane({x, 0, 0}, {1, 0, 0}), 1.01 * on, {}};
        // The start's foot on the spine keeps its x and takes y = z = 1. As chart points stand at
        // whole x, int(x) is the index of the one below: x = 1.95 gives a foot at 1.9695 and index
        // 1. The 1 % shift moves no case into another span.
        REL_init_cu_est(&c.estimate, as_node(spine), nullptr, c.start, {c.start.x, 1, 1}, NULL_DOUBLE, int(x),
                        nullptr, QCU_between, false);
        cases.push_back(c);
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        const blend_case& c = cases[k++ % cases.size()];
        // Entries follow the order of the surfaces in the call: none for the cutting plane, the
        // spine's for the blend.
        const REL_cu_est_s* estimates[2] = {nullptr, &c.estimate};
        svec first, second;
        int code = 0;
        if (!REL__blend_two_su(&first, &second, &code, REL_blend_case::impl_impl_ortho, c.cut, blend, c.start,
                               c.start, NULL_DOUBLE, NULL_DOUBLE, null_vector, NULL_DOUBLE, estimates))
            ++failures;
        benchmark::DoNotOptimize(first);
    }
    report(state, failures);
}
BENCHMARK(BM_blend_impl_impl_ortho);

}  // namespace
