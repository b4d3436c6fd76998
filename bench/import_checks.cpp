// The cost of the checks a received part passes before the import facets
// it, against the import's own work on the same file: each example file and
// plates of 100, 1,000 and 10,000 round holes (built by the test fixture and
// written once per program run). Each iteration is one import in a session
// of its own; the counters split its thread time into the checks and the
// rest (session, receive, faceting: the import without checks), and for a
// plate give both per hole. Faceting uses the options `Import` builds for
// its default angle.
//
// Target (release build): the checks take at most a third of the import
// without them.
//
// Each file is imported a second way, "FILE/without_checks": the same
// import with no checks, timed whole. Work that the checks do first and
// the faceter then takes from the caches (the parameter boxes of the
// loops they classify, the curve trees they build) counts against the
// checks above and is missing from their "rest"; the whole import with
// the checks less this one is what checking adds.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <utility>
#include <vector>

namespace {

std::filesystem::path scratch_directory()
{
    static const std::filesystem::path directory = bench_scratch_folder("import_checks_bench");
    return directory;
}

// The plate of `rows` x `columns` holes, written once per program run; ""
// when it could not be.
const std::string& plate_file(int rows, int columns)
{
    static std::map<std::pair<int, int>, std::string> written;
    const auto key = std::make_pair(rows, columns);
    if (const auto found = written.find(key); found != written.end()) return found->second;
    const std::string stem = (scratch_directory() / ("plate" + std::to_string(rows * columns))).string();
    return written[key] = bench_write_in_session(scratch_directory(), [&] {
        return write_part_file(build_plate_with_holes(rows, columns), stem);
    });
}

std::string example(const char* name) { return std::string(GRAVOLITH_TEST_DATA) + "/../../examples/" + name; }

std::vector<int> receive(const std::string& file)
{
    int n = 0;
    int* tags = nullptr;
    std::vector<int> parts;
    if (GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n, &tags) == 0) {
        parts.assign(tags, tags + n);
        GM_MEMORY_free(tags);
    }
    return parts;
}

// One import of the file per iteration, in a session of its own: session
// start, receive, the checks, faceting of every part, session stop. The
// counters give, per import, the thread time of the checks and of the rest
// (what an import without checks costs), in milliseconds, and their ratio.
// Thread time, not wall time, so that other work on the machine does not
// count.
// The calling thread's system time in seconds and its minor faults so far.
std::pair<double, long> thread_system_use()
{
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return {static_cast<double>(use.ru_stime.tv_sec) + 1e-6 * static_cast<double>(use.ru_stime.tv_usec),
            use.ru_minflt};
}

void run(benchmark::State& state, const std::string& file, int holes, bool with_checks)
{
    if (file.empty()) {
        state.SkipWithError("the body could not be written");
        return;
    }
    // The import's default: an angular tolerance of 0.27 radians.
    GM_facet_options options = import_mesh::import_options(0.0);
    options.use_tol1_dist = options.use_tol2_dist = options.use_tol3_dist = 0;
    options.use_tol1_angle = options.use_tol2_angle = options.use_tol3_angle = 1;
    options.tol1_angle = options.tol2_angle = options.tol3_angle = 0.27;
    double checks = 0.0, rest = 0.0, system = 0.0;
    long faults = 0;
    for (auto _ : state) {
        const auto [system_before, faults_before] = thread_system_use();
        const double begin = bench_thread_seconds();
        GM_session_start_options session;
        if (GM_session_start(&session) != 0) {
            state.SkipWithError("no session");
            return;
        }
        ERR_set_printing(0);
        const std::vector<int> parts = receive(file);
        const double received = bench_thread_seconds();
        bool sound = true;
        if (with_checks)
            for (const int part : parts) sound = GMU_check_received_part(part, nullptr) && sound;
        const double checked = bench_thread_seconds();
        for (int part : parts) {
            GM_facet_tables tables{};
            if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables) == 0) bench_free_tables(tables);
        }
        GM_session_stop();
        const double end = bench_thread_seconds();
        const auto [system_after, faults_after] = thread_system_use();
        system += system_after - system_before;
        faults += faults_after - faults_before;
        checks += checked - received;
        rest += (received - begin) + (end - checked);
        if (!sound) {
            state.SkipWithError("the checks refused a sound file");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    if (!with_checks) {
        state.counters["import_ms"] = 1e3 * rest / n;
        if (holes > 0) state.counters["ms_per_hole"] = 1e3 * rest / n / holes;
        return;
    }
    state.counters["checks_ms"] = 1e3 * checks / n;
    state.counters["import_ms"] = 1e3 * rest / n;
    state.counters["ratio"] = rest > 0.0 ? checks / rest : 0.0;
    if (holes > 0) {
        state.counters["checks_ms_per_hole"] = 1e3 * checks / n / holes;
        state.counters["ms_per_hole"] = 1e3 * (checks + rest) / n / holes;
        state.counters["system_ms_per_hole"] = 1e3 * system / n / holes;
        state.counters["faults_per_hole"] = static_cast<double>(faults) / n / holes;
    }
}

void register_file(const std::string& label, const std::function<std::string()>& file, int holes = 0)
{
    for (const bool with_checks : {true, false})
        benchmark::RegisterBenchmark((with_checks ? label : label + "/without_checks").c_str(),
                                     [file, holes, with_checks](benchmark::State& state) {
                                         run(state, file(), holes, with_checks);
                                     })
            ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    for (const char* name : {"bspline_solid.x_t", "cone.x_t", "cube.x_t", "cylinder.x_t", "cylinder_r25_h50.x_t",
                             "earlier_block.x_t", "elliptic_prism.x_t", "pipe_tee.x_t", "sphere.x_t",
                             "sphere_r30.x_t", "spun_sphere.x_t", "torus.x_t", "two_cubes.x_t"})
        register_file(name, [name] { return example(name); });
    // Plates of 100, 1,000 and 10,000 holes: the checks and the import per
    // hole should not grow with the holes (each hole gets the same
    // triangles at the default angle).
    register_file("plate_of_100_holes", [] { return plate_file(10, 10); }, 100);
    register_file("plate_of_1000_holes", [] { return plate_file(25, 40); }, 1000);
    register_file("plate_of_10000_holes", [] { return plate_file(100, 100); }, 10000);
    return 0;
}();

}  // namespace
