// Surfaces through given curves: the cylinders and cones through a circle or
// an ellipse and a line, circle or ellipse (ellipses cut from one cone and
// one cylinder by tilted planes), the choice of lines, the routes of the
// search (conics, lines, intersection and silhouette curves, B-curves), the
// final check with its ordering and planar recovery, and the chain links
// and the frame left clean.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include "kernel/check/gch.h"
#include "kernel/construct/fix.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"

#include <numbers>

namespace {

using SurfacesThroughCurves = DerivedGeometry;

constexpr double root_half = 0.70710678118654752440;

// The ellipse cut from the cone x^2 + y^2 = (z tan alpha)^2 (apex at the
// origin, axis +z) by the plane z = height + x tan beta.
node* ellipse_on_cone(double alpha, double height, double beta)
{
    // In the plane y = 0 the cone has x = z ta or x = -z ta. Putting these into z = height + x tb
    // gives the two heights, the ends of the major axis. With alpha 0.4, height 2 and beta 0.3
    // they are about 2.301 and 1.769. The product ta * tb must stay below 1 in size, or the plane
    // no longer cuts an ellipse.
    const double ta = std::tan(alpha), tb = std::tan(beta);
    const double z1 = height / (1.0 - ta * tb), z2 = height / (1.0 + ta * tb);
    const vector P1{z1 * ta, 0, z1}, P2{-z2 * ta, 0, z2};
    const vector c = 0.5 * (P1 + P2);
    const double a = 0.5 * gap(P1, P2);
    // The ends of the minor axis lie at y = +b and -b from the centre, at the centre's height, so
    // c.x^2 + b^2 = (c.z ta)^2. The centre is off the cone's axis when the plane is tilted, hence
    // the c.x term.
    const double b = std::sqrt(c.z * c.z * ta * ta - c.x * c.x);
    return DerivedGeometry::ellipse(c, {-std::sin(beta), 0, std::cos(beta)}, a, P1 - P2, b);
}

// The ellipse cut from the cylinder of radius r about the z axis by the
// plane through (0, 0, height) tilted by beta about y.
node* ellipse_on_cylinder(double r, double height, double beta)
{
    // Seen along z the ellipse is the circle of radius r, so the minor radius stays r and the
    // major radius stretches to r / cos beta: about 1.155 for r = 1 and beta = pi / 6.
    return DerivedGeometry::ellipse({0, 0, height}, {-std::sin(beta), 0, std::cos(beta)}, r / std::cos(beta),
                                    {std::cos(beta), 0, std::sin(beta)}, r);
}

// The chain from `first`: its members in order, its links checked.
std::vector<node*> chain_of(node* first)
{
    std::vector<node*> members;
    node* previous = nullptr;
    // The bound of ten members ends the walk if the links form a ring; the size checks of the
    // callers then fail instead of the test hanging. A null `first` gives an empty vector.
    for (node* s = first; s != nullptr && members.size() < 10; s = FIX_next_of(s)) {
        // `previous` starts as null, so the first member must have no predecessor. A surface still
        // linked to an older chain fails here.
        EXPECT_EQ(FIX_previous_of(s), previous) << "member " << members.size();
        EXPECT_EQ(DS_node_permanence(s), DS_temporary) << "member " << members.size();
        members.push_back(s);
        previous = s;
    }
    return members;
}

// Compares directed axes, so opposite ones do not match. Callers for whom the sense is free, as
// with a cylinder, also try the negated axis; for a cone the sense matters, because it tells which
// way the cone opens.
bool axis_along(vector axis, vector expected) { return gap(MAT_normalise(axis), MAT_normalise(expected)) < 1e-9; }

node* intersection_of(node* first, node* second)
{
    // Sets just the two surfaces of the curve and no chart or end data, so the node suits the
    // routes that read the surfaces and not an evaluation of the curve. The order of the arguments
    // is the order in which the copies are expected in the chain.
    auto* curve = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
    curve->surface[0] = first;
    curve->surface[1] = second;
    return as_node(curve);
}

node* plane_z(double height) { return as_node(GDS_create_plane({0, 0, height}, Z, DS_temporary, null_vector)); }

node* unit_cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector)); }

// The caller supplies the two end records, since a bounded piece is a pair of pointers to them;
// keep them alive until the search has returned.
bounded_curve whole(node* curve, cvec* start, cvec* end)
{
    return CNS_bound_whole_curve(start, end, curve);
}

}  // namespace

TEST_F(SurfacesThroughCurves, LineAndCircleGiveCylinderConeOrNothing)
{
    // The circle has radius 2 about z. The second line is at x = 2 - t, z = t, so it meets the
    // axis at z = 2 and the cone opens downwards from there, hence -Z. The third keeps a distance
    // sqrt(4 + t^2) from the axis, which changes along the line but never reaches zero, so neither
    // a cylinder nor a cone about z holds it.
    struct {
        const char* name;
        vector point, direction;
        int status;
        int type;
        vector axis;
        double radius, sine, cosine;
    } const cases[] = {
        {"a vertical line touching the circle: its cylinder", {2, 0, -1}, Z, 1, CYLINDER_nt, Z, 2, 0, 0},
        {"a line at 45 degrees through the axis: the cone about -z", {2, 0, 0}, {-1, 0, 1}, 1, CONE_nt, -Z, 2,
         root_half, root_half},
        {"a line through the circle that misses the axis: nothing", {2, 0, 0}, {0, 1, 1}, 0, 0, null_vector, 0, 0,
         0},
    };
    node* c = circle(origin, Z, 2.0, X);
    for (const auto& k : cases) {
        // Starts from a value that no case expects, so a call that leaves the status unwritten is
        // noticed.
        int status = -1;
        node* s = line_circle_surface(&status, line(k.point, k.direction), c);
        EXPECT_EQ(status, k.status) << k.name;
        if (k.type == 0) {
            EXPECT_EQ(s, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(s, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(s), k.type) << k.name;
        if (k.type == CYLINDER_nt) {
            const auto* cyl = reinterpret_cast<CYLINDER_s*>(s);
            // The line and the circle do not settle the sense of a cylinder's axis, so both are
            // accepted.
            EXPECT_TRUE(axis_along(cyl->axis, k.axis) || axis_along(cyl->axis, -k.axis)) << k.name;
            EXPECT_NEAR(cyl->radius, k.radius, 1e-12) << k.name;
        } else {
            const auto* cone = reinterpret_cast<CONE_s*>(s);
            EXPECT_TRUE(axis_along(cone->axis, k.axis)) << k.name;
            // The cone's radius is the one at the given circle, not at some other height along the
            // axis.
            EXPECT_NEAR(cone->radius, k.radius, 1e-12) << k.name;
            EXPECT_NEAR(cone->sin_half_angle, k.sine, 1e-12) << k.name;
            EXPECT_NEAR(cone->cos_half_angle, k.cosine, 1e-12) << k.name;
            EXPECT_EQ(cone->sense, '+') << k.name;
        }
    }
}

TEST_F(SurfacesThroughCurves, EllipseAndCircleGiveTheCylinderOrConeHoldingBoth)
{
    const double alpha = 0.4;
    {
        int status = -1;
        // The section of the unit cylinder has minor radius 1, equal to the circle's radius, which
        // is the case where the surface must not taper.
        node* s = ellipse_circle_surface(&status, ellipse_on_cylinder(1.0, 2.0, 0.5), circle(origin, Z, 1.0, X));
        ASSERT_NE(s, nullptr) << "u within RES_linear";
        EXPECT_EQ(status, 1);
        ASSERT_EQ(DS_node_type(s), CYLINDER_nt);
        EXPECT_NEAR(reinterpret_cast<CYLINDER_s*>(s)->radius, 1.0, 1e-12);
    }
    {
        // The circle of the cone at height 1 and an ellipse above it: the
        // cone itself, its axis pointing up towards the ellipse.
        int status = -1;
        // The circle's radius is tan 0.4, about 0.423, which is the radius of this cone one unit
        // above its apex. The ellipse is cut from the same cone around height 2, where it is
        // wider, so the cone has to open upwards.
        node* s = ellipse_circle_surface(&status, ellipse_on_cone(alpha, 2.0, 0.3),
                                         circle({0, 0, 1}, Z, std::tan(alpha), X));
        ASSERT_NE(s, nullptr) << "u positive";
        EXPECT_EQ(status, 1);
        ASSERT_EQ(DS_node_type(s), CONE_nt);
        const auto* cone = reinterpret_cast<CONE_s*>(s);
        EXPECT_TRUE(axis_along(cone->axis, Z));
        EXPECT_NEAR(cone->sin_half_angle, std::sin(alpha), 1e-9);
        EXPECT_NEAR(cone->cos_half_angle, std::cos(alpha), 1e-9);
        EXPECT_NEAR(cone->radius, std::tan(alpha), 1e-12);
    }
    {
        // Major radius 2 and minor 1.5 tilted by 60 degrees: a m < b.
        int status = -1;
        // A section of a cone about z, seen along z, is at least as long in the direction of tilt
        // as across it: a cos beta >= b, with equality on a cylinder. Here a cos beta is 2 * 0.5 =
        // 1 while b is 1.5, so no such surface exists.
        node* steep = ellipse({0, 0, 2}, {-std::sin(pi / 3), 0, std::cos(pi / 3)}, 2.0,
                              {std::cos(pi / 3), 0, std::sin(pi / 3)}, 1.5);
        EXPECT_EQ(ellipse_circle_surface(&status, steep, circle(origin, Z, 1.0, X)), nullptr) << "u negative";
        EXPECT_EQ(status, 0);
    }
}

// A single ellipse lies on two cones of the same half angle, one the half turn of the other about
// the ellipse's normal. Both are offered as candidates although just one of them also holds the
// second ellipse; choosing between them is left to the later check of the bounded search.
TEST_F(SurfacesThroughCurves, TwoEllipsesOfOneConeGiveThatConeAndItsHalfTurn)
{
    const double alpha = 0.35;
    node* low = ellipse_on_cone(alpha, 1.0, 0.2);
    node* high = ellipse_on_cone(alpha, 3.0, -0.25);
    // Guards the setup: sections of one cylinder share their minor radius. These are about 0.366
    // and 1.100, so a cylinder is ruled out and the cone route is the one under test.
    ASSERT_GT(std::fabs(reinterpret_cast<ELLIPSE_s*>(low)->minor_radius -
                        reinterpret_cast<ELLIPSE_s*>(high)->minor_radius),
              0.1);
    int status = -1;
    node* first = two_ellipse_surfaces(&status, low, high);
    EXPECT_EQ(status, 2);
    const std::vector<node*> cones = chain_of(first);
    ASSERT_EQ(cones.size(), 2u);
    int holding_both = 0;
    for (node* s : cones) {
        ASSERT_EQ(DS_node_type(s), CONE_nt);
        const auto* cone = reinterpret_cast<CONE_s*>(s);
        // The ratio of sine to cosine is compared with the tangent of the cone the ellipses were
        // cut from; it does not depend on the sense of the axis and so holds for both candidates.
        EXPECT_NEAR(cone->sin_half_angle / cone->cos_half_angle, std::tan(alpha), 1e-9) << "t is tan alpha";
        unsigned char partial = 0;
        EXPECT_EQ(COI_curve_surface(&partial, low, s, false), 0) << "each holds the first ellipse";
        // A return of 0 means that the curve lies on the surface. The count must end at one: zero
        // would mean the true cone was lost, two that the half turn was not a different cone.
        if (COI_curve_surface(&partial, high, s, false) == 0) {
            ++holding_both;
            EXPECT_TRUE(axis_along(cone->axis, Z));
        }
    }
    EXPECT_EQ(holding_both, 1);
}

// With a = 1 and b = 2 the term a^2 - b^2 is -3, and a square root of it would be a NaN.
// Comparisons with a NaN are false, so it could slip past a rejection test and end in a surface;
// the expected answer is a clean null with status 0.
TEST_F(SurfacesThroughCurves, EllipseThatIsWiderThanLongGivesNoFitAndNoNaN)
{
    // Minor radius 2 beyond the major radius 1, as a damaged file may hold.
    node* bad = as_node(GDS_create_ellipse(origin, Z, 1.0, X, 2.0, DS_temporary));
    node* good = ellipse_on_cylinder(1.0, 2.0, 0.5);
    int status = -1;
    EXPECT_EQ(ellipse_line_surfaces(&status, bad, line({1, 0, -1}, Z)), nullptr);
    EXPECT_EQ(status, 0);
    // Reset before each call; otherwise the 0 left by the call before would satisfy the next
    // check.
    status = -1;
    EXPECT_EQ(ellipse_circle_surface(&status, bad, circle({0, 0, 3}, Z, 1.0, X)), nullptr);
    EXPECT_EQ(status, 0);
    status = -1;
    EXPECT_EQ(two_ellipse_surfaces(&status, bad, good), nullptr);
    EXPECT_EQ(status, 0);
    status = -1;
    // The bad ellipse is tried in both places, since the two arguments need not be treated alike.
    EXPECT_EQ(two_ellipse_surfaces(&status, good, bad), nullptr);
    EXPECT_EQ(status, 0);
}

TEST_F(SurfacesThroughCurves, EllipseAndLineOfItsCylinderGiveThatCylinderAmongTheCandidates)
{
    // The plane of this ellipse is z = x tan(pi / 6), so the line at x = 0, y = 1 meets it at (0,
    // 1, 0), an end of the minor axis. The line lies on the unit cylinder, which must therefore be
    // among the answers.
    node* e = ellipse_on_cylinder(1.0, 0.0, pi / 6);
    int status = -1;
    node* first = ellipse_line_surfaces(&status, e, line({0, 1, -2}, Z));
    const std::vector<node*> found = chain_of(first);
    ASSERT_FALSE(found.empty());
    // Other surfaces may hold the same ellipse and line, so the number found is left open and just
    // its agreement with the status is tested: 1 for a single surface, 2 for a longer chain.
    EXPECT_EQ(status, found.size() == 1 ? 1 : 2);
    bool cylinder_found = false;
    for (node* s : found)
        if (DS_node_type(s) == CYLINDER_nt) {
            const auto* cyl = reinterpret_cast<CYLINDER_s*>(s);
            // Accumulates over the chain, so the place of the cylinder among the candidates does
            // not matter.
            cylinder_found = cylinder_found ||
                             ((axis_along(cyl->axis, Z) || axis_along(cyl->axis, -Z)) && std::fabs(cyl->radius - 1) < 1e-9);
        }
    EXPECT_TRUE(cylinder_found);
}

TEST_F(SurfacesThroughCurves, ChoiceOfLinesKeepsTheLeastParallelThenTheFarthest)
{
    // The line at index 0 is the x axis, and it stays first. Among parallel lines the distance
    // decides: y = 3 beats y = 1 in either order of arrival. Otherwise the angle does: in the last
    // case the second line is perpendicular to the first, while the new one makes 45 degrees with
    // it and so becomes third.
    struct {
        const char* name;
        vector second_point, second_direction, new_point, new_direction;
        bool new_is_second;
    } const cases[] = {
        {"three parallel lines: the farthest is second", {0, 1, 0}, X, {0, 3, 0}, X, true},
        {"three parallel lines: a nearer one is third", {0, 3, 0}, X, {0, 1, 0}, X, false},
        {"a line across the parallel pair is second", {0, 1, 0}, X, {0, 0, 1}, Y, true},
        {"a line more parallel than the second is third", {0, 0, 1}, Y, {0, 0, 2}, {1, 1, 0}, false},
    };
    for (const auto& k : cases) {
        node* const curves[3] = {line(origin, X), line(k.second_point, k.second_direction),
                                 line(k.new_point, k.new_direction)};
        FIX_line_triple lines{0, 1, -1};
        // The null values say that no alignment or distance has been measured for the present
        // pair, so the routine has to work them out from the lines themselves.
        double alignment = NULL_DOUBLE, distance = NULL_DOUBLE;
        choose_line_triple(&lines, &alignment, &distance, curves, 2);
        EXPECT_EQ(lines.first, 0) << k.name;
        EXPECT_EQ(lines.second, k.new_is_second ? 2 : 1) << k.name;
        EXPECT_EQ(lines.third, k.new_is_second ? 1 : 2) << k.name;
    }
}

TEST_F(SurfacesThroughCurves, ConicRoutesOfTheSearch)
{
    node* c = circle(origin, Z, 1.0, X);
    node* e = ellipse({0, 0, 0}, Z, 2.0, X, 1.0);
    node* e2 = ellipse({5, 0, 0}, Z, 3.0, Y, 1.0);
    // A single conic fixes its plane, and the answer 3 marks that plane as not tested; with a
    // second coplanar ellipse the answer is 1. The line at x = 3 crosses z = 0 outside the unit
    // circle and is parallel to its axis, so it is on neither the plane nor the cylinder of the
    // circle.
    struct {
        const char* name;
        std::vector<node*> curves;
        int status;
        int type;
    } const cases[] = {
        {"one circle: its plane, unchecked", {c}, 3, PLANE_nt},
        {"one ellipse: its plane, unchecked", {e}, 3, PLANE_nt},
        {"two coplanar ellipses: the first's plane", {e, e2}, 1, PLANE_nt},
        {"a line crossing the circle's plane off the circle: nothing", {c, line({3, 0, 0}, Z)}, 0, 0},
        {"a parabola: nothing",
         {as_node(GDS_create_parabola(origin, Z, X, 1.0, DS_temporary))},
         0,
         0},
    };
    for (const auto& k : cases) {
        int status = FIX_unchecked;
        // Reset for each case, so that a surface found by an earlier case cannot pass for this
        // one's.
        node* first = nullptr;
        RUN_FAILING_ON_RAISE(
            [&] {
                first = fix_surface_to_curves(&status, static_cast<int>(k.curves.size()), k.curves.data(), nullptr,
                                              nullptr, false, false, NULL_DOUBLE);
            },
            "COI_surface_surface");
        EXPECT_EQ(status, k.status) << k.name;
        if (k.type == 0) {
            EXPECT_EQ(first, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(first, nullptr) << k.name;
        EXPECT_EQ(DS_node_type(first), k.type) << k.name;
        EXPECT_EQ(chain_of(first).size(), 1u) << k.name;
        // The normal is compared with its sense: the plane has to take the +z normal of the conic,
        // not its opposite.
        EXPECT_LT(gap(MAT_normalise(reinterpret_cast<PLANE_s*>(first)->normal), Z), 1e-12) << k.name;
    }
}

TEST_F(SurfacesThroughCurves, IntersectionCurvesGiveCopiesOfTheirSurfaces)
{
    node* p = plane_z(0.5);
    node* cyl = unit_cylinder();
    {
        // The cylinder is given first, so the unordered chain begins with it and the later
        // ordering has something to change.
        node* curves[1] = {intersection_of(cyl, p)};
        int status = FIX_unchecked;
        node* first = fix_surface_to_curves(&status, 1, curves, nullptr, nullptr, false, false, NULL_DOUBLE);
        EXPECT_EQ(status, 2);
        std::vector<node*> both = chain_of(first);
        ASSERT_EQ(both.size(), 2u);
        // The copies matter because the results are linked into a chain. Linking the curve's own
        // surfaces would alter nodes that the curve still refers to.
        EXPECT_NE(both[0], cyl) << "a copy, never the curve's own surface";
        EXPECT_NE(both[1], p);
        EXPECT_EQ(DS_node_type(both[0]), CYLINDER_nt);
        // The head is passed by address because the swap makes the other surface the first. The
        // chain is then walked afresh, which also checks that the links in both directions were
        // rebuilt.
        order_two_surfaces(&first);
        both = chain_of(first);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(DS_node_type(both[0]), PLANE_nt) << "the plane first after ordering";
        EXPECT_EQ(DS_node_type(both[1]), CYLINDER_nt);
    }
    {
        // A silhouette surface is no candidate, so the one in the first place is passed over and
        // just the cylinder from the second place is copied.
        node* silhouette = DS_alloc_node(SILH_SURF_nt, 0, DS_temporary, nullptr);
        node* curves[1] = {intersection_of(silhouette, cyl)};
        int status = FIX_unchecked;
        node* first = fix_surface_to_curves(&status, 1, curves, nullptr, nullptr, false, false, NULL_DOUBLE);
        EXPECT_EQ(status, FIX_unchecked) << "left for the final check";
        const std::vector<node*> one = chain_of(first);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(DS_node_type(one[0]), CYLINDER_nt);
        EXPECT_NE(one[0], cyl);
    }
}

// An offset parameter line over a rational B-cylinder of radius 2 about z,
// u (degree 1, z from 0 to 5) along the axis and v (a full turn of arcs)
// round it: the line at constant u is a circle and gets the plane normal to
// the axis through it as a second candidate; the line at constant v runs
// along the axis and gets none.
TEST_F(SurfacesThroughCurves, OffsetParameterLineOfARevolvedBSurfaceGetsThePlaneOfItsCircle)
{
    // The weight cos 45 degrees turns a quadratic over a square corner into an exact quarter
    // circle. The middle of the first arc has x = y = (2 + 4w) / (2 + 2w) = 1.414, which is at
    // distance 2 from the axis.
    const double w = root_half;
    const double ring[9][3] = {{2, 0, 1}, {2, 2, w}, {0, 2, 1}, {-2, 2, w}, {-2, 0, 1},
                               {-2, -2, w}, {0, -2, 1}, {2, -2, w}, {2, 0, 1}};
    std::vector<double> vertices;
    for (double z : {0.0, 5.0})
        for (const auto& p : ring) vertices.insert(vertices.end(), {p[0] * p[2], p[1] * p[2], z * p[2], p[2]});
    const double uk[] = {0, 1}, vk[] = {0, 1, 2, 3, 4};
    // The multiplicities must add up to the number of vertices plus the degree plus one: 2 + 2 = 2
    // + 1 + 1 in u, and 3 + 2 + 2 + 2 + 3 = 9 + 2 + 1 in v.
    const int um[] = {2, 2}, vm[] = {3, 2, 2, 2, 3};
    node* revolved = as_node(GDS_create_b_surface_of_data(1, 2, 2, 9, vertices.data(), 2, 5, uk, vk, um, vm, false,
                                                          false, false, false, true, 4, '+', DS_temporary));
    vector point{}, axis{};
    int around = -1;
    // Settles which parameter runs round the axis before the cases rely on it. If u and v were
    // exchanged, the ruling and the circle below would change places.
    ASSERT_EQ(QCS_surface_symmetry(&point, &axis, &around, revolved), 0);
    ASSERT_EQ(around, 1) << "v runs round the axis";
    // Offsetting moves the points of a cylinder at right angles to its axis, so a line at constant
    // u remains a circle at the same height; just its radius changes.
    node* offset = as_node(GDS_create_offset_surf(revolved, 0.5, '+', DS_temporary));

    // The flag is 0 for constant u and 1 for constant v. The height follows from u, which runs
    // linearly from z = 0 to z = 5: 0.4 * 5 = 2.
    struct {
        const char* name;
        int flag;
        double parameter;
        bool plane;
        double height;
    } const cases[] = {
        {"constant u = 0.4: the circle at z = 2", 0, 0.4, true, 2.0},
        {"constant v = 1: a ruling along the axis", 1, 1.0, false, 0.0},
    };
    for (const auto& k : cases) {
        const double reals[3] = {k.parameter, 0.0, 1.0};
        INT_PE_DATA_s* data = GDS_create_int_pe_data(4, 3, reals, 1, &k.flag, DS_temporary);
        node* geometry[1] = {offset};
        node* curves[1] = {
            as_node(GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, '+', DS_temporary))};
        int status = FIX_unchecked;
        node* first = fix_surface_to_curves(&status, 1, curves, nullptr, nullptr, false, false, NULL_DOUBLE);
        const std::vector<node*> chain = chain_of(first);
        ASSERT_GE(chain.size(), 1u) << k.name;
        EXPECT_EQ(DS_node_type(chain[0]), OFFSET_SURF_nt) << k.name << ": the line's own surface first";
        if (!k.plane) {
            EXPECT_EQ(chain.size(), 1u) << k.name;
            EXPECT_EQ(status, FIX_one_surface) << k.name;
            continue;
        }
        ASSERT_EQ(chain.size(), 2u) << k.name;
        EXPECT_EQ(status, FIX_several_surfaces) << k.name;
        ASSERT_EQ(DS_node_type(chain[1]), PLANE_nt) << k.name;
        const auto* plane = reinterpret_cast<const PLANE_s*>(chain[1]);
        EXPECT_LT(gap(cross(MAT_normalise(plane->normal), Z), origin), 1e-9) << k.name << ": normal to the axis";
        // The second factor cancels the sense of the normal. For a normal of -Z the first factor
        // is -2 and the second -1, so the product is again the height 2.
        EXPECT_NEAR(dot(plane->pvec, MAT_normalise(plane->normal)) * dot(MAT_normalise(plane->normal), Z), k.height,
                    1e-9)
            << k.name << ": through the circle";
    }
}

TEST_F(SurfacesThroughCurves, SurfacePreferenceRanksSimplerSurfacesFirst)
{
    // A smaller number is a more welcome surface. The two comparisons fix the order plane,
    // cylinder, cone without tying the test to their values.
    EXPECT_LT(surface_preference(plane_z(0)), surface_preference(unit_cylinder()));
    EXPECT_LT(surface_preference(unit_cylinder()),
              surface_preference(as_node(GDS_create_cone(origin, Z, 1, 0.5, std::sqrt(0.75), '+', DS_temporary,
                                                         null_vector))));
    EXPECT_EQ(surface_preference(DS_alloc_node(PE_SURF_nt, 0, DS_temporary, nullptr)), 12);
}

TEST_F(SurfacesThroughCurves, StraightBCurvesGiveThePlaneThroughBoth)
{
    // The lines run along x through (0, 0, 0) and (0, 1, 1), so the plane's normal is along (0, 1,
    // -1) in either sense. Of the points tested below one is on the first line and two are on the
    // second, and a plane through just one line would miss some of them.
    node* first_line = b_curve(1, {0, 0, 0, 2, 0, 0});
    node* parallel = b_curve(1, {0, 1, 1, 2, 1, 1});
    node* curves[2] = {first_line, parallel};
    int status = FIX_unchecked;
    node* plane = fix_surface_to_curves(&status, 2, curves, nullptr, nullptr, false, true, NULL_DOUBLE);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(DS_node_type(plane), PLANE_nt);
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    for (const vector q : {vector{1, 0, 0}, vector{1, 1, 1}, vector{0, 1, 1}})
        EXPECT_NEAR(dot(q - p->pvec, p->normal), 0.0, 1e-12);
}

TEST_F(SurfacesThroughCurves, TwistedBCurveIsSweptAlongItsMeanNormal)
{
    // The control points are not coplanar: the determinant of the three offsets from the first is
    // 2, not 0. No plane can hold the curve, so the search has to sweep it.
    node* twisted = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 1, 1, 3, 0, 1});
    node* curves[1] = {twisted};
    int status = FIX_unchecked;
    node* swept = fix_surface_to_bcurves(&status, 1, curves, false);
    ASSERT_NE(swept, nullptr);
    EXPECT_EQ(status, 1);
    unsigned char partial = 0;
    EXPECT_EQ(COI_curve_surface(&partial, twisted, swept, false), 0) << "the curve lies on its sweep";
    // The checked search runs the surface check; the sweep is made as a
    // B-surface, whose own check must pass for the search to keep it.
    ASSERT_EQ(DS_node_type(swept), B_SURFACE_nt);
    RUN_FAILING_ON_RAISE([&] { GCH__surface(swept); }, "GCH__b_surface");
    // Reset before the checked run, so that the 1 from the unchecked run cannot be taken for its
    // answer.
    status = FIX_unchecked;
    ASSERT_EQ(raised_by([&] { swept = fix_surface_to_bcurves(&status, 1, curves, true); }), "");
    EXPECT_EQ(status, 1);
}

TEST_F(SurfacesThroughCurves, BoundedSearchChecksOrdersAndRecoversAPlane)
{
    // Two ellipses of one cone: the half-turned cone fails the check.
    {
        node* low = ellipse_on_cone(0.35, 1.0, 0.2);
        node* high = ellipse_on_cone(0.35, 3.0, -0.25);
        cvec ends[4]{};
        // The same ellipses give two cones when asked for directly. Here both pieces are tested
        // against each candidate, so one cone remains and the status is 1.
        const bounded_curve pieces[2] = {whole(low, &ends[0], &ends[1]), whole(high, &ends[2], &ends[3])};
        int status = -1;
        node* first = nullptr;
        RUN_FAILING_ON_RAISE([&] { first = FIX_surface_to_bounded(&status, 2, pieces, NULL_DOUBLE); },
                       "COI_cvecs_surface_apprx", "COI_surface_surface");
        EXPECT_EQ(status, 1);
        const std::vector<node*> kept = chain_of(first);
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_EQ(DS_node_type(kept[0]), CONE_nt);
        EXPECT_TRUE(axis_along(reinterpret_cast<CONE_s*>(kept[0])->axis, Z));
    }
    // Pieces in z = 0 of two polylines that leave that plane: no B-curve is
    // planar or straight, so no candidate; the plane of the pieces is fitted.
    {
        // The two pieces are straight, one along x and the other along y, both in z = 0. Together
        // they fix a plane, though each polyline as a whole turns out of it.
        node* first_polyline = b_curve(1, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1});
        node* second_polyline = b_curve(1, {2, 0, 0, 2, 2, 0, 2, 2, 1, 3, 2, 1});
        const cvec ends[4] = {at(first_polyline, 0.0), at(first_polyline, 1.0), at(second_polyline, 0.0),
                              at(second_polyline, 1.0)};
        const bounded_curve pieces[2] = {{&ends[0], &ends[1]}, {&ends[2], &ends[3]}};
        // Has to exist before the search runs, or the two reports of the recovery would not be
        // caught.
        report_capture capture;
        int status = -1;
        node* first = nullptr;
        ASSERT_EQ(raised_by([&] { first = FIX_surface_to_bounded(&status, 2, pieces, NULL_DOUBLE); }), "");
        EXPECT_TRUE(reported(capture, "Failed!  Trying planar recovery"));
        EXPECT_TRUE(reported(capture, "Recovery successful"));
        EXPECT_EQ(status, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(DS_node_type(first), PLANE_nt);
        EXPECT_LT(gap(cross(reinterpret_cast<PLANE_s*>(first)->normal, Z), origin), 1e-9);
        EXPECT_NEAR(dot(reinterpret_cast<PLANE_s*>(first)->pvec, Z), 0.0, 1e-12);
    }
    // Start points 1 apart across the only plane the chords allow: no plane.
    {
        // The chords again run along x and y, so the normal can only be z, but one piece is at z =
        // 0 and the other at z = 1. The recovery must give up quietly, with no failure raised and
        // a null result.
        node* low = b_curve(1, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1});
        node* high = b_curve(1, {2, 0, 1, 2, 2, 1, 2, 2, 2, 3, 2, 2});
        const cvec ends[4] = {at(low, 0.0), at(low, 1.0), at(high, 0.0), at(high, 1.0)};
        const bounded_curve pieces[2] = {{&ends[0], &ends[1]}, {&ends[2], &ends[3]}};
        int status = -1;
        node* first = nullptr;
        ASSERT_EQ(raised_by([&] { first = FIX_surface_to_bounded(&status, 2, pieces, NULL_DOUBLE); }), "");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(first, nullptr);
    }
}

TEST_F(SurfacesThroughCurves, ManyPiecesWithAToleranceUseWorkMemoryAndLeaveNothing)
{
    // Twelve chords of one circle in z = 1: more pieces than the local room.
    node* c = circle({0, 0, 1}, Z, 1.0, X);
    // The pieces hold pointers into this vector, so they are built in a second loop once it has
    // stopped growing; a reallocation during push_back would leave earlier pointers dangling.
    std::vector<cvec> ends;
    for (int i = 0; i < 12; ++i) {
        ends.push_back(at(c, two_pi * i / 12));
        // Piece i covers 15 of the 30 degrees of its step: piece 1 runs from 30 to 45 degrees. The
        // pieces neither touch nor overlap, yet lie on the same circle.
        ends.push_back(at(c, two_pi * (i + 0.5) / 12));
    }
    std::vector<bounded_curve> pieces;
    for (int i = 0; i < 12; ++i) pieces.push_back({&ends[2 * i], &ends[2 * i + 1]});
    int status = -1;
    int left = -1;
    RUN_FAILING_ON_RAISE(
        [&] {
            left = left_behind([&] {
                node* first = FIX_surface_to_bounded(&status, 12, pieces.data(), 1e-6);
                // The members of the chain are handed back as results, so they do not count as
                // left behind and the zero expected below speaks for the work memory alone.
                return chain_of(first);
            });
        },
        "COI_bcurve_surface_apprx");
    EXPECT_EQ(status, 3) << "one circle: its plane, kept unchecked";
    EXPECT_EQ(left, 0);
}
