// The rendered road against the table road: the lone sphere (r 30 mm) and
// the cylinder (r 25, h 50 mm) faceted with the options `Import` builds,
// once by `GM_TOPOL_facet` into the tables and once by
// `GM_TOPOL_render_facet` into a graphical output that does nothing (the
// sphere with strips of at most 7 triangles and without). The argument is
// the chord tolerance in micrometres. Reported per run: the triangles (or
// strips) sent.
//
// Target (release build): each rendering at most 1.15 times the table
// road's time for the same body and tolerance on the same machine.

#include <benchmark/benchmark.h>

#include "kernel/facet/ren.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include <cstdlib>
#include <string>

namespace {

using import_mesh::import_options;

const std::string data_folder = std::string(GRAVOLITH_TEST_DATA) + "/transfer";

long long segments_sent = 0;

void do_nothing(const int* type, const int*, const int*, const int*, const double*, const int*, const int*,
                int* status)
{
    if (*type == 2016 || *type == 2024) ++segments_sent;
    *status = 0;
}

int part_of(const char* file)
{
    static const bool started = [] {
        GM_session_start_options options;
        return GM_session_start(&options) == 0;
    }();
    if (!started) return 0;
    int n = 0;
    int* tags = nullptr;
    const std::string key = data_folder + "/" + file;
    if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n, &tags) != 0 || n < 1) return 0;
    const int part = tags[0];
    std::free(tags);
    return part;
}

GM_facet_render_options render_options(double tolerance, int strip)
{
    const GM_facet_options base = import_options(tolerance);
    GM_facet_render_options o{};
    o.shape = base.shape;
    o.match = base.match;
    o.view_dependence = base.view_dependence;
    o.view_test = base.view_test;
    o.max_facet_sides = base.max_facet_sides;
    o.use_tol1_dist = o.use_tol2_dist = o.use_tol3_dist = 1;
    o.tol1_dist = o.tol2_dist = o.tol3_dist = tolerance;
    o.choice.normals_token = GM_facet_normals_yes;
    if (strip > 0) {
        o.choice.option_token = GM_facet_option_yes;
        o.choice.option_value = strip;
    }
    return o;
}

void tables(benchmark::State& state, const char* file)
{
    const int part = part_of(file);
    if (part == 0) {
        state.SkipWithError("no part");
        return;
    }
    const GM_facet_options options = import_options(state.range(0) * 1e-6);
    int triangles = 0;
    for (auto _ : state) {
        GM_facet_tables t{};
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &t) != 0) {
            state.SkipWithError("GM_TOPOL_facet failed");
            return;
        }
        triangles = t.n_facets;
        for (void* a : {static_cast<void*>(t.facet_fin.array), static_cast<void*>(t.fin_data.array),
                        static_cast<void*>(t.data_point.array), static_cast<void*>(t.data_normal.array),
                        static_cast<void*>(t.point_vec.array), static_cast<void*>(t.normal_vec.array),
                        static_cast<void*>(t.facet_face.array), static_cast<void*>(t.facet_notes.array)})
            if (a != nullptr) GM_MEMORY_free(a);
    }
    state.counters["triangles"] = triangles;
}

void rendered(benchmark::State& state, const char* file, int strip)
{
    const int part = part_of(file);
    if (part == 0) {
        state.SkipWithError("no part");
        return;
    }
    const GM_facet_render_options options = render_options(state.range(0) * 1e-6, strip);
    REN_go_table() = {do_nothing, do_nothing, do_nothing};
    for (auto _ : state) {
        segments_sent = 0;
        if (GM_TOPOL_render_facet(1, &part, nullptr, 0, &options) != 0) {
            state.SkipWithError("GM_TOPOL_render_facet failed");
            break;
        }
    }
    REN_reset_go_table();
    state.counters["sent"] = static_cast<double>(segments_sent);
}

void sphere_tables(benchmark::State& s) { tables(s, "sphere_r30.xmt_txt"); }
void sphere_rendered(benchmark::State& s) { rendered(s, "sphere_r30.xmt_txt", 0); }
void sphere_rendered_in_strips(benchmark::State& s) { rendered(s, "sphere_r30.xmt_txt", 7); }
void cylinder_tables(benchmark::State& s) { tables(s, "cylinder_r25_h50.xmt_txt"); }
void cylinder_rendered(benchmark::State& s) { rendered(s, "cylinder_r25_h50.xmt_txt", 0); }

}  // namespace

BENCHMARK(sphere_tables)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(sphere_rendered)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(sphere_rendered_in_strips)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(cylinder_tables)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(cylinder_rendered)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);
