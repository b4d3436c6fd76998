// Merging of coincident facet points within one body, as the facet tables
// do it: n merge candidates, each surface point written by three faces
// within a third of the linear precision of each other, the faces' points
// far apart in candidate order. The spatial hash should grow linearly with
// n; the pairwise method it replaces (every later candidate compared with
// each surviving one, pairs skipped by their coordinate-sum keys) is run on
// smaller n for comparison.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_node_store.h"
#include "kernel/facet/fct.h"
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "kernel/maths/res.h"

namespace {

// The node store and the resolution module, started once.
void start_session()
{
    static bool started = false;
    if (started) return;
    started = true;
    bench_start_node_store();
    RES_init(1);
}

// Points on a sphere of radius 0.1 m, each written three times.
std::vector<FCT_merge_candidate> body_candidates(int n)
{
    const double tolerance = RES_linear();
    const int distinct = n / 3;
    std::mt19937 random(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> jitter(-tolerance / 3, tolerance / 3);
    std::vector<FCT_merge_candidate> candidates(static_cast<std::size_t>(n));
    std::vector<double> base(3 * static_cast<std::size_t>(distinct));
    for (int i = 0; i < distinct; ++i) {
        double x = unit(random), y = unit(random), z = unit(random);
        const double length = std::sqrt(x * x + y * y + z * z) + 1e-12;
        base[3 * i] = 0.1 * x / length;
        base[3 * i + 1] = 0.1 * y / length;
        base[3 * i + 2] = 0.1 * z / length;
    }
    for (int k = 0; k < n; ++k) {
        const int i = k % distinct;
        candidates[k] = {k, {base[3 * i] + jitter(random), base[3 * i + 1] + jitter(random),
                             base[3 * i + 2] + jitter(random)}};
    }
    return candidates;
}

void BM_merge_spatial_hash(benchmark::State& state)
{
    start_session();
    const int n = static_cast<int>(state.range(0));
    const std::vector<FCT_merge_candidate> candidates = body_candidates(n);
    std::vector<int> map(static_cast<std::size_t>(n));
    int merged = 0;
    for (auto _ : state) {
        std::fill(map.begin(), map.end(), -1);
        GMU__merge_facet_points(candidates.data(), n, nullptr, 0, map.data());
        benchmark::DoNotOptimize(map.data());
    }
    for (int m : map) merged += m >= 0;
    state.counters["merged"] = merged;
    state.SetComplexityN(n);
}

// The pairwise method: keys kept in the map as -3 - key.
void pairwise_merge(const std::vector<FCT_merge_candidate>& c, std::vector<long long>& map)
{
    const double scale = GMU__facet_key_scale();
    const double tolerance = RES_linear();
    const int n = static_cast<int>(c.size());
    for (int i = 0; i < n; ++i) {
        const int p = c[i].point;
        if (map[p] >= 0) continue;
        long long key_p;
        if (map[p] == -1) {
            key_p = GMU__facet_point_key(c[i].position, scale);
        } else {
            key_p = -3 - map[p];
            map[p] = -1;
        }
        for (int j = i + 1; j < n; ++j) {
            const int q = c[j].point;
            if (map[q] >= 0) continue;
            long long key_q;
            if (map[q] == -1) {
                key_q = GMU__facet_point_key(c[j].position, scale);
                map[q] = -3 - key_q;
            } else {
                key_q = -3 - map[q];
            }
            if (std::llabs(key_p - key_q) <= 1 &&
                GMU__facet_points_coincide(c[i].position, c[j].position, tolerance)) {
                map[q] = p;
            }
        }
        ERR_interrupt_check(-1);
    }
}

void BM_merge_pairwise(benchmark::State& state)
{
    start_session();
    const int n = static_cast<int>(state.range(0));
    const std::vector<FCT_merge_candidate> candidates = body_candidates(n);
    std::vector<long long> map(static_cast<std::size_t>(n));
    for (auto _ : state) {
        std::fill(map.begin(), map.end(), -1);
        pairwise_merge(candidates, map);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(BM_merge_spatial_hash)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_merge_pairwise)
    ->RangeMultiplier(2)
    ->Range(6250, 25000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);
