// The data-structure check of a whole part (full mode, with connectedness)
// on cubes whose six faces are split into n x n grids of square faces: about
// 1,000, 4,000 and 16,000 faces. The check is linear in the number of nodes,
// so the time per node ("per_node") should stay about the same across sizes.
#include <benchmark/benchmark.h>

#include <map>
#include <tuple>
#include <vector>

#include "kernel/check/tch.h"
#include "bench/bench_receive.h"
#include "kernel/interface/gm_session.h"

namespace {

// The type number and T must name the same kind of node: the cast is unchecked, and a mismatch
// would write fields at the wrong offsets.
template <class T>
T* alloc(int type)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_permanent, nullptr));
}
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The count covers every node made for the part, with or without an identifier, and is the divisor
// of the time per node.
struct grid_cube {
    BODY_s* body = nullptr;
    long nodes = 0;
};

// A solid whose surface is the lattice cube [0, n]^3 split into unit
// squares; topology only (no geometry), fins ending at their vertex, each
// loop running anticlockwise seen from outside.
grid_cube build_grid_cube(int n)
{
    grid_cube out;
    long count = 0;
    // Every node that carries an identifier gets the next one, as a
    // received part's nodes have them; the body records the highest.
    int ids = 0;
    auto make = [&](auto* p) {
        ++count;
        // The test is settled at compile time for each node type, so a type without a node_id
        // field still compiles and is counted, but takes no identifier.
        if constexpr (requires { p->node_id; }) p->node_id = ++ids;
        return p;
    };
    auto* body = make(alloc<BODY_s>(BODY_nt));
    body->body_type = 1;
    body->res_size = 1000.0;
    body->res_linear = 1e-8;
    auto* void_region = make(alloc<REGION_s>(REGION_nt));
    auto* solid_region = make(alloc<REGION_s>(REGION_nt));
    // Each face of the cube separates the two regions, so it belongs to both shells: front bounds
    // the void outside and back bounds the solid inside.
    auto* front = make(alloc<SHELL_s>(SHELL_nt));
    auto* back = make(alloc<SHELL_s>(SHELL_nt));
    void_region->body = solid_region->body = body;
    void_region->type = 'V';
    solid_region->type = 'S';
    void_region->next = solid_region;
    solid_region->previous = void_region;
    void_region->shell = front;
    solid_region->shell = back;
    front->region = void_region;
    back->region = solid_region;
    back->body = body;
    body->region = void_region;
    body->shell = back;

    std::map<std::tuple<int, int, int>, VERTEX_s*> vertices;
    VERTEX_s* last_vertex = nullptr;
    auto vertex_at = [&](int x, int y, int z) {
        // Looking up a new position inserts a null entry, and the reference lets the new vertex be
        // stored straight into it. Squares that meet at a lattice point therefore share one
        // vertex, also across the cube's edges. For n = 13 this makes 6 * 169 + 2 = 1,016
        // vertices.
        VERTEX_s*& v = vertices[{x, y, z}];
        if (v == nullptr) {
            v = make(alloc<VERTEX_s>(VERTEX_nt));
            v->owner = N(body);
            v->previous = last_vertex;
            if (last_vertex != nullptr)
                last_vertex->next = v;
            else
                body->vertex = v;
            last_vertex = v;
        }
        return v;
    };
    // The key holds the two end vertices with the lower address first, so both directions of
    // travel find the same edge.
    std::map<std::pair<VERTEX_s*, VERTEX_s*>, EDGE_s*> edges;
    EDGE_s* last_edge = nullptr;
    FACE_s* last_face = nullptr;

    // One side of the cube: o is its corner in units of n, and u and v are the grid directions.
    // The cross product of u and v must point out of the cube, as this is what makes the loops run
    // anticlockwise. For the first frame, (0, 1, 0) x (1, 0, 0) = (0, 0, -1), outward at z = 0.
    struct frame {
        int o[3], u[3], v[3];
    };
    const frame frames[6] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const frame& f : frames) {
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                const int corner[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
                VERTEX_s* vs[4];
                for (int k = 0; k < 4; ++k) {
                    int p[3];
                    // With n = 13, the last frame and corner (3, 4), this gives the lattice point
                    // (13, 3, 4).
                    for (int d = 0; d < 3; ++d) p[d] = f.o[d] * n + f.u[d] * corner[k][0] + f.v[d] * corner[k][1];
                    vs[k] = vertex_at(p[0], p[1], p[2]);
                }
                auto* face = make(alloc<FACE_s>(FACE_nt));
                auto* loop = make(alloc<LOOP_s>(LOOP_nt));
                face->shell = back;
                face->front_shell = front;
                face->loop = loop;
                face->sense = '+';
                loop->face = face;
                face->previous = last_face;
                face->previous_front = last_face;
                // The face is appended to two chains at once, next for the back shell and
                // next_front for the front shell, so both list the same faces in the same order.
                // The first face becomes the head of both.
                if (last_face != nullptr) {
                    last_face->next = face;
                    last_face->next_front = face;
                } else {
                    back->face = face;
                    front->front_face = face;
                }
                last_face = face;
                HALFEDGE_s* fins[4];
                for (int k = 0; k < 4; ++k) {
                    VERTEX_s* from = vs[k];
                    VERTEX_s* to = vs[(k + 1) % 4];
                    auto* fin = make(alloc<HALFEDGE_s>(HALFEDGE_nt));
                    fins[k] = fin;
                    fin->loop = loop;
                    fin->vertex = to;
                    // Neighbouring squares run along their shared edge in opposite directions, so
                    // one of its two fins goes from the lower to the higher address and is '+',
                    // and the other is '-'.
                    const bool plus = from < to;
                    fin->sense = plus ? '+' : '-';
                    EDGE_s*& edge = edges[{plus ? from : to, plus ? to : from}];
                    if (edge == nullptr) {
                        edge = make(alloc<EDGE_s>(EDGE_nt));
                        edge->owner = N(body);
                        edge->previous = last_edge;
                        if (last_edge != nullptr)
                            last_edge->next = edge;
                        else
                            body->edge = edge;
                        last_edge = edge;
                    }
                    fin->edge = edge;
                    // The edge must end up pointing at its '+' fin, whichever of the two is made
                    // first. If '-' comes first it is parked on the edge, and the '+' fin later
                    // replaces it and links the pair. If '+' comes first it stays, and the '-' fin
                    // only links to it.
                    if (plus) {
                        HALFEDGE_s* minus = edge->halfedge;  // parked there until the primary comes
                        edge->halfedge = fin;
                        if (minus != nullptr) fin->other = minus, minus->other = fin;
                    } else if (edge->halfedge != nullptr) {
                        fin->other = edge->halfedge;
                        edge->halfedge->other = fin;
                    } else {
                        edge->halfedge = fin;
                    }
                    // The fin is pushed on the front of the list of fins that end at this vertex,
                    // so the vertex points at the newest one.
                    fin->next_at_vx = to->halfedge;
                    to->halfedge = fin;
                }
                // The ring is closed in a second pass because each fin needs its neighbours to
                // exist. Adding 3 modulo 4 steps back by one: fin 0 gets fin 3 behind it.
                for (int k = 0; k < 4; ++k) {
                    fins[k]->forward = fins[(k + 1) % 4];
                    fins[k]->backward = fins[(k + 3) % 4];
                }
                loop->halfedge = fins[0];
            }
        }
    }
    // This has to wait until the last node is made, when ids holds the highest identifier given
    // out.
    body->highest_node_id = ids;
    out.body = body;
    out.nodes = count;
    return out;
}

void BM_check_grid_cube(benchmark::State& state)
{
    bench_session_once();
    // The part is built before the timed loop, so only the check itself is measured.
    const grid_cube cube = build_grid_cube(static_cast<int>(state.range(0)));
    int result = 0;
    for (auto _ : state) {
        result = TCH_check_part(N(cube.body), false, true);
        benchmark::DoNotOptimize(result);
    }
    // Tested once after the loop, on the answer of the last iteration, so it adds nothing to the
    // timing.
    if (result != 0) state.SkipWithError("the grid cube did not pass the check");
    state.counters["faces"] = 6.0 * static_cast<double>(state.range(0) * state.range(0));
    state.counters["nodes"] = static_cast<double>(cube.nodes);
    // The rate flag multiplies the node count by the iterations and divides by the time; the
    // inversion turns that into seconds per node. A check of 10 ms on 10,000 nodes would show as 1
    // microsecond.
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(cube.nodes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

// n = 13, 26, 52: 1,014, 4,056 and 16,224 faces.
BENCHMARK(BM_check_grid_cube)->Arg(13)->Arg(26)->Arg(52)->Unit(benchmark::kMillisecond);
