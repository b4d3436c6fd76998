// Threads of the test bodies at a chord tolerance of 0.01 mm: the marched
// thread of a ring edge of a cylinder of radius 5 mm (knots placed and
// evaluated on both faces), and every thread of that cylinder (side and two
// caps) and of a 10 mm block made, associated with hand-made nets,
// evaluated, checked and refined. These are part of the faceting budget of
// a whole import.
#include "kernel/facet/fct.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "bench/bench_kernel.h"
#include "tests/kernel/facet/model_nodes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace model_nodes;

constexpr double pi = std::numbers::pi;

void start()
{
    static const bool started = [] {
        bench_evaluation_once();
        FCT_init_run();
        return true;
    }();
    (void)started;
}

node* N(void* p) { return static_cast<node*>(p); }

void attach_net(FACE_s* f, double u_period)
{
    fct_net* n = FCT_new_net();
    n->surface = f->surface;
    n->uu = {-10, 10};
    n->vv = {-10, 10};
    n->u_period = u_period;
    n->su_type = FCT_net_su_tree;
    DS_attach_ephemeral(f, n, FCT_net_eph);
}

FCT_control control_at(double chord)
{
    FCT_control c;
    c.edge_tolerances_set = true;
    c.edge_chord_tolerance = chord;
    c.edge_max_angle = 0.4;
    return c;
}

// A cylinder of radius 5 mm and height 10 mm: side and two caps, two ring
// edges. Faces: side first.
std::vector<FACE_s*> build_cylinder()
{
    const double r = 0.005, h = 0.01;
    auto* cylinder = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, r, '+', 0, {1, 0, 0});
    FACE_s* side = face(N(cylinder));
    FACE_s* bottom = face(N(GDS_create_plane({0, 0, 0}, {0, 0, -1}, 0, {1, 0, 0})));
    FACE_s* top = face(N(GDS_create_plane({0, 0, h}, {0, 0, 1}, 0, {1, 0, 0})));
    EDGE_s* low = edge(N(GDS_create_circle({0, 0, 0}, {0, 0, 1}, r, 0, {1, 0, 0})), nullptr, nullptr);
    EDGE_s* high = edge(N(GDS_create_circle({0, 0, h}, {0, 0, 1}, r, 0, {1, 0, 0})), nullptr, nullptr);
    loop(side, {low->halfedge});
    loop(side, {high->halfedge->other});
    loop(bottom, {low->halfedge->other});
    loop(top, {high->halfedge});
    attach_net(side, 2 * pi);
    attach_net(bottom, NULL_DOUBLE);
    attach_net(top, NULL_DOUBLE);
    return {side, bottom, top};
}

// A block of 10 mm: six faces on planes, twelve straight edges.
std::vector<FACE_s*> build_block()
{
    const double s = 0.01;
    VERTEX_s* v[8];
    for (int i = 0; i < 8; ++i) v[i] = vertex({(i & 1) ? s : 0, (i & 2) ? s : 0, (i & 4) ? s : 0});
    std::vector<EDGE_s*> edges;
    auto line = [&](int a, int b) {
        const vector p = v[a]->point->pvec, q = v[b]->point->pvec;
        const vector d{(q.x - p.x) / s, (q.y - p.y) / s, (q.z - p.z) / s};
        return edge(N(GDS_create_line(p, d, 0)), v[a], v[b]);
    };
    // Each face's corners anticlockwise seen from outside.
    const int corners[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const vector normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    std::vector<FACE_s*> faces;
    EDGE_s* table[8][8] = {};
    for (int f = 0; f < 6; ++f) {
        const vector x_axis = std::fabs(normals[f].x) > 0.5 ? vector{0, 1, 0} : vector{1, 0, 0};
        FACE_s* fc = face(N(GDS_create_plane(v[corners[f][0]]->point->pvec, normals[f], 0, x_axis)));
        std::vector<HALFEDGE_s*> ring;
        for (int k = 0; k < 4; ++k) {
            const int a = corners[f][k], b = corners[f][(k + 1) % 4];
            if (table[b][a] != nullptr) {
                ring.push_back(table[b][a]->halfedge->other);
            } else {
                table[a][b] = line(a, b);
                ring.push_back(table[a][b]->halfedge);
            }
        }
        loop(fc, ring);
        attach_net(fc, NULL_DOUBLE);
        faces.push_back(fc);
    }
    return faces;
}

void BM_ring_edge_thread_0_01mm(benchmark::State& state)
{
    start();
    FCT_control control = control_at(1e-5);
    FCT_run_data()->control = &control;
    int knots = 0;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        std::vector<FACE_s*> faces = build_cylinder();
        HALFEDGE_s* h = faces[0]->loop->halfedge;
        if (FCT__march_strand_add_knots(nullptr, nullptr, N(h)) != 0) {
            state.SkipWithError("the ring could not be marched");
            break;
        }
        auto* t = static_cast<fct_thread*>(DS_find_ephemeral(h->edge, FCT_thread_eph));
        FCT__visit_strand_on_surface(t->first_knot, t->last_knot, N(h), t);
        FCT__visit_strand_on_surface(t->first_knot, t->last_knot, N(h->other), t);
        knots = t->n_knots;
        FCT_free_thread(t);
        DS_temp_clear(mark);
    }
    FCT_run_data()->control = nullptr;
    state.counters["knots"] = knots;
}
BENCHMARK(BM_ring_edge_thread_0_01mm)->Unit(benchmark::kMicrosecond);

// Every face's threads made, then associated, evaluated and refined.
void run_body_threads(benchmark::State& state, std::vector<FACE_s*> (*build)())
{
    start();
    FCT_control control = control_at(1e-5);
    FCT_run_data()->control = &control;
    for (auto _ : state) {
        node* mark = DS_temp_mark();
        std::vector<FACE_s*> faces = build();
        bool ok = true;
        for (FACE_s* f : faces) ok = ok && FCT__make_face_threads(N(f));
        for (FACE_s* f : faces) ok = ok && FCT__associate_face_threads(N(f));
        for (FACE_s* f : faces) ok = ok && FCT__visit_face_strands(N(f));
        for (FACE_s* f : faces) FCT__check_and_refine_threads(N(f), true);
        if (!ok) {
            state.SkipWithError("the threads could not be made");
            break;
        }
        for (FACE_s* f : faces) {
            FCT_free_net(N(f), nullptr);
            FCT__free_face_threads(N(f));
        }
        DS_temp_clear(mark);
    }
    FCT_run_data()->control = nullptr;
}

void BM_cylinder_threads_0_01mm(benchmark::State& state) { run_body_threads(state, build_cylinder); }
BENCHMARK(BM_cylinder_threads_0_01mm)->Unit(benchmark::kMicrosecond);

void BM_block_threads_0_01mm(benchmark::State& state) { run_body_threads(state, build_block); }
BENCHMARK(BM_block_threads_0_01mm)->Unit(benchmark::kMicrosecond);

}  // namespace
