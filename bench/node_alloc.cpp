// Node allocation and freeing against malloc and free for the same sizes:
// temporary and permanent KEY nodes of n characters (data of n bytes, plus
// the hidden header), temporary nodes of n bytes without defaults, and
// frames of 64 nodes cleared at once, against malloc(n) and free.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

#include "bench/bench_node_store.h"
#include "kernel/data/ds.h"

namespace {

// The results are kept alive through the read-only form of DoNotOptimize:
// with g++ the read-write form may hand the next statement a value other
// than the one just made.

void BM_temporary_node(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        node* k = DS_alloc_node(KEY_nt, n, DS_temporary, nullptr);
        benchmark::DoNotOptimize(std::as_const(k));
        DS_free(k);
    }
}

void BM_permanent_node(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        node* k = DS_alloc_node(KEY_nt, n, DS_permanent, nullptr);
        benchmark::DoNotOptimize(std::as_const(k));
        DS_free(k);
    }
}

void BM_malloc(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(n);
        benchmark::DoNotOptimize(std::as_const(p));
        std::free(p);
    }
}

// PMARK_ARRAY_INTERNAL: a variable part of pointers and no defaults, so the
// allocation is not dominated by the KEY filler writing "?" per character.
void BM_temporary_node_without_defaults(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0)) / 8;
    for (auto _ : state) {
        node* k = DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, n, DS_temporary, nullptr);
        benchmark::DoNotOptimize(std::as_const(k));
        DS_free(k);
    }
}

// A frame of 64 nodes cleared at once, against 64 mallocs and frees.
void BM_temporary_frame_of_64(benchmark::State& state)
{
    bench_node_store_once();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(DS_alloc_node(KEY_nt, n, DS_temporary, nullptr));
        DS_temp_clear(mark);
    }
}

void BM_malloc_64(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    void* p[64];
    for (auto _ : state) {
        for (void*& q : p) {
            q = std::malloc(n);
            benchmark::DoNotOptimize(std::as_const(q));
        }
        for (void* q : p) std::free(q);
    }
}

}  // namespace

BENCHMARK(BM_temporary_node)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_permanent_node)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_temporary_node_without_defaults)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_malloc)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_temporary_frame_of_64)->Arg(16)->Arg(256);
BENCHMARK(BM_malloc_64)->Arg(16)->Arg(256);
