// Calls per second of the coincidence test of two surfaces on the pairs the
// intersectors meet most: two planes, two cylinders and two spheres, each
// pair coincident within tolerance (the longest road through its closed
// form). Each benchmark counts the heap allocations (operator new) and the
// node-store memory taken from the frustrum during its timed loop; both
// must stay 0.
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include "bench/bench_heap_count.h"
#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

namespace {

void start()
{
    static const bool started = [] {
        bench_precision_once();
        return true;
    }();
    (void)started;
}

template <class T>
T* make(int type)
{
    auto* n = reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
    n->sense = '+';
    return n;
}

node* pair_member(int type, double shift)
{
    switch (type) {
    case PLANE_nt: {
        auto* s = make<PLANE_s>(PLANE_nt);
        s->pvec = {0.3, 0.4, shift};
        s->normal = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(s);
    }
    case CYLINDER_nt: {
        auto* s = make<CYLINDER_s>(CYLINDER_nt);
        s->pvec = {shift, 0, 2};
        s->axis = {0, 0, 1};
        s->radius = 1 + shift;
        s->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(s);
    }
    default: {
        auto* s = make<SPHERE_s>(SPHERE_nt);
        s->centre = {shift, 0, 0};
        s->radius = 1 + shift;
        s->axis = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        return reinterpret_cast<node*>(s);
    }
    }
}

void surface_pair(benchmark::State& state, int type)
{
    start();
    node* a = pair_member(type, 0.0);
    node* b = pair_member(type, 2e-9);
    if (COI_surface_surface(a, b) != 0) {
        state.SkipWithError("the pair does not coincide");
        return;
    }
    const long long heap_before = heap_allocations.load();
    const long long store_before = DS__HA_obtained_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(COI_surface_surface(a, b));
    state.counters["heap_allocations"] = static_cast<double>(heap_allocations.load() - heap_before);
    state.counters["store_bytes"] = static_cast<double>(DS__HA_obtained_bytes() - store_before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(surface_pair, planes, static_cast<int>(PLANE_nt));
BENCHMARK_CAPTURE(surface_pair, cylinders, static_cast<int>(CYLINDER_nt));
BENCHMARK_CAPTURE(surface_pair, spheres, static_cast<int>(SPHERE_nt));

}  // namespace
