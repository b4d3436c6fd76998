// The whole body check on a unit cube whose six faces are each split into a
// 10 x 10 grid of square faces: 600 planar faces, 179,700 face pairs, most
// of them with boxes apart. Reports the time of one check and, as the
// counter "intersected", how many face pairs of one check reached the
// surface intersector.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"

namespace {

constexpr int cells = 10;

template <class T>
T* make(int type)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
}

node* as_node(void* p) { return static_cast<node*>(p); }

// Builds the split cube [0, 1]^3 as a solid: the void region first with
// the front shell, the solid region with the back shell, faces with
// outward normals and loops counterclockwise about them; a halfedge's
// vertex is the one it runs to.
struct split_cube {
    BODY_s* body = nullptr;
    std::map<std::array<int, 3>, VERTEX_s*> vertices;
    std::map<std::pair<VERTEX_s*, VERTEX_s*>, HALFEDGE_s*> open_halfedges;  // '+' halfedges waiting for their '-'
    EDGE_s* last_edge = nullptr;
    VERTEX_s* last_vertex = nullptr;
    FACE_s* last_face = nullptr;
    SHELL_s* back = nullptr;
    SHELL_s* front = nullptr;

    VERTEX_s* vertex(std::array<int, 3> g)
    {
        auto found = vertices.find(g);
        if (found != vertices.end()) return found->second;
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = {g[0] / double(cells), g[1] / double(cells), g[2] / double(cells)};
        p->owner = as_node(v);
        v->point = p;
        v->owner = as_node(body);
        if (last_vertex == nullptr) body->vertex = v;
        else last_vertex->next = v;
        last_vertex = v;
        vertices[g] = v;
        return v;
    }

    // The halfedge running from a to b: the '-' of the edge made when b to
    // a was met first, else the '+' of a new edge.
    HALFEDGE_s* halfedge(VERTEX_s* a, VERTEX_s* b)
    {
        auto waiting = open_halfedges.find({b, a});
        if (waiting != open_halfedges.end()) {
            HALFEDGE_s* plus = waiting->second;
            open_halfedges.erase(waiting);
            auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
            minus->sense = '-';
            minus->edge = plus->edge;
            minus->vertex = b;
            minus->other = plus;
            plus->other = minus;
            minus->next_at_vx = b->halfedge;
            b->halfedge = minus;
            return minus;
        }
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        plus->edge = e;
        plus->vertex = b;
        plus->other = plus;
        plus->next_at_vx = b->halfedge;
        b->halfedge = plus;
        e->halfedge = plus;
        e->owner = as_node(body);
        const vector d = b->point->pvec - a->point->pvec;
        e->curve = as_node(GDS_create_line(a->point->pvec, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
        if (last_edge == nullptr) body->edge = e;
        else last_edge->next = e;
        last_edge = e;
        open_halfedges[{a, b}] = plus;
        return plus;
    }

    void face(const std::array<std::array<int, 3>, 4>& corners, vector normal)
    {
        auto* f = make<FACE_s>(FACE_nt);
        auto* l = make<LOOP_s>(LOOP_nt);
        f->sense = '+';
        f->shell = back;
        f->front_shell = front;
        f->loop = l;
        l->face = f;
        std::array<VERTEX_s*, 4> v{};
        for (int i = 0; i < 4; ++i) v[i] = vertex(corners[i]);
        f->surface = as_node(GDS_create_plane(v[0]->point->pvec, normal, DS_temporary, null_vector));
        std::array<HALFEDGE_s*, 4> ring{};
        for (int i = 0; i < 4; ++i) ring[i] = halfedge(v[i], v[(i + 1) % 4]);
        for (int i = 0; i < 4; ++i) {
            ring[i]->loop = l;
            ring[i]->forward = ring[(i + 1) % 4];
            ring[i]->backward = ring[(i + 3) % 4];
        }
        l->halfedge = ring[0];
        if (last_face == nullptr) {
            back->face = f;
            front->front_face = f;
        } else {
            last_face->next = f;
            f->previous = last_face;
            last_face->next_front = f;
            f->previous_front = last_face;
        }
        last_face = f;
    }

    split_cube()
    {
        body = make<BODY_s>(BODY_nt);
        auto* void_region = make<REGION_s>(REGION_nt);
        auto* solid_region = make<REGION_s>(REGION_nt);
        back = make<SHELL_s>(SHELL_nt);
        front = make<SHELL_s>(SHELL_nt);
        body->body_type = EUL_solid_body;
        body->region = void_region;
        body->shell = back;
        void_region->type = 'V';
        solid_region->type = 'S';
        void_region->next = solid_region;
        solid_region->previous = void_region;
        void_region->body = solid_region->body = body;
        void_region->shell = front;
        solid_region->shell = back;
        front->region = void_region;
        back->region = solid_region;
        back->body = body;
        // Each side of the cube: the axis it faces along, at 0 or at the
        // far end; the cells' corners counterclockwise about the outward
        // normal.
        for (int axis = 0; axis < 3; ++axis)
            for (int high = 0; high < 2; ++high) {
                const int a = (axis + 1) % 3, b = (axis + 2) % 3;
                vector normal{0, 0, 0};
                (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = high ? 1 : -1;
                for (int i = 0; i < cells; ++i)
                    for (int j = 0; j < cells; ++j) {
                        std::array<std::array<int, 3>, 4> c{};
                        const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                        for (int k = 0; k < 4; ++k) {
                            // (a, b, axis) is right-handed: counterclockwise
                            // about +axis; reversed for the low side.
                            const int kk = high ? k : (4 - k) % 4;
                            c[k][axis] = high ? cells : 0;
                            c[k][a] = i + du[kk];
                            c[k][b] = j + dv[kk];
                        }
                        face(c, normal);
                    }
            }
    }
};

struct check_set {
    BODY_s* body = nullptr;
    const char* problem = nullptr;
};

check_set& the_cube()
{
    static check_set s = [] {
        check_set out;
        GM_session_start_options options;
        if (GM_session_start(&options) != 0) {
            out.problem = "the session did not start";
            return out;
        }
        ERR_set_printing(0);
        out.body = split_cube().body;
        return out;
    }();
    return s;
}

void BM_CheckBodyOfSplitCube(benchmark::State& state)
{
    check_set& set = the_cube();
    if (set.problem != nullptr) {
        state.SkipWithError(set.problem);
        return;
    }
    int result = -1;
    long intersected = 0;
    for (auto _ : state) {
        LIST_s* faults = LIS_create(4, 0);
        vector at{};
        const long before = QTP__face_pairs_intersected();
        ERR_protect(
            [&] {
                result = QTP__check_body(faults, &at, set.body, false);
                return 0;
            },
            [&](const ERR_record&) {
                result = -1;
                return 0;
            });
        intersected = QTP__face_pairs_intersected() - before;
        LIS_free(faults);
    }
    if (result != 1) state.SkipWithError("the split cube did not check sound");
    state.counters["result"] = result;
    state.counters["intersected"] = static_cast<double>(intersected);
    state.counters["faces"] = cells * cells * 6;
}

}  // namespace

BENCHMARK(BM_CheckBodyOfSplitCube)->Unit(benchmark::kMillisecond)->Iterations(1);
