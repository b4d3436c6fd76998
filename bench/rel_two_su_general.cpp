// Solves per second of the general two-surface method (`REL__gen_two_su`,
// orthogonal control) from parameter estimates 1 % of the patch off the
// answer: a plane and a bicubic B-surface (relation 5) and two bicubic
// B-surfaces (relation 8). The point to relax from is the answer itself.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

// A single-patch bicubic over [0, 1]^2 spanning x and y from 0 to 3,
// gently curved in z; `tilt` leans it so that two of them cross.
node* bicubic(double tilt)
{
    std::vector<double> v;
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            v.push_back(a + 0.1 * std::sin(b));
            v.push_back(b + 0.1 * std::cos(a));
            v.push_back(0.5 * std::sin(0.9 * a + 0.4 * b) + tilt * (a - 1.5));
        }
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_permanent));
}

struct two_su_case {
    REL_su_est_s estimates[2];
};

// Surface points of `surface` at spread parameters.
std::vector<svec> sample_points(node* surface)
{
    std::vector<svec> points;
    for (int i = 0; i < 16; ++i) {
        svec s{};
        QSU_svec_at_parms(&s, nullptr, 0, 0, 0.15 + 0.7 * ((i * 5) % 16) / 16.0, 0.15 + 0.7 * ((i * 3) % 16) / 16.0,
                          surface, false, false);
        points.push_back(s);
    }
    return points;
}

void run_cases(benchmark::State& state, const std::vector<two_su_case>& cases)
{
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        const two_su_case& c = cases[k++ % cases.size()];
        svec out[2];
        int code = 0;
        if (!REL__gen_two_su(&out[0], &out[1], &code, REL_orthogonal, nullptr, NULL_DOUBLE, c.estimates)) ++failures;
        benchmark::DoNotOptimize(out);
    }
    if (failures != 0) state.SkipWithError("a point was not found");
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_gen_two_su_plane_bicubic(benchmark::State& state)
{
    bench_evaluation_once();
    node* surface = bicubic(0.0);
    // Cases: a tilted plane through a surface point P, relaxed from P.
    std::vector<two_su_case> cases;
    for (const svec& s : sample_points(surface)) {
        node* plane = as_node(GDS_create_plane(s.pvec, {0.3, 1, 0.2}, DS_permanent, null_vector));
        two_su_case c{};
        REL_init_su_est(&c.estimates[0], plane, s.pvec, null_vector, NULL_DOUBLE, NULL_DOUBLE, null_vector, false);
        REL_init_su_est(&c.estimates[1], surface, s.pvec, null_vector, s.u + 0.01, s.v - 0.01, null_vector, false);
        cases.push_back(c);
    }
    run_cases(state, cases);
}
BENCHMARK(BM_gen_two_su_plane_bicubic);

void BM_gen_two_su_two_bicubics(benchmark::State& state)
{
    bench_evaluation_once();
    node* first = bicubic(0.0);
    node* second = bicubic(0.4);
    // Cases: points of the crossing of the two patches, found once from the
    // points of the first over the second; each then relaxed from itself.
    std::vector<two_su_case> cases;
    for (const svec& s : sample_points(first)) {
        REL_su_est_s estimates[2];
        REL_init_su_est(&estimates[0], first, s.pvec, null_vector, s.u, s.v, null_vector, false);
        REL_init_su_est(&estimates[1], second, s.pvec, null_vector, s.u, s.v, null_vector, false);
        svec on[2];
        int code = 0;
        if (!REL__gen_two_su(&on[0], &on[1], &code, REL_orthogonal, nullptr, NULL_DOUBLE, estimates)) continue;
        two_su_case c{};
        REL_init_su_est(&c.estimates[0], first, on[0].pvec, null_vector, on[0].u + 0.01, on[0].v - 0.01, null_vector,
                        false);
        REL_init_su_est(&c.estimates[1], second, on[0].pvec, null_vector, on[1].u - 0.01, on[1].v + 0.01,
                        null_vector, false);
        cases.push_back(c);
    }
    if (cases.size() < 8) {
        state.SkipWithError("too few crossing points");
        return;
    }
    run_cases(state, cases);
}
BENCHMARK(BM_gen_two_su_two_bicubics);

}  // namespace
