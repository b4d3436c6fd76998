// Surfaces for the tests of curvatures, singular points, degeneracies and
// discontinuities: the rational B-spline sphere and cylinder, a bicubic
// sheet, a sheet with a crease, and a sheet whose u-start row collapses;
// and the origin and unit axes the analytic surfaces are placed by.
#pragma once

#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/wavy_sheet.h"

#include <cmath>
#include <vector>

inline constexpr vector origin{0, 0, 0};
inline constexpr vector x_dir{1, 0, 0};
inline constexpr vector y_dir{0, 1, 0};
inline constexpr vector z_dir{0, 0, 1};

namespace surface_shapes {

inline node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// The nine homogeneous points of a full circle of radius r in the plane
// z = height as rational quadratic arcs (x, y, weight).
struct circle_point {
    double x, y, w;
};
inline std::vector<circle_point> circle_net(double r)
{
    const double h = std::sqrt(0.5);
    return {{r, 0, 1}, {r, r, h}, {0, r, 1}, {-r, r, h}, {-r, 0, 1}, {-r, -r, h}, {0, -r, 1}, {r, -r, h}, {r, 0, 1}};
}

// A sphere of radius r about the origin: u along a meridian from the south
// pole (rational quadratic semicircle), v round the axis. Control points
// are (rho cx, rho cy, z) with weights wp wc, stored homogeneous.
inline B_SURFACE_s* rational_sphere(double r)
{
    const double h = std::sqrt(0.5);
    const double profile[5][3] = {{0, -r, 1}, {r, -r, h}, {r, 0, 1}, {r, r, h}, {0, r, 1}};  // rho, z, w
    std::vector<double> vertices;
    for (const auto& p : profile)
        for (const circle_point& c : circle_net(1.0)) {
            const double w = p[2] * c.w;
            vertices.insert(vertices.end(), {w * p[0] * c.x, w * p[0] * c.y, w * p[1], w});
        }
    const double uk[] = {0, 1, 2}, vk[] = {0, 1, 2, 3, 4};
    const int um[] = {3, 2, 3}, vm[] = {3, 2, 2, 2, 3};
    return GDS_create_b_surface_of_data(2, 2, 5, 9, vertices.data(), 3, 5, uk, vk, um, vm, false, false, false, true,
                                        true, 4, '+', DS_temporary);
}

// A cylinder of radius r about the z axis from z = 0 to 2: u round the
// axis, v along it.
inline B_SURFACE_s* rational_cylinder(double r)
{
    std::vector<double> vertices;
    for (const circle_point& c : circle_net(r))
        for (double z : {0.0, 2.0}) vertices.insert(vertices.end(), {c.w * c.x, c.w * c.y, c.w * z, c.w});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, uk, vk, um, vm, false, false, true, false,
                                        true, 4, '+', DS_temporary);
}

// Bicubic over u knots 0, 1, 2.5, 3 and v knots 0, 0.5, 1 (simple interior
// knots) on a wavy net.
inline B_SURFACE_s* bicubic(char sense = '+') { return wavy_sheet::bicubic(sense, DS_temporary); }

// A biquadratic sheet with a C0 knot at u = 1: with `crease` the two
// halves meet at an angle, otherwise they continue the same plane.
inline B_SURFACE_s* folded(bool crease)
{
    std::vector<double> vertices;
    const double xs[] = {0, 0.5, 1, 1.5, 2};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 3; ++b) {
            const double x = xs[a];
            const double z = (crease && x > 1.0) ? (x - 1.0) : 0.0;
            vertices.insert(vertices.end(), {x, 0.5 * b, z});
        }
    const double uk[] = {0, 1, 2}, vk[] = {0, 1};
    const int um[] = {3, 2, 3}, vm[] = {3, 3};
    return GDS_create_b_surface_of_data(2, 2, 5, 3, vertices.data(), 3, 2, uk, vk, um, vm, false, false, false, false,
                                        false, 3, '+', DS_temporary);
}

// A bicubic sheet whose u-start row collapses to the origin; the next row
// lies in the plane z = 0 (a fan that does not turn) or on a cone about the
// z axis (with `conical`), turning one way round.
inline B_SURFACE_s* collapsed_start(bool conical, char sense = '+')
{
    std::vector<double> vertices;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const double angle = 0.5 * b;
            const double r = a;
            const double z = conical ? 0.5 * a : (a > 1 ? 0.3 * a * a * std::sin(angle) : 0.0);
            vertices.insert(vertices.end(), {r * std::cos(angle), r * std::sin(angle), z});
        }
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {4, 4}, vm[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, uk, vk, um, vm, false, false, false, false,
                                        false, 3, sense, DS_temporary);
}

}  // namespace surface_shapes
