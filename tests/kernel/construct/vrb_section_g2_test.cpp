// Curvature-continuous sections between two hold lines, driven by a hold
// line or, where the hold lines may break, by the spine; the cubic that
// honours a side's curvature and the shape law's limits beyond its ends.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/vrb_section_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class VrbG2 : public VrbSection {
protected:
    static bool finite(vector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    // The section between the walls at z = 2: control points, centre and
    // construction points (skew 0.5, depth 0.5, flat sides).
    static void expect_wall_section(const section& s)
    {
        expect_near(s.points[0], {0, 1, 2});
        expect_near(s.points[7], {1, 0, 2});
        expect_near(s.points[8], {1, 1, 2});
        expect_near(s.points[9], {0, 0, 2});
        expect_near(s.points[11], {0.25, 0.25, 2});
        expect_near(s.points[1], {0, 0.85, 2});
        expect_near(s.points[6], {0.85, 0, 2});
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(finite(s.points[i])) << i;
            expect_near(s.points[i], mirror(s.points[7 - i]));
        }
        expect_near(s.normal_0, X);
        expect_near(s.normal_1, Y);
    }
};

TEST_F(VrbG2, SectionBetweenTheWalls)
{
    CNS_vrb_data* data = double_hold(3, 0, constant_shape(0.5, 0.5));
    const section s = evaluate(data, 2.0);
    ASSERT_EQ(s.result, 0);
    expect_wall_section(s);
    EXPECT_NEAR(data->g2_length, 1.0, 1e-7);
    EXPECT_EQ(s.flag, 0);
    expect_near(s.tangent, Z);
    // The middle points lie between the end points and the depth point.
    EXPECT_GT(s.points[3].x, s.points[2].x);
    EXPECT_LT(s.points[3].y, s.points[2].y);
    CNS_free_vrb_data(data);
}

TEST_F(VrbG2, LengthOnlyGrows)
{
    CNS_vrb_data* data = double_hold(3, 0, constant_shape(0.5, 0.5));
    data->g2_length = 5.0;
    ASSERT_EQ(evaluate(data, 2.0).result, 0);
    EXPECT_EQ(data->g2_length, 5.0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbG2, DrivenFromSideOneGivesSideOrder)
{
    CNS_vrb_data* data = double_hold(3, 0, constant_shape(0.5, 0.5));
    data->hold_side = false;
    const section s = evaluate(data, 2.0);
    ASSERT_EQ(s.result, 0);
    expect_wall_section(s);
    CNS_free_vrb_data(data);
}

TEST_F(VrbG2, HoldLinesMeetingAtAPointCollapseTheSection)
{
    CNS_vrb_data* data = double_hold(3, 0, constant_shape(0.5, 0.5));
    data->hold_curve[0] = line(origin, {0, 1, 1});
    data->hold_curve[1] = line(origin, {1, 0, 1});
    const section s = evaluate(data, 0.0);
    ASSERT_EQ(s.result, 0);
    for (int i = 0; i < CNS_vrb_n_section_points; ++i) expect_near(s.points[i], origin, 1e-7);
    EXPECT_EQ(s.flag, 0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbG2, FlatSectionsFail)
{
    struct {
        const char* name;
        node* surface;
        node* hold;
        const char* why;
    } const cases[] = {
        // Side 1 faces side 0 across x = 2: the contact normals are parallel.
        {"parallel normals", as_node(GDS_create_plane({2, 0, 0}, -X, DS_temporary, Y)), line({2, 1, 0}, Z), nullptr},
        // Side 1 is the plane x + y = -1: its contact (0, -1) lies on side
        // 0's tangent, so the end cubic's tangents are parallel.
        {"chord along the tangent", as_node(GDS_create_plane({0, -1, 0}, {cos45, cos45, 0}, DS_temporary, Z)),
         line({0, -1, 0}, Z), "Tangents parallel at hold lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = double_hold(3, 0, constant_shape(0.5, 0.5));
        data->surface[1] = c.surface;
        data->hold_curve[1] = c.hold;
        report_capture capture;
        const section s = evaluate(data, 2.0);
        EXPECT_EQ(s.result, 1);
        EXPECT_TRUE(reported(capture, "Failed to evaluate G2 points"));
        if (c.why != nullptr) {
            EXPECT_TRUE(reported(capture, c.why));
        }
        for (const vector& p : s.points) {
            if (!vector_is_null(p)) {
                EXPECT_TRUE(finite(p));
            }
        }
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbG2, DepthTangentAcrossTheNormalFailsWithoutDividing)
{
    vector cubic[4];
    for (vector& p : cubic) p = null_vector;
    report_capture capture;
    EXPECT_TRUE(approx_by_bezier(cubic, {0, 1, 0}, {0.25, 0.25, 0}, X, {cos45, cos45, 0}, -Y, Z, 0.5));
    EXPECT_TRUE(reported(capture, "tangent at depth point parallel to tangent at hold line point"));
    for (const vector& p : cubic) EXPECT_TRUE(vector_is_null(p));
}

TEST_F(VrbG2, CubicAtZeroCurvatureStopsHalfwayToTheApex)
{
    // Tangents meet at (0, 0.5), so L = 0.5 and alpha = L / 2.
    vector cubic[4];
    ASSERT_FALSE(approx_by_bezier(cubic, {0, 1, 0}, {0.25, 0.25, 0}, X, {cos45, cos45, 0}, -Y,
                                  {cos45, -cos45, 0}, 0.0));
    expect_near(cubic[0], {0, 1, 0});
    expect_near(cubic[1], {0, 0.75, 0});
    expect_near(cubic[3], {0.25, 0.25, 0});
    // beta = -((D - P) . N) / -(N . T_D) = 0.25 / cos45.
    expect_near(cubic[2], {0.25 - 0.25, 0.25 + 0.25, 0});
}

TEST_F(VrbG2, CurvedCubicStaysFinite)
{
    // With this curvature E'(alpha) has a (nearly) triple root at 0, so the
    // three stationary values of E agree to rounding.
    const double h = cos45;
    struct {
        double kappa;
        vector D, T_D;
    } const cases[] = {
        {-2.0 / 3.0, {0, 0, 1}, {0, h, h}},
        {2.0, {1, 0.5, 0}, {h, -h, 0}},
        {-2.0, {1, 0.5, 0}, {h, -h, 0}},
    };
    for (const auto& c : cases) {
        vector cubic[4];
        ASSERT_FALSE(approx_by_bezier(cubic, origin, c.D, Y, Z, X, c.T_D, c.kappa)) << c.kappa;
        for (const vector& p : cubic) EXPECT_TRUE(finite(p)) << c.kappa;
    }
}

TEST_F(VrbG2, ShapeBeyondTheLawsBoundedEnd)
{
    // The law rises from (0.5, 0.2) at 0 to (0.9, 0.1) at 1.
    node* law = b_curve(1, {0.5, 0.2, 0, 0.9, 0.1, 0});
    double depth = 0.0, skew = 0.0;
    ASSERT_TRUE(shape_at_parameter(&depth, &skew, 0.5, law, false));
    EXPECT_NEAR(skew, 0.7, 1e-12);
    EXPECT_NEAR(depth, 0.15, 1e-12);
    ASSERT_TRUE(shape_at_parameter(&depth, &skew, 0.5, law, true));
    EXPECT_NEAR(skew, 0.3, 1e-12);

    for (double t : {3.0, 10.0}) {
        if (!shape_at_parameter(&depth, &skew, t, law, false)) continue;  // no value beyond the end
        EXPECT_LE(skew, (0.9 + 2.0) / 3.0 + 1e-12) << t;
        EXPECT_GE(skew, 0.9 / 3.0 - 1e-12) << t;
        EXPECT_GE(depth, 0.1 / 3.0 - 1e-12) << t;
        EXPECT_LE(depth, (0.1 + 2.0) / 3.0 + 1e-12) << t;
    }
    if (shape_at_parameter(&depth, &skew, -10.0, law, false)) {
        EXPECT_GE(skew, 0.5 / 3.0 - 1e-12);
        EXPECT_LE(skew, 2.5 / 3.0 + 1e-12);
    }
    // The hold point is first relaxed onto the spine: (0, 1, 0.5) is at 0.5.
    ASSERT_TRUE(shape_at_hold_point(&depth, &skew, spine, law, false, {0, 1, 0.5}));
    EXPECT_NEAR(skew, 0.7, 1e-9);
}

TEST_F(VrbG2, BrokenHoldLineSectionsDrivenByTheSpine)
{
    struct {
        const char* name;
        int kind;
    } const cases[] = {{"circular", 1}, {"G2", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = double_hold(c.kind, 1, constant_shape(0.5, 0.5));
        ASSERT_EQ(data->spine, spine);
        section s{};
        RUN_FAILING_ON_RAISE([&] { s = evaluate(data, 2.0); }, "REL_to_curve_and_surface", "REL_to_three_surfaces");
        ASSERT_EQ(s.result, 0);
        // The rib plane moved to the spine's normal plane at z = 2.
        expect_near(data->rib_plane->pvec, {0, 0, 2});
        expect_near(data->rib_plane->normal, Z);
        if (c.kind == 3) {
            expect_wall_section(s);
            EXPECT_NEAR(data->g2_length, 1.0, 1e-7);
            EXPECT_EQ(s.flag, 0);
        } else {
            expect_near(s.points[0], {0, 1, 2});
            expect_near(s.points[1], {1, 0, 2});
            expect_near(s.points[2], {1, 1, 2});
            expect_near(s.points[3], {0, 0, 2});
            expect_near(s.points[4], {cos45, cos45, cos45}, 1e-6);
        }
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbG2, SpineFailureSetsStatusFour)
{
    CNS_vrb_data* data = double_hold(1, 1);
    // A spine whose two vertices coincide has no derivative.
    data->spine = b_curve(1, {0, 0, 0, 0, 0, 0});
    report_capture capture;
    const section s = evaluate(data, 0.5);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 4);
    CNS_free_vrb_data(data);
}

TEST_F(VrbG2, IntersectionHoldLineFallsBackOnThreeSurfaces)
{
    // The hold line of side 0 is the intersection of x = 0 and y = 1,
    // limited to 0 <= z <= 1: at z = 2 the point is off its limits, and the
    // three surfaces give it with no curve parameter.
    node* y1 = as_node(GDS_create_plane({0, 1, 0}, Y, DS_temporary, Z));
    hvec ends[2] = {GDS_bare_hvec({0, 1, 0}), GDS_bare_hvec({0, 1, 1})};
    for (hvec& h : ends) h.tangent = Z;
    INTERSECTION_s* hold = GDS_create_intersection(wall_x, y1, 'L', &ends[0], 'L', &ends[1], DS_temporary);
    CNS_vrb_data* data = double_hold(1, 1);
    cvec point{};
    bool fallback = false;
    bool found = false;
    RUN_FAILING_ON_RAISE(
        [&] {
            found = curve_surface_point(&point, &fallback, as_node(hold), as_node(GDS_create_plane({0, 0, 2}, Z,
                                                                                                   DS_temporary, X)),
                                        {0, 0, 2});
        },
        "REL_to_curve_and_surface", "REL_to_three_surfaces");
    ASSERT_TRUE(found);
    expect_near(point.pvec, {0, 1, 2});
    EXPECT_TRUE(fallback);
    EXPECT_EQ(point.t, NULL_DOUBLE);
    CNS_free_vrb_data(data);
}

}  // namespace
