// Chamfers: the exact plane, cylinder or cone through two contact curves,
// and chamfers made through the blended-edge constructor.
#include "tests/kernel/construct/blended_edge_fixture.h"

namespace {

class BlendedEdgeChamfer : public BlendedEdge {};

// The curves are held as makers, so those of a case are created only when the loop reaches it.
struct contact_case {
    const char* name;
    int expected_type;  // 0: nothing made (status 6)
    std::function<node*()> first;
    std::function<node*()> second;
};

TEST_F(BlendedEdgeChamfer, ContactCurvesGiveASurfaceOnlyWhenTheyDefineOne)
{
    // The rejected cases sit close to accepted ones. The repeated line has two different points,
    // (0, 1, 0) and (0, 1, 5), yet both lie on the same line along z; the last pair of circles has
    // parallel normals, but the centres are also offset by 1 along x, so they share no axis.
    const std::vector<contact_case> cases = {
        {"parallel lines give a plane", PLANE_nt, [] { return line({0, 1, 0}, Z); }, [] { return line({1, 0, 0}, Z); }},
        {"crossing lines give nothing", 0, [] { return line({0, 1, 0}, Z); }, [] { return line({1, 0, 0}, X); }},
        {"one line twice spans no plane", 0, [] { return line({0, 1, 0}, Z); }, [] { return line({0, 1, 5}, Z); }},
        {"coaxial circles of one radius give a cylinder", CYLINDER_nt, [] { return circle(origin, Z, 2, X); },
         [] { return circle({0, 0, 3}, Z, 2, X); }},
        {"concentric circles give a plane", PLANE_nt, [] { return circle({0, 0, 1}, Z, 1, X); },
         [] { return circle({0, 0, 1}, Z, 3, X); }},
        {"coaxial circles of two radii give a cone", CONE_nt, [] { return circle(origin, Z, 1, X); },
         [] { return circle({0, 0, 1}, Z, 2, X); }},
        {"circles with tilted normals give nothing", 0, [] { return circle(origin, Z, 1, X); },
         [] { return circle({0, 0, 1}, {0, 1, 1}, 2, X); }},
        {"parallel circles off one axis give nothing", 0, [] { return circle(origin, Z, 1, X); },
         [] { return circle({1, 0, 1}, Z, 2, X); }},
        {"a line and a circle give nothing", 0, [] { return line({0, 1, 0}, Z); },
         [] { return circle(origin, Z, 1, X); }},
    };
    for (const contact_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither 0 nor 6, so a status that is never written fails in both branches.
        int status = -1;
        node* made = chamfer_of_contact_curves(&status, c.first(), c.second(), DS_temporary);
        if (c.expected_type == 0) {
            EXPECT_EQ(status, 6);
            EXPECT_EQ(made, nullptr);
        } else {
            EXPECT_EQ(status, 0);
            // Stops the whole test, later cases included, before a null node's type is read.
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(DS_node_type(made), c.expected_type);
        }
    }
}

TEST_F(BlendedEdgeChamfer, PlaneBetweenParallelLinesContainsBoth)
{
    int status = -1;
    auto* made = reinterpret_cast<PLANE_s*>(
        chamfer_of_contact_curves(&status, line({0, 1, 0}, Z), line({1, 0, 0}, Z), DS_temporary));
    ASSERT_NE(made, nullptr);
    // Checked first because the dot products below are distances only for a unit normal.
    EXPECT_NEAR(length(made->normal), 1.0, 1e-12);
    // One point from each line, away from the points that defined them. Both satisfy x + y = 1: 0
    // + 1 for the first, 1 + 0 for the second.
    for (vector p : {vector{0, 1, 7}, vector{1, 0, -3}}) EXPECT_NEAR(dot(p - made->pvec, made->normal), 0.0, 1e-12);
    EXPECT_TRUE(parallel(made->normal, {1, 1, 0}));
}

TEST_F(BlendedEdgeChamfer, ConeAxisRunsFromTheSmallerCircleToTheLarger)
{
    struct order_case {
        const char* name;
        double z_small, z_large;
    };
    // The circle at z = 0 is passed first in both cases. What changes is which radius sits there,
    // so the expected axis is +z in the first case and -z in the second.
    for (const order_case& c : {order_case{"small circle first", 0.0, 1.0}, order_case{"large circle first", 1.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        node* small = circle({0, 0, c.z_small}, Z, 1, X);
        node* large = circle({0, 0, c.z_large}, Z, 2, X);
        const bool small_first = c.z_small == 0.0;
        int status = -1;
        auto* cone = reinterpret_cast<CONE_s*>(chamfer_of_contact_curves(
            &status, small_first ? small : large, small_first ? large : small, DS_temporary));
        ASSERT_NE(cone, nullptr);
        EXPECT_EQ(status, 0);
        // The vector to the larger circle has length 1, so a product of 1 with a unit axis fixes
        // the direction and its sense.
        EXPECT_NEAR(dot(cone->axis, {0, 0, c.z_large - c.z_small}), 1.0, 1e-12);
        // The radius grows from 1 to 2 over a height of 1, so the half angle is 45 degrees and its
        // sine and cosine are both sqrt(0.5).
        EXPECT_NEAR(cone->sin_half_angle, std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(cone->cos_half_angle, std::sqrt(0.5), 1e-12);
        // The first circle lies on the cone at its pvec.
        EXPECT_NEAR(cone->radius, small_first ? 1.0 : 2.0, 1e-12);
    }
}

// Expects the plane x + y = 1, which meets each side one unit from the edge, at (1, 0, 0) and (0,
// 1, 0), and crosses the quadrant that holds the point (0.9, 0.9, 0).
TEST_F(BlendedEdgeChamfer, TwoPerpendicularPlanesGiveThePlaneAcrossTheEdge)
{
    GDS_blend_side first = side(plane(origin, X), 1, 'C');
    GDS_blend_side second = side(plane(origin, Y), 1, 'C');
    int status = -1;
    node* made = nullptr;
    RUN_FAILING_ON_RAISE([&] { made = blend(&status, &first, &second, {0.9, 0.9, 0}); }, BLEND_ROUTINES);
    ASSERT_EQ(status, 0);
    ASSERT_NE(made, nullptr);
    // The type must be settled before the cast below, which checks nothing itself.
    ASSERT_EQ(DS_node_type(made), PLANE_nt);
    auto* p = reinterpret_cast<PLANE_s*>(made);
    EXPECT_TRUE(parallel(p->normal, {1, 1, 0}));
    // The normal alone would fit any parallel plane; this point fixes the distance from the edge.
    EXPECT_NEAR(dot(vector{1, 0, 0} - p->pvec, p->normal), 0.0, 1e-9);
}

}  // namespace
