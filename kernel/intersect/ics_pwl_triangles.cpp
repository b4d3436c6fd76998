// A polyline against a triangulation: every segment/triangle pair that
// comes within a tolerance becomes a hit record, in segment order.
//
// The tests run cheapest first: triangles are selected once against the
// box of interest before the segment loop, a segment away from the box is
// skipped whole, and each pair passes the bounding-sphere test and then
// the exact test with the wide tolerance before the narrow one.
//
// Invariants:
// - the calling thread's `RES_linear` is the session's for the length of
//   `ICS__polyline_x_triangles` and is the caller's again on every way out,
//   an unwinding failure included;
// - a triangle's hit flag is set exactly when some segment hit it in the
//   last call over its triangulation;
// - a hit's ranges lie in [0, 1] of its segment before the segment index
//   is added.
#include "kernel/intersect/ics.h"

#include "kernel/facet/pwl.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

double length_of(vector v) { return std::sqrt(dot(v, v)); }

void fill_normal_and_sphere(pwl_triangle* triangle, const pwl_approximation* vertex_data)
{
    if (vector_is_null(triangle->normal)) PWL_triangle_normal(triangle, &vertex_data->surface.points);
    if (vector_is_null(triangle->centroid) || triangle->radius == NULL_DOUBLE)
        PWL_triangle_sphere(triangle, &vertex_data->surface.points);
}

// Whether the boxes of the segments ab and pq overlap once the second is
// grown by the tolerance.
bool boxes_overlap(vector a, vector b, vector p, vector q, double tolerance)
{
    const auto axis = [&](double a1, double b1, double p1, double q1) {
        return std::min(p1, q1) - tolerance <= std::max(a1, b1) && std::min(a1, b1) <= std::max(p1, q1) + tolerance;
    };
    return axis(a.x, b.x, p.x, q.x) && axis(a.y, b.y, p.y, q.y) && axis(a.z, b.z, p.z, q.z);
}

}  // namespace

bool ICS__point_in_triangle(vector point, vector v0, vector v1, vector v2, vector normal)
{
    const vector corner[3] = {v0, v1, v2};
    for (int i = 0; i < 3; ++i) {
        const vector edge = corner[(i + 1) % 3] - corner[i];
        if (dot(cross(edge, normal), point - corner[i]) > RES_relative) return false;
    }
    return true;
}

bool ICS__segment_near_sphere(vector p0, vector p1, vector centre, double radius)
{
    if (length_of(p0 - centre) <= radius || length_of(p1 - centre) <= radius) return true;
    const vector d = p1 - p0;
    const double length = length_of(d);
    const double t = RES_linear();
    if (length <= 0.0) return false;
    const double along = dot(centre - p0, d) / length;
    if (along < -t || along > length + t) return false;
    // Lengths are compared squared with squared lengths: a segment no
    // longer than `RES_linear` has no line of its own to measure from.
    if (!(length * length > RES_linear_squared())) return false;
    return length_of(cross(centre - p0, d)) / length < radius;
}

bool ICS__segment_x_triangle(double* low, double* high, double* side, vector p0, vector p1, double length,
                             const pwl_approximation* vertex_data, pwl_triangle* triangle, double tolerance)
{
    *low = *high = *side = NULL_DOUBLE;
    fill_normal_and_sphere(triangle, vertex_data);
    const vector* points = vertex_data->surface.points;
    const vector v[3] = {points[triangle->vertices[0]], points[triangle->vertices[1]],
                         points[triangle->vertices[2]]};
    const vector n = triangle->normal;
    const vector centre = triangle->centroid;
    const double t = tolerance;
    const double lin = RES_linear();

    const double hA = dot(centre - p0, n);
    const double hB = dot(centre - p1, n);
    const bool parallel = std::fabs(hA - hB) <= lin;
    if (hA * hB > 0.0 && std::fabs(hA) > t && std::fabs(hB) > t) return false;

    const double unset = RES_ten_size();
    double lo = unset;
    double hi = -unset;
    const auto widen = [&](double a, double b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    };
    const double given_length = length;
    for (int i = 0; i < 3; ++i) {
        const vector a = v[i], b = v[(i + 1) % 3];
        if (!boxes_overlap(a, b, p0, p1, t)) continue;
        ICS_approach approach{};
        if (ICS__segment_approach(&approach, p0, p1, a, b, t, &given_length)) widen(approach.low_1, approach.high_1);
    }
    if (!parallel) {
        for (const double f : {(hA + t) / (hA - hB), (hA - t) / (hA - hB)}) {
            if (f < 0.0 || f > 1.0) continue;
            if (ICS__point_in_triangle(p0 + f * (p1 - p0), v[0], v[1], v[2], n)) widen(f, f);
        }
    }
    if (std::fabs(hA) <= t + lin && ICS__point_in_triangle(p0, v[0], v[1], v[2], n)) widen(0.0, 0.0);
    if (std::fabs(hB) <= t + lin && ICS__point_in_triangle(p1, v[0], v[1], v[2], n)) widen(1.0, 1.0);
    if (lo == unset || hi == -unset) return false;

    *side = parallel || length <= 0.0 ? 0.0 : (hA - hB) / length;
    if (0.5 * length <= lin) {
        lo = 0.0;
        hi = 1.0;
    }
    *low = lo;
    *high = hi;
    return true;
}

bool ICS__triangle_near_box(pwl_triangle* triangle, const pwl_approximation* vertex_data, box region,
                            double tolerance)
{
    const vector* points = vertex_data->surface.points;
    const vector a = points[triangle->vertices[0]], b = points[triangle->vertices[1]],
                 c = points[triangle->vertices[2]];
    const auto axis = [&](double pa, double pb, double pc, interval range) {
        return std::min({pa, pb, pc}) - tolerance < range.high && std::max({pa, pb, pc}) + tolerance > range.low;
    };
    if (!axis(a.x, b.x, c.x, region.x) || !axis(a.y, b.y, c.y, region.y) || !axis(a.z, b.z, c.z, region.z))
        return false;
    fill_normal_and_sphere(triangle, vertex_data);
    const vector o = triangle->centroid;
    const box moved{{region.x.low - o.x, region.x.high - o.x},
                    {region.y.low - o.y, region.y.high - o.y},
                    {region.z.low - o.z, region.z.high - o.z}};
    const interval heights = AGA_box_dot_vector(moved, triangle->normal);
    return heights.low - tolerance < 0.0 && heights.high + tolerance > 0.0;
}

ICS_hit* ICS__polyline_x_triangles(ICS_hit_pool* pool, const pwl_approximation* polyline,
                                   pwl_approximation* triangulation, box region)
{
    const double tol = RES_linear() + polyline->dtol + triangulation->dtol;
    const double wide = 1.5 * tol;
    const RES_linear_scope session_precision(RES_session_linear());
    if (!session_precision.accepted()) return nullptr;

    const pwl_full_polyline& p = polyline->curve.polyline;
    pwl_surface_tail& s = triangulation->surface;
    if (p.points == nullptr || p.n < 1 || s.triangles == nullptr || s.n_triangles < 1) return nullptr;
    if (interval_is_null(region.x)) region = RES_size_box();

    const int n_triangles = s.n_triangles;
    DS_scratch_array<unsigned char, 50> selected(n_triangles);
    unsigned char* chosen = selected.data();
    for (int k = 0; k < n_triangles; ++k) {
        s.triangles[k].flag = 0;
        chosen[k] = ICS__triangle_near_box(&s.triangles[k], triangulation, region, wide) ? 1 : 0;
    }

    ICS_hit* head = nullptr;
    ICS_hit* previous = nullptr;
    for (int i = 0; i < p.n; ++i) {
        const vector p0 = p.points[i], p1 = p.points[i + 1];
        if (COI_boxes_clash(p0, p1, wide, region, NULL_DOUBLE) == 2) continue;
        const double length = length_of(p1 - p0);
        for (int k = 0; k < n_triangles; ++k) {
            if (chosen[k] == 0) continue;
            pwl_triangle* triangle = &s.triangles[k];
            fill_normal_and_sphere(triangle, triangulation);
            if (!ICS__segment_near_sphere(p0, p1, triangle->centroid, triangle->radius + wide)) continue;
            ICS_hit hit{};
            if (!ICS__segment_x_triangle(&hit.range.low, &hit.range.high, &hit.side, p0, p1, length, triangulation,
                                         triangle, wide))
                continue;
            triangle->flag = 1;
            double inner_side = NULL_DOUBLE;
            ICS__segment_x_triangle(&hit.inner_range.low, &hit.inner_range.high, &inner_side, p0, p1, length,
                                    triangulation, triangle, tol);
            if (inner_side != NULL_DOUBLE) hit.side = inner_side;
            PWL_triangle_parm_ranges(&hit.u_interval, &hit.v_interval, triangle, s.u_parms, s.v_parms);
            hit.triangle = k;
            previous = ICS__add_hit(&head, pool, &hit, static_cast<double>(i), previous);
        }
    }
    return head;
}
