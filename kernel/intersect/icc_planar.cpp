// Lines, circles and ellipses that lie in one plane, intersected as whole
// curves in closed form. Each case writes at most two points (four for the
// conic pairs), tangency points first, and knows nothing of pieces,
// parameters or result lists.
//
// Invariants: no case unwinds or allocates; an undecidable configuration is
// status 4 (the general method decides); the counts are written whenever
// the status is 1. Distances are compared with the thread's `RES_linear`.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_PLANAR";

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The band is inclusive: a value exactly at the tolerance counts as zero. The line/ellipse case
// relies on this three-way answer to tell a touch from a definite side.
int sign_within(double value, double tolerance)
{
    if (std::fabs(value) <= tolerance) return 0;
    return value > 0.0 ? 1 : -1;
}

}  // namespace

int ICC__pla_line_line(int* crossings, vector* points, node* line_1, node* line_2)
{
    const auto* a = reinterpret_cast<const LINE_s*>(line_1);
    const auto* b = reinterpret_cast<const LINE_s*>(line_2);
    vector on_a{}, on_b{};
    if (!MAT_closest_points_on_lines(on_a, on_b, a->pvec, a->direction, b->pvec, b->direction)) return ICC_conic_none;
    *crossings = 1;
    // The two closest points can differ by a small gap when the lines are not exactly coplanar;
    // the midpoint shares that gap equally between them.
    points[0] = 0.5 * (on_a + on_b);
    return ICC_conic_points;
}

int ICC__pla_line_circle(int* tangencies, int* crossings, vector* points, node* line, node* circle)
{
    const auto* l = reinterpret_cast<const LINE_s*>(line);
    const auto* c = reinterpret_cast<const CIRCLE_s*>(circle);
    const double linear = RES_linear();
    const vector across = cross(l->direction, c->normal);
    // Signed distance of the line from the centre, measured along the in-plane perpendicular. It
    // is a true distance only while the direction and the normal are unit vectors at right angles.
    const double w = dot(l->pvec - c->centre, across);
    if (std::fabs(w) > c->radius + linear) return ICC_conic_none;
    // The point of the line nearest the centre; both later outcomes are built from it.
    const vector foot = c->centre + w * across;
    // Within tolerance of the radius on either side, the two crossings merge into one touch. The
    // reported point lies on the line and may be off the circle by up to the tolerance.
    if (std::fabs(w) > c->radius - linear) {
        *tangencies = 1;
        *crossings = 0;
        points[0] = foot;
        return ICC_conic_points;
    }
    // Half the chord by Pythagoras: radius 5 and distance 3 give 4, so the crossings lie 4 either
    // side of the foot. The tangency test above has already removed radicands near or below zero.
    const double h = AGA_sqrt(c->radius * c->radius - w * w);
    *tangencies = 0;
    *crossings = 2;
    points[0] = foot + h * l->direction;
    points[1] = foot - h * l->direction;
    return ICC_conic_points;
}

int ICC__pla_line_ellipse(int* tangencies, int* crossings, vector* points, node* line, node* ellipse)
{
    const auto* l = reinterpret_cast<const LINE_s*>(line);
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(ellipse);
    const double linear = RES_linear();
    const vector d = l->direction, p = l->pvec, c = e->centre, x = e->x_axis;
    const vector y = cross(e->normal, x);
    const double a = e->major_radius, b = e->minor_radius;
    const vector m = cross(e->normal, d);
    const double dist = std::fabs(dot(p - c, m));
    *tangencies = 0;
    *crossings = 0;
    if (dist > a + linear) return ICC_conic_none;
    const double dx = dot(d, x), dy = dot(d, y);
    // A line with no component in the ellipse's plane also makes m zero, so the distance test
    // above lets it through. Stopping here keeps the divisions by dx, dy and big_l away from zero.
    if (dx == 0.0 && dy == 0.0) return ICC_conic_undecided;

    // A line nearer the centre than the minor radius must cross twice, whatever its direction, so
    // the tangent test is needed only further out.
    if (!(b - linear > dist)) {
        // The two points whose tangent runs parallel to the line decide
        // between a miss, a touch and two crossings.
        const double mx = dot(m, x), my = dot(m, y);
        // Half the ellipse's width measured across the line. With radii 2 and 1 and a line at 45
        // degrees it is about 1.58, so a line at distance 1.5 still crosses although it lies
        // beyond the minor radius.
        const double big_l = std::sqrt((a * mx) * (a * mx) + (b * my) * (b * my));
        const vector extreme = (b * b * my / big_l) * y + (a * a * mx / big_l) * x;
        const vector first = c + extreme, second = c - extreme;
        const int s1 = sign_within(dot(first - p, m), linear);
        const int s2 = sign_within(dot(second - p, m), linear);
        // Both extreme points strictly on the same side put the whole ellipse on that side.
        // Opposite signs fall through to the quadratic.
        if (s1 * s2 == 1) return ICC_conic_none;
        if (s1 == 0) {
            *tangencies = 1;
            points[0] = first;
            return ICC_conic_points;
        }
        if (s2 == 0) {
            *tangencies = 1;
            points[0] = second;
            return ICC_conic_points;
        }
    }

    // Two crossings, solved in the ellipse's frame along the axis the line
    // crosses more steeply.
    vector on_line{}, on_axis{};
    double qa = 0.0, qb = 0.0, qc = 0.0, along = 0.0, speed = 0.0, base = 0.0;
    if (std::fabs(dy) <= std::fabs(dx)) {
        // Finds where the line meets the minor axis. The branch condition guarantees that dx is
        // not zero, so the two are not parallel and the slope k stays within 1 in size.
        MAT_closest_points_on_lines(on_line, on_axis, p, d, c, y);
        const double q = dot(on_line - c, y), k = dy / dx;
        // Substituting Y = q + kX into the ellipse equation gives this quadratic in X. For radii 2
        // and 1 and the line Y = 0.5, the coefficients are 1, 0 and -3, so X is plus or minus
        // 1.732.
        qa = k * k * a * a + b * b;
        qb = 2.0 * k * q * a * a;
        qc = q * q * a * a - a * a * b * b;
        speed = dx;
    } else {
        // The same construction with the axes exchanged: the unknown is now the offset along the
        // minor axis, so the radii swap roles in the coefficients.
        MAT_closest_points_on_lines(on_line, on_axis, p, d, c, x);
        const double q = dot(on_line - c, x), k = dx / dy;
        qa = k * k * b * b + a * a;
        qb = 2.0 * k * q * b * b;
        qc = q * q * b * b - a * a * b * b;
        speed = dy;
    }
    // Turns the axis meeting point into a distance along the line from its own base point, because
    // the roots are measured from that meeting point.
    base = dot(on_line - p, d);
    double roots[2];
    const int code = MAT_quadratic_roots(roots, qa, qb, qc);
    // The counts are still zero here, so an undecided answer leaves no partial result. Other codes
    // than the two reported ones return quietly.
    if (code != MAT_two_roots) {
        if (code == MAT_no_real_root || code == MAT_linear_root)
            ERR_report(module_name, file_label, "ICC__pla_line_ellipse", ERR_mild_internal, 0,
                       "Should never reach this point!");
        return ICC_conic_undecided;
    }
    for (int i = 0; i < 2; ++i) {
        // A root is an offset along one ellipse axis; dividing by the direction's component on
        // that axis converts it to distance along the line.
        along = roots[i] / speed + base;
        points[i] = p + along * d;
    }
    *crossings = 2;
    return ICC_conic_points;
}

int ICC__pla_circle_circle(int* tangencies, int* crossings, vector* points, node* circle_1, node* circle_2)
{
    const auto* c1 = reinterpret_cast<const CIRCLE_s*>(circle_1);
    const auto* c2 = reinterpret_cast<const CIRCLE_s*>(circle_2);
    const double linear = RES_linear();
    const double r1 = c1->radius, r2 = c2->radius;
    const vector between = c2->centre - c1->centre;
    const double delta = length_of(between);
    // Coincident centres give no direction, so a zero vector stands in and avoids dividing by
    // zero.
    const vector u = delta == 0.0 ? vector{0, 0, 0} : (1.0 / delta) * between;
    *tangencies = 0;
    *crossings = 0;

    // Gap between the circles when they lie outside each other: radii 3 and 2 with centres 5 apart
    // give 0, an outer touch.
    const double e = delta - (r1 + r2);
    if (std::fabs(e) <= linear) {
        *tangencies = 1;
        points[0] = c1->centre + r1 * u;
        return ICC_conic_points;
    }
    if (e > linear) return ICC_conic_none;
    if (delta > linear) {
        // Zero when the smaller circle touches the larger from inside, negative when it lies
        // wholly within it.
        const double inner = delta - std::fabs(r1 - r2);
        if (std::fabs(inner) <= linear) {
            *tangencies = 1;
            // The inner touch is on the far side of the smaller circle from the larger one's
            // centre. With radii 3 and 5 and centres 2 apart, stepping back 3 from the first
            // centre lands 5 from the second.
            points[0] = r1 < r2 ? c1->centre - r1 * u : c1->centre + r1 * u;
            return ICC_conic_points;
        }
        if (inner < -linear) return ICC_conic_none;
        // Distance from the first centre to the common chord, measured towards the second. Two
        // radii of 5 with centres 6 apart give 3, and the half chord below is then 4.
        const double x = ((r1 - r2) * (r1 + r2) / delta + delta) / 2.0;
        const vector foot = c1->centre + x * u;
        const vector w = cross(c1->normal, u);
        const double h = AGA_sqrt(r1 * r1 - x * x);
        // Each crossing is pulled radially onto the first circle.
        const vector raw[2] = {foot + h * w, foot - h * w};
        for (int i = 0; i < 2; ++i) points[i] = c1->centre + r1 * MAT_normalise(raw[i] - c1->centre);
        *crossings = 2;
        return ICC_conic_points;
    }
    // The centres now agree within tolerance, so the circles are either the same curve or have no
    // common point. Equal radii alone do not settle it: a point of the first must also be found on
    // the second.
    if (std::fabs(r1 - r2) <= linear) {
        cvec at_zero{};
        if (QCU_cvec_at_parm(&at_zero, nullptr, 0, 0.0, circle_1) == 0) {
            cvec on_second{};
            if (COI_pvec_curve(&on_second, at_zero.pvec, circle_2, NULL_DOUBLE)) return ICC_conic_coincident;
        }
    }
    return ICC_conic_none;
}

// Status, counts and points all come from the routine shared with the ellipse pair; the circle is
// passed as the first conic.
int ICC__pla_circle_ellipse(int* tangencies, int* crossings, vector* points, node* circle, node* ellipse)
{
    return ICC_conic_pair_points(tangencies, crossings, points, circle, ellipse);
}

int ICC__pla_ellipse_ellipse(int* tangencies, int* crossings, vector* points, node* ellipse_1, node* ellipse_2)
{
    return ICC_conic_pair_points(tangencies, crossings, points, ellipse_1, ellipse_2);
}
