// B-surfaces from swept and spun B-curve profiles, and the rational cubic
// segment of a circular arc.
//
// A sweep is exact as a linear (or, on request, cubic) B-spline in v; a spin
// is exact as one or two rational cubic Bezier segments of circular arcs in
// v, each with weights 1, g, g, 1 where g = (1 + 2 cos(phi/2))/3 for the
// segment angle phi. Invariants:
// - only 3-D profiles are built; any other is reported and nothing is
//   written, so the writes never pass the sizes the sizing functions give;
// - every node of the target is logged before its first change;
// - the inner control points of an arc lie along the turn: the tangent at p
//   is a x (p - c), the direction in which the rotation moves p, of length
//   the radius.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "BSU_SWEEP_SPIN";
constexpr int form_swept = 11;
constexpr int form_spun = 8;

// A segment of a spin: its sine and cosine, and how many of them.
struct spin_segments {
    int count;
    double sn;
    double cs;
    bool full_turn;
};

// One segment up to a half turn, two half turns for a full turn, else two
// segments of half the angle.
spin_segments segments_of(double s, double c)
{
    const double tol = RES_angular();
    if (s >= -tol && (s >= tol || c <= 0)) return {1, s, c, false};
    if (std::fabs(s) < tol && c > 0) return {2, 0.0, -1.0, true};
    if (c >= std::fabs(s)) {
        const double half_cos = -AGA_sqrt((c + 1) / 2);
        return {2, s / (2 * half_cos), half_cos, false};
    }
    const double half_sin = AGA_sqrt((1 - c) / 2);
    return {2, half_sin, s / (2 * half_sin), false};
}

bool profile_is_3d(const NURBS_CURVE_s* profile, const char* routine)
{
    if (profile->vertex_dim == (profile->rational ? 4 : 3)) return true;
    ERR_report("BSU", file_label, routine, ERR_mild_internal, 0, "Unexpected curve dimension");
    return false;
}

void log_target(NURBS_SURF_s* surface)
{
    DS_log_if_old(reinterpret_cast<node*>(surface));
    DS_log_if_old(reinterpret_cast<node*>(surface->bspline_vertices));
    DS_log_if_old(reinterpret_cast<node*>(surface->u_knots));
    DS_log_if_old(reinterpret_cast<node*>(surface->u_knot_mult));
    DS_log_if_old(reinterpret_cast<node*>(surface->v_knots));
    DS_log_if_old(reinterpret_cast<node*>(surface->v_knot_mult));
}

// The u direction of the surface is the profile's; there are no
// multiplicity sums.
void copy_u_direction(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile)
{
    surface->u_degree = profile->degree;
    surface->n_u_vertices = profile->n_vertices;
    surface->n_u_knots = profile->n_knots;
    surface->u_knot_type = profile->knot_type;
    surface->u_periodic = profile->periodic;
    surface->u_closed = profile->closed;
    for (int i = 0; i < profile->n_knots; ++i) {
        surface->u_knots->knots[i] = profile->knots->knots[i];
        surface->u_knot_mult->mult[i] = profile->knot_mult->mult[i];
    }
    for (KNOT_MULT_SUM_s** sums : {&surface->u_knot_mult_sum, &surface->v_knot_mult_sum}) {
        if (*sums != nullptr) DS_free(*sums);
        *sums = nullptr;
    }
}

void put_point(double* out, vector p, double w)
{
    out[0] = p.x * w;
    out[1] = p.y * w;
    out[2] = p.z * w;
    out[3] = w;
}

// The Cartesian point and weight of profile vertex i.
vector profile_point(const NURBS_CURVE_s* profile, int i, double* weight)
{
    const double* v = profile->bspline_vertices->vertices + i * profile->vertex_dim;
    const double w = profile->rational ? v[3] : 1.0;
    *weight = w;
    return {v[0] / w, v[1] / w, v[2] / w};
}

// Fills vertices 1 to 3 of a row of four homogeneous vertices whose vertex 0
// is given: the arc turning vertex 0 about the axis by the segment angle.
void BSU__spin_vertex_row(double* row, vector axis_point, vector axis, double sn, double cs, double h, double g)
{
    const double w = row[3];
    const vector p0{row[0] / w, row[1] / w, row[2] / w};
    const vector c = axis_point + dot(p0 - axis_point, axis) * axis;
    vector p3 = p0;
    MAT_rotate_point_about_line(p3, axis_point, axis, sn, cs);
    const vector t0 = cross(axis, p0 - c);
    const vector t3 = cross(axis, p3 - c);
    put_point(row + 4, p0 + h * t0, w * g);
    put_point(row + 8, p3 - h * t3, w * g);
    put_point(row + 12, p3, w);
}

}  // namespace

void BSU_sweep_size(int* n_vertex_values, int* n_u_knots, int* n_v_knots, const NURBS_CURVE_s* profile, bool cubic)
{
    *n_vertex_values = (cubic ? 4 : 2) * profile->vertex_dim * profile->n_vertices;
    *n_u_knots = profile->n_knots;
    *n_v_knots = 2;
}

int BSU_sweep_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector sweep, bool cubic)
{
    if (!profile_is_3d(profile, "BSU_sweep_curve")) return 1;
    log_target(surface);
    const int v_degree = cubic ? 3 : 1;
    const int n_v = v_degree + 1;
    const int dim = profile->vertex_dim;
    double* out = surface->bspline_vertices->vertices;
    for (int i = 0; i < profile->n_vertices; ++i) {
        double w = 1.0;
        const vector p = profile_point(profile, i, &w);
        for (int k = 0; k < n_v; ++k) {
            const vector q = p + (static_cast<double>(k) / v_degree) * sweep;
            double* vertex = out + (i * n_v + k) * dim;
            vertex[0] = q.x * w;
            vertex[1] = q.y * w;
            vertex[2] = q.z * w;
            if (profile->rational) vertex[3] = w;
        }
    }
    copy_u_direction(surface, profile);
    surface->v_degree = static_cast<short>(v_degree);
    surface->n_v_vertices = static_cast<short>(n_v);
    surface->n_v_knots = 2;
    surface->v_knot_type = BGE_knots_clamped_uniform;
    surface->v_periodic = false;
    surface->v_closed = false;
    surface->rational = profile->rational;
    surface->vertex_dim = profile->vertex_dim;
    surface->surface_form = form_swept;
    surface->v_knots->knots[0] = 0.0;
    surface->v_knots->knots[1] = 1.0;
    surface->v_knot_mult->mult[0] = static_cast<BGE_mult>(n_v);
    surface->v_knot_mult->mult[1] = static_cast<BGE_mult>(n_v);
    return 0;
}

void BSU_spin_size(const NURBS_CURVE_s* profile, int* n_vertex_values, int* n_u_knots, int* n_v_knots, double sn,
                   double cs)
{
    const spin_segments segments = segments_of(sn, cs);
    *n_vertex_values = (segments.count == 1 ? 4 : 7) * 4 * profile->n_vertices;
    *n_u_knots = profile->n_knots;
    *n_v_knots = segments.count + 1;
}

int BSU_spin_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector axis_point, vector axis, double sn,
                   double cs)
{
    if (!profile_is_3d(profile, "BSU_spin_curve")) return 1;
    const spin_segments segments = segments_of(sn, cs);
    double half_sin = 0.0;
    double half_cos = 0.0;
    if (segments.cs >= std::fabs(segments.sn) && segments.sn >= 0) {
        half_cos = AGA_sqrt((segments.cs + 1) / 2);
        half_sin = segments.sn / (2 * half_cos);
    } else {
        half_sin = AGA_sqrt((1 - segments.cs) / 2);
        half_cos = segments.sn / (2 * half_sin);
    }
    const double g = (2 * half_cos + 1) / 3;
    const double h = 2 * half_sin / (3 * g);

    log_target(surface);
    const int n_v = segments.count == 1 ? 4 : 7;
    double* out = surface->bspline_vertices->vertices;
    for (int i = 0; i < profile->n_vertices; ++i) {
        double w = 1.0;
        const vector p = profile_point(profile, i, &w);
        double* row = out + i * n_v * 4;
        put_point(row, p, w);
        for (int s = 0; s < segments.count; ++s)
            BSU__spin_vertex_row(row + 12 * s, axis_point, axis, segments.sn, segments.cs, h, g);
    }
    copy_u_direction(surface, profile);
    surface->v_degree = 3;
    surface->n_v_vertices = static_cast<short>(n_v);
    surface->n_v_knots = static_cast<short>(segments.count + 1);
    surface->v_knot_type = BGE_knots_bezier;
    surface->v_periodic = segments.full_turn;
    surface->v_closed = segments.full_turn;
    surface->rational = true;
    surface->vertex_dim = 4;
    surface->surface_form = form_spun;
    if (segments.count == 1) {
        surface->v_knots->knots[0] = 0.0;
        surface->v_knots->knots[1] = 1.0;
        surface->v_knot_mult->mult[0] = 4;
        surface->v_knot_mult->mult[1] = 4;
    } else {
        surface->v_knots->knots[0] = 0.0;
        surface->v_knots->knots[1] = 0.5;
        surface->v_knots->knots[2] = 1.0;
        surface->v_knot_mult->mult[0] = 4;
        surface->v_knot_mult->mult[1] = 3;
        surface->v_knot_mult->mult[2] = 4;
    }
    return 0;
}

bool BSU_arc_segment(double* out, vector start, double start_angle, vector start_tangent, vector end,
                     double end_angle, vector end_tangent)
{
    const double half = (end_angle - start_angle) / 2;
    const double g = (2 * std::cos(half) + 1) / 3;
    if (!(g > RES_angular())) {
        ERR_report("BSU", file_label, "BSU_arc_segment", ERR_mild_internal, 0,
                   "Arc of $f radians too wide for one rational cubic", end_angle - start_angle);
        return false;
    }
    const double k = (2.0 / 3.0) * std::sin(half) / g;
    put_point(out, start, 1.0);
    put_point(out + 4, start + k * start_tangent, g);
    put_point(out + 8, end - k * end_tangent, g);
    put_point(out + 12, end, 1.0);
    return true;
}
