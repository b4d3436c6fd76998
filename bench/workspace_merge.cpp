// A merge pass of the workspace domain after one free, against the size of
// the workspace: the domain holds the argument's megabytes of 96-byte
// blocks, and each iteration frees one block, merges the domain (forced)
// and takes the block back. The pass walks only the hunks that freed a
// chunk since it last walked them, so the time of an iteration should stay
// near flat as the workspace grows from 16 to 256 MB.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_node_store.h"
#include "kernel/data/ds.h"

namespace {

void BM_workspace_merge_after_a_free(benchmark::State& state)
{
    bench_node_store_once();
    const long long bytes = state.range(0) << 20;
    constexpr long long block = 96;
    std::vector<char*> held;
    held.reserve(static_cast<std::size_t>(bytes / block));
    for (long long total = 0; total < bytes; total += block + 8)
        held.push_back(DS__SA_alloc(DS_domain_workspace, block, 0));
    const std::size_t at = held.size() / 2;
    for (auto _ : state) {
        DS__SA_free_to_list(DS_domain_workspace, held[at]);
        benchmark::DoNotOptimize(DS__SA_merge_domain(DS_domain_workspace, true, 0));
        held[at] = DS__SA_alloc(DS_domain_workspace, block, 0);
        benchmark::DoNotOptimize(held[at]);
    }
    for (char* c : held) DS__SA_free_to_list(DS_domain_workspace, c);
    DS__SA_release_domain(DS_domain_workspace);
}

}  // namespace

BENCHMARK(BM_workspace_merge_after_a_free)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
