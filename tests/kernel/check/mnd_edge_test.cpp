// Edge mending on the tolerant cube: an edge that fits is left alone (and
// rebuilt when forced), an edge without a curve is rebuilt from its faces'
// planes, an edge on one surfaced face is projected onto a plane, an
// intersection with two curves keeps the runner-up as the alternate, and
// the closed-form conic measures.
#include "tests/kernel/check/mending_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MendingEdges : public Mending {
protected:
    // The top front edge (z = 1, y = 0 in cube units) and its two faces.
    EDGE_s* top_front() const { return edge_between(4, 5); }
    static FACE_s* face_of(const HALFEDGE_s* h) { return h->loop->face; }

    // The face of the edge whose plane has this normal (either sign).
    static FACE_s* face_with_normal(EDGE_s* e, vector normal)
    {
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            const auto* plane = reinterpret_cast<const PLANE_s*>(face_of(h)->surface);
            if (plane != nullptr && DS_node_type(plane) == PLANE_nt && std::fabs(dot(plane->normal, normal)) > 0.99)
                return face_of(h);
        }
        return nullptr;
    }

    // Whether every sample of the edge's line between its vertices lies
    // within 1e-10 of both planes of its faces.
    static void expect_on_both_planes(EDGE_s* e)
    {
        ASSERT_EQ(curve_type(e), LINE_nt);
        const auto* line = reinterpret_cast<const LINE_s*>(e->curve);
        const vector a = e->halfedge->other->vertex->point->pvec;
        const vector b = e->halfedge->vertex->point->pvec;
        for (int i = 0; i <= 10; ++i) {
            const vector p = a + (0.1 * i) * (b - a);
            const vector off = p - line->pvec;
            const vector across = off - dot(off, line->direction) * line->direction;
            EXPECT_LT(std::sqrt(dot(across, across)), 1e-10) << "the edge's line runs through its vertices";
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
                const auto* plane = reinterpret_cast<const PLANE_s*>(face_of(h)->surface);
                EXPECT_LT(std::fabs(dot(p - plane->pvec, plane->normal)), 1e-10);
            }
        }
        // The line runs from the start vertex to the end vertex.
        EXPECT_GT(dot(line->direction, b - a) * (line->sense == '+' ? 1 : -1), 0.0);
    }
};

TEST_F(MendingEdges, AnEdgeThatFitsIsLeftAloneUnlessForced)
{
    EDGE_s* e = top_front();
    node* old = e->curve;
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(MND__edge(detached, e, options), MND_edge_fits);
    EXPECT_EQ(e->curve, old);
    EXPECT_EQ(detached->list_length, 0);
    ASSERT_NE(MND__accuracy_of(e), nullptr);
    EXPECT_EQ(MND__accuracy_of(e)->status, 1);

    options.force = true;
    EXPECT_EQ(MND__edge(detached, e, options), MND_edge_rebuilt);
    EXPECT_NE(e->curve, old);
    ASSERT_EQ(detached->list_length, 1);
    EXPECT_EQ(LIS_pointer_at(detached, 1), old);
    expect_on_both_planes(e);
    EXPECT_EQ(MND__accuracy_of(e)->status, 1);
    EXPECT_EQ(MND__accuracy_of(e)->alternate, nullptr);
    MND__clear_accuracy(e);
    LIS_free(detached);
}

TEST_F(MendingEdges, AnEdgeWithoutACurveIsRebuiltFromItsPlanes)
{
    EDGE_s* e = top_front();
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(e), false), MOD_done);
    ASSERT_EQ(e->curve, nullptr);
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(MND__edge(detached, e, options), MND_edge_rebuilt);
    expect_on_both_planes(e);
    EXPECT_EQ(detached->list_length, 0);
    MND__clear_accuracy(e);
    LIS_free(detached);
}

// The edge between the top face and the front face, the front face
// without a surface and the edge's curve a circle 1e-4 off the top plane.
TEST_F(MendingEdges, AnEdgeOnOneSurfacedFaceIsProjectedOntoItsPlane)
{
    struct projection_case {
        const char* name;
        bool cylinder;
        int code;
    };
    const projection_case cases[] = {{"onto a plane: projected", false, MND_edge_rebuilt},
                                     {"onto a cylinder: no projection", true, MND_edge_projection_failed}};
    for (const projection_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = top_front();
        FACE_s* top = face_with_normal(e, {0, 0, 1});
        FACE_s* front = face_with_normal(e, {0, 1, 0});
        ASSERT_NE(top, nullptr);
        ASSERT_NE(front, nullptr);
        if (front->surface != nullptr) {
            ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(front), false), 1);
        }
        if (c.cylinder) {
            ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(top), false), 1);
            node* cylinder = reinterpret_cast<node*>(
                GDS_create_cylinder({0, 0.005, 0}, {0, 0, 1}, 0.005, '+', 2, {1, 0, 0}));
            ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(top), cylinder, 0), MOD_done);
        }
        ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(e), false), MOD_done);
        node* circle = reinterpret_cast<node*>(
            GDS_create_circle({0.005, 0.005, side + 1e-4}, {0, 0, 1}, 0.005 * std::sqrt(2.0), 2, {1, 0, 0}));
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(e), circle, 0), MOD_done);
        LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(MND__edge(detached, e, options), c.code);
        if (c.code == MND_edge_rebuilt) {
            ASSERT_EQ(curve_type(e), CIRCLE_nt);
            EXPECT_NEAR(reinterpret_cast<const CIRCLE_s*>(e->curve)->centre.z, side, 1e-12);
            EXPECT_EQ(LIS_pointer_at(detached, 1), circle);
        } else {
            EXPECT_EQ(e->curve, circle) << "a failed edge keeps its geometry";
            EXPECT_EQ(MND__accuracy_of(e)->status, 0);
        }
        MND__clear_accuracy(e);
        LIS_free(detached);
        TearDown();
        SetUp();
    }
}

// The front face on a cylinder about the line y = 0.005 of the top plane,
// which meets the top plane in the lines y = 0 and y = 0.01. Forced, the edge takes the line it lay on and
// keeps the other as its alternate.
TEST_F(MendingEdges, OfTwoIntersectionCurvesTheNearerIsTakenAndTheOtherKept)
{
    EDGE_s* e = top_front();
    FACE_s* front = face_with_normal(e, {0, 1, 0});
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(front), false), 1);
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0.005, side}, {1, 0, 0}, 0.005, '+', 2, {0, 1, 0}));
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(front), cylinder, 0), MOD_done);
    options.force = true;
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(MND__edge(detached, e, options), MND_edge_rebuilt);
    ASSERT_EQ(curve_type(e), LINE_nt);
    EXPECT_NEAR(reinterpret_cast<const LINE_s*>(e->curve)->pvec.y, 0.0, 1e-10);
    const MND_accuracy* a = MND__accuracy_of(e);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->alternate, nullptr);
    ASSERT_EQ(DS_node_type(a->alternate), LINE_nt);
    EXPECT_NEAR(reinterpret_cast<const LINE_s*>(a->alternate)->pvec.y, 0.01, 1e-10);
    MND__clear_accuracy(e);
    LIS_free(detached);
}

TEST_F(MendingEdges, ConicsAreComparedInClosedForm)
{
    CIRCLE_s* unit = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, 3, {1, 0, 0});
    CIRCLE_s* wider = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.1, 3, {1, 0, 0});
    CIRCLE_s* shifted = GDS_create_circle({0, 0, 0.2}, {0, 0, 1}, 1.0, 3, {1, 0, 0});
    ELLIPSE_s* round = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}, 1.0, 3);
    ELLIPSE_s* long_one = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 1.2, {1, 0, 0}, 1.0, 3);
    EXPECT_NEAR(MND__circle_to_circle(unit, wider), 0.1, 1e-12) << "coaxial radii 1 and 1.1";
    EXPECT_NEAR(MND__circle_to_circle(unit, unit), 0.0, 1e-12);
    EXPECT_NEAR(MND__circle_to_circle(unit, shifted), 0.2, 1e-12) << "offset along the axis";
    EXPECT_NEAR(MND__circle_to_ellipse(unit, round), 0.0, 1e-12);
    EXPECT_GT(MND__ellipse_to_ellipse(long_one, round), 0.0);
    EXPECT_NEAR(MND__ellipse_to_ellipse(long_one, long_one), 0.0, 1e-12);
}

}  // namespace
