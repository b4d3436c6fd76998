// Making room for new points (file label "LOP_OFFSET_UTILS"): lengthening
// straight SP-curves in their surface's parameter space and other curves by
// a fraction of their range, widening surfaces under SP-curves and to new
// points, moving a vertex point with one face, and cutting an over-widened
// offset B-surface back.
//
// Invariants: every write to a permanent node is logged first; a refused or
// failed lengthening leaves the curve as it was (the segment length is
// tested before anything is stored).
#include <cmath>
#include <utility>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/data/gds_copy.h"
#include "kernel/solve/rel.h"

namespace {

// Gives curves and surfaces more room, so that a displaced point or curve end still falls within
// them. A straight SP-curve is read into a plain segment, changed as numbers and stored in one
// step, with points and knots moved in proportion so that a parameter keeps its place. A surface
// is widened after a point or curve has been measured against it, and a fit to a point is tested
// again after the widening. The last function works the other way: it cuts an offset's B-surface
// to a recorded range, then widens the offset to what the face uses.
constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_UTILS";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// The SP-curve when it is a straight segment (degree 1, two control points,
// not rational, two knots), else null.
SP_CURVE_s* straight_sp(node* curve)
{
    if (DS_node_type(curve) != SP_CURVE_nt) return nullptr;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    const B_CURVE_s* b = sp->b_curve;
    if (b == nullptr || b->nurbs == nullptr) return nullptr;
    const NURBS_CURVE_s* n = b->nurbs;
    // These conditions fix the layout that read_segment and write_segment index directly: four
    // doubles for two (u, v) points, and two knots. Relaxing one could make them read a weight or
    // a third coordinate as part of a point.
    if (n->degree != 1 || n->n_vertices != 2 || n->rational || n->n_knots != 2 || n->vertex_dim != 2)
        return nullptr;
    return sp;
}

// A point or a difference in the surface's parameter plane, so `norm` gives a parameter length,
// not a distance in model space.
struct uv {
    double u, v;
};

uv operator-(uv a, uv b) { return {a.u - b.u, a.v - b.v}; }
uv operator+(uv a, uv b) { return {a.u + b.u, a.v + b.v}; }
uv operator*(double s, uv a) { return {s * a.u, s * a.v}; }
double norm(uv a) { return std::sqrt(a.u * a.u + a.v * a.v); }

// The control points and knots held by value, so that a new shape can be worked out, or given up,
// before any node is touched.
struct segment {
    uv p0, p1;
    double k0, k1;
};

segment read_segment(const SP_CURVE_s* sp)
{
    const NURBS_CURVE_s* n = sp->b_curve->nurbs;
    const double* x = n->bspline_vertices->vertices;
    const double* k = n->knots->knots;
    return {{x[0], x[1]}, {x[2], x[3]}, k[0], k[1]};
}

// Drops what the SP-curve and its B-curve cache about their shape.
void forget_caches(SP_CURVE_s* sp)
{
    // The scales, flags and chart describe the segment as it was, so they must go whenever points
    // or knots change. The SP-curve is a separate node from its B-curve and is logged for itself.
    GDS_change(as_node(sp->b_curve), GDS_change_shape);
    DS_log_if_old(as_node(sp));
    sp->scale = NULL_DOUBLE;
    sp->parameter_scale = NULL_DOUBLE;
    sp->periodic = 0;
    sp->class_ = 0;
    if (sp->chart != nullptr) {
        DS_free(sp->chart);
        sp->chart = nullptr;
    }
}

// Points and knots sit in two nodes, and each is logged before its array is written. Changes to a
// segment belong here because the caches are dropped in the same step.
void write_segment(SP_CURVE_s* sp, const segment& s)
{
    NURBS_CURVE_s* n = sp->b_curve->nurbs;
    DS_log_if_old(as_node(n->bspline_vertices));
    DS_log_if_old(as_node(n->knots));
    double* x = n->bspline_vertices->vertices;
    x[0] = s.p0.u, x[1] = s.p0.v, x[2] = s.p1.u, x[3] = s.p1.v;
    n->knots->knots[0] = s.k0;
    n->knots->knots[1] = s.k1;
    forget_caches(sp);
}

// A parameter wall: the line u = value (`u_side`) or v = value.
struct wall {
    bool u_side;
    double value;
};

std::vector<wall> walls_of(node* surface)
{
    std::vector<wall> walls;
    if (DS_node_type(surface) == BLENDED_EDGE_nt) {
        // A blend is limited in u alone, by its extended range; a limit of NULL_DOUBLE gives no
        // wall.
        interval u = null_interval, v = null_interval;
        QSU_extended_p_range(&u, &v, surface);
        for (double limit : {u.low, u.high})
            if (limit != NULL_DOUBLE) walls.push_back({true, limit});
        return walls;
    }
    // The four sides are asked in turn, so there may be no wall or up to four. The query takes a v
    // flag while `wall` keeps a u flag, hence the negation.
    for (const bool v_side : {false, true})
        for (const bool high : {false, true}) {
            double value = NULL_DOUBLE;
            const int found = CNS_degenerate_parameter_limit(&value, surface, v_side, high, 0);
            if (found >= 2 && found <= 4 && value != NULL_DOUBLE) walls.push_back({!v_side, value});
        }
    return walls;
}

// The length of the move from `from` along the unit `m` that stops at the
// first wall met ahead of it within `length`.
double clamp_move(uv from, uv m, double length, const std::vector<wall>& walls)
{
    const double a = RES_angular();
    for (const wall& w : walls) {
        // The wall's direction: (0, 1) for a u side, (1, 0) for a v side.
        const double across = w.u_side ? m.u : m.v;
        if (across * across <= a * a) continue;  // parallel to the wall
        // The distance along `m` to the wall. From u = 0.9 with m = (0.6, 0.8), a wall at u = 1.2
        // is met at 0.3 / 0.6 = 0.5, so a length of 2 becomes 0.5.
        const double t = ((w.u_side ? w.value - from.u : w.value - from.v)) / across;
        // A start that is past the wall by rounding gives a t just below zero and stops the move
        // at 0; a wall further behind is ignored. Since `length` shrinks as the loop runs, the
        // nearest wall wins in any order.
        if (t > -a && t < length) length = std::max(t, 0.0);
    }
    return length;
}

// Whether the SP-curve passes its check (a check that cannot run for want
// of a service passes it on).
bool sp_check_passes(node* curve)
{
    return GCH_run_check(module_name, "LOP__extend_sp_curve",
                         [&](vector* result) { return GCH__sp_curve(result, curve); }, nullptr) == 0;
}

}  // namespace

// Moves the start (0), the end (1) or both (NULL_INT) by `fraction` of the segment's length; a
// negative fraction shortens. False means that the curve is not a straight SP-curve, `end` is
// another value or the segment has no length. A fraction of about zero is answered true before any
// of this is looked at.
bool LOP__extend_sp_curve(node* curve, double fraction, int end)
{
    const double a = RES_angular();
    if (std::fabs(fraction) <= a) return true;
    SP_CURVE_s* sp = straight_sp(LOP_basis_curve(curve));
    if (sp == nullptr || (end != 0 && end != 1 && end != NULL_INT)) return false;
    const double s = fraction > 0.0 ? 1.0 : -1.0;
    const segment old = read_segment(sp);
    const uv d = old.p1 - old.p0;
    const double old_length = norm(d);
    if (old_length < a) {
        ERR_report(module_name, file_label, "LOP__extend_sp_curve", ERR_severe, 0, "Serious error");
        return false;
    }
    const bool move_start = end == 0 || end == NULL_INT;
    const bool move_end = end == 1 || end == NULL_INT;
    segment now = old;
    // Both moves are measured on the old segment, so 0.15 at both ends makes it 1.3 times as long.
    if (move_start) now.p0 = old.p0 - fraction * d;
    if (move_end) now.p1 = old.p1 + fraction * d;
    // Shortening moves the ends inwards, so walls are looked up for lengthening only.
    if (s > 0.0) {
        const std::vector<wall> walls = walls_of(sp->surface);
        for (auto [from, to] : {std::pair<uv, uv*>{old.p0, &now.p0}, std::pair<uv, uv*>{old.p1, &now.p1}}) {
            const double length = norm(*to - from);
            // An end that was not asked to move has length 0 here and would be divided by it
            // below.
            if (length <= a) continue;
            const uv m = (1.0 / length) * (*to - from);
            *to = from + clamp_move(from, m, length, walls) * m;
        }
    }
    const double span = old.k1 - old.k0;
    // The knots follow the distance really moved, after the walls, so old parameters keep their
    // points. With knots 0 and 1, an old length of 2 and a start move cut from 0.3 to 0.1, k0
    // becomes -0.05. When shortening, `s` turns the sign and k0 rises.
    now.k0 = old.k0 + (move_start ? -span * s * norm(now.p0 - old.p0) / old_length : 0.0);
    now.k1 = old.k1 + (move_end ? span * s * norm(now.p1 - old.p1) / old_length : 0.0);
    write_segment(sp, now);
    // The check reads the stored curve, so it comes after the write. If it fails, the old knot
    // range is set again, which also brings the end points back, to rounding, because the segment
    // is linear. The answer is true in that case as well.
    if (s > 0.0 && QCS__surface_is_analytic(sp->surface) && !sp_check_passes(as_node(sp)))
        LOP_set_sp_line_range(as_node(sp), old.k0, old.k1);
    return true;
}

// Slides the ends along the segment's own line until the knots are t0 and t1, at unchanged speed.
// With knots 0 and 1 and points (0, 0) and (2, 0), the range -0.5 to 1.5 gives (-1, 0) and (3, 0).
// The old knots must differ, since their span divides. No walls are tested here, so the range is
// the caller's concern.
bool LOP_set_sp_line_range(node* curve, double t0, double t1)
{
    SP_CURVE_s* sp = straight_sp(curve);
    if (sp == nullptr) return false;
    const segment old = read_segment(sp);
    const double span = old.k1 - old.k0;
    const uv d = old.p1 - old.p0;
    write_segment(sp, {old.p0 + ((t0 - old.k0) / span) * d, old.p1 + ((t1 - old.k1) / span) * d, t0, t1});
    return true;
}

bool LOP_set_sp_curve_range(node* curve, double t0, double t1)
{
    return LOP_set_sp_line_range(LOP_basis_curve(curve), t0, t1);
}

// An SP-curve is passed on with NULL_INT, so both of its ends move, as they do for a B-curve.
// Other curve types are refused untouched.
bool LOP_extend_curve_by_factor(node* curve, double factor)
{
    switch (DS_node_type(curve)) {
    case B_CURVE_nt: {
        auto* b = reinterpret_cast<B_CURVE_s*>(curve);
        const NURBS_CURVE_s* n = b->nurbs;
        const double* k = n->knots->knots;
        const double low = k[0], high = k[n->n_knots - 1];
        // Each end grows by the full factor: a range of 0 to 10 with factor 0.1 asks for -1 to 11.
        const double grow = factor * (high - low);
        const int result = CNS_extend_b_curve(b, low - grow, high + grow);
        return result == 0 || result == 2;
    }
    case SP_CURVE_nt:
        return LOP__extend_sp_curve(curve, factor, NULL_INT);
    default:
        return false;
    }
}

namespace {

// Steps through one offset only; whatever lies under it is returned as it is.
node* underlying(node* surface)
{
    if (DS_node_type(surface) == OFFSET_SURF_nt) return reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

bool profile_is_b_curve(node* surface)
{
    switch (DS_node_type(surface)) {
    case SWEPT_SURF_nt:
        return DS_node_type(reinterpret_cast<SWEPT_SURF_s*>(surface)->section) == B_CURVE_nt;
    case SPUN_SURF_nt:
        return DS_node_type(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) == B_CURVE_nt;
    default:
        return false;
    }
}

// A swept or spun surface on a B-curve, or a B-surface (looking through an
// offset): one that `CNS_extend_surface_uv` can widen.
bool extendable(node* surface)
{
    node* u = underlying(surface);
    return profile_is_b_curve(u) || DS_node_type(u) == B_SURFACE_nt;
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The estimate is the starting value of the relaxation, so without one there is no attempt. Read
// `out` only after a true answer.
bool relax_onto_surface(svec* out, node* surface, vector point)
{
    REL_su_est_s estimate{};
    int status = 0;
    return REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) != nullptr &&
           REL_to_surface(out, &status, REL_orthogonal, &estimate);
}

// Widens the extendable surface so that the point's foot on it lies in its
// range; false when the point does not relax onto it within `tol`.
bool widen_to_point(node* surface, vector point, double tol)
{
    svec foot{};
    if (!relax_onto_surface(&foot, surface, point) || distance(foot.pvec, point) > tol) return false;
    if (foot.u == NULL_DOUBLE || foot.v == NULL_DOUBLE) return false;
    QSU_p_space_class space{};
    // The request starts from the range the surface has already, so it can only grow: with u from
    // 0 to 1, a foot at u = 1.2 asks for 0 to 1.2 and leaves v alone. A degenerate side stays put
    // even when the foot lies past it.
    QSU_classify_extended_p_space(&space, surface);
    interval u = space.u, v = space.v;
    if (space.u_start != QSU_degenerate && foot.u < u.low) u.low = foot.u;
    if (space.u_end != QSU_degenerate && foot.u > u.high) u.high = foot.u;
    if (space.v_start != QSU_degenerate && foot.v < v.low) v.low = foot.v;
    if (space.v_end != QSU_degenerate && foot.v > v.high) v.high = foot.v;
    // True says that the point relaxed onto the surface, not that the widening reached it; the
    // caller tests the point again for that.
    CNS_extend_surface_uv(surface, u.low, u.high, v.low, v.high, true);
    return true;
}

// Lengthens a copy of the blended edge's spine to the box and, when the
// point then lies on the copy, appends that spine to the surface's own.
bool widen_blend_to_box(node* surface, vector point, const box& b, double tol)
{
    // The trial runs on a copy with its own copy of the spine, so a point that still misses leaves
    // the surface's spine as it was.
    auto* copy = reinterpret_cast<BLENDED_EDGE_s*>(GDS_plagiarize(surface, 3));
    if (copy == nullptr) return false;
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
    node* spine_copy = spine != nullptr ? GDS_plagiarize(spine, 3) : nullptr;
    copy->spine = spine_copy;
    CNS_extend_blend_spine(as_node(copy), b);
    svec on{};
    if (!COI_pvec_surface_apprx(&on, point, as_node(copy), tol, false)) return false;
    // The surface itself changes only here. The trial spoke for the copy, so the point is tested
    // once more on the real surface.
    if (spine_copy != nullptr && spine != nullptr) CNS_append_curve(spine, spine_copy);
    return COI_pvec_surface_apprx(&on, point, surface, tol, false);
}

}  // namespace

// A curve that is not based on an SP-curve, or a surface that cannot be widened, is passed over
// silently, so callers need not sort them out first.
void LOP_extend_surface_under_sp_curve(node* curve)
{
    node* basis = LOP_basis_curve(curve);
    if (DS_node_type(basis) != SP_CURVE_nt) return;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(basis);
    node* surface = sp->surface;
    const bool blend = DS_node_type(surface) == BLENDED_EDGE_nt;
    if (!extendable(surface) && !blend) return;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, basis);
    if (blend) {
        // The model-space box of the whole curve; the box of its two ends
        // and middle only when that cannot be made.
        box b = null_box;
        if (QCU_box(&b, &start, &end, false) != 0 || interval_is_null(b.x)) {
            // The middle point is needed because the ends alone can say too little: on a closed
            // curve they coincide and their box has no extent.
            cvec middle{};
            QCU_mid_cvec(&middle, &start, &end, 0);
            b = {{start.pvec.x, start.pvec.x}, {start.pvec.y, start.pvec.y}, {start.pvec.z, start.pvec.z}};
            for (const vector& p : {end.pvec, middle.pvec})
                MAT_box_unite(b, box{{p.x, p.x}, {p.y, p.y}, {p.z, p.z}});
        }
        CNS_extend_blend_spine(surface, b);
        return;
    }
    // The bounded SP-curve's parameter box, brought into the surface's
    // base period in each periodic direction.
    interval u = null_interval, v = null_interval;
    if (!QCU_sp_curve_uv_box(&u, &v, &start, &end, true)) return;
    CNS_extend_surface_uv(surface, u.low, u.high, v.low, v.high, true);
}

// Goes from `first` up to but not including `end`, passing over `skip` and null entries, and stops
// at the first surface that does not take the point; surfaces widened before that stay widened.
// `b` is read only when a blend has to be lengthened. With `test_only` nothing is widened.
bool LOP__fit_surfaces_to_point(POINT_s* point, node** surfaces, const box* b, int skip, int first, int end,
                                double tol, bool test_only)
{
    const double allowance = tol + 0.5 * RES_linear();
    for (int i = first; i < end; ++i) {
        node* surface = surfaces[i];
        if (i == skip || surface == nullptr) continue;
        const bool blend = DS_node_type(surface) == BLENDED_EDGE_nt;
        svec on{};
        bool passes = COI_pvec_surface_apprx(&on, point->pvec, surface, allowance, false);
        if (!passes && !test_only && (blend || extendable(surface))) {
            // Both branches end by testing the point on the widened surface, since a widening may
            // fall short of it.
            passes = blend ? widen_blend_to_box(surface, point->pvec, *b, allowance)
                           : widen_to_point(surface, point->pvec, allowance) &&
                                 COI_pvec_surface_apprx(&on, point->pvec, surface, allowance, false);
        }
        if (!passes) return false;
    }
    return true;
}

// Ranks surfaces for carrying a vertex point, each later pass being used when the earlier ones
// found none. For a cone beside a blend, passes 0 to 2 refuse both and pass 3 takes the blend; a
// cone is accepted only from pass 4 on.
bool LOP_transfer_face_test(node* surface, int pass)
{
    const int type = DS_node_type(surface);
    if (surface == nullptr) return false;
    switch (pass) {
    case 0:
        return type == PLANE_nt || type == CYLINDER_nt || type == SPHERE_nt || type == TORUS_nt;
    case 1:
        return type == B_SURFACE_nt;
    case 2:
        return type != CONE_nt && type != BLENDED_EDGE_nt;
    case 3:
        return type != CONE_nt;
    default:
        return true;
    }
}

// `new_surfaces` must follow the order of the walk round the vertex below and hold `count`
// entries, because the chosen position indexes both. On a false answer `out` is null, but `index`
// may have been set.
bool LOP_move_point_with_one_face(POINT_s** out, int* index, VERTEX_s* vx, node** new_surfaces, int count)
{
    *out = nullptr;
    std::vector<const HALFEDGE_s*> round;
    const HALFEDGE_s* h = vx->halfedge;
    // The partner of the next halfedge leads to the neighbouring face at the same vertex. The walk
    // is circular, so `count` is what ends it; a missing link ends it sooner.
    for (int i = 0; i < count && h != nullptr; ++i) {
        round.push_back(h);
        h = h->forward != nullptr ? h->forward->other : nullptr;
    }
    auto surface_of = [](const HALFEDGE_s* g) {
        return g->loop != nullptr ? g->loop->face->surface : nullptr;
    };
    int chosen = -1;
    // Pass 4 takes any surface: a vertex none of whose faces has one gives
    // no answer.
    for (int pass = 0; pass <= 4 && chosen < 0; ++pass)
        for (int i = 0; i < static_cast<int>(round.size()) && chosen < 0; ++i)
            if (LOP_transfer_face_test(surface_of(round[static_cast<std::size_t>(i)]), pass)) chosen = i;
    if (chosen < 0) return false;
    *index = chosen;
    node* present = surface_of(round[static_cast<std::size_t>(chosen)]);
    node* next = new_surfaces[chosen];
    vector at = vx->point->pvec;
    // Off a cone, the point keeps its (u, v) and is evaluated at those parameters on the new
    // surface. On a cone it is relaxed from its old position onto the new surface instead.
    if (DS_node_type(present) != CONE_nt) {
        svec on{present, at, NULL_DOUBLE, NULL_DOUBLE};
        // A tolerant vertex may lie off the surface, so its foot is found first; an exact one is
        // taken to lie on it.
        if (vx->tolerance != NULL_DOUBLE && !relax_onto_surface(&on, present, at)) return false;
        if (QSU_parameterise_svec(&on) != 0) return false;
        svec moved{};
        if (QSU_svec_at_parms(&moved, nullptr, 0, 0, on.u, on.v, next, false, false) != 0) return false;
        at = moved.pvec;
    } else {
        svec moved{};
        if (!relax_onto_surface(&moved, next, at)) return false;
        at = moved.pvec;
    }
    *out = EUL_create_point(at, DS_temporary);
    return true;
}

// Acts only on a surface that carries a recorded range and fails its check; without both, the
// geometry stays as it is.
void LOP__shrink_surface_of_face(FACE_s* face)
{
    node* s = face->surface;
    if (s == nullptr) return;
    const auto* record = static_cast<const double*>(DS_find_ephemeral(s, LOP_eph_sx_data));
    if (record == nullptr) return;
    const int fault = GCH_run_check(module_name, "LOP__shrink_surface_of_face",
                                    [&](vector* result) { return GCH_check_surface(result, s, 1); }, nullptr);
    if (fault == 0) return;
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s);
    if (DS_node_type(s) == OFFSET_SURF_nt && DS_node_type(offset->surface) == B_SURFACE_nt) {
        // The range that the face uses is gathered before the cut, while the surface still covers
        // it.
        interval u = null_interval, v = null_interval;
        bool gathered = false;
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            if (h == nullptr) continue;
            do {
                node* c = h->curve != nullptr ? h->curve : (h->edge != nullptr ? h->edge->curve : nullptr);
                node* cb = LOP_basis_curve(c);
                // An SP-curve on another surface, or an intersection curve that does not involve
                // this one, gives no parameters here and is left out.
                const bool foreign_sp = DS_node_type(cb) == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(cb)->surface != s;
                const bool foreign_ic =
                    DS_node_type(cb) == INTERSECTION_nt && reinterpret_cast<INTERSECTION_s*>(cb)->surface[0] != s &&
                    reinterpret_cast<INTERSECTION_s*>(cb)->surface[1] != s;
                if (c != nullptr && !foreign_sp && !foreign_ic) {
                    cvec start{}, end{};
                    CNS_bound_whole_curve(&start, &end, c);
                    interval cu = null_interval, cv = null_interval;
                    bool exact = false;
                    svec point{s, start.pvec, NULL_DOUBLE, NULL_DOUBLE};
                    if (QCS_bcurve_extremes(&cu, &cv, &exact, &point, &start, &end, false)) {
                        // The first range is taken as it is and later ones are united with it: 0
                        // to 1 and 0.5 to 2 give 0 to 2.
                        u = interval_is_null(u) ? cu : interval{std::min(u.low, cu.low), std::max(u.high, cu.high)};
                        v = interval_is_null(v) ? cv : interval{std::min(v.low, cv.low), std::max(v.high, cv.high)};
                        gathered = true;
                    }
                }
                h = h->forward;
            } while (h != nullptr && h != l->halfedge);
        }
        // The face's own parameter box joins the curves' extremes.
        interval fu = null_interval, fv = null_interval;
        if (QTP_parameter_box(&fu, &fv, as_node(face), 1, nullptr) == 1 && !interval_is_null(fu) &&
            !interval_is_null(fv)) {
            u = interval_is_null(u) ? fu : interval{std::min(u.low, fu.low), std::max(u.high, fu.high)};
            v = interval_is_null(v) ? fv : interval{std::min(v.low, fv.low), std::max(v.high, fv.high)};
            gathered = true;
        }
        auto* b = reinterpret_cast<B_SURFACE_s*>(offset->surface);
        int flag = 0;
        node* cut = CNS_extract_surface_region(as_node(b), {record[0], record[1]}, {record[2], record[3]}, &flag,
                                               DS_temporary, 0);
        if (cut != nullptr && DS_node_type(cut) == B_SURFACE_nt) {
            auto* piece = reinterpret_cast<B_SURFACE_s*>(cut);
            DS_log_if_old(as_node(b));
            // Swapping contents keeps the B-surface node, so the offset's pointer to it stays
            // valid; the old contents leave with the temporary piece.
            std::swap(b->nurbs, piece->nurbs);
            std::swap(b->data, piece->data);
            DS_free(cut);
        }
        DS_log_if_old(s);
        // These values described the uncut surface and are reset before the widening, which must
        // not start from them.
        offset->uint = null_interval;
        offset->vint = null_interval;
        offset->u_start = offset->u_end = offset->v_start = offset->v_end = '?';
        GDS_change(s, GDS_change_shape);
        if (gathered) CNS_extend_surface_uv(s, u.low, u.high, v.low, v.high, true);
    }
    // Also reached for surfaces of other kinds that failed the check, so the record is used once
    // at most.
    DS_free_any_ephemeral(s, LOP_eph_sx_data);
}
