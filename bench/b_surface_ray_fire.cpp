// Firings per second of a ray at a B-surface: a bicubic graph (u, v,
// f(u, v)) over [0, 1]^2 with an interior knot each way, and rays along -z
// through 100 points of a 10 x 10 grid, each meeting it once. The callback
// only counts the hit.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

int count_hit(void* data, int, int, int, const svec*, double)
{
    ++*static_cast<int*>(data);
    return 1;
}

void b_surface_ray_fire(benchmark::State& state)
{
    bench_evaluation_once();
    const double g[] = {0, 1.0 / 6, 0.5, 5.0 / 6, 1};
    std::vector<double> vertices;
    for (double x : g)
        for (double y : g)
            vertices.insert(vertices.end(), {x, y, 0.3 * std::sin(3.0 * x) * std::cos(2.0 * y) + 0.1 * x * y});
    const double knots[] = {0, 0.5, 1};
    const int mults[] = {4, 1, 4};
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        3, 3, 5, 5, vertices.data(), 3, 3, knots, knots, mults, mults, false, false, false, false, false, 3, '+',
        DS_temporary));
    QSU_ray_options options{};
    options.region = null_box;
    options.tolerance = 10.0 * RES_linear();
    options.box_tolerance = options.start_tolerance = options.end_tolerance = RES_linear();
    options.allow_at_end = true;
    int hits = 0;
    const QSU_ray_hit_callback callback{count_hit, &hits};
    int i = 0;
    for (auto _ : state) {
        const QSU_ray_record ray{{0.04 + 0.1 * (i % 10), 0.03 + 0.1 * (i / 10), 2}, {0, 0, -1}, 0.0, 4.0};
        benchmark::DoNotOptimize(QSU_fire_b_surface(&callback, &ray, surface, &options));
        i = (i + 1) % 100;
    }
    state.counters["firings_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                              benchmark::Counter::kIsRate);
    state.counters["hits_per_firing"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(b_surface_ray_fire);
