// The curvature scale of a surface inside a model-space box: a length that
// says how tightly the surface may bend within the box. Exact for planes,
// cylinders, spheres and constant-radius blends; a bound from the box's
// position for cones and tori; the global scale for generated and
// B-spline surfaces; the shortest control-polygon leg for parametric
// patches; the stored scales of the approximation patches for PE surfaces.
//
// Invariants:
// - status 0: the scale holds for the box; 1: the box reaches a point
//   where the surface is singular, and the scale is 0; 2: failure;
// - ten times the modelling size stands for a surface without curvature;
// - a patch index read from a PARASURF is checked against its CPS before it
//   indexes the patch array: out of range, the scale is 0 with status 2;
// - the temporary PARASURF made to walk a CPS is freed on every exit.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SCALE_IN_BOX";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

box shifted(const box& b, vector by)
{
    return {{b.x.low + by.x, b.x.high + by.x}, {b.y.low + by.y, b.y.high + by.y}, {b.z.low + by.z, b.z.high + by.z}};
}

box grown(const box& b, double by)
{
    return {{b.x.low - by, b.x.high + by}, {b.y.low - by, b.y.high + by}, {b.z.low - by, b.z.high + by}};
}

bool near_box(vector p, const box& b) { return MAT_point_box_distance(p, b) <= RES_linear(); }

// ------------------------------------------------------------ cones and tori

int cone_scale_in_box(double* scale, CONE_s* cone, const box& region)
{
    const double s = cone->sin_half_angle;
    const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / s) * cone->axis;
    const double d = MAT_point_box_distance(apex, region);
    if (std::fabs(d) <= RES_linear()) {
        *scale = 0.0;
        return 1;
    }
    *scale = d * s / (s + 1.0);
    return 0;
}

// The bound of a ring or horn torus for a box lying on one side of the
// equatorial plane at least m from it.
double off_equator_bound(double R, double r, double m) { return r <= m ? R : R - AGA_sqrt(r * r - m * m); }

int torus_scale_in_box(double* scale, TORUS_s* torus, const box& region)
{
    const double R = torus->major_radius, r = torus->minor_radius;
    const double linear = RES_linear();
    const box local = shifted(region, -torus->centre);
    const double rho_lo = AGA_box_length(AGA_box_cross_vector(local, torus->axis)).low;
    const interval h = AGA_box_dot_vector(local, torus->axis);
    const double m_off = h.low > 0.0 ? h.low : -h.high;  // distance from the equator when off it
    if (std::fabs(R - r) <= linear) {
        if (near_box(torus->centre, region)) {
            *scale = 0.0;
            return 1;
        }
        if (r < rho_lo)
            *scale = r;
        else if (h.low * h.high <= 0.0)
            *scale = rho_lo;
        else
            *scale = std::max(off_equator_bound(R, r, m_off), rho_lo);
        return 0;
    }
    if (R - r > linear) {
        if (2.0 * r <= R || r < rho_lo)
            *scale = r;
        else if (h.low * h.high > 0.0)
            *scale = std::max(off_equator_bound(R, r, m_off), rho_lo);
        else
            *scale = std::max(R - r, rho_lo);
        return 0;
    }
    // R below r: apple (R > 0) or lemon (R <= 0), with poles on the axis.
    const double s = AGA_sqrt(r * r - R * R);
    if (near_box(torus->centre + s * torus->axis, region) || near_box(torus->centre - s * torus->axis, region)) {
        *scale = 0.0;
        return 1;
    }
    const bool between_poles = h.low > -s && h.high < s;
    if (R > 0.0) {
        // Boxes reaching beyond the poles' heights take the radial bound.
        *scale = (R < rho_lo || between_poles) ? r : rho_lo;
        return 0;
    }
    if (r + R < rho_lo || h.low > s || h.high < -s) {
        *scale = r;
        return 0;
    }
    *scale = rho_lo;
    if (between_poles) {
        const double m = std::max(std::fabs(h.low), std::fabs(h.high));
        const double V = r <= m ? r : -R - AGA_sqrt(r * r - m * m);
        if (V > rho_lo) *scale = V;
    }
    return 0;
}

// ------------------------------------------------------------ spun surfaces

// A spun surface whose global scale is 0: its profile meets the axis.
int spun_scale_in_box(double* scale, SPUN_SURF_s* spun, const box& region)
{
    for (const double t : {spun->start_param, spun->end_param}) {
        if (t == NULL_DOUBLE) continue;
        cvec end{};
        if (QCU_cvec_at_parm(&end, nullptr, 0, t, spun->profile) != 4 && !vector_is_null(end.pvec) &&
            COI_pvec_in_box(end.pvec, region, RES_linear())) {
            *scale = 0.0;
            return 1;
        }
    }
    const vector centre{0.5 * (region.x.low + region.x.high), 0.5 * (region.y.low + region.y.high),
                        0.5 * (region.z.low + region.z.high)};
    node* surface = reinterpret_cast<node*>(spun);
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, centre, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, 1, &estimate)) return 2;
    const int local = QSU_scale_at_svec(scale, &on);
    return local == 0 || local == 1 ? local : 2;
}

// ------------------------------------------------------------ parametric patches

// The root of the PARASURF's patch tree with its Bezier data, or null when
// the CPS, its counts or the patch indices (read from a file) are unsound.
node* parasurf_tree(const PARASURF_s* parasurf, const BEZIER_SURF_s** bezier)
{
    const CPS_s* cps = parasurf->cps;
    if (type_of(reinterpret_cast<const node*>(cps)) != CPS_nt || cps->bezier == nullptr) return nullptr;
    const BEZIER_SURF_s* b = cps->bezier;
    if ((b->vertex_dimension != 3 && b->vertex_dimension != 4) || b->u_order < 2 || b->v_order < 2) return nullptr;
    if (parasurf->col < 0 || parasurf->row < 0 || parasurf->col >= b->col_count || parasurf->row >= b->row_count)
        return nullptr;
    const long index = static_cast<long>(parasurf->row) * b->col_count + parasurf->col;
    if (index >= DS_variable_length(reinterpret_cast<const node*>(b))) return nullptr;
    *bezier = b;
    return b->patch[index];
}

struct polygon_walk {
    bool collapsed_mode;
    bool side_marked[4];
    double smallest_leg;       // of every line walked
    double smallest_near_leg;  // of the lines next to a kept collapsed side
    vector near_a, near_b;     // the ends of that leg
    int u_order, v_order, dimension;
};

vector control_point(const double* vertices, int i, int j, const polygon_walk& w)
{
    const double* p = vertices + (static_cast<long>(j) * w.u_order + i) * w.dimension;
    const double weight = w.dimension > 3 ? p[3] : 1.0;
    return {p[0] / weight, p[1] / weight, p[2] / weight};
}

// The shortest leg of one column (fixed i) or row (fixed j) of the control
// net, with its ends; the modelling size for a line of one point.
double polygon_line_min_edge(vector* a, vector* b, const double* vertices, bool column, int index,
                             const polygon_walk& w)
{
    const int n = column ? w.v_order : w.u_order;
    double shortest = RES_size();
    *a = *b = null_vector;
    auto point = [&](int k) {
        return column ? control_point(vertices, index, k, w) : control_point(vertices, k, index, w);
    };
    vector previous = point(0);
    for (int k = 1; k < n; ++k) {
        const vector next = point(k);
        const double leg = length(next - previous);
        if (leg < shortest) {
            shortest = leg;
            *a = previous;
            *b = next;
        }
        previous = next;
    }
    return shortest;
}

bool is_zero(double t) { return std::fabs(t) <= RES_relative; }
bool is_one(double t) { return std::fabs(t - 1.0) <= RES_relative; }

int patch_polygon_scale(node* patch, double ua, double ub, double va, double vb, int, int, int, void* data)
{
    auto* w = static_cast<polygon_walk*>(data);
    if (type_of(patch) != BASIC_PATCH_nt) return 1;
    if (DS_variable_length(patch) < static_cast<long>(w->u_order) * w->v_order * w->dimension) return 1;
    const double* vertices = reinterpret_cast<BASIC_PATCH_s*>(patch)->bezier_vertices;
    // Sides of this leaf that lie on a kept collapsed side of the patch.
    bool on_side[4] = {false, false, false, false};
    if (w->collapsed_mode) {
        on_side[0] = is_zero(ua) && w->side_marked[0];
        on_side[1] = is_one(ub) && w->side_marked[1];
        on_side[2] = is_zero(va) && w->side_marked[2];
        on_side[3] = is_one(vb) && w->side_marked[3];
    }
    auto walk_lines = [&](bool column, int count, int low_side, int high_side) {
        for (int k = 0; k < count; ++k) {
            if ((k == 0 && on_side[low_side]) || (k == count - 1 && on_side[high_side])) continue;
            vector a{}, b{};
            const double leg = polygon_line_min_edge(&a, &b, vertices, column, k, *w);
            w->smallest_leg = std::min(w->smallest_leg, leg);
            const bool next_to_side = (k == 1 && on_side[low_side]) || (k == count - 2 && on_side[high_side]);
            if (next_to_side && leg < w->smallest_near_leg) {
                w->smallest_near_leg = leg;
                w->near_a = a;
                w->near_b = b;
            }
        }
    };
    walk_lines(true, w->u_order, 0, 1);
    walk_lines(false, w->v_order, 2, 3);
    return 1;
}

int parasurf_scale_in_box(double* scale, PARASURF_s* parasurf, const box& region)
{
    const BEZIER_SURF_s* bezier = nullptr;
    node* tree = parasurf_tree(parasurf, &bezier);
    if (tree == nullptr) {
        *scale = 0.0;
        return 2;
    }
    polygon_walk walk{};
    walk.smallest_leg = walk.smallest_near_leg = RES_size();
    walk.near_a = walk.near_b = null_vector;
    walk.u_order = bezier->u_order;
    walk.v_order = bezier->v_order;
    walk.dimension = bezier->vertex_dimension;
    const QSU_side_flags sides = QSU_cps_degenerate_sides(parasurf);
    const bool any_collapsed = sides.side[0] || sides.side[1] || sides.side[2] || sides.side[3];
    if (!any_collapsed) {
        QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, patch_polygon_scale, &walk);
        *scale = walk.smallest_leg;
        return 0;
    }
    // The collapsed corner nearest the box is kept.
    vector kept = null_vector;
    double kept_distance = NULL_DOUBLE;
    auto corner_distance = [&](vector corner) { return AGA_box_length(shifted(region, -corner)).low; };
    for (const int end : {0, 1}) {
        const int side = sides.side[end] ? end : (sides.side[end + 2] ? end + 2 : -1);
        if (side < 0) continue;
        vector corner{};
        if (!QSU_patch_tree_corner(&corner, tree, end, end, walk.dimension, walk.u_order, walk.v_order)) continue;
        const double d = corner_distance(corner);
        if (d <= RES_linear()) {
            *scale = 0.0;
            return 1;
        }
        const int paired = side - 1;  // side 0 for side 1, side 2 for side 3
        if (end == 0 || !walk.side_marked[paired] || !(d > kept_distance)) {
            kept = corner;
            kept_distance = d;
            walk.side_marked[side] = true;
        }
    }
    walk.collapsed_mode = true;
    QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, patch_polygon_scale, &walk);
    *scale = walk.smallest_leg;
    if (vector_is_null(kept) || vector_is_null(walk.near_a)) return 0;
    const double e = walk.smallest_near_leg;
    const double dd = std::min({length(kept - walk.near_a), length(kept - walk.near_b),
                                length(kept - 0.5 * (walk.near_a + walk.near_b))});
    if (kept_distance < dd) *scale = std::min(kept_distance * e / dd, walk.smallest_leg);
    return 0;
}

int cps_scale_in_box(double* scale, CPS_s* cps, const box& region)
{
    const BEZIER_SURF_s* b = cps->bezier;
    if (b == nullptr || b->col_count < 1 || b->row_count < 1) {
        *scale = 0.0;
        return 2;
    }
    PARASURF_s* probe = GDS_create_parasurf(cps, 0, 0, cps->sense, DS_temporary);
    const DS_block_scope release(probe);
    int status = 2;
    bool first = true;
    *scale = 0.0;
    for (int i = 0; i < b->col_count; ++i) {
        for (int j = 0; j < b->row_count; ++j) {
            DS_log_if_old(reinterpret_cast<node*>(probe));
            probe->col = static_cast<short>(i);
            probe->row = static_cast<short>(j);
            double patch_scale = 0.0;
            status = parasurf_scale_in_box(&patch_scale, probe, region);
            *scale = first ? patch_scale : std::min(*scale, patch_scale);
            first = false;
            if (*scale < RES_linear()) return status;
        }
    }
    return status;
}

// ------------------------------------------------------------ PE surfaces

struct pe_walk {
    box region;
    double scale;
};

int pe_leaf_scale(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* w = static_cast<pe_walk*>(data);
    if (type_of(patch) != BASIC_PATCH_nt) return 1;
    auto* leaf = reinterpret_cast<BASIC_PATCH_s*>(patch);
    if (leaf->scale == NULL_DOUBLE) return 1;
    const HULL_s* hull = leaf->hull != nullptr ? leaf->hull : QSU_basic_patch_hull(leaf, 4, 4, 3);
    if (hull == nullptr || CNS_box_hull_clash(w->region, hull) != 2) w->scale = std::min(w->scale, leaf->scale);
    return 1;
}

int pe_scale_in_box(double* scale, PE_SURF_s* pe, const box& region)
{
    pe_walk walk{region, RES_size()};
    if (pe->approx != nullptr) QSU_all_basic_patches_do(pe->approx, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, pe_leaf_scale, &walk);
    *scale = walk.scale;
    return 0;
}

// ------------------------------------------------------------ offsets

int offset_scale_in_box(double* scale, OFFSET_SURF_s* offset, const box& region)
{
    node* under = offset->surface;
    const int kind = type_of(under);
    if (kind == SWEPT_SURF_nt || kind == SPUN_SURF_nt) {
        const double own = QSU_global_scale(reinterpret_cast<node*>(offset));
        if (own != NULL_DOUBLE) {
            *scale = own;
            return 0;
        }
    }
    const double d = std::fabs(offset->offset);
    double under_scale = 0.0;
    if (QSU_scale_in_box(&under_scale, under, grown(region, d)) != 0) {
        *scale = 0.0;
        return 2;
    }
    if (under_scale - d <= RES_linear()) {
        *scale = 0.0;
        return 1;
    }
    *scale = under_scale - d;
    return 0;
}

int unhandled_kind(double* scale)
{
    ERR_report(module_name, file_label, "QSU_scale_in_box", ERR_mild_internal, 0,
               "unimplemented for given surface; returning 1.0\n");
    *scale = 1.0;
    return 0;
}

}  // namespace

int QSU_scale_in_box(double* scale, node* surface, const box& region)
{
    switch (type_of(surface)) {
    case PLANE_nt: *scale = RES_ten_size(); return 0;
    case CYLINDER_nt: *scale = reinterpret_cast<CYLINDER_s*>(surface)->radius; return 0;
    case SPHERE_nt: *scale = reinterpret_cast<SPHERE_s*>(surface)->radius; return 0;
    case CONE_nt: return cone_scale_in_box(scale, reinterpret_cast<CONE_s*>(surface), region);
    case TORUS_nt: return torus_scale_in_box(scale, reinterpret_cast<TORUS_s*>(surface), region);
    case BLENDED_EDGE_nt: {
        const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        *scale = std::min(std::fabs(blend->range[0]), std::fabs(blend->range[1]));
        return 0;
    }
    case BLEND_BOUND_nt: {
        node* blend = reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
        if (type_of(blend) != BLENDED_EDGE_nt) return unhandled_kind(scale);
        const auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
        *scale = std::max(std::fabs(edge->range[0]), std::fabs(edge->range[1]));
        return 0;
    }
    case SILH_SURF_nt: return QSU_scale_in_box(scale, reinterpret_cast<SILH_SURF_s*>(surface)->surface, region);
    case OFFSET_SURF_nt: return offset_scale_in_box(scale, reinterpret_cast<OFFSET_SURF_s*>(surface), region);
    case SWEPT_SURF_nt: *scale = QSU_global_scale(surface); return 0;
    case SPUN_SURF_nt:
        *scale = QSU_global_scale(surface);
        if (*scale == 0.0) return spun_scale_in_box(scale, reinterpret_cast<SPUN_SURF_s*>(surface), region);
        return 0;
    case PARASURF_nt: return parasurf_scale_in_box(scale, reinterpret_cast<PARASURF_s*>(surface), region);
    case CPS_nt: return cps_scale_in_box(scale, reinterpret_cast<CPS_s*>(surface), region);
    case PE_SURF_nt: return pe_scale_in_box(scale, reinterpret_cast<PE_SURF_s*>(surface), region);
    case B_SURFACE_nt: {
        *scale = QSU_global_scale(surface);
        if (*scale == NULL_DOUBLE) return 2;
        return std::fabs(*scale) > RES_linear() ? 0 : 1;
    }
    default: return unhandled_kind(scale);
    }
}

int QSU_scale_in_region(double* scale, QSU_region* region, node* surface, interval u, interval v, const box& b,
                        bool flag)
{
    switch (type_of(surface)) {
    case B_SURFACE_nt: return QSU_reg_scale(scale, region, surface, u.low, u.high, v.low, v.high, flag);
    case PLANE_nt:
    case CYLINDER_nt:
    case SPHERE_nt: return QSU_scale_in_box(scale, surface, b) == 2 ? 2 : 0;
    default: return QSU_scale_in_box(scale, surface, b) == 2 ? 2 : 1;
    }
}
