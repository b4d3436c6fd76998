// Swept and spun faces through the import's faceting: the elliptic prism
// (a swept closed rational section) and the spun sphere (a rational half
// circle turned a whole turn), received from their transmit files and
// faceted by `GM_TOPOL_facet` with the options `Import` builds for a chord
// tolerance of 0.1, 0.01 and 0.002 mm (the argument is the tolerance in
// micrometres), beside the sheet face of the B-spline solid faceted alone
// as the yardstick. Reported per run: the time per triangle and the
// triangles.
//
// Target (release build): the time per triangle of each body within twice
// that of the sheet face at the same tolerance.
//
// Rolling-ball blends: the block with one edge rounded (a line spine) and
// the cylinder with its top edge rounded (a circle spine), beside the plain
// cylinder r 25 h 50: target, the time per triangle of each within twice
// the cylinder's at the same tolerance.

#include <benchmark/benchmark.h>

#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include <cstdlib>
#include <string>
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

std::vector<int> receive(const char* file)
{
    const std::string key = data_folder + "/" + file;
    int n = 0;
    int* tags = nullptr;
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0) return {};
    std::vector<int> parts(tags, tags + n);
    std::free(tags);
    return parts;
}

void free_tables(GM_facet_tables& t)
{
    void* arrays[] = {t.facet_fin.array, t.fin_fin.array,    t.fin_data.array,  t.data_point.array,
                      t.data_normal.array, t.data_param.array, t.point_vec.array, t.normal_vec.array,
                      t.param_uv.array,  t.param_dp.array,   t.param_d2p.array, t.facet_face.array,
                      t.table_12.array,  t.fin_entity.array, t.table_14.array,  t.facet_notes.array};
    for (void* a : arrays)
        if (a != nullptr) GM_MEMORY_free(a);
    t = GM_facet_tables{};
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

void facet_per_triangle(benchmark::State& state, const char* file, bool sheet_alone = false)
{
    start_session_once();
    const double tolerance_mm = static_cast<double>(state.range(0)) / 1000.0;
    const std::vector<int> bodies = receive(file);
    const std::vector<int> parts = sheet_alone ? b_surface_faces(bodies) : bodies;
    if (parts.empty()) {
        state.SkipWithError("the test body (or its sheet face) could not be received");
        return;
    }
    const GM_facet_options options = import_options(tolerance_mm * 0.001);
    // The first faceting finds and keeps what later calls reuse; it is not
    // among the timed iterations.
    {
        GM_facet_tables tables{};
        if (GM_TOPOL_facet(static_cast<int>(parts.size()), parts.data(), nullptr, 0, &options, &tables) == 0)
            free_tables(tables);
    }
    int triangles = 0;
    for (auto _ : state) {
        GM_facet_tables tables{};
        const int code = GM_TOPOL_facet(static_cast<int>(parts.size()), parts.data(), nullptr, 0, &options, &tables);
        if (code != 0) {
            state.SkipWithError("GM_TOPOL_facet failed");
            break;
        }
        state.PauseTiming();
        if (tables.facet_notes.length > 0) {
            // A face that failed is a note, not triangles: nothing to time.
            free_tables(tables);
            state.SkipWithError("a face failed to facet (a note in the tables)");
            break;
        }
        triangles = tables.n_facets;
        free_tables(tables);
        state.ResumeTiming();
    }
    GM_ENTITY_delete(static_cast<int>(bodies.size()), bodies.data());
    state.counters["triangles"] = triangles;
    state.counters["time_per_triangle"] = benchmark::Counter(
        triangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_elliptic_prism(benchmark::State& s) { facet_per_triangle(s, "elliptic_prism.xmt_txt"); }
void BM_spun_sphere(benchmark::State& s) { facet_per_triangle(s, "spun_sphere.xmt_txt"); }
void BM_sheet_face(benchmark::State& s) { facet_per_triangle(s, "bspline_solid.xmt_txt", true); }
void BM_rounded_block(benchmark::State& s) { facet_per_triangle(s, "rounded_block.xmt_txt"); }
void BM_rounded_cylinder(benchmark::State& s) { facet_per_triangle(s, "rounded_cylinder.xmt_txt"); }
void BM_cylinder(benchmark::State& s) { facet_per_triangle(s, "cylinder_r25_h50.xmt_txt"); }

// Tolerances in micrometres: 0.1, 0.01 and 0.002 mm.
#define TOLERANCES ->Arg(100)->Arg(10)->Arg(2)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_elliptic_prism) TOLERANCES;
BENCHMARK(BM_spun_sphere) TOLERANCES;
BENCHMARK(BM_sheet_face) TOLERANCES;
BENCHMARK(BM_rounded_block) TOLERANCES;
BENCHMARK(BM_rounded_cylinder) TOLERANCES;
BENCHMARK(BM_cylinder) TOLERANCES;

}  // namespace
