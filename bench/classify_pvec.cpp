// `ISS_classify_pvec` calls per second at ordinary points of a plane
// cutting a cylinder (the coincidence and singular-point checks, then the
// conic analysis).
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_ClassifyPlaneCylinder(benchmark::State& state)
{
    bench_evaluation_once();
    // The plane z = 0.3 x cuts the unit cylinder about z in an ellipse.
    node* plane = reinterpret_cast<node*>(
        GDS_create_plane({0, 0, 0}, MAT_normalise(vector{-0.3, 0, 1}), DS_permanent, null_vector));
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_permanent,
                                                                 null_vector));
    std::vector<std::pair<svec, svec>> points;
    for (int i = 0; i < 64; ++i) {
        const double a = 0.1 * i;
        const vector p{std::cos(a), std::sin(a), 0.3 * std::cos(a)};
        points.push_back({svec{plane, p, NULL_DOUBLE, NULL_DOUBLE}, svec{cylinder, p, NULL_DOUBLE, NULL_DOUBLE}});
    }
    size_t k = 0;
    for (auto _ : state) {
        const auto& p = points[k++ & 63];
        benchmark::DoNotOptimize(ISS_classify_pvec(&p.first, &p.second));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyPlaneCylinder);

}  // namespace
