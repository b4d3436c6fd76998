// Blends on charted intersection spines for the blend-spine tests and the
// spine-range benchmark: the circle where a cylinder about the z axis meets
// the plane z = 0, and the ellipse where the unit cylinder meets the plane
// z = sqrt(3) y (semi-axes 1 along x and 2 in the plane; radius of
// curvature 4 at (+-1, 0, 0) and 0.5 at the far ends). Each chart holds
// exact points of the curve with their tangents and surface parameters;
// its parameters start at a base of the caller's choosing.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"

#include <cmath>
#include <functional>
#include <vector>

namespace blend_spine_test {

inline node* node_of(void* p) { return static_cast<node*>(p); }

struct curve_point {
    vector point;
    vector tangent;
};

// An intersection of the two surfaces charted at `n` points of the curve
// at angles a0 + i (a1 - a0) / (n - 1). A closed chart (`closed`: a1 is a0
// plus a full turn) repeats its first point last and shares one "H" limit;
// an open one has "L" limits at its ends. The hvecs' parameters are left
// to chord lengths from `base_parameter`, or with `step` set are base +
// i step. Null when a point cannot be parameterised on a surface.
inline INTERSECTION_s* charted_intersection(node* first, node* second, const std::function<curve_point(double)>& at,
                                            double a0, double a1, int n, bool closed, double base_parameter,
                                            int perm = DS_temporary, double step = NULL_DOUBLE)
{
    std::vector<hvec> hvecs;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = a0 + (a1 - a0) * i / (n - 1);
        const curve_point c = at(closed && i == n - 1 ? a0 : a);
        hvec h{};
        h.pvec = c.point;
        h.tangent = MAT_normalise(c.tangent);
        h.t = step == NULL_DOUBLE ? NULL_DOUBLE : base_parameter + i * step;
        svec on_first{first, h.pvec, NULL_DOUBLE, NULL_DOUBLE}, on_second{second, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&on_first) == 2 || QSU_parameterise_svec(&on_second) == 2) return nullptr;
        h.u[0] = on_first.u, h.v[0] = on_first.v, h.u[1] = on_second.u, h.v[1] = on_second.v;
        if (i > 0) largest = std::max(largest, QCU_hvec_chord_deviation(&hvecs.back(), &h));
        hvecs.push_back(h);
    }
    INTERSECTION_s* curve = closed ? GDS_create_intersection(first, second, 'H', &hvecs.front(), '_', nullptr, perm)
                                   : GDS_create_intersection(first, second, 'L', &hvecs.front(), 'L', &hvecs.back(),
                                                             perm);
    const double errors[2] = {1e-9, 1e-9};
    curve->chart = GDS_create_chart(n, largest, 1e-3, errors, base_parameter, 1.0, perm);
    if (perm != DS_permanent) DS_reincarnate(curve->chart, 2, node_of(curve));
    for (int i = 0; i < n; ++i) GDS_hvecs(curve->chart->hvec)[i] = hvecs[static_cast<size_t>(i)];
    return curve;
}

inline node* z_cylinder(double radius, int perm = DS_temporary)
{
    return node_of(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, radius, '+', perm, {1, 0, 0}));
}

inline node* plane_through_origin(vector normal, int perm = DS_temporary)
{
    return node_of(GDS_create_plane({0, 0, 0}, MAT_normalise(normal), perm, {1, 0, 0}));
}

// The normal of the tilted plane z = sqrt(3) y.
inline const vector tilted_normal{0, -std::sqrt(3.0) / 2, 0.5};

inline curve_point on_circle(double radius, double a)
{
    return {{radius * std::cos(a), radius * std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}};
}

inline curve_point on_ellipse(double a)
{
    const double r3 = std::sqrt(3.0);
    return {{std::cos(a), std::sin(a), r3 * std::sin(a)}, {-std::sin(a), std::cos(a), r3 * std::cos(a)}};
}

// The circle of the given radius, charted over angles [a0, a1].
inline INTERSECTION_s* circle_spine(double radius, double a0, double a1, int n, bool closed, double base,
                                    int perm = DS_temporary)
{
    return charted_intersection(z_cylinder(radius, perm), plane_through_origin({0, 0, 1}, perm),
                                [radius](double a) { return on_circle(radius, a); }, a0, a1, n, closed, base, perm);
}

// The ellipse, charted over angles [a0, a1].
inline INTERSECTION_s* ellipse_spine(double a0, double a1, int n, bool closed, double base, int perm = DS_temporary,
                                     double step = NULL_DOUBLE)
{
    return charted_intersection(z_cylinder(1.0, perm), plane_through_origin(tilted_normal, perm), on_ellipse, a0, a1,
                                n, closed, base, perm, step);
}

// The same ellipse with the plane first: the direction the two surfaces
// give it (first normal x second normal) then runs along its chart, as on
// a marched intersection, so that it can be marched on beyond its ends.
inline INTERSECTION_s* marched_ellipse_spine(double a0, double a1, int n, bool closed, double base,
                                             int perm = DS_temporary, double step = NULL_DOUBLE)
{
    return charted_intersection(plane_through_origin(tilted_normal, perm), z_cylinder(1.0, perm), on_ellipse, a0, a1,
                                n, closed, base, perm, step);
}

// A rolling-ball blend of the given range on both sides, whose sides are
// the spine's own surfaces (so that the contact directions are their
// normals wherever they are taken).
inline BLENDED_EDGE_s* blend_on(INTERSECTION_s* spine, double range, int perm = DS_temporary)
{
    return GDS_create_blended_edge({spine->surface[0], range, 1.0, 'R'}, {spine->surface[1], range, 1.0, 'R'},
                                   node_of(spine), '_', nullptr, nullptr, '+', perm);
}

}  // namespace blend_spine_test
