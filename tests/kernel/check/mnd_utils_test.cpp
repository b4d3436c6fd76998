// The mending utilities on the tolerant cube: the two marks, replacing an
// edge's curve and a vertex's point while collecting what was detached,
// trimming to tolerant vertices, and settling alternates at a vertex.
#include "tests/kernel/check/mending_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"

#include <gtest/gtest.h>

namespace {

using MendingUtilities = Mending;

// An edge's accuracy mark holds a status and an alternate curve, while a point's data mark only
// makes it provisional. With no mark set, the first lookup answers null and the second answers
// false, so both are checked before setting and again after clearing.
TEST_F(MendingUtilities, AccuracyAndDataMarksAreAttachedReadAndCleared)
{
    EDGE_s* e = edge(0);
    EXPECT_EQ(MND__accuracy_of(e), nullptr);
    // The alternate is a separate line that is not attached to the edge. The mark refers to it by
    // pointer, which is why it can be compared by address below.
    node* alternate = line_through(corner(0), corner(1));
    MND__set_accuracy(e, 0, alternate);
    ASSERT_NE(MND__accuracy_of(e), nullptr);
    EXPECT_EQ(MND__accuracy_of(e)->status, 0);
    EXPECT_EQ(MND__accuracy_of(e)->alternate, alternate);
    MND__set_accuracy(e, 1, nullptr);
    EXPECT_EQ(MND__accuracy_of(e)->status, 1) << "a second set rewrites the one record";
    MND__clear_accuracy(e);
    EXPECT_EQ(MND__accuracy_of(e), nullptr);

    POINT_s* p = vertex(0)->point;
    EXPECT_FALSE(MND__is_provisional(p));
    MND__mark_data(p);
    EXPECT_TRUE(MND__is_provisional(p));
    // The record is looked up directly here, because the yes-or-no query does not show its
    // contents. It carries the type of the node it marks, a point in this case.
    const auto* data = static_cast<const MND_data*>(DS_find_ephemeral(p, MND_data_eph_class));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->zero, 0);
    EXPECT_EQ(data->node_type, POINT_nt);
    MND__unmark_data(p);
    EXPECT_FALSE(MND__is_provisional(p));
}

TEST_F(MendingUtilities, ReplacingAnExactEdgeCurveCollectsTheOldCurve)
{
    EDGE_s* e = edge_between(0, 1);
    node* old = e->curve;
    // The new line runs through the same two corners, so the edge stays geometrically valid. Only
    // the node's identity tells the new curve from the old one. With both vertices exact, the line
    // is attached as it is, without a trimmed curve around it.
    node* line = line_through(corner(0), corner(1));
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_TRUE(MND__replace_geometry(detached, reinterpret_cast<node*>(e), line));
    EXPECT_EQ(e->curve, line);
    ASSERT_EQ(detached->list_length, 1);
    EXPECT_EQ(LIS_pointer_at(detached, 1), old);
    LIS_free(detached);
}

TEST_F(MendingUtilities, ReplacingAVertexPointCollectsItUnlessItIsProvisional)
{
    struct point_case {
        const char* name;
        bool provisional;
        int collected;
    };
    const point_case cases[] = {{"a permanent point is collected", false, 1},
                                {"a provisional point is deleted at once", true, 0}};
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its own vertex, so the second does not start from a point the first has
        // already replaced.
        VERTEX_s* v = vertex(c.provisional ? 7 : 6);
        POINT_s* old = v->point;
        // The tag is read while the old point still exists. In the provisional case the node is
        // gone after the call, so its pointer must not be followed, and looking up the tag shows
        // the deletion instead.
        const int old_tag = DS_tag_of_node(old);
        if (c.provisional) MND__mark_data(old);
        // The fresh point has the old position, so the vertex still lies on its edges and only the
        // node changes.
        POINT_s* fresh = new_point(v->point->pvec);
        LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
        ASSERT_TRUE(MND__replace_geometry(detached, reinterpret_cast<node*>(v), reinterpret_cast<node*>(fresh)));
        EXPECT_EQ(v->point, fresh);
        EXPECT_EQ(detached->list_length, c.collected);
        if (c.provisional)
            EXPECT_EQ(DS_node_of_tag(old_tag), nullptr) << "the provisional point is gone";
        else
            EXPECT_EQ(LIS_pointer_at(detached, 1), reinterpret_cast<node*>(old));
        LIS_free(detached);
    }
}

TEST_F(MendingUtilities, AnEdgeAtTolerantVerticesTakesTheCurveTrimmedToTheirFeet)
{
    EDGE_s* e = edge_between(0, 1);
    // The vertex points lie just off the new line, within their tolerance.
    const double off = 2e-6;
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), MOD_tol_done);
    ASSERT_EQ(MOD_set_vertex_tol(vertex(1), 1e-5), MOD_tol_done);
    // The line is corner 0 to corner 1 shifted by 2e-6 in y, a fifth of the vertices' tolerance of
    // 1e-5, so the trim is accepted.
    node* line = line_through(corner(0) + vector{0, off, 0}, corner(1) + vector{0, off, 0});
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_TRUE(MND__replace_geometry(detached, reinterpret_cast<node*>(e), line));
    ASSERT_EQ(curve_type(e), TRIMMED_CURVE_nt);
    auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve);
    EXPECT_EQ(trimmed->basis_curve, line);
    const vector feet[2] = {corner(0) + vector{0, off, 0}, corner(1) + vector{0, off, 0}};
    const vector ends[2] = {trimmed->point_1, trimmed->point_2};
    // Either end may match either foot, so the check does not depend on which way the trimmed
    // curve runs.
    for (const vector& foot : feet) {
        const bool matched = distance(foot, ends[0]) < 1e-12 || distance(foot, ends[1]) < 1e-12;
        EXPECT_TRUE(matched) << "each end is the foot of a vertex point";
    }
    LIS_free(detached);
}

// One tolerant vertex is enough to call for a trim. The line passes 1e-3 away, a hundred times the
// tolerance of 1e-5, and the refusal must leave both the edge's curve and the caller's list
// untouched.
TEST_F(MendingUtilities, ARefusedTrimWarnsAndChangesNothing)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), MOD_tol_done);
    node* old = e->curve;
    // A line far off the vertices: no end lies within the tolerance.
    node* line = line_through(corner(0) + vector{0, 1e-3, 0}, corner(1) + vector{0, 1e-3, 0});
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_FALSE(MND__replace_geometry(detached, reinterpret_cast<node*>(e), line));
    EXPECT_TRUE(was_reported("Failed to trim $=node to $=node"));
    EXPECT_EQ(detached->list_length, 0);
    EXPECT_EQ(e->curve, old);
    LIS_free(detached);
}

TEST_F(MendingUtilities, PointsRelaxOntoCurvesAndSurfaces)
{
    cvec on_curve{};
    // The edge lies along x, so the point (0.004, 0.001, 0) drops its y offset and lands at
    // (0.004, 0, 0).
    ASSERT_TRUE(MND__point_on_curve(&on_curve, vector{0.004, 0.001, 0.0}, edge_between(0, 1)->curve));
    EXPECT_LT(distance(on_curve.pvec, vector{0.004, 0.0, 0.0}), 1e-12);
    svec on_surface{};
    ASSERT_TRUE(MND__point_on_surface(&on_surface, vector{0.004, 0.003, 0.002}, face(0)->surface));
    // The result starts as zeros, so finding the null value in it afterwards shows that the
    // failing call writes its output as well as answering false.
    cvec nothing{};
    EXPECT_FALSE(MND__point_on_curve(&nothing, corner(0), nullptr));
    EXPECT_EQ(nothing.pvec.x, NULL_DOUBLE);
}

TEST_F(MendingUtilities, AnUnboundedLineIsBoundedByTheMendingBox)
{
    // The line runs along x inside the y and z ranges, so only the x range cuts it: from -0.001 to
    // 0.02, a length of 0.021. The difference is taken without sign because the line may run
    // either way.
    const box small{{-0.001, 0.02}, {-0.001, 0.001}, {-0.001, 0.001}};
    cvec s{}, e{};
    const bounded_curve piece = MND__bcurve_of_curve(&s, &e, edge_between(0, 1)->curve, small);
    ASSERT_NE(piece.start, nullptr);
    EXPECT_NEAR(std::fabs(piece.end->pvec.x - piece.start->pvec.x), 0.021, 1e-9);
}

// Corner 0's three edges: the one along x settled; the one along y carries
// a wrong line (off the corner) with the right one as alternate; the one
// along z the right line with a wrong alternate. Each takes the candidate
// that meets the settled edge.
TEST_F(MendingUtilities, AlternatesAreSettledByTheCandidateMeetingASettledEdge)
{
    EDGE_s* along_y = edge_between(0, 2);
    EDGE_s* along_z = edge_between(0, 4);
    // Both wrong lines pass 0.005 from the edge along x, but they cross each other at (0.005,
    // 0.005, 0.005). The wrong pair therefore agrees as well as the right pair does, and only the
    // settled edge can decide between them.
    const vector away{0.005, 0.0, 0.005};
    node* wrong_y = line_through(corner(0) + away, corner(2) + away);
    node* wrong_z = line_through(corner(0) + vector{0.005, 0.005, 0}, corner(4) + vector{0.005, 0.005, 0});
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    node* right_y = line_through(corner(0), corner(2));
    node* right_z = along_z->curve;
    ASSERT_TRUE(MND__replace_geometry(detached, reinterpret_cast<node*>(along_y), wrong_y));
    MND__set_accuracy(along_y, 1, right_y);
    // Here the edge's current curve is the right one, the reverse of the edge along y, so neither
    // always taking the alternate nor always keeping the curve would pass.
    MND__set_accuracy(along_z, 1, wrong_z);
    MND__resolve_alternates(body, options);
    EXPECT_EQ(along_y->curve, right_y) << "the alternate meets the settled edge";
    EXPECT_EQ(along_z->curve, right_z) << "the current curve meets the settled edge";
    // Settling empties the alternate but leaves the record on the edge, so it can still be read
    // here.
    EXPECT_EQ(MND__accuracy_of(along_y)->alternate, nullptr);
    EXPECT_EQ(MND__accuracy_of(along_z)->alternate, nullptr);
    LIS_free(detached);
}


// The top front edge tolerant, its curve dropped; the curve of its halfedge
// of sense '-' replaced by an S-shaped cubic in that face's plane (no
// simpler form exists), on which another curve is built. Taking the cubic
// over as the edge's curve reverses a copy: the cubic keeps its sense for
// the curve built on it.
TEST_F(MendingUtilities, TakingOverACurveOtherGeometryIsBuiltOnReversesACopy)
{
    EDGE_s* e = edge_between(4, 5);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, e, 1e-5, true, true, true), MOD_tol_done) << "the edge is made tolerant";
    HALFEDGE_s* reversed = nullptr;
    // The curve of a '-' halfedge has to be turned round to run with the edge, and that reversal
    // is what this test needs.
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (h->sense == '-') reversed = h;
    ASSERT_NE(reversed, nullptr);
    // Both halfedges lose their curves, so the cubic attached below is the only one the edge can
    // take over.
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        if (h->curve != nullptr) {
            ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(h), false), MOD_done);
        }
    const auto* plane = reinterpret_cast<const PLANE_s*>(reversed->loop->face->surface);
    const vector from = reversed->vertex->point->pvec;
    const vector to = reversed->other->vertex->point->pvec;
    // The cross product of the plane's normal and the unit edge direction lies in the plane and
    // square to the edge, so offsets along it keep the cubic on the face.
    const vector across = cross(plane->normal, (1.0 / distance(from, to)) * (to - from));
    const double bulge = 1e-3;
    // The inner control points sit at the thirds, one bulge to either side. The offset from the
    // chord at parameter t is 3t(1-t)(1-2t) times the bulge: about 2.8e-4 at t = 0.25 and zero at
    // the middle.
    const vector polygon_points[4] = {from, from + (1.0 / 3.0) * (to - from) + bulge * across,
                                      from + (2.0 / 3.0) * (to - from) - bulge * across, to};
    double polygon[12];
    for (int i = 0; i < 4; ++i) {
        polygon[3 * i] = polygon_points[i].x;
        polygon[3 * i + 1] = polygon_points[i].y;
        polygon[3 * i + 2] = polygon_points[i].z;
    }
    const double knots[] = {0.0, 1.0};
    // A multiplicity of 4 at both ends of a cubic makes it start and end exactly at its outer
    // control points, so the trimmed curve below can use from and to at parameters 0 and 1.
    const int mults[] = {4, 4};
    node* cubic =
        reinterpret_cast<node*>(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, 2));
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(reversed), cubic, 0), MOD_done);
    ASSERT_EQ(CNS_simplified_curve(cubic, 3), nullptr) << "the cubic has no simpler form";
    node* built_on = reinterpret_cast<node*>(GDS_create_trimmed_curve(cubic, from, to, 0.0, 1.0, 2));
    // The owner is recorded only if creating the trimmed curve did not already do so, which leaves
    // exactly one either way. That owner marks the cubic as used by other geometry.
    if (GDS_count_owners(cubic) == 0) MOD_attach_geometric_owner(cubic, built_on);
    ASSERT_EQ(GDS_count_owners(cubic), 1);
    // The sense is kept from before the call, since a reversal in place would change it on the
    // cubic itself.
    const char sense = reinterpret_cast<const B_CURVE_s*>(cubic)->sense;
    ASSERT_TRUE(MND__use_old_sp_curve(e));
    EXPECT_EQ(reinterpret_cast<const B_CURVE_s*>(cubic)->sense, sense) << "the curve built on the cubic is not reversed";
    ASSERT_NE(e->curve, nullptr);
    EXPECT_NE(e->curve, cubic) << "the edge takes a copy";
    ASSERT_EQ(DS_node_type(e->curve), B_CURVE_nt);
    EXPECT_NE(reinterpret_cast<const B_CURVE_s*>(e->curve)->sense, sense) << "the copy runs with the edge";
    EXPECT_EQ(reinterpret_cast<TRIMMED_CURVE_s*>(built_on)->basis_curve, cubic);
}

}  // namespace
