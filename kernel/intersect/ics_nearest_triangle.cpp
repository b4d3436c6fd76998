// Nearest points of triangulations: the closest point of one triangle to a
// point, with its surface parameters interpolated over the triangle, and
// the nearest point over the triangles of a parameter box.
//
// Invariants:
// - the closest point handed back lies on the triangle (its interior or
//   its edges), so a distance measured to it never understates the
//   distance to the triangle;
// - u and v come from the point's coordinates in the triangle's own basis
//   and are null when the triangle has no area;
// - a triangle's normal and centre are filled the first time they are
//   needed and never changed afterwards.
#include "kernel/intersect/ics.h"

#include "kernel/facet/pwl.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// The point of the segment ab nearest to p.
vector closest_on_segment(vector p, vector a, vector b)
{
    const vector e = b - a;
    const double ee = dot(e, e);
    if (ee <= 0.0) return a;
    const double f = std::clamp(dot(p - a, e) / ee, 0.0, 1.0);
    return a + f * e;
}

double squared(vector v) { return dot(v, v); }

// The nearest of the three edges' closest points to p.
vector closest_on_edges(vector p, const vector corner[3])
{
    vector best = closest_on_segment(p, corner[0], corner[1]);
    for (int i = 1; i < 3; ++i) {
        const vector q = closest_on_segment(p, corner[i], corner[(i + 1) % 3]);
        if (squared(p - q) < squared(p - best)) best = q;
    }
    return best;
}

}  // namespace

void ICS__triangle_closest_point(vector* out, double* u, double* v, pwl_triangle* triangle,
                                 const pwl_approximation* vertex_data, vector point)
{
    const pwl_surface_tail& s = vertex_data->surface;
    if (vector_is_null(triangle->normal)) PWL_triangle_normal(triangle, &s.points);
    if (vector_is_null(triangle->centroid)) PWL_triangle_sphere(triangle, &s.points);
    const vector corner[3] = {s.points[triangle->vertices[0]], s.points[triangle->vertices[1]],
                              s.points[triangle->vertices[2]]};
    const vector n = triangle->normal;

    // The foot on the plane when it lies inside the triangle; otherwise the
    // nearest point of the edges. A foot beyond one edge, alongside it,
    // thus lands on that edge's line; one beyond a corner lands on the
    // corner rather than on an edge's line outside the triangle.
    vector q = closest_on_edges(point, corner);
    if (squared(n) > 0.0) {
        const vector foot = point - dot(point - triangle->centroid, n) * n;
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i)
            inside = dot(foot - corner[i], cross(n, corner[(i + 1) % 3] - corner[i])) >= 0.0;
        if (inside) q = foot;
    }
    *out = q;

    if (u == nullptr && v == nullptr) return;
    if (u != nullptr) *u = NULL_DOUBLE;
    if (v != nullptr) *v = NULL_DOUBLE;
    const vector e1 = corner[1] - corner[0];
    const vector e2 = corner[2] - corner[0];
    const vector d = q - corner[0];
    const double g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
    const double det = g11 * g22 - g12 * g12;
    if (det <= RES_relative * g11 * g22 || det <= 0.0) return;
    const double r1 = dot(d, e1), r2 = dot(d, e2);
    const double a = (r1 * g22 - r2 * g12) / det;
    const double b = (r2 * g11 - r1 * g12) / det;
    const int i0 = triangle->vertices[0], i1 = triangle->vertices[1], i2 = triangle->vertices[2];
    if (u != nullptr && s.u_parms != nullptr)
        *u = s.u_parms[i0] + a * (s.u_parms[i1] - s.u_parms[i0]) + b * (s.u_parms[i2] - s.u_parms[i0]);
    if (v != nullptr && s.v_parms != nullptr)
        *v = s.v_parms[i0] + a * (s.v_parms[i1] - s.v_parms[i0]) + b * (s.v_parms[i2] - s.v_parms[i0]);
}

void ICS__nearest_triangle(vector* out, double* u, double* v, pwl_approximation* triangulation, vector point,
                           const interval* u_interval, const interval* v_interval, bool selected_only)
{
    *out = null_vector;
    if (u != nullptr) *u = NULL_DOUBLE;
    if (v != nullptr) *v = NULL_DOUBLE;
    pwl_surface_tail& s = triangulation->surface;
    const interval u_wanted =
        u_interval != nullptr && !interval_is_null(*u_interval) ? *u_interval : s.parameter_box.u;
    const interval v_wanted =
        v_interval != nullptr && !interval_is_null(*v_interval) ? *v_interval : s.parameter_box.v;

    const double ten_size = RES_ten_size();
    double best = ten_size * ten_size;
    pwl_triangle* nearest = nullptr;
    vector nearest_point = null_vector;
    for (int k = 0; k < s.n_triangles; ++k) {
        pwl_triangle* triangle = &s.triangles[k];
        if (selected_only && triangle->flag == 0) continue;
        interval tu{}, tv{};
        PWL_triangle_parm_ranges(&tu, &tv, triangle, s.u_parms, s.v_parms);
        interval joined_u = u_wanted;
        interval joined_v = v_wanted;
        if (!ICS__periodic_union(&joined_u, tu.low, tu.high, s.u_period) ||
            !ICS__periodic_union(&joined_v, tv.low, tv.high, s.v_period))
            continue;
        vector q{};
        ICS__triangle_closest_point(&q, nullptr, nullptr, triangle, triangulation, point);
        const double d2 = squared(point - q);
        if (d2 < best) {
            best = d2;
            nearest = triangle;
            nearest_point = q;
        }
    }
    if (nearest == nullptr) return;
    *out = nearest_point;
    if (u != nullptr || v != nullptr) {
        vector again{};
        ICS__triangle_closest_point(&again, u, v, nearest, triangulation, point);
    }
}
