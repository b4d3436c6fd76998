// Calls per second of the point tests that run in the intersectors' and the
// faceter's inner loops: the point-in-box test, and the coincidence of a
// point with a line, a circle, a plane and a sphere. Each benchmark counts
// the heap allocations (operator new) and the node-store memory taken from
// the frustrum during its timed loop; both must stay 0. `call_floor` times a
// call of the same shape that does nothing, the floor of the box test on the
// machine at hand.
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
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
}

// Runs `call` in the timed loop and reports the allocations made in it.
template <class Call>
void measure(benchmark::State& state, Call&& call)
{
    const long long heap_before = heap_allocations.load();
    const long long store_before = DS__HA_obtained_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(call());
    state.counters["heap_allocations"] = static_cast<double>(heap_allocations.load() - heap_before);
    state.counters["store_bytes"] = static_cast<double>(DS__HA_obtained_bytes() - store_before);
    state.SetItemsProcessed(state.iterations());
}

// The floor under the box test on this machine: a call that cannot be
// inlined, with the same arguments by value, doing one comparison.
bool first_coordinate_below(vector point, box b, double tolerance) { return point.x < b.x.high + tolerance; }
bool (*volatile floor_call)(vector, box, double) = first_coordinate_below;

void call_floor(benchmark::State& state)
{
    start();
    const box b{{0, 1}, {0, 1}, {0, 1}};
    vector p{0.5, 0.5, 0.5};
    measure(state, [&] {
        p.x += 1e-12;
        return floor_call(p, b, 0.0);
    });
}
BENCHMARK(call_floor);

void point_in_box(benchmark::State& state)
{
    start();
    const box b{{0, 1}, {0, 1}, {0, 1}};
    vector p{0.5, 0.5, 0.5};
    measure(state, [&] {
        p.x += 1e-12;
        return COI_pvec_in_box(p, b, NULL_DOUBLE);
    });
}
BENCHMARK(point_in_box);

void point_on_curve(benchmark::State& state, int type)
{
    start();
    node* curve = nullptr;
    vector p{};
    if (type == LINE_nt) {
        auto* l = make<LINE_s>(LINE_nt);
        l->pvec = {0, 0, 0};
        l->direction = {1, 0, 0};
        curve = reinterpret_cast<node*>(l);
        p = {0.3, 1e-9, 0};
    } else {
        auto* c = make<CIRCLE_s>(CIRCLE_nt);
        c->centre = {0, 0, 0};
        c->normal = {0, 0, 1};
        c->x_axis = {1, 0, 0};
        c->radius = 1;
        curve = reinterpret_cast<node*>(c);
        p = {0.6, 0.8, 1e-9};
    }
    cvec out{};
    measure(state, [&] { return COI_pvec_curve(&out, p, curve, NULL_DOUBLE); });
}
BENCHMARK_CAPTURE(point_on_curve, line, static_cast<int>(LINE_nt));
BENCHMARK_CAPTURE(point_on_curve, circle, static_cast<int>(CIRCLE_nt));

void point_on_surface(benchmark::State& state, int type)
{
    start();
    node* surface = nullptr;
    vector p{};
    if (type == PLANE_nt) {
        auto* s = make<PLANE_s>(PLANE_nt);
        s->pvec = {0, 0, 0};
        s->normal = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        surface = reinterpret_cast<node*>(s);
        p = {0.3, 0.4, 1e-9};
    } else {
        auto* s = make<SPHERE_s>(SPHERE_nt);
        s->centre = {0, 0, 0};
        s->radius = 1;
        s->axis = {0, 0, 1};
        s->x_axis = {1, 0, 0};
        surface = reinterpret_cast<node*>(s);
        p = {0.6, 0.8, 1e-9};
    }
    svec out{};
    measure(state, [&] { return COI_pvec_surface(&out, p, surface); });
}
BENCHMARK_CAPTURE(point_on_surface, plane, static_cast<int>(PLANE_nt));
BENCHMARK_CAPTURE(point_on_surface, sphere, static_cast<int>(SPHERE_nt));

}  // namespace
