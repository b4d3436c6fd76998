// A benchmark program's own global operator new, counting every heap
// allocation in `heap_allocations`. Include it from the one source file of
// a benchmark program that reports heap allocations, and from no other.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long long> heap_allocations{0};

// The matching delete frees with `free`, which GCC cannot see is paired with
// this new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    ++heap_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
