// Blend bounds of rolling balls: the plane through a cylinder blend's axis
// and its contact line; the cylinder, plane or cone a torus blend's contact
// normal sweeps, turned to agree with A; sphere vertex blends cut square to
// B's spine, and the sense A's gradient gives them; the ball's contact on
// a surface; offsets repaired to hold a point.
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "tests/kernel/construct/blend_bound_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using B = BlendBounds;

// Each test feeds surfaces placed by hand to a blend bound maker and compares status, node type
// and geometry with values worked out in advance. The first test is driven by this table row:
// `make` builds the surfaces and calls the maker through `implicit` or `on_sphere`, and the loop
// checks the outcome field by field. The geometric fields are read only when a bound was made, so
// refused cases fill them with `null_vector`. The later tests use smaller local tables for vertex
// blends, for the ball's contact point and for repaired offsets, the last also proving that the
// input cone is left unchanged.
struct rolling_case {
    const char* name;
    std::function<bound_outcome()> make;
    int status;
    int type;           // of the bound, NULLP_nt for none
    vector boundary;    // the contact on B (made bounds)
    vector normal_a;    // A's normal where the ball touches it
    vector also_holds;  // another point the bound must hold, or null
    const char* report; // a report the case must raise, or null
};

// Returns status and bound together so that a table row can be a single expression. Argument order
// matters: `a` is the surface that orients the bound, `b` the one whose contact it must hold.
bound_outcome implicit(node* blend, node* a, node* b, double distance_1 = NULL_DOUBLE,
                       double distance_2 = NULL_DOUBLE)
{
    bound_outcome made;
    made.bound = implicit_edge_bound(&made.status, blend, a, b, nullptr, DS_temporary, distance_1, distance_2);
    return made;
}

bound_outcome on_sphere(node* sphere, node* a, node* b)
{
    bound_outcome made;
    made.bound = sphere_bound(&made.status, sphere, a, b, DS_temporary);
    return made;
}

TEST_F(BlendBounds, RollingBallsAndVertexBlendsGetTheirBoundsOrientedByA)
{
    // The torus blends: centre at the origin, axis z, tube 1, resting in the
    // corner between the floor z = -1 and a concave wall.
    const vector slant_contact{3 + root_half, 0, -root_half};
    // Rows hold lambdas rather than nodes, so the surfaces are built inside the loop, after the
    // trace and the report capture for that row are in place.
    const rolling_case cases[] = {
        {"a cylinder blend of radius 2 on a plane B: the plane through its axis square to B",
         [] { return implicit(B::cylinder({-2, 0, -2}, Y, 2.0), B::plane(origin, Z), B::plane(origin, X)); },
         CNS_blend_bound_made, PLANE_nt, {0, 1, -2}, Z, {-2, 0, -2}, nullptr},
        {"a torus resting on a plane square to its axis: the cylinder of radius R about the axis",
         [] {
             // The wall is a cylinder of sense '-', so its normal points at the axis: at the
             // contact (3, 0, -1) that is -X, which the bound must not oppose.
             return implicit(B::torus(origin, Z, 3.0, 1.0), B::cylinder(origin, Z, 4.0, '-'),
                             B::plane({0, 0, -1}, Z));
         },
         CNS_blend_bound_made, CYLINDER_nt, {3, 0, -1}, -X, {0, -3, 0}, nullptr},
        {"a torus of negative major radius on that plane: the cylinder of radius |R|",
         [] {
             // The contact is taken on the side x = -3, where the wall's inward normal is +X. The
             // expected cylinder has radius |-3| = 3, so it also holds (0, 3, 0).
             return implicit(B::torus(origin, Z, -3.0, 1.0), B::cylinder(origin, Z, 4.0, '-'),
                             B::plane({0, 0, -1}, Z));
         },
         CNS_blend_bound_made, CYLINDER_nt, {-3, 0, -1}, X, {0, 3, 0}, nullptr},
        {"a torus on a coaxial cylinder B: the plane through the contact circle",
         [] {
             // The roles are swapped: the floor is now A and orients the bound by Z. The tube
             // reaches the wall at radius 3 + 1 = 4 in the plane z = 0, which therefore holds both
             // (4, 0, 0) and (0, -4, 0).
             return implicit(B::torus(origin, Z, 3.0, 1.0), B::plane({0, 0, -1}, Z),
                             B::cylinder(origin, Z, 4.0, '-'));
         },
         CNS_blend_bound_made, PLANE_nt, {4, 0, 0}, Z, {0, -4, 0}, nullptr},
        {"a torus on a coaxial cone B: the cone B's normal sweeps through the spine",
         [] {
             // The cone's radius at z = 0 is 3 + 1.414, so its distance from the spine point (3,
             // 0, 0) is 1.414 * cos 45 = 1, the tube radius. Stepping 1 along the cone's normal
             // gives (3.707, 0, -0.707), where the cone's radius is 4.414 - 0.707 = 3.707. The
             // bound must hold that contact and the spine point itself.
             return implicit(B::torus(origin, Z, 3.0, 1.0), B::plane({0, 0, -1}, Z),
                             B::cone(origin, Z, 3.0 + 2.0 * root_half, pi / 4, '-'));
         },
         CNS_blend_bound_made, CONE_nt, slant_contact, Z, {3, 0, 0}, nullptr},
        {"a blend neither cylinder nor torus: refused by its type",
         [] { return implicit(B::sphere(origin, 1.0), B::plane(origin, Z), B::plane(origin, X)); },
         CNS_blend_bound_failed, NULLP_nt, null_vector, null_vector, null_vector,
         "Blend surface to find blend bound for has bad type"},
        {"a sphere centred 5e-10 from a cylinder B's axis: the plane square to the axis",
         [] { return on_sphere(B::sphere({5e-10, 0, 3}, 1.0), B::plane(origin, Z), B::cylinder(origin, Z, 4.0)); },
         CNS_blend_bound_made, PLANE_nt, {5e-10, 0, 3}, Z, null_vector, nullptr},
        {"a sphere centred 1e-3 from a cylinder B's axis: no bound of this kind",
         [] { return on_sphere(B::sphere({1e-3, 0, 3}, 1.0), B::plane(origin, Z), B::cylinder(origin, Z, 4.0)); },
         CNS_blend_bound_none, NULLP_nt, null_vector, null_vector, null_vector, nullptr},
        {"a sphere whose gradient from A is square to the axis: the plane, its sense undecided",
         [] {
             // A's gradient is X and the axis is Z, so their dot product is 0 and gives no side to
             // choose. `expect_bounds_at` returns before its normal check for this status, which
             // is why the row needs no `normal_a`.
             return on_sphere(B::sphere({0, 0, 3}, 1.0), B::plane({-5, 0, 0}, X), B::cylinder(origin, Z, 4.0));
         },
         CNS_blend_bound_unoriented, PLANE_nt, {0, 0, 3}, null_vector, null_vector, nullptr},
        {"a sphere whose gradient from A opposes the axis: the plane reversed",
         [] {
             // A's normal -Z has dot product -1 with the axis, so the plane z = 3 must come back
             // facing -Z.
             return on_sphere(B::sphere({0, 0, 3}, 1.0), B::plane({0, 0, 5}, -Z), B::cylinder(origin, Z, 4.0));
         },
         CNS_blend_bound_made, PLANE_nt, {0, 0, 3}, -Z, null_vector, nullptr},
        {"a sphere on a torus B's spine circle: the plane through the axis",
         [] {
             // The centre is 3 from the z axis, equal to the major radius. The plane x = 0 holds
             // the axis and the centre, hence also (0, 5, 0), and A turns it to -X.
             return on_sphere(B::sphere({0, 3, 0}, 1.0), B::plane({5, 0, 0}, -X), B::torus(origin, Z, 3.0, 1.0));
         },
         CNS_blend_bound_made, PLANE_nt, {0, 3, 0}, -X, {0, 5, 0}, nullptr},
        {"a sphere on the spine circle of a torus of negative major radius: the same plane",
         [] {
             return on_sphere(B::sphere({0, 3, 0}, 1.0), B::plane({5, 0, 0}, -X), B::torus(origin, Z, -3.0, 1.0));
         },
         CNS_blend_bound_made, PLANE_nt, {0, 3, 0}, -X, {0, 5, 0}, nullptr},
        {"a sphere off a torus B's spine circle: no bound of this kind",
         [] {
             // Here the centre is 3.5 from the axis and misses the spine circle by 0.5. The answer
             // is "none" without a bound, a different status from the failure given for an
             // unsuitable type.
             return on_sphere(B::sphere({0, 3.5, 0}, 1.0), B::plane({5, 0, 0}, -X), B::torus(origin, Z, 3.0, 1.0));
         },
         CNS_blend_bound_none, NULLP_nt, null_vector, null_vector, null_vector, nullptr},
        {"a sphere on a blended edge B's spine: the plane square to the spine",
         [] {
             // The spine defaults to the z axis, so the centre (0, 0, 2) lies on it and the square
             // plane is z = 2, which (1, 1, 2) confirms.
             return on_sphere(B::sphere({0, 0, 2}, 1.0), B::plane(origin, Z),
                              as_node(B::blended_edge(B::plane(origin, X), B::plane(origin, Y), 'R')));
         },
         CNS_blend_bound_made, PLANE_nt, {0, 0, 2}, Z, {1, 1, 2}, nullptr},
        {"a sphere off a blended edge B's spine: no bound of this kind",
         [] {
             return on_sphere(B::sphere({1, 0, 2}, 1.0), B::plane(origin, Z),
                              as_node(B::blended_edge(B::plane(origin, X), B::plane(origin, Y), 'R')));
         },
         CNS_blend_bound_none, NULLP_nt, null_vector, null_vector, null_vector, nullptr},
        {"a sphere on a plane B: refused",
         [] { return on_sphere(B::sphere({0, 0, 2}, 1.0), B::plane(origin, Z), B::plane(origin, X)); },
         CNS_blend_bound_failed, NULLP_nt, null_vector, null_vector, null_vector,
         "Bad type for blend underlying sphere vertex"},
        {"a sphere bound asked of a cylinder: refused by its type",
         [] { return on_sphere(B::cylinder(origin, Z, 1.0), B::plane(origin, Z), B::cylinder(origin, Z, 4.0)); },
         CNS_blend_bound_failed, NULLP_nt, null_vector, null_vector, null_vector,
         "Blend surface to find blend bound for has bad type"},
    };
    for (const rolling_case& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture capture;
        const bound_outcome made = c.make();
        EXPECT_EQ(made.status, c.status);
        // This has to stop the test on a mismatch, because the checks below treat the bound as the
        // surface the row names. A null bound is expected to read as `NULLP_nt`.
        ASSERT_EQ(DS_node_type(made.bound), c.type);
        // A null `report` means only that no report is demanded; it does not assert that none was
        // raised.
        if (c.report != nullptr) {
            EXPECT_TRUE(reported(capture, c.report)) << c.report;
        }
        if (made.bound == nullptr) continue;
        expect_bounds_at(made, c.boundary, c.normal_a);
        // One point cannot tell surfaces apart: the plane x = 3 also holds the contact (3, 0, -1),
        // but only a surface curving round the axis goes on to hold (0, -3, 0) as well.
        if (!vector_is_null(c.also_holds)) {
            svec on{};
            EXPECT_TRUE(COI_pvec_surface(&on, c.also_holds, made.bound)) << "second point off the bound";
        }
    }
}

// The same A (z = 0), B (x = 0) and point serve every row, so the type of the vertex blend alone
// selects the outcome. The sphere is refused because B is a plane, as in the sphere cases above.
TEST_F(BlendBounds, AVertexBlendIsBoundAsAChamferOrASphere)
{
    struct case_ {
        const char* name;
        std::function<node*()> blend;
        int status;
        int type;
    };
    const case_ cases[] = {
        {"a planar vertex blend: the chamfer bound", [] { return B::plane({-1, 0, 0}, {1, 0, 1}); },
         CNS_blend_bound_made, PLANE_nt},
        {"a sphere on neither kind of B: refused", [] { return B::sphere({-1, 0, -1}, 1.0); }, CNS_blend_bound_failed,
         NULLP_nt},
        {"a torus: refused by its type", [] { return B::torus(origin, Z, 3.0, 1.0); }, CNS_blend_bound_failed,
         NULLP_nt},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        bound_outcome made;
        // The point lies at height -1 from both planes. It is also the centre of the sphere in the
        // second row, whose radius 1 makes it touch A and B.
        const vector point{-1, 0, -1};
        made.bound = CNS_blended_vertex_bnd(&made.status, c.blend(), plane(origin, Z), plane(origin, X), &point,
                                            DS_temporary, -1.0, -1.0);
        EXPECT_EQ(made.status, c.status);
        EXPECT_EQ(DS_node_type(made.bound), c.type);
    }
}

TEST_F(BlendBounds, ABallTouchesASurfaceAlongItsNormal)
{
    // A torus of negative major radius with the ball radius given: the
    // ball's centre is found on an offset of the surface.
    node* torus_beyond = torus(origin, Z, -1.0, 3.0);
    struct case_ {
        const char* name;
        node* torus;
        node* surface;
        double radius;
        vector centre;
        bool found;
        vector contact;
    };
    // The third row shows why the radius matters. From the centre (2, 0, 0) the nearest point of
    // the unit cylinder is (1, 0, 0), only 1 away; the point a full radius 3 away along a normal
    // is (-1, 0, 0), across the axis. In the last row the centre is 6 above the plane while the
    // radius is 1, so no contact is found.
    const case_ cases[] = {
        {"a ball of an ordinary torus falls onto the surface", torus(origin, Z, 3.0, 1.0), plane({0, 0, -1}, Z),
         NULL_DOUBLE, {3, 0, 0}, true, {3, 0, -1}},
        {"a ball resting on a plane", torus_beyond, plane({0, 0, -1}, Z), 1.0, {1, 0, 0}, true, {1, 0, -1}},
        {"a ball wider than a concave tube reaches across its axis", torus_beyond, cylinder(origin, Z, 1.0, '-'), 3.0,
         {2, 0, 0}, true, {-1, 0, 0}},
        {"a ball whose centre is not a radius from the surface", torus_beyond, plane({0, 0, -1}, Z), 1.0, {1, 0, 5},
         false, null_vector},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        svec contact{};
        vector normal{};
        // Contact and normal are meaningful only on success, so a wrong answer ends the test and
        // an expected failure skips the rest.
        ASSERT_EQ(blend_bound_contact(&contact, &normal, c.torus, c.surface, c.radius, c.centre), c.found);
        if (!c.found) continue;
        EXPECT_EQ(contact.surface, c.surface);
        EXPECT_LT(gap(contact.pvec, c.contact), 1e-9);
        // The normal lies along the line from the contact to the centre.
        const vector across = cross(normal, c.centre - contact.pvec);
        // A zero cross product accepts either sense of the normal. It would also accept a zero
        // vector, which the unit length check below rules out.
        EXPECT_LT(std::sqrt(dot(across, across)), 1e-9);
        EXPECT_NEAR(dot(normal, normal), 1.0, 1e-12);
    }
}

TEST_F(BlendBounds, AnOffsetIsRepairedToHoldThePointWithoutTouchingTheSurface)
{
    node* cone_surface = cone(origin, Z, 1.0, pi / 4);
    struct case_ {
        const char* name;
        node* surface;
        double distance;
        vector point;
        int status;
        int type;
    };
    // The cone has radius 1 at z = 0 and narrows to its apex at z = -1. At z = -2 its radius
    // formula gives -1, so (1, 0, -2) is on the other nappe, while (5, 0, 0) is 4 outside the
    // circle there and on neither. The last cylinder has radius 1 - 1 = 0.
    const case_ cases[] = {
        {"an offset holding the point as made", cylinder(origin, Z, 2.0), 1.0, {3, 0, 0}, 0, CYLINDER_nt},
        {"a cone's other nappe: turned inside out at its apex", cone_surface, 0.0, {1, 0, -2}, 0, CONE_nt},
        {"a point on neither nappe of the cone", cone_surface, 0.0, {5, 0, 0}, 1, NULLP_nt},
        {"an offset that shrinks to the axis does not exist", cylinder(origin, Z, 1.0), -1.0, {0, 0, 0},
         CNS_offset_to_curve, NULLP_nt},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        node* offset = blend_bound_offset(&status, c.surface, c.distance, c.point);
        EXPECT_EQ(status, c.status);
        ASSERT_EQ(DS_node_type(offset), c.type);
        if (offset == nullptr) continue;
        // Even at distance 0 the result must be a new temporary node, since the repair may alter
        // it.
        EXPECT_NE(offset, c.surface);
        EXPECT_EQ(DS_node_permanence(offset), DS_temporary);
        svec on{};
        EXPECT_TRUE(COI_pvec_surface(&on, c.point, offset));
    }
    // Two rows passed this cone in, one of them turning its offset inside out, so exact comparison
    // shows that only the copy was changed.
    const auto* original = reinterpret_cast<const CONE_s*>(cone_surface);
    EXPECT_EQ(original->pvec, origin);
    EXPECT_EQ(original->axis, Z);
    EXPECT_EQ(original->radius, 1.0);
    int status = -1;
    const auto* turned = reinterpret_cast<const CONE_s*>(blend_bound_offset(&status, cone_surface, 0.0, {1, 0, -2}));
    ASSERT_NE(turned, nullptr);
    // The turned cone starts at the old apex with radius 0 and grows along -Z, so one unit on, at
    // z = -2, its radius is 1 and it holds (1, 0, -2).
    EXPECT_LT(gap(turned->pvec, {0, 0, -1}), 1e-12);
    EXPECT_EQ(turned->radius, 0.0);
    EXPECT_EQ(turned->axis, -Z);
}

}  // namespace
