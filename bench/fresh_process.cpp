// An import's first faceting in a fresh process against the steady calls
// after it. Each iteration forks a child that has never started a session:
// it starts one, receives the body and facets it with the options `Import`
// builds (five calls for the test bodies, two for the plates). The
// iteration's time is the child's first call (wall clock); reported beside
// it: the median of the calls after it (`steady_ms`), their ratio
// (`first_over_steady`), the receive before them (`receive_ms`), the child's
// peak resident set (`peak_rss_mb`), the triangles of a call, and per
// triangle the steady time (`us_per_triangle`) and the peak resident set
// (`peak_bytes_per_triangle`), each the median over the iterations.
//
// The bodies: the sphere of radius 30 mm at a chord tolerance of 0.01, 0.005
// and 0.002 mm (the argument, in micrometres; the host's `--tolerance 0.01`
// asks the kernel for 0.005); the cube, the footprint of a small import; and
// a plate of 100, 1,000 and 10,000 round holes (the argument; one planar
// face on each side with a loop per hole, a cylinder face per hole) at the
// import's default angular tolerance, the large part of a user's import: a
// million triangles at 10,000 holes. The plates are built by the test
// fixture and written once per program run, by a child of their own.
//
// Targets: the first call within 1.5 times a steady one; the plate's time
// per triangle at 10,000 holes within twice the sphere's at 0.002 mm of the
// same run, and its peak resident set at most 300 bytes per triangle.
//
// The parent starts no session, so every child takes all its memory fresh
// from the system, as a host process does.
//
// Where the program is built, `BM_program_start_up` runs it afresh, in
// turn `gravolith-import --version` (which loads no translator library) and
// a conversion of examples/cube.x_t to .glb, and reports the CPU time
// (user and system) of each, the median over the iterations, and the share
// the conversion takes beyond the --version run, in --version runs
// (`beyond_over_version`; target: at most 1.5).
//
// With GRAVOLITH_BENCH_TABLES_HASH naming a file, each child appends a line
// with the body, the triangles and a hash of the tables of its first call,
// so that a change meant to keep the faceting as it was can be checked
// against a run before it.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <spawn.h>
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
    int triangles = 0;
    int ok = 0;
};

// FNV-1a over every table the import asks for, in a fixed order.
std::uint64_t tables_hash(const GM_facet_tables& t)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* p, long long bytes) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (long long i = 0; i < bytes; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    const auto table = [&mix](const auto& entries) {
        if (entries.array != nullptr)
            mix(entries.array, static_cast<long long>(entries.length) * static_cast<long long>(sizeof *entries.array));
    };
    mix(&t.n_facets, sizeof t.n_facets);
    table(t.facet_fin);
    table(t.fin_data);
    table(t.fin_fin);
    table(t.data_point);
    table(t.data_normal);
    table(t.point_vec);
    table(t.normal_vec);
    table(t.facet_face);
    table(t.facet_notes);
    return h;
}

void record_tables_hash(const std::string& key, const GM_facet_tables& t)
{
    const char* path = std::getenv("GRAVOLITH_BENCH_TABLES_HASH");
    if (path == nullptr || *path == '\0') return;
    if (FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s %d %016llx\n", std::filesystem::path(key).filename().c_str(), t.n_facets,
                     static_cast<unsigned long long>(tables_hash(t)));
        std::fclose(out);
    }
}

// The import's default: an angle rather than a distance.
constexpr double default_facet_angle = 0.27;  // radians

GM_facet_options default_import_options()
{
    GM_facet_options options = import_options(0);
    options.use_tol1_dist = options.use_tol2_dist = options.use_tol3_dist = 0;
    options.tol1_dist = options.tol2_dist = options.tol3_dist = 0;
    options.use_tol1_angle = options.use_tol2_angle = options.use_tol3_angle = 1;
    options.tol1_angle = options.tol2_angle = options.tol3_angle = default_facet_angle;
    return options;
}

// The child's whole work: a session, the body, `calls` faceting calls
// (2 to 5).
child_report facet_in_fresh_session(const std::string& key, const GM_facet_options& options, int calls)
{
    child_report report;
    GM_session_start_options start;
    if (GM_session_start(&start) != 0) return report;
    int n = 0;
    int* tags = nullptr;
    const auto received = std::chrono::steady_clock::now();
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0) return report;
    report.receive_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - received).count();
    std::vector<double> times(static_cast<std::size_t>(calls));
    for (std::size_t call = 0; call < times.size(); ++call) {
        GM_facet_tables tables{};
        const auto begin = std::chrono::steady_clock::now();
        const int code = GM_TOPOL_facet(n, tags, nullptr, 0, &options, &tables);
        times[call] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (code != 0) return report;
        report.triangles = tables.n_facets;
        if (call == 0) record_tables_hash(key, tables);
        bench_free_tables(tables);
    }
    std::sort(times.begin() + 1, times.end());
    report.first_ms = times[0];
    const std::size_t n_times = times.size();  // the median of the calls after the first:
    report.steady_ms = (times[n_times / 2] + times[(n_times + 1) / 2]) / 2;
    report.ok = 1;
    return report;
}

void fresh_process(benchmark::State& state, const std::string& key, const GM_facet_options& options, int calls)
{
    std::vector<double> firsts, steadies, ratios, rss_mb, receives, us_per_triangle, bytes_per_triangle;
    double triangles = 0;
    for (auto _ : state) {
        child_report report;
        rusage usage{};
        if (!bench_report_from_child(
                state, report, [&] { return facet_in_fresh_session(key, options, calls); },
                "the child could not receive or facet the body", &usage))
            break;
        state.SetIterationTime(report.first_ms / 1000);
        firsts.push_back(report.first_ms);
        steadies.push_back(report.steady_ms);
        receives.push_back(report.receive_ms);
        ratios.push_back(report.first_ms / report.steady_ms);
        rss_mb.push_back(static_cast<double>(usage.ru_maxrss) / 1024);
        triangles = report.triangles;
        if (report.triangles > 0) {
            us_per_triangle.push_back(report.steady_ms * 1000 / report.triangles);
            bytes_per_triangle.push_back(static_cast<double>(usage.ru_maxrss) * 1024 / report.triangles);
        }
    }
    if (firsts.empty()) return;
    state.counters["first_ms"] = bench_median(firsts);
    state.counters["steady_ms"] = bench_median(steadies);
    state.counters["receive_ms"] = bench_median(receives);
    state.counters["first_over_steady"] = bench_median(ratios);
    state.counters["peak_rss_mb"] = bench_median(rss_mb);
    state.counters["triangles"] = triangles;
    if (!us_per_triangle.empty()) {
        state.counters["us_per_triangle"] = bench_median(us_per_triangle);
        state.counters["peak_bytes_per_triangle"] = bench_median(bytes_per_triangle);
    }
}

// A test body at the chord tolerance of the argument (micrometres).
void test_body_fresh(benchmark::State& state, const char* file)
{
    const double tolerance_mm = static_cast<double>(state.range(0)) / 1000.0;
    fresh_process(state, data_folder + "/" + file, import_options(tolerance_mm * 0.001), 5);
}

// The transmit file of the plate of `holes` holes, written once per program
// run by a child of its own (the parent starts no session); "" when it
// could not be written.
std::string plate_file(int holes)
{
    static std::map<int, std::string> written;
    if (const auto known = written.find(holes); known != written.end()) return known->second;
    const std::filesystem::path folder = bench_scratch_folder("fresh_process_bench");
    const std::string name = "plate" + std::to_string(holes);
    const pid_t child = fork();
    if (child == 0) {
        const int rows = holes <= 100 ? 10 : holes <= 1000 ? 25 : 100;
        const std::string file = bench_write_afresh(folder, name, [&](const std::string& stem) {
            return write_part_file(build_plate_with_holes(rows, holes / rows), stem);
        });
        _exit(file.empty() ? 1 : 0);
    }
    int status = 0;
    const bool made = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return written[holes] = made ? (folder / (name + ".xmt_txt")).string() : "";
}

void BM_sphere_fresh(benchmark::State& s) { test_body_fresh(s, "sphere_r30.xmt_txt"); }
void BM_cube_fresh(benchmark::State& s) { test_body_fresh(s, "cube.xmt_txt"); }
void BM_plate_fresh(benchmark::State& s)
{
    const std::string file = plate_file(static_cast<int>(s.range(0)));
    if (file.empty()) {
        s.SkipWithError("the plate could not be written");
        return;
    }
    fresh_process(s, file, default_import_options(), 2);
}

#ifdef GRAVOLITH_IMPORT_PROGRAM
// The CPU time in milliseconds of a fresh run of the program with
// `arguments`, with `registry` as its registry file; negative when it
// could not be run or failed.
double program_cpu_ms(std::vector<std::string> arguments, const std::string& registry)
{
    arguments.insert(arguments.begin(), GRAVOLITH_IMPORT_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The environment with the registry named; spawned, not forked, so
    // that nothing of this process's copy is counted in the child's time.
    std::string registry_variable = "GRAVOLITH_REGISTRY=" + registry;
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "GRAVOLITH_REGISTRY=", 19) != 0) environment.push_back(*variable);
    environment.push_back(registry_variable.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_program_start_up(benchmark::State& state)
{
    const std::filesystem::path folder = bench_scratch_folder("fresh_process_bench");
    const std::string registry = (folder / "registry").string();
    const std::string output = (folder / "cube.glb").string();
    const std::string input = std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t";
    // The first conversion registers the translator; the runs timed find it
    // registered, as a user's runs do.
    if (program_cpu_ms({input, "-q", "-o", output}, registry) < 0) {
        state.SkipWithError("the program could not convert examples/cube.x_t");
        return;
    }
    std::vector<double> versions, conversions;
    for (auto _ : state) {
        const double version = program_cpu_ms({"--version"}, registry);
        const double conversion = program_cpu_ms({input, "-q", "-o", output}, registry);
        if (version < 0 || conversion < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(conversion / 1000);
        versions.push_back(version);
        conversions.push_back(conversion);
    }
    const double version = bench_median(versions), conversion = bench_median(conversions);
    state.counters["version_cpu_ms"] = version;
    state.counters["convert_cpu_ms"] = conversion;
    state.counters["beyond_over_version"] = (conversion - version) / version;
}
BENCHMARK(BM_program_start_up)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
#endif

BENCHMARK(BM_sphere_fresh)->Arg(10)->Arg(5)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_cube_fresh)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_plate_fresh)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_plate_fresh)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
