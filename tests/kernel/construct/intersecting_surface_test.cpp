// Intersecting surfaces: the plane or cylinder that cuts a surface along a
// line, circle or ellipse lying on it (planes, cylinders, cones, spheres,
// tori), the other surface of an intersection curve (always a copy the
// caller may delete), straight B-curves, PE curves without sweeps, the
// retired curve kinds, and an ellipse from a damaged file.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"

namespace {

using IntersectingSurfaces = DerivedGeometry;

// Serves as both sine and cosine of 45 degrees for the cone below, whose ruling at {1, 0, 0}
// therefore runs along {1, 0, 1}.
constexpr double root_half = 0.70710678118654752440;

// Bounds the curve by its points at t0 and t1 and asks for the cutting surface between them. The
// answer may be null, so callers test it before reading its type.
node* cut_along(node* surface, node* curve, double t0, double t1, bool allow_sweep = true)
{
    const cvec start = DerivedGeometry::at(curve, t0), end = DerivedGeometry::at(curve, t1);
    return CNS_intersecting_surface(surface, &start, &end, allow_sweep);
}

// For closed curves, where CNS_bound_whole_curve fills in both ends and the caller has no
// parameters to choose.
node* cut_along_whole(node* surface, node* curve, bool allow_sweep = true)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    return CNS_intersecting_surface(surface, &start, &end, allow_sweep);
}

// Compares directions without their sense: the cross product of the unit vectors vanishes for
// opposite vectors too, so a normal of -Y passes where Y is expected.
bool parallel(vector a, vector b) { return gap(cross(MAT_normalise(a), MAT_normalise(b)), origin) < 1e-9; }

// Normalises the normal first, so callers may pass one such as {0, 1, 1}.
node* plane_through(vector point, vector normal)
{
    return as_node(GDS_create_plane(point, MAT_normalise(normal), DS_temporary, null_vector));
}

}  // namespace

TEST_F(IntersectingSurfaces, LinesGiveThePlaneHoldingTheLineAcrossTheSurface)
{
    // The expected plane holds both the line and the surface normal at the point, so its own
    // normal is the cross product of the two. On the cylinder at {2, 0, 0} the surface normal is
    // X, and Z x X = Y. On the cone the surface normal runs along {1, 0, -1}, and {1, 0, 1} x {1,
    // 0, -1} = {0, 2, 0}, again along Y.
    struct {
        const char* name;
        node* surface;
        vector point, direction, normal;
    } const cases[] = {
        {"a line on a plane: the plane normal to it", plane_through(origin, Z), {1, 2, 0}, X, Y},
        {"a ruling of a cylinder: the plane through the axis",
         as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, null_vector)), {2, 0, 0}, Z, Y},
        {"a ruling of a cone: the plane through the axis",
         as_node(GDS_create_cone(origin, Z, 1.0, root_half, root_half, '+', DS_temporary, null_vector)),
         {1, 0, 0}, {1, 0, 1}, Y},
    };
    for (const auto& k : cases) {
        node* l = line(k.point, k.direction);
        node* s = cut_along(k.surface, l, 0.0, 1.0);
        ASSERT_NE(s, nullptr) << k.name;
        // Must stop the test on a wrong type, because the cast below would read another node's
        // fields as those of a plane.
        ASSERT_EQ(DS_node_type(s), PLANE_nt) << k.name;
        const auto* p = reinterpret_cast<PLANE_s*>(s);
        EXPECT_TRUE(parallel(p->normal, k.normal)) << k.name;
        // One point is enough: the normal checked above is perpendicular to the line's direction,
        // so a plane through this point holds the whole line.
        EXPECT_NEAR(dot(k.point - p->pvec, p->normal), 0.0, 1e-12) << k.name << ": holds the line";
        EXPECT_EQ(DS_node_permanence(s), DS_temporary) << k.name;
    }
    // This line touches the unit sphere at {1, 0, 0} and leaves it at once, so a start point on
    // the surface must not be enough for an answer.
    EXPECT_EQ(cut_along(as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)), line({1, 0, 0}, Y), 0, 1),
              nullptr)
        << "no line lies on a sphere";
}

TEST_F(IntersectingSurfaces, CirclesGiveACylinderOrTheirPlaneByTheSurface)
{
    // Tilts the great circle off the sphere's Z axis, so it is no latitude circle but still has
    // the sphere's centre as its own.
    const vector tilted_axis = MAT_normalise({0, 1, 1});
    // In each row the expected type is whichever of the circle's plane and cylinder crosses the
    // surface more squarely. At height 0.8 the sphere's normal is 0.6 outward and 0.8 along Z,
    // nearer the plane's normal, so the cylinder is expected. The radii put each circle on its
    // surface: sqrt(1 - 0.8^2) = 0.6 on the sphere, and 1 + 0.3 * 0.8 / 0.6 = 1.4 on the flat
    // cone.
    struct {
        const char* name;
        node* surface;
        node* circle;
        int type;
    } const cases[] = {
        {"a circle on a plane: its cylinder", plane_through(origin, Z), circle({1, 1, 0}, Z, 0.5, X), CYLINDER_nt},
        {"latitude 0.8 of the unit sphere: its cylinder",
         as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)), circle({0, 0, 0.8}, Z, 0.6, X),
         CYLINDER_nt},
        {"a great circle of the sphere: its plane", as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)),
         circle(origin, tilted_axis, 1.0, X), PLANE_nt},
        {"a circle of a cylinder: its plane",
         as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector)), circle({0, 0, 3}, Z, 1.0, X),
         PLANE_nt},
        {"a circle of a steep cone: its plane",
         as_node(GDS_create_cone(origin, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, null_vector)),
         circle({0, 0, 2}, Z, 1.0 + 2.0 * 0.5 / std::sqrt(0.75), X), PLANE_nt},
        {"a circle of a flat cone: its cylinder",
         as_node(GDS_create_cone(origin, Z, 1.0, 0.8, 0.6, '+', DS_temporary, null_vector)),
         circle({0, 0, 0.3}, Z, 1.4, X), CYLINDER_nt},
        {"a meridian of a torus: its own plane",
         as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, null_vector)), circle({3, 0, 0}, Y, 1.0, X),
         PLANE_nt},
        {"the outer equator of a torus: its plane",
         as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, null_vector)), circle(origin, Z, 4.0, X),
         PLANE_nt},
        {"the top circle of a torus: its cylinder",
         as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, null_vector)),
         circle({0, 0, 1}, Z, 3.0, X), CYLINDER_nt},
    };
    for (const auto& k : cases) {
        // Made afresh for each row before the call, so a report from one case is not counted
        // against the next.
        report_capture capture;
        node* s = cut_along_whole(k.surface, k.circle);
        ASSERT_NE(s, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(s), k.type) << k.name;
        const auto* c = reinterpret_cast<CIRCLE_s*>(k.circle);
        if (k.type == PLANE_nt) {
            const auto* p = reinterpret_cast<PLANE_s*>(s);
            EXPECT_TRUE(parallel(p->normal, c->normal)) << k.name;
            EXPECT_NEAR(dot(c->centre - p->pvec, p->normal), 0.0, 1e-12) << k.name;
        } else {
            const auto* cyl = reinterpret_cast<CYLINDER_s*>(s);
            EXPECT_TRUE(parallel(cyl->axis, c->normal)) << k.name;
            EXPECT_NEAR(cyl->radius, c->radius, 1e-12) << k.name;
            // The cylinder's base point may lie anywhere along its axis, so the test asks that the
            // circle's centre projects onto itself, not that the two points agree.
            EXPECT_LT(gap(MAT_project_point_on_line(c->centre, cyl->pvec, cyl->axis), c->centre), 1e-12) << k.name;
        }
        EXPECT_TRUE(capture.all().empty()) << k.name << ": no skew-circle warning";
    }
}

TEST_F(IntersectingSurfaces, EllipseOnAPlaneGivesTheTiltedCylinderThroughIt)
{
    node* e = ellipse(origin, Z, 2.0, X, 1.0);
    node* s = cut_along_whole(plane_through(origin, Z), e);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DS_node_type(s), CYLINDER_nt);
    const auto* cyl = reinterpret_cast<CYLINDER_s*>(s);
    EXPECT_NEAR(cyl->radius, 1.0, 1e-12);
    // A cylinder cut at an angle gives an ellipse whose minor radius is the cylinder's and whose
    // major radius is that divided by the cosine of the tilt. Here 1 / 2 = cos 60 degrees, so the
    // axis leans 60 degrees from Z towards the major axis X: {sin 60, 0, cos 60}.
    EXPECT_TRUE(parallel(cyl->axis, {std::sqrt(3.0) / 2, 0, 0.5}));
    unsigned char partial = 0;
    EXPECT_EQ(COI_curve_surface(&partial, e, s, false), 0) << "the ellipse lies on the cylinder";

    // On a cylinder the ellipse's own plane.
    node* on_cylinder = ellipse(origin, {-0.5, 0, std::sqrt(0.75)}, 1.0 / std::sqrt(0.75),
                                {std::sqrt(0.75), 0, 0.5}, 1.0);
    // The ellipse lies on this unit cylinder: its plane is tilted 30 degrees, so its major radius
    // is 1 / cos 30, and its major end falls at x = 1.
    node* own = cut_along_whole(as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector)),
                                on_cylinder);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(DS_node_type(own), PLANE_nt);
    EXPECT_TRUE(parallel(reinterpret_cast<PLANE_s*>(own)->normal, {-0.5, 0, std::sqrt(0.75)}));
}

TEST_F(IntersectingSurfaces, DamagedEllipseGivesNoSurfaceAndNoNaN)
{
    // A minor radius of 2 against a major radius of 1 gives a ratio with no real tilt angle, and
    // the zero minor radius below would give a cylinder of radius 0.
    node* wider = as_node(GDS_create_ellipse(origin, Z, 1.0, X, 2.0, DS_temporary));
    node* flat = as_node(GDS_create_ellipse(origin, Z, 1.0, X, 0.0, DS_temporary));
    for (node* e : {wider, flat}) {
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, e);
        EXPECT_EQ(CNS_intersecting_surface(plane_through(origin, Z), &start, &end, true), nullptr);
    }
}

TEST_F(IntersectingSurfaces, IntersectionCurveGivesACopyOfItsOtherSurface)
{
    node* p = plane_through({0, 0, 0.5}, Z);
    node* cyl = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector));
    auto* curve = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
    curve->surface[0] = p;
    curve->surface[1] = cyl;
    // Both points lie on the plane z = 0.5 and on the unit cylinder. Their parameters are left
    // null, so the call has only points to go by.
    const cvec start{as_node(curve), {1, 0, 0.5}, NULL_DOUBLE}, end{as_node(curve), {0, 1, 0.5}, NULL_DOUBLE};
    node* other = CNS_intersecting_surface(p, &start, &end, true);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(DS_node_type(other), CYLINDER_nt);
    EXPECT_NE(other, cyl) << "the caller deletes the result: never the curve's own surface";
    GDS_delete_node(other);
    EXPECT_EQ(curve->surface[1], cyl);
    // Asks from the other side, which also uses the cylinder again after the returned copy was
    // deleted.
    node* back = CNS_intersecting_surface(cyl, &start, &end, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DS_node_type(back), PLANE_nt);
}

// On a blend, an intersection curve one of whose surfaces is missing or is
// one of the blend's own underlying surfaces answers with its other
// surface, the curve's first surface tested before its second: a missing
// other surface answers null.
TEST_F(IntersectingSurfaces, IntersectionCurveOnABlendAnswersTheSurfaceBesideItsSupport)
{
    node* floor = plane_through(origin, Z);
    node* wall = plane_through(origin, Y);
    // The spine runs at distance 1 from both the floor and the wall, matching the two ranges of 1
    // given to the blend.
    node* spine = line({0, 1, 1}, X);
    node* blend = as_node(GDS_create_blended_edge({floor, 1, 1, 'R'}, {wall, 1, 1, 'R'}, spine, '_', nullptr, nullptr,
                                                  '+', DS_temporary));
    // Its normal differs from those of the floor and the wall, so the comparison at the end of the
    // loop can tell it from either support.
    node* other = plane_through({0, 0, 3}, {0, 1, 1});
    struct {
        const char* name;
        node* first;
        node* second;
        int answer_type;  // 0: no surface
    } const cases[] = {
        {"support then another surface", floor, other, PLANE_nt},
        {"another surface then a support", other, wall, PLANE_nt},
        {"no first surface", nullptr, other, PLANE_nt},
        {"a support and no second surface", floor, nullptr, 0},
    };
    for (const auto& k : cases) {
        auto* curve = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
        curve->surface[0] = k.first;
        curve->surface[1] = k.second;
        const cvec start{as_node(curve), {0, 0.3, 1.2}, NULL_DOUBLE}, end{as_node(curve), {1, 0.3, 1.2}, NULL_DOUBLE};
        node* answer = CNS_intersecting_surface(blend, &start, &end, true);
        // A null answer has no type or normal to read, so this row ends here.
        if (k.answer_type == 0) {
            EXPECT_EQ(answer, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(answer, nullptr) << k.name;
        EXPECT_EQ(DS_node_type(answer), k.answer_type) << k.name;
        // Compares the normals with their sense, unlike parallel(): a reversed copy would be 2
        // away and fail.
        EXPECT_LT(gap(reinterpret_cast<PLANE_s*>(answer)->normal, reinterpret_cast<PLANE_s*>(other)->normal), 1e-12)
            << k.name << ": a copy of the other surface";
    }
}

TEST_F(IntersectingSurfaces, StraightBCurveOnAPlaneGivesThePlaneNormalToIt)
{
    // Degree 1 with two vertices, from the origin to {2, 0, 0}. The expected normal is that of a
    // line along X on this plane, as in the first line case.
    node* straight = b_curve(1, {0, 0, 0, 2, 0, 0});
    node* s = nullptr;
    ASSERT_EQ(raised_by([&] { s = cut_along(plane_through(origin, Z), straight, 0.0, 1.0); }), "");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DS_node_type(s), PLANE_nt);
    EXPECT_TRUE(parallel(reinterpret_cast<PLANE_s*>(s)->normal, Y));
}

TEST_F(IntersectingSurfaces, RetiredAndUnsweptCurvesGiveNothing)
{
    struct {
        const char* name;
        int type;
        const char* message;
    } const cases[] = {
        {"a paracurve", PARACURVE_nt, "Paracurve code deleted"},
        {"a composite curve", CPC_nt, "CPC code deleted"},
        {"a PE curve without sweeps", PE_CURVE_nt, nullptr},
        {"a parabola", PARABOLA_nt, nullptr},
    };
    for (const auto& k : cases) {
        // The node gets no geometry here, so the ends below are written out by hand instead of
        // being evaluated from the curve.
        node* curve = DS_alloc_node(k.type, 0, DS_temporary, nullptr);
        if (k.type == PE_CURVE_nt) reinterpret_cast<PE_CURVE_s*>(curve)->type = 'E';
        const cvec start{curve, origin, 0.0}, end{curve, X, 1.0};
        report_capture capture;
        EXPECT_EQ(CNS_intersecting_surface(plane_through(origin, Z), &start, &end, false), nullptr) << k.name;
        // Rows without a message check the null answer alone; a report made there does not fail
        // them.
        if (k.message != nullptr) {
            EXPECT_TRUE(reported(capture, k.message)) << k.name;
        }
    }
}

TEST_F(IntersectingSurfaces, NewPointerListIsAnEmptyTemporaryList)
{
    LIST_s* list = CNS_new_pointer_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DS_node_type(as_node(list)), LIST_nt);
    EXPECT_EQ(DS_node_permanence(as_node(list)), DS_temporary);
    EXPECT_EQ(list->list_type, LIS_pointer_type);
    EXPECT_EQ(list->list_length, 0);
}
