// The blend fix on a plate of 4 x 4 square bosses (10 mm cubes on a 10 mm
// plate at 20 mm pitch) whose 64 top edges are blended by exact rolling
// balls of 0.5 mm, a twentieth of a boss. Each run receives the plate
// afresh in a new session and attaches the requests; only `BLE_fix_blends`
// is timed (manual time). "per_edge" is the time per blended edge. The
// first run's blended body must pass the topology check (untimed), or the
// run reports an error.
#include <benchmark/benchmark.h>

#include "bench/bench_kernel.h"
#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int boss_rows = 4, boss_columns = 4;
constexpr double boss_top_z = 0.02;  // metres
constexpr double blend_range = 0.0005;

std::filesystem::path scratch_directory()
{
    static const std::filesystem::path directory = [] {
        auto d = std::filesystem::temp_directory_path() / "blend_fix_bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return directory;
}

// The plate written once per program run; "" when it could not be.
const std::string& plate_file()
{
    static const std::string file = [] {
        const std::string stem = (scratch_directory() / "bosses").string();
        std::filesystem::remove(stem + ".xmt_txt");
        // The writer leaves its schema file in the current directory.
        const std::filesystem::path old_directory = std::filesystem::current_path();
        std::filesystem::current_path(scratch_directory());
        std::string written;
        GM_session_start_options options;
        if (GM_session_start(&options) == 0) {
            ERR_set_printing(0);
            written = write_part_file(build_plate_with_bosses(boss_rows, boss_columns), stem);
            GM_session_stop();
        }
        std::filesystem::current_path(old_directory);
        return written;
    }();
    return file;
}

bool on_boss_top(const HALFEDGE_s* he) { return std::fabs(he->vertex->point->pvec.z - boss_top_z) < 1e-9; }

// Attaches an exact rolling-ball request to every edge along a boss top;
// answers how many.
int request_boss_blends(BODY_s* body)
{
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const HALFEDGE_s* he = e->halfedge;
        if (he == nullptr || he->vertex == nullptr || !on_boss_top(he) || !on_boss_top(he->other)) continue;
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {blend_range, blend_range, blend_range, blend_range, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        if (ASS_attach_attrib(reinterpret_cast<node*>(e), a) == 1) ++n;
    }
    return n;
}

void BM_blend_boss_tops(benchmark::State& state)
{
    const std::string& file = plate_file();
    if (file.empty()) {
        state.SkipWithError("the plate could not be written");
        return;
    }
    int edges = 0, blend_faces = 0;
    bool first_run = true;
    for (auto _ : state) {
        GM_session_start_options options;
        if (GM_session_start(&options) != 0) {
            state.SkipWithError("no session");
            break;
        }
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        int n = 0;
        int* tags = nullptr;
        if (GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n, &tags) != 0 || n != 1) {
            state.SkipWithError("the plate could not be received");
            GM_session_stop();
            break;
        }
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
        std::free(tags);
        edges = request_boss_blends(body);
        bool done = false, result = false;
        LIST_s *faces = nullptr, *sides = nullptr, *origins = nullptr, *coded = nullptr;
        EDGE_s* failing = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const bool ran = bench_run_or_skip(state, [&] {
            result = BLE_fix_blends(&faces, &sides, &origins, &coded, &failing, body, nullptr);
            done = true;
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (done) blend_faces = faces != nullptr ? LIS_length(faces) : 0;
        // The first blended body's topology, checked outside the timing.
        std::string unsound;
        if (done && first_run) {
            const std::vector<TOP_fault> faults = TOP_check_body(body);
            if (!faults.empty())
                unsound = "the blended body is not sound: " + std::to_string(faults.size()) + " faults, first " +
                          faults.front().what;
        }
        first_run = false;
        // The first request that failed, by the code the fix gave it.
        int first_code = 0;
        if (done && coded != nullptr && LIS_length(coded) > 0)
            first_code = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, 1))->code;
        GM_session_stop();
        if (!ran) break;
        if (!unsound.empty()) {
            static std::string message;  // outlives the run that reports it
            message = unsound;
            state.SkipWithError(message.c_str());
            break;
        }
        if (!result || blend_faces != edges) {
            static std::string message;  // outlives the run that reports it
            message = "the fix blended " + std::to_string(blend_faces) + " of " + std::to_string(edges) +
                      " edges (first failure code " + std::to_string(first_code) + ")";
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.counters["edges"] = edges;
    state.counters["blend_faces"] = blend_faces;
    state.counters["per_edge"] =
        benchmark::Counter(edges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_blend_boss_tops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
