// CLO_BOX_DISTANCE: cheap bounds on the distance between a box and another
// box, a curve or a surface.
#include "kernel/check/clo.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Bounds the distance from an axis-aligned box by reducing a case to gaps along the coordinate
// axes, to a distance from a line, or to the eight corners. The curve and surface entry points
// switch on the node type and pass control to the line, circle and cone functions; the cylinder
// and torus cases then correct the result by a radius. NULL_DOUBLE means that no bound is
// available, whereas 0 means that the box may touch the geometry, so a caller must test for
// NULL_DOUBLE before doing arithmetic. No state is kept between calls.
constexpr double tiny_component = 1e-18;

double zeroed(double c) { return std::fabs(c) < tiny_component ? 0.0 : c; }

// The axis (0 x, 1 y, 2 z) the direction is parallel to, or -1.
int parallel_axis(vector d)
{
    const double x = zeroed(d.x), y = zeroed(d.y), z = zeroed(d.z);
    // For a unit direction the sum of two squared components is the squared sine of its angle to
    // the third axis, so it is compared with the squared angular precision and no root is needed.
    // The direction must therefore have unit length.
    const double limit = RES_angular_squared();
    if (y * y + z * z <= limit) return 0;
    if (z * z + x * x <= limit) return 1;
    if (x * x + y * y <= limit) return 2;
    return -1;
}

// The gap from the value to the interval, 0 inside.
double gap_to(double value, interval range)
{
    if (value < range.low) return range.low - value;
    if (value > range.high) return value - range.high;
    return 0.0;
}

// The gaps of two intervals, 0 when they overlap.
double gap_between(interval a, interval b)
{
    // For a = [0, 1] and b = [3, 5] the first difference is -5 and the second is 2, so the gap is
    // 2. Intervals that merely touch give 0.
    if (a.low - b.high > 0.0) return a.low - b.high;
    if (b.low - a.high > 0.0) return b.low - a.high;
    return 0.0;
}

// Combines separate gaps: 0 with none, the single one alone (no root taken),
// the root of the sum of squares otherwise.
double combine_gaps(const double* gaps, int count)
{
    int nonzero = 0;
    double single = 0.0, sum = 0.0;
    for (int i = 0; i < count; ++i) {
        // The exact comparison works because the gap functions return a literal 0.0 when there is
        // no gap. A negative entry would count as a gap, so callers must clamp first.
        if (gaps[i] == 0.0) continue;
        ++nonzero;
        single = gaps[i];
        sum += gaps[i] * gaps[i];
    }
    if (nonzero == 0) return 0.0;
    // Gaps of 0, 3, 0 return exactly 3, with no rounding from squaring and rooting; 3, 4, 0 go on
    // to the root and give 5.
    if (nonzero == 1) return single;
    return AGA_sqrt(sum);
}

// The distance from the value to the farther end of the interval.
double far_end(double value, interval range)
{
    const double middle = 0.5 * (range.low + range.high);
    // For the range [0, 4], the value 1 lies below the middle 2 and gives 3, and the value 10
    // gives 10. The choice also holds for values outside the range.
    return value <= middle ? range.high - value : value - range.low;
}

const interval& axis_range(const box& b, int axis) { return axis == 0 ? b.x : axis == 1 ? b.y : b.z; }
double axis_value(const vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The cross-section coordinates of an axis: (y, z) for x, (z, x) for y,
// (x, y) for z.
int first_other(int axis) { return (axis + 1) % 3; }
int second_other(int axis) { return (axis + 2) % 3; }

vector corner(const box& b, int i)
{
    // Bits 0, 1 and 2 of the index pick the high end in x, y and z, so 5 is high x, low y, high z,
    // and 0 to 7 visit each corner once.
    return {(i & 1) ? b.x.high : b.x.low, (i & 2) ? b.y.high : b.y.low, (i & 4) ? b.z.high : b.z.low};
}

// A 2-D distance between the point's and the box's cross-sections across
// the axis.
using rect_distance = double (*)(double, double, interval, interval);
double in_cross_section(rect_distance fn, const box& b, vector point, int axis)
{
    // Point and box must be read with the same pair of axes; for axis 1 both use z first and x
    // second.
    const int a1 = first_other(axis), a2 = second_other(axis);
    return fn(axis_value(point, a1), axis_value(point, a2), axis_range(b, a1), axis_range(b, a2));
}

double length(vector v) { return std::sqrt(dot(v, v)); }

double distance_from_line(vector p, vector root, vector direction)
{
    return length(p - MAT_project_point_on_line(p, root, direction));
}

}  // namespace

double CLO_box_box_min_distance(box a, box b)
{
    const double gaps[3] = {gap_between(a.x, b.x), gap_between(a.y, b.y), gap_between(a.z, b.z)};
    return combine_gaps(gaps, 3);
}

double CLO_box_box_max_distance(box a, box b)
{
    // The larger of the two differences is the widest separation in x. With a = [0, 1] and b = [3,
    // 5] they are -2 and 5, so dx is 5. For ordered intervals the larger one cannot be negative.
    const double dx = std::max(a.x.high - b.x.low, b.x.high - a.x.low);
    const double dy = std::max(a.y.high - b.y.low, b.y.high - a.y.low);
    const double dz = std::max(a.z.high - b.z.low, b.z.high - a.z.low);
    return AGA_sqrt(dx * dx + dy * dy + dz * dz);
}

double CLO_rect_point_min_distance(double u, double v, interval u_range, interval v_range)
{
    const double gaps[2] = {gap_to(u, u_range), gap_to(v, v_range)};
    return combine_gaps(gaps, 2);
}

double CLO_rect_point_max_distance(double u, double v, interval u_range, interval v_range)
{
    const double du = far_end(u, u_range), dv = far_end(v, v_range);
    return AGA_sqrt(du * du + dv * dv);
}

double CLO_box_line_min_distance(box b, vector root, vector direction)
{
    const int axis = parallel_axis(direction);
    // A line along an axis is a single point in the cross-section, so the box's extent along that
    // axis does not matter and the rectangle distance is exact.
    if (axis >= 0) return in_cross_section(CLO_rect_point_min_distance, b, root, axis);
    const vector centre{0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
    const vector half{0.5 * (b.x.high - b.x.low), 0.5 * (b.y.high - b.y.low), 0.5 * (b.z.high - b.z.low)};
    const double d = distance_from_line(centre, root, direction) - length(half);
    return d < 0.0 ? 0.0 : d;
}

double CLO_box_line_max_distance(box b, vector root, vector direction)
{
    const int axis = parallel_axis(direction);
    if (axis >= 0) return in_cross_section(CLO_rect_point_max_distance, b, root, axis);
    double greatest = 0.0;
    // The distance from a line is a convex function, so its greatest value over the box is reached
    // at a corner and eight tests are enough.
    for (int i = 0; i < 8; ++i) greatest = std::max(greatest, distance_from_line(corner(b, i), root, direction));
    return greatest;
}

double CLO_box_circle_min_distance(box b, vector centre, vector normal, double radius)
{
    const int axis = parallel_axis(normal);
    if (axis < 0) return NULL_DOUBLE;
    // Across the axis, the box covers a range of distances from the circle's centre. If the radius
    // lies below that range, the gap is the nearest distance less the radius; if above, the radius
    // less the farthest. A cross-section [-1, 1] by [-1, 1] with radius 5 reaches about 1.414,
    // leaving 3.586.
    double f = in_cross_section(CLO_rect_point_min_distance, b, centre, axis) - radius;
    if (f <= 0.0) {
        f = radius - in_cross_section(CLO_rect_point_max_distance, b, centre, axis);
        // The radius lies within the range. The negative value must become 0, or combine_gaps
        // would take it for a gap.
        if (f <= 0.0) f = 0.0;
    }
    const double gaps[2] = {f, gap_to(axis_value(centre, axis), axis_range(b, axis))};
    return combine_gaps(gaps, 2);
}

double CLO_box_cone_min_distance(box b, node* cone)
{
    DS_temp_scope frame;
    double least = RES_size();
    const auto* c = reinterpret_cast<const CONE_s*>(cone);
    // When all the corners are inside the convex solid bounded by the cone, so is the box, and its
    // least distance to the boundary is reached at a corner. The loop gives up as soon as one
    // corner does not fit this case.
    for (int i = 0; i < 8; ++i) {
        const vector P = corner(b, i);
        QSU_analytic_list minima{}, singular{};
        if (QSU_analytic_distance(&minima, nullptr, &singular, nullptr, P, cone) != 0) return NULL_DOUBLE;
        if (minima.count != 1 || singular.count != 0) return NULL_DOUBLE;
        const vector S = minima.entries[0]->pvec;
        const bool flagged = minima.tags[0] != 0;
        const vector foot = MAT_project_point_on_line(P, c->pvec, c->axis);
        // The vector to the nearest surface point must lead away from the axis. If it leads
        // towards the axis, the corner is outside the cone and the corner minimum would prove
        // nothing about the rest of the box.
        if (!flagged && dot(S - P, foot - P) >= 0.0) return NULL_DOUBLE;
        least = std::min(least, length(S - P));
    }
    return least;
}

double CLO_box_curve_min_distance(box b, node* curve)
{
    if (curve == nullptr) return NULL_DOUBLE;
    switch (DS_node_type(curve)) {
        case LINE_nt: {
            const auto* l = reinterpret_cast<const LINE_s*>(curve);
            return CLO_box_line_min_distance(b, l->pvec, l->direction);
        }
        case CIRCLE_nt: {
            const auto* c = reinterpret_cast<const CIRCLE_s*>(curve);
            return CLO_box_circle_min_distance(b, c->centre, c->normal, c->radius);
        }
        default: return NULL_DOUBLE;
    }
}

double CLO_box_surface_min_distance(box b, node* surface)
{
    if (surface == nullptr) return NULL_DOUBLE;
    switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* p = reinterpret_cast<const PLANE_s*>(surface);
            // Moving the plane's root point to the origin turns the dot product with the normal
            // into signed heights above the plane. A height range [2, 5] gives 2, [-7, -3] gives
            // 3, and [-1, 4] crosses the plane and gives 0.
            const box shifted{{b.x.low - p->pvec.x, b.x.high - p->pvec.x},
                              {b.y.low - p->pvec.y, b.y.high - p->pvec.y},
                              {b.z.low - p->pvec.z, b.z.high - p->pvec.z}};
            const interval h = AGA_box_dot_vector(shifted, p->normal);
            if (h.low > 0.0) return h.low;
            if (h.high < 0.0) return -h.high;
            return 0.0;
        }
        case CYLINDER_nt: {
            const auto* c = reinterpret_cast<const CYLINDER_s*>(surface);
            double d = CLO_box_line_min_distance(b, c->pvec, c->axis) - c->radius;
            // A negative value means the box may reach inside the radius, so the wall is measured
            // from within. With radius 5 and axis distances from 1 to 3, the first step gives -4
            // and this one 2. If both are negative, the result is 0.
            if (d < 0.0) d = c->radius - CLO_box_line_max_distance(b, c->pvec, c->axis);
            return d < 0.0 ? 0.0 : d;
        }
        case SPHERE_nt: {
            const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
            double d = MAT_point_box_distance(s->centre, b) - s->radius;
            if (d < 0.0) {
                const box shifted{{b.x.low - s->centre.x, b.x.high - s->centre.x},
                                  {b.y.low - s->centre.y, b.y.high - s->centre.y},
                                  {b.z.low - s->centre.z, b.z.high - s->centre.z}};
                d = s->radius - AGA_box_length(shifted).high;
            }
            return d < 0.0 ? 0.0 : d;
        }
        case TORUS_nt: {
            const auto* t = reinterpret_cast<const TORUS_s*>(surface);
            if (t->major_radius < t->minor_radius) return NULL_DOUBLE;
            const double spine = CLO_box_circle_min_distance(b, t->centre, t->axis, t->major_radius);
            // The null test comes first because NULL_DOUBLE is no distance to subtract from. A box
            // that may reach into the tube also gets no bound, rather than 0.
            if (spine == NULL_DOUBLE || spine - t->minor_radius < 0.0) return NULL_DOUBLE;
            return spine - t->minor_radius;
        }
        case CONE_nt: return CLO_box_cone_min_distance(b, surface);
        default: return NULL_DOUBLE;
    }
}

double CLO_box_curve_max_distance(box, node*) { return NULL_DOUBLE; }

double CLO_box_surface_max_distance(box, node*) { return NULL_DOUBLE; }
