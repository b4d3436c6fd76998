// Cliff contact trimming: the tangent and distance measures, blends that
// are no cliff, and spines with too few contact candidates.
#include "tests/kernel/construct/blend_spine_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/maths/res.h"

namespace {

using namespace blend_spine_test;

class CliffContact : public ModelEvaluation {};

TEST_F(CliffContact, TangentDotIsTheCosineBetweenTheCurves)
{
    node* along_x = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    struct dot_case {
        const char* name;
        vector direction;
        double cosine;
    };
    const double h = 1 / std::sqrt(2.0);
    const dot_case cases[] = {
        {"parallel", X, 1.0},
        {"at 45 degrees", {h, h, 0}, h},
        {"square", Y, 0.0},
        {"opposed", -X, -1.0},
    };
    for (const dot_case& c : cases) {
        node* other = as_node(GDS_create_line({0, 3, 0}, c.direction, DS_temporary));
        node* const pair[2] = {along_x, other};
        double value = 7.0;
        ASSERT_EQ(cliff_tangent_dot(&value, 0.5, pair), 0) << c.name;
        EXPECT_NEAR(value, c.cosine, 1e-12) << c.name;
    }
    INTERSECTION_s* short_spine = circle_spine(1.0, -0.5, 0.5, 11, false, 0.0);
    node* const pair[2] = {as_node(short_spine), along_x};
    double value = 7.0;
    EXPECT_EQ(cliff_tangent_dot(&value, 1e6, pair), 2) << "a parameter off the curve";
}

TEST_F(CliffContact, DistanceTestComparesTheOffsetWithTheTiltedRadius)
{
    // The curve runs along x; the plane z = 0 has its normal along z, so
    // |G x T| = 1 and w = |a - d| - b with d the height of the point.
    node* along_x = as_node(GDS_create_line({0, 0, 2}, X, DS_temporary));
    node* floor = plane_through_origin(Z);
    struct distance_case {
        const char* name;
        double a;
        double b;
        int answer;
    };
    const distance_case cases[] = {
        {"|a - d| equals b", 0.5, 1.5, 1},
        {"|a - d| beyond b", 0.5, 1.0, 0},
        {"|a - d| short of b", 0.5, 2.0, -1},
        {"within RES_linear of b", 0.5, 1.5 + 0.5e-8, 1},
    };
    for (const distance_case& c : cases)
        EXPECT_EQ(cliff_distance_test({1, 0, 2}, along_x, floor, c.a, c.b), c.answer) << c.name;

    // A curve across the plane's normal direction: |G x T| = 0, w = |a - d|.
    node* upwards = as_node(GDS_create_line({0, 0, 0}, Z, DS_temporary));
    EXPECT_EQ(cliff_distance_test({0, 0, 2}, upwards, floor, 2.0, 5.0), 1);
    EXPECT_LT(cliff_distance_test({0, 0, 2}, upwards, nullptr, 2.0, 5.0), 0) << "no distance";
}

TEST_F(CliffContact, DistanceTestTiltsTheRadiusByTheUnitGradientOfABlendBound)
{
    // The bound on the plane side of a blend against the unit cylinder
    // about z: its field's gradient there is stretched by the cylinder's
    // curvature, and lies square to the z axis.
    node* post = z_cylinder(1.0);
    node* wall = plane_through_origin(X);
    node* spine = as_node(GDS_create_line({1, 0, 0}, Z, DS_temporary));
    BLENDED_EDGE_s* blend =
        GDS_create_blended_edge({post, 1.5, 1.0, 'R'}, {wall, 1.5, 1.0, 'R'}, spine, '_', nullptr, nullptr, '+',
                                DS_temporary);
    node* bound = as_node(GDS_create_blend_bound(as_node(blend), 1, '+', DS_temporary));
    const vector point{0.2, 3, 0};
    char exact = 1;
    double distance = NULL_DOUBLE;
    vector gradient = null_vector;
    ASSERT_EQ(QSU_distance(&exact, &distance, &gradient, nullptr, bound, point, 1, NULL_DOUBLE), 1);
    const double stretch = std::sqrt(dot(gradient, gradient));
    ASSERT_GT(stretch, 1.1) << "the fixture's gradient is no unit vector";
    ASSERT_NEAR(gradient.z, 0.0, 1e-12);

    // Along z the tilt |G x T| is 1, so w = |a - d| - b.
    node* upwards = as_node(GDS_create_line(point, Z, DS_temporary));
    struct bound_case {
        const char* name;
        double b;
        int answer;
    };
    const bound_case cases[] = {
        {"b equal to |a - d|", 1.0, 1},
        {"b short of |a - d| by the stretch", 1.0 / stretch, 0},
        {"b beyond |a - d|", 1.0 + 0.1, -1},
    };
    for (const bound_case& c : cases)
        EXPECT_EQ(cliff_distance_test(point, upwards, bound, distance + 1.0, c.b), c.answer) << c.name;
}

TEST_F(CliffContact, OnlyCliffBlendsOrBlendsWithAnOtherSideAreTrimmed)
{
    INTERSECTION_s* spine = circle_spine(2.0, -1.0, 1.0, 21, false, 0.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* rolling = blend_on(spine, 0.5);
    node* pipe = z_cylinder(1.0);
    EXPECT_FALSE(trim_to_cliff(rolling, pipe, 0, on_circle(2.0, 0.0).point, nullptr, 0.0, 1.5, nullptr,
                               DS_temporary))
        << "a rolling-ball blend without another side";
    EXPECT_EQ(rolling->spine, as_node(spine));

    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    BLENDED_EDGE_s* on_line = GDS_create_blended_edge({pipe, 0.5, 1.0, 'E'}, {plane_through_origin(Z), 0.5, 1.0, 'E'},
                                                      line, '_', nullptr, nullptr, '+', DS_temporary);
    EXPECT_FALSE(trim_to_cliff(on_line, pipe, 0, {0, 0, 0}, nullptr, 0.0, 1.5, nullptr, DS_temporary))
        << "a spine that is neither an intersection nor an ellipse";
    EXPECT_EQ(on_line->spine, line);
}

TEST_F(CliffContact, FewerThanThreeContactCandidatesLeaveTheSpine)
{
    // Along this arc the torus about the z axis turns its tube parameter
    // nowhere: the spine point is the only candidate.
    INTERSECTION_s* spine = circle_spine(2.0, -0.5, 0.5, 11, false, 0.0);
    ASSERT_NE(spine, nullptr);
    BLENDED_EDGE_s* cliff = blend_on(spine, 0.5);
    cliff->blend_type = 'E';
    node* pipe = as_node(GDS_create_torus({0, 0, 0}, Z, 2.0, 0.5, '+', DS_temporary, X));
    bool answer = true;
    RUN_FAILING_ON_RAISE([&] {
        answer = trim_to_cliff(cliff, pipe, 0, on_circle(2.0, 0.1).point, nullptr, 0.0, 1.0, nullptr,
                               DS_temporary);
    }, "ISS_intersect_between_pvecs", "ISS_recover_intersection_march", "ISS__mar_recovery", "ISS_intersect");
    EXPECT_FALSE(answer);
    EXPECT_EQ(cliff->spine, as_node(spine)) << "the spine is left as it was";
}

}  // namespace
