// The faceting of a small holed block against the sphere at the same chord
// tolerance: the plate of one round hole (a 2 mm block with a hole of radius
// 0.5 mm through it, as the chord floor tests build it), the plate of 2 x 2
// such holes, and the sphere of
// radius 30 mm, each faceted by `GM_TOPOL_facet` with the options `Import`
// builds for 0.01 and 0.002 mm (the argument, in micrometres). The time is
// the calling thread's CPU time per call (manual time), so that a loaded
// machine changes it little; reported beside it: the triangles. Compare the
// holed block with the sphere at the same tolerance within one run.
//
// Target (release build): a holed block's time per triangle at 0.002 mm at
// most 1.2 times its time per triangle at 0.01 mm.

#include <benchmark/benchmark.h>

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

// The transmit file of the plate of `rows` x `rows` holes (1 or 2), written
// once per program run in a session of its own; "" when it could not be
// written.
std::string holed_block_file(int rows)
{
    static std::string files[3];
    std::string& file = files[rows];
    if (file.empty()) file = [rows] {
        const auto folder = std::filesystem::temp_directory_path() / "facet_holed_block_bench";
        std::filesystem::create_directories(folder);
        const std::string stem = (folder / ("holed_block" + std::to_string(rows))).string();
        std::filesystem::remove(stem + ".xmt_txt");
        // The writer leaves its schema file in the current directory.
        const std::filesystem::path old_directory = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        GM_session_start_options options;
        std::string written;
        if (GM_session_start(&options) == 0) {
            ERR_set_printing(0);
            written = write_part_file(build_plate_with_holes(rows, rows), stem);
            GM_session_stop();
        }
        std::filesystem::current_path(old_directory);
        return written;
    }();
    return file;
}

double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void free_tables(GM_facet_tables& t)
{
    for (void* a : {static_cast<void*>(t.facet_fin.array), static_cast<void*>(t.fin_data.array),
                    static_cast<void*>(t.data_point.array), static_cast<void*>(t.data_normal.array),
                    static_cast<void*>(t.point_vec.array), static_cast<void*>(t.normal_vec.array),
                    static_cast<void*>(t.facet_face.array), static_cast<void*>(t.facet_notes.array)})
        if (a != nullptr) GM_MEMORY_free(a);
}

void facet_file(benchmark::State& state, const std::string& file)
{
    if (file.empty()) {
        state.SkipWithError("the body could not be written");
        return;
    }
    GM_session_start_options session;
    if (GM_session_start(&session) != 0) {
        state.SkipWithError("no session");
        return;
    }
    ERR_set_printing(0);
    int n = 0;
    int* tags = nullptr;
    if (GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n, &tags) != 0 || n != 1) {
        state.SkipWithError("the body could not be received");
        GM_session_stop();
        return;
    }
    const int part = tags[0];
    std::free(tags);
    const GM_facet_options options = import_options(static_cast<double>(state.range(0)) * 1e-6);
    int triangles = 0;
    {
        // The first call finds and keeps what later calls reuse.
        GM_facet_tables tables{};
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables) == 0) free_tables(tables);
    }
    for (auto _ : state) {
        GM_facet_tables tables{};
        const double start = thread_seconds();
        const int code = GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables);
        state.SetIterationTime(thread_seconds() - start);
        if (code != 0) {
            state.SkipWithError("GM_TOPOL_facet failed");
            break;
        }
        triangles = tables.n_facets;
        free_tables(tables);
    }
    GM_ENTITY_delete(1, &part);
    GM_session_stop();
    state.counters["triangles"] = triangles;
}

void BM_holed_block(benchmark::State& s) { facet_file(s, holed_block_file(1)); }
void BM_block_of_four_holes(benchmark::State& s) { facet_file(s, holed_block_file(2)); }
void BM_sphere(benchmark::State& s) { facet_file(s, data_folder + "/sphere_r30.xmt_txt"); }

BENCHMARK(BM_holed_block)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_block_of_four_holes)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sphere)->Arg(10)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
