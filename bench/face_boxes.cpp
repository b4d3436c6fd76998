// Face boxes and face parameter boxes per second, computed (every cache of
// the face, its loops, halfedges and edges cleared before each request) and
// cached (the same request again), over the faces of the shipped example
// parts and over one B-surface face bounded by its four border rows. Items
// are faces. Faces whose boxes need a not-available failure are left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/model/mod.h"

namespace {

// Times two box requests on faces, either after wiping their caches or with the caches left in
// place. The first use of faces() starts the session, loads the parts, builds a sheet face by hand
// and keeps the faces on which both requests succeed. Each BM_ function then hands one set and one
// request to run(), which does the timing. The sets are shared by the benchmarks, so run() fills
// the caches itself before it starts to measure.
node* as_node(void* p) { return static_cast<node*>(p); }

// Walks from the face to its loops, their halfedges and the edges below them. A cache left
// standing at one of these levels would let a computed run reuse earlier work. An edge used by two
// halfedges of the face is simply unset at both.
void clear_caches(FACE_s* face)
{
    MOD_unset_box(as_node(face));
    MOD_unset_face_marks(face);
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        MOD_unset_loop_marks(loop);
        HALFEDGE_s* h = loop->halfedge;
        // The ring normally ends when it comes back to its first halfedge. A null link also ends
        // it, and the guard stops a ring that never closes on its start after 100,000 steps.
        for (int guard = 0; h != nullptr && guard < 100000; ++guard) {
            MOD_unset_halfedge_marks(h);
            if (h->edge != nullptr) MOD_unset_box(as_node(h->edge));
            h = h->forward;
            if (h == loop->halfedge) break;
        }
    }
}

// Answers up to 2 count as a box obtained; the box itself is dropped.
bool face_box(FACE_s* face)
{
    box b{};
    return BOX_topol_item(&b, as_node(face), 0) <= 2;
}

// Here the single answer 1 counts as success.
bool parameter_box(FACE_s* face)
{
    interval u{}, v{};
    return QTP_parameter_box(&u, &v, as_node(face), 1, nullptr) == 1;
}

// True when the request runs without a kernel failure.
template <class Fn>
bool runs(Fn&& fn)
{
    // A kernel failure inside fn goes to the second function, which turns it into false, so one
    // bad face does not end the program.
    return ERR_protect([&] { return fn(); }, [](const ERR_record&) { return false; });
}

VERTEX_s* vertex(vector at)
{
    auto* v = reinterpret_cast<VERTEX_s*>(DS_alloc_node(VERTEX_nt, 0, DS_temporary, nullptr));
    auto* p = reinterpret_cast<POINT_s*>(DS_alloc_node(POINT_nt, 0, DS_temporary, nullptr));
    p->pvec = at;
    v->point = p;
    return v;
}

// A bicubic sheet's face bounded by its border rows.
FACE_s* b_surface_face()
{
    // The first index, a, is the u row and b runs fastest, giving 6 by 5 vertices.
    std::vector<double> vertices;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 5; ++b)
            vertices.insert(vertices.end(), {a + 0.2 * std::sin(b), b + 0.3 * std::cos(a),
                                             std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b});
    // The multiplicities add up to 10 in u and 9 in v, which are 6 + 3 + 1 and 5 + 3 + 1.
    const double uk[] = {0, 1, 2.5, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(3, 3, 6, 5, vertices.data(), 4, 3, uk, vk, um, vm, false, false,
                                                  false, false, false, 3, '+', DS_temporary);
    // Builds the curve along one border from the surface's own vertices and knots. With full
    // multiplicity at the end knots, a border row of vertices defines exactly the border of the
    // surface, so the edges lie on the sheet.
    auto border = [&](bool along_u, int index) {
        std::vector<double> points;
        const int n = along_u ? 6 : 5;
        for (int k = 0; k < n; ++k) {
            vector p{};
            QSU_b_surf_vertex(&p, s, along_u ? k : index, along_u ? index : k);
            points.insert(points.end(), {p.x, p.y, p.z});
        }
        return as_node(along_u ? GDS_create_b_curve(3, 3, 6, points.data(), 4, uk, um, false, false, false, DS_temporary)
                               : GDS_create_b_curve(3, 3, 5, points.data(), 3, vk, vm, false, false, false,
                                                    DS_temporary));
    };
    vector c00{}, c01{}, c10{}, c11{};
    QSU_b_surf_vertex(&c00, s, 0, 0);
    QSU_b_surf_vertex(&c01, s, 0, 4);
    QSU_b_surf_vertex(&c10, s, 5, 0);
    QSU_b_surf_vertex(&c11, s, 5, 4);
    // Corners go round the sheet in the (u, v) order (0,0), (5,0), (5,4), (0,4), and curves[i]
    // joins corner i to corner i + 1, wrapping at the end.
    VERTEX_s* corners[4] = {vertex(c00), vertex(c10), vertex(c11), vertex(c01)};
    node* curves[4] = {border(true, 0), border(false, 5), border(true, 4), border(false, 0)};
    // The border curves run towards increasing u or v. The first two agree with the way round the
    // loop; the last two run against it, for instance curve 2 goes from c01 to c11 while the loop
    // goes from c11 to c01.
    const bool along[4] = {true, true, false, false};
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    auto* loop = reinterpret_cast<LOOP_s*>(DS_alloc_node(LOOP_nt, 0, DS_temporary, nullptr));
    face->surface = as_node(s);
    face->sense = '+';
    face->loop = loop;
    loop->face = face;
    HALFEDGE_s* hs[4];
    for (int i = 0; i < 4; ++i) {
        auto* e = reinterpret_cast<EDGE_s*>(DS_alloc_node(EDGE_nt, 0, DS_temporary, nullptr));
        auto* h = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_temporary, nullptr));
        auto* p = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_temporary, nullptr));
        e->curve = curves[i];
        h->sense = along[i] ? '+' : '-';
        p->sense = along[i] ? '-' : '+';
        // A halfedge holds the vertex at its end: h of side 0 ends at corner 1, and its partner p,
        // going the other way, ends at corner 0.
        h->vertex = corners[(i + 1) % 4];
        p->vertex = corners[i];
        h->other = p;
        p->other = h;
        h->edge = p->edge = e;
        // The edge refers to whichever of the pair has sense '+', the one that runs with the
        // curve.
        e->halfedge = along[i] ? h : p;
        h->loop = loop;
        hs[i] = h;
    }
    // Linking waits until the four halfedges exist, because the last one points forward to the
    // first. The partners stay outside the loop.
    for (int i = 0; i < 4; ++i) {
        hs[i]->forward = hs[(i + 1) % 4];
        hs[(i + 1) % 4]->backward = hs[i];
    }
    loop->halfedge = hs[0];
    return face;
}

// The problem text stays empty unless the session fails to start or no example face is usable.
struct face_sets {
    std::vector<FACE_s*> examples;
    std::vector<FACE_s*> b_surface;
    std::string problem;
};

// The session, the example parts and the B-surface face, made once; the
// faces kept are those both requests can box.
face_sets& faces()
{
    static face_sets sets = [] {
        face_sets s;
        GM_session_start_options options;
        // Nodes can be made once the session runs. On failure both sets stay empty and the text
        // explains why.
        if (GM_session_start(&options) != 0) {
            s.problem = "the session did not start";
            return s;
        }
        ERR_set_printing(0);
        // The examples folder of the source tree: the program lives in
        // <build>/bench, the build directory two levels below the source.
        std::error_code ignored;
        // A program at <source>/a/b/bench/prog reaches <source> after four parent steps. If the
        // link cannot be read, or cube.x_t is not found there, the path of this source file is
        // used instead.
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
        std::filesystem::path examples = program.parent_path().parent_path().parent_path().parent_path() / "examples";
        if (!std::filesystem::exists(examples / "cube.x_t"))
            examples = std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
        std::vector<FACE_s*> all;
        for (const char* name : {"cube.x_t", "cylinder.x_t", "sphere.x_t", "two_cubes.x_t"}) {
            int n = 0;
            int* tags = nullptr;
            // A part that cannot be read is passed over, and the others still supply faces.
            if (GM_PART_receive((examples / name).c_str(), GM_PART_receive_options{}, &n, &tags) != 0) continue;
            for (int i = 0; i < n; ++i) {
                auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[i]));
                if (body == nullptr || DS_node_type(body) != BODY_nt) continue;
                for (REGION_s* r = body->region; r != nullptr; r = r->next)
                    for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
                        for (FACE_s* f = sh->face; f != nullptr; f = f->next) all.push_back(f);
            }
            std::free(tags);
        }
        // Clearing first makes both requests do their full work, so a failure cannot hide behind a
        // cached box. Clearing afterwards leaves the face as if it had not been asked.
        auto usable = [](FACE_s* f) {
            clear_caches(f);
            const bool ok = runs([&] { return face_box(f); }) && runs([&] { return parameter_box(f); });
            clear_caches(f);
            return ok;
        };
        for (FACE_s* f : all)
            if (usable(f)) s.examples.push_back(f);
        FACE_s* b = b_surface_face();
        if (usable(b)) s.b_surface.push_back(b);
        if (s.examples.empty()) s.problem = "no example face could be boxed";
        return s;
    }();
    return sets;
}

template <class Fn>
void run(benchmark::State& state, const std::vector<FACE_s*>& set, bool computed, Fn&& request)
{
    // The problem text matters just for an empty set: if the examples are missing, the sheet's
    // benchmarks still run.
    if (!faces().problem.empty() && set.empty()) {
        state.SkipWithError(faces().problem.c_str());
        return;
    }
    if (set.empty()) {
        state.SkipWithError("the face box failed");
        return;
    }
    for (FACE_s* f : set) request(f);  // fill the caches once
    for (auto _ : state) {
        for (FACE_s* f : set) {
            // Clearing happens inside the timed loop, so the computed figures include its cost.
            if (computed) clear_caches(f);
            benchmark::DoNotOptimize(request(f));
        }
    }
    // One iteration goes over the whole set, so 10 iterations over 6 faces count as 60 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.size()));
}

// Evaluating faces() as an argument completes the setup before run() begins timing.
void BM_ExampleFaceBoxComputed(benchmark::State& s) { run(s, faces().examples, true, face_box); }
void BM_ExampleFaceBoxCached(benchmark::State& s) { run(s, faces().examples, false, face_box); }
void BM_ExampleParameterBoxComputed(benchmark::State& s) { run(s, faces().examples, true, parameter_box); }
void BM_ExampleParameterBoxCached(benchmark::State& s) { run(s, faces().examples, false, parameter_box); }
void BM_BSurfaceFaceBoxComputed(benchmark::State& s) { run(s, faces().b_surface, true, face_box); }
void BM_BSurfaceFaceBoxCached(benchmark::State& s) { run(s, faces().b_surface, false, face_box); }
void BM_BSurfaceParameterBoxComputed(benchmark::State& s) { run(s, faces().b_surface, true, parameter_box); }
void BM_BSurfaceParameterBoxCached(benchmark::State& s) { run(s, faces().b_surface, false, parameter_box); }

BENCHMARK(BM_ExampleFaceBoxComputed);
BENCHMARK(BM_ExampleFaceBoxCached);
BENCHMARK(BM_ExampleParameterBoxComputed);
BENCHMARK(BM_ExampleParameterBoxCached);
BENCHMARK(BM_BSurfaceFaceBoxComputed);
BENCHMARK(BM_BSurfaceFaceBoxCached);
BENCHMARK(BM_BSurfaceParameterBoxComputed);
BENCHMARK(BM_BSurfaceParameterBoxCached);

}  // namespace
