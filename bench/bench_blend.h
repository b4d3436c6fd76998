// What the blend fix benchmarks share: an exact rolling-ball request on an
// edge, and one pass of a run (a fresh session, the body received, the
// requests attached, the fix timed).
#pragma once

#include "bench/bench_files.h"
#include "bench/bench_kernel.h"
#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Attaches an exact rolling-ball request of the range to the edge; answers
// whether it was attached.
inline bool bench_request_rolling_ball(EDGE_s* e, double range)
{
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {range, range, range, range, 0, 0, 1, 1};
    const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    return ASS_attach_attrib(reinterpret_cast<node*>(e), a) == 1;
}

// What the passes of a run found, the last pass's figures.
struct bench_blend_tally {
    int edges = 0;        // edges given a request
    int blend_faces = 0;  // of the last pass the fix finished
    int n_coded = 0;      // requests the fix gave an error code
    int first_code = 0;   // the first of those codes, 0 for none
    bool result = false;  // what the fix answered
    bool first_run = true;
};

// One pass: a session (printing errors when SHOW is set), the file (one
// part, `what` in the message when it cannot be received), the requests
// that request(body) attaches (it answers how many), and `BLE_fix_blends`
// timed as the iteration's time (manual time). The first pass's blended
// body is checked (untimed). Answers false, with the benchmark stopped by
// an error, when there was no session or body, the fix failed in the
// kernel, or the checked body is not sound; the session is stopped.
template <class Request>
bool bench_blend_fix_pass(benchmark::State& state, const std::string& file, const char* what, Request&& request,
                          bench_blend_tally& tally)
{
    const int part = bench_session_with_part(state, file, what, std::getenv("SHOW") ? 1 : 0);
    if (part == 0) return false;
    auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
    tally.edges = request(body);
    bool done = false, result = false;
    LIST_s *faces = nullptr, *sides = nullptr, *origins = nullptr, *coded = nullptr;
    EDGE_s* failing = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = bench_run_or_skip(state, [&] {
        result = BLE_fix_blends(&faces, &sides, &origins, &coded, &failing, body, nullptr);
        done = true;
    });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tally.result = result;
    if (done) tally.blend_faces = faces != nullptr ? LIS_length(faces) : 0;
    tally.n_coded = done && coded != nullptr ? LIS_length(coded) : 0;
    tally.first_code = 0;
    if (tally.n_coded > 0) tally.first_code = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, 1))->code;
    // The first blended body's topology, checked outside the timing.
    std::string unsound;
    if (done && tally.first_run) {
        const std::vector<TOP_fault> faults = TOP_check_body(body);
        if (!faults.empty())
            unsound = "the blended body is not sound: " + std::to_string(faults.size()) + " faults, first " +
                      faults.front().what;
    }
    tally.first_run = false;
    GM_session_stop();
    if (!ran) return false;
    if (!unsound.empty()) {
        static std::string message;  // outlives the run that reports it
        message = unsound;
        state.SkipWithError(message.c_str());
        return false;
    }
    return true;
}
