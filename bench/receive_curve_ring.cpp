// Receive of a part whose edges share one curve: a cube with its first edge
// cut into 1,000 to 16,000 collinear edges on the edge's line, all on one
// ring of edges sharing that line, received through `GM_PART_receive` into a
// fresh session on every iteration (session start and stop not timed).
// Items are edges, so a time per item that stays flat as the ring grows shows
// that the checks of the ring cost no more than a walk of it. Beside it, the
// refusal of a cube whose first edge has 1,000 to 16,000 more fins, each
// alone in a loop and ending at no vertex: the checks walk the edge's ring of
// fins from each of its fins before the topology check refuses the part
// (items are fins).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <system_error>

#include <unistd.h>

#include "bench/bench_receive.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

// The cube graph the transfer tests build node by node, and its cut edge.
#include "tests/kernel/transfer/cube_fixture.cpp"
#include "tests/kernel/transfer/ringed_cube.h"

namespace {

// The file of a cube whose ring on one line has `n` edges (or, with
// `fins`, whose first edge has `n` more fins), written once.
std::string file_of_ring(int n, bool fins = false)
{
    static std::map<std::pair<int, bool>, std::string> written;
    const auto known = written.find({n, fins});
    if (known != written.end()) return known->second;
    const auto directory = std::filesystem::temp_directory_path() / "receive_curve_ring_bench";
    std::filesystem::create_directories(directory);
    const std::string name = (directory / ((fins ? "fins" : "ring") + std::to_string(n))).string();
    const std::string own_name = name + "." + std::to_string(getpid());
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) return {};
    ERR_set_printing(0);
    cube_nodes cube;
    if (fins) {
        cube = build_cube(false);
        ringed_cube_fixture::add_lone_fins_to_first_edge(cube, n);
    } else {
        cube = ringed_cube_fixture::build_ringed_cube(n).cube;
    }
    node* part = cube.body;
    const int status = DS_transmit_parts(1, &part, own_name.c_str(), DS_xmt_format_text, false, 0, false);
    GM_session_stop();
    std::error_code renamed;
    if (status == 0) std::filesystem::rename(own_name + ".xmt_txt", name + ".xmt_txt", renamed);
    if (status != 0 || renamed) {
        std::filesystem::remove(own_name + ".xmt_txt", renamed);
        return {};
    }
    return written[{n, fins}] = name + ".xmt_txt";
}

void BM_ReceiveEdgesOnOneCurve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_ring(n), n);
}

void BM_RefuseEdgeOfManyFins(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string file = file_of_ring(n, true);
    if (file.empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        GM_session_start_options options;
        if (GM_session_start(&options) != 0) {
            state.SkipWithError("the session did not start");
            break;
        }
        ERR_set_printing(0);
        state.ResumeTiming();
        int received = 0;
        int* tags = nullptr;
        const GM_ERROR_code_t code = GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &received, &tags);
        state.PauseTiming();
        std::free(tags);
        GM_session_stop();
        state.ResumeTiming();
        if (code == 0) {
            state.SkipWithError("the part was not refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_RefuseEdgeOfManyFins)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveEdgesOnOneCurve)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
