// Solves per second of the general relaxation solver: `REL_gen_parm` on a
// 2x2 nonlinear system (a circle and a diagonal), and relation 1 (the
// orthogonal foot of a point) on a bicubic B-surface from a start within
// 1 % of the patch of the foot.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void start()
{
    // The initialiser of a function-local static runs on the first call only, so both benchmarks
    // can call this ahead of their timed loops and the set-up happens once.
    static const bool started = [] {
        bench_evaluation_once();
        return true;
    }();
    (void)started;
}

// Both residues vanish at u[0] = u[1] = ±sqrt(2). At the start (1, 0.5) they are -2.75 and 0.5.
REL_external circle_and_diagonal(REL_gen_workspace* ws, REL_gen_header* header, double* u, node**, void*, int)
{
    ws->residues[0] = u[0] * u[0] + u[1] * u[1] - 4.0;
    ws->residues[1] = u[0] - u[1];
    // The derivatives go in residue by residue, the circle's two first and then the diagonal's, so
    // they must change together with the formulas above. The determinant is -2(u[0] + u[1]), which
    // is -3 at the start and zero only where u[0] = -u[1].
    ws->jacobian[0] = 2.0 * u[0];
    ws->jacobian[1] = 2.0 * u[1];
    ws->jacobian[2] = 1.0;
    ws->jacobian[3] = -1.0;
    header->free_unknowns = 2;
    ws->slots[0][0] = {u[0], u[1], 0.0};
    return REL_proceed_normally;
}

REL_cu_parm_data parms_of(double scale, interval bounds)
{
    REL_cu_parm_data p{};
    for (REL_parm_entry& e : p.parm) {
        e.start = NULL_DOUBLE;
        // Null bounds clear both flags, so the limit and the boundary written below are marked as
        // not given; {-4, 5} sets both flags.
        e.step_limited = !interval_is_null(bounds);
        e.step_limit = 5.0;
        e.scale = scale;
        e.boundary_given = !interval_is_null(bounds);
        e.boundary = bounds;
        e.range = {0.0, 1.0};
        e.period = 1.0;
    }
    return p;
}

void BM_gen_parm_two_by_two(benchmark::State& state)
{
    start();
    REL_eval_set set{};
    REL_init_externals(&set, circle_and_diagonal, nullptr, nullptr, nullptr);
    REL_cu_parm_data parms = parms_of(1.0, null_interval);
    node* geometry[REL_max_entities] = {};
    const double starts[] = {1.0, 0.5};
    double unknowns[2];
    for (auto _ : state) {
        // Header and workspace are set up afresh inside the timed loop, so no solve begins from
        // what the last one left, and the rate includes this set-up.
        REL_gen_header header;
        REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        const int result = REL_gen_parm(unknowns, &ws, &header, starts, geometry, &parms, nullptr, &set,
                                        REL_iteration_cap);
        benchmark::DoNotOptimize(result);
        if (result != REL_gen_parm_converged_normally) state.SkipWithError("no convergence");
    }
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_gen_parm_two_by_two);

// A single-patch bicubic over [0, 1]^2.
node* bicubic()
{
    // Sixteen control points of three coordinates, with b running fastest; a = 1, b = 0 gives
    // about (1, 0.162, 0.392).
    std::vector<double> v;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(0.5 * std::sin(0.9 * a + 0.4 * b));
        }
    // Two distinct knots, each of multiplicity 4 (degree 3 plus one), clamp the surface at both
    // ends and leave a single span.
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false,
                                                                false, false, false, 3, '+', DS_permanent));
}

struct foot_case {
    vector target;
    double start[2];
};

void BM_relation_1_bicubic(benchmark::State& state)
{
    start();
    node* surface = bicubic();
    // Targets 0.2 off the surface along its normal; starts 1 % of the
    // patch away from the foot's parameters.
    std::vector<foot_case> cases;
    for (int i = 0; i < 64; ++i) {
        // 37 and 11 are odd, hence coprime to 64, so u and v each take 64 different values from
        // 0.1 to 0.8875. For i = 1 they are 0.5625 and 0.2375, and the start is (0.5725, 0.2275).
        const double u = 0.1 + 0.8 * ((i * 37) % 64) / 64.0;
        const double v = 0.1 + 0.8 * ((i * 11) % 64) / 64.0;
        svec s{};
        vector d[3];
        QSU_svec_at_parms(&s, d, 1, 1, u, v, surface, true, false);
        vector n = cross(d[1], d[2]);
        n = (0.2 / std::sqrt(dot(n, n))) * n;
        cases.push_back({s.pvec + n, {u + 0.01, v - 0.01}});
    }
    REL_su_parm_data parms = parms_of(3.0, {-4.0, 5.0});
    node* geometry[REL_max_entities] = {surface};
    size_t k = 0;
    long failures = 0;
    for (auto _ : state) {
        // The counter outlives the iteration, so the solves cycle through the cases; the 65th
        // takes the first case again.
        const foot_case& c = cases[k++ % cases.size()];
        REL_eval_set set;
        REL_gen_header header;
        REL_gen_setup_external(&set, &header, REL_rel_su_ortho);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        // The start goes in twice, here and as `c.start` below, and the two must agree.
        REL_su_est_s estimate{surface, c.target, null_vector, {c.start[0], c.start[1]}, null_vector, false, nullptr,
                              nullptr};
        double unknowns[2];
        svec foot{};
        int code = 0;
        const bool found = REL_general(nullptr, &foot, &code, unknowns, &ws, &header, c.start, geometry, &parms,
                                       &estimate, &set, REL_orthogonal, REL_iteration_cap, false);
        // Failures are only counted here, so the loop runs on; a single one marks the whole run as
        // an error afterwards.
        if (!found) ++failures;
        benchmark::DoNotOptimize(foot);
    }
    if (failures != 0) state.SkipWithError("a foot was not found");
    state.counters["solves_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_relation_1_bicubic);

}  // namespace
