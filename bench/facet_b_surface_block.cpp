// The faceting of a block whose top is one B-surface, as the host asks for
// a user's tolerance T (the faceter is given T over the host's deviation
// factor): the block 100 x 60 x 40 mm whose top is the bicubic patch
// z = 40 + 90 u(1 - u) v(1 - v) mm, 5.6 mm high. The argument is T in
// micrometres (0.1 and 0.01 mm). The body is received once; each iteration
// is one `GM_TOPOL_facet` call of the whole block. The first call is not
// among the timed ones (it finds what later calls reuse).
//
// Reported: the triangles of the block (`triangles`) and of its top
// (`tri_top`), and the largest distance of the top's facets from its
// surface over T (`dev_top_over_t`; side midpoints, centroid and inner
// circumcentre projected onto the surface).
//
// Targets (release build): every facet within T; at most 550 triangles at
// 0.1 mm; the faceting within 1.1 times that of a net search that tries
// every facet (the top's net is too small for its box grid to gain much).

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "host/registry_override.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"
#include "tests/kernel/facet/surface_deviation.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

void start_session_once()
{
    static const bool started = [] {
        GM_session_start_options options;
        return GM_session_start(&options) == 0;
    }();
    (void)started;
}

void BM_b_surface_block(benchmark::State& state)
{
    start_session_once();
    const double tolerance = static_cast<double>(state.range(0)) * 1e-6;  // m
    const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/bicubic_top_block.xmt_txt";
    int n = 0;
    int* tags = nullptr;
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0 || n != 1) {
        state.SkipWithError("the block could not be received");
        return;
    }
    const int part = tags[0];
    std::free(tags);
    GM_facet_options options = import_mesh::import_options(tolerance / host::FACETER_DEVIATION_FACTOR);
    surface_deviation::choose_parameter_tables(options);
    const auto facet = [&](GM_facet_tables* tables) { return GM_TOPOL_facet(1, &part, nullptr, 0, &options, tables); };
    GM_facet_tables tables{};
    if (facet(&tables) != 0) {
        state.SkipWithError("the block could not be faceted");
        GM_ENTITY_delete(1, &part);
        return;
    }
    bench_free_tables(tables);
    for (auto _ : state) {
        tables = {};
        if (facet(&tables) != 0) {
            state.SkipWithError("the block could not be faceted");
            break;
        }
        state.PauseTiming();
        bench_free_tables(tables);
        state.ResumeTiming();
    }
    // The last faceting, measured.
    tables = {};
    if (facet(&tables) == 0) {
        std::map<int, int> counts;
        const auto worst = surface_deviation::largest_by_surface_kind(tables, &counts);
        state.counters["triangles"] = tables.n_facets;
        state.counters["tri_top"] = counts[B_SURFACE_nt];
        const auto top = worst.find(B_SURFACE_nt);
        state.counters["dev_top_over_t"] = top != worst.end() ? top->second / tolerance : -1;
        bench_free_tables(tables);
    }
    GM_ENTITY_delete(1, &part);
}

BENCHMARK(BM_b_surface_block)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
