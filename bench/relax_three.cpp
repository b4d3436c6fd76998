// Solves per second of the common point of three surfaces: three implicit
// equations in space (`REL_to_three_equations` on a sphere and two planes,
// starting 0.05 off the point) and the general three-surface method
// (`REL__gen_three_su` on two planes and a bicubic B-surface, relation 12,
// starting 1 % of the patch off the point's parameters).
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

node* plane(vector root, vector normal)
{
    return as_node(GDS_create_plane(root, normal, DS_permanent, null_vector));
}

void BM_three_equations_sphere_two_planes(benchmark::State& state)
{
    bench_evaluation_once();
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_permanent, null_vector, null_vector));
    // Cases: the planes x = a and y = b cut the sphere above at (a, b, c).
    struct three_case {
        node* surfaces[3];
        vector start;
    };
    std::vector<three_case> cases;
    for (int i = 0; i < 16; ++i) {
        const double a = -0.5 + 0.06 * i, b = 0.4 - 0.05 * i;
        const double c = std::sqrt(1 - a * a - b * b);
        cases.push_back({{plane({a, 0, 0}, {1, 0, 0}), plane({0, b, 0}, {0, 1, 0}), sphere},
                         {a + 0.05, b - 0.03, c + 0.04}});
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        three_case& c = cases[k++ % cases.size()];
        REL_iteration_data work;
        REL_init_iteration_data(&work);
        vector point;
        const int result = REL_to_three_equations(&point, &work, c.start, REL_three_impl_evals, c.surfaces);
        if (result != REL_impl_converged_normally) ++failures;
        benchmark::DoNotOptimize(point);
    }
    if (failures != 0) state.SkipWithError("a point was not found");
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_three_equations_sphere_two_planes);

// A single-patch bicubic over [0, 3]^2 in x and y, gently curved in z.
node* bicubic()
{
    std::vector<double> v;
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            v.push_back(a + 0.1 * std::sin(b));
            v.push_back(b + 0.1 * std::cos(a));
            v.push_back(0.5 * std::sin(0.9 * a + 0.4 * b));
        }
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_permanent));
}

void BM_gen_three_su_two_planes_bicubic(benchmark::State& state)
{
    bench_evaluation_once();
    node* surface = bicubic();
    // Cases: the planes x = P.x and y = P.y through a surface point P.
    std::vector<std::vector<REL_su_est_s>> cases;
    for (int i = 0; i < 16; ++i) {
        const double u = 0.15 + 0.7 * ((i * 5) % 16) / 16.0;
        const double v = 0.15 + 0.7 * ((i * 3) % 16) / 16.0;
        svec s{};
        QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
        const vector near = s.pvec + vector{0.02, -0.02, 0.03};
        std::vector<REL_su_est_s> e(3);
        REL_init_su_est(&e[0], plane({s.pvec.x, 0, 0}, {1, 0, 0}), near, null_vector, NULL_DOUBLE, NULL_DOUBLE,
                        null_vector, false);
        REL_init_su_est(&e[1], plane({0, s.pvec.y, 0}, {0, 1, 0}), near, null_vector, NULL_DOUBLE, NULL_DOUBLE,
                        null_vector, false);
        REL_init_su_est(&e[2], surface, near, null_vector, u + 0.01, v - 0.01, null_vector, false);
        cases.push_back(e);
    }
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        const std::vector<REL_su_est_s>& c = cases[k++ % cases.size()];
        svec out[3];
        int code = 0;
        if (!REL__gen_three_su(&out[0], &out[1], &out[2], &code, nullptr, c.data(), 0)) ++failures;
        benchmark::DoNotOptimize(out);
    }
    if (failures != 0) state.SkipWithError("a point was not found");
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_gen_three_su_two_planes_bicubic);

}  // namespace
