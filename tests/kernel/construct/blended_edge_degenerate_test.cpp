// Degenerate blends: a side offset that collapses to the side's spine pins
// the ball where that spine meets the other side, giving a sphere, or for
// a chamfer a cone with its apex on the other side.
#include "tests/kernel/construct/blended_edge_fixture.h"

namespace {

// Checks blends in which a side's range equals minus its radius, so that its offset shrinks to a
// line and the ball can sit at one place. The first test drives spine_surface_meeting_point alone,
// the step that finds that place. The others go through blend() and check the sphere or cone made
// there, or the refusal. Ranges are signed, and a cylinder of radius r collapses at range -r.
class BlendedEdgeDegenerate : public BlendedEdge {
public:
    // A rational B-surface that is exactly the cylinder of radius 1 about
    // the z axis from z = -1 to 3: u round the axis, v along it.
    static node* b_surface_tube()
    {
        // The weight of the corner vertices is the cosine of half of a 90 degree arc, which makes
        // each quadratic span an exact quarter circle. Halfway along the first span x is (0.25 +
        // 0.5h) / (0.5 + 0.5h) = 0.7071, and y is the same, so the point lies on the unit circle.
        const double h = std::sqrt(0.5);
        const double net[9][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                                  {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
        std::vector<double> vertices;
        // Vertices are stored as (wx, wy, wz, w) with u slowest, so both v vertices of a column
        // follow each other. Leaving the weight out of the first three numbers would change the
        // shape.
        for (const auto& c : net)
            for (double z : {-1.0, 3.0}) vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
        const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
        // The multiplicities must add up to vertices + degree + 1 in each direction: 12 = 9 + 2 +
        // 1 in u and 4 = 2 + 1 + 1 in v.
        const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, uk, vk, um, vm, false, false,
                                                    true, false, true, 4, '+', DS_temporary));
    }
};

TEST_F(BlendedEdgeDegenerate, MeetingPointOfACurveAndASurface)
{
    struct meeting_case {
        const char* name;
        std::function<node*()> curve;
        std::function<node*()> surface;
        vector help_point;
        vector expected;  // null: none
    };
    // With several crossings the one nearest the help point wins. From (0.8, 0.5, 0) the crossing
    // at x = 1 is 0.54 away and the one at x = -1 is 1.87 away. From (0, 5, 0) both are equally
    // far, and no point is given rather than an arbitrary one.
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
        RUN_FAILING_ON_RAISE([&] { found = spine_surface_meeting_point(curve, surface, c.help_point); },
                       BLEND_ROUTINES);
        // A null vector is an answer here, not an error: it stands for no meeting point or no
        // unique one.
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
    // Radius 2 with range -2 leaves the z axis, which meets the offset floor z = 2 at (0, 0, 2).
    // That point is the sphere's centre, and the ball keeps radius 2.
    GDS_blend_side wall = side(cylinder(origin, Z, 2), -2);
    GDS_blend_side floor = side(plane(origin, Z), 2);
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &wall, &floor, {1, 0, 1}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), SPHERE_nt);
    auto* sphere = reinterpret_cast<SPHERE_s*>(made);
    EXPECT_LT(gap(sphere->centre, {0, 0, 2}), 1e-9);
    EXPECT_NEAR(sphere->radius, 2.0, 1e-12);
}

// A side that collapsed onto its axis pins the ball on the other side's
// offset at once: a B-surface other side is used as it is (its record is not
// turned into a simpler pipe), whether or not its own offset collapses too.
TEST_F(BlendedEdgeDegenerate, CollapsedSideMeetsTheOtherBSurfaceAsItIs)
{
    struct tube_case {
        const char* name;
        double range;
        vector centre;
    };
    // The wall below collapses to the line y = 0, z = 1. At range -1 the tube shrinks to the z
    // axis, which that line meets at (0, 0, 1). At range 1 the tube grows to radius 2 and is met
    // at x = 2 and x = -2, and the help point at x = 0.2 selects x = 2.
    const std::vector<tube_case> cases = {
        {"ball inside the tube, its offset shrunk to the axis", -1.0, {0, 0, 1}},
        {"ball outside the tube", 1.0, {2, 0, 1}},
    };
    for (const tube_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* tube = b_surface_tube();
        GDS_blend_side wall = side(cylinder({0, 0, 1}, X, 1), -1);
        GDS_blend_side other = side(tube, c.range);
        // Taken before the call because the record is passed by pointer. The comparison includes
        // the surface pointer, so putting another surface into the record would be noticed.
        const GDS_blend_side other_before = other;
        int status = -1;
        node* made = nullptr;
        RUN_FAILING_ON_RAISE([&] { made = blend(&status, &wall, &other, {0.2, 0.1, 1}); }, BLEND_ROUTINES);
        ASSERT_EQ(status, 0);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(DS_node_type(made), SPHERE_nt);
        EXPECT_LT(gap(reinterpret_cast<SPHERE_s*>(made)->centre, c.centre), 1e-6);
        EXPECT_TRUE(same(other, other_before));
    }
}

TEST_F(BlendedEdgeDegenerate, CylindersWithCrossingAxesGiveTheSphereAtTheCrossing)
{
    // Both offsets collapse here, to lines along X and Y through (0, 0, 1), so the centre is where
    // two spines cross rather than where a spine meets a surface.
    GDS_blend_side first = side(cylinder({0, 0, 1}, X, 1), -1);
    GDS_blend_side second = side(cylinder({0, 0, 1}, Y, 1), -1);
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &first, &second, {0.2, 0.1, 1}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), SPHERE_nt);
    EXPECT_LT(gap(reinterpret_cast<SPHERE_s*>(made)->centre, {0, 0, 1}), 1e-9);
}

TEST_F(BlendedEdgeDegenerate, ChamferOfAPinnedCylinderIsAConeWithItsApexOnThePlane)
{
    // The wall collapses to the z axis and the floor's offset is z = 2, so the pinning point is
    // (0, 0, 2), as it would be for a ball. Type 'C' on both sides turns the answer into a cone.
    GDS_blend_side wall = side(cylinder(origin, Z, 1), -1, 'C');
    GDS_blend_side floor = side(plane(origin, Z), 2, 'C');
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &wall, &floor, {0.5, 0, 1}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(DS_node_type(made), CONE_nt);
    auto* cone = reinterpret_cast<CONE_s*>(made);
    EXPECT_LT(gap(cone->pvec, {0, 0, 2}), 1e-9);
    EXPECT_NEAR(cone->radius, 1.0, 1e-12);
    // The cone has radius 1 at a height of 2 above its apex, so the tangent of its half angle is 1
    // / 2.
    EXPECT_NEAR(std::atan2(cone->sin_half_angle, cone->cos_half_angle), std::atan(0.5), 1e-12);
    // Going back from pvec by radius / tan(half angle) = 2 along the axis reaches the apex. This
    // also fixes the sense of the axis: pointing down, it would put the apex at z = 4.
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
    // In the second case the tilted plane's offset meets the z axis at z = 2.83, but the foot of
    // the perpendicular from there to the plane is (0, -1.41, 1.41). The spine does not run
    // through it, so no cone about the spine has its apex there.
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
        RUN_FAILING_ON_RAISE([&] { made = blend(&status, &wall, &other, {0.5, 0, 2}); }, BLEND_ROUTINES);
        // Status 2 is the refusal of a chamfer that was pinned but has no cone. Both records must
        // then compare equal to their copies, so that the caller can use them again.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(same(wall, wall_before));
        EXPECT_TRUE(same(other, other_before));
    }
}

}  // namespace
