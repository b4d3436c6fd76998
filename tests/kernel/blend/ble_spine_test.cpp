// Blend faces fitted to their surfaces, the cases decided before any
// geometry is made: faces without surface or with a plain surface, a
// blended edge of type 'E', one without spine, and spines that are no
// intersection curve (a line, unbounded; a circle, periodic) are left alone
// or refused as the check says; an over-large B-surface face given the
// region of its surface round it, unless an edge is tolerant.
#include "kernel/blend/ble.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include "tests/kernel/blend/blend_fixture.h"

#include <gtest/gtest.h>

namespace {

class FaceSpine : public BlendCube {
protected:
    // A rolling-ball blended edge between the planes of the two faces of the
    // cube's first edge, with the given spine and type byte.
    node* blended_edge(node* spine, char type) const
    {
        HALFEDGE_s* he = edges[0]->halfedge;
        node* a = BLE__he_face(he)->surface;
        node* b = BLE__he_face(he->other)->surface;
        BLENDED_EDGE_s* blend = GDS_create_blended_edge(GDS_blend_side{a, 0.001, 1.0, 'R'},
                                                        GDS_blend_side{b, 0.001, 1.0, 'R'}, spine, '_', nullptr,
                                                        nullptr, '+', DS_temporary);
        blend->blend_type = type;
        return reinterpret_cast<node*>(blend);
    }
};

TEST_F(FaceSpine, CasesDecidedBeforeAnyGeometryIsMade)
{
    FACE_s* face = faces[0];
    node* plane = face->surface;
    const vector origin{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
    node* line = reinterpret_cast<node*>(GDS_create_line(origin, x, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle(origin, z, 0.005, DS_temporary, x));
    const struct {
        const char* name;
        node* surface;
        int result;
    } cases[] = {
        {"no surface", nullptr, 1},
        {"a plane", plane, 1},
        {"a blended edge of type 'E'", blended_edge(line, 'E'), 1},
        {"a blended edge without spine", blended_edge(nullptr, 'R'), 3},
        {"an unbounded spine", blended_edge(line, 'R'), 1},
        {"a periodic spine that is no intersection", blended_edge(circle, 'R'), 1},
    };
    for (const auto& c : cases) {
        face->surface = c.surface;
        EXPECT_EQ(BLE_check_face_spine(face), c.result) << c.name;
        EXPECT_EQ(face->surface, c.surface) << c.name << ": the face keeps its surface";
    }
    face->surface = plane;
}

// A flat bilinear B-surface in the plane of the face, over [0, 1]^2, the
// face using u in [0.25, 0.75] and v in [0.4, 0.6] of it.
TEST_F(FaceSpine, AnOverLargeBSurfaceIsCutToAMarginRoundItsFace)
{
    FACE_s* face = faces[0];
    std::vector<vector> corners;
    HALFEDGE_s* h = face->loop->halfedge;
    for (int n = 0; n < 4; ++n, h = h->forward) corners.push_back(h->vertex->point->pvec);
    vector low = corners[0], high = corners[0];
    for (const vector& c : corners) {
        low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
    }
    // The two directions in the face's plane and its constant coordinate.
    int axes[2] = {-1, -1}, flat = -1;
    auto get = [](const vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    for (int i = 0, n = 0; i < 3; ++i) {
        if (get(high, i) - get(low, i) > 1e-9) axes[n++] = i;
        else flat = i;
    }
    ASSERT_GE(flat, 0);
    const double side = get(high, axes[0]) - get(low, axes[0]);
    auto point = [&](double u, double v) {
        double c[3] = {0, 0, 0};
        c[flat] = get(low, flat);
        c[axes[0]] = get(low, axes[0]) - side / 2 + u * 2 * side;  // face at u in [0.25, 0.75]
        c[axes[1]] = get(low, axes[1]) - 2 * side + v * 5 * side;  // face at v in [0.4, 0.6]
        return vector{c[0], c[1], c[2]};
    };
    std::vector<double> vertices;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const vector p = point(i, j);
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
    const double knots[2] = {0, 1};
    const int mults[2] = {2, 2};
    ASSERT_EQ(MOD_detach_keep_geometry(reinterpret_cast<node*>(face), false), 1);
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, vertices.data(), 2, 2, knots, knots, mults, mults, false, false, false, false, false, 3, '+',
        DS_permanent));
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(face), surface, 0), 1);
    ASSERT_EQ(face->surface, surface);

    {
        SCOPED_TRACE("a tolerant edge: left alone");
        EDGE_s* edge = face->loop->halfedge->edge;
        const double kept = edge->tolerance;
        edge->tolerance = 1e-5;
        EXPECT_EQ(BLE_check_face_spine(face), 1);
        EXPECT_EQ(face->surface, surface);
        edge->tolerance = kept;
    }
    SCOPED_TRACE("exact edges: the region v in [0.36, 0.64]");
    EXPECT_EQ(BLE_check_face_spine(face), 1);
    ASSERT_NE(face->surface, surface);
    ASSERT_EQ(DS_node_type(face->surface), B_SURFACE_nt);
    // The region's corners are the old surface's at u 0 and 1, v 0.36 and
    // 0.64 (whatever parameters the region itself carries).
    QSU_p_space_info space{};
    QSU_p_space_data(&space, face->surface);
    const double us[2] = {space.u.low, space.u.high}, vs[2] = {space.v.low, space.v.high};
    const double old_u[2] = {0.0, 1.0}, old_v[2] = {0.36, 0.64};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            svec at{};
            ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, us[i], vs[j], face->surface, false, false), 0);
            EXPECT_TRUE(BLE__coincide(at.pvec, point(old_u[i], old_v[j]), 1e-12)) << "corner " << i << j;
        }
}

}  // namespace
