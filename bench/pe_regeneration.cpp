// Regenerations per second of PE geometry as receive runs them: the
// approximation of a foreign curve ("ZEL/helix", 16 segments) and of a
// foreign surface ("ZEL/corrugated" with reals (1, 1, 1), a split patch
// tree), each started from a node without its approximation, as a received
// node arrives.
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

PE_CURVE_s* helix()
{
    static PE_CURVE_s* curve = [] {
        bench_evaluation_once();
        int status = -1;
        return CNS_ext_pe_curve(&status, 9, "ZEL/helix", 1, 0, nullptr, 0, nullptr, nullptr, DS_permanent);
    }();
    return curve;
}

PE_SURF_s* corrugated()
{
    static PE_SURF_s* surface = [] {
        bench_evaluation_once();
        const double reals[3] = {1, 1, 1};
        int status = -1;
        return CNS_ext_pe_surf(&status, 14, "ZEL/corrugated", 1, 0, nullptr, 3, reals, nullptr, DS_permanent);
    }();
    return surface;
}

void BM_RegenerateHelix(benchmark::State& state)
{
    PE_CURVE_s* curve = helix();
    if (curve == nullptr) {
        state.SkipWithError("the helix was not made");
        return;
    }
    for (auto _ : state) {
        DS_temp_scope frame;
        CNS_free_segment_tree(curve->approx);
        curve->approx = nullptr;
        int status = -1;
        CNS_regenerate_pe_curve(&status, curve);
        if (status != 0 || curve->approx == nullptr) {
            state.SkipWithError("the helix was not regenerated");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegenerateHelix);

void BM_RegenerateCorrugated(benchmark::State& state)
{
    PE_SURF_s* surface = corrugated();
    if (surface == nullptr) {
        state.SkipWithError("the surface was not made");
        return;
    }
    for (auto _ : state) {
        DS_temp_scope frame;
        CNS_free_patch_tree(surface->approx);
        surface->approx = nullptr;
        int status = -1;
        CNS_regenerate_pe_surf(&status, surface);
        if (status != 0 || surface->approx == nullptr) {
            state.SkipWithError("the surface was not regenerated");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegenerateCorrugated);

}  // namespace
