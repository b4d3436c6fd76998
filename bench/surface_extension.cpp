// Calls per second of `CNS_extend_b_surface_to_box` on a clamped bicubic
// B-surface of 10 x 10 spans, extended by a fifth of a span on all four
// sides. Every call extends a fresh copy of the surface (the copy is made
// and deleted outside the timing), so that each call finds the extension
// limits, copies the grid and writes the four new edges.
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int degree = 3;
constexpr int n_spans = 10;
constexpr int n_vertices = n_spans + degree;
constexpr int n_knots = n_spans + 1;
constexpr double grow = 0.2;

node* bicubic_surface()
{
    std::vector<double> vertices;
    for (int a = 0; a < n_vertices; ++a)
        for (int b = 0; b < n_vertices; ++b)
            vertices.insert(vertices.end(), {double(a), double(b), std::sin(0.5 * a) * std::cos(0.4 * b)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i < n_knots; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n_spans ? degree + 1 : 1);
    }
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        degree, degree, n_vertices, n_vertices, vertices.data(), n_knots, n_knots, knots.data(), knots.data(),
        mults.data(), mults.data(), false, false, false, false, false, 3, '+', DS_temporary));
}

void BM_extend_b_surface_to_box(benchmark::State& state)
{
    bench_evaluation_once();
    node* original = bicubic_surface();
    for (auto _ : state) {
        state.PauseTiming();
        auto* copy = reinterpret_cast<B_SURFACE_s*>(GDS_copy_with_dependents(original, DS_temporary));
        state.ResumeTiming();
        const int status = CNS_extend_b_surface_to_box(copy, -grow, n_spans + grow, -grow, n_spans + grow);
        state.PauseTiming();
        if (status != 0 || copy->nurbs->n_u_vertices != n_vertices + 2 * degree) {
            state.SkipWithError(("extension answered " + std::to_string(status)).c_str());
            state.ResumeTiming();
            break;
        }
        benchmark::DoNotOptimize(copy->nurbs->bspline_vertices->vertices[0]);
        GDS_delete_node(reinterpret_cast<node*>(copy));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    GDS_delete_node(original);
}

}  // namespace

BENCHMARK(BM_extend_b_surface_to_box);
