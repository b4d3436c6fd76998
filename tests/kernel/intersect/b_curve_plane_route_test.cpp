// B-curves against planes by the clipping route: the roots of the height
// of a piece above a plane, the hits and their crossing kinds through the
// curve/surface entry, a curve lying in the plane, the resolution the route
// runs at, and what it leaves in the caller's frame.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"
#include "kernel/intersect/sol.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Runs the B-curve/plane route both through ICS_intersect and stage by stage, mostly on one cubic
// whose crossings are known by hand. The fixture builds temporary curves and planes, then either
// calls the entry for a parameter range and turns the linked results into a list sorted by
// parameter, or feeds a whole curve to the height solver and collects its root intervals. Further
// tests call the piece set-up and the kind classifier directly. Kernel calls that could raise run
// inside raised_by, where an empty string is the passing answer.
class BCurvePlane : public DerivedGeometry {
protected:
    // The normal may have any non-zero length, since it is normalised here. The sense is set
    // afterwards and leaves the stored normal as given, so '-' turns the plane's front round
    // without moving the plane.
    static node* plane(vector p, vector n, char sense = '+')
    {
        PLANE_s* s = GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector);
        s->sense = sense;
        return as_node(s);
    }

    // (t, t^3 - t, 0) over [-1.5, 1.5] as one cubic Bezier span.
    static node* cubic()
    {
        // The end heights are (±1.5)^3 ∓ 1.5 = ±1.875. The inner ones follow from the end slope
        // 3·1.5^2 - 1 = 5.75 over a third of the span of 3: -1.875 + 5.75 = 3.875, and its mirror.
        const double vertices[] = {-1.5, -1.875, 0, -0.5, 3.875, 0, 0.5, -3.875, 0, 1.5, 1.875, 0};
        const double knots[] = {-1.5, 1.5};
        // Degree 3 needs multiplicity 4 at both ends to clamp the curve to its end vertices; 4 + 4
        // knots match 4 vertices + degree + 1.
        const int mults[] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    }

    struct hit {
        vector point;
        double t;
        int kind;
    };

    static std::vector<hit> hits_of(const ICS_results& first)
    {
        std::vector<hit> all;
        // The first item is the caller's own storage, so with no hits it is still there but has a
        // null cvec. That is why the loop tests cvec as well as the link.
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next)
            all.push_back({r->cvec->pvec, r->cvec->t, r->kind});
        // Sorting by parameter lets the tests compare by index without relying on the order in
        // which the route links its hits.
        std::sort(all.begin(), all.end(), [](const hit& a, const hit& b) { return a.t < b.t; });
        return all;
    }

    // The range is given as two evaluated points of the curve, not as an interval, so t0 and t1
    // must lie in the curve's range.
    static int intersect(ICS_results* results, node* curve, double t0, double t1, node* surface)
    {
        cvec start = at(curve, t0);
        cvec end = at(curve, t1);
        return ICS_intersect(results, &start, &end, surface, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
    }

    // The roots of the whole curve's height above the plane.
    static std::vector<interval> roots_of(node* curve, node* p)
    {
        const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
        SOL_bspline_piece piece{};
        // A fatal assertion cannot be used in a function that returns a value, hence EXPECT here.
        // The 1e-8 is the tolerance that the touching cases of the height test are built around.
        EXPECT_TRUE(init_clip_3d(nurbs, 1e-8, &piece, "ROUTE_TEST"));
        SOL_strip problem{};
        problem.piece = &piece;
        problem.curve = curve;
        problem.direction = problem.origin = null_vector;
        problem.across = problem.along = null_interval;
        problem.normal = reinterpret_cast<PLANE_s*>(p)->normal;
        SOL_strip_result head{};
        SOL_b_curve_plane(&head, &problem, p);
        std::vector<interval> all;
        // The head only anchors the list: roots start at its next item, and no root leaves next
        // null.
        for (const SOL_strip_result* r = head.next; r != nullptr; r = r->next) {
            EXPECT_TRUE(interval_is_null(r->interval_2));
            all.push_back(r->interval_1);
        }
        return all;
    }
};

TEST_F(BCurvePlane, CubicCrossesThePlaneThreeTimesWithItsKinds)
{
    struct piece_case {
        const char* name;
        double t0, t1;
        std::vector<hit> expected;
    };
    // The height t^3 - t has roots -1, 0 and 1 with slopes 2, -1 and 2, so the outer crossings
    // share a kind and the middle one differs. A root at an end of the piece gets a start or end
    // kind instead, and 0.2 to 0.8 holds no root.
    const std::vector<piece_case> cases = {
        {"whole curve", -1.5, 1.5, {{{-1, 0, 0}, -1, 4}, {{0, 0, 0}, 0, 1}, {{1, 0, 0}, 1, 4}}},
        {"piece starting on the plane", 1.0, 1.5, {{{1, 0, 0}, 1, ICS_start_to_front}}},
        {"piece ending on the plane", 0.5, 1.0, {{{1, 0, 0}, 1, ICS_end_from_back}}},
        {"piece between the crossings", 0.2, 0.8, {}},
    };
    node* c = cubic();
    node* p = plane(origin, Y);
    for (const piece_case& k : cases) {
        SCOPED_TRACE(k.name);
        ICS_results first{};
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = intersect(&first, c, k.t0, k.t1, p); }), "");
        EXPECT_EQ(code, k.expected.empty() ? ICS_nointersection : ICS_intersections);
        const auto found = hits_of(first);
        // Fatal, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(found.size(), k.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_LT(gap(found[i].point, k.expected[i].point), 1e-8);
            EXPECT_NEAR(found[i].t, k.expected[i].t, 1e-8);
            EXPECT_EQ(found[i].kind, k.expected[i].kind);
        }
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) {
            EXPECT_EQ(r->flags, 0);
            ASSERT_NE(r->svec, nullptr);
            EXPECT_EQ(r->svec->surface, p);
            // A hit on a plane carries its point but leaves the surface parameter u unset.
            EXPECT_EQ(r->svec->u, NULL_DOUBLE);
            EXPECT_LT(std::fabs(r->svec->pvec.y), 1e-12);
        }
    }
}

TEST_F(BCurvePlane, PlaneOfOppositeSenseReversesTheCrossings)
{
    node* c = cubic();
    ICS_results first{};
    // The 1 is the return code, not a number of hits: three hits follow.
    ASSERT_EQ(raised_by([&] { EXPECT_EQ(intersect(&first, c, -1.5, 1.5, plane(origin, Y, '-')), 1); }), "");
    const auto found = hits_of(first);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, ICS_front_to_back);
    EXPECT_EQ(found[1].kind, ICS_back_to_front);
    EXPECT_EQ(found[2].kind, ICS_front_to_back);
}

TEST_F(BCurvePlane, CurveInThePlaneIsACoincidence)
{
    ICS_results first{};
    int code = -1;
    // The cubic has z = 0 throughout, so it lies wholly in this plane; the answer is carried by
    // the code alone and the caller's item stays empty.
    ASSERT_EQ(raised_by([&] { code = intersect(&first, cubic(), -1.5, 1.5, plane(origin, Z)); }), "");
    EXPECT_EQ(code, ICS_coincidence);
    EXPECT_EQ(first.cvec, nullptr);
}

TEST_F(BCurvePlane, RouteRunsAtTheSessionPrecisionAndGivesTheCallersBack)
{
    const RES_linear_scope fine(1e-6);
    ASSERT_TRUE(fine.accepted());
    ICS_results first{};
    ASSERT_EQ(raised_by([&] { EXPECT_EQ(intersect(&first, cubic(), -1.5, 1.5, plane(origin, Y)), 1); }), "");
    EXPECT_EQ(hits_of(first).size(), 3u);
    // Read after the call, this catches a route that switches the resolution and does not put the
    // caller's 1e-6 back.
    EXPECT_EQ(RES_linear(), 1e-6);
}

TEST_F(BCurvePlane, RouteLeavesOnlyItsHitsInTheFrame)
{
    node* c = cubic();
    node* p = plane(origin, Y);
    cvec start = at(c, -1.5);
    cvec end = at(c, 1.5);
    ICS_results first{};
    // The mark is taken after the curve, plane and end points are made, so that only what the
    // route itself leaves is counted.
    node* mark = DS_temp_mark();
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ICS__b_curve_plane_sed(&first, &start, &end, p, null_box); }), "");
    ASSERT_EQ(code, ICS_intersections);
    // Two items beyond the caller's first, and a cvec and an svec for each
    // of the three hits.
    EXPECT_EQ(left_after(mark), 2 + 3 + 3);
    DS_temp_clear(mark);
}

TEST_F(BCurvePlane, HeightRootsComeBackAsMergedIntervals)
{
    struct roots_case {
        const char* name;
        int degree;
        std::vector<double> points;
        std::vector<interval> expected;  // each found root must lie within and hold the middle
    };
    // The middle height of the quadratics is 0.5 + 0.5m for a middle vertex at m: 0.75 for m =
    // 0.5, 5e-11 for -1 + 1e-10, which is under the 1e-8 tolerance, and 5e-5 for -1 + 1e-4, which
    // is over it.
    const std::vector<roots_case> cases = {
        {"one crossing", 1, {0, -1, 0, 2, 1, 0}, {{0.5, 0.5}}},
        {"a stretch in the plane", 1, {0, -1, 0, 1, 0, 0, 2, 0, 0, 3, 1, 0}, {{1, 2}}},
        {"one side only", 2, {0, 1, 0, 1, 0.5, 0, 2, 1, 0}, {}},
        {"touching within tolerance", 2, {0, 1, 0, 1, -1 + 1e-10, 0, 2, 1, 0}, {{0.5, 0.5}}},
        {"touching beyond tolerance", 2, {0, 1, 0, 1, -1 + 1e-4, 0, 2, 1, 0}, {}},
    };
    node* p = plane(origin, Y);
    for (const roots_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = b_curve(c.degree, c.points);
        std::vector<interval> found;
        ASSERT_EQ(raised_by([&] { found = roots_of(curve, p); }), "");
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_LE(found[i].low, c.expected[i].low + 1e-7);
            EXPECT_GE(found[i].high, c.expected[i].high - 1e-7);
            // A touch comes back with some width: the height is close to (1 - 2t)^2, which stays
            // under 1e-8 for about 1e-4 of the parameter, so 1e-3 leaves room while still refusing
            // a loose interval.
            EXPECT_LT(found[i].high - found[i].low, c.expected[i].high - c.expected[i].low + 1e-3);
        }
    }
}

TEST_F(BCurvePlane, CrossingKindsFollowTheTangentsAndTheEnds)
{
    struct kind_case {
        int s1, s2;
        bool at_start, at_end;
        ICS_crossing_t kind;
    };
    // s1 is the direction of the height on arrival and s2 on departure, 0 meaning along the plane:
    // -1 then 1 comes down and goes back up, a touch from the front. At a start s2 decides, at an
    // end s1 does. Two zeros, or a piece that is start and end at once, stay undetermined.
    const std::vector<kind_case> cases = {
        {1, 1, false, false, ICS_back_to_front},
        {-1, -1, false, false, ICS_front_to_back},
        {1, -1, false, false, ICS_touch_back},
        {-1, 1, false, false, ICS_touch_front},
        {0, 1, false, false, ICS_coi_ends_to_front},
        {0, -1, false, false, ICS_coi_ends_to_back},
        {1, 0, false, false, ICS_coi_begins_from_back},
        {-1, 0, false, false, ICS_coi_begins_from_front},
        {0, 0, false, false, ICS_undetermined},
        {-1, 1, true, false, ICS_start_to_front},
        {1, 1, true, false, ICS_start_to_front},
        {-1, -1, true, false, ICS_start_to_back},
        {0, -1, true, false, ICS_start_to_back},
        {1, 0, true, false, ICS_start_in_coi},
        {0, 0, true, false, ICS_undetermined},
        {-1, -1, false, true, ICS_end_from_front},
        {-1, 0, false, true, ICS_end_from_front},
        {0, 1, false, true, ICS_end_in_coi},
        {1, 1, false, true, ICS_end_from_back},
        {1, -1, false, true, ICS_end_from_back},
        {1, 1, true, true, ICS_undetermined},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s1 << " " << c.s2 << " " << c.at_start << " " << c.at_end);
        EXPECT_EQ(ICS__b_curve_plane_kind(c.s1, c.s2, c.at_start, c.at_end), c.kind);
    }
}

TEST_F(BCurvePlane, PiecesAreSetUpOnlyFromOrderedIntervalsAndKnownVertexSizes)
{
    node* c = cubic();
    const cvec start = at(c, -1.5);
    const cvec end = at(c, 1.5);
    SOL_bspline_piece piece{};
    bool made = true;
    // Reversed bounds are refused by the return value, without a raise and with the piece left
    // empty, so the same piece can be filled by the next call.
    ASSERT_EQ(raised_by([&] { made = extract_clip_b_curve(&start, &end, 1.0, -1.0, 1e-8, &piece, "ROUTE_TEST"); }),
              "");
    EXPECT_FALSE(made);
    EXPECT_EQ(piece.vertices, nullptr);

    ASSERT_EQ(raised_by([&] { made = extract_clip_b_curve(&start, &end, -1.0, 1.0, 1e-8, &piece, "ROUTE_TEST"); }),
              "");
    ASSERT_TRUE(made);
    EXPECT_EQ(piece.dimension, 3);
    EXPECT_FALSE(piece.rational);
    interval range{};
    // The extracted piece must span the bounds asked for, -1 to 1, and not the -1.5 to 1.5 of the
    // two end points.
    BGE_knots_interval(&range, &piece.knots);
    EXPECT_NEAR(range.low, -1.0, 1e-12);
    EXPECT_NEAR(range.high, 1.0, 1e-12);

    for (const int vertex_dim : {1, 5}) {
        SCOPED_TRACE(vertex_dim);
        NURBS_CURVE_s* odd = BGE_create_nurbs_curve(4 * vertex_dim, 2);
        // Room is made for four vertices of this size, and the size itself is then set by hand; 1
        // and 5 must both be refused, while the cubic's 3 is accepted.
        odd->vertex_dim = vertex_dim;
        SOL_bspline_piece untouched{};
        made = true;
        ASSERT_EQ(raised_by([&] { made = init_clip_3d(odd, 1e-8, &untouched, "ROUTE_TEST"); }), "");
        EXPECT_FALSE(made);
        EXPECT_EQ(untouched.vertices, nullptr);
    }
}

}  // namespace
