// The evaluation entry of variable-radius blend sections and the routines
// the section evaluators share: distances from surfaces and cliff curves,
// apex and weights, the collapsed-section test, spine evaluation, signed
// angles, perpendicular units and the smooth maximum.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_section_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Adds nothing to the fixture; the derived name only groups these tests into a suite of their own.
class VrbShared : public VrbSection {};

TEST_F(VrbShared, UnknownTypeFailsWithTwelveNullPoints)
{
    // The record is valid until its type is overwritten, so the failure can come only from the
    // choice by `vrb_type`. The capture is in place before the call so that the report can be
    // looked up afterwards.
    CNS_vrb_data* data = double_hold(1);
    data->vrb_type = 7;
    report_capture capture;
    const section s = evaluate(data, 2.0);
    EXPECT_EQ(s.result, 1);
    for (const vector& p : s.points) EXPECT_TRUE(vector_is_null(p));
    EXPECT_TRUE(reported(capture, "unexpected vrb type"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, LawRecordReachesTheLawEvaluator)
{
    // The second curve has both poles at (1, 1, 0) and so stays at one point. The first is the
    // line through (1, 1, 0) along z, which at parameter 0.5 passes the expected centre (1, 1,
    // 0.5).
    node* const curves[2] = {line({1, 1, 0}, Z), b_curve(1, {1, 1, 0, 1, 1, 0})};
    CNS_vrb_data* data = CNS_init_vrb_data(1, wall_x, wall_y, false, false, false, curves, 1, 0, nullptr, nullptr,
                                           nullptr, 0, false, NULL_INT);
    // Declared outside the lambda, so that the section can still be checked once the guarded call
    // has returned.
    section s{};
    RUN_FAILING_ON_RAISE([&] { s = evaluate(data, 0.5); }, "eval_law_vrb_points");
    EXPECT_EQ(s.result, 0);
    expect_near(s.points[2], {1, 1, 0.5});
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, DistanceFromSurfaceLessOffset)
{
    double d = 0.0;
    vector g = null_vector;
    // The point is 3 above the plane z = 0, and 3 - 1 = 2. The offset shifts the distance only:
    // the gradient stays the plane's unit normal.
    ASSERT_TRUE(surf_distance(&d, &g, {0, 0, 3}, as_node(GDS_create_plane(origin, Z, DS_temporary, X)), 1.0));
    EXPECT_NEAR(d, 2.0, 1e-12);
    expect_near(g, Z, 1e-12);
}

TEST_F(VrbShared, DistanceFromCliffCurve)
{
    node* cliff = line({2, 0, 0}, Z);
    double d = 0.0;
    vector g = null_vector;
    // On the curve itself the distance is 0, less 0.25. No direction leads away from the curve
    // there, so the gradient is the null vector and a caller can't step along it.
    ASSERT_TRUE(cliff_distance(&d, &g, {2, 0, 5}, cliff, 0.25, false));
    EXPECT_NEAR(d, -0.25, 1e-12);
    EXPECT_TRUE(vector_is_null(g));

    // With the last argument true the distance is negated before the offset comes off: the point
    // is 3 from the line, so -3 - 0.5 = -3.5. The gradient turns round with it and points at the
    // curve.
    ASSERT_TRUE(cliff_distance(&d, &g, {2, 3, 5}, cliff, 0.5, true));
    EXPECT_NEAR(d, -3.5, 1e-12);
    expect_near(g, {0, -1, 0}, 1e-12);
}

TEST_F(VrbShared, ApexAndWeightsOfCircularSections)
{
    // The contacts (0, 1, 0) and (1, 0, 0) lie at radius 1 from the centre (1, 1, 0). With normals
    // X and Y the tangent lines are x = 0 and y = 0, which meet at the origin; the normals are 90
    // degrees apart and the weight is the cosine of half of that.
    CNS_vrb_data* data = double_hold(1);
    struct {
        vector n1;
        vector weights;
        vector apex;
    } const cases[] = {
        {Y, {cos45, cos45, cos45}, {0, 0, 0}},
        // Equal normals: no angle, the apex midway between the contacts.
        {X, {1, 1, 1}, {0.5, 0.5, 0}},
    };
    for (const auto& c : cases) {
        vector apex = null_vector, weights = null_vector;
        EXPECT_EQ(calculate_apex_weight(&apex, &weights, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, X, c.n1, data), 0);
        expect_near(weights, c.weights, 1e-6);
        expect_near(apex, c.apex, 1e-12);
    }
    // A zero radius on one side also takes the midpoint.
    vector apex = null_vector, weights = null_vector;
    // The first contact is the centre itself. The apex is then halfway between (1, 1, 0) and (1,
    // 0, 0), although the normals X and Y differ.
    EXPECT_EQ(calculate_apex_weight(&apex, &weights, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}, X, Y, data), 0);
    expect_near(apex, {1, 0.5, 0}, 1e-12);
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, ConicWeightsAndInvalidRho)
{
    CNS_vrb_data* data = double_hold(1);
    // For this kind rho is read from `law_z`. Both ends of the range 0 to 1 are refused, as is an
    // unset value. The apex for 0.5 is the origin, as in the circular section, since contacts and
    // normals are the same.
    data->section_kind = 2;
    struct {
        double rho;
        int result;
    } const cases[] = {{0.5, 0}, {0.0, 1}, {1.0, 1}, {NULL_DOUBLE, 1}};
    for (const auto& c : cases) {
        // The record is shared by all the rows, so the status is put back before each call;
        // otherwise the 6 left by one refused rho would satisfy the check for the next.
        data->status = 2;
        data->law_z = c.rho;
        vector apex = null_vector, weights = null_vector;
        report_capture capture;
        EXPECT_EQ(calculate_apex_weight(&apex, &weights, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, X, Y, data), c.result);
        if (c.result == 0) {
            expect_near(weights, {1, 0.5, 0}, 1e-12);
            expect_near(apex, origin, 1e-12);
        } else {
            EXPECT_EQ(data->status, 6);
            EXPECT_TRUE(vector_is_null(apex) && vector_is_null(weights));
            EXPECT_TRUE(reported(capture, "Invalid rho value"));
        }
    }
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, TangentsMeetingBehindTheContactsFail)
{
    // Both calls use the same contacts and normals. Only `cliff_type` changes between them, and it
    // decides whether the failure is recorded as status 8 or 9.
    CNS_vrb_data* data = double_hold(1);
    vector apex = null_vector, weights = null_vector;
    // Normals pointing away from the centre: the apex would lie behind.
    EXPECT_EQ(calculate_apex_weight(&apex, &weights, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, -X, -Y, data), 1);
    EXPECT_EQ(data->status, 8);
    data->cliff_type = 2;
    EXPECT_EQ(calculate_apex_weight(&apex, &weights, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, -X, -Y, data), 1);
    EXPECT_EQ(data->status, 9);
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, CollapsedSectionOnlyAtTheRangeEnds)
{
    // With every point at (1, 2, 3) the contacts coincide throughout the table, so the answer
    // depends on the parameter alone: a section may shrink to a point at 0 or 4, or within a small
    // step of them, but not at 2.
    CNS_vrb_data* data = double_hold(1);
    data->start_parm = 0.0;
    data->end_parm = 4.0;
    vector points[CNS_vrb_n_section_points];
    for (vector& p : points) p = {1, 2, 3};
    struct {
        double t;
        bool collapsed;
    } const cases[] = {{0.0, false}, {4.0, false}, {0.5 * RES_angular(), false}, {2.0, true}, {4.0 - 1e-6, false}};
    for (const auto& c : cases) EXPECT_EQ(section_collapsed(points, Z, c.t, data), c.collapsed) << c.t;
    // A spine tangent of no length makes any parameter step unbounded: the
    // end lies within it, so mid-range is not taken as collapsed.
    EXPECT_FALSE(section_collapsed(points, {0, 0, 0}, 2.0, data));
    // One contact moved by 1 is enough: the section has a size again and isn't collapsed even in
    // mid-range.
    points[1] = {1, 2, 4};
    EXPECT_FALSE(section_collapsed(points, Z, 2.0, data));
    // G2 sections look at the contacts 0 and 7 and the centre 8.
    data->section_kind = 3;
    // Point 1 still differs from point 0 by the change above, so a true result also shows that
    // this kind doesn't look at it.
    points[7] = points[8] = {1, 2, 3};
    EXPECT_TRUE(section_collapsed(points, Z, 2.0, data));
    CNS_free_vrb_data(data);
}

TEST_F(VrbShared, SignedAngleAndPerpendicularUnit)
{
    // The third argument is the axis that gives the angle its sign, so reversing it turns a
    // quarter turn into minus a quarter turn. A vector of no length gives exactly 0.
    EXPECT_NEAR(signed_angle(X, Y, Z), M_PI / 2, 1e-12);
    EXPECT_NEAR(signed_angle(X, Y, -Z), -M_PI / 2, 1e-12);
    EXPECT_EQ(signed_angle(X, {0, 0, 0}, Z), 0.0);
    expect_near(perp_unit({1, 1, 0}, X), Y, 1e-12);
    // A vector parallel to the direction has nothing left across it. The result is then the zero
    // vector, which `vector_is_null` doesn't recognise, so a caller can't use that test to detect
    // this case.
    const vector zero = perp_unit(X, X);
    EXPECT_FALSE(vector_is_null(zero));
    expect_near(zero, {0, 0, 0}, 0.0);
}

TEST_F(VrbShared, SoftMaximum)
{
    // At x = m the result lies above both arguments, 1.25 for a width of 1. Further out it is the
    // plain maximum, 3 for x = 3 and 1 for x = -1, and a width of 0 gives the plain maximum
    // everywhere.
    struct {
        double x, m, w, expected;
    } const cases[] = {{1, 1, 1, 1.25}, {3, 1, 1, 3}, {-1, 1, 1, 1}, {0.5, 1, 0, 1}, {2, 1, 0, 2}};
    for (const auto& c : cases) EXPECT_NEAR(soft_max(c.x, c.m, c.w), c.expected, 1e-12) << c.x;
    // It rises smoothly across the band.
    double previous = soft_max(0.0, 1.0, 1.0);
    // The samples run from 0.1 to 2, one width either side of m = 1. Equal neighbours are allowed,
    // so the loop only demands that the value never falls.
    for (int i = 1; i <= 20; ++i) {
        const double value = soft_max(0.1 * i, 1.0, 1.0);
        EXPECT_GE(value, previous);
        previous = value;
    }
}

TEST_F(VrbShared, SpineEvaluation)
{
    vector pd[2];
    vector curvature = null_vector;
    ASSERT_TRUE(eval_spine(pd, &curvature, nullptr, nullptr, 2.0, circle(origin, Z, 2.0, X), false));
    expect_near(pd[0], {2 * std::cos(2.0), 2 * std::sin(2.0), 0}, 1e-12);
    // The derivative isn't scaled to unit length: on a circle of radius 2 its length is 2. The
    // curvature doesn't depend on the parameter's speed, and its length is 1 / 2.
    expect_near(pd[1], {-2 * std::sin(2.0), 2 * std::cos(2.0), 0}, 1e-12);
    EXPECT_NEAR(std::sqrt(dot(curvature, curvature)), 0.5, 1e-9);
}

// A closed ("H") intersection of the plane z = 0 and the cylinder of
// radius 2 about z, charted by n + 1 hvecs around the circle, hvec i at
// parameter i (the last repeating the first).
INTERSECTION_s* closed_circle(node* plane, node* cylinder, int n)
{
    const auto at_angle = [](double a) {
        hvec h{};
        h.pvec = {2 * std::cos(a), 2 * std::sin(a), 0};
        // Index 0 holds the parameters on the plane, which are x and y, and index 1 those on the
        // cylinder, the angle and the height. This is the order in which the surfaces are passed
        // to the intersection.
        h.u[0] = h.pvec.x, h.v[0] = h.pvec.y;
        h.u[1] = a, h.v[1] = 0;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        // A position outside the chart has no curve parameter; the chart's own hvecs get theirs in
        // the loop below.
        h.t = NULL_DOUBLE;
        return h;
    };
    const hvec first[2] = {at_angle(0), at_angle(0)};
    INTERSECTION_s* c = GDS_create_intersection(plane, cylinder, 'H', first, '_', nullptr, DS_temporary);
    const double errors[2] = {0, 0};
    CHART_s* chart = GDS_create_chart(n + 1, 0.0, 0.0, errors, 0.0, 1.0, DS_temporary);
    for (int i = 0; i <= n; ++i) {
        // The last hvec has the position of the first but the angle 2 pi instead of 0, so the
        // cylinder parameter keeps rising up to the seam.
        hvec h = at_angle(2 * M_PI * i / n);
        h.t = i;
        GDS_hvecs(chart->hvec)[i] = h;
    }
    c->chart = chart;
    return c;
}

TEST_F(VrbShared, ClosedIntersectionSpineWrapsOnePeriod)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    node* made = as_node(closed_circle(plane, cylinder, 24));
    // The chart runs from 0 to 24, so 5.3 + 24 and 5.3 - 24 are one period beyond and before the
    // same point. 5.3 falls between two hvecs, so no stored position can simply be returned.
    vector inside[2], beyond[2], before[2];
    bool ok[3] = {false, false, false};
    RUN_FAILING_ON_RAISE(
        [&] {
            ok[0] = eval_spine(inside, nullptr, nullptr, nullptr, 5.3, made, true);
            ok[1] = eval_spine(beyond, nullptr, nullptr, nullptr, 5.3 + 24, made, true);
            ok[2] = eval_spine(before, nullptr, nullptr, nullptr, 5.3 - 24, made, true);
        },
        "QCU_deparm_intersection");
    ASSERT_TRUE(ok[0] && ok[1] && ok[2]);
    // The point need only be near the circle, but the wrapped results must agree with the
    // unwrapped one far more closely, since they stand for the same parameter.
    EXPECT_NEAR(std::sqrt(dot(inside[0], inside[0])), 2.0, 1e-3);
    expect_near(beyond[0], inside[0], 1e-9);
    expect_near(before[0], inside[0], 1e-9);
    expect_near(beyond[1], inside[1], 1e-9);
}

}  // namespace
