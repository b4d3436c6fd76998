// Shared by the benchmarks that write, receive or check whole parts: one
// session for a whole program, the publishing of a transmitted file, and the
// timed loop of a file received through `GM_PART_receive` into a fresh
// session on every iteration, the session start and stop not timed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

// One session for the whole program, its messages not printed.
inline void bench_session_once()
{
    static const bool started = [] {
        GM_session_start_options options;
        GM_session_start(&options);
        ERR_set_printing(0);
        return true;
    }();
    (void)started;
}

// Transmits the parts as text under `own_name` (a name of this process's
// own, so that a run beside it never reads a file half written), stops the
// session, and renames the file to `name`: the file's name, or empty when
// either step failed (nothing is left behind then).
inline std::string transmit_and_publish(int n, node** parts, const std::string& own_name, const std::string& name)
{
    const int status = DS_transmit_parts(n, parts, own_name.c_str(), DS_xmt_format_text, false, 0, false);
    GM_session_stop();
    std::error_code renamed;
    if (status == 0) std::filesystem::rename(own_name + ".xmt_txt", name + ".xmt_txt", renamed);
    if (status != 0 || renamed) {
        std::filesystem::remove(own_name + ".xmt_txt", renamed);
        return {};
    }
    return name + ".xmt_txt";
}

// One timed receive of `file` into a fresh session, its start and stop not
// timed; false (the benchmark stopped with an error) when the session did
// not start, else true with the receive's code in `code`.
inline bool receive_timed(benchmark::State& state, const std::string& file, GM_ERROR_code_t* code)
{
    state.PauseTiming();
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) {
        state.SkipWithError("the session did not start");
        return false;
    }
    ERR_set_printing(0);
    state.ResumeTiming();
    int n = 0;
    int* tags = nullptr;
    *code = GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n, &tags);
    state.PauseTiming();
    std::free(tags);
    GM_session_stop();
    state.ResumeTiming();
    return true;
}

// Receives `file` once per iteration and counts `items` per receive (and
// the file's bytes); a file that could not be written (empty name) or a
// receive that does not end as `refused` asks stops the benchmark with an
// error.
inline void receive_fresh(benchmark::State& state, const std::string& file, std::int64_t items, bool refused = false)
{
    if (file.empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
    for (auto _ : state) {
        GM_ERROR_code_t code = 0;
        if (!receive_timed(state, file, &code)) break;
        if (refused && code == 0) {
            state.SkipWithError("the part was not refused");
            break;
        }
        if (!refused && code != 0) {
            state.SkipWithError(("receive failed with code " + std::to_string(code)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * items);
}
