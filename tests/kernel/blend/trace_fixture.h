// A started session with hand-built pieces of blend corners: faces on
// planes with loops of line edges (each edge's other halfedge outside the
// face unless two faces share it), boundaries of intervals on lines, and
// vertex work records over them. Everything is temporary.
#pragma once

#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

class TraceCorner : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    static node* as_node(void* p) { return static_cast<node*>(p); }
    template <class T>
    static T* make(int type)
    {
        return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
    }

    static node* line_through(vector a, vector b)
    {
        const vector d = b - a;
        return as_node(GDS_create_line(a, (1.0 / std::sqrt(dot(d, d))) * d, DS_temporary));
    }
    static node* plane(vector origin, vector normal, vector x_axis)
    {
        return as_node(GDS_create_plane(origin, normal, DS_temporary, x_axis));
    }

    // An interval of the type on the line from a to b (parameters from a).
    static BLE_interval* interval_between(vector a, vector b, int type = BLE_in_face, FACE_s* face = nullptr)
    {
        BLE_interval* i = BLE_create_interval();
        node* line = line_through(a, b);
        const vector d = b - a;
        i->type = type;
        i->face = face;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, std::sqrt(dot(d, d))};
        return i;
    }

    // A boundary of the intervals in order.
    static BLE_boundary* boundary_of(const std::vector<BLE_interval*>& intervals)
    {
        BLE_boundary* b = BLE_create_boundary();
        BLE_interval* previous = nullptr;
        for (BLE_interval* i : intervals) {
            i->owner = b;
            i->previous = previous;
            if (previous == nullptr)
                b->first = i;
            else
                previous->next = i;
            previous = i;
        }
        b->last = previous;
        if (previous != nullptr) b->type = BLE_normal_bound;
        return b;
    }

    static VERTEX_s* vertex(vector at)
    {
        auto* v = make<VERTEX_s>(VERTEX_nt);
        auto* p = make<POINT_s>(POINT_nt);
        p->pvec = at;
        v->point = p;
        return v;
    }

    // An edge on a line from `from` to `to` with a '+' halfedge (running to
    // `to`) and a '-' halfedge, in no loop.
    static EDGE_s* edge(VERTEX_s* from, VERTEX_s* to)
    {
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
        plus->sense = '+';
        minus->sense = '-';
        plus->other = minus;
        minus->other = plus;
        plus->edge = minus->edge = e;
        plus->vertex = to;
        minus->vertex = from;
        e->halfedge = plus;
        e->curve = line_through(from->point->pvec, to->point->pvec);
        return e;
    }

    // A face on the surface whose one loop is the ring of halfedges.
    static FACE_s* face_of(node* surface, const std::vector<HALFEDGE_s*>& ring, char sense = '+')
    {
        auto* f = make<FACE_s>(FACE_nt);
        f->surface = surface;
        f->sense = sense;
        f->type = '=';
        auto* l = make<LOOP_s>(LOOP_nt);
        l->face = f;
        f->loop = l;
        const int n = static_cast<int>(ring.size());
        for (int i = 0; i < n; ++i) {
            ring[i]->loop = l;
            ring[i]->forward = ring[(i + 1) % n];
            ring[i]->backward = ring[(i + n - 1) % n];
        }
        l->halfedge = ring.front();
        return f;
    }

    // A vertex work record over the two faces with the blend type and
    // surface; a ring of one record (its own neighbours) when asked.
    static BLE_vertex_work_record* work_record(FACE_s* a, FACE_s* b, int type, node* blend, bool ring_of_one)
    {
        BLE_vertex_work_record* r = BLE__new_vertex_work_record();
        r->faces = BLE__new_face_pair_record(a, b);
        r->faces->type = type;
        r->blend = blend;
        r->tolerance = NULL_DOUBLE;
        if (ring_of_one) r->next = r->previous = r;
        return r;
    }
};

// Coplanar strip faces on the plane z = 0, strip k covering x in [0, 3]
// and y in [k w, (k + 1) w], neighbours sharing their edge along y = k w;
// every face '+' with its loop running anticlockwise seen from +z.
class TraceStrips : public TraceCorner {
protected:
    void make_strips(int n, double w)
    {
        surface = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
        std::vector<VERTEX_s*> left, right;
        for (int k = 0; k <= n; ++k) {
            left.push_back(vertex({0, k * w, 0}));
            right.push_back(vertex({3, k * w, 0}));
        }
        // The edge along y = k w runs from the right vertex to the left one.
        std::vector<EDGE_s*> across;
        for (int k = 0; k <= n; ++k) across.push_back(edge(right[k], left[k]));
        for (int k = 0; k < n; ++k) {
            EDGE_s* up = edge(right[k], right[k + 1]);
            EDGE_s* down = edge(left[k + 1], left[k]);
            // Bottom edge of strip k runs left to right: the '-' halfedge of
            // the edge along y = k w; the top edge right to left: its '+'.
            faces.push_back(face_of(surface, {across[k]->halfedge->other, up->halfedge, across[k + 1]->halfedge,
                                              down->halfedge}));
        }
    }

    node* surface = nullptr;
    std::vector<FACE_s*> faces;
};
