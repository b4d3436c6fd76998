// The import's faceting, whole: the test bodies received from their
// transmit files and faceted by `GM_TOPOL_facet` with the options `Import`
// builds for a chord tolerance of 0.1, 0.01 and 0.002 mm (the argument is
// the tolerance in micrometres). Reported per run: the time per face, the
// triangles, and the largest distance of a vertex, side midpoint or
// centroid from the body's surface over the tolerance. Blocks: 10 and 1,000
// in one call, whose time per face should be the same (cost linear in
// faces). The first faceting of the received bodies is not among the timed
// iterations: its time per face is reported on its own. `tables_fnv` is a
// checksum of the tables of the last run, equal before and after a change
// that must keep them; the `every_table` cases choose every table, at each
// tolerance. The tables hold face and edge tags, which grow with the receives
// made before in the process: compare sums of runs of one filter, each case
// run once (a tiny `--benchmark_min_time`). 10,000 blocks: the call, and its
// argument check alone.
//
// Targets (release build): sphere 5, 40, 200 ms; torus 8, 60, 300 ms;
// cylinder 3, 5, 10 ms; the pipe tee (an edge on an intersection curve,
// marched along its chart) 3, 10, 30 ms; the sheet face of the B-spline solid, alone, 10,
// 60, 250 ms with at most 700, 9,000, 36,000 triangles; 1,000 blocks 80 ms.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

using import_mesh::import_options;
using import_mesh::unavailable_met;

const std::string data_folder = std::string(GRAVOLITH_TEST_DATA) + "/transfer";

void start_session_once()
{
    static const bool started = [] {
        GM_session_start_options options;
        return GM_session_start(&options) == 0;
    }();
    (void)started;
}

std::vector<int> receive(const char* file, int copies)
{
    std::vector<int> parts;
    const std::string key = data_folder + "/" + file;
    for (int c = 0; c < copies; ++c) {
        int n = 0;
        int* tags = nullptr;
        if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0) return {};
        parts.insert(parts.end(), tags, tags + n);
        std::free(tags);
    }
    return parts;
}

using distance_fn = double (*)(double x, double y, double z);  // mm

double hypot2(double x, double y) { return std::sqrt(x * x + y * y); }
double sphere_distance(double x, double y, double z) { return std::fabs(std::sqrt(x * x + y * y + z * z) - 30); }
double torus_distance(double x, double y, double z) { return std::fabs(hypot2(hypot2(x, y) - 40, z) - 10); }
double cylinder_distance(double x, double y, double z)
{
    return std::fmin(std::fabs(hypot2(x, y) - 25), std::fmin(std::fabs(z), std::fabs(z - 50)));
}
// The pipe tee: a main pipe of radius 20 along x from -50 to 50, a branch of
// radius 10 along z up to z = 40.
double pipe_tee_distance(double x, double y, double z)
{
    const double pipes = std::fmin(std::fabs(hypot2(y, z) - 20), std::fabs(hypot2(x, y) - 10));
    return std::fmin(pipes, std::fmin(std::fmin(std::fabs(x - 50), std::fabs(x + 50)), std::fabs(z - 40)));
}
double block_distance(double x, double y, double z)
{
    // Blocks are received in place, one on another: the surfaces of the
    // 10 mm cube.
    double d = 1e300;
    for (double c : {x, y, z}) d = std::fmin(d, std::fmin(std::fabs(c), std::fabs(c - 10)));
    return d;
}

// The largest distance from the surface of a vertex, side midpoint or
// centroid, in millimetres.
double largest_deviation(const GM_facet_tables& t, distance_fn distance)
{
    double worst = 0;
    for (int f = 0; f < t.n_facets; ++f) {
        std::array<std::array<double, 3>, 3> p{};
        for (int k = 0; k < 3; ++k) {
            const int point = t.data_point.array[t.fin_data.array[t.facet_fin.array[3 * f + k].fin]];
            p[k] = {t.point_vec.array[point].x * 1000, t.point_vec.array[point].y * 1000,
                    t.point_vec.array[point].z * 1000};
        }
        auto at = [&](double a, double b, double c) {
            return distance(a * p[0][0] + b * p[1][0] + c * p[2][0], a * p[0][1] + b * p[1][1] + c * p[2][1],
                            a * p[0][2] + b * p[1][2] + c * p[2][2]);
        };
        const double third = 1.0 / 3.0;
        for (const auto& w : {std::array<double, 3>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0}, {0, 0.5, 0.5},
                              {0.5, 0, 0.5}, {third, third, third}})
            worst = std::fmax(worst, at(w[0], w[1], w[2]));
    }
    return worst;
}

// FNV-1a over the bytes of every table and its length: equal sums before
// and after a change of the table writing show the tables unchanged.
std::uint32_t tables_checksum(const GM_facet_tables& t)
{
    std::uint32_t h = 2166136261u;
    auto bytes = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    };
    auto table = [&](const auto& tab) {
        bytes(&tab.length, sizeof tab.length);
        if (tab.array != nullptr) bytes(tab.array, sizeof(*tab.array) * static_cast<std::size_t>(tab.length));
    };
    const int counts[3] = {t.n_facets, t.n_fins, t.n_data};
    bytes(counts, sizeof counts);
    table(t.facet_fin), table(t.fin_fin), table(t.fin_data), table(t.data_point), table(t.data_normal);
    table(t.data_param), table(t.point_vec), table(t.normal_vec), table(t.param_uv), table(t.param_dp);
    table(t.param_d2p), table(t.facet_face), table(t.fin_entity), table(t.facet_notes);
    return h;
}

double sheet_distance(double x, double y, double z)
{
    const double gx = x / 200, gy = y / 200;
    return std::fabs(z - (x * x + y * y) / 400) / std::sqrt(1 + gx * gx + gy * gy);
}

// The faces of the received bodies on a B-surface.
std::vector<int> b_surface_faces(const std::vector<int>& parts)
{
    std::vector<int> faces;
    for (int part : parts) {
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(part));
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next)
                    if (f->surface != nullptr && DS_node_type(f->surface) == B_SURFACE_nt)
                        faces.push_back(DS_tag_of_node(f));
    }
    return faces;
}

void facet_bodies(benchmark::State& state, const char* file, int copies, int faces_per_body, distance_fn distance,
                  bool sheet_alone = false, bool every_table = false)
{
    start_session_once();
    const double tolerance_mm = static_cast<double>(state.range(0)) / 1000.0;
    const std::vector<int> bodies = receive(file, copies);
    const std::vector<int> parts = sheet_alone ? b_surface_faces(bodies) : bodies;
    if (parts.empty()) {
        state.SkipWithError("the test body (or its sheet face) could not be received");
        return;
    }
    GM_facet_options options = import_options(tolerance_mm * 0.001);
    if (every_table) {
        for (int table = 0; table < GM_facet_n_tables; ++table) options.choice.tables[table] = 1;
        options.choice.tables[12] = options.choice.tables[14] = 0;
    }
    int triangles = 0;
    std::uint32_t checksum = 0;
    double deviation = 0;
    static std::string message;  // outlives the run that reports it
    // The first faceting of freshly received bodies also finds and keeps
    // what later calls reuse (the faces' parameter boxes, for one); it is
    // timed on its own, so that the timed iterations all measure the same
    // call whatever their number.
    const double first_start = bench_thread_seconds();
    {
        GM_facet_tables tables{};
        const int code = GM_TOPOL_facet(static_cast<int>(parts.size()), parts.data(), nullptr, 0, &options, &tables);
        if (code == 0) bench_free_tables(tables);
    }
    const double first_call = bench_thread_seconds() - first_start;
    for (auto _ : state) {
        GM_facet_tables tables{};
        const int code = GM_TOPOL_facet(static_cast<int>(parts.size()), parts.data(), nullptr, 0, &options, &tables);
        if (code != 0) {
            const std::string stop = unavailable_met();
            message = stop.empty() ? "GM_TOPOL_facet failed" : "the faceter stops at " + stop;
            state.SkipWithError(message.c_str());
            break;
        }
        state.PauseTiming();
        triangles = tables.n_facets;
        deviation = largest_deviation(tables, distance);
        checksum = tables_checksum(tables);
        bench_free_tables(tables);
        state.ResumeTiming();
    }
    if (!bodies.empty()) GM_ENTITY_delete(static_cast<int>(bodies.size()), bodies.data());
    const double faces = static_cast<double>(parts.size()) * faces_per_body;
    state.counters["time_per_face"] =
        benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["first_call_per_face_us"] = first_call * 1e6 / faces;
    state.counters["triangles"] = triangles;
    state.counters["deviation_over_t"] = deviation / tolerance_mm;
    state.counters["tables_fnv"] = static_cast<double>(checksum);
}

void BM_sphere(benchmark::State& s) { facet_bodies(s, "sphere_r30.xmt_txt", 1, 1, sphere_distance); }
void BM_torus(benchmark::State& s) { facet_bodies(s, "torus.xmt_txt", 1, 1, torus_distance); }
void BM_cylinder(benchmark::State& s) { facet_bodies(s, "cylinder_r25_h50.xmt_txt", 1, 3, cylinder_distance); }
void BM_pipe_tee(benchmark::State& s) { facet_bodies(s, "pipe_tee.xmt_txt", 1, 5, pipe_tee_distance); }
void BM_sheet_face(benchmark::State& s) { facet_bodies(s, "bspline_solid.xmt_txt", 1, 1, sheet_distance, true); }
void BM_10_blocks(benchmark::State& s) { facet_bodies(s, "cube.xmt_txt", 10, 6, block_distance); }
void BM_1000_blocks(benchmark::State& s) { facet_bodies(s, "cube.xmt_txt", 1000, 6, block_distance); }
void BM_10000_blocks(benchmark::State& s) { facet_bodies(s, "cube.xmt_txt", 10000, 6, block_distance); }

// Every table chosen (normals, parameters and their derivatives, fin
// neighbours, fin edges): the checksum pins all the tables of each body.
void BM_sphere_every_table(benchmark::State& s) { facet_bodies(s, "sphere_r30.xmt_txt", 1, 1, sphere_distance, false, true); }
void BM_torus_every_table(benchmark::State& s) { facet_bodies(s, "torus.xmt_txt", 1, 1, torus_distance, false, true); }
void BM_cylinder_every_table(benchmark::State& s)
{
    facet_bodies(s, "cylinder_r25_h50.xmt_txt", 1, 3, cylinder_distance, false, true);
}
void BM_sheet_face_every_table(benchmark::State& s)
{
    facet_bodies(s, "bspline_solid.xmt_txt", 1, 1, sheet_distance, true, true);
}

// The argument check of one facet call of 10,000 blocks, alone: against
// BM_10000_blocks/100 it gives the check's share of the call.
void BM_10000_blocks_argument_check(benchmark::State& state)
{
    start_session_once();
    const std::vector<int> parts = receive("cube.xmt_txt", 10000);
    if (parts.empty()) {
        state.SkipWithError("the blocks could not be received");
        return;
    }
    const GM_facet_options options = import_options(1e-4);
    for (auto _ : state) {
        const bool passed = GMU__check_facet_args(static_cast<int>(parts.size()), parts.data(), nullptr, 0,
                                                  options.match, options.view_test);
        benchmark::DoNotOptimize(passed);
    }
    GM_ENTITY_delete(static_cast<int>(parts.size()), parts.data());
}

// Tolerances in micrometres: 0.1, 0.01 and 0.002 mm.
#define TOLERANCES ->Arg(100)->Arg(10)->Arg(2)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_sphere) TOLERANCES;
BENCHMARK(BM_torus) TOLERANCES;
BENCHMARK(BM_cylinder) TOLERANCES;
BENCHMARK(BM_pipe_tee) TOLERANCES;
BENCHMARK(BM_sheet_face) TOLERANCES;
BENCHMARK(BM_10_blocks) TOLERANCES;
BENCHMARK(BM_1000_blocks) TOLERANCES;
BENCHMARK(BM_10000_blocks)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_10000_blocks_argument_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sphere_every_table) TOLERANCES;
BENCHMARK(BM_torus_every_table) TOLERANCES;
BENCHMARK(BM_cylinder_every_table) TOLERANCES;
BENCHMARK(BM_sheet_face_every_table) TOLERANCES;

}  // namespace
