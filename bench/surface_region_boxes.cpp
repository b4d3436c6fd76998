// Region boxes per second: 100 sub-regions of a cylinder, a torus and a
// bicubic B-surface of 10 x 10 spans, one region record for all of them;
// the B-surface with the span flag on (control vertices of the spans) and
// off (an extraction per region), and a region boxed again with the same
// record (the cached extraction) against its first extraction.
#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/geometry/wavy_sheet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr int n_spans = 10;

node* cylinder()
{
    bench_evaluation_once();
    static node* made = reinterpret_cast<node*>(
        GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary, {1, 0, 0}));
    return made;
}

node* torus()
{
    bench_evaluation_once();
    static node* made =
        reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0, '+', DS_temporary, {1, 0, 0}));
    return made;
}

node* bicubic()
{
    bench_evaluation_once();
    static node* made = reinterpret_cast<node*>(wavy_sheet::uniform_bicubic(n_spans, DS_temporary));
    return made;
}

// The 10 x 10 sub-regions of [u0, u1] x [v0, v1].
std::vector<uvbox> grid(interval u, interval v)
{
    std::vector<uvbox> out;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            out.push_back({{u.low + (u.high - u.low) * i / 10, u.low + (u.high - u.low) * (i + 1) / 10},
                           {v.low + (v.high - v.low) * j / 10, v.low + (v.high - v.low) * (j + 1) / 10}});
    return out;
}

// Boxes every region per iteration with one record; the first failure (a
// status 2 or a kernel failure) ends the run with its reason.
void box_regions(benchmark::State& state, node* surface, const std::vector<uvbox>& regions, int span_flag)
{
    bench_evaluation_once();
    QSU_region record{};
    QSU_init_region(&record);
    std::string failure;
    for (auto _ : state) {
        for (const uvbox& r : regions) {
            box out{};
            const int status = ERR_protect(
                [&] { return QSU_reg_box(&out, &record, surface, r.u, r.v, span_flag); },
                [&](const ERR_record& e) {
                    failure = std::string("kernel failure in ") + e.routine;
                    return 2;
                });
            if (status != 0 && failure.empty()) failure = "status " + std::to_string(status);
            if (!failure.empty()) break;
            benchmark::DoNotOptimize(out);
        }
        if (!failure.empty()) break;
    }
    QSU_free_region(&record);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(regions.size()));
}

void BM_CylinderRegionBoxes(benchmark::State& state) { box_regions(state, cylinder(), grid({0, 2 * pi}, {-1, 1}), 0); }
void BM_TorusRegionBoxes(benchmark::State& state)
{
    box_regions(state, torus(), grid({0, 2 * pi}, {-pi, pi}), 0);
}
void BM_BicubicRegionBoxesSpanFlagOn(benchmark::State& state)
{
    // Each sub-region covers one span, so the span rule (two spans or more)
    // applies to regions of 2 x 2 spans: box those.
    std::vector<uvbox> regions;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const double u0 = std::min(i, n_spans - 2), v0 = std::min(j, n_spans - 2);
            regions.push_back({{u0, u0 + 2}, {v0, v0 + 2}});
        }
    box_regions(state, bicubic(), regions, 1);
}
void BM_BicubicRegionBoxesSpanFlagOff(benchmark::State& state)
{
    box_regions(state, bicubic(), grid({0, n_spans}, {0, n_spans}), 0);
}
// The same region again and again: after the first, a cache hit.
void BM_BicubicRepeatedRegion(benchmark::State& state)
{
    box_regions(state, bicubic(), std::vector<uvbox>(100, {{2.3, 5.1}, {1.7, 6.2}}), 0);
}
// Two regions in turn: every call misses the cache and extracts.
void BM_BicubicAlternatingRegions(benchmark::State& state)
{
    std::vector<uvbox> regions;
    for (int i = 0; i < 50; ++i) {
        regions.push_back({{2.3, 5.1}, {1.7, 6.2}});
        regions.push_back({{2.4, 5.1}, {1.7, 6.2}});
    }
    box_regions(state, bicubic(), regions, 0);
}

BENCHMARK(BM_CylinderRegionBoxes);
BENCHMARK(BM_TorusRegionBoxes);
BENCHMARK(BM_BicubicRegionBoxesSpanFlagOn);
BENCHMARK(BM_BicubicRegionBoxesSpanFlagOff);
BENCHMARK(BM_BicubicRepeatedRegion);
BENCHMARK(BM_BicubicAlternatingRegions);

}  // namespace
