// Start estimates per second on swept and spun surfaces: the closed forms
// of a spun line and a spun circle, the sample search on a swept cubic
// B-curve section and on a spun cubic B-curve (samples built before the
// timing), and the time to build the samples of the spun B-curve once.
// Targets cycle through a fixed table of surface points.
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int n_targets = 64;
const double w = std::sqrt(0.5);

node* as_node(void* p) { return static_cast<node*>(p); }

node* cubic_profile()
{
    const double vertices[] = {1, 0, 0, 2, 0, 1, 1.5, 0, 2, 2.5, 0, 3};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

node* spun_line()
{
    static node* s = as_node(GDS_create_spun_surf(as_node(GDS_create_line({1, 0, 0}, {0, w, w}, DS_temporary)),
                                                  {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, null_vector, '+',
                                                  DS_temporary));
    return s;
}

node* spun_circle()
{
    static node* s = as_node(GDS_create_spun_surf(
        as_node(GDS_create_circle({3, 0, 0}, {0, -1, 0}, 1.0, DS_temporary, {1, 0, 0})), {0, 0, 0}, {0, 0, 1},
        NULL_DOUBLE, NULL_DOUBLE, null_vector, '+', DS_temporary));
    return s;
}

node* spun_bspline()
{
    static node* s = as_node(GDS_create_spun_surf(cubic_profile(), {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE,
                                                  null_vector, '+', DS_temporary));
    return s;
}

node* swept_bspline()
{
    static node* s = as_node(GDS_create_swept_surf(cubic_profile(), {0, w, w}, '+', DS_temporary));
    return s;
}

// Points of the surface over a spread of (u, v).
std::vector<vector> targets(node* surface, double u_low, double u_high, double v_low, double v_high)
{
    std::vector<vector> points;
    for (int i = 0; i < n_targets; ++i) {
        const double u = u_low + (u_high - u_low) * ((i * 37) % n_targets) / (n_targets - 1.0);
        const double v = v_low + (v_high - v_low) * i / (n_targets - 1.0);
        svec s{};
        QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
        points.push_back(s.pvec);
    }
    return points;
}

void run(benchmark::State& state, node* surface, const std::vector<vector>& points)
{
    const bool swept = DS_node_type(surface) == SWEPT_SURF_nt;
    // A not-available failure stops the benchmark with its name.
    const std::string missing = ERR_protect(
        [&] {
            double u, v;
            if (swept) REL__parms_for_pvec_by_swept(&u, &v, surface, points[0]);
            else REL__parms_for_pvec_by_spun(&u, &v, surface, points[0], NULL_DOUBLE);
            return std::string();
        },
        [](const ERR_record& r) { return std::string(r.routine); });
    if (!missing.empty()) {
        state.SkipWithError((missing + " failed").c_str());
        return;
    }
    int i = 0;
    for (auto _ : state) {
        double u, v;
        const vector p = points[i++ % n_targets];
        const int code = swept ? REL__parms_for_pvec_by_swept(&u, &v, surface, p)
                               : REL__parms_for_pvec_by_spun(&u, &v, surface, p, NULL_DOUBLE);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(u);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpunLine(benchmark::State& state)
{
    bench_solver_session_once();
    static const std::vector<vector> points = targets(spun_line(), -2.0, 2.0, 0.0, 6.2);
    run(state, spun_line(), points);
}
BENCHMARK(BM_SpunLine);

void BM_SpunCircle(benchmark::State& state)
{
    bench_solver_session_once();
    static const std::vector<vector> points = targets(spun_circle(), 0.0, 6.2, 0.0, 6.2);
    run(state, spun_circle(), points);
}
BENCHMARK(BM_SpunCircle);

void BM_SweptBCurveSection(benchmark::State& state)
{
    bench_solver_session_once();
    static const std::vector<vector> points = targets(swept_bspline(), 0.02, 0.98, -1.5, 1.5);
    run(state, swept_bspline(), points);
}
BENCHMARK(BM_SweptBCurveSection);

void BM_SpunBCurveSearch(benchmark::State& state)
{
    bench_solver_session_once();
    static const std::vector<vector> points = targets(spun_bspline(), 0.02, 0.98, 0.0, 6.2);
    get_ephemeral(spun_bspline(), 0);
    run(state, spun_bspline(), points);
}
BENCHMARK(BM_SpunBCurveSearch);

// One march of the spun B-curve's profile into samples, freed again.
void BM_BuildSamples(benchmark::State& state)
{
    bench_solver_session_once();
    node* surface = spun_bspline();
    int count = 0;
    get_ephemeral(surface, 0);
    for (auto _ : state) {
        GDS_change(surface, GDS_change_shape);
        profile_samples* samples = get_ephemeral(surface, 0);
        count = samples->count;
        benchmark::DoNotOptimize(samples);
    }
    state.counters["samples"] = count;
}
BENCHMARK(BM_BuildSamples);

}  // namespace
