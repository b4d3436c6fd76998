// BLE_EDGE: the convexity of an edge and the segment chains of its two
// halfedges, with the local enquiries the vertex and boundary code makes at
// the ends of an edge (face radii, the meeting of the faces at a vertex,
// directions along curves).
//
// Kept true: the chains of a halfedge pair are built at the first
// convexity question about either halfedge and not rebuilt afterwards; one
// segment pair per stretch of constant convexity, joints between the
// pieces of one edge having `vxt` 1; the convexity of a halfedge is that of
// its last segment. Changes of the thread's `RES_linear` are scoped and
// undone on every way out.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "kernel/geometry/box.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gtr.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_EDGE";

// A NULL_DOUBLE tolerance marks an exact edge, which gets half the session precision: with a
// session precision of 1e-8 the result is 5e-9. BLE_build_he_segments and BLE_he_end_offsets_class
// double the result, so an exact edge is worked there to one full session precision.
double edge_tolerance(const EDGE_s* edge)
{
    return edge->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : edge->tolerance;
}

// Gives each segment end a record of its own. BLE_he_end_offsets_class later writes through the
// ends held by a segment, so two segments sharing one cvec would move together.
BLE_cvec* new_cvec(const cvec& c) { return QCU_new_cvec(c.curve, c.pvec, c.t); }

// A temporary list of one entry, as BLE_build_he_segments needs for the whole-edge or part-edge
// halfedges of a new segment.
LIST_s* list_of(HALFEDGE_s* he)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, he);
    return list;
}

// The point of the other halfedge's blend boundary that matches a piece
// end: relaxed onto its curve for a tolerant edge (the other's alternative
// end standing in on a periodic curve when relaxation fails and it lies
// within t), a new cvec with the same point and parameter for an exact one.
BLE_cvec* partner_point(const cvec& piece_point, const cvec& alternative, node* curve, bool tolerant, double t)
{
    // The parameter is carried over unchanged, which counts on the curves of the two halfedges
    // having the same parametrisation; only the curve node may differ, as when one is a copy with
    // flipped sense.
    if (!tolerant) return QCU_new_cvec(curve, piece_point.pvec, piece_point.t);
    REL_cu_est_s estimate{};
    cvec relaxed{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, piece_point.pvec) != nullptr &&
        REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) {
        // Relaxation can succeed without giving a parameter, so it is worked out here before the
        // cvec is stored.
        if (relaxed.t == NULL_DOUBLE) QCU_parameterise_cvec(&relaxed, 0);
        return QCU_new_cvec(curve, relaxed.pvec, relaxed.t);
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    if (space.start == QCU_periodic && BLE__coincide(alternative.pvec, piece_point.pvec, t)) return new_cvec(alternative);
    return nullptr;
}

// Makes seg and its partner the last pair of the chains (convexity joint
// `vxt` 1 after a previous pair).
void append_pair(BLE_segment* seg, BLE_segment* partner, BLE_he_data* rec, BLE_he_data* partner_rec,
                 BLE_segment* previous)
{
    // The partner chain runs the opposite way, so the joint between `previous` and `seg` lies at
    // the end of `previous` on one side and at the end of `partner` on the other. That is why
    // these two segments carry the mark, and not `seg` or the partner of `previous`.
    BLE_insert_segment_pair(seg, partner, rec, partner_rec, previous, nullptr);
    if (previous != nullptr) {
        previous->vxt = BLE_vxt_convexity_joint;
        partner->vxt = BLE_vxt_convexity_joint;
    }
}

// Drops the first piece of a closed edge's pieces into the last; the new
// first piece.
convexity_piece* merge_closed_pieces(convexity_piece* first)
{
    // Needs at least two pieces, since the result is `first->next`. Pieces 0 to 2, 2 to 5 and 5 to
    // 6 become 2 to 5 and 5 to 2, the last now running through the closing point. The dropped
    // record is not freed here; the caller does that.
    convexity_piece* last = first;
    while (last->next != nullptr) last = last->next;
    last->curve.end = first->curve.end;
    const bool last_decided = last->code == 0 || last->code == 1;
    const bool first_decided = first->code == 0 || first->code == 1;
    // A last piece without a clear answer takes that of the first: codes 2 and 1 merge to 1, while
    // 0 and 1 stay at 0.
    if (!last_decided && first_decided) last->code = first->code;
    return first->next;
}

}  // namespace

// Folds the finer codes of QCS_convexity into the blend code's own classes: 6 gives convex, 3
// gives tangent. Code 11, which BLE_build_he_segments uses for an edge it could not classify,
// falls to the error class, and that routine replaces it by BLE_cvx_rubber when a face has no
// surface.
int BLE_convexity_of_qcs_code(int code)
{
    switch (code) {
    case 0:
    case 6: return BLE_convex;
    case 1:
    case 7: return BLE_concave;
    case 2:
    case 3:
    case 4:
    case 5: return BLE_tangent;
    case 10: return BLE_cvx_variable;
    default: return BLE_cvx_error;
    }
}

// May build the chains of both halfedges as a side effect. `flag` matters only to that build: once
// a last segment exists the answer comes from it, whatever `flag` is. A build that failed ends in
// an unknown segment, so later calls give the same BLE_cvx_unknown.
int BLE_get_he_convexity(HALFEDGE_s* he, bool flag)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec != nullptr && rec->last != nullptr) return rec->last->convexity;
    return BLE_build_he_segments(he, flag);
}

// Takes the ends from the segment chain if there is one, else from the halfedge's own curve, else
// from the other halfedge's curve read backwards. On failure both cvecs come back with a null
// curve and a NULL_DOUBLE parameter, so callers can test the curve instead of the return value.
bool BLE_he_bcurve_ends(BLE_cvec* start, BLE_cvec* end, HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec != nullptr && rec->first != nullptr) {
        // A segment whose boundary curve is not made yet has no ends to give.
        const BLE_segment* last = rec->last != nullptr ? rec->last : rec->first;
        if (rec->first->bcurve.start == nullptr || last->bcurve.end == nullptr) {
            *start = *end = cvec{nullptr, null_vector, NULL_DOUBLE};
            return false;
        }
        *start = *rec->first->bcurve.start;
        *end = *last->bcurve.end;
        return true;
    }
    cvec s{}, e{};
    bool along = true;
    bounded_curve bc = QTP_bcurve_of_halfedge(&along, &s, &e, he, true);
    // The other halfedge runs the opposite way along the edge, so the direction found for it is
    // inverted before it is used for this one.
    if ((bc.start == nullptr || bc.end == nullptr) && he->other != nullptr) {
        bc = QTP_bcurve_of_halfedge(&along, &s, &e, he->other, true);
        along = !along;
    }
    if (bc.start == nullptr || bc.end == nullptr) {
        *start = *end = cvec{nullptr, null_vector, NULL_DOUBLE};
        return false;
    }
    if (along) {
        *start = s;
        *end = e;
        return true;
    }
    // The curve runs against the halfedge. The sense is flipped on the node from GDS_plagiarize,
    // not on the curve found, and the ends are exchanged. Parameters are kept: ends at 0 and 3
    // come back as start 3 and end 0 on the flipped curve.
    node* flipped = GDS_plagiarize(s.curve, DS_temporary);
    GDS_flip_sense(flipped);
    *start = {flipped, e.pvec, e.t};
    *end = {flipped, s.pvec, s.t};
    return true;
}

// Cuts the edge into pieces of constant convexity, makes a segment pair for each, and links them
// into two chains running in opposite directions. Needs `he->other` to exist. Returns the
// convexity of the last segment, which is also what BLE_get_he_convexity reads back later.
int BLE_build_he_segments(HALFEDGE_s* he, bool flag)
{
    HALFEDGE_s* ho = he->other;
    EDGE_s* edge = he->edge;
    cvec he_start{}, he_end{}, o_start{}, o_end{};
    BLE_he_bcurve_ends(&he_start, &he_end, he);
    BLE_he_bcurve_ends(&o_start, &o_end, ho);
    BLE_cvec* bc_start = new_cvec(he_start);
    BLE_cvec* bc_end = new_cvec(he_end);
    BLE_he_data* rec = BLE_get_he_data(he);
    BLE_he_data* partner_rec = rec->other;

    auto* first = static_cast<convexity_piece*>(DS_alloc(sizeof(convexity_piece), 2, nullptr));
    // Code 11 stands until a classification replaces it, so skipping QCS_convexity and an
    // undecided result from it both lead to the same single-piece fallback.
    first->code = 11;
    const bool no_surface = BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(ho);
    const double t = edge_tolerance(edge);
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    bool start_tangent = false, end_tangent = false;
    int code = 11;
    // Classification needs a surface on both faces and a curve between them. It is given twice the
    // edge tolerance, which for an exact edge is the session precision.
    if (!no_surface && bc_start->curve != nullptr) {
        FACE_s* f1 = BLE__he_face(he);
        FACE_s* f2 = BLE__he_face(ho);
        code = QCS_convexity(&start_tangent, &end_tangent, first, f1->surface, BLE_face_reversed(f1), f2->surface,
                             BLE_face_reversed(f2), bc_start, bc_end, nullptr, 2 * t, !flag);
    }
    // One piece then covers the whole edge, so the loop below has at least one pair to make and
    // `previous` cannot be null when it is read afterwards.
    if (code == 11) {
        first->curve = CNS_bcurve_of_cvecs(new_cvec(he_start), new_cvec(he_end));
        first->next = nullptr;
        first->code = 11;
    }

    convexity_piece* pieces = first;
    const bool closed = BLE__coincide(he_start.pvec, he_end.pvec, RES_linear());
    // On a closed edge the start point is just where the curve happens to begin, so a cut there is
    // removed by joining the first piece to the last. With a tangent start the pieces stay apart
    // and the chain still begins at that point.
    if (closed && first->next != nullptr && !start_tangent) pieces = merge_closed_pieces(first);
    // Read after the merge: a closed edge cut into two pieces becomes one piece again and its
    // segments are recorded as covering the whole edge.
    const bool single = pieces->next == nullptr;

    // The halfedge's chain grows from its front and the partner's from its back. The opposite
    // ends, `rec->last` and `partner_rec->first`, are set once the loop is over.
    rec->first = nullptr;
    partner_rec->last = nullptr;
    BLE_segment* previous = nullptr;
    bool failed = false;
    for (convexity_piece* piece = pieces; piece != nullptr;) {
        const cvec& piece_start = *piece->curve.start;
        const cvec& piece_end = *piece->curve.end;
        // The partner runs backwards, so its start matches the end of the piece and its end
        // matches the start of the piece.
        BLE_cvec* partner_start = partner_point(piece_end, o_start, o_start.curve, tolerant, t);
        BLE_cvec* partner_end = partner_start != nullptr ? partner_point(piece_start, o_end, o_start.curve, tolerant, t)
                                                         : nullptr;
        // One unmatched end stops the cutting. Pairs made so far stay in the chains, and an
        // unknown pair over the whole edge is added behind them.
        if (partner_start == nullptr || partner_end == nullptr) {
            failed = true;
            break;
        }
        int convexity = BLE_convexity_of_qcs_code(piece->code);
        // Rubber is kept for an edge with a face lacking a surface; an edge with both surfaces
        // that could not be classified keeps the error class.
        if (code == 11 && no_surface) convexity = BLE_cvx_rubber;
        BLE_segment* seg = BLE_create_segment(convexity, const_cast<BLE_cvec*>(piece->curve.start),
                                              const_cast<BLE_cvec*>(piece->curve.end));
        BLE_segment* partner = BLE_create_segment(convexity, partner_start, partner_end);
        seg->face_he = he;
        partner->face_he = ho;
        append_pair(seg, partner, rec, partner_rec, previous);
        if (single) {
            seg->whole_edge_hes = list_of(he);
            partner->whole_edge_hes = list_of(ho);
        } else {
            seg->part_edge_hes = list_of(he);
            partner->part_edge_hes = list_of(ho);
        }
        previous = seg;
        // The link is read before the record goes. The first piece is passed over here even when
        // it is in the list, because it is released after the loop in either case.
        convexity_piece* next = piece->next;
        if (piece != first) DS_free(piece);
        piece = next;
    }
    // The first piece is this routine's own record, freed with the frame
    // unless freed here.
    DS_free(first);

    int result;
    // The unknown pair goes in last because the last segment speaks for the halfedge: later
    // convexity questions then answer unknown as well, instead of repeating what an earlier piece
    // said.
    if (failed) {
        BLE_segment* seg = BLE_create_segment(BLE_cvx_unknown, new_cvec(he_start), new_cvec(he_end));
        BLE_segment* partner = BLE_create_segment(BLE_cvx_unknown, new_cvec(o_start), new_cvec(o_end));
        seg->face_he = he;
        partner->face_he = ho;
        append_pair(seg, partner, rec, partner_rec, previous);
        previous = seg;
        result = BLE_cvx_unknown;
    } else {
        result = previous->convexity;
    }

    // Closes both chains. The partner of the last segment is the first of the other halfedge, so
    // it gets no predecessor just as `previous` gets no successor.
    rec->last = previous;
    previous->next = nullptr;
    partner_rec->first = previous->other;
    previous->other->previous = nullptr;

    // Asked only now that the chains are closed, so that a convexity question about this halfedge
    // is answered from `rec->last` and does not start a second build.
    const int requested = BLE_he_blend_type(he);
    for (BLE_segment* s = rec->first; s != nullptr; s = s->next) {
        // There is nothing to round where the faces run on smoothly, so a tangent segment stays
        // unblended whatever the edge asks for. Both halves of a pair get the same type.
        const int type = s->convexity == BLE_tangent ? BLE_unblended : requested;
        s->type = type;
        s->other->type = type;
    }
    return result;
}

// Compares each later segment with the first: convex, convex, concave gives true, and a chain of
// one gives false. The chain must have been built already; without it a mild error is reported and
// the false says nothing about the edge.
bool BLE__variable_convexity(HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec == nullptr || rec->first == nullptr) {
        ERR_report(module_name, file_label, "BLE__variable_convexity", ERR_mild_internal, 0,
                   "Cannot find ephemeral on halfedge");
        return false;
    }
    for (const BLE_segment* s = rec->first->next; s != nullptr; s = s->next)
        if (s->convexity != rec->first->convexity) return true;
    return false;
}

// Tells which way a smooth edge bends by comparing how the two surfaces curve across it at one
// point. An edge that is not smooth, or a face without a surface, gives BLE_cvx_error; an
// evaluation that fails gives BLE_cvx_unknown. `he->other` must exist.
int BLE_tangent_edge_convexity(HALFEDGE_s* he, const vector* start_point, const vector* end_point, double angle)
{
    cvec start{}, end{};
    BLE_he_bcurve_ends(&start, &end, he);
    if (start_point != nullptr) {
        start.pvec = *start_point;
        // The old parameter belongs to the old point, so it is dropped here and found afresh
        // before the tangent is taken.
        start.t = NULL_DOUBLE;
    }
    if (end_point != nullptr) {
        end.pvec = *end_point;
        end.t = NULL_DOUBLE;
    }
    if (BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(he->other)) return BLE_cvx_error;
    // Without an angle the stored convexity must be tangent, and asking for it may build the
    // chains. With an angle QTP_smooth_edge decides and the chains are not consulted.
    if (angle == NULL_DOUBLE) {
        if (BLE_get_he_convexity(he, false) != BLE_tangent) return BLE_cvx_error;
    } else {
        double tolerance = NULL_DOUBLE;
        bool agreement = false;
        if (!QTP_smooth_edge(&tolerance, &agreement, he, he->other, NULL_DOUBLE, angle, false)) return BLE_cvx_error;
    }

    EDGE_s* edge = he->edge;
    // The enquiries below run at the edge's own tolerance, since the point may lie that far from a
    // surface. The scope also governs the RES_linear() in the final comparison, and it ends on
    // each return.
    RES_linear_scope scale(edge->tolerance != NULL_DOUBLE ? edge->tolerance : RES_session_linear());
    // A given start point wins; the end, given or taken from the edge, serves only without one.
    cvec at = start_point != nullptr ? start : end;
    if (at.curve == nullptr) return BLE_cvx_unknown;
    FACE_s* f1 = BLE__he_face(he);
    FACE_s* f2 = BLE__he_face(he->other);
    svec s1{}, s2{};
    QCU_set_svec(&s1, f1->surface, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, f2->surface, at.pvec, NULL_DOUBLE, NULL_DOUBLE);
    vector tangent{}, n1{}, n2{};
    if (at.t == NULL_DOUBLE) QCU_parameterise_cvec(&at, 0);
    if (QCU_tangent(&tangent, &at) != 0 || QSU_normal(&n1, &s1, true) != 0 || QSU_normal(&n2, &s2, true) != 0)
        return BLE_cvx_unknown;
    // Normals are turned to the faces' sides before `across` is formed from the first, so that the
    // curvatures are compared about one common side.
    if (BLE_face_reversed(f1)) n1 = -n1;
    if (BLE_face_reversed(f2)) n2 = -n2;
    const vector across = cross(n1, tangent);
    double k1 = 0, k2 = 0;
    if (QSU_normal_curvature(&k1, &s1, across) != 0 || QSU_normal_curvature(&k2, &s2, across) != 0)
        return BLE_cvx_unknown;
    // A normal curvature changes sign with the normal, so a reversed face needs its curvature
    // negated as its normal was.
    if (BLE_face_reversed(f1)) k1 = -k1;
    if (BLE_face_reversed(f2)) k2 = -k2;
    // Equal bending leaves the edge tangent to second order. Otherwise curvatures of 0.5 and -0.5
    // give concave, and the same values exchanged give convex.
    if (std::fabs(k1 - k2) < RES_linear()) return BLE_tangent;
    return k1 > k2 ? BLE_concave : BLE_convex;
}

// Gives a signed radius: a cylinder of radius 5 yields 5, or -5 when its sense is '-'. The face's
// own sense is not applied here. For a surface without a single radius the result is false and
// `*radius` stays NULL_DOUBLE.
bool BLE_he_face_radius(double* radius, HALFEDGE_s* he)
{
    *radius = NULL_DOUBLE;
    FACE_s* face = BLE__he_face(he);
    node* surface = face != nullptr ? face->surface : nullptr;
    if (surface == nullptr) return false;
    double r;
    char sense;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt: {
        auto* c = reinterpret_cast<CYLINDER_s*>(surface);
        r = c->radius;
        sense = c->sense;
        break;
    }
    case TORUS_nt: {
        auto* c = reinterpret_cast<TORUS_s*>(surface);
        // Across a torus the minor radius counts, that of its tube.
        r = c->minor_radius;
        sense = c->sense;
        break;
    }
    case PIPE_nt: {
        auto* c = reinterpret_cast<PIPE_s*>(surface);
        r = c->radius;
        sense = c->sense;
        break;
    }
    case BLENDED_EDGE_nt: {
        auto* c = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        // Only rolling-ball and cliff-edge blends count as round here; the other letters are
        // refused.
        if (c->blend_type != 'R' && c->blend_type != 'E') return false;
        // A blend's range can be negative. Its magnitude is taken so that the sign of the result
        // comes from the sense alone, as for the other surfaces.
        r = std::fabs(c->range[1]);
        sense = c->sense;
        break;
    }
    default: return false;
    }
    *radius = sense == '-' ? -r : r;
    return true;
}

// Expresses the neighbour's radius relative to this face: a radius of 5 becomes -5 when both faces
// have the same sense and stays 5 when they differ. NULL_DOUBLE means the neighbour has no radius.
double BLE_he_other_face_radius(HALFEDGE_s* he)
{
    double radius = NULL_DOUBLE;
    if (!BLE_he_face_radius(&radius, he->other)) return NULL_DOUBLE;
    const FACE_s* own = BLE__he_face(he);
    const FACE_s* other = BLE__he_face(he->other);
    if (own != nullptr && other != nullptr && own->sense == other->sense) radius = -radius;
    return radius;
}

// Returns a mask: 1 when the range on the side of the first segment is too large for its round
// face, 2 for its partner's side, 3 for both. Only the first pair of the chain is looked at, and
// only for a rolling-ball or variable blend without a range of its own.
int BLE_range_exceeds_face_radius(BLE_he_data* rec)
{
    BLE_segment* first = rec->first;
    if (first == nullptr) return 0;
    if ((first->type != BLE_exact_rb && first->type != BLE_var_rad) || first->range != NULL_DOUBLE) return 0;
    BLE_parameters params{};
    BLE_he_blend_parameters(&params, rec->he);
    int result = 0;
    const BLE_segment* segments[2] = {first, first->other};
    for (int k = 0; k < 2; ++k) {
        const BLE_segment* seg = segments[k];
        if (seg == nullptr || seg->eph == nullptr) continue;
        double face_radius = NULL_DOUBLE;
        // A zero radius is passed over as well, since it is the divisor below.
        if (!BLE_he_face_radius(&face_radius, seg->face_he) || face_radius == 0) continue;
        HALFEDGE_s* he = seg->eph->he;
        const double a = BLE_he_side_range(&params, he, true, nullptr);
        const double b = BLE_he_side_range(&params, he, false, nullptr);
        // The end with the larger range decides, with its sign kept for the comparison with the
        // signed face radius.
        const double r = std::fabs(a) > std::fabs(b) ? a : b;
        // True only when the signs oppose and the range is the larger. Against a face radius of
        // -2, a range of 3 gives -0.5 and is marked; 2 gives 0 and 1 gives 0.5, and neither is.
        if (r / face_radius + 1 < -RES_linear()) result |= k == 0 ? 1 : 2;
    }
    return result;
}

// Classifies how the two faces meet at the end of this halfedge. 6 means a face has no surface.
// Besides the codes returned here, 2 and 8 can come from BLE_he_end_offsets_class, which may also
// move a stored end point on a tolerant edge.
int BLE_he_end_class(HALFEDGE_s* he)
{
    if (BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(he->other)) return 6;
    cvec start{}, end{};
    BLE_he_bcurve_ends(&start, &end, he);
    svec svecs[2];
    // Both surfaces are examined at the same point, the end of this halfedge, with the parameters
    // left for QCU_set_svec's user to find.
    QCU_set_svec(&svecs[0], BLE__he_face(he)->surface, end.pvec, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&svecs[1], BLE__he_face(he->other)->surface, end.pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (he->edge->tolerance != NULL_DOUBLE) return BLE_he_end_offsets_class(he, svecs);
    // An exact edge: the kind of meeting of the two surfaces at the end
    // decides, except where the surfaces cross there, touch only there or
    // cannot be told apart; then, as for a tolerant edge, whether the faces'
    // offsets meet at the end (the blend closes to a point) decides.
    switch (ISS_classify_pvec(&svecs[0], &svecs[1])) {
    case 2:
    case 7:
    case 8: return 7;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 1:
    case 6:
    case 10: return BLE_he_end_offsets_class(he, svecs);
    default: return 1;
    }
}

// Offsets each face from the end of the edge by its blend range and looks whether the two points
// meet. 1 means they do not, 2 that they do, and 8 that they do but an offset surface would be
// turned inside out there. A null `svecs` skips the curvature test.
int BLE_he_end_offsets_class(HALFEDGE_s* he, svec* svecs)
{
    HALFEDGE_s* ho = he->other;
    cvec he_start{}, he_end{}, o_start{}, o_end{};
    BLE_he_bcurve_ends(&he_start, &he_end, he);
    BLE_he_bcurve_ends(&o_start, &o_end, ho);
    const vector p1 = he_end.pvec;
    const vector p2 = o_start.pvec;
    vector n1{}, n2{};
    QTP_face_normal_at_pvec(&n1, p1, reinterpret_cast<node*>(BLE__he_face(he)));
    QTP_face_normal_at_pvec(&n2, p2, reinterpret_cast<node*>(BLE__he_face(ho)));
    // Faces whose normals are more than a right angle apart are settled at once, before the ranges
    // are read.
    if (dot(n1, n2) < 0) return 1;

    EDGE_s* edge = he->edge;
    // Twice the edge's tolerance, an exact edge's being half the session
    // precision (as where the chains are built).
    const double t = 2 * edge_tolerance(edge);
    BLE_parameters params{};
    double r1, r2;
    // The parameters first: reading them builds the segment chains of a
    // halfedge asked about before its convexity.
    const int fp = BLE_he_blend_parameters(&params, he);
    BLE_segment* last = BLE_get_he_data(he)->last;
    if (fp == BLE_fp_no_blend || last == nullptr) {
        // Without a blend the offset is as long as the model size, so the smallest angle between
        // the normals already separates the points and only practically parallel normals pass.
        r1 = r2 = RES_size();
    } else {
        // At this end the halfedge finishes and its partner begins, hence the end range of one and
        // the start range of the other.
        r1 = BLE_he_side_range(&params, he, false, last);
        r2 = BLE_he_side_range(&params, ho, true, last->other);
        if (BLE_face_reversed(BLE_seg_face(last))) n1 = -n1;
        if (last->other != nullptr && BLE_seg_face(last->other) != nullptr && BLE_face_reversed(BLE_seg_face(last->other)))
            n2 = -n2;
    }
    // With one common point, ranges of 2 and normals at right angles, the offsets lie about 2.83
    // apart and the result is 1; with equal normals and ranges they coincide.
    if (!BLE__coincide(p1 + r1 * n1, p2 + r2 * n2, t)) return 1;

    if (svecs != nullptr) {
        RES_linear_scope scale(t);
        for (int k = 0; k < 2; ++k) {
            vector d1{}, d2{};
            double k1 = 0, k2 = 0;
            const int status = QSU_curvatures(&d1, &d2, &k1, &k2, &svecs[k], true);
            if (status != 0 && status != 1) continue;
            for (double kappa : {k1, k2}) {
                // An offset by r scales the surface in a principal direction by 1 + r times the
                // curvature. A range of 3 and curvature -0.5 give -0.5, so the offset has passed
                // the centre of curvature and folded over. A value within `t` of zero is let
                // through.
                const double v = 1 + r1 * kappa;
                if (std::fabs(v) > t && v < 0) return 8;
            }
        }
    }

    // On a tolerant edge the two boundary curves may end a little apart. Since the offsets meet,
    // the ends are now drawn together in the stored segments: the partner's start is moved to
    // match this end, or this end to match the partner's start if that point falls outside the
    // partner's range. If neither works both stay.
    if (edge->tolerance != NULL_DOUBLE && he->vertex != nullptr && last != nullptr && last->other != nullptr) {
        BLE_segment* partner = last->other;
        REL_cu_est_s estimate{};
        cvec relaxed{};
        int code = 0;
        if (REL_est_parm_on_curve(&estimate, partner->bcurve.start->curve, last->bcurve.end->pvec) != nullptr &&
            REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0) &&
            QCU_cvec_outside_bcurve(&relaxed, partner->bcurve.start, partner->bcurve.end) == 0) {
            // Written into the segment's own record, so BLE_he_bcurve_ends gives the moved point
            // for the other halfedge from now on.
            partner->bcurve.start->pvec = relaxed.pvec;
            partner->bcurve.start->t = relaxed.t;
        } else if (REL_est_parm_on_curve(&estimate, last->bcurve.end->curve, partner->bcurve.start->pvec) !=
                       nullptr &&
                   REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0) &&
                   QCU_cvec_outside_bcurve(&relaxed, last->bcurve.start, last->bcurve.end) == 0) {
            last->bcurve.end->pvec = relaxed.pvec;
            last->bcurve.end->t = relaxed.t;
        }
    }
    return 2;
}

// Compares the direction with the tangents at two points of a curve. If both agree that settles
// it; if they differ, the result is true except on an intersection curve with one limit of type
// 'L', where one of the two points is picked.
bool BLE_direction_along_curve(const cvec* cvec_1, const cvec* cvec_2, vector direction, bool flag)
{
    cvec a = *cvec_1, b = *cvec_2;
    vector ta{}, tb{};
    QCU_tangent(&ta, &a);
    QCU_tangent(&tb, &b);
    // A direction at right angles to the tangent counts as forward, small negative products
    // included, so that rounding does not turn it.
    const bool e_forward = dot(direction, ta) >= -RES_linear();
    const bool c_forward = dot(direction, tb) >= -RES_linear();
    if (e_forward && c_forward) return true;
    if (!e_forward && !c_forward) return false;
    node* curve = cvec_1->curve;
    if (flag || curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return true;
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    const bool start_l = intersection->start != nullptr && intersection->start->type == 'L';
    const bool end_l = intersection->end != nullptr && intersection->end->type == 'L';
    const bool plus = intersection->sense == '+';
    // With only the end limit of type 'L', a curve of positive sense takes the answer at `cvec_2`
    // and a negative one that at `cvec_1`; with only the start limit it is the other way round.
    // Two such limits, or none, give true.
    if (end_l && !start_l) return plus ? c_forward : e_forward;
    if (start_l && !end_l) return plus ? e_forward : c_forward;
    return true;
}

// ---------------------------------------------------------------------------
// Blend surfaces of segments: the rolling-ball, chamfer and cliff-edge
// BLENDED_EDGE (or a variable-radius surface, or a copy of a face surface
// for a segment of its own range) with the two bound surfaces of the pair.
//
// Kept true: a segment pair's `blend` and `bound` are made once and handed
// back by every later call; results 3 and 4 leave the pair without a
// `blend`. Surfaces made here are temporary.
// ---------------------------------------------------------------------------

namespace {

// While null, CNS_blended_edge makes the surfaces. A function set here receives the same arguments
// in its place, for every thread, until it is replaced.
BLE_blended_edge_maker_fn blended_edge_seam = nullptr;

node* make_blended_edge(int* status, CNS_blend_sides* sides, vector help_point, const vector* side_help_points,
                        const box* within, const box* side_boxes, int permanence, vector start, vector end)
{
    if (blended_edge_seam != nullptr)
        return blended_edge_seam(status, sides, help_point, side_help_points, within, side_boxes, permanence, start,
                                 end);
    return CNS_blended_edge(status, sides, help_point, side_help_points, within, side_boxes, permanence, start, end);
}

node* as_geometry(void* p) { return reinterpret_cast<node*>(p); }

bool is_node_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// The letter of a blend type in the under data; 0 for a type without one.
char blend_letter(int type)
{
    // Offset and approximate rolling-ball types have a letter and so pass the check in
    // BLE__get_blended_edge, but no branch there makes a surface for them unless the segment has a
    // range of its own.
    switch (type) {
    case BLE_offset: return 'O';
    case BLE_approx_rb: return 'P';
    case BLE_exact_rb: return 'R';
    case BLE_chamfer: return 'C';
    case BLE_var_rad: return 'V';
    case BLE_cliff_edge: return 'E';
    default: return 0;
    }
}

box grown_box(box b, double by)
{
    // The magnitude is used because side ranges are signed: an extent of 0 to 10 grown by -2
    // becomes -2 to 12, where a signed step would shrink it.
    const double d = std::fabs(by);
    b.x.low -= d, b.y.low -= d, b.z.low -= d;
    b.x.high += d, b.y.high += d, b.z.high += d;
    return b;
}

// Only x is tested, so a vector must be either wholly null or wholly set.
bool vector_set(vector v) { return v.x != NULL_DOUBLE; }

node* surface_of_face(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// A B-surface side (or an offset of one) whose face runs up to an end of
// the surface's range cannot carry the ball beyond the face: the spine, the
// intersection of the two sides' offsets, stops where the surface stops,
// short of the faces that end the blend, and the blend cannot reach them.
// Each end of the surface's range that the face comes within reach of is
// extended first by three ranges' worth of its parameter at the face's
// middle (the extension carries the surface on as it runs at that end;
// nothing within its old range changes). An extension that cannot be made
// leaves the surface as it was.
void extend_side_over_reach(const FACE_s* face, node* surface, double range)
{
    node* base = surface;
    // Looks through one offset to see whether a B-surface lies beneath, but the extension is asked
    // of the surface handed in, not of that base.
    if (is_node_type(surface, OFFSET_SURF_nt)) base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (!is_node_type(base, B_SURFACE_nt) || range == NULL_DOUBLE || std::fabs(range) <= RES_linear()) return;
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(const_cast<FACE_s*>(face)), 0, nullptr) != 1 ||
        interval_is_null(u) || interval_is_null(v))
        return;
    svec middle{};
    vector d[3] = {null_vector, null_vector, null_vector};
    if (QSU_svec_at_parms(&middle, d, 1, 1, 0.5 * (u.low + u.high), 0.5 * (v.low + v.high), surface, true, false) !=
        0)
        return;
    const double su = std::sqrt(dot(d[1], d[1])), sv = std::sqrt(dot(d[2], d[2]));
    // Both speeds are divisors below. Written as a negated comparison, the test also turns away a
    // speed that is not a number.
    if (!(su > RES_linear()) || !(sv > RES_linear())) return;
    // Converts a length into parameter steps: a range of 2 on a side where u moves 10 units per
    // unit of parameter gives a `du` of 0.6.
    const double du = 3.0 * std::fabs(range) / su, dv = 3.0 * std::fabs(range) / sv;
    QSU_p_space_class space{};
    QSU_classify_extended_p_space(&space, surface);
    const interval have_u = space.u, have_v = space.v;
    if (interval_is_null(have_u) || interval_is_null(have_v)) return;
    // Only bounded ends are extended: a periodic direction has no end and a
    // degenerate one no room beyond it.
    const double wanted[4] = {u.low - du, u.high + du, v.low - dv, v.high + dv};
    // An end is extended only if the reach passes it. With the face's u from 0 to 1, a `du` of 0.6
    // and a surface from 0 to 2, the low end moves to -0.6 and the high end stays, 1.6 being
    // within range.
    const bool short_of[4] = {space.u_start == QSU_bounded && wanted[0] < have_u.low,
                              space.u_end == QSU_bounded && wanted[1] > have_u.high,
                              space.v_start == QSU_bounded && wanted[2] < have_v.low,
                              space.v_end == QSU_bounded && wanted[3] > have_v.high};
    if (!short_of[0] && !short_of[1] && !short_of[2] && !short_of[3]) return;
    // Ends that need nothing are passed at their present values. The caller passes the face's own
    // surface, so it is the surface in the model that grows, not a copy.
    CNS_extend_surface_uv(surface, short_of[0] ? wanted[0] : have_u.low, short_of[1] ? wanted[1] : have_u.high,
                          short_of[2] ? wanted[2] : have_v.low, short_of[3] ? wanted[3] : have_v.high, true);
}

// The unit normal of the surface at the point (oriented by its sense).
bool surface_normal_at(vector* normal, node* surface, vector point)
{
    // The null parameters leave QSU_normal to work from the point alone.
    svec at{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    return surface != nullptr && QSU_normal(normal, &at, true) == 0;
}

// Whether every segment of c's chain from the one holding `from` to the
// one holding `to` has convexity k (a walk bounded by the chain).
bool cliff_chain_keeps_convexity(HALFEDGE_s* c, vector from, vector to, int k)
{
    // A halfedge without a record has nothing to contradict k, so the answer is true.
    const BLE_he_data* rec = BLE__he_record(c);
    if (rec == nullptr) return true;
    const auto holds = [](const BLE_segment* s, vector p) {
        cvec at{};
        if (!COI_pvec_cvecs(&at, p, s->bcurve.start, s->bcurve.end, RES_linear())) return false;
        return QCU_cvec_outside_bcurve(&at, s->bcurve.start, s->bcurve.end) == 0;
    };
    bool walking = false;
    int n = 0;
    // The segment holding `to` is itself compared before the walk stops. In a chain convex,
    // convex, concave, a stretch from the first to the second keeps convex and one reaching the
    // third does not. If `from` lies on no segment nothing is compared and the result is true.
    for (const BLE_segment* s = rec->first; s != nullptr && n < 100000; s = s->next, ++n) {
        if (!walking && holds(s, from)) walking = true;
        if (!walking) continue;
        if (s->convexity != k) return false;
        if (holds(s, to)) break;
    }
    return true;
}

// The cliff record and box of side i whose segment blends against the
// cliff halfedge c (under[] already set; `other_range` the range of the
// side across).
void set_cliff_side(GDS_blend_side* record, box* side_box, vector* reference, BLE_segment* side_seg,
                    GDS_blend_side under, const box& face_box, const box& other_face_box, double other_range,
                    HALFEDGE_s* c, char letter)
{
    const double t = BLE__edge_test_tolerance(c);
    bool along = false;
    cvec cs{}, ce{};
    QTP_bcurve_of_halfedge(&along, &cs, &ce, c, true);
    cvec middle{};
    *reference = cs.pvec;
    // The middle of the cliff edge is preferred as reference point, away from the vertices; its
    // start stays when no middle can be found.
    if (cs.curve != nullptr && QCU_mid_cvec(&middle, &cs, &ce, 0) != 4) *reference = middle.pvec;

    box meet = null_box;
    // Growing by one and a half ranges lets two face boxes that merely touch overlap where the
    // ball can lie. The cliff edge's own grown box is then added, so the result holds the edge
    // even where the faces' boxes miss it.
    MAT_box_intersect(meet, grown_box(face_box, 1.5 * under.range), grown_box(other_face_box, 1.5 * other_range));
    box edge_box = null_box;
    if (BOX_topol_item(&edge_box, reinterpret_cast<node*>(c->edge), 0) == 0) {
        const box both[2] = {meet, grown_box(edge_box, 1.5 * other_range)};
        MAT_box_of_boxes(*side_box, both, 2);
    } else {
        *side_box = meet;
    }

    BLE_segment* partner = side_seg->other;
    // The tolerance of a pair is only ever raised here, and on both segments alike; a cliff edge
    // no looser than an exact one leaves it alone.
    if (t > 0.5 * RES_session_linear() &&
        (side_seg->tolerance == NULL_DOUBLE || side_seg->tolerance < t)) {
        side_seg->tolerance = t;
        if (partner != nullptr) partner->tolerance = t;
    }

    double range = std::fabs(under.range);
    const FACE_s* across = BLE__he_face(c->other);
    node* surface = surface_of_face(across);
    // The blend rolls against the face beyond the cliff edge, and the range takes a minus sign if
    // that face is reversed. A concave edge changes the sign once more, so a reversed face at a
    // concave edge is back to plus.
    if (across != nullptr && BLE_face_reversed(across)) range = -range;

    int k = BLE_get_he_convexity(c, false);
    // The convexity asked for is that of the last segment of the cliff edge. When this blend
    // segment begins and ends on that edge, the stretch between must agree with it; if it does
    // not, the edge is handled like a tangent one.
    if (k != BLE_tangent && side_seg->start != nullptr && side_seg->end != nullptr && side_seg->start->he == c &&
        side_seg->end->he == c && cs.curve != nullptr) {
        const double within = t + 0.5 * RES_linear();
        cvec on{};
        if (COI_pvec_cvecs(&on, side_seg->start->pvec, &cs, &ce, within) &&
            COI_pvec_cvecs(&on, side_seg->end->pvec, &cs, &ce, within) &&
            !cliff_chain_keeps_convexity(c, side_seg->start->pvec, side_seg->end->pvec, k))
            k = BLE_tangent;
    }
    if (k == BLE_concave) range = -range;
    // Neither side of such an edge is clearly the outer one, so the face beyond it is replaced by
    // a surface made to cut the side's surface along the edge. If none can be made, the face's
    // surface and the range found above are kept.
    if (k != BLE_convex && k != BLE_concave && cs.curve != nullptr) {
        node* cutting = CNS_intersecting_surface(under.surface, &cs, &ce, true);
        if (cutting != nullptr) {
            surface = cutting;
            // The sign taken from the replaced face no longer applies. It starts as plus and turns
            // only if the triple product of the two normals and the edge tangent is positive;
            // should one of the steps fail, it stays plus.
            range = std::fabs(under.range);
            svec on_side{}, on_cutting{};
            cvec on_curve{};
            vector T{}, N1{}, N2{};
            if (COI_pvec_surface_apprx(&on_side, *reference, under.surface, t, false) &&
                COI_pvec_surface_apprx(&on_cutting, *reference, cutting, t, false) &&
                COI_pvec_curve_apprx(&on_curve, *reference, cs.curve, t, false) && QCU_tangent(&T, &on_curve) == 0 &&
                QSU_normal(&N1, &on_side, true) == 0 && QSU_normal(&N2, &on_cutting, true) == 0 &&
                dot(cross(N1, N2), T) > 0)
                range = -range;
        }
    }
    *record = GDS_blend_side{surface, range, 1.0, letter};
}

// The ball centre at a vertex where both offset points agree; null
// otherwise.
vector centre_at_exact_vertex(const VERTEX_s* vertex, const FACE_s* const faces[2], const GDS_blend_side under[2])
{
    // Works only where the two faces share a tangent plane at the vertex: normals both along z and
    // ranges of 2 put the centre 2 above the point, while normals at right angles leave the
    // offsets about 2.83 apart and give null. The caller then turns to the segment's end points.
    if (vertex == nullptr || vertex->point == nullptr) return null_vector;
    const vector P = vertex->point->pvec;
    vector offsets[2];
    for (int i = 0; i < 2; ++i) {
        vector N{};
        if (QTP_face_normal_at_pvec(&N, P, reinterpret_cast<node*>(const_cast<FACE_s*>(faces[i]))) != 1)
            return null_vector;
        offsets[i] = under[i].range * N;
    }
    if (!BLE__coincide(P + offsets[0], P + offsets[1], RES_linear())) return null_vector;
    return P + 0.5 * (offsets[0] + offsets[1]);
}

// Whether a rolling-ball end counts for a ball centre: the end of
// `end_seg` at its start, at the vertex of `vertex_he`.
bool end_counts(BLE_segment* end_seg, HALFEDGE_s* vertex_he, int type, int* vertex_type)
{
    *vertex_type = BLE_vxt_unset;
    // Inside a chain the neighbouring segment decides and `vertex_type` stays unset; the vertex
    // questions below are for the first segment of a chain only.
    if (end_seg->previous != nullptr) return end_seg->previous->convexity == end_seg->convexity;
    HALFEDGE_s* across = BLE_he_across_next_twice(vertex_he);
    // Where other than three edges meet and the edge across is blended too, the vertex does not
    // fix one ball centre for this blend alone.
    if (BLE_n_edges_at_he_vertex(vertex_he) != 3 && across != nullptr && BLE_he_is_blended(across)) return false;
    if (BLE__get_vx_type(vertex_type, vertex_he, false) != BLE_vxe_ok) return false;
    return BLE_seg_end_continues(end_seg, *vertex_type, type == BLE_chamfer, true);
}

// The tolerance the chamfer fall-back gives a request of zero tolerance.
double chamfer_fallback_tolerance(const BLE_parameters& p)
{
    // Starts from a fixed value and is cut to a tenth of the larger range when that is smaller:
    // ranges of 1 leave 9.99e-6, ranges of 1e-5 give 1e-6. The cut value does not go below the
    // session precision.
    double tol = 9.99e-6;
    const double tenth = 0.1 * std::max(std::fabs(p.ranges[0]), std::fabs(p.ranges[3]));
    if (tol > tenth + RES_linear()) tol = std::max(tenth, RES_session_linear());
    return tol;
}

}  // namespace

// A null argument brings back CNS_blended_edge.
void BLE__set_blended_edge_seam(BLE_blended_edge_maker_fn fn) { blended_edge_seam = fn; }

double BLE__chamfer_fallback_tolerance(const BLE_parameters* params) { return chamfer_fallback_tolerance(*params); }

// Moves the point by `distance` along the gradient of the distance to the surface. A gradient of
// (0, 0, 2) and a distance of 3 raise z by 3, its length being divided out. Without a usable
// gradient the point comes back unmoved, and the caller is not told.
vector BLE_offset_along_gradient(vector point, double distance, node* surface)
{
    char exact = 0;
    double d = 0.0;
    vector gradient{};
    const int order = QSU_distance(&exact, &d, &gradient, nullptr, surface, point, 1, NULL_DOUBLE);
    if (order != 1 && order != 2) return point;
    const double length = BLE__snapped_length(gradient);
    if (length == 0.0) return point;
    return point + (distance / length) * gradient;
}

bool BLE__extract_blended_edge(node** surface, bool* concave, BLE_segment* seg, bool report)
{
    // BLE__get_blended_edge stores the blend on one segment of the pair only, so both have to be
    // looked at.
    node* blend = seg->blend != nullptr ? seg->blend : seg->other != nullptr ? seg->other->blend : nullptr;
    if (blend == nullptr) {
        *surface = nullptr;
        if (report)
            ERR_report(module_name, file_label, "BLE__extract_blended_edge", ERR_mild_internal, 0,
                       "Cannot find blend surface in fbb_int");
        return false;
    }
    *surface = blend;
    *concave = seg->convexity == BLE_concave;
    return true;
}

// Turns a planar bound so that its normal stands on the side the edge calls for, judged at a point
// of the segment's boundary curve. `he` must be the halfedge on the segment's own side. A false
// result leaves the plane as it was.
bool BLE_orient_planar_bound(node* bound, BLE_segment* seg, HALFEDGE_s* he)
{
    // A concave edge and each reversed face change the expected side once, so two of them cancel:
    // a concave edge with one reversed face is handled like a convex one with none.
    bool flip = seg->convexity == BLE_concave;
    const FACE_s* own_face = BLE__he_face(he);
    const FACE_s* other_face = BLE__he_face(he->other);
    if (own_face != nullptr && BLE_face_reversed(own_face)) flip = !flip;
    if (other_face != nullptr && BLE_face_reversed(other_face)) flip = !flip;
    node* surface = surface_of_face(own_face);
    if (surface == nullptr || bound == nullptr || seg->bcurve.end == nullptr) return false;
    cvec at = *seg->bcurve.end;
    vector T{};
    // The start of the boundary curve serves where no tangent exists at its end.
    if (QCU_tangent(&T, &at) != 0) {
        if (seg->bcurve.start == nullptr) return false;
        at = *seg->bcurve.start;
        if (QCU_tangent(&T, &at) != 0) return false;
    }
    // The edge point need not lie exactly on either surface, so it is relaxed to a point common to
    // both before the normals are compared.
    REL_two_su_est_s estimates{};
    REL_est_parms_on_surface(&estimates.first, surface, at.pvec, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates.second, bound, at.pvec, 0, NULL_DOUBLE);
    svec on_face{}, on_bound{};
    int code = 0;
    if (!REL_to_two_surfaces(&on_face, &on_bound, &code, 1, &estimates)) return false;
    if (!is_node_type(bound, PLANE_nt)) return false;
    vector Nb{}, Nf{};
    if (QSU_normal(&Nb, &on_bound, true) != 0 || QSU_normal(&Nf, &on_face, true) != 0) return false;
    const bool positive = dot(cross(Nf, Nb), T) > 0;
    // The plane is reversed when the sign found equals `flip`: with no reversal expected, a
    // negative triple product turns it and a positive one leaves it.
    if ((positive && flip) || (!positive && !flip)) GTR_flip_sense(bound);
    return true;
}

// Finds or makes the blend surface of a pair and its two bounds. 1 is success, 2 is passed on from
// the maker's status 2, 4 means a cliff blend found no cliff edge, and 3 stands for other
// failures. `seg` must belong to `he`, as the sides are sorted out by comparing `he` with the
// edge's own halfedge.
int BLE__get_blended_edge(node** surface, bool* concave, HALFEDGE_s* he, BLE_segment* seg)
{
    *surface = nullptr;
    EDGE_s* edge = he->edge;
    if (edge == nullptr || seg == nullptr || seg->other == nullptr) return 3;
    // 1: the sides.
    BLE_segment* s = he == edge->halfedge ? seg : seg->other;
    // Side 0 is that of `edge->halfedge`, whichever halfedge was asked about. Faces, ranges, boxes
    // and cliffs below share this index, so both halves of an edge lead to the same surface.
    BLE_segment* side_seg[2] = {s, s->other};
    HALFEDGE_s* side_he[2] = {edge->halfedge, edge->halfedge->other};
    if (seg->blend != nullptr || seg->other->blend != nullptr) {
        *surface = s->blend != nullptr ? s->blend : s->other->blend;
        *concave = seg->convexity == BLE_concave;
        return 1;
    }

    // 2: the request.
    BLE_parameters p{};
    const int fp = BLE_he_blend_parameters_with_convexity(&p, edge->halfedge, seg->convexity);
    if (fp != BLE_fp_ok && fp != BLE_fp_variable) return 3;
    int type = BLE_seg_blend_type(p.type, seg);
    const bool cliff_blend = BLE_seg_is_cliff(&p, seg);
    HALFEDGE_s* cliff[2] = {nullptr, nullptr};
    if (cliff_blend) {
        HALFEDGE_s* found = nullptr;
        bool on_other = false;
        if (!BLE_find_seg_cliff(&found, &on_other, &p, he, seg)) return 4;
        // The search leaves its answer on the pair. A non-null entry marks the side that rolls
        // against an edge instead of a face.
        cliff[0] = s->cliff;
        cliff[1] = s->other->cliff;
    }
    char letter = blend_letter(type);
    if (letter == 0) return 3;

    // 3: under data per side.
    const FACE_s* faces[2];
    box face_box[2];
    GDS_blend_side under[2];
    for (int i = 0; i < 2; ++i) {
        faces[i] = BLE_seg_face(side_seg[i]);
        if (faces[i] == nullptr ||
            BOX_topol_item(&face_box[i], reinterpret_cast<node*>(const_cast<FACE_s*>(faces[i])), 0) != 0) {
            ERR_report(module_name, file_label, "BLE__get_blended_edge", ERR_mild_internal, 0, "failed to box $=node ",
                       reinterpret_cast<node*>(const_cast<FACE_s*>(faces[i])));
            return 3;
        }
        if (faces[i]->surface == nullptr) return 3;
        under[i] = GDS_blend_side{faces[i]->surface, BLE_he_side_range(&p, side_he[i], false, side_seg[i]), 1.0,
                                  letter};
    }

    // 4: a variable blend collapsing onto a face of that radius.
    if (!cliff_blend && type == BLE_var_rad && BLE_seg_on_he_faces(seg, edge->halfedge)) {
        for (int i = 0; i < 2; ++i) {
            double R = NULL_DOUBLE;
            if (!BLE_he_face_radius(&R, side_he[i]) || R == NULL_DOUBLE) continue;
            // The blend is as round as the face itself when its range cancels the face's signed
            // radius at both ends: a radius of -2 with ranges of 2 and 2 sums to zero. The pair is
            // then retyped as a rolling ball for later callers too.
            if (std::fabs(BLE_he_side_range(&p, side_he[i], false, side_seg[i]) + R) <= RES_linear() &&
                std::fabs(BLE_he_side_range(&p, side_he[i], true, side_seg[i]) + R) <= RES_linear()) {
                seg->type = seg->other->type = BLE_exact_rb;
                type = BLE_exact_rb;
            }
        }
        // The side data was filled with the earlier letter and has to follow the change of type.
        letter = blend_letter(type);
        for (GDS_blend_side& u : under) u.blend_type = letter;
    }
    // A variable request between two planes whose law keeps one radius on
    // both sides with a circular section is a rolling ball: it is made
    // exactly as one rather than fitted, which would put it off the round by
    // up to its fit tolerance and leave its edges tolerant.
    double constant_radius = NULL_DOUBLE;
    // A segment with its own range is left out because it takes the surface of its partner's face
    // further down, whatever its type.
    if (!cliff_blend && type == BLE_var_rad && seg->range == NULL_DOUBLE &&
        is_node_type(under[0].surface, PLANE_nt) && is_node_type(under[1].surface, PLANE_nt) &&
        BLE__constant_circular_law(&constant_radius, edge, &p)) {
        seg->type = seg->other->type = BLE_exact_rb;
        type = BLE_exact_rb;
        letter = blend_letter(type);
        for (GDS_blend_side& u : under) u.blend_type = letter;
    }

    // 5: cliff sides.
    GDS_blend_side cliff_record[2] = {};
    box side_box[2] = {null_box, null_box};
    vector reference[2] = {null_vector, null_vector};
    for (int i = 0; i < 2; ++i)
        if (cliff[i] != nullptr)
            set_cliff_side(&cliff_record[i], &side_box[i], &reference[i], side_seg[i], under[i], face_box[i],
                           face_box[1 - i], under[1 - i].range, cliff[i], letter);

    node* blend = nullptr;
    int status = 0;
    bool chamfer_rebuilt = false;
    if (seg->range != NULL_DOUBLE) {
        // 6: a segment of its own range lies on the partner's face surface.
        const BLE_segment* partner = seg->other;
        HALFEDGE_s* partner_he = partner->eph != nullptr ? partner->eph->he : nullptr;
        node* face_surface = surface_of_face(BLE__he_face(partner_he));
        if (face_surface == nullptr) return 3;
        // A copy is used, as its sense may be reversed below and the face must keep its own
        // surface unchanged.
        blend = GDS_plagiarize(face_surface, DS_temporary);
        if (blend != nullptr && vrb_sense_negative(blend)) blend = GDS_reverse(blend, false, DS_temporary);
        if (blend == nullptr) return 3;
    } else if (type == BLE_var_rad) {
        // 7: the variable-radius surface.
        BLE_vrb_args args{&blend, &p, edge, s, 3, nullptr};
        if (!BLE__variable_blend(&args) || blend == nullptr) return 3;
        // The sense of the stored surface depends on convexity, so a concave segment has it
        // reversed.
        if (seg->convexity == BLE_concave) GTR_flip_sense(blend);
    } else if (type == BLE_exact_rb || type == BLE_chamfer || type == BLE_cliff_edge) {
        // 8: ball centres at the two ends of s.
        vector C[2] = {null_vector, null_vector};
        bool exact_end[2] = {false, false};
        if (cliff[0] == nullptr && cliff[1] == nullptr) {
            // Side j's segment starts at end j of the blend: j = 0 is the start of `s`, and j = 1
            // the start of its partner, which is the end of `s`. The halfedge that finishes there
            // is the one of the opposite side.
            for (int j = 0; j < 2; ++j) {
                BLE_segment* end_seg = side_seg[j];
                HALFEDGE_s* vertex_he = side_he[1 - j];
                int vt = BLE_vxt_unset;
                if (!end_counts(end_seg, vertex_he, type, &vt)) continue;
                if (end_seg->previous == nullptr && vt == 1 && vertex_he->vertex != nullptr &&
                    vertex_he->vertex->tolerance == NULL_DOUBLE) {
                    C[j] = centre_at_exact_vertex(vertex_he->vertex, faces, under);
                    if (vector_set(C[j])) {
                        exact_end[j] = true;
                        continue;
                    }
                }
                // The start of one segment and the end of its partner describe the same end of the
                // blend, so either will do. `k` records whose point was taken, because the normal
                // and the range must come from that same side.
                const BLE_seg_end* own = end_seg->start;
                const BLE_seg_end* across = end_seg->other->end;
                int k = -1;
                vector point = null_vector;
                if (own != nullptr && vector_set(own->pvec)) {
                    point = own->pvec;
                    k = j;
                } else if (across != nullptr && vector_set(across->pvec)) {
                    point = across->pvec;
                    k = 1 - j;
                }
                vector N{};
                if (k >= 0 && surface_normal_at(&N, under[k].surface, point)) C[j] = point + under[k].range * N;
            }
        }

        // 9: the help point.
        vector H = null_vector;
        if (vector_set(C[0]) && vector_set(C[1]) && BLE__coincide(C[0], C[1], RES_linear()) &&
            !(exact_end[0] && exact_end[1])) {
            // Two centres in one place cannot limit a stretch of the blend. They are given up as
            // limits and their common point is used as help point instead.
            H = 0.5 * (C[0] + C[1]);
            C[0] = C[1] = null_vector;
        } else {
            bool swap = seg->convexity == BLE_concave;
            for (const FACE_s* f : faces)
                if (BLE_face_reversed(f)) swap = !swap;
            if (swap) std::swap(exact_end[0], exact_end[1]);
        }
        const bool on_faces = BLE_seg_on_he_faces(seg, edge->halfedge);
        bool from_neighbour = false;
        if (!vector_set(H) && !on_faces) {
            // A segment off the halfedge's own faces is placed by the finished work of its
            // neighbours: the end of the previous one, else the start of the next.
            if (seg->previous != nullptr && seg->previous->fbb != nullptr && seg->previous->fbb->last != nullptr) {
                H = seg->previous->fbb->last->end.pvec;
                from_neighbour = true;
            } else if (seg->next != nullptr && seg->next->fbb != nullptr && seg->next->fbb->first != nullptr) {
                H = seg->next->fbb->first->start.pvec;
                from_neighbour = true;
            }
            if (from_neighbour && cliff_blend)
                H = BLE_offset_along_gradient(H, BLE_he_side_range(&p, he, true, seg),
                                              surface_of_face(BLE_seg_face(seg)));
        }
        if (!vector_set(H)) {
            // With nothing better known, the help point is built from the middle of the boundary
            // curve and the face normals there.
            cvec M{};
            if (QCU_mid_cvec(&M, seg->bcurve.start, seg->bcurve.end, 0) == 4) return 3;
            H = M.pvec;
            vector T{}, N1{}, N2{};
            if (QCU_tangent(&T, &M) != 0 ||
                QTP_face_normal_at_pvec(&N1, M.pvec, reinterpret_cast<node*>(const_cast<FACE_s*>(faces[0]))) != 1 ||
                QTP_face_normal_at_pvec(&N2, M.pvec, reinterpret_cast<node*>(const_cast<FACE_s*>(faces[1]))) != 1)
                return 3;
            T = MAT_normalise(T);
            // The average size of the four ranges sets the step: 1, 1, 2 and 2 give 1.5. The two
            // vectors formed with it lie in the tangent planes of the faces, at right angles to
            // the edge, and their difference leads away from the edge to where the blend is
            // expected.
            const double m =
                0.25 * (std::fabs(p.ranges[0]) + std::fabs(p.ranges[1]) + std::fabs(p.ranges[2]) + std::fabs(p.ranges[3]));
            const vector A1 = m * cross(T, N1);
            const vector A2 = m * cross(T, N2);
            if (!cliff_blend) {
                if (!on_faces) {
                    vector P[2];
                    bool accepted[2] = {false, false};
                    for (int i = 0; i < 2; ++i) {
                        // A side still on the halfedge's own face adds nothing here; the point is
                        // sought on the boundary of a side that has moved to another face.
                        if (faces[i] == BLE__he_face(side_he[i])) continue;
                        cvec on{};
                        int code = 0;
                        vector N{};
                        if (REL_to_bounded_curve(&on, &code, side_seg[i]->bcurve.start, side_seg[i]->bcurve.end, H, 0,
                                                 nullptr) &&
                            QTP_face_normal_at_pvec(&N, on.pvec,
                                                    reinterpret_cast<node*>(const_cast<FACE_s*>(faces[i]))) == 1) {
                            P[i] = on.pvec;
                            accepted[i] = true;
                        }
                    }
                    // The weights sum to 1, so each result is a point on the line from the edge's
                    // middle through the boundary points, a little beyond them: with the middle at
                    // 0 and both points at 10 the result is 12, and with one point it is 11.
                    if (accepted[0] && accepted[1])
                        H = 0.6 * (P[0] + P[1]) - 0.2 * H;
                    else if (accepted[0])
                        H = 1.1 * P[0] - 0.1 * H;
                    else if (accepted[1])
                        H = 1.1 * P[1] - 0.1 * H;
                    else
                        H = H + 0.5 * (A1 - A2);
                } else {
                    H = H + 0.9 * (A1 - A2);
                }
            } else {
                H = H + 0.9 * (A1 - A2);
                // The side without a cliff still has a face to roll on, so the help point is set
                // off from its boundary by three quarters of its range. If that fails the estimate
                // from the normals stays.
                const int free_side = cliff[0] == nullptr ? 0 : 1;
                cvec on{};
                int code = 0;
                vector N{};
                if (REL_to_bounded_curve(&on, &code, side_seg[free_side]->bcurve.start,
                                         side_seg[free_side]->bcurve.end, H, 0, nullptr) &&
                    surface_normal_at(&N, under[free_side].surface, on.pvec))
                    H = on.pvec + (0.75 * under[free_side].range) * N;
            }
        }
        if (type != BLE_cliff_edge)
            for (int i = 0; i < 2; ++i) face_box[i] = grown_box(face_box[i], 2.0 * under[i].range);
        // Must come before the surface is made, since the spine depends on how far the side
        // surfaces reach.
        for (int i = 0; i < 2; ++i) extend_side_over_reach(faces[i], under[i].surface, under[i].range);

        box within = null_box;
        MAT_box_of_boxes(within, face_box, 2);
        // Holds addresses of local records, good for the call below; a null cliff entry tells the
        // maker that the side has no cliff edge.
        CNS_blend_sides sides{{&under[0], &under[1]},
                              {cliff[0] != nullptr ? &cliff_record[0] : nullptr,
                               cliff[1] != nullptr ? &cliff_record[1] : nullptr}};
        blend = make_blended_edge(&status, &sides, H, reference, &within, side_box, DS_temporary, C[0], C[1]);

        // 10: a chamfer that could only be made as a construction surface
        // is rebuilt as a variable blend along its spine.
        if (type == BLE_chamfer && status == 6 && is_node_type(blend, BLENDED_EDGE_nt) &&
            reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine != nullptr) {
            // A fitted surface needs a tolerance to be fitted to, and an exact chamfer request may
            // come without one.
            if (std::fabs(p.tolerance) <= RES_relative) p.tolerance = chamfer_fallback_tolerance(p);
            node* rebuilt = nullptr;
            BLE_vrb_args args{&rebuilt, &p, edge, s, 3, reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine};
            const bool made = BLE__variable_blend(&args) && rebuilt != nullptr;
            // The first surface goes only after the rebuild, because the spine handed to
            // BLE__variable_blend belongs to it.
            GDS_delete_node(blend);
            blend = rebuilt;
            status = made ? 0 : 1;
            if (made && seg->convexity == BLE_concave) GTR_flip_sense(blend);
            chamfer_rebuilt = made;
        }
    } else {
        return 3;
    }

    // 11.
    if (status == 2) return 2;
    // Statuses other than 0 and 2 end here, among them a 6 that could not be rebuilt, and nothing
    // is stored on the pair.
    if (status != 0 || blend == nullptr) return 3;

    // 12: the boundaries.
    int result = 1;
    // The surface from which the bounds are derived. For a rebuilt chamfer it is a rolling-ball
    // record with the same ranges, made only for that purpose; the blend handed back is still the
    // rebuilt one.
    node* against = blend;
    if (chamfer_rebuilt) {
        GDS_blend_side rb[2];
        for (int i = 0; i < 2; ++i)
            rb[i] = GDS_blend_side{under[i].surface, BLE_he_side_range(&p, side_he[i], false, side_seg[i]), 1.0, 'R'};
        against = as_geometry(GDS_create_blended_edge(rb[0], rb[1], nullptr, '_', nullptr, nullptr, '+', DS_temporary));
        if (against != nullptr) reinterpret_cast<BLENDED_EDGE_s*>(against)->blend_type = 'R';
    }
    node* bound[2] = {nullptr, nullptr};
    // A fitted variable surface has no bound surface of its own: its sides
    // are bounded along its boundary curves instead, and asking for one
    // would only be refused.
    const bool boundless = is_node_type(against, B_SURFACE_nt);
    for (int i = 0; i < 2 && !boundless; ++i) {
        // Against a cliff edge there is no face to be touched along a curve, so the blend surface
        // itself stands as the bound.
        if (cliff[i] != nullptr && is_node_type(blend, BLENDED_EDGE_nt)) {
            bound[i] = blend;
            continue;
        }
        int bound_status = 0;
        const vector at = side_seg[i]->bcurve.start != nullptr ? side_seg[i]->bcurve.start->pvec : null_vector;
        // The bound of side i cuts side i's surface along the blend's
        // boundary there: it is the bound on B with the other side as A.
        // A chamfer made as a plane, cylinder or cone is bounded through the
        // offsets of its two sides by their ranges, whose meeting holds its
        // spine: B's (this side's) range first, then A's. Without them no
        // offset exists and no bound can be made.
        const bool chamfer_like = type == BLE_chamfer && !is_node_type(against, BLENDED_EDGE_nt);
        bound[i] = CNS_blend_bound(&bound_status, against, under[1 - i].surface, under[i].surface,
                                   vector_set(at) ? &at : nullptr, DS_temporary,
                                   chamfer_like ? under[i].range : NULL_DOUBLE,
                                   chamfer_like ? under[1 - i].range : NULL_DOUBLE);
        // A plane without a settled side is turned by the edge's geometry. Only a bound that could
        // not be made changes the result; one left unoriented does not.
        if (bound_status == CNS_blend_bound_unoriented && BLE_orient_planar_bound(bound[i], side_seg[i], side_he[i]))
            bound_status = 0;
        if (bound_status == CNS_blend_bound_failed) result = 3;
    }

    // 13.
    s->blend = blend;
    // Each segment keeps the bound of its own side, while the blend is held once, on the segment
    // of `edge->halfedge`.
    s->bound = bound[0];
    s->other->bound = bound[1];
    *surface = blend;
    *concave = seg->convexity == BLE_concave;
    return result;
}

// Gives the bound of the segment's own side: 1 when there is one, 2 when the blend exists but has
// no bound on this side, as with a fitted variable surface, and 3 when the blend could not be had.
int BLE_get_seg_bound(node** bound, HALFEDGE_s* he, BLE_segment* seg)
{
    if (seg->bound != nullptr) {
        *bound = seg->bound;
        return 1;
    }
    // The blend is made only if neither half of the pair has one, so a side known to have no bound
    // does not cause a new build at each call.
    if (seg->blend == nullptr && (seg->other == nullptr || seg->other->blend == nullptr)) {
        node* surface = nullptr;
        bool concave = false;
        if (BLE__get_blended_edge(&surface, &concave, he, seg) != 1) {
            *bound = nullptr;
            return 3;
        }
    }
    *bound = seg->bound;
    return *bound != nullptr ? 1 : 2;
}
