// `QSU_distance` calls per second with second derivatives on generated
// surfaces: the circle of radius 2 swept along its normal (a cylinder) and
// a circle of radius 1 centred 5 from the axis spun about it (a torus), at
// 64 points spread around each surface, inside and outside.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const vector X{1, 0, 0}, Z{0, 0, 1};

void start()
{
    // Runs the kernel set-up on the first call only; both benchmarks call it before their static
    // surface is built.
    static const bool started = [] {
        bench_evaluation_once();
        return true;
    }();
    (void)started;
}

std::vector<vector> swept_points()
{
    std::vector<vector> p;
    for (int i = 0; i < 64; ++i) {
        // The angles are scattered over 0.1 to about 6.2, just short of a full turn, with no value
        // repeated.
        const double angle = 0.1 + 6.2 * ((i * 37) % 64) / 64.0;
        // The radius stays between 1.1 and 2.9, on both sides of the cylinder's 2 and never on its
        // axis.
        const double radius = 2.0 + 0.9 * std::sin(1.3 * i);
        p.push_back({radius * std::cos(angle), radius * std::sin(angle), 0.2 * i - 3.0});
    }
    return p;
}

std::vector<vector> spun_points()
{
    std::vector<vector> p;
    for (int i = 0; i < 64; ++i) {
        const double turn = 0.1 + 6.2 * ((i * 37) % 64) / 64.0;
        // A multiplier other than the 37 above keeps the two angles from moving in step, so the
        // points cover the torus rather than follow a single curve on it.
        const double around = 0.1 + 6.2 * ((i * 23) % 64) / 64.0;
        // The distance from the tube's centre circle lies between 0.2 and 1.8, inside and outside
        // the tube radius of 1. The point is then 3.2 to 6.8 from the axis, so it meets neither
        // the axis nor the centre circle.
        const double radius = 1.0 + 0.8 * std::sin(1.3 * i);
        const double from_axis = 5.0 + radius * std::cos(around);
        p.push_back({from_axis * std::cos(turn), from_axis * std::sin(turn), radius * std::sin(around)});
    }
    return p;
}

void run_distance(benchmark::State& state, node* surface, const std::vector<vector>& points)
{
    char exact = 0;
    // Nine reals hold the 3 x 3 second derivatives that the order 2 in the call asks for.
    double distance = 0.0, second[9];
    vector gradient{};
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QSU_distance(&exact, &distance, &gradient, second, surface, points[k++ & 63], 2, NULL_DOUBLE));
        benchmark::DoNotOptimize(second);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_swept_circle_distance_second_derivatives(benchmark::State& state)
{
    start();
    static node* s = [] {
        node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_permanent, X));
        return reinterpret_cast<node*>(GDS_create_swept_surf(circle, Z, '+', DS_permanent));
    }();
    run_distance(state, s, swept_points());
}

void BM_spun_torus_distance_second_derivatives(benchmark::State& state)
{
    start();
    static node* s = [] {
        // cross(X, Z) is (0, -1, 0), so the circle lies in the plane y = 0, which contains the
        // spin axis. Its points are 4 to 6 from that axis and the spun tube does not reach it.
        node* circle = reinterpret_cast<node*>(GDS_create_circle(5.0 * X, cross(X, Z), 1.0, DS_permanent, X));
        return reinterpret_cast<node*>(
            GDS_create_spun_surf(circle, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_permanent));
    }();
    run_distance(state, s, spun_points());
}

}  // namespace

BENCHMARK(BM_swept_circle_distance_second_derivatives);
BENCHMARK(BM_spun_torus_distance_second_derivatives);
