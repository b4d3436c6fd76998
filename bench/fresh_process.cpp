// An import's first faceting in a fresh process against the steady calls
// after it. Each iteration forks a child that has never started a session:
// it starts one, receives the body and facets it five times with the
// options `Import` builds for a chord tolerance of 0.01 or 0.002 mm (the
// argument, in micrometres; the host's `--tolerance 0.01` asks the kernel
// for 0.005). The iteration's time is the child's first call (wall clock);
// reported beside it: the median of the four calls after it (`steady_ms`),
// their ratio (`first_over_steady`), the receive before them (`receive_ms`)
// and the child's peak resident set (`peak_rss_mb`), each the median over
// the iterations. The
// cube gives the footprint of a small import. Target: the first call within
// 1.5 times a steady one.
//
// The parent starts no session, so every child takes all its memory fresh
// from the system, as a host process does.

#include <benchmark/benchmark.h>

#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using import_mesh::import_options;

const std::string data_folder = std::string(GRAVOLITH_TEST_DATA) + "/transfer";

struct child_report {
    double first_ms = 0;
    double steady_ms = 0;
    double receive_ms = 0;
    int ok = 0;
};

void free_tables(GM_facet_tables& t)
{
    for (void* a : {static_cast<void*>(t.facet_fin.array), static_cast<void*>(t.fin_data.array),
                    static_cast<void*>(t.data_point.array), static_cast<void*>(t.data_normal.array),
                    static_cast<void*>(t.point_vec.array), static_cast<void*>(t.normal_vec.array),
                    static_cast<void*>(t.facet_face.array), static_cast<void*>(t.facet_notes.array)})
        if (a != nullptr) GM_MEMORY_free(a);
}

// The child's whole work: a session, the body, five faceting calls.
child_report facet_in_fresh_session(const char* file, double tolerance_mm)
{
    child_report report;
    GM_session_start_options start;
    if (GM_session_start(&start) != 0) return report;
    const std::string key = data_folder + "/" + file;
    int n = 0;
    int* tags = nullptr;
    const auto received = std::chrono::steady_clock::now();
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0) return report;
    report.receive_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - received).count();
    const GM_facet_options options = import_options(tolerance_mm * 0.001);
    double times[5] = {};
    for (double& ms : times) {
        GM_facet_tables tables{};
        const auto begin = std::chrono::steady_clock::now();
        const int code = GM_TOPOL_facet(n, tags, nullptr, 0, &options, &tables);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (code != 0) return report;
        free_tables(tables);
    }
    std::sort(times + 1, times + 5);
    report.first_ms = times[0];
    report.steady_ms = (times[2] + times[3]) / 2;
    report.ok = 1;
    return report;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void fresh_process(benchmark::State& state, const char* file)
{
    const double tolerance_mm = static_cast<double>(state.range(0)) / 1000.0;
    std::vector<double> firsts, steadies, ratios, rss_mb, receives;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const child_report report = facet_in_fresh_session(file, tolerance_mm);
            const ssize_t written = write(channel[1], &report, sizeof report);
            _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
        }
        close(channel[1]);
        child_report report;
        const ssize_t got = child > 0 ? read(channel[0], &report, sizeof report) : -1;
        close(channel[0]);
        int status = 0;
        rusage usage{};
        if (child > 0) wait4(child, &status, 0, &usage);
        if (got != static_cast<ssize_t>(sizeof report) || !report.ok) {
            state.SkipWithError("the child could not receive or facet the body");
            break;
        }
        state.SetIterationTime(report.first_ms / 1000);
        firsts.push_back(report.first_ms);
        steadies.push_back(report.steady_ms);
        receives.push_back(report.receive_ms);
        ratios.push_back(report.first_ms / report.steady_ms);
        rss_mb.push_back(static_cast<double>(usage.ru_maxrss) / 1024);
    }
    if (firsts.empty()) return;
    state.counters["first_ms"] = median(firsts);
    state.counters["steady_ms"] = median(steadies);
    state.counters["receive_ms"] = median(receives);
    state.counters["first_over_steady"] = median(ratios);
    state.counters["peak_rss_mb"] = median(rss_mb);
}

void BM_sphere_fresh(benchmark::State& s) { fresh_process(s, "sphere_r30.xmt_txt"); }
void BM_cube_fresh(benchmark::State& s) { fresh_process(s, "cube.xmt_txt"); }

BENCHMARK(BM_sphere_fresh)->Arg(10)->Arg(5)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_cube_fresh)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
