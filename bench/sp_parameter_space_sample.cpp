// `parameter_space_sample` calls per second on a bicubic B-surface (the
// wavy sheet of the surface tests): for a curve lying on the surface, each
// call relaxing its point onto the sheet, and for a curve 1e-3 off the sheet
// sampled with `project_curve`. Both curves are polylines of 201 points
// across the sheet at v = 0.5, the second displaced along the normals.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/geometry/wavy_sheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

// Bicubic over u knots 0, 1, 2.5, 3 and v knots 0, 0.5, 1 on a wavy net.
B_SURFACE_s* bicubic() { return wavy_sheet::bicubic('+', DS_temporary); }

// A polyline through the sheet's points at v = 0.5 for u in [0.1, 2.9],
// each moved `offset` along the unit normal; parameter 0 to 200.
node* polyline_over(node* surface, double offset)
{
    constexpr int n = 201;
    std::vector<double> points;
    for (int i = 0; i < n; ++i) {
        const double u = 0.1 + 2.8 * i / (n - 1);
        svec s{};
        vector d[4];
        QSU_svec_at_parms(&s, d, 1, 1, u, 0.5, surface, false, false);
        const vector p = s.pvec + offset * MAT_normalise(cross(d[1], d[2]));
        points.insert(points.end(), {p.x, p.y, p.z});
    }
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i < n; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
    }
    return as_node(GDS_create_b_curve(3, 1, n, points.data(), n, knots.data(), mults.data(), false, false, false,
                                      DS_temporary));
}

void run_samples(benchmark::State& state, double offset, bool project_curve)
{
    bench_evaluation_once();
    node* mark = DS_temp_mark();
    node* surface = as_node(bicubic());
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    node* curve = polyline_over(surface, offset);
    const sample_modes modes = CNS__sample_modes(1);
    int i = 0;
    long long placed = 0;
    for (auto _ : state) {
        const double t = 0.5 + (i++ % 199);
        const pspace_sample s = parameter_space_sample(&info, false, curve, t, t, 1, 1, 1e-3, project_curve, &modes,
                                                       true, nullptr);
        if (s.u != NULL_DOUBLE) ++placed;
        benchmark::DoNotOptimize(s);
    }
    if (placed != static_cast<long long>(state.iterations())) state.SkipWithError("a sample without position");
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    CNS_free_surface_info(&info);
    DS_temp_clear(mark);
}

void BM_sample_curve_on_bicubic(benchmark::State& state) { run_samples(state, 0.0, false); }
BENCHMARK(BM_sample_curve_on_bicubic);

void BM_sample_curve_off_bicubic_projected(benchmark::State& state) { run_samples(state, 1e-3, true); }
BENCHMARK(BM_sample_curve_off_bicubic_projected);

}  // namespace
