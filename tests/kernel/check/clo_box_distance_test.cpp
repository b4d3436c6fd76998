// Box-to-geometry distance bounds: two boxes, points and rectangles, lines,
// circles and the analytic surfaces, as one table of cases, and the bounds
// that no cheap method knows.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The box shared by most rows: its half diagonal is sqrt(0.75), about 0.866, and its corners lie
// sqrt(0.5), about 0.707, from the vertical line through its middle. Many expected values below
// are built from these two lengths.
const box unit_box{{0, 1}, {0, 1}, {0, 1}};

// One row of the table. The bound is a deferred call, so it runs inside the loop under the row's
// trace name and a failure names its row.
struct bound_case {
    const char* name;
    std::function<double()> bound;
    double expected;  // NULL_DOUBLE: no bound
};

class BoxBounds : public DerivedGeometry {
protected:
    // Static so that the captureless lambdas in the table can call it without an object.
    static node* sphere(vector c, double r)
    {
        return as_node(GDS_create_sphere(c, r, '+', DS_temporary, null_vector, null_vector));
    }
};

TEST_F(BoxBounds, TableOfCases)
{
    // The distance from the origin to the far corner (1, 1, 1). The sphere of radius 10 about the
    // origin holds the box, so its gap is 10 - 1.732, about 8.268.
    const double s3 = std::sqrt(3.0);
    // A unit direction along no coordinate axis, which makes the rows using it general ones.
    // Lambdas capture it by reference, so they must run before this test returns, as the loop at
    // the end does.
    const vector diagonal = MAT_normalise(vector{1, 1, 1});
    const bound_case cases[] = {
        {"overlapping boxes", [] { return CLO_box_box_min_distance(unit_box, {{0.5, 2}, {-1, 0.5}, {0.2, 0.3}}); },
         0.0},
        // Exactly the gap: no square root is taken for a single axis.
        {"boxes apart along x only",
         [] { return CLO_box_box_min_distance(unit_box, {{1.1, 2}, {0, 1}, {0, 1}}); }, 1.1 - 1.0},
        {"boxes apart along two axes",
         [] { return CLO_box_box_min_distance(unit_box, {{4, 5}, {5, 6}, {0, 1}}); }, 5.0},
        {"boxes greatest", [] { return CLO_box_box_max_distance(unit_box, {{2, 3}, {0, 1}, {0, 1}}); },
         std::sqrt(9.0 + 1.0 + 1.0)},
        {"point inside rectangle", [] { return CLO_rect_point_min_distance(0.5, 0.5, {0, 1}, {0, 1}); }, 0.0},
        {"point beside rectangle", [] { return CLO_rect_point_min_distance(4, 5, {0, 1}, {0, 1}); }, 5.0},
        {"point below middle, greatest", [] { return CLO_rect_point_max_distance(0.25, 0.5, {0, 1}, {0, 2}); },
         std::sqrt(0.75 * 0.75 + 1.5 * 1.5)},
        {"z line through the box", [] { return CLO_box_line_min_distance(unit_box, {0.5, 0.5, 7}, {0, 0, 1}); },
         0.0},
        {"z line beside the box", [] { return CLO_box_line_min_distance(unit_box, {4, 5, -3}, {0, 0, 1}); }, 5.0},
        {"general line through the centre",
         [&] { return CLO_box_line_min_distance(unit_box, {0.5, 0.5, 0.5}, diagonal); }, 0.0},
        {"general line far off",
         [] {
             // The expected value lies below the true distance. The line stays 9.5 from the face x
             // = 1, but the row expects the distance from the box's centre, 10, less the half
             // diagonal 0.866, about 9.134: the gap to the sphere round the box.
             return CLO_box_line_min_distance(unit_box, {10.5, 0.5, 0.5}, MAT_normalise(vector{0, 1, 1}));
         },
         10.0 - std::sqrt(0.75)},
        {"x line greatest", [] { return CLO_box_line_max_distance(unit_box, {0, 0, 0}, {1, 0, 0}); },
         std::sqrt(2.0)},
        {"general line greatest, the farthest corner",
         [&] { return CLO_box_line_max_distance(unit_box, {0, 0, 0}, diagonal); }, std::sqrt(2.0 / 3.0)},
        // Box [0.1, 0.2]^2 x [0, 0] inside the circle of radius 1 about the
        // origin: from inside, radius less the farthest corner.
        {"circle enclosing a small box",
         [] { return CLO_box_circle_min_distance({{0.1, 0.2}, {0.1, 0.2}, {0, 0}}, {0, 0, 0}, {0, 0, 1}, 1.0); },
         1.0 - std::sqrt(0.08)},
        {"circle straddled by the box",
         [] { return CLO_box_circle_min_distance(unit_box, {0, 0, 0.5}, {0, 0, 1}, 1.0); }, 0.0},
        {"circle outside, below the box",
         [] { return CLO_box_circle_min_distance(unit_box, {-4, 0.5, -3}, {0, 0, 1}, 1.0); }, std::sqrt(18.0)},
        {"circle of a tilted normal",
         [] {
             // The normal lies between x and y. This circle passes through (0, 0, 1), a corner of
             // the box, yet the row expects no bound rather than 0.
             return CLO_box_circle_min_distance(unit_box, {0, 0, 0}, MAT_normalise(vector{1, 1, 0}), 1.0);
         },
         NULL_DOUBLE},
        {"line node", [] { return CLO_box_curve_min_distance(unit_box, line({3, 0, 0}, {0, 1, 0})); }, 2.0},
        {"circle node",
         [] { return CLO_box_curve_min_distance(unit_box, circle({0.5, 0.5, 3}, {0, 0, 1}, 0.1, {1, 0, 0})); },
         2.0},
        {"ellipse node: no bound",
         [] {
             // The ellipse lies in the plane z = 5, well clear of the box's top at z = 1; it is
             // the kind of curve, not its position, that leaves it without a bound.
             return CLO_box_curve_min_distance(unit_box, ellipse({0, 0, 5}, {0, 0, 1}, 2.0, {1, 0, 0}, 1.0));
         },
         NULL_DOUBLE},
        {"plane above",
         [] {
             // The box's top is at z = 1, so the gap is 3 - 1 = 2.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_plane({0, 0, 3}, {0, 0, 1}, DS_temporary, null_vector)));
         },
         2.0},
        {"plane below, facing away",
         [] {
             // With the normal pointing down, the corners have signed distances from -2 to -3. The
             // bound must still come out as the positive gap 2.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_plane({0, 0, -2}, {0, 0, -1}, DS_temporary, null_vector)));
         },
         2.0},
        {"plane through the box",
         [&] {
             // The corners (0, 0, 0) and (1, 1, 1) lie 0.866 on opposite sides of this plane, so
             // the box is cut and the bound is 0.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_plane({0.5, 0.5, 0.5}, diagonal, DS_temporary, null_vector)));
         },
         0.0},
        {"cylinder round the box",
         [] {
             // From inside, the bound is the radius less the farthest corner's distance from the
             // axis: 3 - 0.707, about 2.293.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_cylinder({0.5, 0.5, 0}, {0, 0, 1}, 3.0, '+', DS_temporary,
                                                       null_vector)));
         },
         3.0 - std::sqrt(0.5)},
        {"cylinder beside the box",
         [] {
             // From outside, the axis at x = 5 is 4 from the face x = 1, and taking off the radius
             // 1 leaves 3.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_cylinder({5, 0.5, 0}, {0, 0, 1}, 1.0, '+', DS_temporary,
                                                       null_vector)));
         },
         3.0},
        {"sphere beside the box", [] { return CLO_box_surface_min_distance(unit_box, sphere({3, 0.5, 0.5}, 1)); },
         1.0},
        {"sphere round the box", [&] { return CLO_box_surface_min_distance(unit_box, sphere({0, 0, 0}, 10)); },
         10.0 - s3},
        {"torus above the box",
         [] {
             // The radial gap to the spine circle is 2 - 0.707 = 1.293 and the axial gap is 5 - 1
             // = 4. Together they give about 4.204, and the tube's radius 1 leaves about 3.204.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_torus({0.5, 0.5, 5}, {0, 0, 1}, 2.0, 1.0, '+', DS_temporary,
                                                    null_vector)));
         },
         // The spine circle encloses the box's cross-section: from inside.
         std::sqrt((2.0 - std::sqrt(0.5)) * (2.0 - std::sqrt(0.5)) + 16.0) - 1.0},
        {"torus whose tube meets the box",
         [] {
             // The same sum here gives a radial gap of 1 - 0.707 = 0.293 and no axial gap, less
             // than the tube's radius 0.9. The result would be negative, and the row expects no
             // bound, not 0.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_torus({0.5, 0.5, 0.5}, {0, 0, 1}, 1.0, 0.9, '+', DS_temporary,
                                                    null_vector)));
         },
         NULL_DOUBLE},
        {"lemon torus",
         [] {
             // The tube's radius 2 exceeds the spine's radius 1, so the surface crosses its own
             // axis. No bound is expected although the box is far below it.
             return CLO_box_surface_min_distance(
                 unit_box, as_node(GDS_create_torus({0.5, 0.5, 9}, {0, 0, 1}, 1.0, 2.0, '+', DS_temporary,
                                                    null_vector)));
         },
         NULL_DOUBLE},
        // Cone of half-angle 45 degrees along z with apex at the origin.
        {"box about the apex of a cone",
         [] {
             // Both the sine and the cosine of 45 degrees. With radius 1 at z = 1 the cone's
             // radius at any height equals z.
             const double h = std::sqrt(0.5);
             return CLO_box_surface_min_distance(
                 {{-0.1, 0.1}, {-0.1, 0.1}, {-0.1, 0.1}},
                 as_node(GDS_create_cone({0, 0, 1}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector)));
         },
         NULL_DOUBLE},
        // Inside the solid cone the distance to it is least at a corner.
        {"box inside a cone",
         [] {
             // The lower corners are 0.707 from the axis at z = 3, where the cone's radius is 3.
             // The radial gap 2.293 times the cosine of 45 degrees gives about 1.621.
             const double h = std::sqrt(0.5);
             return CLO_box_surface_min_distance(
                 {{-0.5, 0.5}, {-0.5, 0.5}, {3, 4}},
                 as_node(GDS_create_cone({0, 0, 1}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector)));
         },
         (3.0 - std::sqrt(0.5)) * std::sqrt(0.5)},
        // Outside it the least distance need not be at a corner.
        {"box outside a cone",
         [] {
             // The box's nearest point is (3, 0, 1), in the middle of an edge, where the radial
             // gap is 3 - 1 = 2. The corners (3, 0.5, 1) and (3, -0.5, 1) are about 3.04 from the
             // axis, so a minimum over corners would exceed the true distance and be no lower
             // bound.
             const double h = std::sqrt(0.5);
             return CLO_box_surface_min_distance(
                 {{3, 4}, {-0.5, 0.5}, {0, 1}},
                 as_node(GDS_create_cone({0, 0, 1}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector)));
         },
         NULL_DOUBLE},
        {"curve greatest", [] { return CLO_box_curve_max_distance(unit_box, line({3, 0, 0}, {0, 1, 0})); },
         NULL_DOUBLE},
        {"surface greatest", [] { return CLO_box_surface_max_distance(unit_box, sphere({3, 0, 0}, 1)); },
         NULL_DOUBLE},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double got = c.bound();
        // NULL_DOUBLE is a marker, not a measurement, so it must come back exactly; real distances
        // are allowed rounding error.
        if (c.expected == NULL_DOUBLE)
            EXPECT_EQ(got, NULL_DOUBLE);
        else
            EXPECT_NEAR(got, c.expected, 1e-12);
    }
}

// A single separating axis gives exactly the gap, bit for bit.
TEST_F(BoxBounds, SingleGapIsExact)
{
    // In doubles (1.0 + 0.1) - 1.0 is not quite 0.1, so the expected value repeats the subtraction
    // instead of using the gap itself.
    const double gap = 0.1;
    EXPECT_EQ(CLO_box_box_min_distance(unit_box, {{1.0 + gap, 2}, {0, 1}, {0, 1}}), (1.0 + gap) - 1.0);
}

}  // namespace
