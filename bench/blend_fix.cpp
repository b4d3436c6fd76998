// The blend fix on a plate of 4 x 4 square bosses (10 mm cubes on a 10 mm
// plate at 20 mm pitch) whose 64 top edges are blended by exact rolling
// balls of 0.5 mm, a twentieth of a boss. Each run receives the plate
// afresh in a new session and attaches the requests; only `BLE_fix_blends`
// is timed (manual time). "per_edge" is the time per blended edge. The
// first run's blended body must pass the topology check (untimed), or the
// run reports an error.
#include <benchmark/benchmark.h>

#include "bench/bench_blend.h"
#include "bench/bench_files.h"
#include "kernel/interface/gm_session.h"
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int boss_rows = 4, boss_columns = 4;
constexpr double boss_top_z = 0.02;  // metres
constexpr double blend_range = 0.0005;

// The plate written once per program run; "" when it could not be.
const std::string& plate_file()
{
    static const std::string file =
        bench_write_afresh(bench_scratch_folder("blend_fix_bench"), "bosses", [](const std::string& stem) {
            return write_part_file(build_plate_with_bosses(boss_rows, boss_columns), stem);
        });
    return file;
}

bool on_boss_top(const HALFEDGE_s* he) { return std::fabs(he->vertex->point->pvec.z - boss_top_z) < 1e-9; }

// Attaches an exact rolling-ball request to every edge along a boss top;
// answers how many.
int request_boss_blends(BODY_s* body)
{
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const HALFEDGE_s* he = e->halfedge;
        if (he == nullptr || he->vertex == nullptr || !on_boss_top(he) || !on_boss_top(he->other)) continue;
        if (bench_request_rolling_ball(e, blend_range)) ++n;
    }
    return n;
}

void BM_blend_boss_tops(benchmark::State& state)
{
    const std::string& file = plate_file();
    if (file.empty()) {
        state.SkipWithError("the plate could not be written");
        return;
    }
    bench_blend_tally tally;
    for (auto _ : state) {
        if (!bench_blend_fix_pass(state, file, "the plate", request_boss_blends, tally)) break;
        if (!tally.result || tally.blend_faces != tally.edges) {
            static std::string message;  // outlives the run that reports it
            message = "the fix blended " + std::to_string(tally.blend_faces) + " of " + std::to_string(tally.edges) +
                      " edges (first failure code " + std::to_string(tally.first_code) + ")";
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.counters["edges"] = tally.edges;
    state.counters["blend_faces"] = tally.blend_faces;
    state.counters["per_edge"] =
        benchmark::Counter(tally.edges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_blend_boss_tops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
