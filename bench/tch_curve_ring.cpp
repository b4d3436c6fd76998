// The data-structure check of a whole part (full mode, with connectedness)
// on a cube whose first edge is cut into 1,000 to 16,000 collinear edges on
// the edge's line, all on one ring of edges sharing that line. Items are
// edges: a time per item that stays about the same as the ring grows shows
// that each edge's place on its curve's ring costs no walk of the ring.
#include <benchmark/benchmark.h>

#include "kernel/base/err.h"
#include "kernel/check/tch.h"
#include "bench/bench_receive.h"
#include "kernel/interface/gm_session.h"

// The cube graph the transfer tests build node by node, and its cut edge.
#include "tests/kernel/transfer/cube_fixture.cpp"
#include "tests/kernel/transfer/ringed_cube.h"

namespace {

void BM_CheckPartOfEdgesOnOneCurve(benchmark::State& state)
{
    bench_session_once();
    const int n = static_cast<int>(state.range(0));
    const ringed_cube_fixture::ringed_cube c = ringed_cube_fixture::build_ringed_cube(n);
    int result = 0;
    for (auto _ : state) {
        result = TCH_check_part(c.cube.body, false, true);
        benchmark::DoNotOptimize(result);
    }
    if (result != 0) state.SkipWithError("the cube did not pass the check");
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_CheckPartOfEdgesOnOneCurve)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
