// Law-radius sections between the walls x = 0 and y = 0: the ball centre
// where the offsets meet the spine's normal plane, circular and conic
// sections, zero radii, turned-over contacts, ribs re-tried from the
// centres found about them, and self-intersecting sections.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_law_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class VrbLawSection : public VrbLaw {};

TEST_F(VrbLawSection, ConstantRadiusOnTheOffsetsTakesTheSpinePointAsCentre)
{
    // The spine x = y = 1 lies on both offsets at radius 1.
    CNS_vrb_data* data = wall_record(line({1, 1, 0}, Z), linear_law({1, 1, 0}, {1, 1, 0}));
    ASSERT_EQ(data->spine_on_offsets, 1);
    const section s = evaluate_with(data, 0.3);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[2], {1, 1, 0.3});
    expect_near(s.points[0], {0, 1, 0.3});
    expect_near(s.points[1], {1, 0, 0.3});
    expect_near(s.points[3], {0, 0, 0.3});
    expect_near(s.points[4], {cos45, cos45, cos45});
    expect_near(s.normal_0, X);
    expect_near(s.normal_1, Y);
    expect_near(s.tangent, Z);
    // The offsets keep the distances set up for them.
    EXPECT_DOUBLE_EQ(offset_distance(data, 0), 1.0);
    EXPECT_DOUBLE_EQ(offset_distance(data, 1), 1.0);
    EXPECT_EQ(data->status, 2);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawSection, LinearLawCentreOnTheOffsetsInTheNormalPlane)
{
    struct law_case {
        const char* name;
        int section_kind;
        double rho;
        vector weights;
    };
    const law_case cases[] = {
        {"circular", 1, 0.0, {cos45, cos45, cos45}},
        {"conic with rho 0.5", 2, 0.5, {1, 0.5, 0}},
    };
    for (const law_case& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, c.rho}, {2, 2, c.rho}), c.section_kind);
        const section s = evaluate_with(data, 0.5);
        ASSERT_EQ(s.result, 0);
        expect_near(s.points[2], {1.5, 1.5, 0.5});
        expect_near(s.points[0], {0, 1.5, 0.5});
        expect_near(s.points[1], {1.5, 0, 0.5});
        expect_near(s.points[3], {0, 0, 0.5});
        expect_near(s.points[4], c.weights);
        // Each evaluation writes the radii into the offsets and moves the plane.
        EXPECT_DOUBLE_EQ(offset_distance(data, 0), 1.5);
        EXPECT_DOUBLE_EQ(offset_distance(data, 1), 1.5);
        expect_near(data->rib_plane->pvec, {0, 0, 0.5}, 0.0);
        expect_near(data->rib_plane->normal, Z, 0.0);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbLawSection, ZeroRadiusSideTakesTheContactNormalsAsDirections)
{
    // Side 1 has no radius: the centre lies on the wall y = 0.
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 0, 0}, {2, 0, 0}));
    const section s = evaluate_with(data, 0.5);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[2], {1.5, 0, 0.5});
    expect_near(s.points[0], {0, 0, 0.5});
    expect_near(s.points[1], {1.5, 0, 0.5});
    // With the normals +x and +y as directions the arc turns through a right
    // angle; the contacts give no direction on side 1.
    expect_near(s.points[4], {cos45, cos45, cos45});
    expect_near(s.points[3], {0.75, 0, 0.5});
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawSection, ReversalOnSideZeroFailsWithStatusOne)
{
    // Side 0 reversed and side 1 of no radius: side 0's direction is its
    // contact normal, which points away from the centre.
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 0, 0}, {2, 0, 0}), 1, 0, false, true, false);
    report_capture capture;
    const section s = evaluate_with(data, 0.5);
    EXPECT_NE(s.result, 0);
    EXPECT_EQ(data->status, 1);
    EXPECT_TRUE(reported(capture, "UNEXPECTED GRAD REVERSAL!"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawSection, RibIsRetriedAboutTheCentresFoundAroundIt)
{
    // A marked rib of the span [0, 1] at position 0.5 (sample 4) is sought
    // again about its neighbours' centres on the spine along z.
    struct rib_case {
        const char* name;
        rib_record rib;
        unsigned char flag;
        bool found;
        vector tangent;
    };
    const vector c0{1.5, 1.5, 0.0}, c3{1.5, 1.5, 0.375}, c5{1.5, 1.5, 0.625}, c8{1.5, 1.5, 1.0};
    rib_case cases[] = {
        {"from samples 3 and 5", rib_record(0, 1, {{3, c3}, {5, c5}}, 1), 0, true, {0, 0, 1}},
        {"from the span's ends", rib_record(0, 1, {{0, c0}, {8, c8}}, 1), 0, true, {0, 0, 1}},
        {"the flag passes over the neighbours", rib_record(0, 1, {{0, c0}, {3, c3}, {5, c5}, {8, c8}}, 1), 1, true,
         {0, 0, 1}},
        {"a longer span slows the centres", rib_record(0, 2, {{3, c3}, {5, c5}}, 1), 0, true, {0, 0, 0.5}},
        {"nothing stored", rib_record(0, 1, {}, 1), 0, false, null_vector},
        {"the flag and no ends", rib_record(0, 1, {{3, c3}, {5, c5}}, 1), 1, false, null_vector},
    };
    for (rib_case& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, 0}, {2, 2, 0}));
        const section s = evaluate_with(data, 0.5, &c.rib.section, 0.5, null_vector, c.flag);
        if (c.found) {
            ASSERT_EQ(s.result, 0);
            EXPECT_EQ(data->status, 2);
            expect_near(s.tangent, c.tangent, 1e-12);
            expect_near(s.points[2], {1.5, 1.5, 0.5});
            EXPECT_EQ(c.rib.section.marked, 1);
        } else {
            EXPECT_NE(s.result, 0);
            EXPECT_EQ(data->status, 1);
        }
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbLawSection, RibAtASpanEndUsesTheNeighbouringSpan)
{
    // Sample 0 of the span [1, 2] is sought between the previous span's
    // first centre (t = 0) and this span's last (t = 2).
    rib_record previous(0, 1, {{0, {1, 1, 0}}});
    rib_record rib(1, 2, {{8, {3, 3, 2}}}, 1);
    rib.section.prev = &previous.section;
    previous.section.next = &rib.section;
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, 0}, {2, 2, 0}));
    const section s = evaluate_with(data, 1.0, &rib.section, 0.0);
    ASSERT_EQ(s.result, 0);
    expect_near(s.tangent, {1, 1, 1}, 1e-12);
    // The section lies in the plane through (2, 2, 1) normal to (1, 1, 1).
    expect_near(data->rib_plane->pvec, {2, 2, 1}, 1e-12);
    EXPECT_NEAR(dot(s.points[2] - vector{2, 2, 1}, vector{1, 1, 1}), 0.0, 1e-7);

    // A closed fit links its first span back to its last: no bracket there.
    rib.section.prev = &rib.section;
    const section wrapped = evaluate_with(data, 1.0, &rib.section, 0.0);
    EXPECT_NE(wrapped.result, 0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawSection, CentreBeyondTheSpinesCentreOfCurvatureSelfIntersects)
{
    // Spine: the unit circle about z. At (1, 0, 0) the ball of radius 1
    // rests on the planes z = -1 and x = -1.5, its centre (-0.5, 0, 0) 1.5
    // from the spine point towards the circle's centre.
    node* floor = as_node(GDS_create_plane({0, 0, -1}, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane({-1.5, 0, 0}, X, DS_temporary, Y));
    node* circle_spine = circle(origin, Z, 1.0, X);
    CNS_vrb_data* data = law_record(circle_spine, linear_law({1, 1, 0}, {1, 1, 0}), 1, 0, false, false, false,
                                    floor, wall);
    const section plain = evaluate_with(data, 0.0);
    ASSERT_EQ(plain.result, 0);
    expect_near(plain.points[2], {-0.5, 0, 0});

    // The self-intersecting rib goes to the retry; with no centres stored
    // about it there is nothing to re-try from, and the rib fails as a
    // failed retry (status 1).
    data->spine_derivs = true;
    rib_record rib(0, 1, {});
    report_capture capture;
    const section s = evaluate_with(data, 0.0, &rib.section, 0.5);
    EXPECT_NE(s.result, 0);
    EXPECT_EQ(data->status, 1);
    EXPECT_TRUE(reported(capture,
                         "Projection of vector between parameter spine and blend spine onto normal curvature less "
                         "than curvature => blend would be self-intersecting"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawSection, HeldContactMovesOntoTheHoldCurve)
{
    // Radii 1 and 2 put the centre at (1, 2, t); held on the line x = 0,
    // y = 3, the side-0 contact moves there and the centre follows along
    // side 1's direction to (1, 3, t).
    node* const edges[2] = {line({0, 3, 0}, Z), nullptr};
    const int kinds[2] = {2, 0};
    CNS_vrb_data* data = law_record(spine, linear_law({1, 2, 0}, {1, 2, 0}), 1, 0, false, false, false, wall_x,
                                    wall_y, edges, kinds);
    ASSERT_TRUE(data->hold_line);
    ASSERT_TRUE(data->hold_side);
    const section s = evaluate_with(data, 0.5);
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[0], {0, 3, 0.5});
    expect_near(s.points[1], {1, 0, 0.5});
    expect_near(s.points[2], {1, 3, 0.5});
    expect_near(s.normal_0, X);
    CNS_free_vrb_data(data);
}

}  // namespace
