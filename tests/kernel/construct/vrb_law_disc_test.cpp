// Disc and isoparameter-rib sections of law-radius blends between the walls
// x = 0 and y = 0, and the small routines of the disc section.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_law_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class VrbLawDisc : public VrbLaw {
protected:
    // A disc record with radii 2 and 3 and the cliff edges given (kind 1
    // where not null).
    CNS_vrb_data* disc_record(node* cliff_0, node* cliff_1)
    {
        node* const edges[2] = {cliff_0, cliff_1};
        const int kinds[2] = {cliff_0 != nullptr ? 1 : 0, cliff_1 != nullptr ? 1 : 0};
        return law_record(spine, linear_law({2, 3, 0}, {2, 3, 0}), 1, 1, false, false, false, wall_x, wall_y, edges,
                          kinds);
    }
    static double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
};

TEST_F(VrbLawDisc, CentreInTheNormalPlaneAtBothRadii)
{
    CNS_vrb_data* data = disc_record(nullptr, nullptr);
    section s{};
    RUN_FAILING_ON_RAISE([&] { s = evaluate_with(data, 0.5); }, "REL_impl_skoff_skoff_evals");
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[2], {2, 3, 0.5});
    expect_near(s.points[0], {0, 3, 0.5});
    expect_near(s.points[1], {2, 0, 0.5});
    expect_near(s.normal_0, X);
    expect_near(s.normal_1, Y);
    expect_near(data->rib_plane->normal, Z, 0.0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, TwoCliffsGiveTheirCrossingsAsContacts)
{
    // Cliff edges x = 0, y = 2 and y = 0, x = 2 along z.
    CNS_vrb_data* data = disc_record(line({0, 2, 0}, Z), line({2, 0, 0}, Z));
    ASSERT_EQ(data->cliff_type, 3);
    section s{};
    RUN_FAILING_ON_RAISE([&] { s = evaluate_with(data, 0.5); }, "REL_to_curve_and_surface");
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[0], {0, 2, 0.5});
    expect_near(s.points[1], {2, 0, 0.5});
    EXPECT_NEAR(s.points[2].z, 0.5, 1e-7);
    EXPECT_NEAR(distance(s.points[2], s.points[0]), 2.0, 1e-7);
    EXPECT_NEAR(distance(s.points[2], s.points[1]), 3.0, 1e-7);
    // The cliff cylinders stand at the crossings about the plane's normal.
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(data->offset[0]);
    expect_near(cylinder->pvec, {0, 2, 0.5});
    EXPECT_DOUBLE_EQ(cylinder->radius, 2.0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, CliffEdgeParallelToThePlaneFails)
{
    // The edge runs along x at height 5: it never meets the plane z = 0.5.
    CNS_vrb_data* data = disc_record(line({0, 1, 5}, X), nullptr);
    section s{};
    RUN_FAILING_ON_RAISE([&] { s = evaluate_with(data, 0.5); }, "REL_to_curve_and_surface");
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 1);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, UnknownCliffTypeIsReported)
{
    CNS_vrb_data* data = disc_record(nullptr, nullptr);
    data->cliff_type = 5;
    report_capture capture;
    const section s = evaluate_with(data, 0.5);
    EXPECT_NE(s.result, 0);
    EXPECT_TRUE(reported(capture, "Unknown cliff type!"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, ProjectionCoefficients)
{
    struct projection_case {
        const char* name;
        vector a, u, v;
        double s, t;
    };
    const projection_case cases[] = {
        {"on two axes", {2, 3, 5}, X, Y, 2, 3},
        {"on skew axes", {2, 3, 0}, X, {1, 1, 0}, -1, 3},
        {"parallel axes: onto u alone", {2, 3, 0}, X, {2, 0, 0}, 2, 0},
        {"no u: onto v alone", {2, 3, 0}, origin, Y, 0, 3},
        {"a short vector", {1e-10, 0, 0}, X, Y, 0, 0},
    };
    for (const projection_case& c : cases) {
        SCOPED_TRACE(c.name);
        double r[2] = {7, 7};
        vrb_projection_coefficients(r, c.a, c.u, c.v);
        EXPECT_NEAR(r[0], c.s, 1e-12);
        EXPECT_NEAR(r[1], c.t, 1e-12);
    }
}

TEST_F(VrbLawDisc, PointsAgreeUnlessBehind)
{
    EXPECT_TRUE(vrb_points_agree(origin, {1e-10, 0, 0}, false, -X));
    EXPECT_TRUE(vrb_points_agree(origin, {1, 1, 0}, false, X));
    EXPECT_FALSE(vrb_points_agree(origin, {-1, 1, 0}, false, X));
    EXPECT_TRUE(vrb_points_agree(origin, {-1, 1, 0}, true, X));
}

TEST_F(VrbLawDisc, IsoparameterRibDrivenBySideZero)
{
    // The spine runs on the wall x = 0 at y = 3; the rib follows the wall's
    // constant-v line (along y) down to the ball of radius 1 that touches
    // the wall y = 0 at radius 2.
    CNS_vrb_data* data = law_record(line({0, 3, 0}, Z), linear_law({1, 2, 0}, {1, 2, 0}), 1, 2, false, false, false,
                                    wall_x, wall_y, nullptr, nullptr, 1);
    const section s = evaluate_with(data, 0.5);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[0], {0, 2, 0.5});
    expect_near(s.points[1], {1, 0, 0.5});
    expect_near(s.points[2], {1, 2, 0.5});
    expect_near(s.normal_0, X);
    expect_near(s.normal_1, Y);
    EXPECT_NEAR(std::fabs(data->rib_plane->normal.z), 1.0, 1e-7);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, IsoparameterRibDrivenBySideOneUnderSwap)
{
    // Swapped: side 1 (the wall y = 0, radius 1) drives along its own
    // constant-v line from the spine at x = 3; side 0 keeps radius 2.
    CNS_vrb_data* data = law_record(line({3, 0, 0}, Z), linear_law({1, 2, 0}, {1, 2, 0}), 1, 2, true, false, false,
                                    wall_x, wall_y, nullptr, nullptr, 1);
    const section s = evaluate_with(data, 0.5);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[1], {2, 0, 0.5});
    expect_near(s.points[0], {0, 1, 0.5});
    expect_near(s.points[2], {2, 1, 0.5});
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawDisc, IsoparameterRibWithoutADirectionComputesButFails)
{
    CNS_vrb_data* data = law_record(line({0, 3, 0}, Z), linear_law({1, 2, 0}, {1, 2, 0}), 1, 2, false, false, false,
                                    wall_x, wall_y, nullptr, nullptr, NULL_INT);
    const section s = evaluate_with(data, 0.5);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 1);
    // The constant-v section was computed all the same.
    expect_near(s.points[2], {1, 2, 0.5});
    CNS_free_vrb_data(data);
}

}  // namespace
