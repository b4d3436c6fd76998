// Whether a line, circle or ellipse lies in a plane, in closed form, and
// the curve/surface tests that share this file and are not built yet.
//
// Invariants: the plane tests read the nodes only and answer 0 (lies in
// the plane within the tolerance) or 3; the null tolerance means the
// thread's `RES_linear`.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

double tolerance_or_linear(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

}  // namespace

int COI__line_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const double e = std::fabs(dot(line->direction, plane->normal));
    if (e > RES_angular()) return 3;
    const double f = std::fabs(dot(plane->normal, line->pvec - plane->pvec));
    return f + e * RES_size() <= t ? 0 : 3;
}

int COI__circle_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const vector tilt = cross(circle->normal, plane->normal);
    const double m = circle->radius * circle->radius * dot(tilt, tilt);
    if (m > t * t) return 3;
    const double f = std::fabs(dot(plane->normal, circle->centre - plane->pvec));
    return f + std::sqrt(m) <= t ? 0 : 3;
}

int COI__ellipse_plane(node* curve, node* surface, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    const double f = std::fabs(dot(plane->normal, ellipse->centre - plane->pvec));
    if (f > t) return 3;
    const vector y = cross(ellipse->normal, ellipse->x_axis);
    const double ny = dot(plane->normal, y), nx = dot(plane->normal, ellipse->x_axis);
    const double rise = std::sqrt(ellipse->minor_radius * ellipse->minor_radius * ny * ny +
                                  ellipse->major_radius * ellipse->major_radius * nx * nx);
    return f + rise <= t ? 0 : 3;
}

int COI__gen_curve_surface(node*, node*) { ERR_not_available_yet("COI__gen_curve_surface"); }
int COI__int_plane(node*, node*, double) { ERR_not_available_yet("COI__int_plane"); }
int COI__b_curve_plane(node*, node*, double) { ERR_not_available_yet("COI__b_curve_plane"); }
