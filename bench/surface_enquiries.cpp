// `QSU_analytic_distance` calls per second on a torus (minima, maxima and
// both singular lists asked, the new svecs freed after each call) and
// `CNS_segments_clash` calls per second on pairs of widened segments in
// every relative position (crossing, skew, parallel and collinear).
#include "kernel/data/ds.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The points are drawn from a cube of half-side 8, while the torus reaches only 6 from its axis,
// so they fall both near the surface and well away from it. The fixed seed gives the same points
// on each run.
void analytic_distance_on_torus(benchmark::State& state)
{
    bench_precision_once();
    TORUS_s* torus = GDS_create_torus({0, 0, 0}, {0, 0, 1}, 5.0, 1.0, '+', DS_permanent, {1, 0, 0});
    node* surface = reinterpret_cast<node*>(torus);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-8.0, 8.0);
    std::vector<vector> points(1024);
    for (vector& p : points) p = {coordinate(random), coordinate(random), coordinate(random)};
    size_t k = 0;
    for (auto _ : state) {
        // The lists start at count 0 on each turn, because the freeing loop below walks each one
        // up to its count.
        QSU_analytic_list lists[4] = {};
        QSU_analytic_distance(&lists[0], &lists[1], &lists[2], &lists[3], points[k++ & 1023], surface);
        // This freeing is inside the timed loop, so its cost is part of the reported rate.
        for (auto& list : lists)
            for (int i = 0; i < list.count; ++i) DS_free(list.entries[i]);
        benchmark::DoNotOptimize(lists);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(analytic_distance_on_torus);

void segments_clash(benchmark::State& state)
{
    bench_precision_once();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    struct pair {
        vector p1, p2, q1, q2;
    };
    std::vector<pair> pairs(1024);
    for (size_t i = 0; i < pairs.size(); ++i) {
        auto& c = pairs[i];
        c.p1 = {coordinate(random), coordinate(random), coordinate(random)};
        c.p2 = {coordinate(random), coordinate(random), coordinate(random)};
        // Every fourth pair lies along one direction: q runs from 0.5 to 1.7 of the way along p's
        // line, so it overlaps the second half of p. At i = 0 and 8 the shift is zero and the two
        // are collinear; at i = 4 and 12 q is moved 0.05 in y.
        if (i % 4 == 0) {  // parallel, some of them collinear
            const vector shift{0.0, (i % 8) == 0 ? 0.0 : 0.05, 0.0};
            c.q1 = c.p1 + 0.5 * (c.p2 - c.p1) + shift;
            c.q2 = c.p2 + 0.7 * (c.p2 - c.p1) + shift;
        } else {
            c.q1 = {coordinate(random), coordinate(random), coordinate(random)};
            c.q2 = {coordinate(random), coordinate(random), coordinate(random)};
        }
    }
    size_t k = 0;
    for (auto _ : state) {
        // The mask wraps the index only because 1024 is a power of two: k = 1024 gives 0 again.
        const pair& c = pairs[k++ & 1023];
        benchmark::DoNotOptimize(CNS_segments_clash(c.p1, c.p2, 0.05, c.q1, c.q2, 0.05));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(segments_clash);

}  // namespace
