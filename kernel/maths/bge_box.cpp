// Bounds from control polygons: boxes of control points in every vertex
// layout of NURBS data, the tighter box of a chain of Bezier segments,
// direction cones that grow one direction at a time, the equal-weights test,
// midpoint refinement of a control polygon, and the point of an
// intersection curve on one of its surfaces.
//
// Invariants:
// - A control point of `dim` values counts by its Cartesian point: the
//   leading min(3, dim - 1) values over the weight when rational, the
//   leading min(3, dim) values otherwise; missing coordinates are 0.
// - The box of a set of control points holds every curve or surface point
//   that is a convex combination of them (the convex-hull property).
// - An empty cone has a null cosine; once its cosine is -1 (every
//   direction) no direction changes it.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qcu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_BOX";

// Tolerance of a cone's cosine at 1 (one direction) and at -1 (all).
constexpr double cone_end_tolerance = 1e-15;

// The coordinates a layout carries: 1 to 3.
int coordinates_of(int dim, bool rational)
{
    const int values = rational ? dim - 1 : dim;
    return values < 3 ? values : 3;
}

// The Cartesian point of control point i.
vector point_of(const double* points, int i, int dim, bool rational)
{
    const double* p = points + static_cast<long long>(i) * dim;
    double c[3] = {0.0, 0.0, 0.0};
    const int count = coordinates_of(dim, rational);
    for (int k = 0; k < count; ++k) c[k] = p[k];
    if (rational) {
        const double w = p[dim - 1];
        for (int k = 0; k < count; ++k) c[k] /= w;
    }
    return {c[0], c[1], c[2]};
}

void widen(interval& range, double value)
{
    if (value < range.low) range.low = value;
    if (value > range.high) range.high = value;
}

// Widens the axes that the layout carries.
void widen_box(box& b, vector p, int coordinates)
{
    widen(b.x, p.x);
    if (coordinates > 1) widen(b.y, p.y);
    if (coordinates > 2) widen(b.z, p.z);
}

box box_of_point(vector p) { return {{p.x, p.x}, {p.y, p.y}, {p.z, p.z}}; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector zero_tiny_components(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// The midpoint-refined polygon's halves; `stride` values per point.
void split_into(double* first, double* second, const double* polygon, int stride, int n)
{
    // Refined point r of 2n - 1: even r are the polygon's points, odd r the
    // midpoints of its legs. The first half is r = 0 ... n - 1, the second
    // r = n - 1 ... 2n - 2.
    auto refined = [&](int r, double* out) {
        const double* a = polygon + (r / 2) * stride;
        if (r % 2 == 0) {
            std::memcpy(out, a, sizeof(double) * stride);
        } else {
            for (int k = 0; k < stride; ++k) out[k] = 0.5 * (a[k] + a[k + stride]);
        }
    };
    for (int r = 0; r < n; ++r) refined(r, first + r * stride);
    for (int r = 0; r < n; ++r) refined(n - 1 + r, second + r * stride);
}

void refine_into(double* out, const double* polygon, int stride, int n, int levels, double* scratch)
{
    const int size = n * stride;
    if (levels == 0) {
        std::memcpy(out, polygon, sizeof(double) * size);
        return;
    }
    double* first = scratch;
    double* second = scratch + size;
    split_into(first, second, polygon, stride, n);
    const long long half = (1LL << (levels - 1)) * size;
    refine_into(out, first, stride, n, levels - 1, scratch + 2 * size);
    refine_into(out + half, second, stride, n, levels - 1, scratch + 2 * size);
}

}  // namespace

box BGE_box_of_vertices(int n, int dim, const double* points, bool rational)
{
    const int coordinates = coordinates_of(dim, rational);
    box b = box_of_point(point_of(points, 0, dim, rational));
    for (int i = 1; i < n; ++i) widen_box(b, point_of(points, i, dim, rational), coordinates);
    return b;
}

void BGE_extend_box_by_vertices(box* b, int n, int dim, const double* points, bool rational)
{
    const int coordinates = coordinates_of(dim, rational);
    for (int i = 0; i < n; ++i) widen_box(*b, point_of(points, i, dim, rational), coordinates);
}

void BGE_extend_box_by_point(box* b, double x, double y, double z) { widen_box(*b, {x, y, z}, 3); }

box BGE_box_of_bezier_polygon(int n, int dim, const double* points, bool rational, int d)
{
    if (rational || d <= 1 || n % d != 1) return BGE_box_of_vertices(n, dim, points, rational);
    // A chain is boxed only in the plain layouts of two or three values.
    if (dim != 2 && dim != 3) return null_box;
    const int coordinates = coordinates_of(dim, false);
    box b = box_of_point(point_of(points, 0, dim, false));
    for (int i = d; i < n; i += d) widen_box(b, point_of(points, i, dim, false), coordinates);
    for (int i = 0; i + 1 < n; ++i) {
        const vector mid = 0.5 * (point_of(points, i, dim, false) + point_of(points, i + 1, dim, false));
        widen_box(b, mid, coordinates);
    }
    return b;
}

void BGE_extend_direction_cone(direction_cone* cone, vector v)
{
    if (cone->cosine == NULL_DOUBLE) {
        cone->axis = v;
        cone->cosine = 1.0;
        return;
    }
    const double c = cone->cosine;
    const vector axis = zero_tiny_components(MAT_normalise_scaled(cone->axis));
    v = zero_tiny_components(MAT_normalise_scaled(v));
    const vector normal = zero_tiny_components(cross(axis, v));
    const double d = dot(v, axis);
    if (dot(normal, normal) <= dot(axis, axis) * dot(v, v) * RES_angular_squared()) {
        if (d <= 0.0) cone->cosine = -1.0;
        return;
    }
    if (std::fabs(c + 1.0) <= cone_end_tolerance || d >= c) return;

    // w: the edge of the old cone farthest from v, in the plane of both.
    vector w = axis;
    double s = 0.0;
    const double sin_d = AGA_sqrt(1.0 - d * d);
    if (std::fabs(c - 1.0) > cone_end_tolerance) {
        s = AGA_sqrt(1.0 - c * c);
        w = MAT_normalise((d + sin_d * c / s) * axis - v);
    }
    const vector m = v + w;
    const double m_length = length_of(m);
    vector new_axis;
    if (m_length <= RES_angular()) {
        // v and w opposite: the new axis is perpendicular to both, in their plane.
        new_axis = MAT_normalise(cross(w, MAT_normalise(cross(v, axis))));
        if (dot(new_axis, axis) < 0.0) new_axis = -new_axis;
    } else {
        new_axis = (1.0 / m_length) * m;
    }
    if (d < 0.0 && d * s + sin_d * c < -RES_angular()) new_axis = -new_axis;  // wider than a half-space
    cone->axis = new_axis;
    cone->cosine = dot(v, new_axis);
}

bool BGE_weights_equal(const double* values, int n, int s)
{
    const double first = values[s - 1];
    for (int i = 2; i <= n; ++i)
        if (std::fabs(values[i * s - 1] - first) > RES_linear()) return false;
    return true;
}

void BGE_split_polygon(double* first, double* second, const double* polygon, bool rational, int n)
{
    split_into(first, second, polygon, rational ? 4 : 3, n);
}

void BGE_refine_polygon(BSPLINE_VERTICES_s* out, const double* polygon, bool rational, int n, int levels)
{
    const int stride = rational ? 4 : 3;
    const long long needed = levels >= 0 && levels < 24 ? (1LL << levels) * n * stride : -1;
    if (n < 1 || needed < 0 || needed > DS_variable_length(out))
        ERR_report(module_name, file_label, "BGE_refine_polygon", ERR_severe, 0,
                   "refined polygon does not fit: $d levels of $d points", levels, n);
    DS_log_if_old(reinterpret_cast<node*>(out));
    // Each level keeps two halves on the way down: 2 n points per level.
    auto* scratch = static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double)) * 2 * n * stride * (levels + 1)));
    refine_into(out->vertices, polygon, stride, n, levels, scratch);
    BGE_free(scratch);
}

bool QCU_intersection_svec(const intersection_point* record, svec* s)
{
    const bool first_known = record->u[0] != NULL_DOUBLE && record->v[0] != NULL_DOUBLE;
    const bool second_known = record->u[1] != NULL_DOUBLE && record->v[1] != NULL_DOUBLE;
    node* curve = record->point.curve;
    if ((!first_known && !second_known) || curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return false;
    const auto* intersection = reinterpret_cast<const INTERSECTION_s*>(curve);
    int side = -1;
    if (s->surface == intersection->surface[0] && first_known) {
        side = 0;
    } else if (s->surface == intersection->surface[1] && second_known) {
        side = 1;
    }
    if (side < 0) return false;
    s->u = record->u[side];
    s->v = record->v[side];
    s->pvec = record->point.pvec;
    return true;
}

bool BGE_vertex_window(int* first_vertex, int* count, const BGE_mult* m, int p, int n_knots, int n_vertices,
                       int first, int last)
{
    if (first == NULL_INT) {
        *first_vertex = 0;
        *count = n_vertices;
        return true;
    }
    if (first < 0 || last < first || last >= n_knots) return false;
    int tail = 0;
    for (int i = last; i < n_knots; ++i) tail += m[i];
    if (tail < p + 1) return false;
    int first_knot = 0;
    int last_knot = 0;
    int first_mult = 0;
    int last_mult = 0;
    BGE_extract_init(m, p, first, last, &first_knot, &last_knot, count, &first_mult, &last_mult);
    *first_vertex = BGE_mult_sum(m, first_knot) - first_mult;
    return true;
}
