// Time of the nearest point of a 24-face block (a prism of unit height
// over a regular 22-gon of unit radius, built by the Euler operators with
// points, lines and planes) from 1000 query points spread in and around
// it. One iteration runs the 1000 searches; items are queries, so the
// figure per item is the time of one query. A search whose road fails
// reports that as its error instead of a figure.
#include "kernel/check/clo.h"

#include "bench/bench_kernel.h"
#include "kernel/data/ds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds a prism once and times nearest-point searches against it. The topology is made first,
// while a map from vertex to position stands in for geometry; points, lines and planes are then
// derived from that map and attached. The benchmark checks the face count, prepares the query
// points outside the timing loop and runs each search in its own temporary frame under error
// protection. A raised error or an empty search ends the run with a message.
constexpr int n_sides = 22;
constexpr int n_queries = 1000;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// Walks the fins that end at the vertex and returns the first whose loop lies on the given face,
// or null if there is none. Fins without a loop are passed over.
HALFEDGE_s* fin_at(const VERTEX_s* v, const FACE_s* face)
{
    for (HALFEDGE_s* h = v->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->loop != nullptr && h->loop->face == face) return h;
    return nullptr;
}

std::vector<FACE_s*> faces_of(const BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (FACE_s* f = sh->face; f != nullptr; f = f->next) out.push_back(f);
    return out;
}

// Two fins, in one loop, ending at v and at w.
std::pair<HALFEDGE_s*, HALFEDGE_s*> fins_sharing_loop(const BODY_s* body, const VERTEX_s* v, const VERTEX_s* w)
{
    for (FACE_s* f : faces_of(body))
        for (const LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            // Both start at null for each loop, so a pair is never put together from two different
            // loops.
            HALFEDGE_s *a = nullptr, *b = nullptr;
            for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
                if (a == nullptr && h->vertex == v) a = h;
                if (b == nullptr && h->vertex == w) b = h;
            }
            if (a != nullptr && b != nullptr) return {a, b};
        }
    return {nullptr, nullptr};
}

// Sums the cross products of successive corners, which gives a vector along the loop's normal,
// then flips it for a '-' face and scales it to unit length. The unit square (0,0), (1,0), (1,1),
// (0,1) sums to (0,0,2), hence (0,0,1). Only the first loop is read, and each of its vertices must
// already be in the map, because a lookup of a missing one would insert a zero position.
vector newell(const FACE_s* face, std::map<VERTEX_s*, vector>& at)
{
    vector sum{0, 0, 0};
    const std::vector<HALFEDGE_s*> fins = EUL__fins_of_loop(face->loop);
    for (std::size_t k = 0; k < fins.size(); ++k)
        sum = sum + cross(at[fins[k]->vertex], at[fins[(k + 1) % fins.size()]->vertex]);
    if (face->sense == '-') sum = -sum;
    return (1.0 / std::sqrt(dot(sum, sum))) * sum;
}

// The body is built on the first call and kept in a static, so later calls return the same one.
BODY_s* block()
{
    static BODY_s* body = [] {
        bench_evaluation_once();
        EUL__init_tag_keeping();
        PARTITION_s* partition = MOD_make_partition(false);
        BODY_s* b = EUL_make_empty_body(partition);
        REGION_s* inside = EUL_make_face_region(b->region);
        EUL_set_region_type(inside, true);
        EUL_set_body_type(b, EUL_solid_body);
        FACE_s* face = nullptr;
        for (SHELL_s* sh = inside->shell; sh != nullptr && face == nullptr; sh = sh->next) face = sh->face;

        // The base polygon: a loop of edges closed into two faces.
        std::map<VERTEX_s*, vector> at;
        std::vector<VERTEX_s*> base;
        LOOP_s* loop = EUL_make_vertex_loop(face);
        HALFEDGE_s* h0 = loop->halfedge;
        HALFEDGE_s* tip = h0;
        auto corner = [](int k) {
            const double a = 2.0 * 3.14159265358979323846 * k / n_sides;
            return vector{std::cos(a), std::sin(a), 0.0};
        };
        base.push_back(h0->vertex);
        at[h0->vertex] = corner(0);
        for (int k = 1; k < n_sides; ++k) {
            // Each call lengthens the open chain by an edge and a vertex, and the new vertex's fin
            // becomes the tip for the next call.
            VERTEX_s* w = EUL_make_edge_vertex(tip);
            base.push_back(w);
            at[w] = corner(k);
            tip = w->halfedge;
        }
        // The chain has 21 edges here; this one closes the ring of 22 and splits the face in two.
        HALFEDGE_s* p = EUL_make_edge_face(tip, h0);
        FACE_s* upper = p->other->loop->face;

        // A spur up from each corner, the tips joined into the side faces.
        std::vector<VERTEX_s*> tips;
        for (VERTEX_s* v : base) {
            // A base corner has fins on both faces, so the fin is picked by face to make all spurs
            // grow into the upper one.
            VERTEX_s* t = EUL_make_edge_vertex(fin_at(v, upper));
            tips.push_back(t);
            at[t] = at[v] + vector{0, 0, 1};
        }
        for (int k = 0; k < n_sides; ++k) {
            // Neighbouring tips share just one loop at each step, and every join cuts one side
            // face off it. The 22 joins bring the 2 faces to 24, the last one leaving the top.
            auto [a, z] = fins_sharing_loop(b, tips[k], tips[(k + 1) % n_sides]);
            EUL_make_edge_face(a, z);
        }

        // Normals out of the solid: mirror the positions when the loops run
        // the other way.
        const vector centre{0, 0, 0.5};
        // The centre lies inside the convex prism, so a normal pointing out has a positive product
        // with the offset from centre to face. The sum is about 22.8 when the loops run the right
        // way and about -22.8 when they are reversed.
        double outward = 0.0;
        for (FACE_s* f : faces_of(b)) {
            vector mid{0, 0, 0};
            const std::vector<HALFEDGE_s*> fins = EUL__fins_of_loop(f->loop);
            for (HALFEDGE_s* h : fins) mid = mid + at[h->vertex];
            mid = (1.0 / static_cast<double>(fins.size())) * mid;
            outward += dot(newell(f, at), mid - centre);
        }
        // Negating y reverses every loop's direction yet gives the same prism, since the polygon
        // is symmetric about the x axis. It must happen before any geometry is made from the
        // positions.
        if (outward < 0)
            for (auto& [v, position] : at) position.y = -position.y;

        for (auto& [v, position] : at) MOD_attach_geometry(as_node(v), as_node(EUL_create_point(position, DS_permanent)), 0);
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            // The line runs from the other fin's vertex to this fin's vertex, so its direction
            // follows the edge's own halfedge.
            const vector s = at[e->halfedge->other->vertex], t = at[e->halfedge->vertex];
            const vector d = t - s;
            MOD_attach_geometry(as_node(e), as_node(GDS_create_line(s, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0);
        }
        for (FACE_s* f : faces_of(b)) {
            const vector normal = newell(f, at);
            const vector q0 = at[f->loop->halfedge->vertex];
            const vector q1 = at[f->loop->halfedge->forward->vertex];
            vector x = q1 - q0;
            // Removes what rounding leaves of the normal in the edge direction, so that the
            // plane's x axis is perpendicular to it.
            x = x - dot(x, normal) * normal;
            x = (1.0 / std::sqrt(dot(x, x))) * x;
            MOD_attach_geometry(as_node(f), as_node(GDS_create_plane(q0, normal, DS_permanent, x)), 0);
        }
        return b;
    }();
    return body;
}

// Query points spread over [-1.5, 1.5]^2 x [-0.5, 1.5] by a fixed sequence.
std::vector<vector> queries()
{
    std::vector<vector> out;
    unsigned state = 12345u;
    auto next = [&state] {
        // Unsigned arithmetic wraps, so the sequence repeats exactly; the 16 bits taken give a
        // value from 0 to 1, both ends included.
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < n_queries; ++i) out.push_back({3.0 * next() - 1.5, 3.0 * next() - 1.5, 2.0 * next() - 0.5});
    return out;
}

void BM_nearest_point_of_24_face_block(benchmark::State& state)
{
    BODY_s* body = block();
    if (faces_of(body).size() != 24u) {
        state.SkipWithError("the block does not have 24 faces");
        return;
    }
    const std::vector<vector> points = queries();
    for (auto _ : state) {
        std::string missing;
        int failures = 0;
        for (const vector& P : points) {
            // Temporary nodes are confined to one query instead of piling up over the thousand.
            DS_temp_scope frame;
            ERR_protect(
                [&] {
                    CLO_entity_set set{};
                    CLO_set_up_single_entity(&set, as_node(body), null_vector, nullptr, nullptr);
                    CLO_options options{false, false, RES_linear(), RES_ten_size(), 0.0};
                    CLO_results results{};
                    CLO_reset_results(&results);
                    CLO_solution query{};
                    CLO_point_solution(&query, P);
                    // An empty search is only counted and the pass goes on, whereas a raised error
                    // stops it at that point.
                    if (CLO_point_entity(&results, &options, &query, &set) != CLO_status_found) ++failures;
                    benchmark::DoNotOptimize(results.best);
                    return 0;
                },
                [&](const ERR_record& r) {
                    missing = r.routine;
                    return 0;
                });
            if (!missing.empty()) break;
        }
        if (!missing.empty() || failures != 0) {
            state.SkipWithError(missing.empty() ? "a search found nothing" : (missing + " failed").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n_queries);
    // Rate and invert together give time divided by queries: 10 iterations in 2 s are 10,000
    // queries, or 0.0002 s each.
    state.counters["seconds_per_query"] = benchmark::Counter(static_cast<double>(state.iterations() * n_queries),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
}

BENCHMARK(BM_nearest_point_of_24_face_block)->Unit(benchmark::kMillisecond);

}  // namespace
