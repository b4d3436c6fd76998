// The corner (10, 10, 10) mm of the fixture cube with its three edges
// blended by hand-written requests: H ends at the corner vertex V, and
// round(k) gives the halfedges after it about V; fbbs are built by hand,
// ending where the blend boundaries of the corner meet.
#pragma once

#include "kernel/blend/ble.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <gtest/gtest.h>

inline constexpr double corner_side = 0.01;    // the cube's edge, metres
inline constexpr double corner_range = 0.002;  // the blends' range

class BlendCorner : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        const vector corner{corner_side, corner_side, corner_side};
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
                if (H == nullptr && BLE__coincide(h->vertex->point->pvec, corner, 1e-12)) H = h;
        ASSERT_NE(H, nullptr);
        V = H->vertex;
    }

    static void request(EDGE_s* edge, int type, double range)
    {
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, type, range));
        BLE_get_he_convexity(edge->halfedge, false);  // the segments of both halfedges
    }

    // The halfedges after H about the corner: H1, H2 (all end at V).
    HALFEDGE_s* round(int k) const
    {
        BLE_he_data* r = BLE_get_he_data(H);
        for (int i = 0; i < k; ++i) r = BLE_he_data_forward(r)->other;
        return r->he;
    }

    // Where the boundary of h's blend on h's face meets its neighbours'
    // at the corner: one range in from the corner along the face.
    static vector meeting_point(HALFEDGE_s* h)
    {
        const vector n = MAT_normalise(outward_normal(BLE__he_face(h)));
        const vector c{corner_side - corner_range, corner_side - corner_range, corner_side - corner_range};
        return c + corner_range * n;
    }
    static vector outward_normal(FACE_s* f)
    {
        // The cube's faces lie on axis planes; the centre of the cube is
        // inside, so the outward normal points away from it.
        HALFEDGE_s* h = f->loop->halfedge;
        const vector p = h->vertex->point->pvec, q = h->forward->vertex->point->pvec,
                     r = h->forward->forward->vertex->point->pvec;
        vector n = MAT_normalise(cross(q - p, r - q));
        const vector centre{corner_side / 2, corner_side / 2, corner_side / 2};
        if (dot(n, p - centre) < 0) n = -1.0 * n;
        return n;
    }

    // Gives every segment of h's record and of its partner's an fbb of one
    // interval from a to b (a to b read along the segment), on its face.
    static void fbb_along(HALFEDGE_s* h, vector a, vector b)
    {
        BLE_he_data* rec = BLE_get_he_data(h);
        ASSERT_NE(rec->last, nullptr);
        BLE_segment* s = rec->last;
        s->fbb = BLE_create_boundary();
        node* line = reinterpret_cast<node*>(GDS_create_line(a, MAT_normalise(b - a), DS_temporary));
        cvec ca{}, cb{};
        QCU_set_cvec(&ca, line, a, 0.0);
        QCU_set_cvec(&cb, line, b, BLE__snapped_length(b - a));
        BLE_add_interval(s->fbb, &ca, &cb, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(h), 0, false);
    }
    // The fbb of h's last segment ending at `end` and of its partner
    // starting at `start`, each a short piece along the blend.
    static void fbb_ends(HALFEDGE_s* h, vector end, vector start)
    {
        const vector back = MAT_normalise(h->other->vertex->point->pvec - h->vertex->point->pvec);
        fbb_along(h, end + 0.004 * back, end);
        fbb_along(h->other, start, start + 0.004 * back);
    }

    HALFEDGE_s* H = nullptr;
    VERTEX_s* V = nullptr;
};
