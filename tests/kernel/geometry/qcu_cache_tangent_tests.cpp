// The intersection-point cache, tangents and curvature, mid cvecs and the
// order of cvecs along a curve.
#include "tests/kernel/geometry/intersection_fixture.h"

#include "kernel/maths/mat.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Intersection-point cache

class PointCache : public IntersectionCurves {
protected:
    // The base SetUp has to run first, because curve() and the two surfaces belong to that
    // fixture. The curve gets five chart points 0.1 rad apart.
    void SetUp() override
    {
        IntersectionCurves::SetUp();
        c = curve(even_angles(5, 0.1));
    }
    // The angle doubles as the recorded parameter, so the tests can expect t to equal the angle
    // they passed in.
    void record(double a, int region = 2, int key = 0, vector derivative = null_vector)
    {
        const hvec h = at_angle(a);
        svec s1{}, s2{};
        QCU_set_svec(&s1, plane, h.pvec, h.u[0], h.v[0]);
        // The plane goes first and the cylinder second, matching the curve's own surface order; a
        // pair in the other order is ignored by the cache, as a test below shows.
        QCU_set_svec(&s2, cylinder, h.pvec, h.u[1], h.v[1]);
        QCU_cache_intersection(c, region, key, a, &s1, &s2, derivative, null_vector);
    }
    // The cache hangs on the curve's chart, not on the curve, and the lookup gives null once it is
    // deleted. entries() dereferences the result, so it needs a cache that exists.
    const QCU_intersection_cache* cache() const
    {
        return static_cast<const QCU_intersection_cache*>(DS_find_ephemeral(c->chart, QCU_cache_ephemeral));
    }
    int entries() const
    {
        // Entries are packed from the front and a null t marks the first free one. The size test
        // comes first so that a full cache is not read past its end.
        int n = 0;
        while (n < QCU_cache_size && cache()->entries[n].t != NULL_DOUBLE) ++n;
        return n;
    }
    INTERSECTION_s* c = nullptr;
};

TEST_F(PointCache, TheSamePointTwiceKeepsOneEntryAndGainsItsDerivative)
{
    record(0.1);
    // Same angle, region and key as before, now with a derivative. It has to complete the existing
    // entry instead of adding a second one.
    record(0.1, 2, 0, {0, 1, 0});
    ASSERT_EQ(entries(), 1);
    EXPECT_EQ(cache()->entries[0].derivative, (vector{0, 1, 0}));
}

TEST_F(PointCache, AnEleventhPointEvictsTheLeastUsedOfTheFiveOldest)
{
    // Ten points fill the cache, with entry i holding t = 0.01 * i. They are close together but
    // must not be merged as the same point.
    for (int i = 0; i < 10; ++i) record(0.01 * i);
    // Of the five oldest entries, 0 to 4, just number 2 gets no extra use. Entries 5 to 9 are
    // equally unused but too recent to be candidates for eviction.
    for (int k : {0, 1, 3, 4}) QCU_increment_cache(c, k);
    record(0.5);
    ASSERT_EQ(entries(), 10);
    EXPECT_EQ(cache()->entries[9].t, 0.5) << "the new point lands last";
    // Doubling 0.01 is exact in binary, so a surviving entry 2 would hold precisely 0.02 and the
    // exact comparison would find it.
    for (int i = 0; i < 10; ++i) EXPECT_NE(cache()->entries[i].t, 0.02) << "entry 2 was the least used";
}

TEST_F(PointCache, LookupsByPointParameterAndRegion)
{
    record(0.1, 2);
    record(0.2, 0, 1);
    double t = 0;
    int k = -1;
    // Angle 0.19 is 0.01 from the second entry and 0.09 from the first. This lookup goes by
    // position and takes no region. Outputs that are not wanted are passed as null.
    EXPECT_TRUE(QCU_closest_cached_svecs(c, at_angle(0.19).pvec, &k, &t, nullptr, nullptr, nullptr));
    EXPECT_EQ(t, 0.2);
    // Parameter 0.11 is nearer to 0.1, so the answer 0.2 can come only from the region and key
    // filter; the next lookup reverses the filter and gets 0.1.
    EXPECT_TRUE(QCU_closest_parm_cached_svecs(c, 0.11, 0, 1, &k, &t, nullptr, nullptr, nullptr));
    EXPECT_EQ(t, 0.2) << "region 0 ignores the entry recorded with region 2";
    EXPECT_TRUE(QCU_closest_parm_cached_svecs(c, 0.11, 2, 0, &k, &t, nullptr, nullptr, nullptr));
    EXPECT_EQ(t, 0.1);
}

// The three blocks share one cache and depend on their order: the single entry recorded after
// unblocking is the count that the later blocks expect to find unchanged.
TEST_F(PointCache, BlockedCachesAndForeignRecordings)
{
    {
        SCOPED_TRACE("blocked: nothing recorded, no answer, until unblocked");
        QCU_block_cache(c);
        record(0.1);
        // Blocking leaves a cache attached to the chart, so its entries can be counted even though
        // nothing has been recorded yet.
        EXPECT_EQ(entries(), 0);
        EXPECT_FALSE(QCU_closest_cached_svecs(c, at_angle(0.1).pvec, nullptr, nullptr, nullptr, nullptr, nullptr));
        QCU_unblock_cache(c);
        record(0.1);
        EXPECT_EQ(entries(), 1);
    }
    {
        SCOPED_TRACE("svecs on the surfaces in the other order are ignored");
        const hvec h = at_angle(0.3);
        svec s1{}, s2{};
        QCU_set_svec(&s1, cylinder, h.pvec, h.u[1], h.v[1]);
        QCU_set_svec(&s2, plane, h.pvec, h.u[0], h.v[0]);
        QCU_cache_intersection(c, 2, 0, 0.3, &s1, &s2, null_vector, null_vector);
        EXPECT_EQ(entries(), 1);
    }
    {
        SCOPED_TRACE("a temporary resolution records nothing");
        // The object lives to the end of this block, so the recording below runs under the looser
        // resolution of 1e-6.
        const RES_linear_scope loose(1e-6);
        record(0.4);
        EXPECT_EQ(entries(), 1);
    }
    QCU_delete_cache(c);
    EXPECT_EQ(DS_find_ephemeral(c->chart, QCU_cache_ephemeral), nullptr);
}

// ---------------------------------------------------------------------------
// Tangents and curvature

class Tangents : public IntersectionCurves {};

TEST_F(Tangents, MatchClosedFormsOnConicsAndBCurves)
{
    auto* line_minus = GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary);
    line_minus->sense = '-';
    // At t = 0 the point is (3, 1, 0), the tangent is +y and the centre lies towards -x, which
    // gives the curvature vector (-1/2, 0, 0).
    auto* circle = GDS_create_circle({1, 1, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    auto* ellipse = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 3.0, {1, 0, 0}, 1.0, DS_temporary);
    // A parabola y = x^2 over [0, 1] as a quadratic B-curve.
    const double v[] = {0, 0, 0, 0.5, 0, 0, 1, 1, 0};
    // Multiplicity 3 at both ends makes the one span a Bezier arc: x = 2t(1 - t) * 0.5 + t^2 = t
    // and y = t^2.
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    auto* parabola = GDS_create_b_curve(3, 2, 3, v, 2, knots, mults, false, false, false, DS_temporary);
    struct tangent_case {
        const char* name;
        node* curve;
        double t;
        vector tangent;
        vector curvature;
    };
    const double a = 0.7;
    const double s = std::sin(a), co = std::cos(a);
    // The ellipse (3 cos a, sin a): D1 = (-3 s, co), D2 = (-3 co, -s).
    const vector d1{-3 * s, co, 0}, d2{-3 * co, -s, 0};
    const double d1l = length(d1);
    // The curvature vector is the part of D2 perpendicular to D1, divided by |D1|^2. Taking out
    // the tangential part makes it independent of how fast the parameter runs.
    const vector ellipse_curvature = (1.0 / (d1l * d1l)) * (d2 - (dot(d1, d2) / (d1l * d1l)) * d1);
    const double x = 0.5;  // the parabola at t = 0.5: (x, x^2), D1 = (1, 2x), D2 = (0, 2)
    const vector p1{1, 2 * x, 0}, p2{0, 2, 0};
    const double p1l2 = dot(p1, p1);
    // With D1 = (1, 1), D2 = (0, 2) and both products equal to 2, this is ((0, 2) - (1, 1)) / 2 =
    // (-0.5, 0.5).
    const vector parabola_curvature = (1.0 / p1l2) * (p2 - (dot(p1, p2) / p1l2) * p1);
    const tangent_case cases[] = {
        {"line of sense '-'", reinterpret_cast<node*>(line_minus), 2.0, {0, 0, -1}, {0, 0, 0}},
        {"circle of radius 2: curvature 0.5 to the centre", reinterpret_cast<node*>(circle), 0.0, {0, 1, 0},
         {-0.5, 0, 0}},
        {"ellipse", reinterpret_cast<node*>(ellipse), a, (1.0 / d1l) * d1, ellipse_curvature},
        {"B-curve parabola", reinterpret_cast<node*>(parabola), x, (1.0 / std::sqrt(p1l2)) * p1, parabola_curvature},
    };
    for (const tangent_case& k : cases) {
        SCOPED_TRACE(k.name);
        cvec at{};
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, k.t, k.curve), 0);
        vector tangent{}, curvature{};
        ASSERT_EQ(QCU_tangent(&tangent, &at), 0);
        EXPECT_NEAR(length(tangent - k.tangent), 0, 1e-12);
        ASSERT_EQ(QCU_curvature(&curvature, &at), 0);
        EXPECT_NEAR(length(curvature - k.curvature), 0, 1e-12);
        vector both_t{}, both_c{};
        // The combined routine has to agree with the two separate ones, and it accepts a null svec
        // pair.
        EXPECT_EQ(QCU_curvature_and_tangent(&both_c, &both_t, &at, nullptr), 0);
        EXPECT_NEAR(length(both_t - k.tangent), 0, 1e-12);
        EXPECT_NEAR(length(both_c - k.curvature), 0, 1e-12);
        vector back{};
        EXPECT_EQ(QCU_handed_tangent(&back, &at, false), 0);
        // At a smooth point the backward tangent is the exact opposite of the forward one, so
        // their sum must vanish. The join of a closed curve, tested next, is where the two sides
        // differ.
        EXPECT_NEAR(length(back + k.tangent), 0, 1e-12) << "the backward tangent is reversed";
    }
}

TEST_F(Tangents, HandedTangentsAtTheJoinOfAClosedBCurve)
{
    // A closed, non-periodic quadratic B-curve round three corners.
    const double v[] = {0, 0, 0, 2, 0, 0, 1, 2, 0, 0, 0, 0};
    // The end knots have multiplicity 3, so the curve leaves along the first control leg, (0, 0)
    // to (2, 0), and arrives along the last, (1, 2) to (0, 0).
    const double knots[] = {0, 1, 2};
    const int mults[] = {3, 1, 3};
    auto* b = GDS_create_b_curve(3, 2, 4, v, 3, knots, mults, false, true, false, DS_temporary);
    node* curve = reinterpret_cast<node*>(b);
    ASSERT_EQ(QCU_classify_curve(curve), 3);
    cvec join{};
    // The join belongs to both t = 0 and t = 2. The cvec carries t = 0, so the backward tangent
    // has to be taken from the other end of the range.
    ASSERT_EQ(QCU_cvec_at_parm(&join, nullptr, 0, 0.0, curve), 0);
    vector forward{}, backward{};
    ASSERT_EQ(QCU_handed_tangent(&forward, &join, true), 0);
    ASSERT_EQ(QCU_handed_tangent(&backward, &join, false), 0);
    EXPECT_NEAR(length(forward - vector{1, 0, 0}), 0, 1e-12) << "the start's tangent";
    const vector end_direction = MAT_normalise(vector{0, 0, 0} - vector{1, 2, 0});
    // The arriving direction is (-1, -2) / sqrt(5). Backward is its reverse, (1, 2) / sqrt(5),
    // hence a sum and not a difference.
    EXPECT_NEAR(length(backward + end_direction), 0, 1e-12) << "the reversed tangent at the end";
}

TEST_F(Tangents, AtTheTerminatorOfAClosedIntersectionBranch)
{
    // Eight steps of 45 degrees close the circle, so the ninth chart point falls on the first and
    // one terminator serves as both limits.
    const double step = 2 * std::numbers::pi / 8;
    const hvec terminator = at_angle(0.0);
    INTERSECTION_s* c = curve(even_angles(9, step), 'T', 'T', 0.0, terminator, terminator);
    // The two limits get different unit tangents, so each handed answer shows which limit it was
    // read from.
    GDS_hvecs(c->start->hvec)[0].tangent = {0, 1, 0};
    GDS_hvecs(c->end->hvec)[0].tangent = {0.6, 0.8, 0};
    cvec at{};
    // No parameter is given, so the position alone has to identify the terminator.
    QCU_set_cvec(&at, reinterpret_cast<node*>(c), terminator.pvec, NULL_DOUBLE);
    vector tangent{};
    // Two branches with different tangents meet here and no side was asked for, so the plain
    // tangent is null with code 1. Choosing a side settles it.
    EXPECT_EQ(QCU_tangent(&tangent, &at), 1);
    EXPECT_TRUE(vector_is_null(tangent));
    EXPECT_EQ(QCU_handed_tangent(&tangent, &at, true), 0);
    EXPECT_EQ(tangent, (vector{0, 1, 0})) << "forward: the start limit's tangent";
    EXPECT_EQ(QCU_handed_tangent(&tangent, &at, false), 0);
    EXPECT_EQ(tangent, (vector{-0.6, -0.8, 0})) << "backward: the end limit's tangent reversed";
}

TEST_F(Tangents, AChartPointAnswersFromItsStoredTangentAlone)
{
    const double step = 0.2;
    INTERSECTION_s* c = curve(even_angles(5, step));
    CHART_s* chart = c->chart;
    // Chart parameters go by the chart, not by the angle, so the parameter of point 2 is asked for
    // instead of being taken as 2 * step.
    const double t2 = QCU_chart_index_to_parameter(2, chart);
    node* curve_node = reinterpret_cast<node*>(c);
    struct chart_point_case {
        const char* name;
        bool stored_tangent;
        int answer;
        int code;
    };
    const chart_point_case cases[] = {
        {"a stored tangent is the answer", true, 1, 0},
        {"a null stored tangent gives none, without evaluating the surfaces", false, 3, 2},
    };
    for (const chart_point_case& k : cases) {
        SCOPED_TRACE(k.name);
        // The stored tangent is overwritten in each round while point and parameter stay the same,
        // so any change in the answer comes from the chart entry.
        GDS_hvecs(chart->hvec)[2].tangent = k.stored_tangent ? at_angle(2 * step).tangent : null_vector;
        cvec at{};
        QCU_set_cvec(&at, curve_node, at_angle(2 * step).pvec, t2);
        vector curvature{}, tangent{};
        // The inner routine answers 1 when it has a tangent and 3 when it has none; QCU_tangent
        // turns these into the codes 0 and 2.
        EXPECT_EQ(QCU__intersection_tangent(&curvature, &tangent, nullptr, &at, true, RES_linear()), k.answer);
        EXPECT_EQ(vector_is_null(tangent), !k.stored_tangent);
        EXPECT_EQ(QCU_tangent(&tangent, &at), k.code);
        if (k.stored_tangent) {
            EXPECT_NEAR(length(tangent - at_angle(2 * step).tangent), 0, 1e-12);
        }
    }
}

TEST_F(Tangents, AnUnparameterisedObsoleteSpCurveIsReportedThenFailsToEvaluate)
{
    node* old_curve = DS_alloc_node(OBSOLETE_SP_CURVE_nt, 4, DS_temporary, nullptr);
    cvec at{};
    QCU_set_cvec(&at, old_curve, {1, 2, 3}, NULL_DOUBLE);
    // Starting from a non-null vector shows that the failing call clears its output and does not
    // just leave it alone.
    vector tangent{1, 1, 1};
    EXPECT_EQ(QCU_tangent(&tangent, &at), 2);
    EXPECT_TRUE(vector_is_null(tangent));
    ERR_record newest{}, before{};
    // Index 0 is the newest error record and -1 the one before it, so the pair shows the order in
    // which the two failures were reported.
    ERR_ask_nth_error(&newest, 0);
    ERR_ask_nth_error(&before, -1);
    EXPECT_STREQ(before.routine, "QCU_tangent") << "the missing parameter is reported first";
    EXPECT_STREQ(newest.routine, "QCU_cvec_at_parm") << "then the evaluation is attempted, and fails";
}

TEST_F(Tangents, AnEvaluationThatFillsNoDerivativeGivesNoTangent)
{
    // One linear segment from (0, 0) to (1, 0) on the plane z = 0, asked
    // beyond its range: the evaluator answers 3 and fills nothing.
    auto* old_curve = reinterpret_cast<OBSOLETE_SP_CURVE_s*>(DS_alloc_node(OBSOLETE_SP_CURVE_nt, 4, DS_temporary, nullptr));
    // One segment of order 2 has two uv points, which are the four numbers copied into
    // bezier_vertices and the size given to the allocation.
    old_curve->segment_count = 1;
    old_curve->order = 2;
    old_curve->surface = plane;
    old_curve->sense = '+';
    const double uv[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) old_curve->bezier_vertices[i] = uv[i];
    cvec at{};
    // Parameter 5.0 lies far outside the segment's range of 0 to 1. With no derivative filled in,
    // the routine must give a null tangent and code 2; the same curve at 0.5 then succeeds.
    QCU_set_cvec(&at, reinterpret_cast<node*>(old_curve), {5, 0, 0}, 5.0);
    vector tangent{1, 1, 1};
    EXPECT_EQ(QCU_tangent(&tangent, &at), 2);
    EXPECT_TRUE(vector_is_null(tangent));
    QCU_set_cvec(&at, reinterpret_cast<node*>(old_curve), {0.5, 0, 0}, 0.5);
    EXPECT_EQ(QCU_tangent(&tangent, &at), 0) << "inside its range the curve has its tangent";
    EXPECT_NEAR(length(tangent - vector{1, 0, 0}), 0, 1e-12);
}

TEST_F(Tangents, TheSvecPairIsRefreshedBetweenAndAtTerminators)
{
    // The plane z = 0 as a flat B-surface with u = x and v = y, so that its
    // svecs carry parameters.
    const double corners[] = {-3, -3, 0, -3, 3, 0, 3, -3, 0, 3, 3, 0};
    // The knots run over the same -3 to 3 as the corner coordinates, which is what makes u equal x
    // and v equal y. The corners are listed with v running fastest.
    const double knots[] = {-3, 3};
    const int mults[] = {2, 2};
    node* sheet = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false, false, false, false, false, 3, '+', DS_temporary));
    const double step = 0.2;
    // The terminator lies one step before the first chart point, which is at angle 0, so there is
    // a stretch of curve ahead of the chart.
    const hvec terminator = at_angle(-step);
    INTERSECTION_s* c = curve(even_angles(6, step), 'T', 'L', 0.0, terminator);
    // The sheet replaces the plane after the chart has been built. Both lie in z = 0, so the chart
    // points still fit, and the svec pair below has to name the sheet too.
    c->surface[0] = sheet;
    node* curve_node = reinterpret_cast<node*>(c);
    interval range{};
    // range.low is the parameter at the start terminator and the chart begins at 0, so halfway
    // between them goes with the middle of the chord used in the second case.
    QCU_intersection_interval(&range, NULL_INT, c);
    struct pair_case {
        const char* name;
        vector point;
        double t;
        bool sheet_found, cylinder_found;
    };
    // Beside the start terminator the curve runs along the chord from the
    // terminator to the chart's first hvec, and only the sheet (the surface
    // whose normal builds the terminator plane) is evaluated.
    const pair_case cases[] = {
        {"between the terminators", at_angle(2 * step).pvec, 2 * chord(step), true, true},
        {"beside the start terminator", 0.5 * (terminator.pvec + at_angle(0.0).pvec), 0.5 * (range.low + 0.0),
         true, false},
    };
    for (const pair_case& k : cases) {
        SCOPED_TRACE(k.name);
        cvec at{};
        QCU_set_cvec(&at, curve_node, k.point, k.t);
        svec pair[2];
        // Both svecs go in with null parameters, so a u that is no longer null afterwards shows
        // that this surface was evaluated.
        QCU_set_svec(&pair[0], sheet, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&pair[1], cylinder, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
        vector curvature{}, tangent{};
        // Codes 0 and 1 are both accepted, since the test is about the refreshed pair and not
        // about the curvature.
        ASSERT_LE(QCU_curvature_and_tangent(&curvature, &tangent, &at, pair), 1);
        ASSERT_EQ(pair[0].u != NULL_DOUBLE, k.sheet_found);
        EXPECT_EQ(pair[1].u != NULL_DOUBLE, k.cylinder_found);
        EXPECT_NEAR(pair[0].u, k.point.x, 1e-9);
        EXPECT_NEAR(pair[0].v, k.point.y, 1e-9);
    }
}

TEST_F(Tangents, KindsWithoutAHandedRuleFail)
{
    auto* base = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    auto* offset = GDS_create_offset_curve(plane, reinterpret_cast<node*>(base), 0.1, DS_temporary);
    cvec at{};
    // The base circle has radius 2 and the offset is 0.1, which puts the point at x = 2.1. The
    // failure is therefore due to the kind of curve, not to a misplaced point.
    QCU_set_cvec(&at, reinterpret_cast<node*>(offset), {2.1, 0, 0}, 0.0);
    vector tangent{1, 1, 1};
    EXPECT_EQ(QCU_handed_tangent(&tangent, &at, true), 2);
    EXPECT_TRUE(vector_is_null(tangent));
    EXPECT_EQ(QCU_classify_pvec_at_ends(at.pvec, reinterpret_cast<node*>(base)), 3);
}

TEST_F(Tangents, TheCurveKindTestAnswersByKindThroughTrimmedCurves)
{
    node* line_node = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0}));
    node* ellipse =
        reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 3.0, {1, 0, 0}, 1.0, DS_temporary));
    const double v[] = {0, 0, 0, 1, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* segment = GDS_create_b_curve(3, 1, 2, v, 2, knots, mults, false, false, false, DS_temporary);
    const double uv[] = {0, 0, 1, 1};
    B_CURVE_s* uv_segment = GDS_create_b_curve(2, 1, 2, uv, 2, knots, mults, false, false, false, DS_temporary);
    node* sp = reinterpret_cast<node*>(GDS_create_sp_curve(uv_segment, plane, DS_temporary));
    node* offset = reinterpret_cast<node*>(GDS_create_offset_curve(plane, circle, 0.1, DS_temporary));
    // The ends describe a quarter of the radius 2 circle whatever basis is passed. They need not
    // fit a line or B-curve, because the expected answer depends on the basis kind alone.
    auto trimmed = [](node* basis) {
        return reinterpret_cast<node*>(
            GDS_create_trimmed_curve(basis, {2, 0, 0}, {0, 2, 0}, 0.0, 0.5 * std::numbers::pi, DS_temporary));
    };
    // The basis is removed after creation, so the creator itself still receives a proper curve.
    node* unbased = trimmed(circle);
    reinterpret_cast<TRIMMED_CURVE_s*>(unbased)->basis_curve = nullptr;
    node* looped = trimmed(circle);
    // A walk from basis to basis would not end on this node; the test has to stop and answer false
    // without a report.
    reinterpret_cast<TRIMMED_CURVE_s*>(looped)->basis_curve = looped;
    // The two flags are separate: an offset curve is a silent false, while a B-curve gives false
    // and also leaves an error record.
    struct kind_case {
        const char* name;
        node* curve;
        bool answer;
        bool reported;
    };
    const kind_case cases[] = {
        {"line", line_node, true, false},
        {"circle", circle, true, false},
        {"ellipse", ellipse, true, false},
        {"trimmed circle answers for its basis", trimmed(circle), true, false},
        {"trimmed trimmed line", trimmed(trimmed(line_node)), true, false},
        {"offset curve", offset, false, false},
        {"intersection curve", reinterpret_cast<node*>(curve(even_angles(5, 0.1))), false, false},
        {"B-curve: no test of its own here, reported", reinterpret_cast<node*>(segment), false, true},
        {"SP-curve: no test of its own here, reported", sp, false, true},
        {"trimmed B-curve answers for its basis", trimmed(reinterpret_cast<node*>(segment)), false, true},
        {"trimmed curve without a basis", unbased, false, false},
        {"trimmed curve that is its own basis ends", looped, false, false},
    };
    for (const kind_case& k : cases) {
        SCOPED_TRACE(k.name);
        ERR_record before{}, after{};
        // Comparing the newest record's sequence before and after the call shows whether this call
        // reported anything, even when earlier tests or rows have left records behind.
        ERR_ask_nth_error(&before, 0);
        EXPECT_EQ(QCU_curve_kind_test(k.curve, 7), k.answer);
        ERR_ask_nth_error(&after, 0);
        EXPECT_EQ(after.sequence != before.sequence, k.reported);
        if (k.reported) {
            EXPECT_STREQ(after.routine, "ISS__curve_kind_test");
            EXPECT_EQ(after.error_class, ERR_mild_internal);
        }
    }
}

// ---------------------------------------------------------------------------
// Mid cvecs and order

class MidCvecs : public GeometryEnquiry {
protected:
    // A cubic B-curve along x with knots 0, 1, ..., 5 (x = t on the whole
    // curve: a straight line with uniformly spaced control points).
    node* straight()
    {
        std::vector<double> v;
        const int n = 8;
        for (int i = 0; i < n; ++i) {
            v.push_back(0), v.push_back(0), v.push_back(0);
        }
        // Greville abscissae of the clamped cubic knots 0,0,0,0,1,2,3,4,5,5,5,5.
        const double greville[] = {0, 1.0 / 3, 1, 2, 3, 4, 14.0 / 3, 5};
        // Each x is the mean of three successive knots, for example (0 + 0 + 1) / 3 = 1/3 and (4 +
        // 5 + 5) / 3 = 14/3. Control points placed there reproduce x = t exactly; other spacing
        // would bend the parametrisation.
        for (int i = 0; i < n; ++i) v[3 * i] = greville[i];
        const double knots[] = {0, 1, 2, 3, 4, 5};
        // The multiplicities add up to 12, which equals 8 control points plus degree 3 plus 1.
        const int mults[] = {4, 1, 1, 1, 1, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, n, v.data(), 6, knots, mults, false, false, false, DS_temporary));
    }
    // The evaluation code is dropped, so callers have to keep t within the knot range of 0 to 5.
    cvec at(node* c, double t)
    {
        cvec out{};
        QCU_cvec_at_parm(&out, nullptr, 0, t, c);
        return out;
    }
};

TEST_F(MidCvecs, MiddlesMoveToNearbyKnotsByMode)
{
    node* c = straight();
    struct mid_case {
        const char* name;
        double low, high;
        int mode;
        double middle;
    };
    // Distances are measured against the span: from 0.9 to 2.7 the middle is 1.8 and knot 2 is 0.2
    // / 1.8 = 11 % away. From 0.2 to 1.2 the middle is 0.7 and knot 1 is 30 % away, which mode 2
    // accepts and mode 1 does not.
    const mid_case cases[] = {
        {"mode 0: the parametric middle", 0.9, 2.7, 0, 1.8},
        {"mode 1: a knot within 15 %", 0.9, 2.7, 1, 2.0},
        {"mode 1: a knot 30 % away is not taken", 0.2, 1.2, 1, 0.7},
        {"mode 2: a knot 30 % away is taken", 0.2, 1.2, 2, 1.0},
        {"a middle on a knot is the knot", 0.5, 1.5, 1, 1.0},
    };
    for (const mid_case& k : cases) {
        SCOPED_TRACE(k.name);
        cvec s = at(c, k.low), e = at(c, k.high), m{};
        // On success the routine returns the mode it was given, so 0 is just one of its success
        // codes; 4 marks unusable input, as shown at the end of this test.
        EXPECT_EQ(QCU_mid_cvec(&m, &s, &e, k.mode), k.mode);
        EXPECT_NEAR(m.t, k.middle, 1e-12);
        EXPECT_NEAR(m.pvec.x, k.middle, 1e-12);
    }
    // Both ends sit on knots with none between them, so mode 3 gives the plain middle, 1.5.
    cvec s = at(c, 1.0), e = at(c, 2.0), m{};
    EXPECT_EQ(QCU_mid_cvec(&m, &s, &e, 3), 3);
    EXPECT_NEAR(m.t, 1.5, 1e-12);
    cvec none{};
    EXPECT_EQ(QCU_mid_cvec(&m, &none, &e, 0), 4) << "cvecs without a curve";
}

TEST_F(MidCvecs, OrderAlongTheCurve)
{
    node* c = straight();
    {
        SCOPED_TRACE("ties keep their input order");
        cvec a = at(c, 2.0), b = at(c, 2.0), d = at(c, 1.0);
        // Doubles near 2 are about 4.4e-16 apart, so b.t really differs from a.t, but by far less
        // than counts as a separate position.
        b.t = 2.0 + 1e-15;
        cvec* list[] = {&a, &b, &d};
        int order[3];
        EXPECT_EQ(QCU_cvecs_order(order, list, 3), 0);
        // The output holds indices into the list, not ranks: d, at t = 1, is item 2 and therefore
        // comes first.
        EXPECT_EQ(order[0], 2);
        EXPECT_EQ(order[1], 0);
        EXPECT_EQ(order[2], 1);
    }
    {
        SCOPED_TRACE("more than 40 cvecs on an open piece, those outside dropped");
        std::vector<cvec> cvecs;
        // The parameters fall from 4.93 to 0.21, so the result has to reverse the input. Items 6
        // to 55 lie between 0.5 and 4.5, which leaves 50, and none falls on a limit.
        for (int i = 0; i < 60; ++i) cvecs.push_back(at(c, 4.93 - i * 0.08));
        std::vector<cvec*> list;
        // Pointers are taken after the vector is complete, because a growing vector may move its
        // elements and leave them dangling.
        for (cvec& x : cvecs) list.push_back(&x);
        cvec s = at(c, 0.5), e = at(c, 4.5);
        // The order has room for all 60, since the number kept is known only after the call.
        std::vector<int> order(60, -1);
        int count = 0;
        EXPECT_EQ(QCU_cvecs_order_on_b_curve(&count, order.data(), &s, &e, list.data(), 60), 0);
        int inside = 0;
        for (const cvec& x : cvecs) inside += x.t > 0.5 && x.t < 4.5 ? 1 : 0;
        ASSERT_EQ(count, inside);
        // The kept parameters are 0.08 apart, so a strict comparison holds and would also catch an
        // index returned twice.
        for (int k = 1; k < count; ++k) EXPECT_LT(cvecs[order[k - 1]].t, cvecs[order[k]].t);
    }
    {
        SCOPED_TRACE("a null pointer is refused");
        cvec a = at(c, 1.0);
        cvec* list[] = {&a, nullptr};
        int order[2];
        // One null entry refuses the whole list with code 1, so the order array is not read
        // afterwards.
        EXPECT_EQ(QCU_cvecs_order(order, list, 2), 1);
    }
}

}  // namespace
