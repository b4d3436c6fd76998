// Blend bounds by blend kind: chamfer planes and cones cut along their edge
// on B, cylinders sent to the rolling-ball bound only when they touch both
// sides at their radius, spheres without a bound on a plane, blended edges
// answered by a BLEND_BOUND, the node they hold or a flipped copy; the swept
// line of the chamfer bounds; which side of a blend a surface is.
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "tests/kernel/construct/blend_bound_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The arguments of one call of `CNS_blend_bound`.
struct bound_call {
    node* blend;
    node* a;
    node* b;
    // The null vector stands for no point; `call` turns it into a null pointer.
    vector point;
    // The rows with a cone of radius 1 show which side each distance moves: distance_1 offsets B
    // and distance_2 offsets A. A distance of -1 takes the cylinder of radius 1 down to its axis,
    // as distance_1 when the cylinder is B and as distance_2 when it is A.
    double distance_1;
    double distance_2;
};

// The setup is a function, so a row's geometry is made only when its turn comes, with its name
// already in the trace and the reports being captured.
struct dispatch_case {
    const char* name;
    std::function<bound_call()> setup;
    int status;
    int type;            // of the bound, NULLP_nt for none
    vector boundary;     // a point of the blend's boundary on B (made bounds)
    vector normal_a;     // A's normal there
    vector plane_normal; // the oriented normal of a PLANE bound
    const char* report;  // a report that shows the way taken, or null
};

bound_outcome call(const bound_call& c)
{
    bound_outcome made;
    // The pointer leads into the caller's argument, which may be a temporary; it lives until the
    // full expression with the call ends.
    const vector* point = vector_is_null(c.point) ? nullptr : &c.point;
    made.bound = CNS_blend_bound(&made.status, c.blend, c.a, c.b, point, DS_temporary, c.distance_1, c.distance_2);
    return made;
}

using B = BlendBounds;

TEST_F(BlendBounds, EachKindOfBlendGetsItsBoundOnB)
{
    // The first two rows capture this by reference, which holds because they run within this test.
    const vector chamfer_normal = MAT_normalise({1, 0, 1});
    const dispatch_case cases[] = {
        {"a planar chamfer between two planes: the plane through its edge on B square to B",
         [&] {
             // The chamfer is the plane x + z = -1. It meets A, z = 0, at x = -1 and B, x = 0, at
             // z = -1, so the bound on B is the plane z = -1. The point given lies on both offset
             // planes, x = -1 and z = -1.
             return bound_call{B::plane({-1, 0, 0}, chamfer_normal), B::plane(origin, Z), B::plane(origin, X),
                               {-1, 0.5, -1}, -1.0, -1.0};
         },
         CNS_blend_bound_made, PLANE_nt, {0, 0.5, -1}, Z, Z, nullptr},
        {"a planar chamfer seen from the other side: the plane through its edge on A",
         [&] {
             // The same chamfer with A and B exchanged: the edge is now the one at x = -1, z = 0,
             // and the bound is the plane x = -1.
             return bound_call{B::plane({-1, 0, 0}, chamfer_normal), B::plane(origin, X), B::plane(origin, Z),
                               {-1, 0.5, -1}, -1.0, -1.0};
         },
         CNS_blend_bound_made, PLANE_nt, {-1, 0.5, 0}, X, X, nullptr},
        {"a conical chamfer on a coaxial cylinder: the plane square to the axis",
         [] {
             // The cone has radius 1.5 at z = 0 and widens by 1 for each unit downwards, so it
             // reaches the cylinder of radius 2 at z = -0.5, where the bound lies.
             return bound_call{B::cone(origin, -Z, 1.5, pi / 4), B::plane(origin, Z), B::cylinder(origin, Z, 2.0),
                               {1.5, 0, -0.5}, -0.5, -0.5};
         },
         CNS_blend_bound_made, PLANE_nt, {0, 2, -0.5}, Z, Z, nullptr},
        {"a cylinder 5 from both sides with radius 5: the rolling-ball plane through its axis",
         [] {
             // The axis is 5 from z = 0 and 5 from x = 0, equal to the radius, so the cylinder
             // touches both sides and no distances are needed.
             return bound_call{B::cylinder({-5, 0, -5}, Y, 5.0), B::plane(origin, Z), B::plane(origin, X),
                               null_vector, NULL_DOUBLE, NULL_DOUBLE};
         },
         CNS_blend_bound_made, PLANE_nt, {0, 3, -5}, Z, Z, nullptr},
        {"a cylinder 7 from A and 5 from B: a chamfer, which needs its offsets",
         [] {
             // At 7 from A the radius of 5 does not reach, so the cylinder is taken as a chamfer.
             // The distances are null, and the report checked for this row comes from the attempt
             // to make the offsets.
             return bound_call{B::cylinder({-5, 0, -7}, Y, 5.0), B::plane(origin, Z), B::plane(origin, X),
                               null_vector, NULL_DOUBLE, NULL_DOUBLE};
         },
         CNS_blend_bound_failed, NULLP_nt, null_vector, null_vector, null_vector,
         "Failed to make offsets - FAIL & RETURN"},
        {"a cone whose offset of B shrinks to B's axis: the plane of its reference circle",
         [] {
             // Cone and cylinder both have radius 1 at z = 0, which places the edge and the bound
             // there, although B's offset has no radius left.
             return bound_call{B::cone(origin, Z, 1.0, pi / 4), B::plane({0, 0, -3}, Z), B::cylinder(origin, Z, 1.0),
                               null_vector, -1.0, 0.5};
         },
         CNS_blend_bound_made, PLANE_nt, {-1, 0, 0}, Z, Z, nullptr},
        {"a chamfer whose offset of A does not exist: no bound of this kind",
         [] {
             // The sides of the row before, exchanged together with their distances. A degenerate
             // offset of A is answered with status none, which is a different outcome from failed.
             return bound_call{B::cone(origin, Z, 1.0, pi / 4), B::cylinder(origin, Z, 1.0), B::plane({0, 0, -3}, Z),
                               null_vector, 0.5, -1.0};
         },
         CNS_blend_bound_none, NULLP_nt, null_vector, null_vector, null_vector, nullptr},
        {"a sphere blend against a plane B: no bound of this kind",
         [] {
             return bound_call{B::sphere({-1, 0, -1}, 1.0), B::plane(origin, Z), B::plane(origin, X), null_vector,
                               NULL_DOUBLE, NULL_DOUBLE};
         },
         CNS_blend_bound_none, NULLP_nt, null_vector, null_vector, null_vector, nullptr},
        {"a sphere vertex blend on a cylinder B round its centre: the plane square to the axis",
         [] {
             // The plane passes through the sphere's centre, so it stands at z = 3 and not where
             // the sphere touches A.
             return bound_call{B::sphere({0, 0, 3}, 1.0), B::plane(origin, Z), B::cylinder(origin, Z, 4.0),
                               null_vector, NULL_DOUBLE, NULL_DOUBLE};
         },
         CNS_blend_bound_made, PLANE_nt, {0, 0, 3}, Z, Z, nullptr},
        {"a blend of no rolling-ball or chamfer kind: refused by its type",
         [] {
             return bound_call{as_node(GDS_create_pipe(B::line(origin, Z), 1.0, '+', DS_temporary)),
                               B::plane(origin, Z), B::plane(origin, X), null_vector, NULL_DOUBLE, NULL_DOUBLE};
         },
         CNS_blend_bound_failed, NULLP_nt, null_vector, null_vector, null_vector,
         "Blend surface to find blend bound for has bad type"},
    };
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture capture;
        // The capture has to exist before this call, since the reports are sent while the bound is
        // being made.
        const bound_outcome made = call(c.setup());
        EXPECT_EQ(made.status, c.status);
        EXPECT_EQ(DS_node_type(made.bound), c.type);
        if (c.report != nullptr) {
            EXPECT_TRUE(reported(capture, c.report)) << c.report;
        }
        // Rows that expect no bound end here, after their status, type and report have been
        // checked.
        if (made.bound == nullptr) continue;
        expect_bounds_at(made, c.boundary, c.normal_a);
        if (c.type == PLANE_nt) expect_same_direction(plane_normal(made.bound), c.plane_normal);
    }
}

TEST_F(BlendBounds, BoundsAreMadeOfTheNodeKindAsked)
{
    const vector point{-1, 0.5, -1};
    struct case_ {
        const char* name;
        // Each row passes on the status pointer and the node kind, so one loop can ask for
        // permanent and temporary results alike.
        std::function<node*(int*, int)> make;
    };
    const case_ cases[] = {
        {"a chamfer plane",
         [&](int* status, int kind) {
             return CNS_blend_bound(status, plane({-1, 0, 0}, {1, 0, 1}), plane(origin, Z), plane(origin, X), &point,
                                    kind, -1.0, -1.0);
         }},
        {"a rolling-ball plane",
         [&](int* status, int kind) {
             return CNS_blend_bound(status, cylinder({-5, 0, -5}, Y, 5.0), plane(origin, Z), plane(origin, X), nullptr,
                                    kind);
         }},
        {"a flipped copy of a blended edge",
         [&](int* status, int kind) {
             // The plane at z = 7 is neither side of the blend, which is what makes a type E blend
             // answer with a copy of itself.
             return CNS_blend_bound(status, as_node(blended_edge(plane(origin, Z), plane(origin, X), 'E')),
                                    plane(origin, Z), plane({0, 0, 7}, Z), nullptr, kind);
         }},
        {"a blend bound node",
         [&](int* status, int kind) {
             // Kept in a variable because the blend and the argument A are to be the same node.
             node* side = plane(origin, Z);
             return CNS_blend_bound(status, as_node(blended_edge(side, plane(origin, X), 'R')), side,
                                    plane(origin, X), nullptr, kind);
         }},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind : {DS_permanent, DS_temporary}) {
            // A start value that is no valid outcome shows that the call sets the status.
            int status = -1;
            node* bound = c.make(&status, kind);
            EXPECT_EQ(status, CNS_blend_bound_made);
            ASSERT_NE(bound, nullptr);
            EXPECT_EQ(DS_node_permanence(bound), kind);
        }
    }
}

TEST_F(BlendBounds, APlanarChamferOnACurvedBIsCutWhereItMeetsB)
{
    // B is a concave cylinder about the y axis through (5, 0, 0): the
    // chamfer plane meets it in an ellipse, so the bound is the plane
    // through the edge square to B.
    bound_outcome made;
    RUN_FAILING_ON_RAISE(
        [&] {
            made = call({plane({-1, 0, 0}, {1, 0, 1}), plane(origin, Z), cylinder({5, 0, 0}, Y, 5.0, '-'),
                         {-0.9, 0, -1}, -1.0, -1.0});
        },
        "ISS_intersect_at_pvec", "ISS__plane_cylinder");
    ASSERT_EQ(made.status, CNS_blend_bound_made);
    ASSERT_EQ(DS_node_type(made.bound), PLANE_nt);
    // Putting x = -1 - z into (x - 5)^2 + z^2 = 25 gives 2z^2 + 12z + 11 = 0, with the roots -1.13
    // and -4.87. The one near the given point, whose z is -1, is expected.
    const double z = (-12.0 + std::sqrt(56.0)) / 4.0;  // where x + z = -1 meets the cylinder
    expect_bounds_at(made, {-1.0 - z, 0, z}, Z);
}

TEST_F(BlendBounds, BlendedEdgesAnswerWithABlendBoundTheirOwnBoundOrAFlippedCopy)
{
    node* first = plane(origin, Z);
    node* second = plane(origin, X);
    node* elsewhere = plane({0, 0, 7}, Z);
    BLENDED_EDGE_s* held = blended_edge(first, second, 'R');
    node* own_bound = as_node(GDS_create_blend_bound(as_node(held), 0, '+', DS_temporary));
    // With a bound already stored for its first side, the blend must hand out this node and not
    // make another.
    held->boundary[0] = own_bound;

    struct case_ {
        const char* name;
        char type;
        BLENDED_EDGE_s* blend;  // null: a new blend of `type`
        node* a;
        node* b;
        int status;
        int bound_type;
        short boundary;        // of a BLEND_BOUND
        node* expected;        // the very node, when one is expected
    };
    // For type E the choice turns on B: the boundary is the one on the other side, and a B that is
    // neither side gives a flipped copy. For type R it turns on A: the boundary is the one on A's
    // side, and an A that is neither side gives status 1 and no bound. A separate node with the
    // same geometry as a side is accepted as that side in the third row.
    const case_ cases[] = {
        {"type E with a B that is neither side: a flipped copy", 'E', nullptr, first, elsewhere, 0, BLENDED_EDGE_nt, 0,
         nullptr},
        {"type E with B its first side: the boundary on the second", 'E', nullptr, second, first, 0, BLEND_BOUND_nt, 1,
         nullptr},
        {"type E with B a separate copy of its second side: the boundary on the first", 'E', nullptr, first,
         plane(origin, X), 0, BLEND_BOUND_nt, 0, nullptr},
        {"type R with A its second side: the boundary on the second", 'R', nullptr, second, first, 0, BLEND_BOUND_nt,
         1, nullptr},
        {"type R with a boundary already held: that node", 'R', held, first, second, 0, BLEND_BOUND_nt, 0, own_bound},
        {"type R with A neither side: no bound", 'R', nullptr, elsewhere, first, 1, NULLP_nt, 0, nullptr},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without a blend of their own get a new one, so no boundary stored for another row
        // can affect the answer.
        BLENDED_EDGE_s* blend = c.blend != nullptr ? c.blend : blended_edge(first, second, c.type);
        bound_outcome made;
        made.bound = CNS_blend_bound(&made.status, as_node(blend), c.a, c.b, nullptr, DS_temporary);
        EXPECT_EQ(made.status, c.status);
        // This must stop the test on a mismatch, because the type decides which struct the node is
        // cast to below.
        ASSERT_EQ(DS_node_type(made.bound), c.bound_type);
        if (c.expected != nullptr) {
            EXPECT_EQ(made.bound, c.expected);
        }
        if (c.bound_type == BLEND_BOUND_nt) {
            const auto* bound = reinterpret_cast<const BLEND_BOUND_s*>(made.bound);
            EXPECT_EQ(bound->blend, as_node(blend));
            EXPECT_EQ(bound->boundary, c.boundary);
            EXPECT_EQ(bound->sense, '+');
        }
        if (c.bound_type == BLENDED_EDGE_nt) {
            const auto* copy = reinterpret_cast<const BLENDED_EDGE_s*>(made.bound);
            // The answer must be another node with the opposite sense that shares the spine, since
            // flipping the blend in place would change it for its other users.
            EXPECT_NE(made.bound, as_node(blend));
            EXPECT_EQ(copy->sense, '-');
            EXPECT_EQ(blend->sense, '+') << "the blend itself is left as it was";
            EXPECT_EQ(copy->spine, blend->spine);
        }
    }
}

TEST_F(BlendBounds, TheSweptLineGivesAPlaneACylinderOrACone)
{
    // The axis is the z axis; the line through p along n_b turns about it.
    const vector slant = MAT_normalise({1, 0, 1});
    struct case_ {
        const char* name;
        vector p, normal_b, normal_a;
        int type;
        char sense;
        const char* report;
    };
    // The direction of the line decides the kind: square to the axis gives a plane, along it a
    // cylinder of radius 3, and at 45 degrees a cone of radius 2 at p. A line from a point on the
    // axis has no radius to sweep there, so the last two rows yield no bound.
    const case_ cases[] = {
        {"a line square to the axis sweeps a plane, its normal towards A", {3, 0, 1}, X, -Z, PLANE_nt, '+', nullptr},
        {"a plane whose normal A cannot decide keeps the axis", {3, 0, 1}, X, Y, PLANE_nt, '+',
         "blend axis and from_norm are perpendicular!"},
        {"a line along the axis sweeps a cylinder, outward normal towards A", {3, 0, 1}, Z, X, CYLINDER_nt, '+',
         nullptr},
        {"a cylinder whose outward normal opposes A is reversed", {3, 0, 1}, Z, -X, CYLINDER_nt, '-', nullptr},
        {"a slanted line sweeps a cone, its normal towards A", {2, 0, 0}, slant, MAT_normalise({1, 0, -1}), CONE_nt,
         '+', nullptr},
        {"a cone whose outward normal opposes A is reversed", {2, 0, 0}, slant, MAT_normalise({-1, 0, 1}), CONE_nt,
         '-', nullptr},
        {"a slanted line through the axis would meet it at its apex", {0, 0, 1}, slant, X, NULLP_nt, 0,
         "Flat cone or at apex - FAILING"},
        {"a line along the axis through the axis would be a cylinder of no radius", {0, 0, 1}, Z, X, NULLP_nt, 0,
         nullptr},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture capture;
        node* bound = spun_line_chamfer_bound(origin, Z, c.p, c.normal_b, c.normal_a, DS_temporary);
        ASSERT_EQ(DS_node_type(bound), c.type);
        if (c.report != nullptr) {
            EXPECT_TRUE(reported(capture, c.report)) << c.report;
        }
        if (bound == nullptr) continue;
        // The cast to a plane also serves cylinders and cones; it relies on these surface types
        // keeping the sense at the same place.
        EXPECT_EQ(reinterpret_cast<const PLANE_s*>(bound)->sense, c.sense);
        // The bound holds the swept line near p.
        for (double t : {0.0, 0.5, -0.25}) {
            svec on{};
            EXPECT_TRUE(COI_pvec_surface(&on, c.p + t * c.normal_b, bound)) << t;
        }
        // Leaves out the row whose normal of A is square to the axis: the product is 0 there, and
        // neither sense points towards A.
        if (c.sense == '-' || c.report == nullptr) {
            EXPECT_GT(dot(oriented_normal(bound, c.p), c.normal_a), 0.0);
        }
    }
}

TEST_F(BlendBounds, ASurfaceIsTheSideOfABlendItIsOrCoincidesWith)
{
    node* first = plane(origin, Z);
    node* second = cylinder(origin, Z, 2.0);
    node* sides[2] = {first, second};
    struct case_ {
        const char* name;
        node* surface;
        int index;
    };
    // Position decides and not orientation, so the first plane with its normal reversed still
    // counts as side 0. A cylinder of radius 3 on the same axis does not match, and a null surface
    // gives NULL_INT.
    const case_ cases[] = {
        {"the first side itself", first, 0},
        {"the second side itself", second, 1},
        {"a separate node on the second side's geometry", cylinder(origin, Z, 2.0), 1},
        {"the first side's geometry reversed", plane(origin, -Z), 0},
        {"a surface of neither", cylinder(origin, Z, 3.0), NULL_INT},
        {"no surface", nullptr, NULL_INT},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blend_bound_surface_index(2, sides, c.surface), c.index);
    }
    // A side that is the very node wins over an earlier side that merely
    // coincides with it.
    node* twins[2] = {plane(origin, Z), first};
    EXPECT_EQ(blend_bound_surface_index(2, twins, first), 1);
}

TEST_F(BlendBounds, APointRelaxesOntoTheMeetingOfTwoSurfaces)
{
    svec pair[2]{};
    // The start point is on neither surface. They meet in the lines y = 2 and y = -2 at z = 0, and
    // the point should settle near (1, 2, 0).
    ASSERT_TRUE(blend_bound_two_surface_point(pair, plane(origin, Z), cylinder(origin, X, 2.0), {1, 1.5, 0.5}));
    for (const svec& s : pair) {
        EXPECT_NEAR(s.pvec.z, 0.0, 1e-9);
        EXPECT_NEAR(std::hypot(s.pvec.y, s.pvec.z), 2.0, 1e-9);
        // Neither surface has a normal with an x component near here, so the relaxation has no
        // reason to move the point along x.
        EXPECT_NEAR(s.pvec.x, 1.0, 1e-9);
    }
}

}  // namespace
