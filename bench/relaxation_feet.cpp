// Feet per second of relaxation onto simple geometry: `REL_to_curve` on a
// circle and an ellipse in general position, the closed forms of the
// cylinder, sphere and cone, and `REL_to_bounded_curve` on an ellipse arc.
// Targets cycle through a fixed table so that no branch is favoured.
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Measures how fast feet are found, with two shared loops: to_curve for whole curves and
// surface_feet for closed forms on surfaces. Each benchmark calls start first, which sets up the
// kernel's precision once per process, then creates its geometry and runs through the same 64
// targets. Except for a trial call on the bounded arc, outcomes are not checked, so the figures
// speak of speed alone.
void start()
{
    static const bool started = [] {
        bench_precision_once();
        return true;
    }();
    (void)started;
}

constexpr int n_targets = 64;

// Targets spread over a box around the origin, none on an axis.
const vector* targets()
{
    static vector list[n_targets];
    // Initialising this static fills the table on the first call only; callers fetch the pointer
    // before their timed loops, so the filling is not measured. Target 0 is about (0.596, 1.990,
    // 0).
    static const bool made = [] {
        for (int i = 0; i < n_targets; ++i)
            list[i] = {3.0 * std::sin(1.3 * i + 0.2), 2.0 * std::cos(0.7 * i + 0.1), 0.5 * std::sin(2.1 * i)};
        return true;
    }();
    (void)made;
    return list;
}

void to_curve(benchmark::State& state, node* curve)
{
    const vector* t = targets();
    int i = 0;
    for (auto _ : state) {
        REL_cu_est_s record;
        // The estimate is made afresh for each target and feeds the relaxation below, so the time
        // per foot covers both steps.
        REL_est_parm_on_curve(&record, curve, t[i]);
        cvec out;
        int code;
        benchmark::DoNotOptimize(REL_to_curve(&out, &code, REL_orthogonal, &record, 0));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

void circle_to_curve(benchmark::State& state)
{
    start();
    // Targets fall on both sides of this circle: target 0 is about 2.08 from the axis, target 2
    // about 1.01.
    to_curve(state, reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.5, DS_temporary, null_vector)));
}

void ellipse_to_curve(benchmark::State& state)
{
    start();
    to_curve(state,
             reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 2.5, {1, 0, 0}, 1.0, DS_temporary)));
}

// The closed form is a template argument, so each surface type gets its own loop with a call fixed
// at compile time. A function used here must match this signature exactly, including the surface
// type.
template <class Surface, void (*closed_form)(vector*, int*, vector, const Surface*, double)>
void surface_feet(benchmark::State& state, const Surface* surface)
{
    const vector* t = targets();
    int i = 0;
    for (auto _ : state) {
        vector foot;
        int code;
        closed_form(&foot, &code, t[i], surface, RES_linear());
        benchmark::DoNotOptimize(foot);
        i = (i + 1) % n_targets;
    }
    state.SetItemsProcessed(state.iterations());
}

void cylinder_feet(benchmark::State& state)
{
    start();
    surface_feet<CYLINDER_s, REL__cl_pvec_on_cylinder>(
        state, GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
}

void sphere_feet(benchmark::State& state)
{
    start();
    surface_feet<SPHERE_s, REL__cl_pvec_on_sphere>(
        state, GDS_create_sphere({0.1, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
}

void cone_feet(benchmark::State& state)
{
    start();
    surface_feet<CONE_s, REL__cl_pvec_on_cone>(
        state, GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, std::sin(0.3), std::cos(0.3), '+', DS_temporary,
                               null_vector));
}

void ellipse_arc_to_bounded_curve(benchmark::State& state)
{
    start();
    node* ellipse =
        reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 2.5, {1, 0, 0}, 1.0, DS_temporary));
    cvec start_cvec, end_cvec;
    // The arc is given to the relaxation only through these two end records, at parameters 0.3 and
    // 2.5; the ellipse itself is not passed.
    QCU_cvec_at_parm(&start_cvec, nullptr, 0, 0.3, ellipse);
    QCU_cvec_at_parm(&end_cvec, nullptr, 0, 2.5, ellipse);
    const vector* t = targets();
    int i = 0;
    // One untimed trial on target 0 turns a kernel error into false. The returned value is
    // ignored, so only an error counts as unavailable. The timed calls run without this
    // protection.
    const bool available = ERR_protect(
        [&] {
            cvec out;
            int code;
            REL_to_bounded_curve(&out, &code, &start_cvec, &end_cvec, t[0], REL_orthogonal, nullptr);
            return true;
        },
        [](const ERR_record&) { return false; });
    if (!available) {
        state.SkipWithError("the outside test of bounded curves failed");
        // SkipWithError only marks the run and does not leave the function, so the return is
        // needed.
        return;
    }
    for (auto _ : state) {
        cvec out;
        int code;
        benchmark::DoNotOptimize(
            REL_to_bounded_curve(&out, &code, &start_cvec, &end_cvec, t[i], REL_orthogonal, nullptr));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % n_targets;
    }
    // One item is one foot, which makes the reported items per second feet per second.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(circle_to_curve);
BENCHMARK(ellipse_to_curve);
BENCHMARK(cylinder_feet);
BENCHMARK(sphere_feet);
BENCHMARK(cone_feet);
BENCHMARK(ellipse_arc_to_bounded_curve);
