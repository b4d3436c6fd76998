// Text receive at scale: files of 100, 1,000 and 10,000 coloured unit cubes
// (one part each) and one part of 100,002 faces (16,667 cubes joined into
// one body of many lumps), each received through `GM_PART_receive` into a
// fresh session on every iteration; the session start and stop are not
// timed. Items are parts (faces for the one-part file), so the time per
// item shows how the receive grows with the file. Beside each file, a plain
// loop that splits it into lines and tokens gives the speed of just reading
// the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "bench/bench_receive.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

// The cube graph the transfer tests build node by node.
#include "tests/kernel/transfer/cube_fixture.cpp"

namespace {

std::filesystem::path scratch_directory()
{
    static const std::filesystem::path directory = [] {
        auto d = std::filesystem::temp_directory_path() / "receive_text_bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return directory;
}

// Joins the cubes into the first one: every other cube's solid region,
// front shell, edges, vertices, geometry and colours move into the first
// body, which becomes one body of many lumps; the other bodies, their void
// regions and their colour definitions are freed.
node* join_cubes(const std::vector<cube_nodes>& cubes)
{
    auto* body = reinterpret_cast<BODY_s*>(cubes.front().body);
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(cubes.front().colour_definition);
    REGION_s* void_region = body->region;
    REGION_s* last_region = void_region->next;
    SHELL_s* last_front = void_region->shell;
    EDGE_s* last_edge = reinterpret_cast<EDGE_s*>(cubes.front().edges[11]);
    VERTEX_s* last_vertex = reinterpret_cast<VERTEX_s*>(cubes.front().vertices[7]);
    const auto last_of = [](node* g) {
        while (reinterpret_cast<LINE_s*>(g)->next != nullptr) g = reinterpret_cast<LINE_s*>(g)->next;
        return g;
    };
    POINT_s* last_point = body->boundary_point;
    while (last_point->next != nullptr) last_point = last_point->next;
    node* last_surface = last_of(body->boundary_surface);
    node* last_curve = last_of(body->boundary_curve);
    ATTRIBUTE_s* colour_head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(body->attribute_chains, 1));
    int node_id = body->highest_node_id;
    for (std::size_t k = 1; k < cubes.size(); ++k) {
        auto* other = reinterpret_cast<BODY_s*>(cubes[k].body);
        REGION_s* other_void = other->region;
        REGION_s* solid_region = other_void->next;
        SHELL_s* front = other_void->shell;
        last_region->next = solid_region;
        solid_region->previous = last_region;
        solid_region->body = body;
        last_region = solid_region;
        last_front->next = front;
        front->region = void_region;
        last_front = front;
        solid_region->shell->body = body;
        EDGE_s* first_edge = other->edge;
        last_edge->next = first_edge;
        first_edge->previous = last_edge;
        for (EDGE_s* e = first_edge; e != nullptr; e = e->next) {
            e->owner = reinterpret_cast<node*>(body);
            last_edge = e;
        }
        VERTEX_s* first_vertex = other->vertex;
        last_vertex->next = first_vertex;
        first_vertex->previous = last_vertex;
        for (VERTEX_s* v = first_vertex; v != nullptr; v = v->next) {
            v->owner = reinterpret_cast<node*>(body);
            last_vertex = v;
        }
        last_point->next = other->boundary_point;
        other->boundary_point->previous = last_point;
        while (last_point->next != nullptr) last_point = last_point->next;
        reinterpret_cast<LINE_s*>(last_surface)->next = other->boundary_surface;
        reinterpret_cast<LINE_s*>(other->boundary_surface)->previous = last_surface;
        last_surface = last_of(last_surface);
        reinterpret_cast<LINE_s*>(last_curve)->next = other->boundary_curve;
        reinterpret_cast<LINE_s*>(other->boundary_curve)->previous = last_curve;
        last_curve = last_of(last_curve);
        // The colours join the first body's chain of its one definition.
        auto* other_head = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(other->attribute_chains, 1));
        for (ATTRIBUTE_s* a = other_head;;) {
            a->definition = definition;
            if (a->next_of_type == nullptr) {
                a->next_of_type = colour_head;
                colour_head->previous_of_type = a;
                break;
            }
            a = a->next_of_type;
        }
        colour_head = other_head;
        // Node ids stay distinct in the joined body.
        for (node* n : cubes[k].faces) reinterpret_cast<FACE_s*>(n)->node_id = ++node_id;
        for (node* n : cubes[k].edges) reinterpret_cast<EDGE_s*>(n)->node_id = ++node_id;
        for (node* n : cubes[k].vertices) reinterpret_cast<VERTEX_s*>(n)->node_id = ++node_id;
        auto* other_definition = reinterpret_cast<ATTRIB_DEF_s*>(cubes[k].colour_definition);
        DS_free(other_definition->identifier);
        DS_free(other_definition);
        DS_free(other->attribute_chains);
        DS_free(other_void);
        DS_free(other);
    }
    LIS_set_entries(body->attribute_chains, &colour_head, 1, 1, 2);
    body->highest_node_id = node_id;
    return cubes.front().body;
}

// A cube whose construction chain holds `n` offset surfaces, each the
// offset of the one before, the first of the cube's bottom plane.
void add_offset_chain(cube_nodes& cube, int n)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    node* base = reinterpret_cast<FACE_s*>(cube.faces[0])->surface;
    OFFSET_SURF_s* previous = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<OFFSET_SURF_s*>(DS_alloc_node(OFFSET_SURF_nt, 0, DS_permanent, nullptr));
        s->node_id = body->highest_node_id + 1 + i;
        s->surface = previous != nullptr ? reinterpret_cast<node*>(previous) : base;
        s->offset = 1e-4;
        s->scale = 1.0;
        s->sense = '+';
        s->check = 'U';
        s->u_start = s->u_end = s->v_start = s->v_end = '?';
        s->owner = cube.body;
        if (previous != nullptr) {
            previous->next = reinterpret_cast<node*>(s);
            s->previous = reinterpret_cast<node*>(previous);
        } else {
            body->surface = reinterpret_cast<node*>(s);
        }
        previous = s;
    }
    body->highest_node_id += n;
}

// Writes the file once per program run, in a session of its own, and
// answers its path: `n` coloured cubes as n parts, or joined into one part;
// or (`offsets`) one cube with a chain of n offset surfaces.
std::string file_of_cubes(int n, bool one_part, bool offsets = false)
{
    static std::map<std::tuple<int, bool, bool>, std::string> written;
    const auto known = written.find({n, one_part, offsets});
    if (known != written.end()) return known->second;
    const std::string name =
        (scratch_directory() / ((offsets ? "offsets" : one_part ? "lumps" : "cubes") + std::to_string(n))).string();
    // Written under a name of this process and then renamed into place, so
    // that another run of this program at the same time never reads a file
    // half written.
    const std::string own_name = name + "." + std::to_string(getpid());
    std::filesystem::remove(own_name + ".xmt_txt");
    GM_session_start_options options;
    if (GM_session_start(&options) != 0) return {};
    ERR_set_printing(0);
    std::vector<cube_nodes> cubes;
    std::vector<node*> parts;
    if (offsets) {
        cubes.push_back(build_cube(true));
        add_offset_chain(cubes.front(), n);
        parts.push_back(cubes.front().body);
    } else {
        for (int i = 0; i < n; ++i)
            cubes.push_back(build_cube(true, {0.02 * (i % 100), 0.02 * (i / 100 % 100), 0.02 * (i / 10000)}));
    }
    if (offsets) {
    } else if (one_part) parts.push_back(join_cubes(cubes));
    else
        for (const cube_nodes& c : cubes) parts.push_back(c.body);
    const std::string file = transmit_and_publish(static_cast<int>(parts.size()), parts.data(), own_name, name);
    if (file.empty()) return {};
    return written[{n, one_part, offsets}] = file;
}

void BM_ReceiveBlocks(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    receive_fresh(state, file_of_cubes(n, false), n);
}

void BM_ReceiveOnePartOfFaces(benchmark::State& state)
{
    const int faces = static_cast<int>(state.range(0));
    const int cubes = (faces + 5) / 6;
    receive_fresh(state, file_of_cubes(cubes, true), 6LL * cubes);
}

// One cube with a chain of offset surfaces, each the offset of the one
// before: the receive's checks walk the chain once. The status may be a
// refusal (the conversions of offsets are not all built); the time is what
// it takes either way.
void BM_ReceiveOffsetChain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string file = file_of_cubes(n, false, true);
    if (file.empty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    for (auto _ : state) {
        GM_ERROR_code_t code = 0;
        if (!receive_timed(state, file, &code)) break;
        state.counters["code"] = code;
    }
}

// Splits the file of `n` cubes into lines and blank-separated tokens.
void BM_SplitLines(benchmark::State& state)
{
    const std::string file = file_of_cubes(static_cast<int>(state.range(0)), false);
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        long long lines = 0, tokens = 0;
        bool in_token = false;
        for (const char c : text) {
            if (c == '\n') ++lines;
            const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
            if (!blank && !in_token) ++tokens;
            in_token = !blank;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_ReceiveBlocks)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOnePartOfFaces)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveOffsetChain)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
