// The tolerance a user asks for against the deviation the faceting gives,
// body by body, in a fresh process each iteration (as an import runs): the
// host's `--tolerance T` asks the faceter for T / 2, so each child facets
// the body with the options `Import` builds for T / 2 and measures every
// facet against its own face's surface (side midpoints and centroid
// projected onto the surface). The argument is T in micrometres (0.1 and
// 0.01 mm).
//
// Reported: the triangles, the largest deviation over T (`deviation_over_t`,
// and per kind of surface `dev_<kind>_over_t` with its triangles
// `tri_<kind>`), and the faceting call's CPU
// time in the child (`facet_cpu_ms`, the median over the iterations).
//
// Targets: every deviation within T. The B-surface block (the B-spline
// solid: a paraboloid sheet on a square block) at most 550 triangles at
// 0.1 mm and 4,800 at 0.01 mm, its B-surface deviation between 0.5 T and T.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"
#include "tests/kernel/facet/surface_deviation.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string data_folder = std::string(GRAVOLITH_TEST_DATA) + "/transfer";

constexpr int most_kinds = 16;

struct child_report {
    int ok = 0;
    int triangles = 0;
    double cpu_ms = 0;
    int n_kinds = 0;
    int kinds[most_kinds] = {};
    double worst[most_kinds] = {};  // metres
    int facets[most_kinds] = {};
};

child_report facet_in_fresh_session(const std::string& key, double tolerance_m)
{
    child_report report;
    GM_session_start_options start;
    if (GM_session_start(&start) != 0) return report;
    int n = 0;
    int* tags = nullptr;
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0) return report;
    GM_facet_options options = import_mesh::import_options(tolerance_m / 2);
    surface_deviation::choose_parameter_tables(options);
    GM_facet_tables tables{};
    const double begin = 1e3 * bench_thread_seconds();
    const int code = GM_TOPOL_facet(n, tags, nullptr, 0, &options, &tables);
    report.cpu_ms = 1e3 * bench_thread_seconds() - begin;
    if (code != 0) return report;
    report.triangles = tables.n_facets;
    std::map<int, int> counts;
    for (const auto& [kind, worst] : surface_deviation::largest_by_surface_kind(tables, &counts)) {
        if (report.n_kinds == most_kinds) break;
        report.kinds[report.n_kinds] = kind;
        report.facets[report.n_kinds] = counts[kind];
        report.worst[report.n_kinds++] = worst;
    }
    bench_free_tables(tables);
    report.ok = 1;
    return report;
}

const char* kind_name(int type)
{
    switch (type) {
    case PLANE_nt: return "plane";
    case CYLINDER_nt: return "cylinder";
    case CONE_nt: return "cone";
    case SPHERE_nt: return "sphere";
    case TORUS_nt: return "torus";
    case B_SURFACE_nt: return "b_surface";
    case BLENDED_EDGE_nt: return "blended_edge";
    case SWEPT_SURF_nt: return "swept";
    case SPUN_SURF_nt: return "spun";
    case OFFSET_SURF_nt: return "offset";
    default: return "other";
    }
}

void tolerance_kept(benchmark::State& state, const std::string& file)
{
    const double tolerance_m = static_cast<double>(state.range(0)) * 1e-6;
    std::vector<double> cpu;
    child_report last;
    for (auto _ : state) {
        child_report report;
        if (!bench_report_from_child(
                state, report, [&] { return facet_in_fresh_session(data_folder + "/" + file, tolerance_m); },
                "the child could not receive or facet the body"))
            return;
        state.SetIterationTime(report.cpu_ms / 1000);
        cpu.push_back(report.cpu_ms);
        last = report;
    }
    if (cpu.empty()) return;
    std::sort(cpu.begin(), cpu.end());
    state.counters["facet_cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["triangles"] = last.triangles;
    double worst = 0;
    for (int k = 0; k < last.n_kinds; ++k) {
        worst = std::max(worst, last.worst[k]);
        state.counters[std::string("dev_") + kind_name(last.kinds[k]) + "_over_t"] = last.worst[k] / tolerance_m;
        state.counters[std::string("tri_") + kind_name(last.kinds[k])] = last.facets[k];
    }
    state.counters["deviation_over_t"] = worst / tolerance_m;
}

// The test bodies with curved faces (the examples among them).
const char* const bodies[] = {
    "bspline_solid.xmt_txt",    "circular_prism.xmt_txt",   "cone.xmt_txt",
    "cylinder.xmt_txt",         "cylinder_r25_h50.xmt_txt", "d_prism.xmt_txt",
    "elliptic_prism.xmt_txt",   "oblique_elliptic_prism.xmt_txt", "half_disc_prism.xmt_txt",
    "pipe_tee.xmt_txt",         "sphere.xmt_txt",           "sphere_r30.xmt_txt",
    "spun_sphere.xmt_txt",      "spun_capsule.xmt_txt",     "spun_hemisphere.xmt_txt",
    "spun_ring.xmt_txt",        "spun_ring_part.xmt_txt",   "torus.xmt_txt",
    "filleted_step.xmt_txt",    "rounded_block.xmt_txt",    "rounded_cylinder.xmt_txt",
};

const bool registered = [] {
    for (const char* body : bodies) {
        const std::string file = body;
        const std::string name = "BM_tolerance_kept/" + file.substr(0, file.find('.'));
        benchmark::RegisterBenchmark(name.c_str(), [file](benchmark::State& s) { tolerance_kept(s, file); })
            ->Arg(100)
            ->Arg(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    return true;
}();

}  // namespace
