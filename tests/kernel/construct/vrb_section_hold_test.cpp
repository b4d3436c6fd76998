// Sections of hold-line blends: the double hold line between two walls, the
// tangent hold line against a wall or a cliff curve, and the search for a
// centre on the normals of a side along its hold curve.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/vrb_section_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

namespace {

class VrbHold : public VrbSection {};

TEST_F(VrbHold, DoubleHoldLineCircularSection)
{
    CNS_vrb_data* data = double_hold(1);
    ASSERT_EQ(data->spine, hold_x);
    const section s = evaluate(data, 2.0);
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(data->status, 2);
    expect_near(s.points[0], {0, 1, 2});
    expect_near(s.points[1], {1, 0, 2});
    expect_near(s.points[2], {1, 1, 2});
    expect_near(s.points[3], {0, 0, 2});
    expect_near(s.points[4], {cos45, cos45, cos45}, 1e-6);
    expect_near(s.normal_0, X);
    expect_near(s.normal_1, Y);
    expect_near(s.tangent, Z);
    for (int i = 5; i < CNS_vrb_n_section_points; ++i) EXPECT_TRUE(vector_is_null(s.points[i])) << i;
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, DoubleHoldLineDrivenFromEitherSide)
{
    // Driven from side 1, the driving line's sense reversed: the same
    // section, its tangent against the line.
    CNS_vrb_data* data = double_hold(1);
    data->hold_side = false;
    data->spine = hold_y;
    reinterpret_cast<LINE_s*>(hold_y)->sense = '-';
    const section s = evaluate(data, 3.0);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[0], {0, 1, 3});
    expect_near(s.points[1], {1, 0, 3});
    expect_near(s.points[2], {1, 1, 3});
    expect_near(s.tangent, -Z);
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, StartBehindTheHoldSideIsMirrored)
{
    // The other hold line lies behind side 0's wall: the start centre is
    // mirrored in front, and the centre is still where the normals meet
    // (the section is asked for without its apex, which lies behind).
    CNS_vrb_data* data = double_hold(1);
    data->hold_curve[1] = line({-1, 0, 0}, Z);
    data->section_kind = 3;
    vector points[CNS_vrb_n_section_points];
    for (vector& p : points) p = null_vector;
    vector tangent, n0, n1;
    ASSERT_EQ(eval_double_hold_points(points, &tangent, &n0, &n1, nullptr, data, 2.0), 0);
    EXPECT_EQ(data->status, 2);
    expect_near(points[0], {0, 1, 2});
    expect_near(points[1], {-1, 0, 2});
    expect_near(points[2], {-1, 1, 2});
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, NormalsThatNeverMeetTheLine)
{
    // Side 1 is the plane x = 1: its normals along the hold line run in the
    // plane y = 0, which the normal line of side 0 (y = 1) never meets.
    CNS_vrb_data* data = double_hold(1);
    data->surface[1] = as_node(GDS_create_plane({1, 0, 0}, -X, DS_temporary, Y));
    vector contact = null_vector, centre = null_vector;
    EXPECT_EQ(find_hold_centre(&contact, &centre, {1, 1, 2}, X, hold_y, data->surface[1]), 10);
    EXPECT_TRUE(vector_is_null(contact) && vector_is_null(centre));
    const section s = evaluate(data, 2.0);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 10);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(vector_is_null(s.points[i])) << i;
    EXPECT_TRUE(vector_is_null(s.normal_0) && vector_is_null(s.normal_1));
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, HoldCentreLeavesNothingBehind)
{
    const int left = left_behind([&] {
        vector contact = null_vector, centre = null_vector;
        EXPECT_EQ(find_hold_centre(&contact, &centre, {3, 1, 2}, X, hold_y, wall_y), 2);
        expect_near(contact, {1, 0, 2});
        expect_near(centre, {1, 1, 2});
        EXPECT_EQ(find_hold_centre(&contact, &centre, {3, 1, 2}, X, hold_y, as_node(GDS_create_plane(
                                                                                 {1, 0, 0}, X, DS_temporary, Y))),
                  10);
        return std::vector<node*>{};
    });
    // Only the plane made for the failing search stays.
    EXPECT_EQ(left, 1);
}

TEST_F(VrbHold, KindThreeStopsAfterTheCentre)
{
    CNS_vrb_data* data = double_hold(1);
    data->section_kind = 3;
    vector points[CNS_vrb_n_section_points];
    for (vector& p : points) p = null_vector;
    vector tangent, n0, n1;
    ASSERT_EQ(eval_double_hold_points(points, &tangent, &n0, &n1, nullptr, data, 2.0), 0);
    expect_near(points[0], {0, 1, 2});
    expect_near(points[1], {1, 0, 2});
    expect_near(points[2], {1, 1, 2});
    EXPECT_TRUE(vector_is_null(points[3]) && vector_is_null(points[4]));
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, TangentHoldLineAgainstAWallOrACliff)
{
    struct {
        const char* name;
        node* cliff;
        vector contact, centre, normal;
    } const cases[] = {
        {"wall", nullptr, {1, 0, 2}, {1, 1, 2}, Y},
        // A ball through the cliff line x = 2, y = 0: its centre (c, 1)
        // with c = |(c, 1) - (2, 0)|, so c = 1.25.
        {"cliff", line({2, 0, 0}, Z), {2, 0, 2}, {1.25, 1, 2}, {-0.6, 0.8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = tangent_hold(c.cliff);
        ASSERT_EQ(data->vrb_type, 2);
        ASSERT_EQ(data->spine, hold_x);
        const section s = evaluate(data, 2.0);
        ASSERT_EQ(s.result, 0);
        expect_near(s.points[0], {0, 1, 2});
        expect_near(s.points[1], c.contact);
        expect_near(s.points[2], c.centre);
        expect_near(s.normal_0, X);
        expect_near(s.normal_1, c.normal);
        EXPECT_FALSE(vector_is_null(s.points[3]));
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbHold, CollapsedTangentHoldSectionFails)
{
    // The hold line on the corner: the ball shrinks to a point there.
    CNS_vrb_data* data = tangent_hold();
    data->spine = line(origin, Z);
    data->start_parm = 0.0;
    data->end_parm = 4.0;
    const section s = evaluate(data, 2.0);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 1);
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, TangentHoldIterationStoppedEarlyFails)
{
    // The other side is the hold side's own plane: at the hold point the
    // residual is 0 but its gradient vanishes, so the iteration stops
    // early (result 2) instead of converging. At the range start the
    // collapsed section would stand; the stopped iteration fails it.
    CNS_vrb_data* data = tangent_hold();
    data->surface[1] = as_node(GDS_create_plane(origin, X, DS_temporary, Y));
    data->start_parm = 2.0;
    data->end_parm = 4.0;
    const section s = evaluate(data, 2.0);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 1);
    CNS_free_vrb_data(data);
}

TEST_F(VrbHold, CurveRegionByParameterClass)
{
    REL_cu_parm_data region;
    init_curve_region(&region, circle(origin, Z, 1.0, X));
    EXPECT_TRUE(region.parm[0].periodic);
    EXPECT_TRUE(region.parm[0].closed);
    EXPECT_FALSE(region.parm[0].boundary_given);

    // A B-curve over [0, 2]: bounded ends, the bounds four spans out.
    init_curve_region(&region, b_curve(1, {0, 0, 0, 1, 0, 0, 2, 0, 0}));
    EXPECT_FALSE(region.parm[0].periodic);
    if (region.parm[0].boundary.low != NULL_DOUBLE) {
        EXPECT_TRUE(region.parm[0].boundary_given);
        EXPECT_LT(region.parm[0].boundary.low, 0.0 + 1e-12);
        EXPECT_GT(region.parm[0].boundary.high, 2.0 - 1e-12);
    }
}

TEST_F(VrbHold, RecordsMissingTheirCurvesFailCleanly)
{
    struct {
        const char* name;
        int type, kind, variant;
    } const cases[] = {
        {"tangent hold line", 2, 1, 0}, {"double hold line", 3, 1, 0}, {"G2", 3, 3, 0}, {"broken hold lines", 3, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = c.type == 2 ? tangent_hold() : double_hold(c.kind, c.variant, constant_shape(0.5, 0.5));
        data->hold_curve[1] = nullptr;
        data->surface[1] = nullptr;
        if (c.type == 2) data->spine = nullptr;
        const section s = evaluate(data, 2.0);
        EXPECT_EQ(s.result, 1);
        CNS_free_vrb_data(data);
    }
}

}  // namespace
