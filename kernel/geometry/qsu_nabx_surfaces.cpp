// Boxes of surface regions in axes of their own. B-surface regions are
// boxed from the control points of the Bezier patch of every knot span
// they cover, whose convex hull encloses the patch; the other kinds are
// not built yet and raise the kernel's "not available yet" failure until
// their module provides them.
//
// Invariants:
// - The only state written is the B-surface's parameter intervals in its
//   SURFACE_DATA, logged for rollback before the node's first change.
// - The output nabx is written only on success.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

int QSU__reg_nabx_plane(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_plane"); }
int QSU__reg_nabx_cylinder(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_cylinder"); }
int QSU__reg_nabx_cone(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_cone"); }
int QSU__reg_nabx_sphere(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_sphere"); }
int QSU__reg_nabx_torus(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_torus"); }
int QSU__reg_nabx_swept(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_swept"); }
int QSU__reg_nabx_spun(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_spun"); }
int QSU__reg_nabx_blend(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_blend"); }
int QSU__reg_nabx_offset(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_offset"); }
int QSU__reg_nabx_pe(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_pe"); }
int QSU__bsurf_nabx_axes(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__bsurf_nabx_axes"); }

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
    if (o > d) {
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
