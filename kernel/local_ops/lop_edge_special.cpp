// Edges that get their new curve without a plain intersection (file label
// "LOP_OFFSET_EDGES"): coincident new surfaces, a smooth edge along a
// blend's boundary (intersected with the new blend's boundary instead), an
// edge on a sheet boundary or a tolerant smooth edge (its SP-curve moved
// onto the new surface), a smooth edge along an isoparameter line (the same
// line of the new surface) and an edge on a plane or sphere that was only
// moved or scaled (the moved or scaled curve). Inward offsets of cones
// shift the cone's v parameter, which is applied to B-curves in parameter
// space.
//
// Invariants: a success hangs trial geometry and detaches the edge's
// class-67 mark; a failure enters the edge in the error topology (5, or 6
// for a collapsed sheet-boundary edge); an SP-curve that fails its check
// after the cone shift falls back to the unshifted copy.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_EDGES";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// State 0 or 15 lets work go on whatever the flag says. Any other state stops it only when
// stop_on_failure is set, so with the flag clear this is true in every state.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }

node* trial_geometry(const void* entity)
{
    // A null answer means that no trial record exists or that the record has no geometry yet.
    // Callers treat both cases alike.
    const LOP_trial_record* r = LOP_get_trial_data(as_node(entity));
    return r != nullptr ? r->geometry : nullptr;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// Gives the surface the face will have after the operation. A face without trial geometry keeps
// its present surface, so null comes back only for a null face or a face with no surface at all.
node* new_surface_of(const FACE_s* f)
{
    if (f == nullptr) return nullptr;
    node* t = trial_geometry(f);
    return t != nullptr ? t : f->surface;
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A vertex without a tolerance of its own counts as half the session's linear resolution. The sum
// for two exact vertices is therefore one full linear resolution, which is what the collapse test
// in ed_on_sheet_boundary compares against.
double vertex_tolerance(const VERTEX_s* v)
{
    return v->tolerance != NULL_DOUBLE ? v->tolerance : RES_session_linear() / 2;
}

// Reads the sense through LINE_s whatever the node's real type is. This relies on the curve nodes
// keeping their sense field at the same place as LINE_s does, so pass only curves that share that
// layout.
char sense_of(node* geometry) { return reinterpret_cast<LINE_s*>(geometry)->sense; }

// Shared last step of the paths that succeed. The callers here hang the new trial curve on the
// edge or its halfedges first and call this afterwards, and its return value becomes their own
// result.
int vertices_result(replace_data* rd, HALFEDGE_s* he, bool only_if_first)
{
    return modify_edge_vertices(rd, nullptr, nullptr, he, only_if_first, false, false);
}

// The B-curve's control points, and their count of doubles.
double* control_values(B_CURVE_s* b, int* count, int* dim)
{
    // The pointer returned leads into the curve's own data, so writing through it changes the
    // curve. Callers pass a private copy for that reason.
    NURBS_CURVE_s* nurbs = b->nurbs;
    if (nurbs == nullptr || nurbs->bspline_vertices == nullptr) return nullptr;
    *dim = nurbs->vertex_dim;
    *count = nurbs->n_vertices * nurbs->vertex_dim;
    // Guards the loops of the callers, which step through count doubles. Six control points of
    // dimension 4 need 24 doubles, and an array that holds fewer is refused.
    if (*count > DS_variable_length(nurbs->bspline_vertices)) return nullptr;
    return nurbs->bspline_vertices->vertices;
}

// The copy brings its dependents with it, so its control points can be edited without touching the
// source curve.
B_CURVE_s* copy_b_curve(node* b) { return reinterpret_cast<B_CURVE_s*>(GDS_copy_with_dependents(b, DS_temporary)); }

// An SP-curve on the surface from the B-curve, kept when it passes its
// check; null otherwise.
node* checked_sp_curve(B_CURVE_s* b, node* surface, const char* routine)
{
    SP_CURVE_s* sp = GDS_create_sp_curve(b, surface, DS_temporary);
    if (sp == nullptr) return nullptr;
    // Only a fault code of 0 counts as a pass. The caller gets null for a failed check just as for
    // a failed creation, and so needs a single fallback for both.
    const int fault = GCH_run_check(module_name, routine, [&](vector* r) { return GCH__sp_curve(r, as_node(sp)); },
                                    nullptr);
    return fault == 0 ? as_node(sp) : nullptr;
}

// The SP-curve of the halfedge's curve moved onto the new surface (its
// B-curve copied and shifted for an inward cone offset, the plain copy
// when the shifted one fails its check), as a trimmed curve over the old
// parameters; null when the halfedge has no trimmed SP-curve.
node* sp_curve_on_new_surface(HALFEDGE_s* h, node* new_surface, const char* routine)
{
    if (h->curve == nullptr || DS_node_type(h->curve) != TRIMMED_CURVE_nt) return nullptr;
    auto* tc = reinterpret_cast<TRIMMED_CURVE_s*>(h->curve);
    node* basis = tc->basis_curve;
    if (basis == nullptr || DS_node_type(basis) != SP_CURVE_nt) return nullptr;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(basis);
    B_CURVE_s* copy = copy_b_curve(as_node(sp->b_curve));
    if (copy == nullptr) return nullptr;
    node* made = nullptr;
    // The shift works on a further copy of its own and leaves the first copy as it was. That is
    // why the unshifted copy can still serve when there is no shift to apply or the shifted curve
    // is rejected.
    B_CURVE_s* shifted = shift_cone_b_curve(face_of(h), new_surface, copy);
    if (shifted != nullptr) made = checked_sp_curve(shifted, new_surface, routine);
    // This fallback is created without a check, so a non-null result does not mean that GCH has
    // accepted the curve.
    if (made == nullptr) made = as_node(GDS_create_sp_curve(copy, new_surface, DS_temporary));
    if (made == nullptr) return nullptr;
    if (sp->sense == '-') GDS_flip_sense(made);
    auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(DS_alloc_node(TRIMMED_CURVE_nt, 0, DS_temporary, nullptr));
    trimmed->basis_curve = made;
    trimmed->sense = '+';
    trimmed->point_1 = null_vector;
    trimmed->point_2 = null_vector;
    // The old parameters stay usable because the shift moves control points only and leaves the
    // knots alone. The end points are left null, since the old ones belong to the old surface.
    trimmed->parm_1 = tc->parm_1;
    trimmed->parm_2 = tc->parm_2;
    return as_node(trimmed);
}

}  // namespace

// ---------------------------------------------------------------- coincident surfaces and blend boundaries

void replace_blend_support(node* blend, node* surface, int side)
{
    // The order matters. The old support is released and the field rewritten before the old
    // surface is deleted, so the blend never points at deleted geometry. When old and new are the
    // same surface it is detached, attached again and not deleted.
    auto* b = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    node* old = b->surface[side];
    if (old != nullptr) MOD_detach_geometric_owner(old, blend);
    DS_log_if_old(blend);
    b->surface[side] = surface;
    if (surface != nullptr) MOD_attach_geometric_owner(surface, blend);
    if (old != nullptr && old != surface) MOD_delete_geometry(old, true);
}

// Finds a blend boundary in the old intersection curve and builds the matching boundary of the new
// blend. On true, new1 and new2 hold the pair to intersect instead of the two trial surfaces; on
// false neither has been written. It can also change the trial blend itself, by giving it a new
// support.
bool substitute_blend_bound(node** new1, node** new2, bool smooth, bool rubber, node* old_curve, node* trial1,
                            node* trial2, node* surface1, node* surface2)
{
    if (!smooth || rubber || old_curve == nullptr || DS_node_type(old_curve) != INTERSECTION_nt) return false;
    const bool blend1 = trial1 != nullptr && DS_node_type(trial1) == BLENDED_EDGE_nt;
    const bool blend2 = trial2 != nullptr && DS_node_type(trial2) == BLENDED_EDGE_nt;
    if (!blend1 && !blend2) return false;
    auto* ic = reinterpret_cast<INTERSECTION_s*>(old_curve);
    // Either of the two surfaces of the intersection may be the boundary. The first slot with a
    // boundary of a blended edge decides the outcome, and a mismatch there returns false without
    // looking at the second slot.
    for (int k = 0; k < 2; ++k) {
        node* s = ic->surface[k];
        if (s == nullptr || DS_node_type(s) != BLEND_BOUND_nt) continue;
        auto* old_bound = reinterpret_cast<BLEND_BOUND_s*>(s);
        if (old_bound->blend == nullptr || DS_node_type(old_bound->blend) != BLENDED_EDGE_nt) continue;
        // The old boundary names its blend, which is matched against the old surfaces to learn
        // which side of the edge the blend is on. Side 1 is tried first and wins if both match.
        // The trial surface of that side must then be a blend too.
        const bool on1 = surface1 != nullptr && COI_duplicate_surface(old_bound->blend, surface1, NULL_DOUBLE);
        const bool on2 = !on1 && surface2 != nullptr && COI_duplicate_surface(old_bound->blend, surface2, NULL_DOUBLE);
        if (!on1 && !on2) return false;
        node* tb = on1 ? trial1 : trial2;
        node* to = on1 ? trial2 : trial1;
        if (tb == nullptr || DS_node_type(tb) != BLENDED_EDGE_nt) return false;
        auto* bound = reinterpret_cast<BLEND_BOUND_s*>(DS_alloc_node(BLEND_BOUND_nt, 0, DS_temporary, nullptr));
        bound->blend = tb;
        // Boundary number and sense are carried over and the new boundary goes into the same slot
        // k as the old one. With k = 1, new2 receives the boundary and new1 the surface across the
        // edge, so the operand order of the old intersection is kept.
        bound->boundary = old_bound->boundary;
        bound->sense = old_bound->sense;
        (k == 0 ? *new1 : *new2) = as_node(bound);
        (k == 0 ? *new2 : *new1) = to;
        // Boundary and support are numbered crosswise: boundary 0 goes with support 1, and
        // boundary 1 with support 0. The new blend must rest on the same surface that its boundary
        // is going to be intersected with, so a different support is swapped here.
        const int other_side = 1 - old_bound->boundary;
        if (other_side >= 0 && other_side <= 1 && reinterpret_cast<BLENDED_EDGE_s*>(tb)->surface[other_side] != to)
            replace_blend_support(tb, to, other_side);
        return true;
    }
    return false;
}

node* trimmed_whole_curve(node* curve)
{
    // Null means that the curve could not be bounded or that the trimmed curve could not be made.
    // Callers must test for it before hanging the result.
    cvec start{}, end{};
    const bounded_curve whole = CNS_bound_whole_curve(&start, &end, curve);
    if (whole.start == nullptr) return nullptr;
    TRIMMED_CURVE_s* t = nullptr;
    if (QCU_make_trimmed_curve(&t, whole.start, whole.end, 3) != 0) return nullptr;
    return as_node(t);
}

namespace {

// Makes the edge tolerant with the operation's tolerance and recomputes
// it; false when that is not possible.
bool tolerant_retry(int* result, replace_data* rd, HALFEDGE_s* he, bool only_if_first)
{
    const double option = LOP_tolerance_option(rd);
    EDGE_s* e = he->edge;
    const double present = e->tolerance != NULL_DOUBLE ? e->tolerance : RES_session_linear() / 2;
    // The tolerance is only ever raised. With an option of 0.01 an edge at 0.002 is retried, while
    // one already at 0.01 is refused. This strict test also keeps the nested LOP__modify_edge call
    // from raising the same edge to the same value again.
    if (option == NULL_DOUBLE || !(option > present)) return false;
    if (MOD_set_edge_tol(nullptr, e, option, true, true, false) != MOD_tol_done) return false;
    *result = LOP__modify_edge(rd, he, only_if_first);
    // A nested retry that leaves the edge unfinished stops the operation.
    if (DS_find_ephemeral(e, LOP_eph_smoothness) != nullptr) rd->stop_on_failure = 1;
    return true;
}

// The trial curve of one halfedge of a tolerant edge on its side's new
// surface: its own curve when its face already lies on it, else an
// SP-curve of its bounded curve.
node* halfedge_curve_on(HALFEDGE_s* h, node* surface, const replace_data* rd)
{
    FACE_s* f = face_of(h);
    // No new geometry is made here: the halfedge's present curve itself is handed back and becomes
    // its trial curve.
    if (f != nullptr && f->surface == surface && h->curve != nullptr) return h->curve;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, h, true);
    if (piece.start == nullptr) return nullptr;
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, piece.start, piece.end, false, true, false, nullptr, nullptr, 0);
    // The scope object must outlive the generate call below, because that call is given the
    // address of its info member.
    CNS_surface_info_scope info(surface);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, LOP_tolerance_option(rd), false, false, false, 0, false,
                        {NULL_DOUBLE, NULL_DOUBLE}, {0, 0}, false, null_interval);
    CNS_sp_result result{};
    CNS_generate_sp_curve(&result, &data, &info.info, &options, DS_temporary);
    // Only the first piece of the result is used, so an empty result or a null first piece counts
    // as failure along with a reported one.
    if (CNS_sp_result_failed(&result) || result.count < 1 || result.pieces == nullptr || result.pieces[0] == nullptr)
        return nullptr;
    return trimmed_whole_curve(as_node(result.pieces[0]));
}

}  // namespace

// Handles an edge whose two new surfaces lie on each other, where an intersection would give no
// single curve. False means that the surfaces do not coincide and the caller must go on with
// another method. True means the edge has been dealt with, which includes having been entered in
// the error topology, so true alone is no sign of success.
bool coincident_surfaces(int* result, replace_data* rd, HALFEDGE_s* he, bool only_if_first, node* surface1,
                         node* surface2)
{
    *result = 0;
    const int answer = COI_surface_surface(surface1, surface2);
    if (answer != 0 && answer != 1) return false;
    EDGE_s* e = he->edge;
    const int kind = rd->kind;
    // Only these four kinds may keep the edge's present curve. For every other kind the sole way
    // forward is a retry as a tolerant edge, and error 5 follows if that is refused.
    const bool keeps_curve = kind == 1 || kind == 3 || kind == 4 || kind == 5;
    if (!keeps_curve) {
        if (!tolerant_retry(result, rd, he, only_if_first)) LOP__add_err_topol(rd, as_node(e), 5);
        return true;
    }
    const double option = LOP_tolerance_option(rd);
    // An edge without a curve of its own carries its geometry on its halfedges. Both halfedge
    // curves must then lie on the surface within the operation's tolerance, so a missing tolerance
    // or a missing second halfedge is a failure.
    if (e->curve == nullptr) {
        HALFEDGE_s* h1 = e->halfedge;
        HALFEDGE_s* h2 = h1->other;
        bool on = h2 != nullptr && option != NULL_DOUBLE;
        for (HALFEDGE_s* h : {h1, h2}) {
            // This test has to come first in the loop. When the second halfedge is null, the flag
            // is already false and the null pointer never reaches the query. Testing against
            // surface1 alone is enough, as the two surfaces have been found to coincide.
            if (!on) break;
            tol_bounded_curve piece{};
            bool sense = true;
            tol_cvec s{}, t{};
            if (QTP_tol_bcurve_of_halfedge(&piece, &sense, &s, &t, h, true) == nullptr ||
                !COI_bcurve_surface_apprx(&piece, surface1, option, 0))
                on = false;
        }
        if (!on) {
            LOP__add_err_topol(rd, as_node(e), 5);
            return true;
        }
        node* c1 = halfedge_curve_on(h1, surface1, rd);
        // Both curves are made before either is hung. If the second one fails, the first halfedge
        // has not been left with a trial curve that its partner lacks.
        node* c2 = c1 != nullptr ? halfedge_curve_on(h2, surface2, rd) : nullptr;
        if (c1 == nullptr || c2 == nullptr) {
            LOP__add_err_topol(rd, as_node(e), 5);
            return true;
        }
        LOP_set_halfedge_trial_curve(h1, c1);
        LOP_set_halfedge_trial_curve(h2, c2);
        DS_free_any_ephemeral(e, LOP_eph_smoothness);
        return true;
    }
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_edge(&sense, &start, &end, e, true);
    // The exact edge keeps its curve only if the bounded piece still lies on the new surface. A
    // curve that has been left behind goes to the tolerant retry below.
    if (piece.start != nullptr && COI_cvecs_surface_apprx(piece.start, piece.end, surface1)) {
        LOP_set_edge_trial_curve(e, e->curve);
        *result = vertices_result(rd, he, only_if_first);
        return true;
    }
    if (!tolerant_retry(result, rd, he, only_if_first)) LOP__add_err_topol(rd, as_node(e), 5);
    return true;
}

// ---------------------------------------------------------------- cones

double get_v_shift(node* old_cone, node* new_cone)
{
    if (old_cone == nullptr || new_cone == nullptr || DS_node_type(old_cone) != CONE_nt ||
        DS_node_type(new_cone) != CONE_nt) {
        ERR_report(module_name, file_label, "get_v_shift", ERR_warning, 0, "Both surfaces are not cones - returning 0");
        return 0;
    }
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, new_cone);
    const double u = space.u.low != NULL_DOUBLE ? space.u.low : 0.0;
    // The sample point sits one unit above the low end of v rather than on the limit itself. A low
    // end of 2 gives v = 3, and an unbounded low end gives v = 1.
    const double v = (space.v.low != NULL_DOUBLE ? space.v.low : 0.0) + 1.0;
    svec at_new{};
    if (QSU_svec_at_parms(&at_new, nullptr, 0, 0, u, v, new_cone, false, false) != 0) return 0;
    REL_su_est_s estimate{};
    int status = 0;
    svec at_old{};
    if (REL_est_parms_on_surface(&estimate, old_cone, at_new.pvec, 0, NULL_DOUBLE) == nullptr ||
        !REL_to_surface(&at_old, &status, REL_orthogonal, &estimate))
        return 0;
    // The parameters are filled in on both points before v is read, and a v that is still null
    // afterwards gives no shift.
    QSU_parameterise_svec(&at_old);
    QSU_parameterise_svec(&at_new);
    if (at_old.v == NULL_DOUBLE || at_new.v == NULL_DOUBLE) return 0;
    const double shift = at_old.v - at_new.v;
    // Only a downward slide counts. An old v of 4 against a new v of 4.25 gives -0.25, while 4.25
    // against 4 would give +0.25 and is returned as 0.
    return shift <= 0 ? shift : 0;
}

namespace {

// The inward offset of a cone face that shifts v, or 0.
double inward_cone_offset(const FACE_s* face, node* new_surface)
{
    if (face == nullptr || face->surface == nullptr || new_surface == nullptr) return 0;
    if (DS_node_type(face->surface) != CONE_nt || DS_node_type(new_surface) != CONE_nt) return 0;
    const auto* o = static_cast<const LOP_surf_offset*>(DS_find_ephemeral(face, LOP_eph_surf_offset));
    if (o == nullptr) return 0;
    // The face's sense turns the offset into one relative to the surface normal. A distance of -2
    // on a '+' face and of 2 on a '-' face both count as inward.
    const double signed_offset = o->distance * (face->sense == '+' ? 1.0 : -1.0);
    if (!(signed_offset < 0) || !(std::fabs(o->distance) > RES_angular())) return 0;
    // The distance comes back with its own sign, not the inward one, so it may be positive.
    // Callers should only compare it with 0.
    return o->distance;
}

}  // namespace

B_CURVE_s* shift_cone_b_curve(const FACE_s* face, node* new_surface, B_CURVE_s* b)
{
    // Null means that there is nothing to shift or that the shift failed. The curve passed in is
    // never altered, so the caller can go on using it unshifted.
    if (b == nullptr || inward_cone_offset(face, new_surface) == 0) return nullptr;
    const double s = get_v_shift(face->surface, new_surface);
    if (!(std::fabs(s) > RES_angular())) return nullptr;
    B_CURVE_s* shifted = copy_b_curve(as_node(b));
    if (shifted == nullptr) return nullptr;
    int count = 0, dim = 0;
    double* values = control_values(shifted, &count, &dim);
    // The control points are in parameter space, with u first and v second, hence the need for at
    // least two values per point.
    if (values == nullptr || dim < 2) return nullptr;
    const bool rational = shifted->nurbs->rational;
    for (int i = 0; i + dim <= count; i += dim) {
        const double w = rational ? values[i + dim - 1] : 1.0;
        if (rational && std::fabs(w) > RES_relative) {
            // Rational control points are stored multiplied by their weight, so v is divided out,
            // shifted and multiplied back. With weight 2, stored v 6 and shift -0.5 the result is
            // (6 / 2 - 0.5) * 2 = 5. A weight near zero cannot be divided by and takes the plain
            // addition instead.
            values[i + 1] = (values[i + 1] / w + s) * w;
        } else {
            values[i + 1] += s;
        }
    }
    // The copy came with the source's cached box and scale, which the moved
    // control points leave behind.
    GDS_change(as_node(shifted), GDS_change_shape);
    return shifted;
}

// ---------------------------------------------------------------- moved and scaled curves

node* special_case(HALFEDGE_s* he, node* new_surface)
{
    FACE_s* face = face_of(he);
    if (face == nullptr || face->surface == nullptr || new_surface == nullptr || he->edge == nullptr ||
        he->edge->curve == nullptr)
        return nullptr;
    node* s = face->surface;
    node* c = LOP_basis_curve(he->edge->curve);
    node* made = nullptr;
    const int ct = DS_node_type(c);
    const bool parallel_planes =
        DS_node_type(new_surface) == PLANE_nt && DS_node_type(s) == PLANE_nt &&
        std::fabs(dot(reinterpret_cast<PLANE_s*>(new_surface)->normal, reinterpret_cast<PLANE_s*>(s)->normal)) >=
            1 - RES_angular();
    // Only a parallel plane moves the curve along with it; a turned plane
    // would leave the moved curve off the new surface.
    if (parallel_planes) {
        auto* np = reinterpret_cast<PLANE_s*>(new_surface);
        auto* op = reinterpret_cast<PLANE_s*>(s);
        const vector n = np->normal;
        // Keeps only the part of the displacement along the normal, since sliding a plane within
        // itself moves nothing. With normal (0,0,1) and base points (0,0,0) and (5,0,3), t is
        // (0,0,3). A reversed normal gives the same t, because n enters twice.
        const vector t = dot(np->pvec - op->pvec, n) * n;
        if (ct == LINE_nt) {
            auto* l = reinterpret_cast<LINE_s*>(c);
            made = as_node(GDS_create_line(l->pvec + t, l->direction, DS_temporary));
        } else if (ct == CIRCLE_nt) {
            auto* k = reinterpret_cast<CIRCLE_s*>(c);
            made = as_node(GDS_create_circle(k->centre + t, k->normal, k->radius, DS_temporary, k->x_axis));
        } else if (ct == ELLIPSE_nt) {
            auto* k = reinterpret_cast<ELLIPSE_s*>(c);
            made = as_node(GDS_create_ellipse(k->centre + t, k->normal, k->major_radius, k->x_axis, k->minor_radius,
                                              DS_temporary));
        } else if (ct == B_CURVE_nt) {
            B_CURVE_s* copy = copy_b_curve(c);
            int count = 0, dim = 0;
            double* values = copy != nullptr ? control_values(copy, &count, &dim) : nullptr;
            if (values != nullptr && dim >= 3) {
                const bool rational = copy->nurbs->rational;
                for (int i = 0; i + dim <= count; i += dim) {
                    const double w = rational ? values[i + dim - 1] : 1.0;
                    // The move is scaled by the weight because rational points are stored
                    // premultiplied. A weight of 0.5 and a t.x of 4 add 2 to the stored x, which
                    // is still a move of 4 in space.
                    values[i] += w * t.x;
                    values[i + 1] += w * t.y;
                    values[i + 2] += w * t.z;
                }
                // The values were changed in place, so whatever was cached for the copied curve no
                // longer fits it.
                GDS_change(as_node(copy), GDS_change_shape);
                made = as_node(copy);
            }
        }
    } else if (DS_node_type(new_surface) == SPHERE_nt && DS_node_type(s) == SPHERE_nt && ct == CIRCLE_nt) {
        auto* ns = reinterpret_cast<SPHERE_s*>(new_surface);
        auto* os = reinterpret_cast<SPHERE_s*>(s);
        auto* k = reinterpret_cast<CIRCLE_s*>(c);
        if (!(os->radius > 0)) return nullptr;
        // The division needs the radius check above. For spheres about one centre, radii 5 and 10
        // give a scale of 2: a circle of radius 3 at distance 4 from the centre becomes radius 6
        // at distance 8, which again lies on the sphere.
        const double scale = ns->radius / os->radius;
        made = as_node(GDS_create_circle(ns->centre + scale * (k->centre - ns->centre), k->normal, scale * k->radius,
                                         DS_temporary, k->x_axis));
    } else if (ct == SP_CURVE_nt && reinterpret_cast<SP_CURVE_s*>(c)->surface == s) {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(c);
        B_CURVE_s* copy = copy_b_curve(as_node(sp->b_curve));
        if (copy == nullptr) return nullptr;
        B_CURVE_s* shifted = shift_cone_b_curve(face, new_surface, copy);
        if (shifted != nullptr) made = checked_sp_curve(shifted, new_surface, "special_case");
        if (made == nullptr) made = as_node(GDS_create_sp_curve(copy, new_surface, DS_temporary));
    }
    if (made != nullptr && sense_of(c) == '-') GDS_flip_sense(made);
    return made;
}

int special_case_edge(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, node* trial1, node* trial2)
{
    EDGE_s* e = he->edge;
    if (e == nullptr || e->curve == nullptr) return 0;
    // The trial surfaces follow the edge's own halfedge order, not he: trial1 belongs to
    // e->halfedge and trial2 to its partner. Swapping them would set a face against the wrong new
    // surface.
    HALFEDGE_s* h1 = e->halfedge;
    node* made = special_case(h1, trial1);
    if (made == nullptr && h1->other != nullptr) made = special_case(h1->other, trial2);
    if (made == nullptr) return 0;
    LOP_set_edge_trial_curve(e, made);
    *done = true;
    return vertices_result(rd, he, only_if_first);
}

// ---------------------------------------------------------------- isoparameter lines

bool iso_parameter_from_old_curve(double* value, node* old_curve, node* surface, bool constant_u)
{
    cvec any{};
    QCU_any_cvec(&any, LOP_basis_curve(old_curve));
    if (any.curve == nullptr) return false;
    REL_su_est_s estimate{};
    int status = 0;
    svec on{};
    if (REL_est_parms_on_surface(&estimate, surface, any.pvec, 0, NULL_DOUBLE) == nullptr ||
        !REL_to_surface(&on, &status, REL_orthogonal, &estimate))
        return false;
    QSU_parameterise_svec(&on);
    const double v = constant_u ? on.u : on.v;
    if (v == NULL_DOUBLE) return false;
    *value = v;
    return true;
}

bool iso_parameter_of_halfedge(double* value, bool* constant_u, HALFEDGE_s* h, node* new_surface)
{
    double constant = NULL_DOUBLE;
    unsigned char is_u = 1;
    char letter = '?';
    interval running = null_interval;
    // The halfedge must have a parameter that stays constant along it, otherwise there is no
    // isoparameter line to carry over.
    if (QTP_halfedge_pbox(&constant, &is_u, &letter, &running, h) != 1 || constant == NULL_DOUBLE) return false;
    *value = constant;
    *constant_u = is_u != 0;
    // The new surface must reach the constant.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, new_surface);
    const interval range = *constant_u ? space.u : space.v;
    const bool periodic = (*constant_u ? space.u_start : space.v_start) == QSU_periodic;
    // A periodic or unbounded range needs no extension and is accepted at once.
    if (periodic || range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return true;
    if (constant >= range.low && constant <= range.high) return true;
    // The range is widened just enough to take in the constant, and the other parameter keeps its
    // range. A range of 0 to 10 with a constant of 12 becomes 0 to 12.
    const double lo = std::min(range.low, constant), hi = std::max(range.high, constant);
    const interval other = *constant_u ? space.v : space.u;
    if (DS_node_type(new_surface) == BLENDED_EDGE_nt) {
        // A blend reaches further along its spine.
        box b{};
        if (h->edge == nullptr || BOX_topol_item(&b, as_node(h->edge), 0) != 0) return false;
        if (CNS_extend_blend_spine(new_surface, b) != 0) return false;
        // The range is read again because the extension may have stopped short of the constant.
        QSU_classify_p_space(&space, new_surface);
        const interval wider = *constant_u ? space.u : space.v;
        return wider.low != NULL_DOUBLE && wider.high != NULL_DOUBLE && constant >= wider.low && constant <= wider.high;
    }
    const int answer = *constant_u ? CNS_extend_surface_uv(new_surface, lo, hi, other.low, other.high, true)
                                   : CNS_extend_surface_uv(new_surface, other.low, other.high, lo, hi, true);
    return answer != 1;
}

bool iso_line_on_new_surface(replace_data* rd, HALFEDGE_s* h, node* new_surface)
{
    (void)rd;
    if (h == nullptr || new_surface == nullptr || h->edge == nullptr) return false;
    double value = 0;
    bool constant_u = true;
    if (!iso_parameter_of_halfedge(&value, &constant_u, h, new_surface)) return false;
    FACE_s* face = face_of(h);
    // Only lines of constant v move with the cone's shift. A line of constant u is a ruling, and
    // sliding along v leaves it where it is.
    if (!constant_u && inward_cone_offset(face, new_surface) != 0) value += get_v_shift(face->surface, new_surface);
    node* old_curve = h->edge->curve != nullptr ? h->edge->curve : h->curve;
    // With this mark on the edge, the parameter found from the old curve replaces both the
    // halfedge's constant and the shift added above. If the projection fails, the earlier value
    // stands.
    if (old_curve != nullptr && DS_find_ephemeral(h->edge, LOP_eph_sx_data) != nullptr)
        iso_parameter_from_old_curve(&value, old_curve, new_surface, constant_u);
    node* iso = nullptr;
    // The index selects the fixed parameter: 0 for constant u, 1 for constant v.
    if (QCS_parameter_curve_unb(&iso, new_surface, constant_u ? 0 : 1, value, false, false, DS_temporary) != 0 ||
        iso == nullptr)
        return false;
    // Keep the halfedge's direction: the old curve's tangent against the
    // new one's at the vertex.
    if (old_curve != nullptr && h->vertex != nullptr && h->vertex->point != nullptr) {
        const vector p = h->vertex->point->pvec;
        vector t_old{}, t_new{};
        // Both tangents are needed for the comparison. If either cannot be found, the new line
        // keeps the direction it was made with.
        if (tangent_at_point(&t_old, old_curve, p) && tangent_at_point(&t_new, iso, p)) {
            bool decided = false;
            flip_if_opposed(&decided, t_old, t_new, iso);
        }
    }
    LOP_set_edge_trial_curve(h->edge, iso);
    return true;
}

int smooth_edge_on_iso_line(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, node* trial1,
                            node* trial2)
{
    EDGE_s* e = he->edge;
    if (e == nullptr) return 0;
    HALFEDGE_s* h1 = e->halfedge;
    bool made = iso_line_on_new_surface(rd, h1, trial1);
    // One side is enough, since the line becomes the curve of the whole edge. The second surface
    // is tried only when the first gives nothing.
    if (!made && h1->other != nullptr) made = iso_line_on_new_surface(rd, h1->other, trial2);
    if (!made) return 0;
    *done = true;
    return vertices_result(rd, he, only_if_first);
}

// ---------------------------------------------------------------- sheet boundaries and tolerant smooth edges

namespace {

// The new point of a vertex for the sheet tolerance: its trial point when
// neither end still carries a mark, else its present point.
vector sheet_point(const VERTEX_s* v, bool use_trial)
{
    if (use_trial) {
        node* g = trial_geometry(v);
        if (g != nullptr && DS_node_type(g) == POINT_nt) return reinterpret_cast<POINT_s*>(g)->pvec;
    }
    return v->point->pvec;
}

// Hangs the SP-curve of the halfedge moved onto its face's new surface;
// false when it has none.
bool move_sp_curve(HALFEDGE_s* h, const char* routine)
{
    // The new curve goes on the halfedge and not on the edge, because an SP-curve belongs to the
    // surface of one face.
    FACE_s* f = face_of(h);
    node* made = sp_curve_on_new_surface(h, new_surface_of(f), routine);
    if (made == nullptr) return false;
    LOP_set_halfedge_trial_curve(h, made);
    return true;
}

}  // namespace

// Tries the exact answers first, an isoparameter line and then a moved curve, and makes the edge
// tolerant only when both fail. A return of 0 does not prove success, as errors 5 and 6 are
// recorded in the error topology and not in the result.
int ed_on_sheet_boundary(replace_data* rd, HALFEDGE_s* he, bool only_if_first)
{
    EDGE_s* e = he->edge;
    HALFEDGE_s* h1 = e->halfedge;
    HALFEDGE_s* h2 = h1->other;
    node* t1 = new_surface_of(face_of(h1));
    node* t2 = new_surface_of(face_of(h2));
    bool done = false;
    int result = smooth_edge_on_iso_line(rd, &done, he, only_if_first, t1, t2);
    if (done || result != 0) return result;
    if (going_on(rd)) {
        result = special_case_edge(rd, &done, he, only_if_first, t1, t2);
        if (done || result != 0) return result;
    }
    const double option = LOP_tolerance_option(rd);
    double t = option != NULL_DOUBLE ? option / 2 : NULL_DOUBLE;
    VERTEX_s* va = h1->vertex;
    VERTEX_s* vb = h2 != nullptr ? h2->vertex : nullptr;
    const auto marked = [](const VERTEX_s* v) {
        return v != nullptr && DS_find_ephemeral(v, LOP_eph_smoothness) != nullptr;
    };
    if (he->vertex != nullptr && t != NULL_DOUBLE && va != nullptr && vb != nullptr) {
        const bool use_trial = !marked(va) && !marked(vb);
        const double d = distance(sheet_point(va, use_trial), sheet_point(vb, use_trial));
        // Half the option is cut to a tenth of the distance between the ends, so a short edge is
        // not swallowed by its own tolerance, with a floor of 1e-6. An option of 0.02 and a
        // distance of 0.05 give min(0.01, 0.005) = 0.005. Ends that coincide give 1e-6.
        t = std::max(std::min(t, 0.1 * d), 1e-6);
    }
    // Remembered before the tolerance is set, as the collapse test at the end needs to know how
    // the edge started. An edge that was tolerant already keeps its tolerance.
    const bool was_exact = e->tolerance == NULL_DOUBLE;
    if (was_exact && (t == NULL_DOUBLE || MOD_set_edge_tol(nullptr, e, t, true, true, false) != MOD_tol_done)) {
        LOP__add_err_topol(rd, as_node(e), 5);
        return 0;
    }
    // A sheet boundary may have a surface on one side only, so the halfedge whose face has one is
    // chosen.
    HALFEDGE_s* on_surface = face_of(h1) != nullptr && face_of(h1)->surface != nullptr ? h1 : h2;
    if (on_surface == nullptr || !move_sp_curve(on_surface, "ed_on_sheet_boundary")) {
        LOP__add_err_topol(rd, as_node(e), 5);
        return 0;
    }
    DS_free_any_ephemeral(e, LOP_eph_smoothness);
    result = vertices_result(rd, he, only_if_first);
    if (result == 0 && going_on(rd) && was_exact && va != nullptr && vb != nullptr && va != vb && !marked(va) &&
        !marked(vb)) {
        // Runs after the vertices have been dealt with, so that their trial points can be used.
        // Ends 0.008 apart with vertex tolerances of 0.005 each fall within 0.01 and count as a
        // collapsed edge. A closed edge, with one vertex at both ends, is excluded beforehand
        // because its distance is always 0.
        if (distance(sheet_point(va, true), sheet_point(vb, true)) <= vertex_tolerance(va) + vertex_tolerance(vb))
            LOP__add_err_topol(rd, as_node(e), 6);
    }
    return result;
}

int tol_smooth_ed(replace_data* rd, HALFEDGE_s* he, bool only_if_first)
{
    EDGE_s* e = he->edge;
    HALFEDGE_s* h1 = e->halfedge;
    // Each side is moved separately, because each halfedge has its own SP-curve on its own face's
    // surface.
    move_sp_curve(h1, "tol_smooth_ed");
    if (h1->other != nullptr) move_sp_curve(h1->other, "tol_smooth_ed");
    DS_free_any_ephemeral(e, LOP_eph_smoothness);
    return vertices_result(rd, he, only_if_first);
}
