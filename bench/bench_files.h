// What the benchmarks that receive transmit files share: a scratch folder
// per program, a body written once in a session of its own, the received
// part, the calling thread's CPU time, the median of measurements, the
// freeing of faceting tables and a forked child that reports back through a
// pipe.
#pragma once

#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The folder `name` under the system's temporary folder, made if need be.
inline std::filesystem::path bench_scratch_folder(const char* name)
{
    auto d = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(d);
    return d;
}

// Runs write_file (which builds a body and answers the file it wrote, ""
// when it could not) in a session of its own with `folder` as the current
// directory, since the writer leaves its schema file there; answers what
// write_file did, "" when no session started.
template <class Write>
std::string bench_write_in_session(const std::filesystem::path& folder, Write&& write_file)
{
    const std::filesystem::path old_directory = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::string written;
    GM_session_start_options options;
    if (GM_session_start(&options) == 0) {
        ERR_set_printing(0);
        written = write_file();
        GM_session_stop();
    }
    std::filesystem::current_path(old_directory);
    return written;
}

// The file <folder>/<name>.xmt_txt removed if it was there, then
// write(stem) (which writes the body to the stem it is given and answers
// the file) run as above.
template <class Write>
std::string bench_write_afresh(const std::filesystem::path& folder, const std::string& name, Write&& write)
{
    const std::string stem = (folder / name).string();
    std::filesystem::remove(stem + ".xmt_txt");
    return bench_write_in_session(folder, [&] { return write(stem); });
}

// Starts a session with the given error printing and receives the file,
// which must hold one part; answers its tag. Otherwise (an empty name: the
// file could not be written) the benchmark is stopped with an error naming
// `what`, no session is left open, and the answer is 0.
inline int bench_session_with_part(benchmark::State& state, const std::string& file, const char* what,
                                   int printing = 0)
{
    if (file.empty()) {
        static std::string unwritten;  // outlives the run that reports it
        unwritten = std::string(what) + " could not be written";
        state.SkipWithError(unwritten.c_str());
        return 0;
    }
    GM_session_start_options session;
    if (GM_session_start(&session) != 0) {
        state.SkipWithError("no session");
        return 0;
    }
    ERR_set_printing(printing);
    int n = 0;
    int* tags = nullptr;
    if (GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n, &tags) != 0 || n != 1) {
        static std::string message;  // outlives the run that reports it
        message = std::string(what) + " could not be received";
        state.SkipWithError(message.c_str());
        GM_session_stop();
        return 0;
    }
    const int part = tags[0];
    std::free(tags);
    return part;
}

// The CPU time of the calling thread, in seconds.
inline double bench_thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The median of `values` (0 when there are none).
inline double bench_median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Frees every table a faceting call filled.
inline void bench_free_tables(GM_facet_tables& t)
{
    for (void* a : {static_cast<void*>(t.facet_fin.array), static_cast<void*>(t.fin_fin.array),
                    static_cast<void*>(t.fin_data.array), static_cast<void*>(t.data_point.array),
                    static_cast<void*>(t.data_normal.array), static_cast<void*>(t.data_param.array),
                    static_cast<void*>(t.point_vec.array), static_cast<void*>(t.normal_vec.array),
                    static_cast<void*>(t.param_uv.array), static_cast<void*>(t.param_dp.array),
                    static_cast<void*>(t.param_d2p.array), static_cast<void*>(t.facet_face.array),
                    static_cast<void*>(t.fin_entity.array), static_cast<void*>(t.facet_notes.array)})
        if (a != nullptr) GM_MEMORY_free(a);
}

// Facets the part once per iteration, timing each call on the thread's
// clock; the last call's triangle count, or -1 after a failed call (the
// benchmark is then stopped with an error).
inline int bench_time_part_faceting(benchmark::State& state, int part, const GM_facet_options& options)
{
    int triangles = 0;
    for (auto _ : state) {
        GM_facet_tables tables{};
        const double start = bench_thread_seconds();
        const int code = GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables);
        state.SetIterationTime(bench_thread_seconds() - start);
        if (code != 0) {
            state.SkipWithError("GM_TOPOL_facet failed");
            return -1;
        }
        triangles = tables.n_facets;
        bench_free_tables(tables);
    }
    return triangles;
}

// Forks a child that runs work() and writes its report (a plain struct
// with an `ok` field) back through a pipe, then waits for it, with its
// resource usage in *usage when asked. Answers whether a whole report came
// back with `ok` set; otherwise the benchmark is stopped with an error
// ("no pipe", or `failure`).
template <class Report, class Work>
bool bench_report_from_child(benchmark::State& state, Report& report, Work&& work, const char* failure,
                             rusage* usage = nullptr)
{
    int channel[2];
    if (pipe(channel) != 0) {
        state.SkipWithError("no pipe");
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Report made = work();
        const ssize_t written = write(channel[1], &made, sizeof made);
        _exit(written == static_cast<ssize_t>(sizeof made) ? 0 : 1);
    }
    close(channel[1]);
    const ssize_t got = child > 0 ? read(channel[0], &report, sizeof report) : -1;
    close(channel[0]);
    int status = 0;
    if (child > 0) wait4(child, &status, 0, usage);
    if (got != static_cast<ssize_t>(sizeof report) || !report.ok) {
        state.SkipWithError(failure);
        return false;
    }
    return true;
}
