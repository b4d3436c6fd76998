// Receive of a part whose edges share one curve: a cube with its first edge
// cut into 1,000 to 16,000 collinear edges on the edge's line, all on one
// ring of edges sharing that line, received through `GM_PART_receive` into a
// fresh session on every iteration (session start and stop not timed).
// Items are edges, so a time per item that stays flat as the ring grows shows
// that the checks of the ring cost no more than a walk of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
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

// The file of a cube whose ring on one line has `n` edges, written once.
std::string file_of_ring(int n)
{
    static std::map<int, std::string> written;
    const auto known = written.find(n);
    if (known != written.end()) return known->second;
    const auto directory = std::filesystem::temp_directory_path() / "receive_curve_ring_bench";
    std::filesystem::create_directories(directory);
    const std::string name = (directory / ("ring" + std::to_string(n))).string();
    const std::string own_name = name + "." + std::to_string(getpid());
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) return {};
    ERR_set_printing(0);
    const ringed_cube_fixture::ringed_cube c = ringed_cube_fixture::build_ringed_cube(n);
    node* part = c.cube.body;
    const int status = DS_transmit_parts(1, &part, own_name.c_str(), DS_xmt_format_text, false, 0, false);
    GM_session_stop();
    std::error_code renamed;
    if (status == 0) std::filesystem::rename(own_name + ".xmt_txt", name + ".xmt_txt", renamed);
    if (status != 0 || renamed) {
        std::filesystem::remove(own_name + ".xmt_txt", renamed);
        return {};
    }
    return written[n] = name + ".xmt_txt";
}

void BM_ReceiveEdgesOnOneCurve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_ring(n), n);
}

}  // namespace

BENCHMARK(BM_ReceiveEdgesOnOneCurve)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
