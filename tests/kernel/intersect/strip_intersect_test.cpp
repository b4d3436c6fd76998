// Strip intersection of coplanar B-spline pieces: crossings, pieces apart,
// coincident and touching pieces with the whole-overlap test, a piece
// without a strip, pieces from neighbouring periods, the merging of the
// answer list, rational pieces, and the answers turned into curve/curve
// results.
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/sol.h"

#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/bounded_curve_samples.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Tests run B-spline pieces through the strip intersector and check the list of parameter
// intervals it answers with, then feed such lists to the curve/curve stage and check the points
// and codes it records. The fixture builds curves, wraps them in strips whose cached geometry is
// still null, and copies linked answers into vectors for checking. `SOL_bspline_intersect` fills a
// list behind a head item, and `ICC_process_strip_results` turns that list into `ICC_result`
// records, which must be reset first. Some tests skip the intersector and link the answer list by
// hand to control its intervals.
class Strips : public DerivedGeometry {
protected:
    // A 3-D B-curve in the plane z = 0 of degree `degree` with control
    // points (x, y) over clamped knots 0 ... spans.
    static node* planar(int degree, const std::vector<double>& xy)
    {
        std::vector<double> points;
        // Each (x, y) pair gains z = 0, so the strips can use Z as their normal. The bound `i + 1`
        // drops an unpaired last value instead of reading past the end.
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2) points.insert(points.end(), {xy[i], xy[i + 1], 0.0});
        return b_curve(degree, points);
    }

    // A 2-D B-curve of one Bezier span over [0, 1] (vertex dimension 2, or
    // 3 with the weight last when rational).
    static B_CURVE_s* curve_2d(int degree, const std::vector<double>& vertices, bool rational)
    {
        // The weight is an extra coordinate of each vertex, so the vertex count is the number of
        // values divided by this dimension: the nine values of the rational quadratic arc give
        // three vertices.
        const int dim = rational ? 3 : 2;
        const double knots[] = {0, 1};
        // End multiplicities of degree + 1 clamp the single span, which needs exactly degree + 1
        // vertices: 2 (degree + 1) knots less degree + 1.
        const int mults[] = {degree + 1, degree + 1};
        return GDS_create_b_curve(dim, degree, static_cast<int>(vertices.size()) / dim, vertices.data(), 2, knots,
                                  mults, false, false, rational, DS_temporary);
    }

    // The node must be a B-curve, since it is cast without a check of its type. A failed clip is
    // reported by EXPECT_TRUE but does not stop the helper, which still returns a strip around the
    // piece.
    static SOL_strip strip_of_3d(node* curve)
    {
        auto* piece = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
        EXPECT_TRUE(init_clip_3d(reinterpret_cast<B_CURVE_s*>(curve)->nurbs, 1e-8, piece, "STRIP_TEST"));
        return strip_of(piece, curve);
    }

    static SOL_strip strip_of_2d(const B_CURVE_s* b, node* curve)
    {
        auto* piece = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
        SOL_bspline_piece_from_2d(b->nurbs, 1e-8, piece);
        return strip_of(piece, curve);
    }

    // Builds a strip for which nothing has been worked out: level 0, not cached, null direction,
    // origin and extents. Value initialisation zeroes the remaining fields, including the period
    // shift that the seam test sets afterwards. Piece and curve are held by pointer, so both must
    // outlive the strip.
    static SOL_strip strip_of(SOL_bspline_piece* piece, node* curve)
    {
        SOL_strip s{};
        s.piece = piece;
        s.level = 0;
        s.cached = false;
        s.direction = null_vector;
        s.origin = null_vector;
        s.across = null_interval;
        s.along = null_interval;
        s.curve = curve;
        s.normal = Z;
        return s;
    }

    // The head carries no answer of its own, so copying begins at `head.next` and an untouched
    // head gives an empty vector. The links inside the copies still point into the original list,
    // which is why the merge test walks the live items to check `previous`.
    static std::vector<SOL_strip_result> answers(const SOL_strip_result& head)
    {
        std::vector<SOL_strip_result> all;
        for (const SOL_strip_result* r = head.next; r != nullptr; r = r->next) all.push_back(*r);
        return all;
    }

    // The caller supplies the two cvecs, so they outlive this call along with the bounded curve
    // made from their addresses. They are filled before the bounded curve is made; the pole test
    // also reads the end at `t1` back from its array.
    static bounded_curve whole(node* curve, double t0, double t1, cvec* ends)
    {
        ends[0] = at(curve, t0);
        ends[1] = at(curve, t1);
        return CNS_bcurve_of_cvecs(&ends[0], &ends[1]);
    }

    // Unlike the strip answers, the head here is itself the first record. A null `cvec_1` marks a
    // record not in use and ends the walk, so a list that was only reset counts as empty.
    static std::vector<ICC_result> results_of(const ICC_result& head)
    {
        std::vector<ICC_result> all;
        for (const ICC_result* r = &head; r != nullptr && r->cvec_1 != nullptr; r = r->next) all.push_back(*r);
        return all;
    }
};

// Both ends count as inside, so an answer that begins or stops exactly at the expected parameter
// passes, as one for the touching lines may at t = 1 and t = 0.
bool contains(interval i, double t) { return i.low <= t && t <= i.high; }

struct pair_case {
    const char* name;
    int degree_1;
    std::vector<double> xy_1;
    int degree_2;
    std::vector<double> xy_2;
    int answers;                // items in the list
    double t1, t2;              // a parameter pair every answer must hold
    double longest;             // the longest an answer's interval may be
    int whole_overlap;          // what `SOL_bspline_whole_overlap` says (-1: not asked)
};

TEST_F(Strips, PairsOfPlanarPiecesGiveTheirMeetingsAsIntervals)
{
    // The expected parameters follow from the control points. The cubic at 0.5 has x = (0 + 3 + 6
    // + 3) / 8 = 1.5 and y = (0 + 6 - 6 + 0) / 8 = 0, which is the middle of the line from (0, -1)
    // to (3, 1). Rows with no answers leave the parameters and the length limit at 0, as nothing
    // reads them.
    const std::vector<pair_case> cases = {
        {"two crossing lines", 1, {0, 0, 2, 2}, 1, {0, 2, 2, 0}, 1, 0.5, 0.5, 1e-6, false},
        {"crossing cubic and line", 3, {0, 0, 1, 2, 2, -2, 3, 0}, 1, {0, -1, 3, 1}, 1, 0.5, 0.5, 1e-6, false},
        {"apart across their strips", 1, {0, 0, 2, 0}, 1, {0, 1, 2, 1}, 0, 0, 0, 0, false},
        {"apart along one line", 1, {0, 0, 1, 0}, 1, {2, 0, 3, 0}, 0, 0, 0, 0, false},
        {"coincident straight cubic and line", 3, {0, 0, 1, 0, 2, 0, 3, 0}, 1, {0, 0, 3, 0}, 1, 0.0, 0.0, 3.0, true},
        {"touching at one end", 1, {0, 0, 1, 0}, 1, {1, 0, 1, 1}, 1, 1.0, 0.0, 1e-6, false},
        {"a point piece on the other", 1, {1, 1, 1, 1}, 1, {0, 0, 2, 2}, 1, 0.0, 0.5, 1.0, -1},
        {"a point piece off the other", 1, {1, 1.5, 1, 1.5}, 1, {0, 0, 2, 2}, 0, 0, 0, 0, -1},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve_1 = planar(c.degree_1, c.xy_1);
        node* curve_2 = planar(c.degree_2, c.xy_2);
        const SOL_strip s1 = strip_of_3d(curve_1);
        const SOL_strip s2 = strip_of_3d(curve_2);
        // Clamped knots give as many spans as points less the degree: a cubic of four points has 4
        // - 3 = 1 and a line of two points 2 - 1 = 1, so the range is [0, 1] in all these rows.
        const interval range_1{0.0, static_cast<double>(c.xy_1.size() / 2 - c.degree_1)};
        const interval range_2{0.0, static_cast<double>(c.xy_2.size() / 2 - c.degree_2)};
        SOL_strip_result head{};
        bool ok = false;
        ASSERT_EQ(raised_by([&] { ok = SOL_bspline_intersect(&head, &s1, &s2); }), "");
        EXPECT_TRUE(ok);
        const auto found = answers(head);
        ASSERT_EQ(static_cast<int>(found.size()), c.answers);
        for (const SOL_strip_result& r : found) {
            EXPECT_LE(r.interval_1.high - r.interval_1.low, c.longest);
            EXPECT_LE(r.interval_2.high - r.interval_2.low, c.longest);
            EXPECT_TRUE(contains(r.interval_1, c.t1)) << r.interval_1.low << " " << r.interval_1.high;
            EXPECT_TRUE(contains(r.interval_2, c.t2)) << r.interval_2.low << " " << r.interval_2.high;
            // The intervals meet on the curves.
            const vector p = point_of(curve_1, 0.5 * (r.interval_1.low + r.interval_1.high));
            const vector q = point_of(curve_2, 0.5 * (r.interval_2.low + r.interval_2.high));
            // Only answers narrow enough to stand for a single point have middles that must
            // coincide. For an overlap, or a point piece whose whole range is a solution, the two
            // middles need not be the same place, so the rows with limits 3.0 and 1.0 skip this.
            if (c.longest < 1.0) {
                EXPECT_LT(gap(p, q), 1e-6);
            }
        }
        // The caller's strips are untouched.
        EXPECT_FALSE(s1.cached);
        EXPECT_FALSE(s2.cached);
        if (c.whole_overlap < 0) continue;
        // Starts as true so that the false expected in most rows has to be written by the call.
        // The question is also put for the rows with an empty list, where the pieces lie apart.
        bool whole_overlap = true;
        ASSERT_EQ(raised_by([&] {
                      whole_overlap = SOL_bspline_whole_overlap(&head, range_1, range_2, curve_1, curve_2);
                  }),
                  "");
        EXPECT_EQ(whole_overlap, c.whole_overlap == 1);
    }
}

TEST_F(Strips, PiecesFromNeighbouringPeriodsMeetAcrossTheSeamWhenShifted)
{
    // Piece 1 near the end of a period of length 1; piece 2 is the same
    // crossing drawn one period on.
    B_CURVE_s* b1 = curve_2d(1, {0.8, 0.0, 1.0, 0.2}, false);
    // Moved back by 1 in u this runs from (0.8, 0.2) to (1.0, 0.0) and crosses the first piece at
    // (0.9, 0.1), the middle of both. Unmoved, the u ranges [0.8, 1.0] and [1.8, 2.0] are
    // disjoint, so a count of 0 must give no answer.
    B_CURVE_s* b2 = curve_2d(1, {1.8, 0.2, 2.0, 0.0}, false);
    for (const int count : {0, -1}) {
        SCOPED_TRACE(count);
        const SOL_strip s1 = strip_of_2d(b1, as_node(b1));
        SOL_strip s2 = strip_of_2d(b2, as_node(b2));
        s2.u_shift_count = count;
        // The shift is the count times the period; with a period of 1 the two are equal. A
        // different period would need the product here, and both fields must agree.
        s2.u_shift = count;
        SOL_strip_result head{};
        ASSERT_EQ(raised_by([&] { EXPECT_TRUE(SOL_bspline_intersect(&head, &s1, &s2)); }), "");
        const auto found = answers(head);
        if (count == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(contains(found[0].interval_1, 0.5));
        EXPECT_TRUE(contains(found[0].interval_2, 0.5));
    }
}

TEST_F(Strips, AnswersMergeOnlyWhenBothIntervalsMeet)
{
    struct add {
        interval i1, i2;
    };
    struct merge_case {
        const char* name;
        std::vector<add> adds;
        std::vector<add> expected;
    };
    // The bridge [0.9, 2.1] overlaps [0, 1] and also [2, 3], so one addition must fold three items
    // into [0, 3]. In the second row the first intervals overlap but [0, 1] and [5, 6] do not, so
    // both items stay. The third row adds the later interval first to show that the list is
    // ordered by value, not by arrival.
    const std::vector<merge_case> cases = {
        {"both overlap", {{{0, 1}, {0, 1}}, {{0.5, 2}, {0.5, 2}}}, {{{0, 2}, {0, 2}}}},
        {"one overlaps only", {{{0, 1}, {0, 1}}, {{0.5, 2}, {5, 6}}}, {{{0, 1}, {0, 1}}, {{0.5, 2}, {5, 6}}}},
        {"kept in order", {{{3, 4}, {3, 4}}, {{0, 1}, {0, 1}}}, {{{0, 1}, {0, 1}}, {{3, 4}, {3, 4}}}},
        {"a bridge absorbs both neighbours",
         {{{0, 1}, {0, 1}}, {{2, 3}, {2, 3}}, {{0.9, 2.1}, {0.9, 2.1}}},
         {{{0, 3}, {0, 3}}}},
        {"touching within the angular precision", {{{0, 1}, {0, 1}}, {{1 + 1e-12, 2}, {1 + 1e-12, 2}}},
         {{{0, 2}, {0, 2}}}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        SOL_strip_result head{};
        for (const add& a : c.adds) SOL__add_result(&head, a.i1, a.i2);
        const auto found = answers(head);
        ASSERT_EQ(found.size(), c.expected.size());
        const SOL_strip_result* previous = &head;
        const SOL_strip_result* item = head.next;
        // The live list is walked beside its copies: values come from `found`, links from `item`.
        // The first item's `previous` must be the head rather than null, and after a merge the
        // neighbours must still be linked both ways. The size check above keeps `c.expected[k]`
        // within its bounds.
        for (std::size_t k = 0; k < found.size(); ++k, previous = item, item = item->next) {
            EXPECT_EQ(item->previous, previous);
            EXPECT_DOUBLE_EQ(found[k].interval_1.low, c.expected[k].i1.low);
            EXPECT_DOUBLE_EQ(found[k].interval_1.high, c.expected[k].i1.high);
            EXPECT_DOUBLE_EQ(found[k].interval_2.low, c.expected[k].i2.low);
            EXPECT_DOUBLE_EQ(found[k].interval_2.high, c.expected[k].i2.high);
        }
    }
}

TEST_F(Strips, RationalArcMeetsALineAtBothCrossings)
{
    // SP-curves on the plane z = 0: the quarter of the unit circle and the
    // line x + y = 1.4, which meet at (0.8, 0.6) and (0.6, 0.8).
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // The middle weight of a quarter circle is cos 45 degrees. Vertices are stored multiplied by
    // their weight, so the corner (1, 1) appears as (w, w, w).
    const double w = std::sqrt(0.5);
    B_CURVE_s* arc = curve_2d(2, {1, 0, 1, w, w, w, 0, 1, 1}, true);
    B_CURVE_s* chord = curve_2d(1, {1.4, 0, 0, 1.4}, false);
    node* sp_arc = as_node(GDS_create_sp_curve(arc, plane, DS_temporary));
    node* sp_chord = as_node(GDS_create_sp_curve(chord, plane, DS_temporary));
    const SOL_strip s1 = strip_of_2d(arc, sp_arc);
    const SOL_strip s2 = strip_of_2d(chord, sp_chord);

    SOL_strip_result head{};
    ICC_result results{};
    ICC__reset_results(&results);
    bool any = false;
    cvec ends_1[2], ends_2[2];
    ASSERT_EQ(raised_by([&] {
                  // A failed ASSERT_TRUE leaves only the lambda, not the test: `any` then keeps
                  // its initial false and the checks below still run.
                  ASSERT_TRUE(SOL_bspline_intersect(&head, &s1, &s2));
                  any = ICC_process_strip_results(&results, &head, whole(sp_arc, 0, 1, ends_1),
                                                  whole(sp_chord, 0, 1, ends_2), Z, null_box);
              }),
              "");
    const auto found = answers(head);
    ASSERT_EQ(found.size(), 2u);
    // At t = sqrt(2) - 1 the ratio t / (1 - t) is sqrt(0.5), which makes x : y = (1 + 1) : (1 +
    // 0.5) = 4 : 3, the point (0.8, 0.6). By symmetry (0.6, 0.8) lies at 1 - t = 2 - sqrt(2).
    // Either answer may hold either parameter.
    EXPECT_TRUE(contains(found[0].interval_1, std::sqrt(2.0) - 1) || contains(found[1].interval_1, std::sqrt(2.0) - 1));
    EXPECT_TRUE(contains(found[0].interval_1, 2 - std::sqrt(2.0)) || contains(found[1].interval_1, 2 - std::sqrt(2.0)));
    EXPECT_TRUE(any);
    const auto made = results_of(results);
    ASSERT_EQ(made.size(), 2u);
    std::vector<vector> points{made[0].cvec_1->pvec, made[1].cvec_1->pvec};
    // Puts the point with the larger x first, so the comparison does not depend on the order in
    // which the results were recorded.
    if (points[0].x < points[1].x) std::swap(points[0], points[1]);
    EXPECT_LT(gap(points[0], {0.8, 0.6, 0}), 1e-7);
    EXPECT_LT(gap(points[1], {0.6, 0.8, 0}), 1e-7);
    for (const ICC_result& r : made) {
        EXPECT_LT(gap(r.cvec_1->pvec, r.cvec_2->pvec), 1e-7);
        EXPECT_EQ(r.position_1, 4);
        EXPECT_EQ(r.position_2, 4);
    }
}

TEST_F(Strips, StripAnswersOfCoplanarCubicsBecomeClassifiedResults)
{
    // Evenly spaced control points on a line make the cubic a straight segment of constant speed,
    // here x = y = 2t; the other is x = 2t, y = 2 - 2t. They meet at (1, 1) with both parameters
    // 0.5, well inside both pieces.
    node* rising = planar(3, {0, 0, 2.0 / 3, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2, 2});
    node* falling = planar(3, {0, 2, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2.0 / 3, 2, 0});
    struct order_case {
        const char* name;
        node* first;
        node* second;
        int crossing;
    };
    // The crossing code depends on which curve comes first. With tangents (2, 2) and (2, -2) the
    // cross product has z = 2 * (-2) - 2 * 2 = -8, against the normal Z, and the code is 2;
    // swapping the curves turns the sign and gives 3.
    for (const order_case& c : {order_case{"rising first", rising, falling, 2},
                                order_case{"falling first", falling, rising, 3}}) {
        SCOPED_TRACE(c.name);
        const SOL_strip s1 = strip_of_3d(c.first);
        const SOL_strip s2 = strip_of_3d(c.second);
        SOL_strip_result head{};
        ICC_result results{};
        ICC__reset_results(&results);
        cvec e1[2], e2[2];
        ASSERT_EQ(raised_by([&] {
                      ASSERT_TRUE(SOL_bspline_intersect(&head, &s1, &s2));
                      ICC_process_strip_results(&results, &head, whole(c.first, 0, 1, e1), whole(c.second, 0, 1, e2), Z,
                                                null_box);
                  }),
                  "");
        const auto made = results_of(results);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_LT(gap(made[0].cvec_1->pvec, {1, 1, 0}), 1e-7);
        EXPECT_LT(gap(made[0].cvec_2->pvec, {1, 1, 0}), 1e-7);
        EXPECT_EQ(made[0].position_1, 0);
        EXPECT_EQ(made[0].position_2, 0);
        EXPECT_EQ(made[0].at_ends, 0);
        EXPECT_EQ(made[0].crossing, c.crossing);
    }
}

TEST_F(Strips, RepeatedAnswersAndPointsOutsideTheBoxGiveNoSecondResult)
{
    node* rising = planar(3, {0, 0, 2.0 / 3, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2, 2});
    node* falling = planar(3, {0, 2, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2.0 / 3, 2, 0});
    // Two answers around the crossing at t = s = 0.5 whose middles lie
    // within `RES_linear` of each other.
    SOL_strip_result second{nullptr, nullptr, {0.5 - 1e-6, 0.5 + 1e-6 + 2e-10}, {0.5 - 1e-6, 0.5 + 1e-6}};
    SOL_strip_result first{&second, nullptr, {0.5 - 1e-6, 0.5 + 1e-6}, {0.5 - 1e-6, 0.5 + 1e-6}};
    SOL_strip_result head{&first, nullptr, null_interval, null_interval};
    first.previous = &head;
    second.previous = &first;
    const box around{{0.5, 1.5}, {0.5, 1.5}, {-1, 1}};
    // The crossing (1, 1, 0) is within this box in y and z and is left out by x alone, which
    // starts at 1.5.
    const box beside{{1.5, 2}, {0, 2}, {-1, 1}};
    struct box_case {
        const char* name;
        box region;
        std::size_t results;
    };
    for (const box_case& c : {box_case{"no box", null_box, 1}, box_case{"box around the point", around, 1},
                              box_case{"box beside the point", beside, 0}}) {
        SCOPED_TRACE(c.name);
        ICC_result results{};
        ICC__reset_results(&results);
        cvec e1[2], e2[2];
        bool any = true;
        ASSERT_EQ(raised_by([&] {
                      any = ICC_process_strip_results(&results, &head, whole(rising, 0, 1, e1),
                                                      whole(falling, 0, 1, e2), Z, c.region);
                  }),
                  "");
        EXPECT_EQ(results_of(results).size(), c.results);
        EXPECT_EQ(any, c.results > 0);
    }
}

TEST_F(Strips, AnswersWhoseMiddlesCannotBeEvaluatedWarnOfEachCurve)
{
    node* rising = planar(3, {0, 0, 2.0 / 3, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2, 2});
    node* falling = planar(3, {0, 2, 2.0 / 3, 4.0 / 3, 4.0 / 3, 2.0 / 3, 2, 0});
    const interval good{0.5 - 1e-6, 0.5 + 1e-6};
    // A null interval has a null middle, at which no curve evaluates.
    struct eval_case {
        const char* name;
        interval on_1, on_2;
        std::vector<std::string> warnings;
    };
    // The last row expects two warnings, first curve before second: a failure on the first curve
    // must not keep the second from being evaluated and reported.
    const std::vector<eval_case> cases = {
        {"first curve", null_interval, good, {"first eval failed"}},
        {"second curve", good, null_interval, {"second eval failed"}},
        {"both curves", null_interval, null_interval, {"first eval failed", "second eval failed"}},
    };
    for (const eval_case& c : cases) {
        SCOPED_TRACE(c.name);
        SOL_strip_result answer{nullptr, nullptr, c.on_1, c.on_2};
        SOL_strip_result head{&answer, nullptr, null_interval, null_interval};
        answer.previous = &head;
        ICC_result results{};
        ICC__reset_results(&results);
        cvec e1[2], e2[2];
        report_capture capture;
        bool any = true;
        ASSERT_EQ(raised_by([&] {
                      any = ICC_process_strip_results(&results, &head, whole(rising, 0, 1, e1),
                                                      whole(falling, 0, 1, e2), Z, null_box);
                  }),
                  "");
        EXPECT_FALSE(any);
        EXPECT_TRUE(results_of(results).empty());
        std::vector<std::string> warnings;
        for (const captured_report& r : capture.all()) {
            // Reports of other classes are skipped, while the warnings are kept in order and
            // compared as a whole list, so an additional or repeated warning fails the test too.
            if (r.error_class != ERR_warning) continue;
            warnings.push_back(r.format);
            EXPECT_EQ(r.module, "ICC");
            EXPECT_EQ(r.file, "ICC_UTILS_SEDERBERG");
            EXPECT_EQ(r.routine, "process_b_curve_results");
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(Strips, PositionsOnAPieceAndNewRecords)
{
    node* l = planar(1, {0, 0, 2, 0});
    cvec ends[2];
    const bounded_curve piece = whole(l, 0, 1, ends);
    const cvec inside = at(l, 0.5);
    // On a segment of length 2 this parameter lies 2e-10 from the start, close enough to count as
    // the start (1) instead of the inside (0).
    const cvec near_start = at(l, 1e-10);
    EXPECT_EQ(ICC_position_on_piece(&inside, piece), 0);
    EXPECT_EQ(ICC_position_on_piece(&near_start, piece), 1);
    EXPECT_EQ(ICC_position_on_piece(&ends[1], piece), 2);
    // With both ends at the same place the point is at the start and at the end together, and the
    // code is 3, the sum of 1 and 2.
    cvec point_ends[2] = {ends[0], ends[0]};
    EXPECT_EQ(ICC_position_on_piece(&ends[0], CNS_bcurve_of_cvecs(&point_ends[0], &point_ends[1])), 3);

    ICC_result* made = ICC_next_record(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->next, nullptr);
    EXPECT_NE(made->cvec_1, nullptr);
    EXPECT_NE(made->cvec_2, made->cvec_1);
    // A zeroed record has a null `cvec_1`, the same mark that ends `results_of`. It is therefore
    // filled and handed back itself instead of having another record linked behind it.
    ICC_result head{};
    EXPECT_EQ(ICC_next_record(&head), &head);
    EXPECT_NE(head.cvec_1, nullptr);
}

TEST_F(Strips, SpCurvesThroughAPoleOfTheirSurfaceMeetThere)
{
    // Two meridians of the unit sphere up to its north pole: apart in the
    // parameter space, one point in space.
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    const double half_pi = 0.5 * pi;
    // The first parameter stays at 0 on this curve and at 1 on the other while the second climbs
    // to pi / 2, so the two never meet in the parameter space, yet both end at the pole (0, 0, 1).
    node* meridian_1 = as_node(GDS_create_sp_curve(curve_2d(1, {0.0, 0.0, 0.0, half_pi}, false), sphere, DS_temporary));
    node* meridian_2 = as_node(GDS_create_sp_curve(curve_2d(1, {1.0, 0.0, 1.0, half_pi}, false), sphere, DS_temporary));
    struct pole_case {
        const char* name;
        bool pole_known;
        box region;
        std::size_t results;
    };
    const box far_away{{5, 6}, {5, 6}, {5, 6}};
    for (const pole_case& c : {pole_case{"empty list", false, null_box, 1}, pole_case{"pole already found", true, null_box, 1},
                               pole_case{"pole outside the box", false, far_away, 0}}) {
        SCOPED_TRACE(c.name);
        ICC_result results{};
        ICC__reset_results(&results);
        cvec e1[2], e2[2];
        bool added = false;
        ASSERT_EQ(raised_by([&] {
                      const bounded_curve p1 = whole(meridian_1, 0, 1, e1);
                      const bounded_curve p2 = whole(meridian_2, 0, 1, e2);
                      // Must follow the two calls of `whole`, which fill `e1` and `e2`. The pole
                      // is entered with the 3 and 4 that the checks below expect, so they hold
                      // whether the record was there before or was added by the call.
                      if (c.pole_known) ICC_add_result(&results, &e1[1], &e2[1], 3, 4, 2, 2);
                      added = ICC_degenerate_point_results(&results, p1, p2, sphere, c.region);
                  }),
                  "");
        // True for the empty list only: a known pole must not be added a second time, and one
        // outside the box must not be added at all. The count that follows tells these two apart,
        // one record against none.
        EXPECT_EQ(added, !c.pole_known && c.results > 0);
        const auto made = results_of(results);
        ASSERT_EQ(made.size(), c.results);
        if (made.empty()) continue;
        EXPECT_LT(gap(made[0].cvec_1->pvec, Z), 1e-8);
        EXPECT_LT(gap(made[0].cvec_2->pvec, Z), 1e-8);
        EXPECT_EQ(made[0].at_ends, 3);
        EXPECT_EQ(made[0].crossing, 4);
    }
}

}  // namespace
