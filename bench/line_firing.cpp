// Firings per second of a line at a B-curve: a planar cubic B-curve of 8
// spans in z = 0, wavy in y, and lines along z through 100 of its points,
// each meeting it once. The callback only counts the crossing.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A fixed wavy curve is built once, and points evaluated on it are lifted one unit in z to become
// the starts of the lines. The timed loop fires one line per iteration and cycles through the
// starts. The callback keeps a running count across the whole run, which must equal the number of
// iterations afterwards or the run is reported as an error.
constexpr int spans = 8;
constexpr int n_points = 100;

int count_crossing(void* data, int, int, const cvec*, const double*)
{
    ++*static_cast<int*>(data);
    return 0;
}

void line_firing(benchmark::State& state)
{
    bench_evaluation_once();
    std::vector<double> vertices;
    // A cubic with full end knots has spans + 3 vertices: here 11, matching the knot
    // multiplicities 4 + 7 * 1 + 4 = 15 = 11 + 3 + 1.
    const int n_vertices = spans + 3;
    for (int i = 0; i < n_vertices; ++i) {
        vertices.push_back(i);
        vertices.push_back(std::sin(0.9 * i) * 2.0);
        vertices.push_back(0.0);
    }
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? 4 : 1);
    }
    node* curve = reinterpret_cast<node*>(GDS_create_b_curve(3, 3, n_vertices, vertices.data(), spans + 1,
                                                             knots.data(), mults.data(), false, false, false,
                                                             DS_temporary));
    std::vector<vector> points;
    for (int i = 0; i < n_points; ++i) {
        cvec c{};
        // The half keeps the parameters off both ends of the curve: they run from 8 * 0.5 / 100 =
        // 0.04 to 7.96.
        QCU_cvec_at_parm(&c, nullptr, 0, spans * (i + 0.5) / n_points, curve);
        points.push_back(c.pvec + vector{0, 0, 1});
    }
    int crossings = 0;
    const REL_crossing_callback callback{count_crossing, &crossings};
    const REL_ray_tolerance tolerance{RES_linear(), true};
    int i = 0;
    for (auto _ : state) {
        const REL_ray ray{points[i], {0, 0, 1}};
        benchmark::DoNotOptimize(REL_est_parm_on_b_curve(&callback, &ray, curve, &tolerance));
        i = (i + 1) % n_points;
    }
    if (crossings != static_cast<int>(state.iterations())) state.SkipWithError("a line missed its crossing");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(line_firing);
