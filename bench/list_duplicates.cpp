// The duplicate searches of integer lists: a list of n entries in which
// every value appears twice (the second half repeats the first, shuffled),
// found (`LIS_find_duplicates`) and removed (`LIS_contains_duplicates` in
// mode 2, on a fresh copy each time). The search should cost about the same
// per entry at every length.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_node_store.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"

namespace {

std::vector<int> list_duplicates_values(int n)
{
    std::vector<int> values(static_cast<std::size_t>(n));
    const int half = n / 2;
    for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = 1 + i % std::max(half, 1);
    std::mt19937 shuffle(20261230);
    std::shuffle(values.begin() + half, values.end(), shuffle);
    return values;
}

LIST_s* list_duplicates_list(const std::vector<int>& values)
{
    LIST_s* list = LIS_create(LIS_integer_type, LIS_temporary);
    for (int v : values) LIS_append_integer(list, v);
    return list;
}

void BM_find_duplicates(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0));
    node* const mark = DS_temp_mark();
    LIST_s* list = list_duplicates_list(list_duplicates_values(n));
    for (auto _ : state) {
        node* const found_mark = DS_temp_mark();
        LIST_s* found = LIS_find_duplicates(list);
        benchmark::DoNotOptimize(std::as_const(found));
        DS_temp_clear(found_mark);
    }
    DS_temp_clear(mark);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_remove_duplicates(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> values = list_duplicates_values(n);
    for (auto _ : state) {
        state.PauseTiming();
        node* const mark = DS_temp_mark();
        LIST_s* list = list_duplicates_list(values);
        state.ResumeTiming();
        const bool any = LIS_contains_duplicates(list, 2);
        benchmark::DoNotOptimize(std::as_const(any));
        state.PauseTiming();
        DS_temp_clear(mark);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_find_duplicates)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_remove_duplicates)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
