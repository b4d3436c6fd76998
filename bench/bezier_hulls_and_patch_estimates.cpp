// Hulls of Bezier control nets and start estimates on composite surfaces:
// `SOL_bezier_hull` of a curved bicubic patch (temporary hull, freed each
// time), the hull tests on such hulls (a point in a hull, a box against a
// hull, two hulls), and `REL_est_parms_on_cps` on a CPS of 10 x 10 curved
// bicubic patches for points on the surface and for points above it.
// Targets cycle through fixed tables. A run that reaches a service not
// built yet stops its benchmark with that service's name.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "kernel/solve/sol.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int n_targets = 64;
constexpr int n_patches = 10;

double height(double x, double y) { return 0.3 * std::sin(0.7 * x) * std::cos(0.5 * y) + 0.05 * x; }

// The bicubic control points of the unit square at (c, r) lifted to the
// height field.
std::vector<double> curved_patch(int c, int r)
{
    std::vector<double> v;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x = c + i / 3.0, y = r + j / 3.0;
            v.insert(v.end(), {x, y, height(x, y)});
        }
    return v;
}

node* cps_of_patches()
{
    static node* surface = [] {
        std::vector<node*> trees;
        std::vector<BASIC_PATCH_s*> whole;
        for (int r = 0; r < n_patches; ++r)
            for (int c = 0; c < n_patches; ++c) {
                const std::vector<double> v = curved_patch(c, r);
                BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, v.data(), DS_permanent);
                whole.push_back(patch);
                trees.push_back(reinterpret_cast<node*>(patch));
            }
        BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, n_patches, n_patches, 4, 4, trees.data(), whole.data(), 'V',
                                                       DS_permanent);
        return reinterpret_cast<node*>(GDS_create_cps(bezier, nullptr, '+', DS_permanent));
    }();
    return surface;
}

void bezier_hull_of_bicubic(benchmark::State& state)
{
    bench_solver_session_once();
    const std::vector<double> v = curved_patch(2, 3);
    for (auto _ : state) {
        // Kept through a const pointer: with the read-write form of
        // DoNotOptimize the sanitised build handed DS_free a stack address.
        HULL_s* const hull = SOL_bezier_hull(4, 4, 3, v.data(), DS_temporary);
        benchmark::DoNotOptimize(hull);
        DS_free(hull);
    }
    state.SetItemsProcessed(state.iterations());
}

// The hulls of the bicubic patches of row 3, and points and boxes near
// them, cycled through.
struct hull_targets {
    std::vector<HULL_s*> hulls;
    std::vector<vector> points;
    std::vector<box> boxes;
};

const hull_targets& hulls_of_a_row()
{
    static const hull_targets targets = [] {
        hull_targets t;
        for (int c = 0; c < n_patches; ++c) {
            const std::vector<double> v = curved_patch(c, 3);
            t.hulls.push_back(SOL_bezier_hull(4, 4, 3, v.data(), DS_permanent));
        }
        for (int i = 0; i < n_targets; ++i) {
            const double x = n_patches * bench_wave(i, 1.3, 0.2), y = 3 + bench_wave(i, 0.7, 0.9);
            const double z = height(x, y) + 0.2 * std::sin(2.1 * i);
            t.points.push_back({x, y, z});
            t.boxes.push_back({{x - 0.1, x + 0.1}, {y - 0.1, y + 0.1}, {z - 0.1, z + 0.1}});
        }
        return t;
    }();
    return targets;
}

void point_in_hull(benchmark::State& state)
{
    bench_solver_session_once();
    const hull_targets& t = hulls_of_a_row();
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                benchmark::DoNotOptimize(CNS_pvec_in_hull(t.points[i], t.hulls[i % n_patches]));
            }))
            break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

void box_against_hull(benchmark::State& state)
{
    bench_solver_session_once();
    const hull_targets& t = hulls_of_a_row();
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                benchmark::DoNotOptimize(CNS_box_hull_clash(t.boxes[i], t.hulls[i % n_patches]));
            }))
            break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

// Every hull of the row against every other: neighbours touch or overlap,
// the others are apart.
void hulls_against_hulls(benchmark::State& state)
{
    bench_solver_session_once();
    const hull_targets& t = hulls_of_a_row();
    int i = 0, j = 1;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] { benchmark::DoNotOptimize(CNS_hulls_clash(t.hulls[i], t.hulls[j])); })) break;
        if (++j == n_patches) {
            i = (i + 1) % n_patches;
            j = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void estimate_on_cps(benchmark::State& state, double lift)
{
    bench_solver_session_once();
    node* surface = cps_of_patches();
    std::vector<vector> targets(n_targets);
    for (int i = 0; i < n_targets; ++i) {
        svec on{};
        const double u = n_patches * bench_wave(i, 1.3, 0.2), v = n_patches * bench_wave(i, 0.7, 0.9);
        QSU_svec_at_parms(&on, nullptr, 0, 0, u, v, surface, false, false);
        targets[i] = lift == 0.0 ? on.pvec : on.pvec + vector{0, 0, lift + 0.3 * std::sin(0.9 * i)};
    }
    int i = 0;
    for (auto _ : state) {
        if (!bench_run_or_skip(state, [&] {
                double u, v;
                REL_est_parms_on_cps(&u, &v, targets[i], surface);
                benchmark::DoNotOptimize(u);
            }))
            break;
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

void estimate_on_cps_points_on_it(benchmark::State& state) { estimate_on_cps(state, 0.0); }
// Above every patch box: only the lax pass runs.
void estimate_on_cps_points_off_it(benchmark::State& state) { estimate_on_cps(state, 2.0); }

}  // namespace

BENCHMARK(bezier_hull_of_bicubic);
BENCHMARK(point_in_hull);
BENCHMARK(box_against_hull);
BENCHMARK(hulls_against_hulls);
BENCHMARK(estimate_on_cps_points_on_it);
BENCHMARK(estimate_on_cps_points_off_it);
