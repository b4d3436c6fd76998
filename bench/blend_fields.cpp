// `QSU_distance` calls per second with second derivatives on a rolling-ball
// blend about a circle spine (target at least 300,000), and
// `QSU_blend_distance_bound` calls per second on a blend whose intersection
// spine has a chart of 100 hvecs (target at least 200,000).
#include "kernel/data/ds.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Each benchmark builds its blend and a table of 1024 random points before the timing loop starts,
// then sends one point per iteration to the query, so construction stays out of the figures.
// `bench_evaluation_once` comes first in both, ahead of any geometry. The seeds are fixed, so
// repeated runs put the same points to the same shapes.
node* as_node(void* p) { return static_cast<node*>(p); }

std::vector<vector> random_points(unsigned seed, double low, double high)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(low, high);
    // The size must stay a power of two and agree with the mask 1023 in both timing loops.
    std::vector<vector> points(1024);
    for (vector& p : points) p = {coordinate(random), coordinate(random), coordinate(random)};
    return points;
}

void distance_on_circle_blend(benchmark::State& state)
{
    bench_evaluation_once();
    node* floor = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 5.0, DS_permanent, {1, 0, 0}));
    node* blend = as_node(GDS_create_blended_edge({floor, 1.0, 0.0, 'R'}, {floor, 1.0, 0.0, 'R'}, circle, '_',
                                                  nullptr, nullptr, '+', DS_permanent));
    const std::vector<vector> points = random_points(5, -7.0, 7.0);
    size_t k = 0;
    for (auto _ : state) {
        char exact = 0;
        double distance = 0.0;
        vector gradient{};
        double second[9];
        // The mask wraps the index: k = 1023 takes the last point and k = 1024 starts again at
        // point 0.
        const int result =
            QSU_distance(&exact, &distance, &gradient, second, blend, points[k++ & 1023], 2, NULL_DOUBLE);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(distance);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(distance_on_circle_blend);

void bound_on_chart_of_100(benchmark::State& state)
{
    bench_evaluation_once();
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 10.0, '+', DS_permanent, {1, 0, 0}));
    // A chart of 100 hvecs round half the circle where the two meet.
    constexpr int count = 100;
    std::vector<hvec> hvecs(count);
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 puts the last hvec at the end of the arc: i = 0 gives a = 0 and i
        // = 99 gives 3.14159. On radius 10 the parameter 10 * a is then arc length, running from 0
        // to 31.4159, which agrees with the unit tangent.
        const double a = 3.14159 * i / (count - 1);
        hvecs[i] = {{10 * std::cos(a), 10 * std::sin(a), 0},
                    {NULL_DOUBLE, NULL_DOUBLE},
                    {NULL_DOUBLE, NULL_DOUBLE},
                    {-std::sin(a), std::cos(a), 0},
                    10 * a};
    }
    // Both limits are read from the ends of the array, so it must be filled by now; the limits
    // then coincide with the first and last hvecs of the chart.
    INTERSECTION_s* spine =
        GDS_create_intersection(plane, cylinder, 'H', &hvecs.front(), 'H', &hvecs.back(), DS_permanent);
    const double errors[2] = {1e-6, 1e-6};
    spine->chart = GDS_create_chart(count, 1e-3, 1e-3, errors, 0.0, 1.0, DS_permanent);
    // The chart was created from a count and tolerances alone; its hvecs go in here, before the
    // blend is queried.
    for (int i = 0; i < count; ++i) GDS_hvecs(spine->chart->hvec)[i] = hvecs[i];
    node* blend = as_node(GDS_create_blended_edge({plane, 1.0, 0.0, 'R'}, {cylinder, 1.0, 0.0, 'R'}, as_node(spine),
                                                  '_', nullptr, nullptr, '+', DS_permanent));
    // Points all round: most lie clear of every capsule and walk them all.
    const std::vector<vector> points = random_points(9, -15.0, 15.0);
    size_t k = 0;
    for (auto _ : state) {
        double bound = 0.0;
        const bool found = QSU_blend_distance_bound(&bound, blend, points[k++ & 1023], NULL_DOUBLE);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(bound);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bound_on_chart_of_100);

}  // namespace
