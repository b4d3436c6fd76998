// Surfaces and requests for the two-surface relaxation tests: a rational
// quarter cylinder whose intersections with planes and silhouettes are
// known in closed form, bicubic patches for general points, and the
// two-surface request records.
#pragma once

#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <vector>

namespace two_surface {

inline node* as_node(void* p) { return static_cast<node*>(p); }

inline node* plane(vector root, vector normal)
{
    return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector));
}

inline node* sphere(vector centre, double radius)
{
    return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
}

inline node* silhouette(node* surface, bool from_infinity, vector eye)
{
    return as_node(GDS_create_silh_surf(surface, GDS_view{from_infinity, eye}, '+', DS_temporary));
}

// A bilinear B-surface through four corners: P(u, v) = (1-u)(1-v) a +
// (1-u)v b + u(1-v) c + uv d over [0, 1]^2.
inline node* bilinear(vector a, vector b, vector c, vector d)
{
    const double v[] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                '+', DS_temporary));
}

// The plane z = h as a bilinear B-surface over x and y from -2 to 2:
// (u, v) = ((x + 2)/4, (y + 2)/4).
inline node* b_plane(double h)
{
    return bilinear({-2, -2, h}, {-2, 2, h}, {2, -2, h}, {2, 2, h});
}

// The quarter cylinder of radius 1 about z as a rational B-surface: u round
// the arc from x to y, v along z from -1 to 1 (z = -1 + 2v), both over
// [0, span]; its normal points outwards.
inline node* quarter_cylinder(double span = 1.0)
{
    const double w = std::sqrt(0.5);
    std::vector<double> v;
    const double arc[3][3] = {{1, 0, 1}, {w, w, w}, {0, 1, 1}};
    for (const auto& p : arc)
        for (double z : {-1.0, 1.0}) v.insert(v.end(), {p[0], p[1], z * p[2], p[2]});
    const double k[] = {0, span};
    const int um[] = {3, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 3, 2, v.data(), 2, 2, k, k, um, vm, false, false, false, false,
                                                true, 4, '+', DS_temporary));
}

// A bicubic patch over x, y in [-1, 1] with z a smooth bump; `shift`
// tilts and lifts it so that two of them cross.
inline node* bicubic(double shift = 0.0)
{
    std::vector<double> v;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x = -1 + 2.0 * i / 3, y = -1 + 2.0 * j / 3;
            v.insert(v.end(), {x, y, 0.3 * std::sin(1.0 + i) * std::cos(0.5 * j) + shift * (0.4 * x - 0.7 * y)});
        }
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_temporary));
}

inline vector point_at(node* surface, double u, double v)
{
    svec s{};
    QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
    return s.pvec;
}

// The u of the quarter cylinder at the angle (radians from x) by
// bisection over [0, span].
inline double u_at_angle(node* cylinder, double angle, double span = 1.0)
{
    double low = 0.0, high = span;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        const vector p = point_at(cylinder, mid, 0.5 * span);
        (std::atan2(p.y, p.x) < angle ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

inline double v_at_height(double z, double span = 1.0) { return 0.5 * (z + 1.0) * span; }

// A two-surface request: both records relax from Q with plane normal N.
struct request {
    REL_su_est_s records[2];
};

inline request make_request(node* a, node* b, vector Q, vector N = null_vector, double ua = NULL_DOUBLE,
                            double va = NULL_DOUBLE, double ub = NULL_DOUBLE, double vb = NULL_DOUBLE)
{
    request r{};
    REL_init_su_est(&r.records[0], a, Q, null_vector, ua, va, N, false);
    REL_init_su_est(&r.records[1], b, Q, null_vector, ub, vb, N, false);
    return r;
}

}  // namespace two_surface
