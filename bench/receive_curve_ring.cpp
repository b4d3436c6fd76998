// Receive of a part whose edges share one curve: a cube with its first edge
// cut into 1,000 to 16,000 collinear edges on the edge's line, all on one
// ring of edges sharing that line, received through `GM_PART_receive` into a
// fresh session on every iteration (session start and stop not timed).
// Items are edges, so a time per item that stays flat as the ring grows shows
// that the checks of the ring cost no more than a walk of it. Beside it, the
// refusal of a cube whose first edge has 1,000 to 16,000 more fins, each
// alone in a loop and ending at no vertex: the checks walk the edge's ring of
// fins from each of its fins before the topology check refuses the part
// (items are fins). Last, the refusal of cubes in which 1,000 to 16,000
// holders head one chain of as many members that only one of them may hold
// (items are holders): faces heading one face's loops, shells heading the
// back shell's faces or the body's edges as wire edges, vertices heading one
// fin chain, lines holding one ring of geometric owners.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <system_error>

#include <unistd.h>

#include "bench/bench_receive.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

// The cube graph the transfer tests build node by node, and its cut edge.
#include "tests/kernel/transfer/cube_fixture.cpp"
#include "tests/kernel/transfer/ringed_cube.h"

namespace {

// The chains that many holders head in the refused cubes.
enum shared_kind { no_sharing = -1, loops_of_a_face, faces_of_a_shell, edges_as_wire_edges, fins_at_a_vertex, owner_ring };

// Builds the cube of `n` holders of one chain of about `n` members.
cube_nodes cube_of_shared_chain(int n, int kind)
{
    using namespace ringed_cube_fixture;
    if (kind == edges_as_wire_edges) {
        cube_nodes cube = build_ringed_cube(n).cube;
        share_shell_chain(cube, n, shell_chain::edges);
        return cube;
    }
    cube_nodes cube = build_cube(false);
    if (kind == loops_of_a_face) {
        add_lone_fins_to_first_edge(cube, n);
        share_loop_chain(cube, n, reinterpret_cast<EDGE_s*>(cube.edges[0])->halfedge->loop->face);
    } else if (kind == faces_of_a_shell) {
        share_loop_chain(cube, n);
        share_shell_chain(cube, n, shell_chain::faces);
    } else if (kind == fins_at_a_vertex) {
        share_vertex_fin_chain(cube, n);
    } else {
        share_geometric_owner_ring(cube, n);
    }
    return cube;
}

// The file of a cube whose ring on one line has `n` edges (or, with
// `fins`, whose first edge has `n` more fins; with `shared`, whose `n`
// holders head one chain), written once.
std::string file_of_ring(int n, bool fins = false, int shared = no_sharing)
{
    static std::map<std::pair<int, int>, std::string> written;
    const int key_kind = shared != no_sharing ? 2 + shared : fins ? 1 : 0;
    const auto known = written.find({n, key_kind});
    if (known != written.end()) return known->second;
    const auto directory = std::filesystem::temp_directory_path() / "receive_curve_ring_bench";
    std::filesystem::create_directories(directory);
    const std::string name =
        (directory / ((shared != no_sharing ? "shared" + std::to_string(shared) + "_" : fins ? "fins" : "ring") +
                      std::to_string(n)))
            .string();
    const std::string own_name = name + "." + std::to_string(getpid());
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) return {};
    ERR_set_printing(0);
    cube_nodes cube;
    if (shared != no_sharing) {
        cube = cube_of_shared_chain(n, shared);
    } else if (fins) {
        cube = build_cube(false);
        ringed_cube_fixture::add_lone_fins_to_first_edge(cube, n);
    } else {
        cube = ringed_cube_fixture::build_ringed_cube(n).cube;
    }
    node* part = cube.body;
    const std::string file = transmit_and_publish(1, &part, own_name, name);
    if (file.empty()) return {};
    return written[{n, key_kind}] = file;
}

void BM_ReceiveEdgesOnOneCurve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_ring(n), n);
}

void BM_RefuseEdgeOfManyFins(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_ring(n, true), n, true);
}

void BM_RefuseChainOfManyHolders(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    static const char* const names[] = {"loops of a face", "faces of a shell", "edges as wire edges",
                                        "fins at a vertex", "ring of geometric owners"};
    state.SetLabel(names[kind]);
    receive_fresh(state, file_of_ring(n, false, kind), n, true);
}

}  // namespace

BENCHMARK(BM_RefuseEdgeOfManyFins)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseChainOfManyHolders)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 4000, 16000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveEdgesOnOneCurve)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
