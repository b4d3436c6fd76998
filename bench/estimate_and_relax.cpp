// Estimate-and-relax pairs per second: on a bicubic B-surface from a known
// surface point moved by 1 % of the patch (`REL_est_parms_near_svec`) and
// from targets off the surface (`REL_est_parms_on_surface`), each followed
// by `REL_to_surface`; on a cubic B-curve of eight spans from targets off
// the curve (`REL_est_parm_on_curve`, then `REL_to_curve`). Targets cycle
// through fixed tables so that no branch is favoured. A pair that reaches
// a not-available failure stops its benchmark with that service's name.
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/solve/curved_bicubic_sheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int n_targets = 64;

// The tests' gently curved bicubic patch over [0, 3] x [0, 3], parameters
// [0, 1]^2, made once.
node* bicubic()
{
    static node* surface = curved_bicubic::sheet();
    return surface;
}

// A cubic B-curve of eight spans along x.
node* wavy_cubic()
{
    static node* curve = [] {
        std::vector<double> v;
        for (int i = 0; i < 11; ++i) v.insert(v.end(), {double(i), std::sin(0.9 * i), 0.3 * std::cos(1.3 * i)});
        std::vector<double> knots;
        std::vector<int> mults;
        for (int k = 0; k <= 8; ++k) {
            knots.push_back(k);
            mults.push_back(k == 0 || k == 8 ? 4 : 1);
        }
        return reinterpret_cast<node*>(GDS_create_b_curve(3, 3, 11, v.data(), 9, knots.data(), mults.data(), false,
                                                          false, false, DS_temporary));
    }();
    return curve;
}

// Runs `pair` on target i, i cycling through the tables, until the
// benchmark stops or a pair reaches a not-available failure.
template <class Pair>
void cycle_targets(benchmark::State& state, Pair pair)
{
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] { pair(i); })) break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

// The relaxation onto the surface from an estimate.
void relax_onto_surface(REL_su_est_s* estimate)
{
    svec out;
    int code;
    benchmark::DoNotOptimize(REL_to_surface(&out, &code, REL_orthogonal, estimate));
}

void near_svec_on_bicubic(benchmark::State& state)
{
    bench_solver_session_once();
    node* surface = bicubic();
    std::vector<svec> known(n_targets);
    std::vector<vector> moves(n_targets);
    for (int i = 0; i < n_targets; ++i) {
        QSU_svec_at_parms(&known[i], nullptr, 0, 0, bench_wave(i, 1.3, 0.2), bench_wave(i, 0.7, 0.9), surface, false, false);
        // 1 % of the 3-unit patch, partly off the surface.
        moves[i] = {0.03 * std::cos(2.1 * i), 0.03 * std::sin(2.1 * i), 0.01 * std::sin(0.5 * i)};
    }
    cycle_targets(state, [&](int i) {
        REL_su_est_s estimate;
        REL_est_parms_near_svec(&estimate, &known[i], moves[i]);
        relax_onto_surface(&estimate);
    });
}

void off_surface_on_bicubic(benchmark::State& state)
{
    bench_solver_session_once();
    node* surface = bicubic();
    std::vector<vector> targets(n_targets);
    for (int i = 0; i < n_targets; ++i)
        targets[i] = {3.0 * bench_wave(i, 1.1, 0.3), 3.0 * bench_wave(i, 0.6, 1.7), 0.4 + 1.5 * std::sin(0.9 * i)};
    cycle_targets(state, [&](int i) {
        REL_su_est_s estimate;
        REL_est_parms_on_surface(&estimate, surface, targets[i], 0, NULL_DOUBLE);
        relax_onto_surface(&estimate);
    });
}

void off_curve_on_cubic(benchmark::State& state)
{
    bench_solver_session_once();
    node* curve = wavy_cubic();
    std::vector<vector> targets(n_targets);
    for (int i = 0; i < n_targets; ++i)
        targets[i] = {8.0 * bench_wave(i, 1.7, 0.1) + 1.0, std::sin(0.8 * i) + 0.2, 0.4 * std::cos(1.1 * i)};
    cycle_targets(state, [&](int i) {
        REL_cu_est_s record;
        REL_est_parm_on_curve(&record, curve, targets[i]);
        cvec out;
        int code;
        benchmark::DoNotOptimize(REL_to_curve(&out, &code, REL_orthogonal, &record, 0));
    });
}

}  // namespace

BENCHMARK(near_svec_on_bicubic);
BENCHMARK(off_surface_on_bicubic);
BENCHMARK(off_curve_on_cubic);
