// The blend fix on a block of 100 x 60 x 40 mm: its four vertical edges
// rounded by exact rolling balls of 8 mm (four blends that share faces two
// by two but never meet), and all twelve edges by 5 mm (every blend meets
// two others at each end, in eight vertex blends). Each run receives the
// block afresh in a new session and attaches the requests; only
// `BLE_fix_blends` is timed (manual time). "per_edge" is the time per
// blended edge. The first run's blended body must pass the topology check
// (untimed), and every run must blend every edge asked for, or the run
// reports an error.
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

constexpr double block_w = 0.1, block_d = 0.06, block_h = 0.04;  // metres

node* build_block()
{
    polyhedron_builder b(polyhedron_builder::box_corners(block_w, block_d, block_h));
    b.add_box_faces();
    return b.finish();
}

// The block written once per program run; "" when it could not be.
const std::string& block_file()
{
    static const std::string file =
        bench_write_afresh(bench_scratch_folder("blend_fix_block_bench"), "block",
                           [](const std::string& stem) { return write_part_file(build_block(), stem); });
    return file;
}

bool is_vertical(const EDGE_s* e)
{
    const vector a = e->halfedge->vertex->point->pvec;
    const vector b = e->halfedge->other->vertex->point->pvec;
    return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9;
}

// Attaches a rolling-ball request of the range to every edge the filter
// takes; answers how many.
int request_blends(BODY_s* body, double range, bool vertical_only)
{
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        if (e->halfedge == nullptr || e->halfedge->other == nullptr || (vertical_only && !is_vertical(e))) continue;
        if (bench_request_rolling_ball(e, range)) ++n;
    }
    return n;
}

// state.range(0): 1 the four vertical edges at 8 mm, 0 all twelve at 5 mm.
void BM_blend_block(benchmark::State& state)
{
    const bool vertical_only = state.range(0) == 1;
    const double range = vertical_only ? 0.008 : 0.005;
    const std::string& file = block_file();
    if (file.empty()) {
        state.SkipWithError("the block could not be written");
        return;
    }
    bench_blend_tally tally;
    const auto request = [&](BODY_s* body) { return request_blends(body, range, vertical_only); };
    for (auto _ : state) {
        if (!bench_blend_fix_pass(state, file, "the block", request, tally)) break;
        // Vertex blend faces come on top of one face per edge.
        if (!tally.result || tally.n_coded != 0 || tally.blend_faces < tally.edges) {
            static std::string message;  // outlives the run that reports it
            message = "the fix blended " + std::to_string(tally.blend_faces) + " faces for " +
                      std::to_string(tally.edges) + " edges (first failure code " + std::to_string(tally.first_code) +
                      ")";
            state.SkipWithError(message.c_str());
            break;
        }
    }
    state.SetLabel(vertical_only ? "four vertical edges, 8 mm" : "all twelve edges, 5 mm");
    state.counters["edges"] = tally.edges;
    state.counters["blend_faces"] = tally.blend_faces;
    state.counters["per_edge"] =
        benchmark::Counter(tally.edges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_blend_block)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
