// FIX_SURFACE (conics): the right circular cylinders and cones through a
// circle or an ellipse and a second curve (a line, a circle or another
// ellipse), and the choice of the lines that best span a surface.
//
// Invariants: every surface made is a temporary node of sense '+' with a
// null x axis; the surfaces returned are chained through `next` and
// `previous` (the first `previous` and the last `next` null) and `*status`
// is the number found, 2 standing for two or more; a refused candidate is
// deleted before return. An ellipse whose radii are not positive or whose
// minor radius exceeds its major one (file data) gives no fit, never a
// NaN axis.
#include "kernel/construct/fix.h"

#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

double length(vector v) { return std::sqrt(dot(v, v)); }

// -1, 0 or +1: zero within `RES_linear`.
double sign_within_linear(double value)
{
    if (std::fabs(value) <= RES_linear()) return 0.0;
    return value > 0.0 ? 1.0 : -1.0;
}

// Parallel or opposed: the squared cross product within the squared
// angular precision times the squared lengths.
bool parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= RES_angular_squared() * dot(a, a) * dot(b, b);
}

node* as_node(void* p) { return static_cast<node*>(p); }

node* cylinder(vector point, vector axis, double radius)
{
    return as_node(GDS_create_cylinder(point, MAT_normalise(axis), radius, '+', DS_temporary, null_vector));
}

node* cone(vector point, vector axis, double radius, double sine, double cosine)
{
    return as_node(
        GDS_create_cone(point, MAT_normalise(axis), radius, sine, cosine, '+', DS_temporary, null_vector));
}

// A chain under construction: candidates appended in order.
struct chain {
    node* first = nullptr;
    node* last = nullptr;
    int count = 0;

    void append(node* surface)
    {
        FIX_previous_of(surface) = last;
        FIX_next_of(surface) = nullptr;
        if (last != nullptr) FIX_next_of(last) = surface;
        else first = surface;
        last = surface;
        ++count;
    }
};

struct ellipse_data {
    vector centre, normal, x_axis;
    double a, b, e;
};

// The ellipse's data with e = sqrt(a^2 - b^2); false for radii that are not
// positive and finite or a minor radius beyond the major one.
bool ellipse_of(ellipse_data* out, node* curve)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    const double a = ellipse->major_radius, b = ellipse->minor_radius;
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0.0) || !(b > 0.0) || b > a) return false;
    *out = {ellipse->centre, MAT_normalise(ellipse->normal), MAT_normalise(ellipse->x_axis), a, b,
            std::sqrt((a - b) * (a + b))};
    return true;
}

}  // namespace

void choose_line_triple(FIX_line_triple* lines, double* alignment, double* distance, node* const* curves, int index)
{
    const auto* l0 = reinterpret_cast<const LINE_s*>(curves[lines->first]);
    const auto* li = reinterpret_cast<const LINE_s*>(curves[index]);
    const vector d0 = l0->direction;
    if (*alignment == NULL_DOUBLE)
        *alignment = std::fabs(dot(d0, reinterpret_cast<const LINE_s*>(curves[lines->second])->direction));
    const double bi = std::fabs(dot(d0, li->direction));
    if (*alignment <= bi) {
        lines->third = index;
    } else if (std::fabs(bi - 1.0) > RES_linear()) {
        *alignment = bi;
        lines->third = lines->second;
        lines->second = index;
        *distance = NULL_DOUBLE;
    } else {
        lines->third = index;
    }
    if (std::fabs(*alignment - 1.0) > RES_linear()) return;
    // All parallel so far: the farthest from the first line is the second.
    const auto distance_of = [&](const LINE_s* l) { return length(cross(l0->pvec - l->pvec, d0)); };
    if (*distance == NULL_DOUBLE) *distance = distance_of(reinterpret_cast<const LINE_s*>(curves[lines->second]));
    if (lines->second == index) return;
    const double di = distance_of(li);
    if (di > *distance) {
        lines->third = lines->second;
        lines->second = index;
        *distance = di;
    }
}

node* line_circle_surface(int* status, node* line_node, node* circle_node)
{
    *status = FIX_no_surface;
    const auto* line = reinterpret_cast<const LINE_s*>(line_node);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(circle_node);
    const vector P = line->pvec, d = line->direction, C = circle->centre, n = MAT_normalise(circle->normal);
    const double r = circle->radius;
    if (!(r > RES_linear())) return nullptr;
    for (const double orientation : {1.0, -1.0}) {
        const vector a = orientation * n;
        const double w = dot(a, d);
        // A line across the axis is no ruling of a cylinder or cone about it.
        if (std::fabs(w) <= RES_linear()) continue;
        const double s = length(cross(a, d));
        const double sigma = sign_within_linear(w);
        const double miss = (dot(d, P - C) - dot(a, P - C) / w) / r - sigma * s;
        if (std::fabs(miss) > RES_angular()) continue;
        *status = FIX_one_surface;
        if (parallel(a, d)) return cylinder(C, a, r);
        return cone(C, a, r, s, std::fabs(w));
    }
    return nullptr;
}

node* ellipse_line_surfaces(int* status, node* ellipse_node, node* line_node)
{
    *status = FIX_no_surface;
    ellipse_data el{};
    if (!ellipse_of(&el, ellipse_node)) return nullptr;
    const auto* line = reinterpret_cast<const LINE_s*>(line_node);
    const vector C = el.centre, n = el.normal, x = el.x_axis, P = line->pvec, d = line->direction;
    const double a = el.a, b = el.b, e = el.e;
    const double dx = dot(d, x), dn = dot(d, n);
    chain found;
    for (const double s1 : {1.0, -1.0}) {
        for (const double s2 : {1.0, -1.0}) {
            const double radicand = (dx * dx + dn * dn) * e * e + a * a - 2.0 * s1 * a * e * dx;
            const double A = s2 * std::sqrt(std::fmax(radicand, 0.0));
            if (std::fabs(A) <= RES_linear()) break;
            const double k = (s1 * a - e * dx) / A;
            const double m = e * dn / A;
            const vector axis = MAT_normalise(k * n + m * x);
            const double f1 = a - s1 * e * dx - b * dn, f2 = a - s1 * e * dx + b * dn;
            double sine = 0.0;
            if (std::fabs(f1) >= RES_linear() && std::fabs(f2) >= RES_linear()) {
                // Opposite signs: no real half angle, so no candidate here.
                if (f1 * f2 < 0.0) continue;
                sine = std::sqrt(f1 * f2) / std::fabs(A);
            }
            const double cosine = a * std::fabs(dn) / std::fabs(A);
            vector point = C;
            double radius = b;
            const bool is_cone = sine > RES_angular();
            if (is_cone) {
                const double denominator = s1 * a - e * dx;
                if (std::fabs(k) <= RES_linear() || std::fabs(denominator) <= RES_linear()) continue;
                const double sigma1 = sign_within_linear(s1 * a * dn);
                const double t = sine * A * sigma1 * e / denominator;
                point = C - t * x;
                radius = b * b / (a * std::fabs(k));
            }
            const vector D = P - point;
            const double u = dot(axis, d);
            if (std::fabs(u) <= RES_linear()) break;
            const double sigma2 = sign_within_linear(u);
            const double miss = (dot(d, D) - dot(axis, D) / u) / radius - sigma2 * sine;
            if (std::fabs(miss) > RES_angular()) continue;
            found.append(is_cone ? cone(point, axis, radius, sine, cosine) : cylinder(point, axis, radius));
        }
    }
    // Two or more candidates are all kept; the caller's check thins them.
    *status = found.count == 0 ? FIX_no_surface : found.count == 1 ? FIX_one_surface : FIX_several_surfaces;
    return found.first;
}

node* ellipse_circle_surface(int* status, node* ellipse_node, node* circle_node)
{
    *status = FIX_no_surface;
    ellipse_data el{};
    if (!ellipse_of(&el, ellipse_node)) return nullptr;
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(circle_node);
    const vector nc = MAT_normalise(circle->normal), Cc = circle->centre;
    const double a = el.a, b = el.b;
    const double m = dot(nc, el.normal);
    const double u = (a * a * m * m - b * b) / (2.0 * b);
    node* surface = nullptr;
    if (std::fabs(u) <= RES_linear()) {
        surface = cylinder(Cc, nc, circle->radius);
    } else if (u < 0.0) {
        return nullptr;
    } else {
        // The common factor 1 / e of the two proportions drops out in the
        // normalisation, so an ellipse of equal radii needs no division.
        double cosine = a * std::fabs(dot(el.x_axis, nc));
        double sine = std::sqrt((a * m - b) * (a * m + b));
        const double norm = std::hypot(cosine, sine);
        if (!(norm > 0.0)) return nullptr;
        cosine /= norm;
        sine /= norm;
        const vector D = el.centre - Cc;
        const vector axis = dot(nc, D) - dot(el.normal, D) / m < -RES_linear() ? -nc : nc;
        surface = cone(Cc, axis, circle->radius, sine, cosine);
    }
    unsigned char partial = 0;
    if (COI_curve_surface(&partial, ellipse_node, surface, false) != 0) {
        GDS_delete_node(surface);
        return nullptr;
    }
    *status = FIX_one_surface;
    return surface;
}

node* two_ellipse_surfaces(int* status, node* first, node* second)
{
    *status = FIX_no_surface;
    ellipse_data e1{}, e2{};
    if (!ellipse_of(&e1, first) || !ellipse_of(&e2, second)) return nullptr;
    const double R = RES_linear(), ang = RES_angular();
    const auto cylinder_axis = [](const ellipse_data& el, double s) {
        return (el.b / el.a) * el.normal + s * (el.e / el.a) * el.x_axis;
    };
    const bool same_minor = std::fabs(e1.b - e2.b) <= R;
    const vector centres = e2.centre - e1.centre;
    const bool same_centre = length(centres) <= R;

    if (same_centre && same_minor) {
        const vector c12 = cross(e1.normal, e2.x_axis), c21 = cross(e2.normal, e1.x_axis);
        if (dot(c12, c12) <= RES_angular_squared() && dot(c21, c21) <= RES_angular_squared() &&
            std::fabs((e1.b * e2.b - e1.e * e2.e) / (e1.a * e2.a)) <= ang) {
            chain found;
            found.append(cylinder(e1.centre, cylinder_axis(e1, 1.0), e1.b));
            found.append(cylinder(e1.centre, cylinder_axis(e1, -1.0), e1.b));
            *status = FIX_several_surfaces;
            return found.first;
        }
    }
    if (same_minor) {
        for (const double s1 : {1.0, -1.0})
            for (const double s2 : {1.0, -1.0}) {
                const vector a1 = cylinder_axis(e1, s1), a2 = cylinder_axis(e2, s2);
                if (!parallel(a1, a2)) continue;
                if (!same_centre && !parallel(centres, a1)) continue;
                *status = FIX_one_surface;
                return cylinder(e1.centre, a1, e1.b);
            }
    }

    // Cones: the axis of a cone through an ellipse lies in the plane of its
    // normal and major axis; pair such directions of the two ellipses.
    const double a1 = e1.a, b1 = e1.b, a2 = e2.a, b2 = e2.b;
    for (const double si : {1.0, -1.0})
        for (const double sj : {1.0, -1.0})
            for (const double sk : {1.0, -1.0}) {
                const vector p_column = a2 * e1.normal, q_column = -sj * a1 * e2.normal;
                const vector rhs = sk * a1 * e2.e * e2.x_axis - si * a2 * e1.e * e1.x_axis;
                const double matrix[6] = {p_column.x, q_column.x, p_column.y, q_column.y, p_column.z, q_column.z};
                const double right[3] = {rhs.x, rhs.y, rhs.z};
                double pq[2] = {0.0, 0.0};
                if (!MAT_least_squares(pq, matrix, right, 3, 2)) continue;
                const double p = std::fabs(pq[0]), q = std::fabs(pq[1]);
                if (std::fabs(p - b1) <= R && std::fabs(q - b2) <= R) continue;
                if (!(p > b1 && q > b2)) continue;
                const double t = (std::sqrt(p * p - b1 * b1) / a1 + std::sqrt(q * q - b2 * b2) / a2) / 2.0;
                const vector V1 = si * (e1.e / a1) * e1.x_axis + (std::sqrt(t * t * a1 * a1 + b1 * b1) / a1) * e1.normal;
                const vector V2 =
                    sk * (e2.e / a2) * e2.x_axis + sj * (std::sqrt(t * t * a2 * a2 + b2 * b2) / a2) * e2.normal;
                if (!parallel(V1, V2)) continue;
                const double sine = t / std::sqrt(1.0 + t * t), cosine = 1.0 / std::sqrt(1.0 + t * t);
                const double Q = sine * sine * a1 * a1 + cosine * cosine * b1 * b1;
                const double h = -si * sine * e1.e * a1 / std::sqrt(Q);
                const double radius = b1 * b1 / std::sqrt(Q);
                const vector axis = MAT_normalise(V1);
                chain found;
                found.append(cone(e1.centre + h * e1.x_axis, axis, radius, sine, cosine));
                // The half turn about the first ellipse's minor axis carries
                // that ellipse onto itself; the caller's check decides.
                found.append(cone(e1.centre - h * e1.x_axis, -axis, radius, sine, cosine));
                *status = FIX_several_surfaces;
                return found.first;
            }
    return nullptr;
}
