// Calls per second of `CNS_extract_surface_region` on 3 x 3-span boxes of a
// clamped bicubic B-surface of 10 x 10 spans: the whole road of a region,
// the push of the box off the knots, the sizing, the extraction, the
// B-surface maker and its checks, and the deletion of the temporary region
// after each call. The boxes start at every span pair in turn, off the
// knots. `bench/surface_region_extraction.cpp` measures the extraction of
// the data alone.
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int degree = 3;
constexpr int n_spans = 10;
constexpr int n_vertices = n_spans + degree;
constexpr int box_spans = 3;

B_SURFACE_s* bicubic_surface()
{
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= n_spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n_spans ? degree + 1 : 1);
    }
    std::vector<double> vertices;
    for (int a = 0; a < n_vertices; ++a)
        for (int b = 0; b < n_vertices; ++b) {
            vertices.push_back(a);
            vertices.push_back(b);
            vertices.push_back(std::sin(0.5 * a) * std::cos(0.4 * b));
        }
    return GDS_create_b_surface_of_data(degree, degree, n_vertices, n_vertices, vertices.data(), n_spans + 1,
                                        n_spans + 1, knots.data(), knots.data(), mults.data(), mults.data(), false,
                                        false, false, false, false, 3, '+', DS_temporary);
}

void BM_extract_surface_region(benchmark::State& state)
{
    bench_evaluation_once();
    B_SURFACE_s* surface = bicubic_surface();
    node* as_surface = reinterpret_cast<node*>(surface);
    int start = 0;
    for (auto _ : state) {
        const double u = 0.5 + start % (n_spans - box_spans);
        const double v = 0.5 + (start / (n_spans - box_spans)) % (n_spans - box_spans);
        ++start;
        int flag = 1;
        node* region = CNS_extract_surface_region(as_surface, {u, u + box_spans}, {v, v + box_spans}, &flag,
                                                  DS_temporary, 0);
        if (region == nullptr) {
            state.SkipWithError("no region");
            break;
        }
        benchmark::DoNotOptimize(region);
        GDS_delete_node(region);
    }
    state.SetItemsProcessed(state.iterations());
    GDS_delete_node(as_surface);
}

}  // namespace

BENCHMARK(BM_extract_surface_region);
