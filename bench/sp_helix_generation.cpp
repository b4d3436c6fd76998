// SP-curves generated per second by the approximation driver for the helix
// (cos 4 pi t, sin 4 pi t, t), t in [0, 1], on the cylinder of radius 1
// about z, at the tolerances 1e-5 and 1e-7: each call samples both ends,
// builds the quadratic polygon across the two seam crossings (samples
// relaxed onto the cylinder, each piece fitted), makes the SP-curves and
// frees them. The helix is held exactly, as a straight parameter line of
// the cylinder, so that sampling it costs no more than evaluating it.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

void BM_helix_on_cylinder(benchmark::State& state)
{
    bench_evaluation_once();
    const double tolerance = state.range(0) == 5 ? 1e-5 : 1e-7;
    node* mark = DS_temp_mark();
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, cylinder);
    const double vertices[] = {0, 0, 4.0 * M_PI, 1};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* helix = as_node(GDS_create_sp_curve(
        GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary), cylinder,
        DS_temporary));
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0.0, helix);
    QCU_cvec_at_parm(&end, nullptr, 0, 1.0, helix);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &start, &end, false, true, false, nullptr, nullptr, 0);
    long long pieces = 0;
    for (auto _ : state) {
        CNS_sp_options options{};
        CNS_init_sp_options(&options, tolerance, false, false, false, 1, true, {NULL_DOUBLE, NULL_DOUBLE}, {0, 0},
                            true, {0, 1});
        CNS_sp_result result{};
        CNS__generate_sp_approx(&result, &data, &info, &options, DS_temporary);
        if (result.status != CNS_sp_made) {
            state.SkipWithError("generation failed");
            break;
        }
        pieces += result.count;
        CNS_free_sp_result(&result);
    }
    state.counters["generations"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pieces_per_call"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
    CNS_free_surface_info(&info);
    DS_temp_clear(mark);
}
// The argument is the tolerance's negative exponent.
BENCHMARK(BM_helix_on_cylinder)->Arg(5)->Arg(7);

}  // namespace
