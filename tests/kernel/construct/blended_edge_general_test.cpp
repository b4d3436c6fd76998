// The general blended-edge construction: the spine where the side offsets
// meet, the exact pipe about a line or circle spine, the limits of a
// closed spine, and what a failed construction leaves behind.
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/construct/blended_edge_fixture.h"

#include "kernel/maths/res.h"

namespace {

// Tests the steps of the general construction one at a time and then the whole of it. Limit
// raising, the pipe about a spine and the relaxing of a point are called directly, blend() runs
// complete pairs of sides, and make_blended_edge is called with ready-made offsets to count the
// nodes it leaves. Expected centres are worked out from the offsets: a plane moves by its range
// along its normal, and a cylinder's radius grows by its range.
class BlendedEdgeGeneral : public BlendedEdge {};

TEST_F(BlendedEdgeGeneral, ClosedSpineLimitsEndAboveTheStartInOneStep)
{
    struct limit_case {
        const char* name;
        double start, end, period;
        // A forward spine has its end raised above the start, and a reversed one has its start
        // raised above the end.
        bool forward;
        bool accepted;
        double expected_start, expected_end;
    };
    const double p = two_pi;
    // The limit is raised by the smallest number of whole periods that clears the other one. From
    // 0.5 to above 100 takes ceil(99.5 / 6.283) = 16 periods, which gives 101.03. Equal limits
    // become one full turn, not an empty range.
    const std::vector<limit_case> cases = {
        {"end below the start is raised one period", 1.0, 0.5, p, true, true, 1.0, 0.5 + p},
        {"end above the start stays", 1.0, 2.0, p, true, true, 1.0, 2.0},
        {"end on the start is raised one period", 1.0, 1.0, p, true, true, 1.0, 1.0 + p},
        {"end many periods below is raised in whole periods", 100.0, 0.5, p, true, true, 100.0,
         0.5 + std::ceil((100.0 - 0.5) / p) * p},
        {"reversed spine raises the start instead", 0.5, 1.0, p, false, true, 0.5 + p, 1.0},
        {"a period of zero is refused", 1.0, 0.5, 0.0, true, false, 1.0, 0.5},
        {"a period within the angular precision is refused", 1.0, 0.5, 1e-13, true, false, 1.0, 0.5},
        {"a null parameter is refused", NULL_DOUBLE, 0.5, p, true, false, NULL_DOUBLE, 0.5},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        double start = c.start, end = c.end;
        // The expected values of the refused cases are their inputs, so a refusal must leave both
        // parameters as they were.
        EXPECT_EQ(raise_limit_parameters(&start, &end, c.period, c.forward), c.accepted);
        EXPECT_NEAR(start, c.expected_start, 1e-9);
        EXPECT_NEAR(end, c.expected_end, 1e-9);
        // The order is checked strictly: limits that are equal after raising would describe an
        // empty spine.
        if (c.accepted) {
            EXPECT_GT(c.forward ? end : start, c.forward ? start : end);
        }
    }
}

TEST_F(BlendedEdgeGeneral, PipeOfALineOrCircleSpine)
{
    node* made = nullptr;
    int status = -1;
    // The return value and the status are separate answers. Zero is returned for a spine with an
    // exact pipe, and the status is then written as 0 as well.
    ASSERT_EQ(pipe_of_spine(&made, &status, 0.5, line({1, 2, 3}, Y), DS_temporary), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(DS_node_type(made), CYLINDER_nt);
    auto* cyl = reinterpret_cast<CYLINDER_s*>(made);
    EXPECT_LT(gap(cyl->pvec, {1, 2, 3}), 1e-12);
    EXPECT_LT(gap(cyl->axis, Y), 1e-12);
    EXPECT_EQ(cyl->radius, 0.5);

    // The status is set back to -1 so that the 0 left by the line case cannot pass for the
    // circle's.
    status = -1;
    ASSERT_EQ(pipe_of_spine(&made, &status, 0.5, circle({0, 0, 1}, Z, 3, X), DS_temporary), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(DS_node_type(made), TORUS_nt);
    auto* torus = reinterpret_cast<TORUS_s*>(made);
    EXPECT_LT(gap(torus->centre, {0, 0, 1}), 1e-12);
    EXPECT_EQ(torus->major_radius, 3.0);
    EXPECT_EQ(torus->minor_radius, 0.5);

    // The pointer still holds the torus, so it is cleared before the case that must make nothing.
    // An ellipse has no exact cylinder or torus about it: the call returns 1 and leaves both the
    // pointer and the status alone.
    made = nullptr;
    status = -1;
    EXPECT_EQ(pipe_of_spine(&made, &status, 0.5, ellipse(origin, Z, 2, X, 1), DS_temporary), 1);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(status, -1);
}

TEST_F(BlendedEdgeGeneral, PointRelaxedOntoTwoOffsets)
{
    // The two planes stand for offsets already made. They meet in the line x = 1, z = 1, and the
    // start point is on neither of them.
    node* a = plane({0, 0, 1}, Z);
    node* b = plane({1, 0, 0}, X);
    unsigned char flag = 0;
    svec on_a{}, on_b{};
    bool relaxed = false;
    RUN_FAILING_ON_RAISE([&] { relaxed = relax_to_offsets(&flag, &on_a, &on_b, a, b, {0, 0.5, 0}); },
                   BLEND_ROUTINES);
    ASSERT_TRUE(relaxed);
    // Both surface points must land on the same place of that line. The start's y of 0.5 is kept,
    // because the nearest point of the line has the same y.
    EXPECT_LT(gap(on_a.pvec, {1, 0.5, 1}), 1e-8);
    EXPECT_LT(gap(on_b.pvec, {1, 0.5, 1}), 1e-8);
}

TEST_F(BlendedEdgeGeneral, PlaneAndParallelCylinderGiveACylinderBlend)
{
    GDS_blend_side floor = side(plane(origin, Z), 1);
    // The offset floor is z = 1 and the offset pipe has radius 2 about y = 0, z = 2. They meet
    // where y * y + 1 = 4, so at y = 1.732 and y = -1.732, and the help point at y = 1.7 selects
    // the positive line.
    GDS_blend_side pipe = side(cylinder({0, 0, 2}, X, 1), 1);
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &floor, &pipe, {0, 1.7, 1}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), CYLINDER_nt);
    auto* cyl = reinterpret_cast<CYLINDER_s*>(made);
    EXPECT_NEAR(cyl->radius, 1.0, 1e-9);
    EXPECT_TRUE(parallel(cyl->axis, X));
    // The x of pvec is not checked, since any point of the axis describes the same cylinder.
    EXPECT_NEAR(cyl->pvec.y, std::sqrt(3.0), 1e-8);
    EXPECT_NEAR(cyl->pvec.z, 1.0, 1e-8);
}

TEST_F(BlendedEdgeGeneral, PlaneAndCylinderSquareToItGiveATorus)
{
    // The floor comes first and the post second, and the call goes through the public entry. The
    // ball centres run on a circle of radius 2 + 1 = 3 at height 1.
    GDS_blend_side floor = side(plane(origin, Z), 1);
    GDS_blend_side post = side(cylinder(origin, Z, 2), 1);
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &floor, &post, {2.8, 0, 0.8}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), TORUS_nt);
    auto* torus = reinterpret_cast<TORUS_s*>(made);
    EXPECT_LT(gap(torus->centre, {0, 0, 1}), 1e-8);
    EXPECT_TRUE(parallel(torus->axis, Z));
    EXPECT_NEAR(torus->major_radius, 3.0, 1e-8);
    EXPECT_NEAR(torus->minor_radius, 1.0, 1e-12);
}

// A side that is itself a blend of a floor and a thin post: the new ball
// reaches the post's pipe, which is made to trim the side blend and must
// not outlive the construction.
TEST_F(BlendedEdgeGeneral, PipeMadeToTrimASideBlendDoesNotOutliveTheCall)
{
    node* floor = plane(origin, Z);
    node* post = cylinder(origin, Z, 0.5);
    // The ball centres' circle, cut from a sphere: copies of the spine's
    // surfaces are then no cylinders.
    node* centres = as_node(GDS_create_sphere(origin, std::sqrt(3.25), '+', DS_temporary, null_vector, null_vector));
    node* level = plane({0, 0, 1}, Z);
    INTERSECTION_s* spine = blend_spine_test::charted_intersection(
        centres, level,
        [](double a) {
            const vector at{1.5 * std::cos(a), 1.5 * std::sin(a), 1};
            return blend_spine_test::curve_point{at, {-std::sin(a), std::cos(a), 0}};
        },
        -1.0, 1.0, 21, false, 0.0);
    ASSERT_NE(spine, nullptr);
    node* fillet = as_node(GDS_create_blended_edge(side(floor, 1), side(post, 1), as_node(spine), '_', nullptr,
                                                   nullptr, '+', DS_temporary));
    // The fillet offset by 1 is the pipe of radius 1 + 1 = 2 about the same spine, hence the
    // ranges of 2.
    node* tube = as_node(GDS_create_blended_edge(side(floor, 2), side(post, 2), as_node(spine), '_', nullptr, nullptr,
                                                 '+', DS_temporary));
    GDS_blend_side on_fillet = side(fillet, 1);
    GDS_blend_side on_level = side(plane({0, 0, 0}, Z), 1);
    CNS_blend_sides sides{{&on_fillet, &on_level}, {nullptr, nullptr}};
    // Offsets are given ready made, in the order of the sides, with null for the companions. The
    // tube meets the level plane at 1.5 + 2 = 3.5 from the axis, where the help point lies.
    CNS_blend_offsets offsets{{tube, level, nullptr, nullptr}, {0, 0, 0, 0}};

    DS_nt_statistics_t before{}, after{};
    // The count is taken after the post and the sides are made, so that the difference comes from
    // the call alone.
    DS_nt_statistics_d(CYLINDER_nt, &before);
    int status = -1;
    unsigned char relaxed = 0;
    box within = null_box;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] {
        made = make_blended_edge(&status, &relaxed, &offsets, &sides, {3.5, 0, 1}, &within, DS_temporary, null_vector,
                                 null_vector);
    }, BLEND_ROUTINES);
    DS_nt_statistics_d(CYLINDER_nt, &after);
    // A cylinder returned as the answer is a legitimate extra node. The status is not asserted,
    // because the count must hold whether or not a blend is made.
    const int made_cylinders = made != nullptr && DS_node_type(made) == CYLINDER_nt ? 1 : 0;
    EXPECT_EQ(after.temporary_nodes, before.temporary_nodes + made_cylinders) << "status " << status;
}

TEST_F(BlendedEdgeGeneral, OffsetsThatNeverMeetFailAndLeaveTheRecordsAsPassed)
{
    GDS_blend_side floor = side(plane(origin, Z), 1);
    // The ceiling faces down, so its offset is z = 4 while the floor's is z = 1: parallel planes 3
    // apart.
    GDS_blend_side ceiling = side(plane({0, 0, 5}, -Z), 1);
    const GDS_blend_side floor_before = floor, ceiling_before = ceiling;
    int status = -1;
    node* made = nullptr;
    // The mark is taken after the sides are made, so clearing it at the end leaves their surfaces
    // out.
    node* mark = DS_temp_mark();
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &floor, &ceiling, {0, 0, 2.5}); }, BLEND_ROUTINES);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(same(floor, floor_before));
    EXPECT_TRUE(same(ceiling, ceiling_before));
    DS_temp_clear(mark);
}

}  // namespace

namespace {

class BlendedEdgeRecords : public BlendedEdge {};

// A cliff side whose offset collapses is offset the other way, which turns
// its range over in its record; when the call then fails the caller gets
// the record back as it passed it, so that a retry starts from the same
// sides.
TEST_F(BlendedEdgeRecords, FailedCallGivesBackTheRecordsItTurnedOver)
{
    GDS_blend_side cliff = side(cylinder(origin, X, 1), -1);
    GDS_blend_side companion = side(plane(origin, Z), 1);
    GDS_blend_side ball = side(as_node(GDS_create_sphere({0, 5, 0}, 1, '+', DS_temporary, null_vector, null_vector)), -3);
    const GDS_blend_side cliff_before = cliff, companion_before = companion, ball_before = ball;
    // A companion sits in the second row, below the side it belongs to. The blend() helper passes
    // no companions, so the entry is called directly.
    CNS_blend_sides sides{{&cliff, &ball}, {&companion, nullptr}};
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE(
        [&] {
            made = CNS_blended_edge(&status, &sides, {0, 2, 0}, nullptr, nullptr, nullptr, DS_temporary, null_vector,
                                    null_vector);
        },
        BLEND_ROUTINES);
    EXPECT_EQ(made, nullptr);
    // Either failure status is accepted, since the point of the test is the state of the records
    // afterwards.
    EXPECT_TRUE(status == 1 || status == 2) << status;
    EXPECT_TRUE(same(cliff, cliff_before));
    EXPECT_TRUE(same(companion, companion_before));
    EXPECT_TRUE(same(ball, ball_before));
}

}  // namespace
