// The faceting of a small holed block against the sphere at the same chord
// tolerance: the plate of one round hole (a 2 mm block with a hole of radius
// 0.5 mm through it, as the chord floor tests build it), the plate of 2 x 2
// such holes, the plate of one hole twenty times as large (a 40 mm block
// with a hole of radius 10 mm: 648 triangles at 0.002 mm), and the sphere of
// radius 30 mm, each faceted by `GM_TOPOL_facet` with the options `Import`
// builds for 0.01 and 0.002 mm (the argument, in micrometres). The time is
// the calling thread's CPU time per call (manual time), so that a loaded
// machine changes it little; reported beside it: the triangles. Compare the
// holed block with the sphere at the same tolerance within one run.
//
// Target (release build): a holed block's time per triangle at 0.002 mm at
// most 1.2 times its time per triangle at 0.01 mm.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>

namespace {

using import_mesh::import_options;

const std::string data_folder = std::string(GRAVOLITH_TEST_DATA) + "/transfer";

// The transmit file of the plate of `rows` x `rows` holes (1 or 2), its
// lengths `scale` (1 or 20) times the fixture's, written once per program run
// in a session of its own; "" when it could not be written.
std::string holed_block_file(int rows, int scale = 1)
{
    static std::string files[3][2];
    std::string& file = files[rows][scale == 1 ? 0 : 1];
    if (file.empty()) file = [rows, scale] {
        const std::string name = "holed_block" + std::to_string(rows) + (scale == 1 ? "" : "_x" + std::to_string(scale));
        return bench_write_afresh(bench_scratch_folder("facet_holed_block_bench"), name,
                                  [rows, scale](const std::string& stem) {
                                      return write_part_file(build_plate_with_holes(rows, rows, scale), stem);
                                  });
    }();
    return file;
}

void facet_file(benchmark::State& state, const std::string& file)
{
    const int part = bench_session_with_part(state, file, "the body");
    if (part == 0) return;
    const GM_facet_options options = import_options(static_cast<double>(state.range(0)) * 1e-6);
    int triangles = 0;
    double first_call = 0;
    {
        // The first call finds and keeps what later calls reuse; it is
        // reported on its own (`first_call_us`: in a program run filtered to
        // one case, the first faceting of the process, as in an import).
        GM_facet_tables tables{};
        const double start = bench_thread_seconds();
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables) == 0) bench_free_tables(tables);
        first_call = bench_thread_seconds() - start;
    }
    triangles = std::max(bench_time_part_faceting(state, part, options), 0);
    GM_ENTITY_delete(1, &part);
    GM_session_stop();
    state.counters["triangles"] = triangles;
    state.counters["first_call_us"] = first_call * 1e6;
}

void BM_holed_block(benchmark::State& s) { facet_file(s, holed_block_file(1)); }
void BM_block_of_four_holes(benchmark::State& s) { facet_file(s, holed_block_file(2)); }
void BM_large_holed_block(benchmark::State& s) { facet_file(s, holed_block_file(1, 20)); }
void BM_sphere(benchmark::State& s) { facet_file(s, data_folder + "/sphere_r30.xmt_txt"); }

BENCHMARK(BM_holed_block)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_block_of_four_holes)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_large_holed_block)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sphere)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
