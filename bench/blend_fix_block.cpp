// The blend fix on a block of 100 x 60 x 40 mm: its four vertical edges
// rounded by exact rolling balls of 8 mm (four blends that share faces two
// by two but never meet), and all twelve edges by 5 mm (every blend meets
// two others at each end, in eight vertex blends). Each run receives the
// block afresh in a new session and attaches the requests; only
// `BLE_fix_blends` is timed (manual time). "per_edge" is the time per
// blended edge. The first run's blended body must pass the topology check
// (untimed), and every run must blend every edge asked for, or the run
// reports an error.
#include <benchmark/benchmark.h>

#include "bench/bench_kernel.h"
#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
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

constexpr double block_w = 0.1, block_d = 0.06, block_h = 0.04;  // metres

node* build_block()
{
    std::vector<vector> positions;
    for (int v = 0; v < 8; ++v)
        positions.push_back({block_w * (v & 1), block_d * ((v >> 1) & 1), block_h * ((v >> 2) & 1)});
    polyhedron_builder b(positions);
    b.add_face({0, 2, 3, 1});
    b.add_face({4, 5, 7, 6});
    for (const auto& corners : {std::vector<int>{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}})
        b.add_face(corners);
    return b.finish();
}

std::filesystem::path scratch_directory()
{
    static const std::filesystem::path directory = [] {
        auto d = std::filesystem::temp_directory_path() / "blend_fix_block_bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return directory;
}

// The block written once per program run; "" when it could not be.
const std::string& block_file()
{
    static const std::string file = [] {
        const std::string stem = (scratch_directory() / "block").string();
        std::filesystem::remove(stem + ".xmt_txt");
        // The writer leaves its schema file in the current directory.
        const std::filesystem::path old_directory = std::filesystem::current_path();
        std::filesystem::current_path(scratch_directory());
        std::string written;
        GM_session_start_options options;
        if (GM_session_start(&options) == 0) {
            ERR_set_printing(0);
            written = write_part_file(build_block(), stem);
            GM_session_stop();
        }
        std::filesystem::current_path(old_directory);
        return written;
    }();
    return file;
}

bool is_vertical(const EDGE_s* e)
{
    const vector a = e->halfedge->vertex->point->pvec;
    const vector b = e->halfedge->other->vertex->point->pvec;
    return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9;
}

// Attaches a rolling-ball request of the range to every edge the filter
// takes; answers how many.
int request_blends(BODY_s* body, double range, bool vertical_only)
{
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e->halfedge == nullptr || e->halfedge->other == nullptr || (vertical_only && !is_vertical(e))) continue;
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {range, range, range, range, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        if (ASS_attach_attrib(reinterpret_cast<node*>(e), a) == 1) ++n;
    }
    return n;
}

// state.range(0): 1 the four vertical edges at 8 mm, 0 all twelve at 5 mm.
void BM_blend_block(benchmark::State& state)
{
    const bool vertical_only = state.range(0) == 1;
    const double range = vertical_only ? 0.008 : 0.005;
    const std::string& file = block_file();
    if (file.empty()) {
        state.SkipWithError("the block could not be written");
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
            state.SkipWithError("the block could not be received");
            GM_session_stop();
            break;
        }
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
        std::free(tags);
        edges = request_blends(body, range, vertical_only);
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
        const int n_coded = done && coded != nullptr ? LIS_length(coded) : 0;
        int first_code = 0;
        if (n_coded > 0) first_code = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, 1))->code;
        // The first blended body's topology, checked outside the timing.
        std::string unsound;
        if (done && first_run) {
            const std::vector<TOP_fault> faults = TOP_check_body(body);
            if (!faults.empty())
                unsound = "the blended body is not sound: " + std::to_string(faults.size()) + " faults, first " +
                          faults.front().what;
        }
        first_run = false;
        GM_session_stop();
        if (!ran) break;
        if (!unsound.empty()) {
            static std::string message;  // outlives the run that reports it
            message = unsound;
            state.SkipWithError(message.c_str());
            break;
        }
        // Vertex blend faces come on top of one face per edge.
        if (!result || n_coded != 0 || blend_faces < edges) {
            static std::string message;  // outlives the run that reports it
            message = "the fix blended " + std::to_string(blend_faces) + " faces for " + std::to_string(edges) +
                      " edges (first failure code " + std::to_string(first_code) + ")";
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.SetLabel(vertical_only ? "four vertical edges, 8 mm" : "all twelve edges, 5 mm");
    state.counters["edges"] = edges;
    state.counters["blend_faces"] = blend_faces;
    state.counters["per_edge"] =
        benchmark::Counter(edges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_blend_block)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
