// Cliff sections of law-radius blends: the ball centre iterated within the
// spine's normal plane against a surface and a cliff curve, the start
// point, zero-radius sides and the failures.
#include "kernel/construct/cns.h"
#include "kernel/construct/rel.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_cliff_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class VrbCliffSection : public VrbCliff {};

TEST_F(VrbCliffSection, BallBetweenFloorAndCliffOnEitherSide)
{
    const double s3 = std::sqrt(3.0) / 2.0;
    for (const bool exchanged : {false, true}) {
        SCOPED_TRACE(exchanged ? "cliff on side 0" : "cliff on side 1");
        CNS_vrb_data* data = scene(exchanged);
        ASSERT_EQ(data->cliff_type, exchanged ? 1 : 2);
        for (const double t : {0.0, 2.5}) {
            SCOPED_TRACE(t);
            const cliff_section s = section_at(data, {0.8, t, 1}, Y);
            ASSERT_EQ(s.result, 0);
            expect_near(s.points[2], centre_at(t), 1e-9);
            const vector on_floor{s3, t, 0}, on_cliff{0, t, 1.5};
            const vector floor_normal = Z, cliff_normal{s3, 0, -0.5};
            expect_near(s.points[exchanged ? 1 : 0], on_floor, 1e-9);
            expect_near(s.points[exchanged ? 0 : 1], on_cliff, 1e-9);
            expect_near(exchanged ? s.normal_1 : s.normal_0, floor_normal, 1e-9);
            expect_near(exchanged ? s.normal_0 : s.normal_1, cliff_normal, 1e-9);
        }
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbCliffSection, EstimateOffThePlaneStartsFromItsProjection)
{
    // The iteration moves only within the normal plane: a start left at
    // y = 5 would end there.
    CNS_vrb_data* data = scene(false);
    const cliff_section s = section_at(data, {0.8, 1, 1}, Y, {0.9, 5, 1.2});
    ASSERT_EQ(s.result, 0);
    expect_near(s.points[2], centre_at(1), 1e-9);
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffSection, ThroughTheLawEvaluatorTheSectionIsComplete)
{
    CNS_vrb_data* data = scene(false);
    const section s = evaluate_with(data, 0.5);
    ASSERT_EQ(s.result, 0) << "status " << data->status;
    expect_near(s.points[2], centre_at(0.5), 1e-9);
    expect_near(s.points[1], {0, 0.5, 1.5}, 1e-9);
    // The arc's middle control point lies between the contacts, beyond
    // the centre's side of the chord.
    EXPECT_FALSE(vector_is_null(s.points[3]));
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffSection, UnknownCliffTypeFailsAtOnce)
{
    CNS_vrb_data* data = scene(false);
    data->cliff_type = 4;
    report_capture capture;
    const cliff_section s = section_at(data, {0.8, 0, 1}, Y);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(data->status, 1);
    EXPECT_TRUE(reported(capture, "Unknown cliff_type $d"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffSection, ZeroRadiusSides)
{
    // The start given is the centre, where the cliff's direction is
    // undefined: the solver finds no gradient there.
    struct zero_case {
        const char* name;
        double r0, r1;
        vector cliff_root;
        int result, status;
    };
    const zero_case cases[] = {
        {"both radii zero: the section is a point", 0.0, 0.0, {0.5, 0, 0}, 0, 2},
        {"only the cliff's radius zero: found loosely", 1.0, 0.0, {0.5, 0, 1}, 1, 4},
    };
    for (const zero_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* edge = line(c.cliff_root, Y);
        node* wall = as_node(GDS_create_plane(c.cliff_root, X, DS_temporary, Y));
        CNS_vrb_data* data = cliff_record(cliff_spine, floor, wall, nullptr, edge, c.r0, c.r1);
        const vector centre = c.cliff_root + vector{0, 2, 0};
        const cliff_section s = section_at(data, {0.8, 2, 1}, Y, centre);
        ASSERT_EQ(s.result, c.result);
        EXPECT_EQ(data->status, c.status);
        if (c.result == 0) {
            for (const vector& n : {s.normal_0, s.normal_1}) expect_near(n, {0, 0, 0}, 0.0);
            for (const vector& p : s.points) expect_near(p, centre, 1e-12);
        }
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbCliffSection, CliffAlongTheOtherSidesNormalConvergesThroughTheTiltedGradient)
{
    // The cliff x = 0, z = 3 along y on the wall x = 0, radius 2, over the
    // floor, radius 1: the ball (0, 0, 1) touches both, its two plain
    // gradients opposite, which leaves the iteration no direction; the
    // cliff gradient tilted by the wall's gives one. The contact and its
    // normal stay those of the cliff itself.
    node* high = line({0, 0, 3}, Y);
    CNS_vrb_data* data = cliff_record(cliff_spine, floor, wall_x, nullptr, high, 1.0, 2.0);
    const cliff_section s = section_at(data, {0, 0, 1}, Y, {0, 0, 1});
    ASSERT_EQ(s.result, 0) << "status " << data->status;
    expect_near(s.points[2], {0, 0, 1}, 1e-9);
    expect_near(s.points[0], origin, 1e-9);
    expect_near(s.points[1], {0, 0, 3}, 1e-9);
    expect_near(s.normal_0, Z, 1e-12);
    expect_near(s.normal_1, -Z, 1e-12);
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffSection, StartMeetingBothDistancesIsKeptWhenTheSolverStalls)
{
    // The floor and a sphere about (0, 0, 3) just short of radius 1, both
    // with radius 1: the offsets miss each other by 5e-9, less than
    // `RES_linear`, so the solver wanders about the near-tangency without
    // converging, while the start already meets both distances.
    const double miss = 5e-9;
    node* ball = as_node(GDS_create_sphere({0, 0, 3}, 1.0 - miss, '+', DS_temporary, Z, X));
    CNS_vrb_data* data = cliff_record(cliff_spine, floor, ball, nullptr, nullptr, 1.0, 1.0);
    data->cliff_type = 0;
    const vector start{1e-4, 0, 1};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    iteration.G_1 = MAT_perpendicular(Y);
    iteration.G_2 = cross(iteration.G_1, Y);
    vector solved_at = null_vector;
    ASSERT_EQ(REL_iterate_two_with_halving(&solved_at, &iteration, start, no_cliff_ext, data), REL_impl_unstable);

    const cliff_section s = section_at(data, {0, 0, 1}, Y, start);
    ASSERT_EQ(s.result, 0) << "status " << data->status;
    expect_near(s.points[2], start, 0.0);
    expect_near(s.normal_0, Z, 1e-12);

    // Started where a distance is beyond `RES_linear`, it fails.
    const cliff_section far = section_at(data, {0, 0, 1}, Y, {1e-3, 0, 1});
    EXPECT_EQ(far.result, 1);
    EXPECT_EQ(data->status, 1);
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffSection, ParallelSidesGiveNoStepAndKeepOnlyAStartMeetingBoth)
{
    // The floor and a ceiling z = 2 facing it, radius 1 each: the two
    // gradients are opposite everywhere, so the solver finds no step. That
    // is no progress: a start on z = 1 meets both distances and stands, any
    // other start fails with status 1 (not the status 4 of a loosely found
    // point).
    node* ceiling = as_node(GDS_create_plane({0, 0, 2}, -Z, DS_temporary, X));
    const struct {
        const char* name;
        vector start;
        int result, status;
    } cases[] = {{"start between the sides", {0.3, 0, 1}, 0, 2}, {"start off the middle", {0.3, 0, 1.5}, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = cliff_record(cliff_spine, floor, ceiling, nullptr, nullptr, 1.0, 1.0);
        data->cliff_type = 0;
        const cliff_section s = section_at(data, {0, 0, 1}, Y, c.start);
        ASSERT_EQ(s.result, c.result);
        EXPECT_EQ(data->status, c.status);
        if (c.result == 0) {
            expect_near(s.points[2], c.start, 0.0);
            expect_near(s.points[0], {0.3, 0, 0}, 1e-12);
            expect_near(s.points[1], {0.3, 0, 2}, 1e-12);
        }
        CNS_free_vrb_data(data);
    }
}

}  // namespace
