// Self-intersection of B-surfaces: whether a B-surface meets itself where
// its own parameterisation does not explain it (closed directions,
// collapsed sides). The test runs in stages, each only while the earlier
// ones found nothing: coincident corners of a boundary, a singular point
// where the first and last interior knot lines cross, then the search over
// a subdivision tree of the surface (singular leaves, then every pair of
// leaves that are not neighbours, on pieces of the surface extracted over
// the two leaves), and last the boundaries that a relaxation stepped
// across, each intersected with the far half of the surface. A net that
// is a graph over a plane (see `net_is_graph`) cannot meet itself: it is
// found free before any tree is made.
//
// Invariants:
//  - the whole test runs with the calling thread's `RES_linear` at the
//    session linear precision, and the caller's value is back on every way
//    out, an unwind included;
//  - `self_int` is written 3, its data node logged first, whenever a
//    self-intersection is recorded, and 2 only when the net is a graph or
//    the tree search ran to its end without one and no step of the test
//    was passed over; a test that could not run, or passed over a step (an
//    evaluation, a piece or a boundary that could not be extracted, an
//    intersection that failed), leaves it as it was and answers "not
//    checked", never "free";
//  - the tree, the two pieces (allocated once at the largest size a leaf
//    can need and refilled in place), the boundary curves and the region
//    surfaces are deleted before the test returns, an unwind included;
//  - relaxation on a piece is held to its leaf, widened by a margin on the
//    first try, through the calling thread's slot of the piece's
//    "REL_range" data.
#include "kernel/check/gch.h"

#include "kernel/base/pth.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_BSURF_SELF_INT";

constexpr int found_self_int = 0;
constexpr int no_self_int = 1;
constexpr int not_checked = 2;

// The lock around finding or attaching a piece's "REL_range" data.
constexpr int rel_range_lock = 38;

// Parameter differences below this, in both directions, may be one point
// of the surface seen from two leaves.
constexpr double same_parameter_gap = 1e-5;

// The ends of the parameter box, in the order the boundary stage and the
// degenerate-end tests take them.
enum end_index { u_low_end, u_high_end, v_low_end, v_high_end };

// A leaf of the tree: its parameter box and model-space box.
struct leaf_box {
    interval u = null_interval;
    interval v = null_interval;
    box bounds = null_box;
};

// A B-surface over one leaf, made once at the capacities any leaf can need
// and refilled in place for the next leaf; deleted with its data, tree and
// "REL_range" data when the slot goes.
struct piece_slot {
    CNS_temporary_geometry surface;
    int leaf = NULL_INT;  // the leaf whose piece the slot holds

    node* piece() const { return surface.get(); }
};

// The test's workspace: what the stages found so far and the state of the
// tree search.
struct self_int_search {
    explicit self_int_search(node* s) : surface(reinterpret_cast<B_SURFACE_s*>(s)) {}

    B_SURFACE_s* surface;
    QSU_p_space_info space{};      // natural ranges, end classes, closed flags
    QSU_p_space_class extended{};  // the extended ranges and their end classes
    bool found = false;
    bool untested = false;  // a step was passed over: "free" cannot be said
    vector point = null_vector;

    CNS_tree* tree = nullptr;
    piece_slot slot[2];              // 0 the outer leaf, 1 the inner leaf
    leaf_box leaf[2];                // the outer and inner leaves of the pair
    int vertex_capacity = 0;         // doubles of vertices any piece may need
    int u_knot_capacity = 0;
    int v_knot_capacity = 0;
    bool retry = false;              // the last inside-leaf test found a point outside
    bool boundary[4] = {};           // ends stepped across, by `end_index`
};

node* as_node(void* p) { return static_cast<node*>(p); }

int end_class(const self_int_search& w, int end)
{
    switch (end) {
    case u_low_end: return w.space.u_start;
    case u_high_end: return w.space.u_end;
    case v_low_end: return w.space.v_start;
    default: return w.space.v_end;
    }
}

double end_parameter(const self_int_search& w, int end)
{
    switch (end) {
    case u_low_end: return w.space.u.low;
    case u_high_end: return w.space.u.high;
    case v_low_end: return w.space.v.low;
    default: return w.space.v.high;
    }
}

bool is_u_end(int end) { return end == u_low_end || end == u_high_end; }
bool is_low_end(int end) { return end == u_low_end || end == v_low_end; }

double middle(interval r) { return 0.5 * (r.low + r.high); }
double length_of(vector v) { return std::sqrt(dot(v, v)); }

// `gch_record_self_int`: the first point found is the answer.
void record_self_int(self_int_search& w, vector point)
{
    w.found = true;
    w.point = point;
    SURFACE_DATA_s* data = w.surface->data != nullptr ? w.surface->data : QSU_b_surf_init_data(w.surface);
    DS_log_if_old(as_node(data));
    data->self_int = 3;
}

// Whether the surface is singular at (u, v) (its normal vanishes), with the
// surface point there; an evaluation that fails counts as not singular and
// marks the test as passed over.
bool singular_at(self_int_search& w, node* surface, double u, double v, vector* point)
{
    svec at{};
    vector derivatives[4];
    if (QSU_svec_at_parms(&at, derivatives, 1, 1, u, v, surface, false, false) != 0) {
        w.untested = true;
        return false;
    }
    vector d1{}, d2{};
    double k1 = 0.0, k2 = 0.0;
    if (QSU_curvatures(&d1, &d2, &k1, &k2, &at, false) != 3) return false;
    *point = at.pvec;
    return true;
}

// ---------------------------------------------------------------------------
// Corners and knot lines
// ---------------------------------------------------------------------------

// A boundary that is not collapsed but whose two end corners coincide.
void corner_stage(self_int_search& w)
{
    const QSU_p_space_info& s = w.space;
    vector corner[4];  // A (u_lo, v_lo), B (u_hi, v_lo), C (u_lo, v_hi), D (u_hi, v_hi)
    const double u[4] = {s.u.low, s.u.high, s.u.low, s.u.high};
    const double v[4] = {s.v.low, s.v.low, s.v.high, s.v.high};
    for (int k = 0; k < 4; ++k) {
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, u[k], v[k], as_node(w.surface), false, false) != 0) {
            w.untested = true;
            return;
        }
        corner[k] = at.pvec;
    }
    const struct {
        int end_class;
        int first, second;
    } boundaries[] = {{s.v_start, 0, 1}, {s.v_end, 2, 3}, {s.u_start, 0, 2}, {s.u_end, 1, 3}};
    for (const auto& b : boundaries) {
        if (b.end_class == QSU_degenerate) continue;
        // `RES_linear` is the session precision here.
        if (!GCH__points_coincide(corner[b.first], corner[b.second])) continue;
        record_self_int(w, corner[b.first]);
        return;
    }
}

// `gch_knot_line_singularity`: a singular point (the normal vanishes) where
// the first and last interior knot lines of each direction cross.
void knot_line_stage(self_int_search& w)
{
    const NURBS_SURF_s& n = *w.surface->nurbs;
    if (n.u_periodic || n.v_periodic) return;
    const int iu0 = BGE_knot_index_from_start(n.u_degree + 1, n.n_u_knots, n.u_knot_mult->mult) + 1;
    const int iu1 = BGE_knot_index_from_end(n.u_degree + 1, n.n_u_knots, n.u_knot_mult->mult) - 1;
    const int iv0 = BGE_knot_index_from_start(n.v_degree + 1, n.n_v_knots, n.v_knot_mult->mult) + 1;
    const int iv1 = BGE_knot_index_from_end(n.v_degree + 1, n.n_v_knots, n.v_knot_mult->mult) - 1;
    if (!(iu1 > iu0) || !(iv1 > iv0)) return;
    const double us[2] = {n.u_knots->knots[iu0], n.u_knots->knots[iu1]};
    const double vs[2] = {n.v_knots->knots[iv0], n.v_knots->knots[iv1]};
    for (const double u : us) {
        for (const double v : vs) {
            vector at{};
            if (!singular_at(w, as_node(w.surface), u, v, &at)) continue;
            record_self_int(w, at);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Singular leaves
// ---------------------------------------------------------------------------

// `gch_normal_area_squared`: |S_u x S_v|^2 = |S_u|^2 |S_v|^2 - (S_u . S_v)^2
// at (u, v) and, when asked, its gradient.
bool normal_area_squared(double* values, void* data, const double* x, bool with_gradient)
{
    node* surface = static_cast<node*>(data);
    svec at{};
    vector d[6];  // triangular: P, S_u, S_v; or P, S_u, S_uu, S_v, S_uv, S_vv
    const int order = with_gradient ? 2 : 1;
    if (QSU_svec_at_parms(&at, d, order, order, x[0], x[1], surface, true, false) != 0) return false;
    const vector su = d[1];
    const vector sv = with_gradient ? d[3] : d[2];
    const double uu = dot(su, su), vv = dot(sv, sv), uv = dot(su, sv);
    values[0] = uu * vv - uv * uv;
    if (!with_gradient) return true;
    const vector suu = d[2], suv = d[4], svv = d[5];
    values[1] = 2.0 * (dot(su, suu) * vv + dot(sv, suv) * uu - uv * (dot(suu, sv) + dot(su, suv)));
    values[2] = 2.0 * (dot(sv, svv) * uu + dot(su, suv) * vv - uv * (dot(svv, su) + dot(suv, sv)));
    return true;
}

// `gch_singular_leaf`: the least normal area over the surface from the
// middle of the leaf; a singular point there that does not lie on a
// boundary of the surface is a self-intersection.
void singular_leaf(self_int_search& w, const leaf_box& leaf)
{
    node* surface = as_node(w.surface);
    const double start[2] = {middle(leaf.u), middle(leaf.v)};
    const interval bounds[2] = {w.extended.u, w.extended.v};
    double x[2] = {start[0], start[1]};
    double value = 0.0;
    const int status = ICS_minimise_with_restarts(&value, x, 2, bounds, start, normal_area_squared, surface,
                                                  10.0 * RES_relative, true);
    // Status 4: the surface could not be evaluated where the search led.
    if (status == 4) w.untested = true;
    if (status != 0 && status != 1) return;
    vector at{};
    if (!singular_at(w, surface, x[0], x[1], &at)) return;
    // A singular point on a boundary (an apex, a collapsed side) is the
    // parameterisation's, not a self-intersection.
    const struct {
        int low_class;
        interval range;
        bool in_u;
    } directions[] = {{w.extended.u_start, w.extended.u, true}, {w.extended.v_start, w.extended.v, false}};
    for (const auto& d : directions) {
        if (d.low_class == QSU_periodic) continue;
        const double here = d.in_u ? x[0] : x[1];
        const double end = middle(d.range) <= here ? d.range.high : d.range.low;
        svec there{};
        const int evaluated = d.in_u ? QSU_svec_at_parms(&there, nullptr, 0, 0, end, x[1], surface, false, false)
                                     : QSU_svec_at_parms(&there, nullptr, 0, 0, x[0], end, surface, false, false);
        if (evaluated != 0) {
            w.untested = true;
            return;
        }
        if (length_of(there.pvec - at) <= RES_session_linear()) return;
    }
    record_self_int(w, at);
}

// ---------------------------------------------------------------------------
// Pieces over leaves
// ---------------------------------------------------------------------------

// `gch_extract_leaf_piece`: the slot's piece refilled with the surface over
// the leaf, with its own tree; false when the piece cannot be extracted.
bool extract_leaf_piece(self_int_search& w, piece_slot& slot, const leaf_box& leaf)
{
    if (slot.piece() == nullptr) {
        NURBS_SURF_s* data = BGE_create_nurbs_surf(w.vertex_capacity, w.u_knot_capacity, w.v_knot_capacity);
        slot.surface.reset(GDS_create_b_surface(data));
    } else {
        GDS_change(slot.piece(), GDS_change_shape);
    }
    NURBS_SURF_s* data = reinterpret_cast<B_SURFACE_s*>(slot.piece())->nurbs;
    if (GCH__self_int_faults().fail_piece_extraction ||
        BSU_extract_region(data, w.surface->nurbs, leaf.u.low, leaf.u.high, leaf.v.low, leaf.v.high, true, data,
                           w.vertex_capacity, w.u_knot_capacity, w.v_knot_capacity) != 0)
        return false;
    CNS_build_surface_tree(slot.piece(), CNS_tree_one_leaf);
    return true;
}

// The piece of slot k holds the workspace's leaf k, extracted when the slot
// holds another; false (the slot then forgets its leaf) when it cannot be.
bool load_piece(self_int_search& w, int k, int leaf_index)
{
    piece_slot& slot = w.slot[k];
    if (slot.leaf == leaf_index) return true;
    slot.leaf = NULL_INT;
    if (!extract_leaf_piece(w, slot, w.leaf[k])) return false;
    slot.leaf = leaf_index;
    return true;
}

// A control point of a piece, divided by its weight when rational.
vector control_point(const NURBS_SURF_s& n, int k)
{
    const double* p = n.bspline_vertices->vertices + static_cast<long long>(k) * n.vertex_dim;
    const double weight = n.rational ? p[n.vertex_dim - 1] : 1.0;
    return {p[0] / weight, p[1] / weight, p[2] / weight};
}

// The least (greatest) value of D . V over the control points V of a piece.
double hull_extent(node* piece, vector direction, bool least)
{
    const NURBS_SURF_s& n = *reinterpret_cast<B_SURFACE_s*>(piece)->nurbs;
    const int count = n.n_u_vertices * n.n_v_vertices;
    double extent = least ? HUGE_VAL : -HUGE_VAL;
    for (int k = 0; k < count; ++k) {
        const double d = dot(direction, control_point(n, k));
        extent = least ? std::min(extent, d) : std::max(extent, d);
    }
    return extent;
}

// ---------------------------------------------------------------------------
// Points common to two leaves
// ---------------------------------------------------------------------------

// `gch_svec_in_leaf`: the point (given parameters first) lies in the leaf,
// widened by the angular precision. Sets the retry flag when it does not.
bool svec_in_leaf(self_int_search& w, svec* point, const leaf_box& leaf)
{
    const double a = RES_angular();
    const bool inside = QSU_parameterise_svec(point) == 0 && point->u >= leaf.u.low - a &&
                        point->u <= leaf.u.high + a && point->v >= leaf.v.low - a && point->v <= leaf.v.high + a;
    w.retry = !inside;
    return inside;
}

// `gch_flag_boundaries`: the bounded ends of the surface that a relaxed
// point lies beyond.
void flag_boundaries(self_int_search& w, svec* point)
{
    if (QSU_parameterise_svec(point) != 0) return;
    const double a = RES_angular();
    for (int end = u_low_end; end <= v_high_end; ++end) {
        if (end_class(w, end) != QSU_bounded) continue;
        const double t = is_u_end(end) ? point->u : point->v;
        const double limit = end_parameter(w, end);
        if (is_low_end(end) ? t < limit - a : t > limit + a) w.boundary[end] = true;
    }
}

// The relaxation outcomes that give no common point.
bool relaxation_failed(bool relaxed, int status)
{
    if (!relaxed) return true;
    switch (status) {
    case REL_two_su_singular:
    case REL_two_su_unstable:
    case REL_two_su_left_region:
    case REL_q_two_su_tangent:
    case REL_two_su_loose_failed:
    case REL_two_su_fail: return true;
    default: return false;
    }
}

// Both points relaxed onto the common point of their surfaces, from the
// estimates near each displaced by its displacement; false when that
// failed.
bool relax_to_both(svec* on_first, svec* on_second, const svec& first, vector first_shift, const svec& second,
                   vector second_shift)
{
    REL_two_su_est_s estimate{};
    REL_est_parms_near_svec(&estimate.first, &first, first_shift);
    REL_est_parms_near_svec(&estimate.second, &second, second_shift);
    *on_first = svec{first.surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    *on_second = svec{second.surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    int status = REL_two_su_fail;
    const bool relaxed = REL_to_two_surfaces(on_first, on_second, &status, 0, &estimate);
    return !relaxation_failed(relaxed, status);
}

// The parameter tolerance of a degenerate end: `RES_linear` over the speed
// across it at the middle of the end, at least 1000 `RES_linear`.
double degenerate_tolerance(self_int_search& w, int end)
{
    const double linear = RES_linear();
    const double at = end_parameter(w, end);
    svec s{};
    vector d[2];
    const int evaluated =
        is_u_end(end) ? QSU_svec_at_parms(&s, d, 1, 0, at, middle(w.space.v), as_node(w.surface), false, false)
                      : QSU_svec_at_parms(&s, d, 0, 1, middle(w.space.u), at, as_node(w.surface), false, false);
    double tolerance = 0.0;
    if (evaluated == 0) {
        const double speed = length_of(d[1]);
        if (speed > linear) tolerance = linear / speed;
    }
    return std::max(tolerance, 1000.0 * linear);
}

// Both points are the point to which a degenerate end collapses.
bool at_same_degenerate_end(self_int_search& w, const svec& a, const svec& b)
{
    for (int end = u_low_end; end <= v_high_end; ++end) {
        if (end_class(w, end) != QSU_degenerate) continue;
        const double tolerance = degenerate_tolerance(w, end);
        const double limit = end_parameter(w, end);
        const bool in_u = is_u_end(end);
        if (std::fabs((in_u ? a.u : a.v) - limit) >= tolerance || std::fabs((in_u ? b.u : b.v) - limit) >= tolerance)
            continue;
        svec pa{}, pb{};
        const bool evaluated =
            QSU_svec_at_parms(&pa, nullptr, 0, 0, in_u ? limit : a.u, in_u ? a.v : limit, a.surface, false, false) ==
                0 &&
            QSU_svec_at_parms(&pb, nullptr, 0, 0, in_u ? limit : b.u, in_u ? b.v : limit, b.surface, false, false) ==
                0;
        return evaluated && GCH__points_coincide(pa.pvec, a.pvec) && GCH__points_coincide(pb.pvec, b.pvec) &&
               GCH__points_coincide(pa.pvec, pb.pvec);
    }
    return false;
}

// The two points are one point of the surface: their parameters differ by
// no more than the distance between them allows.
bool same_surface_point(const svec& a, const svec& b)
{
    const double du = std::fabs(a.u - b.u), dv = std::fabs(a.v - b.v);
    if (du >= same_parameter_gap || dv >= same_parameter_gap) return false;
    svec at{};
    vector d[4];
    if (QSU_svec_at_parms(&at, d, 1, 1, a.u, a.v, a.surface, false, false) != 0) return false;
    const double gap = length_of(a.pvec - b.pvec);
    // Equal parameters are one point whatever the gap.
    return du * length_of(d[1]) <= gap && dv * length_of(d[2]) <= gap;
}

// `gch_confirm_self_int` of A on the outer piece and B on the inner one:
// true, with the point recorded, unless the two are one point of the
// surface or the point of a degenerate end.
bool confirm_self_int(self_int_search& w, const svec& a, const svec& b)
{
    svec pair[2] = {a, b};
    svec relaxed[2];
    if (relax_to_both(&relaxed[0], &relaxed[1], a, 0.5 * (b.pvec - a.pvec), b, 0.5 * (a.pvec - b.pvec)) &&
        length_of(relaxed[0].pvec - relaxed[1].pvec) >= length_of(a.pvec - b.pvec)) {
        pair[0] = relaxed[0];
        pair[1] = relaxed[1];
    }
    if (!svec_in_leaf(w, &pair[0], w.leaf[0]) || !svec_in_leaf(w, &pair[1], w.leaf[1])) {
        record_self_int(w, pair[0].pvec);
        return true;
    }
    if (at_same_degenerate_end(w, pair[0], pair[1]) || same_surface_point(pair[0], pair[1])) return false;
    record_self_int(w, pair[0].pvec);
    return true;
}

// Fills the calling thread's slot of the piece's "REL_range" data (made
// when missing): the leaf, then the ranges relaxation may move in, the
// leaf itself on a retry, else the leaf widened on both sides.
void hold_relaxation_to_leaf(node* piece, const leaf_box& leaf, bool retry)
{
    REL_range_s* range = nullptr;
    {
        PTH_lock_scope held(rel_range_lock, module_name, "point_on_two_leaves");
        range = static_cast<REL_range_s*>(DS_find_ephemeral(piece, REL_range_eph_class));
        if (range == nullptr) {
            range = static_cast<REL_range_s*>(DS_alloc(static_cast<int>(sizeof(REL_range_s)), 2, piece));
            for (REL_range_slot& s : range->slot) s = {null_interval, null_interval, null_interval, null_interval};
            DS_attach_ephemeral(piece, range, REL_range_eph_class);
        }
    }
    const auto widened = [retry](interval r) {
        if (retry) return r;
        const double margin = std::max(0.1 * (r.high - r.low), 10.0 * RES_linear());
        return interval{r.low - margin, r.high + margin};
    };
    range->slot[PTH_self()] = {leaf.u, leaf.v, widened(leaf.u), widened(leaf.v)};
}

// `point_on_two_leaves`: a common point of the two pieces, from the middle
// of each leaf, confirmed as a self-intersection.
bool point_on_two_leaves(self_int_search& w, const svec& middle_i, const svec& middle_j, const box& common)
{
    node* piece_i = w.slot[0].piece();
    node* piece_j = w.slot[1].piece();
    hold_relaxation_to_leaf(piece_i, w.leaf[0], w.retry);
    hold_relaxation_to_leaf(piece_j, w.leaf[1], w.retry);

    svec on_j{};
    if (COI_pvec_surface(&on_j, middle_i.pvec, piece_j) && svec_in_leaf(w, &on_j, w.leaf[1]))
        return confirm_self_int(w, middle_i, on_j);
    svec on_i{};
    if (COI_pvec_surface(&on_i, middle_j.pvec, piece_i) && svec_in_leaf(w, &on_i, w.leaf[0]))
        return confirm_self_int(w, on_i, middle_j);

    const vector centre{middle(common.x), middle(common.y), middle(common.z)};
    svec a{}, b{};
    if (!relax_to_both(&a, &b, middle_i, centre - middle_i.pvec, middle_j, centre - middle_j.pvec)) return false;
    if (svec_in_leaf(w, &a, w.leaf[0]) && svec_in_leaf(w, &b, w.leaf[1])) return confirm_self_int(w, a, b);
    flag_boundaries(w, &a);
    flag_boundaries(w, &b);
    return false;
}

// Both leaves' intervals in one direction touch or overlap, or meet across
// the seam of a closed direction.
bool touching(interval a, interval b, interval natural, bool closed)
{
    const double eps = RES_angular();
    if (a.high >= b.low - eps && b.high >= a.low - eps) return true;
    if (!closed) return false;
    const auto near = [eps](double x, double y) { return std::fabs(x - y) <= eps; };
    return (near(a.low, natural.low) && near(b.high, natural.high)) ||
           (near(b.low, natural.low) && near(a.high, natural.high));
}

// Both leaves reach the same degenerate end.
bool share_degenerate_end(const self_int_search& w, const leaf_box& a, const leaf_box& b)
{
    const double eps = RES_angular();
    for (int end = u_low_end; end <= v_high_end; ++end) {
        if (end_class(w, end) != QSU_degenerate) continue;
        const double limit = end_parameter(w, end);
        const interval ra = is_u_end(end) ? a.u : a.v;
        const interval rb = is_u_end(end) ? b.u : b.v;
        const bool both = is_low_end(end) ? ra.low <= limit + eps && rb.low <= limit + eps
                                          : ra.high >= limit - eps && rb.high >= limit - eps;
        if (both) return true;
    }
    return false;
}

// The piece of slot k evaluated at the middle of its leaf.
bool leaf_middle(svec* out, const self_int_search& w, int k)
{
    const leaf_box& leaf = w.leaf[k];
    return QSU_svec_at_parms(out, nullptr, 0, 0, middle(leaf.u), middle(leaf.v), w.slot[k].piece(), false, false) ==
           0;
}

// `gch_test_leaf_pair` of the workspace's outer leaf i and inner leaf j,
// after the cheap rejections in order: neighbours, disjoint boxes, a shared
// degenerate end, a plane between the control hulls.
bool test_leaf_pair(self_int_search& w, int i, int j)
{
    const leaf_box& a = w.leaf[0];
    const leaf_box& b = w.leaf[1];
    if (touching(a.u, b.u, w.space.u, w.space.u_closed) && touching(a.v, b.v, w.space.v, w.space.v_closed))
        return false;
    box common{};
    if (!MAT_box_intersect(common, a.bounds, b.bounds)) return false;
    if (share_degenerate_end(w, a, b)) return false;

    // A piece that cannot be extracted leaves the pair untested.
    if (!load_piece(w, 0, i) || !load_piece(w, 1, j)) {
        w.untested = true;
        return false;
    }
    svec middle_i{}, middle_j{};
    if (!leaf_middle(&middle_i, w, 0) || !leaf_middle(&middle_j, w, 1)) {
        w.untested = true;
        return false;
    }
    const vector apart = middle_i.pvec - middle_j.pvec;
    const double linear = RES_linear();
    if (length_of(apart) > linear) {
        const vector d = MAT_normalise_scaled(apart);
        if (hull_extent(w.slot[0].piece(), d, true) - hull_extent(w.slot[1].piece(), d, false) > linear)
            return false;
    }
    w.retry = false;
    if (point_on_two_leaves(w, middle_i, middle_j, common)) return true;
    return w.retry && point_on_two_leaves(w, middle_i, middle_j, common);
}

// ---------------------------------------------------------------------------
// Boundaries stepped across
// ---------------------------------------------------------------------------

// The boundary curve at the end intersected with the half of the surface
// away from it; a crossing that is not at a degenerate end is a
// self-intersection. A step that cannot be taken is reported (class 2) and
// passed over.
void process_boundary(self_int_search& w, int end)
{
    const char* routine = "gch_bsurf_self_intersect";
    const bool in_u = is_u_end(end);
    const double at = end_parameter(w, end);
    interval u = w.space.u, v = w.space.v;
    interval& far = in_u ? u : v;
    const double mid = middle(far);
    if (is_low_end(end))
        far.low = mid;
    else
        far.high = mid;

    CNS_temporary_geometry curve(CNS_extracted_curve(as_node(w.surface), in_u ? 0 : 1, at, false, false, 3));
    int extraction_flag = 1;
    CNS_temporary_geometry region(GCH__self_int_faults().fail_boundary_extraction
                                      ? nullptr
                                      : CNS_extract_surface_region(as_node(w.surface), u, v, &extraction_flag, 3, 0));
    if (curve.get() == nullptr || region.get() == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Extraction failed");
        w.untested = true;
        return;
    }
    cvec start{}, finish{};
    CNS_bound_whole_curve(&start, &finish, curve.get());
    ICS_results results{};
    const ICS_intersect_t code =
        ICS_intersect(&results, &start, &finish, region.get(), RES_size_box(), 0, 2, &u, &v, 1, nullptr);
    if (code == ICS_nointersection) return;
    if (code != ICS_intersections) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   code >= 2 && code <= 4 ? "Boundary processing resulted in (partial) coi from ICS ???"
                                          : "ICS failure during boundary processing");
        w.untested = true;
        return;
    }
    if (results.svec == nullptr) {
        w.untested = true;
        return;
    }
    svec hit = *results.svec;
    if (QSU_parameterise_svec(&hit) != 0) {
        w.untested = true;
        return;
    }
    const double a = RES_angular();
    for (int e = u_low_end; e <= v_high_end; ++e) {
        const double t = is_u_end(e) ? hit.u : hit.v;
        if (end_class(w, e) == QSU_degenerate && std::fabs(t - end_parameter(w, e)) <= a) return;
    }
    if (hit.u >= u.low - a && hit.u <= u.high + a && hit.v >= v.low - a && hit.v <= v.high + a)
        record_self_int(w, hit.pvec);
}

// ---------------------------------------------------------------------------
// The tree search
// ---------------------------------------------------------------------------

// Deletes the test's own tree on every way out.
class owned_tree {
public:
    explicit owned_tree(node* surface) : surface_(surface), handle_(CNS_build_surface_tree(surface, CNS_tree_marked))
    {
    }
    ~owned_tree()
    {
        if (handle_ != nullptr) CNS_delete_surface_tree(surface_, handle_, 1);
    }
    owned_tree(const owned_tree&) = delete;
    owned_tree& operator=(const owned_tree&) = delete;
    CNS_tree* get() const { return handle_ == nullptr ? nullptr : *handle_; }

private:
    node* surface_;
    CNS_tree_t handle_;
};

int values_held(const void* array) { return array == nullptr ? 0 : DS_variable_length(array); }

// The leaves the tree can be read for: its leaf count, no more than each
// leaf array holds.
int leaves_held(const CNS_tree& tree)
{
    return std::min({static_cast<int>(tree.n_leaves), values_held(tree.leaf_u_lo), values_held(tree.leaf_u_hi),
                     values_held(tree.leaf_v_lo), values_held(tree.leaf_v_hi), values_held(tree.leaf_boxes)});
}

leaf_box leaf_of(const CNS_tree& tree, int k)
{
    return {{tree.leaf_u_lo->values[k], tree.leaf_u_hi->values[k]},
            {tree.leaf_v_lo->values[k], tree.leaf_v_hi->values[k]},
            tree.leaf_boxes->values[k]};
}

// ---------------------------------------------------------------------------
// Nets that are a graph
// ---------------------------------------------------------------------------

// The full knot vector of one direction of a non-periodic net (each
// distinct knot repeated by its multiplicity); empty when the arrays do not
// hold what the counts say or the sum is not the vertex count plus the
// order.
std::vector<double> full_knots(const KNOT_SET_s* knots, const KNOT_MULT_s* mult, int distinct, int vertices, int degree)
{
    std::vector<double> t;
    if (distinct < 2 || distinct > values_held(knots) || distinct > values_held(mult)) return t;
    const long long wanted = static_cast<long long>(vertices) + degree + 1;
    for (int i = 0; i < distinct; ++i) {
        const int m = mult->mult[i];
        if (m < 1 || static_cast<long long>(t.size()) + m > wanted) return {};
        t.insert(t.end(), m, knots->knots[i]);
    }
    if (static_cast<long long>(t.size()) != wanted) t.clear();
    return t;
}

// Whether a polynomial net is provably free of self-intersection without a
// tree: the surface is a graph over a plane. Two directions a and b (across
// the net's v and u sides, in the plane of its corners) are found for which
//   a . S_u >= share |S_u| > 0 and b . S_v >= share |S_v| > 0,
//   max |a . S_v| max |b . S_u| <= min (a . S_u) min (b . S_v) / 4,
// everywhere, bounded through the control points of the derivatives (each
// derivative is a convex combination of its own control points). Then the
// map (u, v) -> (a . S, b . S) has a Jacobian whose symmetric part, after
// scaling the parameters and the two components, is positive definite on
// the whole parameter box: the map, and so the surface, is one to one, its
// normal never vanishes, and two points of it within the linear resolution
// of each other are neighbours on it. Rational, periodic or closed nets and
// nets whose data do not hold what their counts say are left to the tree.
constexpr double graph_share = 0.1;

bool net_is_graph(const self_int_search& w)
{
    if (w.space.u_closed || w.space.v_closed || w.surface->nurbs == nullptr) return false;
    const NURBS_SURF_s& n = *w.surface->nurbs;
    if (n.rational || n.u_periodic || n.v_periodic || n.u_closed || n.v_closed || n.vertex_dim != 3) return false;
    const int nu = n.n_u_vertices, nv = n.n_v_vertices, pu = n.u_degree, pv = n.v_degree;
    if (pu < 1 || pv < 1 || nu < 2 || nv < 2) return false;
    if (static_cast<long long>(nu) * nv * 3 > values_held(n.bspline_vertices)) return false;
    const std::vector<double> tu = full_knots(n.u_knots, n.u_knot_mult, n.n_u_knots, nu, pu);
    const std::vector<double> tv = full_knots(n.v_knots, n.v_knot_mult, n.n_v_knots, nv, pv);
    if (tu.empty() || tv.empty()) return false;
    const double* values = n.bspline_vertices->vertices;
    const auto at = [values, nv](int i, int j) {
        const double* p = values + 3 * (static_cast<long long>(i) * nv + j);
        return vector{p[0], p[1], p[2]};
    };
    // The frame of the corners: the mean u and v sides, their normal, and
    // the two directions across them in that plane.
    const vector u_side = (at(nu - 1, 0) - at(0, 0)) + (at(nu - 1, nv - 1) - at(0, nv - 1));
    const vector v_side = (at(0, nv - 1) - at(0, 0)) + (at(nu - 1, nv - 1) - at(nu - 1, 0));
    const vector normal = cross(u_side, v_side);
    if (!(length_of(normal) > 0.0) || !std::isfinite(length_of(normal))) return false;
    vector a = cross(v_side, normal), b = cross(normal, u_side);
    if (!(length_of(a) > 0.0) || !(length_of(b) > 0.0)) return false;
    a = (1.0 / length_of(a)) * a;
    b = (1.0 / length_of(b)) * b;

    // Along u: min a . S_u and max |b . S_u| over the derivative's control
    // points, each leg scaled by its knot span.
    double a_u = HUGE_VAL, b_u = 0.0, a_v = 0.0, b_v = HUGE_VAL;
    for (int i = 0; i + 1 < nu; ++i) {
        const double span = tu[i + pu + 1] - tu[i + 1];
        if (!(span > 0.0)) return false;
        for (int j = 0; j < nv; ++j) {
            const vector d = (pu / span) * (at(i + 1, j) - at(i, j));
            const double along = dot(a, d);
            if (!(along >= graph_share * length_of(d)) || !(along > 0.0)) return false;
            a_u = std::min(a_u, along);
            b_u = std::max(b_u, std::fabs(dot(b, d)));
        }
    }
    for (int j = 0; j + 1 < nv; ++j) {
        const double span = tv[j + pv + 1] - tv[j + 1];
        if (!(span > 0.0)) return false;
        for (int i = 0; i < nu; ++i) {
            const vector d = (pv / span) * (at(i, j + 1) - at(i, j));
            const double along = dot(b, d);
            if (!(along >= graph_share * length_of(d)) || !(along > 0.0)) return false;
            b_v = std::min(b_v, along);
            a_v = std::max(a_v, std::fabs(dot(a, d)));
        }
    }
    return std::isfinite(a_u * b_v) && a_v * b_u <= 0.25 * a_u * b_v;
}

// Records in the surface's data that it was found free of self-intersection.
void mark_free(self_int_search& w)
{
    SURFACE_DATA_s* data = w.surface->data != nullptr ? w.surface->data : QSU_b_surf_init_data(w.surface);
    DS_log_if_old(as_node(data));
    data->self_int = 2;
}

// `gch_bsurf_self_intersect`: singular leaves, then pairs of leaves, then
// the boundaries the pairs' relaxations stepped across.
void subdivision_stage(self_int_search& w)
{
    if (net_is_graph(w)) {
        mark_free(w);
        return;
    }
    const NURBS_SURF_s& n = *w.surface->nurbs;
    w.vertex_capacity = (n.n_u_vertices + 2 * n.u_degree) * (n.n_v_vertices + 2 * n.v_degree) * n.vertex_dim;
    w.u_knot_capacity = n.n_u_knots + 2;
    w.v_knot_capacity = n.n_v_knots + 2;

    const owned_tree tree(as_node(w.surface));
    if (tree.get() == nullptr) {
        w.untested = true;
        return;
    }
    const CNS_tree& t = *tree.get();
    const int leaves = leaves_held(t);
    const int marks = values_held(t.leaf_marks);
    for (int k = 0; k < leaves && !w.found; ++k)
        if (k < marks && t.leaf_marks->values[k] == 'M') singular_leaf(w, leaf_of(t, k));
    for (int i = 0; i < leaves && !w.found; ++i) {
        w.leaf[0] = leaf_of(t, i);
        for (int j = i + 1; j < leaves && !w.found; ++j) {
            w.leaf[1] = leaf_of(t, j);
            test_leaf_pair(w, i, j);
        }
    }
    for (int end = u_low_end; end <= v_high_end && !w.found; ++end)
        if (w.boundary[end]) process_boundary(w, end);

    if (w.found || w.untested) return;
    mark_free(w);
}

GCH_self_int_faults injected_faults{};

}  // namespace

GCH_self_int_faults GCH__set_self_int_faults(GCH_self_int_faults faults)
{
    const GCH_self_int_faults previous = injected_faults;
    injected_faults = faults;
    return previous;
}

const GCH_self_int_faults& GCH__self_int_faults() { return injected_faults; }

int GCH_check_bsurf_self_int(vector* point, node* surface)
{
    self_int_search w(surface);
    QSU_p_space_data(&w.space, surface);
    QSU_classify_extended_p_space(&w.extended, surface);
    const RES_linear_scope session_precision(RES_session_linear());
    if (!session_precision.accepted()) return not_checked;

    if (!w.space.u_closed && !w.space.v_closed) corner_stage(w);
    if (!w.found) knot_line_stage(w);
    if (!w.found) subdivision_stage(w);

    if (point != nullptr) *point = w.point;
    if (w.found) return found_self_int;
    return w.untested ? not_checked : no_self_int;
}
