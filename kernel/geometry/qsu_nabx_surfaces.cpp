// Boxes of surface regions in axes of their own. Each box holds half-extents
// (centre +- extent i along axis i). Planes and cylinders are boxed in closed
// form; cones, spheres and tori from their region frames; swept surfaces from
// the box of the section piece at both ends of the sweep; spun surfaces (and
// narrow cone regions) by revolving the profile's box through sample angles.
// Offsets, evaluator-defined surfaces and rolling-ball blends are boxed from
// sampled points in axes found from three corner samples (or, for blends,
// from the spine), the sampled extents enlarged by a factor of at least one
// half. B-surface regions take axes from corner samples and are boxed from
// the control points of the Bezier patch of every knot span they cover.
//
// Invariants:
// - The only state written is the B-surface's parameter intervals in its
//   SURFACE_DATA, logged for rollback before the node's first change.
// - The frames found from samples are orthonormal; a degenerate one becomes
//   the model axes (sampled regions) or is completed by perpendiculars
//   (revolved and swept boxes).
// - Temporary nodes (transforms, the cone's generator line, extracted spline
//   data, march buffers) are freed before return, an unwind included.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_NABX_SURFACES";

// The surface's interval in one non-periodic direction, computed and
// cached on first need.
interval cached_interval(B_SURFACE_s* surface, bool in_u)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(surface);
    interval& cached = in_u ? data->uint : data->vint;
    if (cached.low != NULL_DOUBLE) return cached;
    const interval computed = in_u ? interval{QSU_b_surf_u_low(surface), QSU_b_surf_u_high(surface)}
                                   : interval{QSU_b_surf_v_low(surface), QSU_b_surf_v_high(surface)};
    DS_log_if_old(reinterpret_cast<node*>(data));
    cached = computed;
    interval& original = in_u ? data->original_uint : data->original_vint;
    if (original.low == NULL_DOUBLE) original = computed;
    return computed;
}

struct frame_box {
    vector low{1e300, 1e300, 1e300};
    vector high{-1e300, -1e300, -1e300};
};

}  // namespace

bool QSU__periodic_pieces(double a, double b, interval* first, interval* second, double c, double d, bool* seam)
{
    const double period = d - c;
    if (b - a >= period) {
        *first = {c, d};
        return false;
    }
    const double r = c + AGA_fmod(a - c, period);
    double o = c + AGA_fmod(b - c, period);
    if (o < r) o += period;
    if (o - d > RES_angular()) {
        *first = {r, d};
        *second = {c, o - period};
        return true;
    }
    // A piece ending on the seam within the angular precision, on either
    // side of it, runs to the seam and is widened by the resolution.
    if (o - d >= -RES_angular()) {
        *first = {r, d};
        *seam = true;
        return false;
    }
    *first = {r, o};
    return false;
}

int QSU__patch_control_box(vector* u_low, vector* u_high, vector* v_low, vector* v_high, const NURBS_SURF_s* patch,
                           const vector frame[3])
{
    const int nu = patch->n_u_vertices, nv = patch->n_v_vertices, dim = patch->vertex_dim;
    const double* vertices = patch->bspline_vertices->vertices;
    std::vector<double> line(std::size_t(std::max(nu, nv) * dim));
    for (int b = 0; b < nv; ++b) {
        for (int a = 0; a < nu; ++a)
            for (int k = 0; k < dim; ++k) line[a * dim + k] = vertices[(a * nv + b) * dim + k];
        QSU_bezier_polygon_extents(u_high, u_low, line.data(), nu, patch->rational, frame);
    }
    for (int a = 0; a < nu; ++a) {
        for (int b = 0; b < nv; ++b)
            for (int k = 0; k < dim; ++k) line[b * dim + k] = vertices[(a * nv + b) * dim + k];
        QSU_bezier_polygon_extents(v_high, v_low, line.data(), nv, patch->rational, frame);
    }
    return 0;
}

int QSU_reg_nabx_bsurf(nabx* out, node* surface_node, interval u, interval v)
{
    auto* surface = reinterpret_cast<B_SURFACE_s*>(surface_node);
    const NURBS_SURF_s* nurbs = surface->nurbs;
    if (nurbs == nullptr) return 2;
    const vector frame[3] = {out->axis[0], out->axis[1], out->axis[2]};
    const double ang = RES_angular();

    // Pieces per direction: the region itself, or up to two pieces of the
    // base period in a periodic direction.
    interval u_pieces[2] = {u, null_interval}, v_pieces[2] = {v, null_interval};
    int n_u = 1, n_v = 1;
    bool seam = false;
    for (int dir = 0; dir < 2; ++dir) {
        const bool in_u = dir == 0;
        const bool periodic = in_u ? nurbs->u_periodic : nurbs->v_periodic;
        const interval whole = cached_interval(surface, in_u);
        const interval region = in_u ? u : v;
        interval* pieces = in_u ? u_pieces : v_pieces;
        int* n = in_u ? &n_u : &n_v;
        if (!periodic) {
            if (region.low < whole.low - ang || region.high > whole.high + ang) return 2;
        } else if (QSU__periodic_pieces(region.low, region.high, &pieces[0], &pieces[1], whole.low, whole.high,
                                        &seam)) {
            *n = 2;
        }
    }
    const double t = seam ? RES_linear() : 0.0;

    const double* u_knots = nurbs->u_knots->knots;
    const double* v_knots = nurbs->v_knots->knots;
    const int n_u_knots = nurbs->n_u_knots, n_v_knots = nurbs->n_v_knots;
    auto spans = [](const double* knots, int count, interval piece, int* s, int* e) {
        int si = 0, ei = 0;
        const bool on_knot = BGE_locate_knot(&si, knots, count, piece.low);
        if (si > 0 && !on_knot) --si;
        BGE_locate_knot(&ei, knots, count, piece.high);
        if (si == ei) {
            if (si < 1) ++ei;
            else --si;
        }
        *s = si;
        *e = ei;
    };

    // Extraction data made once, at the size of the largest extraction.
    const int reals = (nurbs->n_u_vertices + 2 * nurbs->u_degree) * (nurbs->n_v_vertices + 2 * nurbs->v_degree) *
                      nurbs->vertex_dim;
    NURBS_SURF_s* patch = BGE_create_nurbs_surf(reals, n_u_knots + 2, n_v_knots + 2);
    struct patch_guard {
        NURBS_SURF_s* p;
        ~patch_guard() { BGE_free_nurbs_surf(p); }
    } guard{patch};

    bool started = false;
    frame_box u_lines, v_lines;
    for (int iv = 0; iv < n_v; ++iv) {
        for (int iu = 0; iu < n_u; ++iu) {
            int us = 0, ue = 0, vs = 0, ve = 0;
            spans(u_knots, n_u_knots, u_pieces[iu], &us, &ue);
            spans(v_knots, n_v_knots, v_pieces[iv], &vs, &ve);
            for (int j = vs; j < ve; ++j) {
                interval vspan{v_knots[j], v_knots[j + 1]};
                if (vspan.high - vspan.low < RES_linear()) continue;
                if (j == vs) vspan.low = v_pieces[iv].low;
                if (j == ve - 1) vspan.high = v_pieces[iv].high;
                for (int i = us; i < ue; ++i) {
                    interval uspan{u_knots[i], u_knots[i + 1]};
                    if (uspan.high - uspan.low < RES_linear()) continue;
                    if (i == us) uspan.low = u_pieces[iu].low;
                    if (i == ue - 1) uspan.high = u_pieces[iu].high;
                    if (BSU_extract_region(patch, nurbs, uspan.low, uspan.high, vspan.low, vspan.high, true, patch, reals,
                                           n_u_knots + 2, n_v_knots + 2) != 0) {
                        ERR_report(module_name, file_label, "QSU_reg_nabx_bsurf", ERR_mild_internal, 0,
                                   "B geometry conversion failed");
                        return 2;
                    }
                    if (!started) {
                        const double* p = patch->bspline_vertices->vertices;
                        const int dim = patch->vertex_dim;
                        const double w = patch->rational ? p[dim - 1] : 1.0;
                        const vector first{p[0] / w, p[1] / w, p[2] / w};
                        const vector in_frame{dot(frame[0], first), dot(frame[1], first), dot(frame[2], first)};
                        u_lines.low = u_lines.high = v_lines.low = v_lines.high = in_frame;
                        started = true;
                    }
                    QSU__patch_control_box(&u_lines.low, &u_lines.high, &v_lines.low, &v_lines.high, patch, frame);
                }
            }
        }
    }
    // Every span shorter than the resolution: nothing was boxed.
    if (!started) return 2;

    const double low[3] = {std::min(u_lines.low.x, v_lines.low.x), std::min(u_lines.low.y, v_lines.low.y),
                           std::min(u_lines.low.z, v_lines.low.z)};
    const double high[3] = {std::max(u_lines.high.x, v_lines.high.x), std::max(u_lines.high.y, v_lines.high.y),
                            std::max(u_lines.high.z, v_lines.high.z)};
    double half[3];
    int dimension = 0;
    for (int k = 0; k < 3; ++k) {
        half[k] = t + std::fabs(high[k] - low[k]) / 2.0;
        if (std::fabs(half[k]) <= RES_relative) half[k] = 0.0;
        else if (half[k] <= RES_linear()) half[k] = RES_linear();
        if (half[k] != 0.0) ++dimension;
    }
    const vector centre_in_frame{(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, (low[2] + high[2]) / 2.0};
    out->centre = centre_in_frame.x * frame[0] + centre_in_frame.y * frame[1] + centre_in_frame.z * frame[2];
    for (int k = 0; k < 3; ++k) out->half_length[k] = half[k];
    out->kind = dimension;
    return 0;
}

// ---------------------------------------------------------------------------
// The toolkit shared by the region methods: corners, extents along a frame,
// a box from extents, the box of a region frame and of a revolved curve.
// ---------------------------------------------------------------------------

namespace {

// The model axes, the frame every failed or degenerate axis search ends in.
constexpr vector model_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// An accumulator along one axis before any point widens it.
constexpr interval empty_extent{1000.0, -1000.0};

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char curve_sense(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

double squared_length(vector v) { return dot(v, v); }

void set_null(nabx* out)
{
    out->kind = NULL_INT;
    out->centre = null_vector;
    for (int k = 0; k < 3; ++k) {
        out->axis[k] = null_vector;
        out->half_length[k] = NULL_DOUBLE;
    }
}

// Whether an evaluation filled its svec: results 0 and 3. Result 2 (outside
// the defined region) empties it, whatever the kind.
bool evaluated(int result)
{
    return result == 0 || result == 3;
}

// The point and first derivatives (S, S_u, S_v) at (u, v); false unless the
// evaluation gave them all (result 0): with result 3 the point stands but
// some derivative is missing. The triangular request of order 1 asks for
// S_u and S_v alone, so a surface that has no twist still answers.
bool first_derivatives_at(vector d[3], node* surface, double u, double v)
{
    for (int k = 0; k < 3; ++k) d[k] = null_vector;
    svec s{};
    return QSU_svec_at_parms(&s, d, 1, 1, u, v, surface, true, false) == 0;
}

bool point_at(vector* point, node* surface, double u, double v)
{
    svec s{};
    if (!evaluated(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false))) return false;
    *point = s.pvec;
    return true;
}

// The index of the corner of `b` farthest from the line (ties keep the
// earlier corner).
int farthest_corner_index(const nabx& b, vector point, vector direction)
{
    vector corners[8];
    QSU__nabx_corners(corners, &b);
    int best = 0;
    double best_distance = -1.0;
    for (int k = 0; k < 8; ++k) {
        const vector off = corners[k] - point;
        const double d = squared_length(off - dot(off, direction) * direction);
        if (d > best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

vector corner(const nabx& b, int k)
{
    vector corners[8];
    QSU__nabx_corners(corners, &b);
    return corners[k];
}

// A temporary transform freed when the scope ends.
struct transform_scope {
    TRANSFORM_s* transform;
    explicit transform_scope(TRANSFORM_s* t) : transform(t) {}
    ~transform_scope() { DS_free(transform); }
    transform_scope(const transform_scope&) = delete;
    transform_scope& operator=(const transform_scope&) = delete;
};

nabx rotated(const nabx& b, vector point, vector direction, double angle)
{
    const transform_scope r(GTR_create_rotation(point, direction, std::sin(angle), std::cos(angle), DS_temporary));
    nabx out = b;
    BOX_nabx_apply_transform(&out, r.transform);
    return out;
}

}  // namespace

void QSU__nabx_corners(vector corners[8], const nabx* b)
{
    for (int k = 0; k < 8; ++k) {
        vector c = b->centre;
        for (int i = 0; i < 3; ++i) {
            const double sign = (k >> i) & 1 ? -1.0 : 1.0;
            c = c + (sign * b->half_length[i]) * b->axis[i];
        }
        corners[k] = c;
    }
}

vector QSU__nabx_farthest_corner(const nabx* b, vector point, vector direction)
{
    return corner(*b, farthest_corner_index(*b, point, direction));
}

void QSU__extend_extents(interval extents[3], const vector axes[3], vector point)
{
    for (int i = 0; i < 3; ++i) {
        const double along = dot(point, axes[i]);
        if (along > extents[i].high) extents[i].high = along;
        if (along < extents[i].low) extents[i].low = along;
    }
}

void QSU__nabx_of_extents(nabx* out, const interval extents[3], const vector axes[3], double factor)
{
    out->centre = {0, 0, 0};
    out->kind = 0;
    for (int i = 0; i < 3; ++i) {
        out->axis[i] = axes[i];
        out->centre = out->centre + ((extents[i].low + extents[i].high) / 2.0) * axes[i];
        out->half_length[i] = factor * (extents[i].high - extents[i].low);
        if (std::fabs(out->half_length[i]) > RES_linear()) ++out->kind;
    }
}

void QSU__nabx_of_region_frame(nabx* out, const QSU_region_frame* frame)
{
    out->centre = frame->origin;
    for (int i = 0; i < 3; ++i) {
        const interval range = frame->range[i];
        out->axis[i] = frame->axis[i];
        if (i == 2 && frame->kind == 2) {
            // A flat frame leaves its third axis and range unset.
            out->axis[i] = {0, 0, 0};
            out->half_length[i] = 0.0;
            continue;
        }
        out->half_length[i] = (range.high - range.low) / 2.0;
        out->centre = out->centre + ((range.low + range.high) / 2.0) * frame->axis[i];
    }
    out->kind = frame->kind;
}

int QSU__nabx_of_revolved_curve(nabx* out, node* curve, vector direction, vector point, double a0, double a1,
                                double t_lo, double t_hi)
{
    const double pi = std::numbers::pi;
    const bool wide = a1 - a0 > pi;
    nabx boxes[5];
    const int count = wide ? 5 : 3;
    if (QCU_reg_non_aligned_box(&boxes[0], curve, t_lo, t_hi) == 2) return 2;
    for (vector& axis : boxes[0].axis) axis = MAT_normalise_scaled(axis);
    const nabx profile = boxes[0];
    boxes[1] = rotated(profile, point, direction, (a0 + a1) / 2.0);
    boxes[2] = rotated(profile, point, direction, a1);
    if (wide) {
        boxes[3] = rotated(profile, point, direction, (a0 + a1 + pi) / 2.0);
        boxes[4] = rotated(profile, point, direction, (a0 + a1 - pi) / 2.0);
    }
    boxes[0] = rotated(profile, point, direction, a0);

    vector axes[3];
    if (std::fabs((a1 - a0) - 2.0 * pi) > RES_linear()) {
        const vector chord = MAT_snap_small_components(boxes[0].centre - boxes[2].centre);
        if (squared_length(chord) > RES_linear() * RES_linear()) {
            axes[0] = MAT_normalise_scaled(boxes[1].centre - point);
            axes[1] = MAT_normalise_scaled(chord);
        } else {
            // Boxes centred on the line (a profile through it) have no chord
            // between their centres: the corner farthest from the line, the
            // same corner of each rotated copy, still sweeps one.
            const int k = farthest_corner_index(boxes[0], point, direction);
            axes[0] = MAT_normalise_scaled(corner(boxes[1], k) - point);
            axes[1] = MAT_normalise_scaled(MAT_snap_small_components(corner(boxes[0], k) - corner(boxes[2], k)));
        }
    } else {
        axes[0] = direction;
        const vector far = QSU__nabx_farthest_corner(&boxes[0], point, direction);
        axes[1] = MAT_normalise_scaled(
            MAT_snap_small_components(far - MAT_project_point_on_line(far, point, direction)));
    }
    // A profile that sweeps no chord (a single angle, or a piece on the line
    // itself) is boxed in any frame holding the first axis.
    if (squared_length(axes[0]) == 0.0) axes[0] = direction;
    if (squared_length(axes[1]) == 0.0) axes[1] = MAT_perpendicular(axes[0]);
    axes[2] = cross(axes[0], axes[1]);

    interval extents[3] = {empty_extent, empty_extent, empty_extent};
    for (int b = 0; b < count; ++b) {
        vector corners[8];
        QSU__nabx_corners(corners, &boxes[b]);
        for (const vector& c : corners) QSU__extend_extents(extents, axes, c);
    }
    QSU__nabx_of_extents(out, extents, axes, 0.5);
    return 0;
}

// ---------------------------------------------------------------------------
// Planes, cylinders, cones, spheres, tori, swept and spun surfaces
// ---------------------------------------------------------------------------

int QSU__reg_nabx_plane(nabx* out, node* surface, interval u, interval v)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(surface);
    out->kind = 2;
    out->half_length[2] = 0.0;
    out->axis[2] = {0, 0, 0};
    out->axis[0] = plane->x_axis;
    out->axis[1] = cross(plane->normal, plane->x_axis);
    out->centre = plane->pvec + ((u.low + u.high) / 2.0) * out->axis[0] + ((v.low + v.high) / 2.0) * out->axis[1];

    static const char* const failures[4] = {"Failed to evaluate first svec", "Failed to evaluate second svec",
                                            "Failed to evaluate third svec", "Failed to evaluate fourth svec"};
    const double parms[4][2] = {{u.low, v.low}, {u.high, v.low}, {u.low, v.low}, {u.low, v.high}};
    vector points[4];
    for (int k = 0; k < 4; ++k) {
        if (!point_at(&points[k], surface, parms[k][0], parms[k][1])) {
            ERR_report(module_name, file_label, "QSU__reg_nabx_plane", ERR_warning, 0, failures[k]);
            return 2;
        }
    }
    out->half_length[0] = std::sqrt(squared_length(points[1] - points[0])) / 2.0;
    out->half_length[1] = std::sqrt(squared_length(points[3] - points[2])) / 2.0;
    return 0;
}

int QSU__reg_nabx_cylinder(nabx* out, node* surface, interval u, interval v)
{
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(surface);
    const double r = cylinder->radius;
    const vector A = cylinder->axis, X = cylinder->x_axis;
    const double h_axis = (v.high - v.low) / 2.0;
    const double k = dot(A, cylinder->pvec) + (v.low + v.high) / 2.0;
    const double turn = u.high - u.low;
    vector x{}, y{};
    double h_x = 0.0, h_y = 0.0, c_x = 0.0, c_y = 0.0;
    if (std::fabs(AGA_fmod(turn, 2.0 * std::numbers::pi)) > RES_linear()) {
        vector p_hi{}, p_lo{};
        point_at(&p_hi, surface, u.high, 0.0);
        point_at(&p_lo, surface, u.low, 0.0);
        x = MAT_normalise_scaled(p_lo - p_hi);
        h_x = turn >= std::numbers::pi ? r : std::sqrt(squared_length(p_lo - p_hi)) / 2.0;
        c_x = (dot(p_hi, x) + dot(p_lo, x)) / 2.0;
        y = cross(A, x);
        h_y = r * (1.0 - std::cos(turn / 2.0)) / 2.0;
        c_y = dot(y, cylinder->pvec) + r - h_y;
    } else if (std::fabs(u.low - u.high) > RES_linear()) {
        x = X;
        y = cross(A, X);
        h_x = h_y = r;
        c_x = dot(x, cylinder->pvec);
        c_y = dot(y, cylinder->pvec);
    } else {
        x = X;
        y = cross(A, X);
        c_x = dot(x, cylinder->pvec) + r * std::cos(u.low);
        c_y = dot(y, cylinder->pvec) + r * std::sin(u.low);
    }
    out->axis[0] = A;
    out->axis[1] = x;
    out->axis[2] = y;
    out->half_length[0] = h_axis;
    out->half_length[1] = h_x;
    out->half_length[2] = h_y;
    out->centre = k * A + c_x * x + c_y * y;
    out->kind = 0;
    for (const double h : out->half_length)
        if (std::fabs(h) > RES_relative) ++out->kind;
    return 0;
}

int QSU__reg_nabx_cone(nabx* out, node* surface, interval u, interval v)
{
    const auto* cone = reinterpret_cast<const CONE_s*>(surface);
    if (u.high - u.low >= 0.7853981633974483) {
        QSU_region_frame frame{};
        QSU_cone_region_frame(&frame, cone, u, v);
        QSU__nabx_of_region_frame(out, &frame);
        return 0;
    }
    vector p_hi{}, p_lo{};
    if (!point_at(&p_hi, surface, 0.0, v.high) || !point_at(&p_lo, surface, 0.0, v.low)) return 2;
    const vector d = MAT_normalise_scaled(p_lo - p_hi);
    LINE_s* generator = GDS_create_line(p_hi, d, DS_temporary);
    const DS_block_scope release(generator);
    return QSU__nabx_of_revolved_curve(out, reinterpret_cast<node*>(generator), cone->axis, cone->pvec, u.low, u.high,
                                       0.0, std::sqrt(squared_length(p_lo - p_hi)));
}

int QSU__reg_nabx_sphere(nabx* out, node* surface, interval u, interval v)
{
    QSU_region_frame frame{};
    QSU_sphere_region_frame(&frame, reinterpret_cast<const SPHERE_s*>(surface), u, v);
    QSU__nabx_of_region_frame(out, &frame);
    return 0;
}

int QSU__reg_nabx_torus(nabx* out, node* surface, interval u, interval v)
{
    QSU_region_frame frame{};
    QSU_torus_region_frame(&frame, reinterpret_cast<const TORUS_s*>(surface), u, v);
    QSU__nabx_of_region_frame(out, &frame);
    return 0;
}

int QSU__reg_nabx_swept(nabx* out, node* surface, interval u, interval v)
{
    const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
    const vector s = MAT_normalise_scaled(swept->sweep);
    nabx high{};
    if (QCU_reg_non_aligned_box(&high, swept->section, u.low, u.high) == 2) return 2;
    nabx low = high;
    {
        const transform_scope t_high(GTR_create_translation(v.high * swept->sweep, DS_temporary));
        const transform_scope t_low(GTR_create_translation(v.low * swept->sweep, DS_temporary));
        BOX_nabx_apply_transform(&high, t_high.transform);
        BOX_nabx_apply_transform(&low, t_low.transform);
    }

    // The section box's axis most nearly across the sweep; a section piece
    // that is a single point (or lies along the sweep) has none, and any
    // direction across the sweep serves.
    double best = 100000.0;
    vector a1 = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (high.half_length[i] <= RES_linear()) continue;
        const double along = std::fabs(dot(high.axis[i], s));
        if (along < best) {
            best = along;
            a1 = high.axis[i];
        }
    }
    a1 = MAT_normalise_scaled(MAT_snap_small_components(a1 - dot(a1, s) * s));
    if (squared_length(a1) == 0.0) a1 = MAT_perpendicular(s);
    const vector axes[3] = {s, a1, cross(s, a1)};

    interval extents[3] = {empty_extent, empty_extent, empty_extent};
    for (const nabx* b : {&high, &low})
        for (int i = 0; i < 3; ++i)
            for (const double sign : {1.0, -1.0})
                QSU__extend_extents(extents, axes, b->centre + (sign * b->half_length[i]) * b->axis[i]);
    QSU__nabx_of_extents(out, extents, axes, 0.5);
    return 0;
}

int QSU__reg_nabx_spun(nabx* out, node* surface, interval u, interval v)
{
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
    return QSU__nabx_of_revolved_curve(out, spun->profile, spun->axis, spun->base, v.low, v.high, u.low, u.high);
}

// ---------------------------------------------------------------------------
// Axes from sample points, and boxes from sampled extents
// ---------------------------------------------------------------------------

namespace {

void set_model_axes(vector axes[3])
{
    for (int i = 0; i < 3; ++i) axes[i] = model_axes[i];
}

bool coincide(vector a, vector b)
{
    const double tol = RES_linear();
    return squared_length(MAT_snap_small_components(a - b)) <= tol * tol;
}

// For a B-surface, P1 and P2 become two control points of the region whose
// line lies off P0, so that the three span a plane. False when the region
// cannot be extracted or no such pair exists.
bool used_control_points(vector points[3], node* surface, interval u, interval v)
{
    const NURBS_SURF_s* nurbs = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (nurbs == nullptr) return false;
    const int reals = (nurbs->n_u_vertices + 2 * nurbs->u_degree) * (nurbs->n_v_vertices + 2 * nurbs->v_degree) *
                      nurbs->vertex_dim;
    const int u_knots = nurbs->n_u_knots + 2, v_knots = nurbs->n_v_knots + 2;
    NURBS_SURF_s* region = BGE_create_nurbs_surf(reals, u_knots, v_knots);
    struct region_guard {
        NURBS_SURF_s* p;
        ~region_guard() { BGE_free_nurbs_surf(p); }
    } guard{region};
    if (BSU_extract_region(region, nurbs, u.low, u.high, v.low, v.high, true, region, reals, u_knots, v_knots) != 0) {
        ERR_report(module_name, file_label, "used_control_points", ERR_mild_internal, 0,
                   "B geometry extraction failed");
        return false;
    }
    const int n_u = region->n_u_vertices, n_v = region->n_v_vertices, dim = region->vertex_dim;
    const double* vertices = region->bspline_vertices->vertices;
    auto vertex = [&](int a, int b) {
        const double* p = vertices + (a * n_v + b) * dim;
        const double w = region->rational ? p[dim - 1] : 1.0;
        return vector{p[0] / w, p[1] / w, p[2] / w};
    };
    for (int k = 0; k < n_u; ++k)
        for (int i = 0; i < n_v; ++i)
            for (int j = k + 1; j < n_u; ++j) {
                const vector q = vertex(k, i), r = vertex(j, i);
                const vector off = cross(MAT_normalise_scaled(r - q), points[0] - q);
                if (std::sqrt(squared_length(off)) > RES_linear()) {
                    points[1] = q;
                    points[2] = r;
                    return true;
                }
            }
    return false;
}

// The frame of the region from three corner samples of it; the model axes
// when no plane is found.
void compute_axes(vector axes[3], node* surface, interval u, interval v)
{
    set_model_axes(axes);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double parms[3][2] = {{u.low, v.low}, {u.high, v.low}, {u.low, v.high}};
    if (space.u_start == QSU_degenerate) {
        const double last_u = space.u_end == QSU_degenerate ? (u.low + u.high) / 2.0 : u.high;
        parms[2][0] = last_u;
        parms[2][1] = v.high;
    } else if (space.u_end != QSU_degenerate && space.v_start == QSU_degenerate) {
        parms[1][1] = space.v_end == QSU_degenerate ? (v.low + v.high) / 2.0 : v.high;
        parms[2][0] = u.low;
        parms[2][1] = v.high;
    }
    vector points[3];
    bool failed = false;
    for (int k = 0; k < 3; ++k) {
        if (!point_at(&points[k], surface, parms[k][0], parms[k][1])) {
            ERR_report(module_name, file_label, "compute_axes", ERR_mild_internal, 0,
                       "QSU_svec_at_parms failed at $f $f on $=node", parms[k][0], parms[k][1], surface);
            failed = true;
        }
    }
    if (failed) return;

    const bool c1 = coincide(points[0], points[1]);
    const bool c2 = coincide(points[0], points[2]) || coincide(points[1], points[2]);
    if (c1 || c2) {
        vector d[3];
        if (!first_derivatives_at(d, surface, u.low, v.low)) return;
        if (c1) points[1] = points[0] + d[1];
        if (c2) points[2] = points[0] + d[2];
    }
    const vector x = MAT_normalise_scaled(points[2] - points[1]);
    const vector y = MAT_normalise_scaled(points[0] - points[1]);
    if (std::sqrt(squared_length(cross(x, y))) > RES_linear() ||
        (type_of(surface) == B_SURFACE_nt && used_control_points(points, surface, u, v)))
        QSU__axes_of_points(axes, points[0], points[1], points[2]);
}

// A surface point with its first derivatives.
struct sample {
    vector p, su, sv;
};

bool sample_at(sample* out, node* surface, double u, double v)
{
    vector d[3];
    if (!first_derivatives_at(d, surface, u, v)) return false;
    *out = {d[0], d[1], d[2]};
    return true;
}

// The unit vector along b - a, or false when they lie within `RES_linear`.
bool unit_along(vector* out, vector a, vector b)
{
    const vector d = b - a;
    if (std::sqrt(squared_length(d)) < RES_linear()) return false;
    *out = MAT_normalise_scaled(d);
    return true;
}

// Whether the patch is flat enough to stop subdividing: the bulge of its
// centre off the mean of its corners outweighs, twenty times over, how far
// the derivatives along each edge differ from the centre's, times the
// edge's length. A patch whose corners all coincide is settled.
bool QSU__patch_is_settled(const sample corners[4], const sample& centre)
{
    const vector a = corners[0].p, b = corners[1].p, c = corners[2].p, d = corners[3].p;
    vector e1{}, e2{};
    const bool has_e1 = unit_along(&e1, a, b) || unit_along(&e1, a, c);
    const bool has_e2 = unit_along(&e2, a, c) || unit_along(&e2, a, d);
    if (!has_e1 && !has_e2) return true;
    if (!has_e1) e1 = MAT_perpendicular(e2);
    if (!has_e2) e2 = MAT_perpendicular(e1);
    const vector n = std::fabs(dot(e1, e2)) <= 1.0 - RES_linear() ? MAT_normalise_scaled(cross(e1, e2))
                                                                  : MAT_perpendicular(e1);
    const double bulge = std::fabs(dot(n, 0.25 * (a + b + c + d) - centre.p));
    struct edge {
        int from, to;
        bool along_u;
    };
    // A to B and C to D run along u; A to C and B to D along v.
    static constexpr edge edges[4] = {{0, 1, true}, {0, 2, false}, {1, 3, true}, {2, 3, false}};
    for (const edge& e : edges) {
        const sample& p = corners[e.from];
        const sample& q = corners[e.to];
        const vector dm = e.along_u ? centre.su : centre.sv;
        const vector mean = e.along_u ? 0.5 * (p.su + q.su) : 0.5 * (p.sv + q.sv);
        const double w = dot(n, mean - dm);
        const double l = std::sqrt(squared_length(q.p - p.p));
        if (!(bulge > 20.0 * std::fabs(w) * l)) return false;
    }
    return true;
}

// The extents of the offset's facet approximation over the region, widened
// by `QSU__offset_extent_factor`; false when there is no approximation
// with points (the offset is then boxed by subdivision).
bool QSU__extents_of_approximation(interval extents[3], double* factor, const vector axes[3], node* surface,
                                   interval u, interval v)
{
    // The approximation is deleted on every way out.
    struct held_approximation {
        pwl_approximation record = PWL_empty_surface_approximation();
        ~held_approximation() { PWL_delete_approximation(&record); }
    } held;
    const uvbox region{u, v};
    if (!PWL_approximate_surface(&held.record, surface, &region)) return false;
    const pwl_surface_tail& s = held.record.surface;
    if (s.points == nullptr || s.n_points <= 0) return false;
    for (int i = 0; i < s.n_points; ++i) QSU__extend_extents(extents, axes, s.points[i]);
    const vector widths{extents[0].high - extents[0].low, extents[1].high - extents[1].low,
                        extents[2].high - extents[2].low};
    *factor = QSU__offset_extent_factor(held.record.dtol, std::sqrt(squared_length(widths)));
    return true;
}

bool QSU__extents_by_subdivision(interval extents[3], const vector axes[3], interval u, interval v, node* surface,
                                 int depth)
{
    sample corners[4]{}, centre{};
    const double u_mid = (u.low + u.high) / 2.0, v_mid = (v.low + v.high) / 2.0;
    if (!sample_at(&corners[0], surface, u.low, v.low) || !sample_at(&corners[1], surface, u.high, v.low) ||
        !sample_at(&corners[2], surface, u.low, v.high) || !sample_at(&corners[3], surface, u.high, v.high) ||
        !sample_at(&centre, surface, u_mid, v_mid))
        return false;
    QSU__extend_extents(extents, axes, centre.p);
    for (const sample& s : corners) QSU__extend_extents(extents, axes, s.p);
    if (QSU__patch_is_settled(corners, centre) || depth > 4) return true;
    const interval quarters[4][2] = {{{u.low, u_mid}, {v.low, v_mid}},
                                     {{u_mid, u.high}, {v.low, v_mid}},
                                     {{u_mid, u.high}, {v_mid, v.high}},
                                     {{u.low, u_mid}, {v_mid, v.high}}};
    for (const auto& q : quarters)
        if (!QSU__extents_by_subdivision(extents, axes, q[0], q[1], surface, depth + 1)) return false;
    return true;
}

}  // namespace

void QSU__axes_of_points(vector axes[3], vector p0, vector p1, vector p2)
{
    axes[0] = MAT_normalise_scaled(p1 - p0);
    axes[2] = MAT_normalise_scaled(cross(axes[0], p2 - p0));
    axes[1] = MAT_normalise_scaled(cross(axes[2], axes[0]));
    const double tol = RES_linear() * RES_linear();
    for (int i : {0, 2, 1})
        if (squared_length(MAT_snap_small_components(axes[i])) <= tol) {
            set_model_axes(axes);
            return;
        }
}

double QSU__offset_extent_factor(double tolerance, double length)
{
    const double t = std::fabs(tolerance);
    // Extents of zero length give no ratio: the default stands.
    if (length == 0.0) return 0.55;
    if (t < 1.0 || t < 1e36 * length) return 0.5 + std::max(std::fabs(tolerance / length), 0.05);
    return 0.55;
}

int QSU__reg_nabx_offset(nabx* out, node* surface, interval u, interval v)
{
    set_null(out);
    vector axes[3];
    compute_axes(axes, surface, u, v);
    interval extents[3] = {empty_extent, empty_extent, empty_extent};
    double factor = 0.5;
    if (!QSU__extents_of_approximation(extents, &factor, axes, surface, u, v)) {
        const double u_mid = (u.low + u.high) / 2.0, v_mid = (v.low + v.high) / 2.0;
        const interval quarters[4][2] = {{{u.low, u_mid}, {v.low, v_mid}},
                                         {{u_mid, u.high}, {v.low, v_mid}},
                                         {{u_mid, u.high}, {v_mid, v.high}},
                                         {{u.low, u_mid}, {v_mid, v.high}}};
        for (const auto& q : quarters)
            if (!QSU__extents_by_subdivision(extents, axes, q[0], q[1], surface, 0)) return 2;
    }
    QSU__nabx_of_extents(out, extents, axes, factor);
    return 0;
}

int QSU__reg_nabx_pe(nabx* out, node* surface, interval u, interval v)
{
    set_null(out);
    vector axes[3];
    compute_axes(axes, surface, u, v);
    interval extents[3] = {empty_extent, empty_extent, empty_extent};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            vector p{};
            if (!point_at(&p, surface, u.low + i * (u.high - u.low) / 10.0, v.low + j * (v.high - v.low) / 10.0))
                return 2;
            QSU__extend_extents(extents, axes, p);
        }
    QSU__nabx_of_extents(out, extents, axes, 0.55);
    return 0;
}

int QSU__bsurf_nabx_axes(nabx* out, node* surface, interval u, interval v)
{
    compute_axes(out->axis, surface, u, v);
    return 0;
}

// ---------------------------------------------------------------------------
// Rolling-ball blends: frames from the spine, extents from spine march points
// ---------------------------------------------------------------------------

namespace {

struct blend_frame {
    vector axes[3];
    interval extents[3];
};

// The cross direction of the blend at the middle of the spine piece: from
// its v-low to its v-high point, made perpendicular to x. False when the
// blend cannot be evaluated there, or when the two points give no direction
// across x (a region of no width across the blend): a frame with a zero
// axis would box every point at the foot of its projection on x.
bool QSU__blend_cross_direction(vector* w, node* blend, double m, interval v, vector x)
{
    vector low{}, high{};
    if (!point_at(&low, blend, m, v.low) || !point_at(&high, blend, m, v.high)) return false;
    const vector w0 = MAT_normalise_scaled(high - low);
    *w = MAT_normalise(w0 - dot(w0, x) * x);
    return squared_length(*w) > 0.0;
}

// Up to two frames whose first axis runs from the spine piece's start to its
// end (or middle, for a closed spine): A turns it towards the spine's
// tangent at u low, B towards the blend's cross direction.
int QSU__blend_frames(blend_frame frames[2], node* blend, node* spine, interval u, interval v, vector start_point,
                      vector end_point, vector tangent)
{
    const double m = (u.low + u.high) / 2.0;
    vector d{};
    const int closure = QCU_classify_curve(spine);
    if (closure == 0 || closure == 3) {
        cvec mid{};
        if (QCU_cvec_at_parm(&mid, nullptr, 0, m, spine) > 2) return 0;
        d = mid.pvec - start_point;
    } else {
        d = end_point - start_point;
    }
    const vector x = MAT_normalise_scaled(d);
    int count = 0;
    const vector t = MAT_normalise_scaled(MAT_snap_small_components(tangent));
    if (std::sqrt(squared_length(cross(x, t))) > RES_angular()) {
        const vector y = MAT_normalise_scaled(cross(x, tangent));
        frames[count++] = {{x, y, cross(x, y)}, {}};
    }
    vector w{};
    if (QSU__blend_cross_direction(&w, blend, m, v, x)) frames[count++] = {{x, w, cross(x, w)}, {}};
    return count;
}

}  // namespace

int QSU__reg_nabx_blend(nabx* out, node* surface, interval u, interval v)
{
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
    cvec at_low{}, at_high{};
    vector derivatives[2];
    if (QCU_cvec_at_parm(&at_low, derivatives, 1, u.low, spine) > 2 ||
        QCU_cvec_at_parm(&at_high, nullptr, 0, u.high, spine) > 2)
        return 2;
    const bool forward = curve_sense(spine) == '+';
    cvec* start = forward ? &at_low : &at_high;
    cvec* end = forward ? &at_high : &at_low;

    blend_frame frames[2];
    const int n_frames = QSU__blend_frames(frames, surface, spine, u, v, start->pvec, end->pvec, derivatives[1]);
    if (n_frames == 0) return 2;

    // The spine piece marched into a buffer of points with their parameters.
    MAR_result marched{};
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, (u.high - u.low) / 4.0, 0, 0};
    static const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&marched, start, end, &controls, &request, &parameters);
    const DS_block_scope release(points);
    if (points == nullptr || marched.status != MAR_stopped_at_end || parameters == nullptr) return 2;

    const double big = RES_ten_size();
    for (int f = 0; f < n_frames; ++f)
        for (interval& e : frames[f].extents) e = {big, -big};
    const double v_mid = (v.low + v.high) / 2.0;
    for (int i = 0; i <= marched.n_steps; ++i)
        for (const double across : {v.low, v.high, v_mid}) {
            vector p{};
            if (!point_at(&p, surface, parameters[i], across)) return 2;
            for (int f = 0; f < n_frames; ++f) QSU__extend_extents(frames[f].extents, frames[f].axes, p);
        }

    // The frame whose box has the smaller product of half-extents wins.
    int chosen = 0;
    double best_product = 0.0;
    for (int f = 0; f < n_frames; ++f) {
        double product = 1.0;
        for (const interval& e : frames[f].extents) product *= 0.55 * (e.high - e.low);
        if (f == 0 || product < best_product) {
            best_product = product;
            chosen = f;
        }
    }
    QSU__nabx_of_extents(out, frames[chosen].extents, frames[chosen].axes, 0.55);
    return 0;
}
