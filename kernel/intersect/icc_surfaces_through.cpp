// Simple surfaces (plane, cylinder, cone, sphere, torus) through the first
// two or three of a set of circles, or of a set of lines: the candidates
// from which the common-surface search picks one that holds every curve.
//
// Invariants:
// - candidates are temporary nodes of sense '+', chained through `next`
//   and `previous`, the first with a null `previous`, the last a null
//   `next`;
// - the count code is 0 (none), 1 (one), 2 (a chain of several) or 3 (one
//   chosen among infinitely many); a routine that adds a candidate raises
//   it from 0 to 1, otherwise to 2;
// - only the first two or three curves are read; the caller checks the
//   candidates against the rest.
#include "kernel/intersect/icc.h"

#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// A chain of candidates being built.
struct chain {
    int* code;
    node* first = nullptr;
    node* last = nullptr;
};

template <class T>
void set_link(node* s, node* next, node* previous, bool set_next, bool set_previous)
{
    if (set_next) reinterpret_cast<T*>(s)->next = next;
    if (set_previous) reinterpret_cast<T*>(s)->previous = previous;
}

// Sets the `next` and/or `previous` field of a candidate surface.
void link(node* s, node* next, node* previous, bool set_next, bool set_previous)
{
    switch (DS_node_type(s)) {
    case PLANE_nt: set_link<PLANE_s>(s, next, previous, set_next, set_previous); break;
    case CYLINDER_nt: set_link<CYLINDER_s>(s, next, previous, set_next, set_previous); break;
    case CONE_nt: set_link<CONE_s>(s, next, previous, set_next, set_previous); break;
    case SPHERE_nt: set_link<SPHERE_s>(s, next, previous, set_next, set_previous); break;
    case TORUS_nt: set_link<TORUS_s>(s, next, previous, set_next, set_previous); break;
    default: break;
    }
}

// Appends a candidate and raises the code.
void add(chain& c, node* s)
{
    if (s == nullptr) return;
    *c.code = *c.code == 0 ? 1 : 2;
    link(s, nullptr, c.last, true, true);
    if (c.last == nullptr)
        c.first = s;
    else
        link(c.last, s, nullptr, true, false);
    c.last = s;
}

template <class T>
node* as_node_of(T* p)
{
    return reinterpret_cast<node*>(p);
}

node* plane(vector pvec, vector normal)
{
    return as_node_of(GDS_create_plane(pvec, normal, DS_temporary, null_vector));
}
node* cylinder(vector pvec, vector axis, double radius)
{
    return as_node_of(GDS_create_cylinder(pvec, axis, radius, '+', DS_temporary, null_vector));
}
node* cone(vector pvec, vector axis, double radius, double sin_half_angle, double cos_half_angle)
{
    return as_node_of(
        GDS_create_cone(pvec, axis, radius, sin_half_angle, cos_half_angle, '+', DS_temporary, null_vector));
}
node* sphere(vector centre, double radius)
{
    return as_node_of(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
}
node* torus(vector centre, vector axis, double major_radius, double minor_radius)
{
    return as_node_of(GDS_create_torus(centre, axis, major_radius, minor_radius, '+', DS_temporary, null_vector));
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// Points within `RES_linear`, differences below 1e-18 counting as 0.
bool coincide(vector p, vector q)
{
    const vector d = MAT_snap_small_components(p - q);
    return dot(d, d) <= RES_linear_squared();
}

bool parallel(vector a, vector b)
{
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// The unit sum a + b or a - b, the sign making b agree with a.
vector agreeing_sum(vector a, vector b) { return dot(a, b) >= 0.0 ? a + b : a - b; }

struct circle_data {
    vector centre;
    vector normal;
    double radius;
};

circle_data circle_of(node* curve)
{
    const auto* c = reinterpret_cast<const CIRCLE_s*>(curve);
    return {c->centre, MAT_normalise(c->normal), c->radius};
}

struct line_data {
    vector pvec;
    vector direction;
};

line_data line_of(node* curve)
{
    const auto* l = reinterpret_cast<const LINE_s*>(curve);
    return {l->pvec, MAT_normalise(l->direction)};
}

// The closest points of the axes of two circles; false when parallel.
bool closest_axis_points(vector& p1, vector& p2, const circle_data& a, const circle_data& b)
{
    return MAT_closest_points_on_lines(p1, p2, a.centre, a.normal, b.centre, b.normal);
}

bool lies_in(node* curve, node* surface)
{
    unsigned char partial = 0;
    const int answer = COI_curve_surface(&partial, curve, surface, false);
    return answer == 0 || answer == 1;
}

node* ICC__two_coaxial_circles(int* code, const circle_data& c1, const circle_data& c2)
{
    *code = 3;
    vector a = MAT_normalise(agreeing_sum(c1.normal, c2.normal));
    const vector M = 0.5 * (c1.centre + c2.centre);
    const vector D = c1.centre - c2.centre;
    const double R = RES_linear();
    if (length(D) <= R) return plane(M, a);
    if (std::fabs(c1.radius - c2.radius) <= R) return cylinder(M, a, 0.5 * (c1.radius + c2.radius));
    const double e = c1.radius - c2.radius;
    if (dot(D, a) * e < 0.0) a = -a;
    const double hypotenuse = std::sqrt(e * e + dot(D, D));
    return cone(M, a, 0.5 * (c1.radius + c2.radius), std::fabs(e) / hypotenuse, std::fabs(dot(D, a)) / hypotenuse);
}

node* ICC__three_coaxial_circles(int* code, const circle_data& c1, const circle_data& c2, const circle_data& c3)
{
    *code = 1;
    const vector sum = agreeing_sum(agreeing_sum(c1.normal, c2.normal), c3.normal);
    const vector a = MAT_normalise(sum);
    const vector G = (1.0 / 3.0) * (c1.centre + c2.centre + c3.centre);
    const double R = RES_linear();
    // Concentric circles in one plane. A plane not returned is left to the
    // frame.
    node* flat = plane(G, a);
    svec foot{};
    if (COI_pvec_surface(&foot, c1.centre, flat) && COI_pvec_surface(&foot, c2.centre, flat) &&
        COI_pvec_surface(&foot, c3.centre, flat))
        return flat;
    if (std::fabs(c1.radius - c2.radius) <= R && std::fabs(c1.radius - c3.radius) <= R)
        return cylinder(G, a, (c1.radius + c2.radius + c3.radius) / 3.0);

    const double h2 = dot(c2.centre - c1.centre, a), h3 = dot(c3.centre - c1.centre, a);
    const double e2 = c2.radius - c1.radius, e3 = c3.radius - c1.radius;
    const bool third = std::fabs(e2) <= std::fabs(e3);
    const double h = third ? h3 : h2, e = third ? e3 : e2;
    if (std::fabs(h3 * e2 - h2 * e3) < R * (e * e + h * h)) {
        // One cone: the radius grows along the axis. When the second
        // circle's pair leaves the direction open (h2 e2 near 0), the pair
        // the test used settles it.
        double hs = h2, es = e2;
        if (std::fabs(h2 * e2) <= R) {
            hs = h;
            es = e;
        }
        const double s = hs * es >= 0.0 ? 1.0 : -1.0;
        const double hypotenuse = std::sqrt(es * es + hs * hs);
        return cone(G, s * a, (c1.radius + c2.radius + c3.radius) / 3.0, std::fabs(es) / hypotenuse,
                    std::fabs(hs) / hypotenuse);
    }
    // The circle through (0, 0), (h2, e2), (h3, e3) in the (height, radius)
    // half-plane of circle 1 generates a torus, or a sphere.
    const double L2 = e2 * e2 + h2 * h2, L3 = e3 * e3 + h3 * h3;
    const double x0 = (L2 * e3 - L3 * e2) / (2.0 * (h2 * e3 - h3 * e2));
    const double y0 = (L2 * h3 - L3 * h2) / (2.0 * (h3 * e2 - h2 * e3));
    const double rho = std::sqrt(x0 * x0 + y0 * y0);
    const vector centre = c1.centre + x0 * a;
    const double major = y0 + c1.radius;
    if (std::fabs(major) > R) return torus(centre, a, major, rho);
    return sphere(centre, rho);
}

node* ICC__circles_parallel_axes(int* code, node* circle_2, const circle_data& c1, const circle_data& c2)
{
    chain c{code};
    const vector a = MAT_normalise(agreeing_sum(c1.normal, c2.normal));
    const vector M = 0.5 * (c1.centre + c2.centre);
    node* p = plane(M, a);  // left to the frame when not returned
    unsigned char partial = 0;
    if (COI_curve_surface(&partial, circle_2, p, false) != 0) return nullptr;
    add(c, p);
    if (std::fabs(c1.radius - c2.radius) > RES_linear()) return c.first;
    const vector D = c2.centre - c1.centre;
    add(c, torus(M, MAT_normalise(cross(a, D)), 0.5 * length(D), 0.5 * (c1.radius + c2.radius)));
    return c.first;
}

node* ICC__sphere_of_circles(const circle_data& c1, const circle_data& c2)
{
    vector P, P2;
    if (!closest_axis_points(P, P2, c1, c2) || !coincide(P, P2)) return nullptr;
    const vector d1 = c1.centre - P, d2 = c2.centre - P;
    const double rho1 = std::sqrt(c1.radius * c1.radius + dot(d1, d1));
    const double rho2 = std::sqrt(c2.radius * c2.radius + dot(d2, d2));
    if (std::fabs(rho1 - rho2) > RES_linear()) return nullptr;
    return sphere(P, rho1);
}

node* ICC__torus_of_meridians(const circle_data& c1, const circle_data& c2)
{
    const double R = RES_linear();
    if (std::fabs(c1.radius - c2.radius) > R) return nullptr;
    vector t = cross(c1.normal, c2.normal);
    const vector D = c2.centre - c1.centre;
    if (length(D) <= R) return nullptr;
    const double Dt = dot(D, t);
    if (Dt * Dt > dot(D, D) * dot(t, t) * RES_angular_squared()) return nullptr;
    t = MAT_normalise(t);
    const vector m = cross(t, c1.normal);
    const double mn = dot(m, c2.normal);
    if (std::fabs(mn) <= RES_small) return nullptr;
    const double s = dot(D, c2.normal) / mn;
    const vector Q = c1.centre + s * m;
    const double delta = length(Q - c2.centre);
    if (std::fabs(std::fabs(s) - delta) > R) return nullptr;
    return torus(Q, t, 0.5 * (delta + std::fabs(s)), 0.5 * (c1.radius + c2.radius));
}

bool equal_rounding(double p, double q) { return std::fabs(p - q) <= RES_relative || RES_equal_relative(p, q); }

// The first circle a parallel circle of the torus, the second a tube
// circle.
node* ICC__torus_of_parallel_and_meridian(const circle_data& c1, const circle_data& c2)
{
    const double ang2 = RES_angular_squared();
    const double nn = dot(c1.normal, c2.normal);
    const vector D = c2.centre - c1.centre;
    const double Dn = dot(D, c2.normal);
    if (nn * nn > ang2 || Dn * Dn > dot(D, D) * dot(c2.normal, c2.normal) * ang2) return nullptr;
    const vector v = c1.radius * cross(c1.normal, c2.normal);
    if (!equal_rounding(length(D + v), c2.radius) && !equal_rounding(length(D - v), c2.radius)) return nullptr;
    const double h = dot(D, c1.normal);
    const vector F = c1.centre + h * c1.normal;
    double major = length(c2.centre - F);
    const double r2 = c2.radius;
    if (major <= r2 && std::fabs(h) <= std::sqrt(r2 * r2 - major * major) && r2 * r2 >= h * h &&
        c1.radius <= std::sqrt(r2 * r2 - h * h))
        major = -major;  // the inner part of a self-intersecting torus
    return torus(F, c1.normal, major, r2);
}

node* ICC__circles_crossing_axes(int* code, const circle_data& c1, const circle_data& c2)
{
    *code = 0;
    chain c{code};
    add(c, ICC__sphere_of_circles(c1, c2));
    add(c, ICC__torus_of_meridians(c1, c2));
    if (c.first != nullptr) return c.first;
    add(c, ICC__torus_of_parallel_and_meridian(c1, c2));
    add(c, ICC__torus_of_parallel_and_meridian(c2, c1));
    return c.first;
}

node* ICC__three_parallel_lines(int* code, const vector points[3], vector mean_direction)
{
    *code = 1;
    vector centre, normal;
    double radius;
    if (ICC__circle_of_three_points(&centre, &radius, &normal, points)) return cylinder(centre, normal, radius);
    const vector G = (1.0 / 3.0) * (points[0] + points[1] + points[2]);
    vector across = points[1] - points[0];
    if (coincide(points[0], points[1])) across = points[2] - points[0];
    // Three copies of one line: any plane through it.
    if (coincide(points[0], points[1]) && coincide(points[0], points[2])) across = MAT_perpendicular(mean_direction);
    return plane(G, MAT_normalise(cross(mean_direction, across)));
}

node* ICC__cones_of_three_lines(int* code, vector apex, vector u1, vector u2, vector u3)
{
    *code = 0;
    chain c{code};
    const double T = std::fabs(dot(u3, cross(u1, u2)));
    for (const double s1 : {1.0, -1.0})
        for (const double s2 : {1.0, -1.0}) {
            const vector v1 = s1 * u1, v2 = s2 * u2, v3 = u3;
            const vector a = cross(v1, v2) + cross(v2, v3) + cross(v3, v1);
            const double L = length(a);
            if (L <= RES_small) continue;
            double cos_half = T / L;
            double sin_half =
                std::sqrt(std::fabs(2.0 * (1.0 - dot(v1, v2)) * (1.0 - dot(v2, v3)) * (1.0 - dot(v3, v1)))) / L;
            if (std::fabs(sin_half) > 1.0 || std::fabs(cos_half) > 1.0) continue;
            if (cos_half > 0.95)
                sin_half = std::sqrt(1.0 - cos_half * cos_half);
            else if (sin_half > 0.95)
                cos_half = std::sqrt(1.0 - sin_half * sin_half);
            const vector axis = (1.0 / L) * a;
            add(c, cone(apex, axis, 0.0, sin_half, cos_half));
            add(c, cone(apex, -axis, 0.0, sin_half, cos_half));
        }
    return c.first;
}

}  // namespace

bool ICC__circle_of_three_points(vector* centre, double* radius, vector* normal, const vector points[3])
{
    *centre = null_vector;
    *normal = null_vector;
    *radius = NULL_DOUBLE;
    const vector &P1 = points[0], &P2 = points[1], &P3 = points[2];
    if (coincide(P1, P2) || coincide(P2, P3) || coincide(P1, P3)) return false;
    const vector u = MAT_normalise(P2 - P1), w = MAT_normalise(P3 - P2);
    const vector uw = cross(u, w);
    if (dot(uw, uw) <= RES_angular_squared()) return false;
    const vector a = P2 - P1, b = P3 - P1;
    const vector ab = cross(a, b);
    const vector c = P1 + (1.0 / (2.0 * dot(ab, ab))) * cross(dot(a, a) * b - dot(b, b) * a, ab);
    const double r = length(P1 - c);
    if (r < RES_linear() || r > RES_ten_size()) return false;
    *centre = c;
    *normal = MAT_normalise(uw);
    *radius = r;
    return true;
}

node* ICC__surface_through_circles(int* code, const int* indices, int count, node* const* curves)
{
    *code = 0;
    if (count < 1) return nullptr;
    const circle_data c1 = circle_of(curves[indices[0]]);
    if (count == 1) {
        *code = 3;
        return plane(c1.centre, c1.normal);
    }
    const circle_data c2 = circle_of(curves[indices[1]]);
    vector p1, p2;
    if (!closest_axis_points(p1, p2, c1, c2)) {
        if (!coincide(p1, p2)) return ICC__circles_parallel_axes(code, curves[indices[1]], c1, c2);
        if (count == 2) return ICC__two_coaxial_circles(code, c1, c2);
        const circle_data c3 = circle_of(curves[indices[2]]);
        vector q1, q3;
        if (closest_axis_points(q1, q3, c1, c3)) return ICC__circles_crossing_axes(code, c1, c3);
        if (coincide(q1, q3)) return ICC__three_coaxial_circles(code, c1, c2, c3);
        return ICC__circles_parallel_axes(code, curves[indices[2]], c1, c3);
    }
    return ICC__circles_crossing_axes(code, c1, c2);
}

node* ICC__surface_through_lines(int* code, const int* indices, int count, node* const* curves)
{
    *code = 0;
    if (count < 1) return nullptr;
    const line_data l1 = line_of(curves[indices[0]]);
    if (count == 1) {
        *code = 3;
        return plane(l1.pvec, MAT_perpendicular(l1.direction));
    }
    const line_data l2 = line_of(curves[indices[1]]);
    vector Q1, Q2;
    const bool crossing = MAT_closest_points_on_lines(Q1, Q2, l1.pvec, l1.direction, l2.pvec, l2.direction);
    const double R = RES_linear();
    if (!crossing) {
        // Directions made to agree with the first line before averaging.
        const vector d2 = dot(l1.direction, l2.direction) >= 0.0 ? l2.direction : -l2.direction;
        if (count == 2) {
            *code = 3;
            // Two copies of one line: any plane through it.
            if (coincide(Q1, Q2)) return plane(l1.pvec, MAT_perpendicular(l1.direction));
            return plane(Q2, MAT_normalise(cross(Q1 - Q2, l1.direction + d2)));
        }
        node* third = curves[indices[2]];
        const line_data l3 = line_of(third);
        // The plain mean of the three unit directions: never zero, as the
        // first two are parallel.
        const vector mean = (1.0 / 3.0) * (l1.direction + l2.direction + l3.direction);
        if (parallel(l1.direction, l3.direction)) {
            const vector points[3] = {l1.pvec, MAT_project_point_on_line(l1.pvec, l2.pvec, l2.direction),
                                      MAT_project_point_on_line(l1.pvec, l3.pvec, l3.direction)};
            return ICC__three_parallel_lines(code, points, mean);
        }
        vector P13, P3;
        MAT_closest_points_on_lines(P13, P3, l1.pvec, l1.direction, l3.pvec, l3.direction);
        // With the first two lines opposed the mean runs along the third
        // line, and a third line through Q2 then leaves (Q2 - P3) along it
        // too: the normal comes from the two directions that cross.
        vector normal = cross(Q2 - P3, mean);
        if (parallel(Q2 - P3, mean)) normal = cross(l1.direction, l3.direction);
        node* p = plane((1.0 / 3.0) * (Q1 + Q2 + P13), MAT_normalise(normal));
        unsigned char partial = 0;
        for (int k = 0; k < 3; ++k)
            if (COI_curve_surface(&partial, curves[indices[k]], p, false) == 3) {
                GDS_delete_node(p);
                return nullptr;
            }
        *code = 1;
        return p;
    }
    if (length(Q1 - Q2) > R) return nullptr;  // skew
    node* p = plane(Q2, MAT_normalise(cross(l1.direction, l2.direction)));
    if (count == 2) {
        *code = 3;
        return p;
    }
    node* third = curves[indices[2]];
    if (lies_in(third, p)) {
        *code = 1;
        return p;
    }
    GDS_delete_node(p);
    const line_data l3 = line_of(third);
    vector P13, P3;
    if (!MAT_closest_points_on_lines(P13, P3, l1.pvec, l1.direction, l3.pvec, l3.direction)) return nullptr;
    if (!coincide(P13, P3) || !coincide(P13, Q1)) return nullptr;
    return ICC__cones_of_three_lines(code, Q1, l1.direction, l2.direction, l3.direction);
}
