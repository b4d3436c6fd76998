// Whether a line, circle or ellipse lies in a cylinder, in closed form on
// the node fields, with point tests at the places where a closed form would
// need more than a few products.
//
// Invariants: the nodes are only read; the tolerance (null: the thread's
// `RES_linear`) bounds every distance and the point tests run at the
// thread's `RES_linear`; squared distances snap coordinate differences
// below 1e-18 to zero.
#include "kernel/intersect/coi.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

double tolerance_or_linear(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

double squared_length(vector v)
{
    const double x = snapped(v.x), y = snapped(v.y), z = snapped(v.z);
    return x * x + y * y + z * z;
}

// The squared distance of the point from the cylinder's axis line.
double squared_from_axis(vector p, const CYLINDER_s* cylinder)
{
    return squared_length(cross(p - cylinder->pvec, cylinder->axis));
}

bool on_surface(vector p, node* surface)
{
    svec found{};
    return COI_pvec_surface(&found, p, surface);
}

}  // namespace

int COI__line_cylinder(node* curve, node* surface, double)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    if (!on_surface(line->pvec, surface)) return 3;
    const vector reach = RES_size() * line->direction;
    return on_surface(line->pvec + reach, surface) && on_surface(line->pvec - reach, surface) ? 0 : 3;
}

int COI__circle_cylinder(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    const double f = std::fabs(circle->radius - cylinder->radius);
    if (f > t) return 3;
    const double centre_off = squared_from_axis(circle->centre, cylinder);
    if (centre_off > t * t) return 3;
    const double y = circle->radius * (1.0 - std::fabs(dot(circle->normal, cylinder->axis)));
    if (y > t) return 3;
    return f + std::sqrt(centre_off) + y <= t ? 0 : 2;
}

int COI__ellipse_cylinder(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    const double major = ellipse->major_radius, minor = ellipse->minor_radius;
    const vector x = ellipse->x_axis;
    const vector y = cross(ellipse->normal, x);
    if (std::fabs(minor - cylinder->radius) > t) return 3;
    if (squared_from_axis(ellipse->centre, cylinder) > t * t) return 3;
    // The major axis spans the cylinder's diameter across the axis...
    const double span = std::min(2.0 * major, RES_size());
    if (std::sqrt(squared_length(cross(cylinder->axis, x))) * span - 2.0 * cylinder->radius > t) return 3;
    // ...and the minor axis lies across the axis.
    const double minor_tilt = std::fabs(dot(y, cylinder->axis));
    if (minor_tilt * std::min(minor, RES_size()) > t) return 3;
    const vector c = ellipse->centre;
    for (const vector& v : {c + major * x, c - major * x, c + minor * y, c - minor * y})
        if (!on_surface(v, surface)) return 3;
    return minor_tilt <= RES_angular() ? 0 : 2;
}
