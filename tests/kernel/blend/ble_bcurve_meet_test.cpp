// A bounded curve meeting a surface or another bounded curve: the hit
// chosen from the reference end, the vertex passed over, the reference end
// taken as a hit under force, the end codes (swapped from the end), the
// meeting of two curves chosen along B or nearest the reference, and the
// first listed meeting when the order cannot be found.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Checks where a bounded piece of curve meets a surface, through a fixture whose piece lies along
// the x axis so that expected hits can be worked out by hand. SetUp builds the piece after the
// base fixture, meet_surface gathers one call's outputs into a meeting, and the tests compare its
// point with hand-computed coordinates. The derived fixture further down reuses this set-up for
// two bounded curves, and TearDown undoes the ordering hook one of its tests installs.
class BoundedCurveMeeting : public DerivedGeometry {
protected:
    // The hook outlives a test object, so it is cleared here rather than in the test body: a
    // failed assertion that leaves the test early still cannot pass the failing order on to later
    // tests.
    void TearDown() override
    {
        BLE__set_order_on_b_curve_seam(nullptr);
        DerivedGeometry::TearDown();
    }

    static node* plane(vector p, vector n) { return as_node(GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector)); }
    static node* sphere(vector centre, double radius)
    {
        return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, Z, X));
    }

    // As the tests expect it, result is 1 when a meeting was found and 2 when there is none. The
    // flag single turns false when more than one hit was in play, even if just one could be
    // chosen.
    struct meeting {
        int result;
        vector P;
        bool single;
    };
    // The defaults give the plain query: no force, no vertex to pass over and code 0, which
    // refuses no kind of hit.
    meeting meet_surface(node* S, bool from_start, double t = 1e-6, bool force = false, VERTEX_s* V = nullptr,
                         int code = 0)
    {
        meeting m{0, null_vector, true};
        m.result = BLE_bcurve_meet_surface(&m.P, &m.single, &piece_start, &piece_end, S, nullptr, from_start, t,
                                           force, V, code);
        return m;
    }

    void SetUp() override
    {
        DerivedGeometry::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the piece would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        piece = line(origin, X);
        piece_start = at(piece, 0);
        piece_end = at(piece, 10);
    }

    node* piece = nullptr;
    cvec piece_start{}, piece_end{};

    // A nonzero return reports that no order could be found. Being static, the function converts
    // to the plain function pointer the hook takes.
    static int failing_order(int*, int*, cvec*, cvec*, cvec**, int) { return 1; }
};

TEST_F(BoundedCurveMeeting, APlaneCutsThePieceOnce)
{
    const meeting m = meet_surface(plane({4, 0, 0}, X), true);
    EXPECT_EQ(m.result, 1);
    EXPECT_LT(gap(m.P, {4, 0, 0}), 1e-9);
    EXPECT_TRUE(m.single);
}

TEST_F(BoundedCurveMeeting, OfTwoHitsTheOneNearerTheReferenceEndUnlessAtTheVertex)
{
    // Centre 5 and radius 3 put the crossings with the x axis at 5 - 3 = 2 and 5 + 3 = 8, both
    // inside the piece from 0 to 10.
    node* ball = sphere({5, 0, 0}, 3);
    struct sphere_case {
        const char* name;
        bool from_start;
        VERTEX_s* vertex;
        vector expected;
    };
    // The vertex tolerance is 1e-6, so a vertex at (2, 0, 0) rules out the first hit, while one at
    // 2.1 lies 0.1 away and leaves it standing.
    const sphere_case cases[] = {
        {"from the start", true, nullptr, {2, 0, 0}},
        {"from the end", false, nullptr, {8, 0, 0}},
        {"from the start past a vertex at the first hit", true, loose_vertex({2, 0, 0}, 1e-6), {8, 0, 0}},
        {"a vertex elsewhere changes nothing", true, loose_vertex({2.1, 0, 0}, 1e-6), {2, 0, 0}},
    };
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        const meeting m = meet_surface(ball, c.from_start, 1e-6, false, c.vertex);
        EXPECT_EQ(m.result, 1);
        EXPECT_LT(gap(m.P, c.expected), 1e-9);
        // This holds in the vertex case too: passing over the hit at 2 leaves one candidate, but
        // single still reports the two that were found.
        EXPECT_FALSE(m.single) << "two hits remained";
    }
}

TEST_F(BoundedCurveMeeting, TheBoundaryPieceMeetsASurfaceFromTheEndItsDirectionNames)
{
    // The blend-boundary form: the piece's ends are read only, the direction
    // names the end searched from, and a piece without curve meets nothing.
    node* ball = sphere({5, 0, 0}, 3);
    const cvec start = piece_start, end = piece_end;
    for (const bool direction : {true, false}) {
        SCOPED_TRACE(direction ? "from the start" : "from the end");
        vector P = null_vector;
        bool single = true;
        EXPECT_EQ(BLE_bcurve_x_surface(&P, &single, &start, &end, ball, nullptr, direction, 1e-6, 0), 1);
        EXPECT_LT(gap(P, direction ? vector{2, 0, 0} : vector{8, 0, 0}), 1e-9);
        EXPECT_FALSE(single);
    }
    EXPECT_EQ(gap(start.pvec, piece_start.pvec), 0.0);
    bool single = true;
    vector P = null_vector;
    EXPECT_EQ(BLE_bcurve_x_surface(&P, &single, &start, &end, plane({20, 0, 0}, X), nullptr, true, 1e-6, 0), 2)
        << "a plane beyond the piece";
    // The piece without curve has a null curve, point and parameter at both ends. Resetting single
    // to true first means the false expected below must have been written by the call.
    const cvec none{nullptr, null_vector, NULL_DOUBLE};
    single = true;
    EXPECT_EQ(BLE_bcurve_x_surface(&P, &single, &none, &none, ball, nullptr, true, 1e-6, 0), 2);
    EXPECT_FALSE(single);
}

TEST_F(BoundedCurveMeeting, TheReferenceEndOnTheSurfaceCountsOnlyUnderForce)
{
    {
        SCOPED_TRACE("a plane just behind the start");
        // The plane lies 5e-8 behind the start, half the tolerance of 1e-7 used here, so it is
        // close enough to count yet outside the piece itself.
        node* near_start = plane({-5e-8, 0, 0}, X);
        EXPECT_EQ(meet_surface(near_start, true, 1e-7, false).result, 2) << "the box test says no";
        // The intersector brings its hit onto the start of the piece; the
        // hit, at an end, is relaxed again onto the plane.
        const meeting m = meet_surface(near_start, true, 1e-7, true);
        EXPECT_EQ(m.result, 1);
        EXPECT_LT(gap(m.P, origin), 1e-7);
        EXPECT_TRUE(m.single);
    }
    {
        SCOPED_TRACE("a sphere the line misses by less than the tolerance at the start");
        // The lowest point of the sphere is at y = 5e-8, so the line passes below it without
        // touching. That miss is within 1e-7 but not within 1e-8, which is why the last call finds
        // nothing even under force.
        node* ball = sphere({0, 1 + 5e-8, 0}, 1);
        EXPECT_EQ(meet_surface(ball, true, 1e-7, false).result, 2);
        const meeting m = meet_surface(ball, true, 1e-7, true);
        EXPECT_EQ(m.result, 1);
        EXPECT_LT(gap(m.P, origin), 1e-15) << "the reference end itself";
        EXPECT_TRUE(m.single);
        EXPECT_EQ(meet_surface(ball, true, 1e-8, true).result, 2) << "a tolerance below the miss";
    }
    EXPECT_EQ(meet_surface(plane({20, 0, 0}, X), true, 1e-7, true).result, 2) << "nothing near the piece";
}

TEST_F(BoundedCurveMeeting, EndCodesRefuseHitKindsAndSwapFromTheEnd)
{
    node* cut = plane({4, 0, 0}, X);
    cvec at_4 = at(piece, 4);
    struct accept_case {
        const char* name;
        int kind;
        int code;
        bool accepted;
    };
    // Code 1 refuses kind 1 and code 2 refuses kind 4; the other pairings let the hit through.
    const accept_case cases[] = {
        {"kind 4 under code 2", 4, 2, false}, {"kind 4 under code 1", 4, 1, true},
        {"kind 1 under code 1", 1, 1, false}, {"kind 1 under code 2", 1, 2, true},
        {"any kind under code 0", 4, 0, true},
    };
    for (const accept_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector P{};
        EXPECT_EQ(BLE_accept_bound_hit(&P, &at_4, cut, 1e-6, c.kind, c.code), c.accepted);
        if (c.accepted)
            EXPECT_LT(gap(P, {4, 0, 0}), 1e-15);
        else
            EXPECT_EQ(P.x, NULL_DOUBLE) << "a refused hit leaves the null vector";
    }

    // The line runs from behind the plane to its front: what the
    // intersector calls that crossing decides which code refuses it.
    ICS_results hits{};
    ASSERT_EQ(ICS_intersect(&hits, &piece_start, &piece_end, cut, null_box, 0, 2, nullptr, nullptr, 1, nullptr),
              ICS_intersections);
    // The kind is taken from the intersector instead of being assumed, then mapped to the code
    // that refuses it: 1 to 1, and 4 to 2. The assertion that follows rules out other kinds, for
    // which this mapping would mean nothing.
    const int refusing = hits.kind == 1 ? 1 : 2;
    ASSERT_TRUE(hits.kind == 1 || hits.kind == 4);
    EXPECT_EQ(meet_surface(cut, true, 1e-6, false, nullptr, refusing).result, 2);
    // 3 - refusing exchanges codes 1 and 2. Searching from the end swaps the code again, so the
    // opposite code now refuses this crossing and the original one accepts it.
    EXPECT_EQ(meet_surface(cut, false, 1e-6, false, nullptr, 3 - refusing).result, 2) << "swapped from the end";
    EXPECT_EQ(meet_surface(cut, false, 1e-6, false, nullptr, refusing).result, 1) << "swapped from the end";
}

class BoundedCurvesMeeting : public BoundedCurveMeeting {
protected:
    // The ends are taken by value, so the call works on copies and the fixture's own ends stay as
    // SetUp left them. The parameter Z is the reference point and hides the fixture's axis of that
    // name.
    meeting meet(cvec a1, cvec a2, cvec b1, cvec b2, bool b_from_start, bool check = false, bool a_from_start = true,
                 vector Z = null_vector, double t = 1e-6)
    {
        meeting m{0, null_vector, true};
        m.result = BLE_bcurve_meet_bcurve(&m.P, &m.single, &a1, &a2, &b1, &b2, nullptr, t, b_from_start, check,
                                          a_from_start, Z);
        return m;
    }
    void SetUp() override
    {
        BoundedCurveMeeting::SetUp();
        if (HasFatalFailure()) return;
        a_line = line(origin, X);
        // The arc runs from -45 to 225 degrees on a unit circle about (2, 0, 0). It crosses the
        // line at (3, 0, 0), angle 0, and then at (1, 0, 0), angle 180 degrees, so the order along
        // the arc is the reverse of that along the line.
        arc = circle({2, 0, 0}, Z, 1, X);
        a_start = at(a_line, 0);
        a_end = at(a_line, 4);
        arc_start = at(arc, -std::numbers::pi / 4);
        arc_end = at(arc, 5 * std::numbers::pi / 4);
    }

    node* a_line = nullptr;
    node* arc = nullptr;
    cvec a_start{}, a_end{}, arc_start{}, arc_end{};
};

TEST_F(BoundedCurvesMeeting, ALoneCrossingIsSingle)
{
    node* across = line({1, -1, 0}, Y);
    const meeting m = meet(at(a_line, 0), at(a_line, 2), at(across, 0), at(across, 2), true);
    EXPECT_EQ(m.result, 1);
    EXPECT_LT(gap(m.P, {1, 0, 0}), 1e-9);
    EXPECT_TRUE(m.single);
}

TEST_F(BoundedCurvesMeeting, OfTwoCrossingsTheOneAlongBOrNearestTheReference)
{
    struct arc_case {
        const char* name;
        bool b_from_start;
        bool check;
        vector expected;
    };
    // The reference (0.9, 0, 0) is passed in each case, and the first row shows it is ignored
    // without the check. With the check, the line's first crossing is x = 1 and the arc's is x =
    // 3; they disagree, and distances of 0.1 and 2.1 from the reference decide for x = 1.
    const arc_case cases[] = {
        {"the first along the arc", true, false, {3, 0, 0}},
        {"the last along the arc", false, false, {1, 0, 0}},
        {"the first along the line differs: the one nearest the reference", true, true, {1, 0, 0}},
    };
    for (const arc_case& c : cases) {
        SCOPED_TRACE(c.name);
        const meeting m = meet(a_start, a_end, arc_start, arc_end, c.b_from_start, c.check, true, {0.9, 0, 0});
        EXPECT_EQ(m.result, 1);
        EXPECT_LT(gap(m.P, c.expected), 1e-9);
        EXPECT_FALSE(m.single);
    }
}

TEST_F(BoundedCurvesMeeting, WithoutAnOrderAlongBTheFirstListedCrossingIsTheMeeting)
{
    tol_cvec ends[4];
    const cvec* given[4] = {&a_start, &a_end, &arc_start, &arc_end};
    for (int i = 0; i < 4; ++i)
        QCU_set_tol_cvec(&ends[i], given[i]->curve, given[i]->pvec, given[i]->t, 1e-6, given[i]->pvec);
    ICC_result listed{};
    // Intersecting the same pieces directly shows which crossing is listed first, so the test need
    // not assume the intersector's order. A second entry must exist, or being first would prove
    // nothing.
    ASSERT_EQ(ICC_intersect_tol_bcurves(&listed, {&ends[0], &ends[1], 1e-6}, {&ends[2], &ends[3], 1e-6}, nullptr,
                                        null_box, 1e-6),
              ICC_isolated_points);
    ASSERT_NE(listed.next, nullptr);
    const vector first_listed = listed.cvec_1->pvec;

    BLE__set_order_on_b_curve_seam(&failing_order);
    // With no order to go by, the direction along B has no influence, so both directions must give
    // the same listed point.
    for (bool b_from_start : {true, false}) {
        const meeting m = meet(a_start, a_end, arc_start, arc_end, b_from_start);
        EXPECT_EQ(m.result, 1);
        EXPECT_LT(gap(m.P, first_listed), 1e-9) << "the point written is a meeting";
        EXPECT_FALSE(m.single);
    }
}

TEST_F(BoundedCurvesMeeting, PiecesThatMissButShareTheReferenceMeetThere)
{
    // This piece starts 1.5e-6 beyond the end of A at x = 1, more than the tolerance of 1e-6, so
    // the two do not intersect. The reference halfway between is 0.75e-6 from either end, within
    // tolerance of both.
    node* b_line = line({1 + 1.5e-6, 0, 0}, {1, 1, 0});
    const cvec a_to_1 = at(a_line, 1);
    const vector Z{1 + 0.75e-6, 0, 0};
    const meeting m = meet(a_start, a_to_1, at(b_line, 0), at(b_line, 1), true, true, true, Z);
    EXPECT_EQ(m.result, 1);
    EXPECT_LT(gap(m.P, {1, 0, 0}), 1e-6);
    EXPECT_FALSE(m.single);
    // The same pieces and reference give no meeting here, so the shared reference counts only when
    // the check is asked for.
    EXPECT_EQ(meet(a_start, a_to_1, at(b_line, 0), at(b_line, 1), true, false, true, Z).result, 2)
        << "without the check";
}

}  // namespace
