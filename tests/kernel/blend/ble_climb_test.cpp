// Climbing end boundaries and notches: the climb decision by vertex type
// and the partner's view of the type, the transparency of climbed edges,
// the guards of the febb builder and of the notch, the marker left at a
// stop vertex, and the boundary of a blend closed over the third face of a
// convex cube corner, built as a febb either way round and as a notch.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis_scope.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct climb_case {
    const char* name;
    int type;
    int blended;
    int next;
    bool across_at_neighbour_face;
    bool neighbour_test_on;
    bool decided;
    bool climb;
};

TEST(ClimbDecision, ByVertexTypeAndConvexities)
{
    const climb_case cases[] = {
        {"type 2 convexities differ climbs", 2, BLE_convex, BLE_concave, false, false, true, true},
        {"type 2 convexities agree walks", 2, BLE_convex, BLE_convex, false, false, true, false},
        {"type 6 convexities differ climbs", 6, BLE_concave, BLE_convex, false, false, true, true},
        {"type 10 convexities agree walks", 10, BLE_concave, BLE_concave, false, true, true, false},
        {"type 18 convexities differ climbs", 18, BLE_convex, BLE_concave, false, false, true, true},
        {"type 26 convexities differ climbs", 26, BLE_convex, BLE_concave, false, false, true, true},
        {"type 14 convexities agree climbs", 14, BLE_convex, BLE_convex, false, true, true, true},
        {"type 14 convexities differ walks", 14, BLE_convex, BLE_concave, false, true, true, false},
        {"type 20 at neighbour face, test on, climbs", 20, BLE_convex, BLE_convex, true, true, true, true},
        {"type 20 at neighbour face, test off, walks", 20, BLE_convex, BLE_concave, true, false, true, false},
        {"type 20 elsewhere follows the convexities", 20, BLE_convex, BLE_concave, false, false, true, true},
        {"type 3 is not decided", 3, BLE_convex, BLE_concave, false, false, false, false},
        {"type 25 is not decided", 25, BLE_convex, BLE_concave, false, false, false, false},
        {"unset type is not decided", -1, BLE_convex, BLE_concave, false, false, false, false},
    };
    for (const climb_case& c : cases) {
        bool climb = !c.climb;
        const bool decided =
            BLE__climb_by_vertex_type(&climb, c.type, c.blended, c.next, c.across_at_neighbour_face, c.neighbour_test_on);
        EXPECT_EQ(decided, c.decided) << c.name;
        if (c.decided) {
            EXPECT_EQ(climb, c.climb) << c.name;
        }
    }
}

TEST(ClimbDecision, PartnerSeesTypesExchanged)
{
    EXPECT_EQ(BLE__partner_vx_type(10), 14);
    EXPECT_EQ(BLE__partner_vx_type(14), 10);
    EXPECT_EQ(BLE__partner_vx_type(18), 20);
    EXPECT_EQ(BLE__partner_vx_type(20), 18);
    for (int t : {2, 6, 26, 25, -1}) EXPECT_EQ(BLE__partner_vx_type(t), t) << t;
    // With the direction clear a partner type of 10 decides as 14: climbs
    // when the convexities agree.
    bool climb = false;
    ASSERT_TRUE(BLE__climb_by_vertex_type(&climb, BLE__partner_vx_type(10), BLE_convex, BLE_convex, false, true));
    EXPECT_TRUE(climb);
}

// The convexity of a step's interval: a relaxed tolerant end makes it
// tangent, and the neighbour face or an end point outside the face at a
// tangent start or target makes it the blended edge's opposite, over that
// tangent too; at a single step the start and the target both count.
TEST(ClimbDecision, IntervalConvexity)
{
    struct row {
        const char* name;
        int far, blended;
        bool relaxed, neighbour, first_outside, last_outside;
        int expected;
    };
    const row rows[] = {
        {"the far edge's", BLE_concave, BLE_convex, false, false, false, false, BLE_concave},
        {"a relaxed end: tangent", BLE_convex, BLE_convex, true, false, false, false, BLE_tangent},
        {"the neighbour face over a relaxed end", BLE_convex, BLE_convex, true, true, false, false, BLE_concave},
        {"outside at a tangent start over a relaxed end", BLE_convex, BLE_convex, true, false, true, false,
         BLE_concave},
        {"outside at a tangent target only", BLE_convex, BLE_concave, false, false, false, true, BLE_convex},
        {"the neighbour face, concave blend", BLE_concave, BLE_concave, false, true, false, false, BLE_convex},
    };
    for (const row& r : rows)
        EXPECT_EQ(BLE__climb_interval_convexity(r.far, r.blended, r.relaxed, r.neighbour, r.first_outside,
                                                r.last_outside),
                  r.expected)
            << r.name;
}

class ClimbCube : public BlendCube {
protected:
    // The edge other than e's own that joins the faces of its two halfedges,
    // which on a cube is none: so a listed edge counts only by its faces.
    static bool same_faces(EDGE_s* a, EDGE_s* b)
    {
        FACE_s *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
        BLE_edge_faces(&a1, &a2, a);
        BLE_edge_faces(&b1, &b2, b);
        return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
    }

    // A rolling-ball blend of 1 mm on the convex edge of `blended` as a
    // cylinder tangent to its two faces, seen at the edge's end vertex Q:
    // A and B where the blend leaves the own and the partner's face there,
    // on the third face (the plane through Q across the edge).
    struct corner_blend {
        HALFEDGE_s* blended;
        HALFEDGE_s* after_blended;   // on the own face, leaving Q
        HALFEDGE_s* before_partner;  // on the partner's face, entering Q
        vector Q, along, centre, A, B;
        double r;
        node* cylinder;
        // The distance of X from the cylinder and from the third face.
        double off_cylinder(vector X) const
        {
            const vector d = X - centre;
            const vector radial = d - along * dot(d, along);
            return std::fabs(std::sqrt(dot(radial, radial)) - r);
        }
        double off_third_face(vector X) const { return std::fabs(dot(X - Q, along)); }
    };
    corner_blend corner() const
    {
        corner_blend c{};
        c.blended = edges[0]->halfedge;
        c.after_blended = BLE_next_he(c.blended);
        c.before_partner = BLE_previous_he(c.blended->other);
        c.Q = c.blended->vertex->point->pvec;
        auto unit = [](vector v) { return v * (1.0 / std::sqrt(dot(v, v))); };
        c.along = unit(c.Q - c.blended->other->vertex->point->pvec);
        const vector in_G = unit(c.after_blended->vertex->point->pvec - c.Q);  // along the own face
        const vector in_F = unit(c.before_partner->other->vertex->point->pvec - c.Q);
        c.r = 0.001;
        c.centre = c.Q + (in_F + in_G) * c.r;
        c.A = c.Q + in_G * c.r;
        c.B = c.Q + in_F * c.r;
        c.cylinder = reinterpret_cast<node*>(GDS_create_cylinder(c.centre, c.along, c.r, '+', DS_temporary, in_G));
        return c;
    }
};

TEST_F(ClimbCube, ListedEdgeTransparency)
{
    EDGE_s* e = edges[0];
    HALFEDGE_s* he = e->halfedge;
    BLE_he_data* rec = BLE_get_he_data(he);
    ASSERT_NE(rec, nullptr);
    LIS_temporary_list list;

    // The record's own edge given: transparent, whatever the list holds.
    EXPECT_TRUE(he_on_listed_edge(list.get(), he->other, rec));
    // Nothing given, empty list: not transparent.
    EXPECT_FALSE(he_on_listed_edge(list.get(), nullptr, rec));

    // An edge joining the same two faces, listed: transparent; the edge
    // itself serves, as does the order of its faces.
    LIS_append_pointer(list.get(), e);
    EXPECT_TRUE(he_on_listed_edge(list.get(), nullptr, rec));
    EXPECT_TRUE(he_on_listed_edge(list.get(), nullptr, BLE_get_he_data(he->other)));

    // A listed edge between other faces does not count.
    LIS_temporary_list others;
    for (EDGE_s* x : edges)
        if (x != e && !same_faces(x, e)) LIS_append_pointer(others.get(), x);
    EXPECT_FALSE(he_on_listed_edge(others.get(), nullptr, rec));

    // A face without surface beside the record: never transparent by list.
    FACE_s* face = BLE__he_face(he->other);
    node* surface = face->surface;
    face->surface = nullptr;
    EXPECT_FALSE(he_on_listed_edge(list.get(), nullptr, rec));
    EXPECT_TRUE(he_on_listed_edge(list.get(), he, rec)) << "own edge still counts";
    face->surface = surface;
}

TEST_F(ClimbCube, NullEndHalfedgeFails)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_he_data* rec = BLE_get_he_data(he);
    ASSERT_NE(rec, nullptr);
    BLE_boundary* febb = BLE_create_boundary();
    node* culprit = nullptr;
    BLE_segment seg{};
    const vector P{0, 0, 0};
    EXPECT_EQ(BLE__multi_2_febb(febb, &culprit, he, &seg, P, P, nullptr, he, NULL_DOUBLE, NULL_DOUBLE, false, true,
                                nullptr),
              BLE_febb_failure);
    EXPECT_EQ(BLE__multi_2_febb(febb, &culprit, he, &seg, P, P, he, nullptr, NULL_DOUBLE, NULL_DOUBLE, false, false,
                                nullptr),
              BLE_febb_failure);
    EXPECT_EQ(febb->first, nullptr);
}

// A target that the walk round the corner never meets: the walk comes back
// to a halfedge it listed. With the segment pair off the blended edge's
// faces that is the reported failure; intervals are not started.
TEST_F(ClimbCube, WalkThatRevisitsAHalfedgeFails)
{
    HALFEDGE_s* blended = edges[0]->halfedge;
    // A halfedge on the edge between the faces opposite the blended edge's
    // two: neither of its faces is one of those, so the walk round the
    // corner never meets it.
    HALFEDGE_s* far_he = far_halfedge(blended);
    ASSERT_NE(far_he, nullptr) << "the edge opposite the blended edge";

    segment_pair pair(far_he, far_he);
    BLE_segment& seg = pair.seg;
    BLE_segment& partner = pair.partner;
    ASSERT_FALSE(BLE_seg_on_he_faces(&seg, blended));

    BLE_boundary* febb = BLE_create_boundary();
    node* culprit = nullptr;
    const vector P{0, 0, 0};
    report_capture capture;
    EXPECT_EQ(BLE__multi_2_febb(febb, &culprit, blended, &seg, P, P, BLE_next_he(blended), far_he, NULL_DOUBLE,
                                NULL_DOUBLE, false, true, nullptr),
              BLE_febb_failure);
    bool reported = false;
    for (const captured_report& r : capture.all())
        reported |= r.format == "failed to find list of bounding halfedges" && r.routine == "BLE__multi_2_febb" &&
                    r.file == "BLE_CLIMB";
    EXPECT_TRUE(reported);
    EXPECT_EQ(febb->first, nullptr);

    // The pair on the blended edge's own faces tolerates the revisit: the
    // list stops growing at its bound with no report (and without a blend
    // surface nothing is built).
    seg.face_he = blended;
    partner.face_he = blended->other;
    ASSERT_TRUE(BLE_seg_on_he_faces(&seg, blended));
    report_capture quiet;
    EXPECT_EQ(BLE__multi_2_febb(febb, &culprit, blended, &seg, P, P, BLE_next_he(blended), far_he, NULL_DOUBLE,
                                NULL_DOUBLE, false, true, nullptr),
              BLE_febb_failure);
    for (const captured_report& r : quiet.all())
        EXPECT_NE(r.format, "failed to find list of bounding halfedges");
    EXPECT_EQ(febb->first, nullptr);
}

TEST_F(ClimbCube, NotchGuards)
{
    HALFEDGE_s* blended = edges[0]->halfedge;
    HALFEDGE_s* far_he = far_halfedge(blended);
    ASSERT_NE(far_he, nullptr);
    // Any surface stands in for the blend here.
    segment_pair pair(far_he, far_he, BLE__he_face(blended)->surface, BLE_convex);
    BLE_segment& seg = pair.seg;

    const vector X = blended->vertex->point->pvec;
    const two_intervals around(X, X);
    BLE_interval* before = around.before;
    BLE_interval* after = around.after;

    // No interval before the notch.
    EXPECT_EQ(BLE__notch_fbb(nullptr, blended, &seg, BLE_next_he(blended), far_he, nullptr, after), BLE_fbb_failure);

    // A stretch whose walk comes back to a listed halfedge: reported, 9,
    // and nothing linked after the interval before.
    report_capture capture;
    EXPECT_EQ(BLE__notch_fbb(nullptr, blended, &seg, BLE_next_he(blended), far_he, before, after), BLE_fbb_failure);
    bool reported = false;
    for (const captured_report& r : capture.all())
        reported |= r.format == "failed to find list of bounding halfedges" && r.routine == "BLE__notch_fbb" &&
                    r.file == "BLE_CLIMB";
    EXPECT_TRUE(reported);
    EXPECT_EQ(before->next, after);

    // Without a blend surface nothing is tried.
    seg.blend = nullptr;
    EXPECT_EQ(BLE__notch_fbb(nullptr, blended, &seg, BLE_next_he(blended), far_he, before, after), BLE_fbb_failure);
    EXPECT_EQ(before->next, after);
}

// A stop vertex met at the first step: the boundary stops there with a
// marker interval at the growing end that carries the bounding halfedge.
// The walk starts beside the blended edge, crosses it (its own edge is
// transparent) and meets the stop at the far end of the next halfedge; the
// target lies beyond, on the edge opposite the blended one.
TEST_F(ClimbCube, StopVertexLeavesMarker)
{
    HALFEDGE_s* blended = edges[0]->halfedge;
    HALFEDGE_s* far_he = far_halfedge(blended);
    ASSERT_NE(far_he, nullptr);
    // Any surface stands in for the blend here.
    segment_pair pair(blended, blended->other, BLE__he_face(blended)->surface);
    BLE_segment& seg = pair.seg;

    HALFEDGE_s* after_blended = BLE_next_he(blended);
    HALFEDGE_s* before_partner = BLE_previous_he(blended->other);
    struct {
        const char* name;
        bool forward;
        HALFEDGE_s* he_A;
        HALFEDGE_s* he_B;
        VERTEX_s* stop;
    } const cases[] = {
        {"forward: from A backwards round the vertex", true, after_blended, far_he,
         BLE_previous_he(before_partner)->vertex},
        {"backward: from B forwards round the vertex", false, far_he, before_partner,
         BLE_next_he(after_blended)->other->vertex},
    };
    for (const auto& c : cases) {
        BLE_boundary* febb = BLE_create_boundary();
        BLE_cvec none{};
        BLE_interval* existing =
            BLE_add_interval(febb, &none, &none, nullptr, nullptr, BLE_in_face, nullptr, nullptr, 0.0, false);
        node* culprit = nullptr;
        const vector A{0, 0, 0}, B{0, 0, 0};
        EXPECT_EQ(BLE__multi_2_febb(febb, &culprit, blended, &seg, A, B, c.he_A, c.he_B, NULL_DOUBLE, NULL_DOUBLE,
                                    false, c.forward, c.stop),
                  BLE_febb_ok)
            << c.name;
        BLE_interval* marker = c.forward ? febb->last : febb->first;
        ASSERT_NE(marker, existing) << c.name;
        EXPECT_EQ(marker->type, BLE_many_face_ext) << c.name;
        EXPECT_EQ(marker->imprint, reinterpret_cast<node*>(c.forward ? c.he_A : c.he_B)) << c.name;
        EXPECT_EQ(c.forward ? febb->first : febb->last, existing) << c.name << ": grows at one end only";
    }
}

// A walk round the corner whose blend (a plane far off the cube standing
// in) is met by none of the boundaries it follows: the far point cannot be
// found at all, which leaves the marker naming the bounding halfedge for
// the builder that goes halfedge by halfedge, and the result 1.
TEST_F(ClimbCube, WalkThatFindsNoFarPointLeavesMarker)
{
    HALFEDGE_s* blended = edges[0]->halfedge;
    HALFEDGE_s* far_he = far_halfedge(blended);
    ASSERT_NE(far_he, nullptr);
    node* far_off = reinterpret_cast<node*>(GDS_create_plane({0, 0, 1000}, {0, 0, 1}, DS_temporary, null_vector));
    segment_pair pair(blended, blended->other, far_off);
    BLE_segment& seg = pair.seg;
    HALFEDGE_s* after_blended = BLE_next_he(blended);
    HALFEDGE_s* before_partner = BLE_previous_he(blended->other);
    struct {
        const char* name;
        bool forward;
        HALFEDGE_s* he_A;
        HALFEDGE_s* he_B;
    } const cases[] = {
        {"from A round the vertex", true, after_blended, far_he},
    };
    (void)before_partner;
    for (const auto& c : cases) {
        BLE_boundary* febb = BLE_create_boundary();
        node* culprit = nullptr;
        const vector A{0, 0, 0}, B{0, 0, 0};
        const int result = BLE__multi_2_febb(febb, &culprit, blended, &seg, A, B, c.he_A, c.he_B, NULL_DOUBLE,
                                             NULL_DOUBLE, false, c.forward, nullptr);
        EXPECT_EQ(result, BLE_febb_ok) << c.name;
        BLE_interval* marker = c.forward ? febb->last : febb->first;
        ASSERT_NE(marker, nullptr) << c.name;
        EXPECT_EQ(marker->type, BLE_many_face_ext) << c.name;
        EXPECT_NE(marker->imprint, nullptr) << c.name;
    }
}

// A convex cube corner whose third face closes a rolling-ball blend of
// 1 mm on one of its edges: one step from the end of the blend's boundary
// on one face to its start on the other, on the third face. The interval
// lies on the blend cylinder and on the third face's plane, from A to B.
TEST_F(ClimbCube, OneFaceEndAtConvexCorner)
{
    const corner_blend c = corner();
    segment_pair pair(c.blended, c.blended->other, c.cylinder, BLE_convex);
    BLE_segment& seg = pair.seg;
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "built from A" : "built from B");
        BLE_boundary* febb = BLE_create_boundary();
        node* culprit = nullptr;
        const int result = BLE__multi_2_febb(febb, &culprit, c.blended, &seg, c.A, c.B, c.after_blended,
                                             c.before_partner, NULL_DOUBLE, NULL_DOUBLE, true, forward, nullptr);
        ASSERT_EQ(result, BLE_febb_ok) << "culprit " << culprit;
        ASSERT_NE(febb->first, nullptr);
        EXPECT_EQ(febb->first, febb->last) << "one face, one interval";
        const BLE_interval* I = febb->first;
        EXPECT_EQ(I->face, BLE__he_face(c.after_blended->other));
        EXPECT_EQ(I->type, BLE_in_face);
        const double t = std::max(RES_linear(), I->tolerance > 0 ? I->tolerance : 0.0);
        for (const cvec* e : {&I->start, &I->end}) {
            EXPECT_LE(c.off_cylinder(e->pvec), t);
            EXPECT_LE(c.off_third_face(e->pvec), t);
        }
        EXPECT_TRUE(BLE__coincide(I->start.pvec, c.A, t));
        EXPECT_TRUE(BLE__coincide(I->end.pvec, c.B, t));
    }
}

// A notch whose far point comes out at its own start: no zero-length
// interval is made; the step's interval stays linked after the interval
// before the notch, with its face and both ends at the point.
TEST_F(ClimbCube, NotchOfNoLengthFails)
{
    HALFEDGE_s* blended = edges[0]->halfedge;
    HALFEDGE_s* after_blended = BLE_next_he(blended);
    // Any surface stands in for the blend here.
    segment_pair pair(blended, blended->other, BLE__he_face(blended)->surface, BLE_convex);
    BLE_segment& seg = pair.seg;

    const vector X = blended->vertex->point->pvec;
    const two_intervals around(X, X);
    BLE_interval* before = around.before;
    BLE_interval* after = around.after;

    EXPECT_EQ(BLE__notch_fbb(nullptr, blended, &seg, after_blended, blended, before, after), BLE_fbb_failure);
    BLE_interval* made = before->next;
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, after);
    EXPECT_EQ(made->previous, before);
    EXPECT_EQ(made->face, BLE__he_face(after_blended->other));
    EXPECT_TRUE(BLE__coincide(made->start.pvec, X, 0.0));
    EXPECT_TRUE(BLE__coincide(made->end.pvec, X, 0.0));
}

// A notch round a convex cube corner: from the end of the interval before
// it on the own face, over the third face, to the start of the interval
// after it on the partner's face; one interval on the blend cylinder and
// the third face, linked between the two. A segment of the other convexity
// than the crossed edge makes the interval a side-face extension.
TEST_F(ClimbCube, NotchRoundConvexCorner)
{
    const corner_blend c = corner();
    for (int convexity : {BLE_convex, BLE_concave}) {
        SCOPED_TRACE(convexity == BLE_convex ? "segment convex" : "segment concave");
        segment_pair pair(c.blended, c.blended->other, c.cylinder, convexity);
        BLE_segment& seg = pair.seg;
        const two_intervals around(c.A, c.B);
        BLE_interval* before = around.before;
        BLE_interval* after = around.after;

        ASSERT_EQ(BLE__notch_fbb(nullptr, c.blended, &seg, c.after_blended, c.before_partner, before, after),
                  BLE_fbb_ok);
        BLE_interval* made = before->next;
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made, after);
        EXPECT_EQ(made->next, after);
        EXPECT_EQ(after->previous, made);
        EXPECT_EQ(made->type, convexity == BLE_convex ? BLE_in_face : BLE_side_face_ext);
        EXPECT_EQ(made->face, BLE__he_face(c.after_blended->other));
        const double t = std::max(RES_linear(), made->tolerance > 0 ? made->tolerance : 0.0);
        for (const cvec* e : {&made->start, &made->end}) {
            EXPECT_LE(c.off_cylinder(e->pvec), t);
            EXPECT_LE(c.off_third_face(e->pvec), t);
        }
        EXPECT_TRUE(BLE__coincide(made->start.pvec, c.A, t));
        EXPECT_TRUE(BLE__coincide(made->end.pvec, c.B, t));
    }
}

}  // namespace
