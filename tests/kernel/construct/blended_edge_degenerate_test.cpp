// Degenerate blends: a side offset that collapses to the side's spine pins
// the ball where that spine meets the other side, giving a sphere, or for
// a chamfer a cone with its apex on the other side.
#include "tests/kernel/construct/blended_edge_fixture.h"

namespace {

class BlendedEdgeDegenerate : public BlendedEdge {};

TEST_F(BlendedEdgeDegenerate, MeetingPointOfACurveAndASurface)
{
    struct meeting_case {
        const char* name;
        std::function<node*()> curve;
        std::function<node*()> surface;
        vector help_point;
        vector expected;  // null: none
    };
    const std::vector<meeting_case> cases = {
        {"axis through a plane", [] { return line(origin, Z); }, [] { return plane({0, 0, 2}, Z); }, {1, 1, 1},
         {0, 0, 2}},
        {"the nearer of two crossings", [] { return line(origin, X); },
         [] { return as_node(GDS_create_sphere(origin, 1, '+', DS_temporary, null_vector, null_vector)); },
         {0.8, 0.5, 0}, {1, 0, 0}},
        {"two crossings equally near", [] { return line(origin, X); },
         [] { return as_node(GDS_create_sphere(origin, 1, '+', DS_temporary, null_vector, null_vector)); },
         {0, 5, 0}, null_vector},
        {"a curve in the surface, help point on both", [] { return line(origin, X); },
         [] { return plane(origin, Z); }, {3, 0, 0}, {3, 0, 0}},
        {"a curve in the surface, help point off it", [] { return line(origin, X); },
         [] { return plane(origin, Z); }, {3, 1, 0}, null_vector},
        {"a curve beside the surface", [] { return line({0, 0, 1}, X); }, [] { return plane(origin, Z); },
         {0, 0, 1}, null_vector},
    };
    for (const meeting_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector found = null_vector;
        node* curve = c.curve();
        node* surface = c.surface();
        RUN_OR_SKIP_ON([&] { found = spine_surface_meeting_point(curve, surface, c.help_point); },
                       BLEND_INTERIM_ROUTINES);
        if (vector_is_null(c.expected)) {
            EXPECT_TRUE(vector_is_null(found));
        } else {
            ASSERT_FALSE(vector_is_null(found));
            EXPECT_LT(gap(found, c.expected), 1e-9);
        }
    }
}

TEST_F(BlendedEdgeDegenerate, BallInsideACylinderOfItsRadiusIsASphereOnTheAxis)
{
    GDS_blend_side wall = side(cylinder(origin, Z, 2), -2);
    GDS_blend_side floor = side(plane(origin, Z), 2);
    int status = -1;
    node* made = nullptr;
    RUN_OR_SKIP_ON([&] { made = blend(&status, &wall, &floor, {1, 0, 1}); }, BLEND_INTERIM_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), SPHERE_nt);
    auto* sphere = reinterpret_cast<SPHERE_s*>(made);
    EXPECT_LT(gap(sphere->centre, {0, 0, 2}), 1e-9);
    EXPECT_NEAR(sphere->radius, 2.0, 1e-12);
}

TEST_F(BlendedEdgeDegenerate, CylindersWithCrossingAxesGiveTheSphereAtTheCrossing)
{
    GDS_blend_side first = side(cylinder({0, 0, 1}, X, 1), -1);
    GDS_blend_side second = side(cylinder({0, 0, 1}, Y, 1), -1);
    int status = -1;
    node* made = nullptr;
    RUN_OR_SKIP_ON([&] { made = blend(&status, &first, &second, {0.2, 0.1, 1}); }, BLEND_INTERIM_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), SPHERE_nt);
    EXPECT_LT(gap(reinterpret_cast<SPHERE_s*>(made)->centre, {0, 0, 1}), 1e-9);
}

TEST_F(BlendedEdgeDegenerate, ChamferOfAPinnedCylinderIsAConeWithItsApexOnThePlane)
{
    GDS_blend_side wall = side(cylinder(origin, Z, 1), -1, 'C');
    GDS_blend_side floor = side(plane(origin, Z), 2, 'C');
    int status = -1;
    node* made = nullptr;
    RUN_OR_SKIP_ON([&] { made = blend(&status, &wall, &floor, {0.5, 0, 1}); }, BLEND_INTERIM_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), CONE_nt);
    auto* cone = reinterpret_cast<CONE_s*>(made);
    EXPECT_LT(gap(cone->pvec, {0, 0, 2}), 1e-9);
    EXPECT_NEAR(cone->radius, 1.0, 1e-12);
    EXPECT_NEAR(std::atan2(cone->sin_half_angle, cone->cos_half_angle), std::atan(0.5), 1e-12);
    const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
    EXPECT_LT(gap(apex, origin), 1e-9);
}

TEST_F(BlendedEdgeDegenerate, ChamferWithoutAnApexIsRefusedAndTheRecordsStay)
{
    struct refused_case {
        const char* name;
        std::function<node*()> other;
        double distance;
    };
    const std::vector<refused_case> cases = {
        // The plane through the pinning point leaves the cone no axis.
        {"pinning point on the plane", [] { return plane({0, 0, 2}, Z); }, 0.0},
        {"spine not square to the plane", [] { return plane(origin, {0, 1, 1}); }, 2.0},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        GDS_blend_side wall = side(cylinder(origin, Z, 1), -1, 'C');
        GDS_blend_side other = side(c.other(), c.distance, 'C');
        const GDS_blend_side wall_before = wall, other_before = other;
        int status = -1;
        node* made = nullptr;
        RUN_OR_SKIP_ON([&] { made = blend(&status, &wall, &other, {0.5, 0, 2}); }, BLEND_INTERIM_ROUTINES);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(same(wall, wall_before));
        EXPECT_TRUE(same(other, other_before));
    }
}

}  // namespace
