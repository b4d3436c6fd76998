// The faceting of bodies whose cost grows with one count, at three sizes a
// factor of ten apart: a polyhedral torus of 1,000, 10,000 and 100,000
// planar faces in one shell (the shell road's choice of the next face), a
// prism of 1,000, 10,000 and 100,000 sides (two loops of that many edges:
// closing a net and cleaving its facet), and a plate with 100, 1,000 and
// 10,000 round holes (one facet with that many inner loops, and the point
// location among many facets). The bodies are built by the test fixture,
// written once per program run and received; each is faceted by
// `GM_TOPOL_facet` with the options `Import` builds for 0.01 mm. Reported:
// the time per face (per side, per hole), the first call's alone, and the
// triangles.
//
// Target (release build): the time per item at the largest size within
// twice that at the smallest, that is cost linear (or n log n) in the count.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "tests/kernel/facet/import_options.h"

#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <time.h>
#include <utility>

namespace {

using import_mesh::import_options;
using import_mesh::unavailable_met;

enum class shape { torus, prism, plate };

std::filesystem::path scratch_directory()
{
    static const std::filesystem::path directory = bench_scratch_folder("facet_scaling_bench");
    return directory;
}

// The body of `count` items, built and written once per program run in a
// session of its own; "" when it could not be written.
std::string file_of(shape kind, int count)
{
    static std::map<std::pair<shape, int>, std::string> written;
    const auto known = written.find({kind, count});
    if (known != written.end()) return known->second;
    const char* names[] = {"torus", "prism", "plate"};
    const std::string name = names[static_cast<int>(kind)] + std::to_string(count);
    const std::string file = bench_write_afresh(scratch_directory(), name, [&](const std::string& stem) {
        node* body = nullptr;
        switch (kind) {
        case shape::torus: {
            // As near square as the count allows: 50 x 20, 200 x 50, 500 x 200.
            const int across = count == 1000 ? 20 : count == 10000 ? 50 : 200;
            body = build_polyhedral_torus(count / across, across);
            break;
        }
        case shape::prism: body = build_prism(count); break;
        case shape::plate: {
            const int rows = count == 100 ? 10 : count == 1000 ? 25 : 100;
            body = build_plate_with_holes(rows, count / rows);
            break;
        }
        }
        return write_part_file(body, stem);
    });
    return written[{kind, count}] = file;
}

void facet_body(benchmark::State& state, shape kind)
{
    const int count = static_cast<int>(state.range(0));
    const std::string file = file_of(kind, count);
    const int part = bench_session_with_part(state, file, "the body");
    if (part == 0) return;
    const GM_facet_options options = import_options(1e-5);
    int triangles = 0, notes = 0;
    // The first faceting of a freshly received body also finds and keeps
    // what later calls reuse; it is timed on its own.
    const double first_start = bench_thread_seconds();
    {
        GM_facet_tables tables{};
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables) == 0) bench_free_tables(tables);
    }
    const double first_call = bench_thread_seconds() - first_start;
    for (auto _ : state) {
        GM_facet_tables tables{};
        if (GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables) != 0) {
            state.SkipWithError("GM_TOPOL_facet failed");
            break;
        }
        triangles = tables.n_facets;
        notes = tables.facet_notes.length / 2;
        state.PauseTiming();
        bench_free_tables(tables);
        state.ResumeTiming();
    }
    GM_ENTITY_delete(1, &part);
    GM_session_stop();
    state.counters["time_per_item"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["first_call_per_item_us"] = first_call * 1e6 / count;
    state.counters["triangles"] = triangles;
    state.counters["notes"] = notes;
}

void BM_torus_faces(benchmark::State& s) { facet_body(s, shape::torus); }
void BM_prism_sides(benchmark::State& s) { facet_body(s, shape::prism); }
void BM_plate_holes(benchmark::State& s) { facet_body(s, shape::plate); }

BENCHMARK(BM_torus_faces)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_prism_sides)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plate_holes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
