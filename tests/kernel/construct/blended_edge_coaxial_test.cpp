// Coaxial blends: sides of revolution about one axis give a torus (or a
// sphere) about it; sides without a common axis are left to the general
// construction.
#include "tests/kernel/construct/blended_edge_fixture.h"

namespace {

// Builds pairs of side records and hands them straight to coaxial_blend, with one table of pairs
// it must decline and one it must answer with a torus. The surfaces and records come from the
// BlendedEdge helpers, and both sides have type 'R' and no companions. The status starts at -1, a
// value neither table expects, so a call that leaves it unwritten fails its case.
class BlendedEdgeCoaxial : public BlendedEdge {};

TEST_F(BlendedEdgeCoaxial, SidesWithoutACommonAxisAreNotCoaxial)
{
    struct apart_case {
        const char* name;
        // Factories rather than nodes, so the surfaces of a case are made inside the loop, under
        // that case's trace.
        std::function<node*()> first;
        std::function<node*()> second;
    };
    const std::vector<apart_case> cases = {
        {"parallel cylinder axes apart", [] { return cylinder(origin, Z, 1); },
         [] { return cylinder({5, 0, 0}, Z, 1); }},
        {"crossing cylinder axes", [] { return cylinder(origin, Z, 1); }, [] { return cylinder(origin, X, 1); }},
        {"two parallel planes", [] { return plane(origin, Z); }, [] { return plane({0, 0, 5}, -Z); }},
        {"a plane tilted to a cylinder", [] { return plane(origin, {0, 1, 1}); },
         [] { return cylinder(origin, Z, 1); }},
        {"concentric spheres", [] { return as_node(GDS_create_sphere(origin, 1, '+', DS_temporary, null_vector, null_vector)); },
         [] { return as_node(GDS_create_sphere(origin, 3, '-', DS_temporary, null_vector, null_vector)); }},
    };
    for (const apart_case& c : cases) {
        SCOPED_TRACE(c.name);
        GDS_blend_side first = side(c.first(), 0.5);
        GDS_blend_side second = side(c.second(), 0.5);
        CNS_blend_sides sides{{&first, &second}, {nullptr, nullptr}};
        int status = -1;
        node* made = nullptr;
        RUN_FAILING_ON_RAISE([&] { made = coaxial_blend(&status, &sides, {0.3, 0.2, 0.1}, DS_temporary); },
                       BLEND_ROUTINES);
        // A declined pair is told by status 2 together with a null result. Both are checked,
        // because a caller could act on either.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(made, nullptr);
    }
}

TEST_F(BlendedEdgeCoaxial, CylinderAndPlaneSquareToItGiveATorusOnTheAxis)
{
    struct torus_case {
        const char* name;
        vector axis_point;  // a point of the cylinder's axis
        // The help point varies while the torus must not. On the axis it has no radial direction
        // to offer, and the answer must still be found.
        vector help_point;
    };
    const std::vector<torus_case> cases = {
        {"axis through the origin", origin, {2.8, 0, 0.8}},
        {"axis away from the origin", {4, -1, 7}, {6.8, -1, 0.8}},
        {"help point on the axis", origin, {0, 0, 0.8}},
    };
    for (const torus_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cylinder of radius 2 offset by 1 has radius 3, and the floor offset by 1 is the
        // plane z = 1. The ball's centre therefore runs on a circle of radius 3 at height 1, which
        // gives major radius 3 and minor radius 1.
        GDS_blend_side post = side(cylinder(c.axis_point, Z, 2), 1);
        GDS_blend_side floor = side(plane(origin, Z), 1);
        CNS_blend_sides sides{{&post, &floor}, {nullptr, nullptr}};
        int status = -1;
        node* made = nullptr;
        RUN_FAILING_ON_RAISE([&] { made = coaxial_blend(&status, &sides, c.help_point, DS_temporary); },
                       BLEND_ROUTINES);
        ASSERT_EQ(status, 0);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(DS_node_type(made), TORUS_nt);
        auto* torus = reinterpret_cast<TORUS_s*>(made);
        // The height of the centre comes from the floor's offset, not from the axis point: the
        // second case passes z = 7 and still expects 1.
        EXPECT_LT(gap(torus->centre, {c.axis_point.x, c.axis_point.y, 1}), 1e-8);
        // Either sense of the axis is accepted, since parallel() tests the length of a cross
        // product.
        EXPECT_TRUE(parallel(torus->axis, Z));
        EXPECT_NEAR(torus->major_radius, 3.0, 1e-8);
        EXPECT_NEAR(torus->minor_radius, 1.0, 1e-12);
    }
}

}  // namespace
