// The faceter's binary heap: 100,000 items pushed and popped with a key
// comparison (target: under 15 ms).
#include "kernel/facet/fct.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

bool by_key(void* x, void* y) { return *static_cast<double*>(x) > *static_cast<double*>(y); }

void BM_heap_push_pop_100000(benchmark::State& state)
{
    bench_precision_once();
    std::mt19937 random(14);
    std::uniform_real_distribution<double> key(0.0, 1.0);
    std::vector<double> keys(100000);
    for (double& k : keys) k = key(random);
    for (auto _ : state) {
        DS_temp_scope frame;
        FCT_heap* heap = FCT_heap_create(20, by_key);
        // The heap is handed addresses into `keys`, so the vector must not grow or change before
        // the last pop.
        for (double& k : keys) FCT_heap_push(heap, &k);
        // Below every key, as these lie in [0, 1), so the first pop cannot count as out of order.
        double last = -1.0;
        while (void* item = FCT_heap_pop(heap)) {
            const double k = *static_cast<double*>(item);
            if (k < last) state.SkipWithError("out of order");
            last = k;
        }
        FCT_heap_free(heap, nullptr);
    }
}
BENCHMARK(BM_heap_push_pop_100000)->Unit(benchmark::kMillisecond);

}  // namespace
