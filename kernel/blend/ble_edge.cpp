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

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_EDGE";

double edge_tolerance(const EDGE_s* edge)
{
    return edge->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : edge->tolerance;
}

BLE_cvec* new_cvec(const cvec& c) { return QCU_new_cvec(c.curve, c.pvec, c.t); }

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
    if (!tolerant) return QCU_new_cvec(curve, piece_point.pvec, piece_point.t);
    REL_cu_est_s estimate{};
    cvec relaxed{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, piece_point.pvec) != nullptr &&
        REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) {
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
    convexity_piece* last = first;
    while (last->next != nullptr) last = last->next;
    last->curve.end = first->curve.end;
    const bool last_decided = last->code == 0 || last->code == 1;
    const bool first_decided = first->code == 0 || first->code == 1;
    if (!last_decided && first_decided) last->code = first->code;
    return first->next;
}

}  // namespace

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

int BLE_get_he_convexity(HALFEDGE_s* he, bool flag)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec != nullptr && rec->last != nullptr) return rec->last->convexity;
    return BLE_build_he_segments(he, flag);
}

bool BLE_he_bcurve_ends(BLE_cvec* start, BLE_cvec* end, HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec != nullptr && rec->first != nullptr) {
        const BLE_segment* last = rec->last != nullptr ? rec->last : rec->first;
        *start = *rec->first->bcurve.start;
        *end = *last->bcurve.end;
        return true;
    }
    cvec s{}, e{};
    bool along = true;
    bounded_curve bc = QTP_bcurve_of_halfedge(&along, &s, &e, he, true);
    if ((bc.start == nullptr || bc.end == nullptr) && he->other != nullptr) {
        bc = QTP_bcurve_of_halfedge(&along, &s, &e, he->other, true);
        along = !along;
    }
    if (bc.start == nullptr || bc.end == nullptr) {
        *start = *end = cvec{nullptr, null_vector, NULL_DOUBLE};
        return true;
    }
    if (along) {
        *start = s;
        *end = e;
        return true;
    }
    node* flipped = GDS_plagiarize(s.curve, DS_temporary);
    GDS_flip_sense(flipped);
    *start = {flipped, e.pvec, e.t};
    *end = {flipped, s.pvec, s.t};
    return true;
}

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
    first->code = 11;
    const bool no_surface = BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(ho);
    const double t = edge_tolerance(edge);
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    bool start_tangent = false, end_tangent = false;
    int code = 11;
    if (!no_surface && bc_start->curve != nullptr) {
        FACE_s* f1 = BLE__he_face(he);
        FACE_s* f2 = BLE__he_face(ho);
        code = QCS_convexity(&start_tangent, &end_tangent, first, f1->surface, BLE_face_reversed(f1), f2->surface,
                             BLE_face_reversed(f2), bc_start, bc_end, nullptr, 2 * t, !flag);
    }
    if (code == 11) {
        first->curve = CNS_bcurve_of_cvecs(new_cvec(he_start), new_cvec(he_end));
        first->next = nullptr;
        first->code = 11;
    }

    convexity_piece* pieces = first;
    const bool closed = BLE__coincide(he_start.pvec, he_end.pvec, RES_linear());
    if (closed && first->next != nullptr && !start_tangent) pieces = merge_closed_pieces(first);
    const bool single = pieces->next == nullptr;

    rec->first = nullptr;
    partner_rec->last = nullptr;
    BLE_segment* previous = nullptr;
    bool failed = false;
    for (convexity_piece* piece = pieces; piece != nullptr;) {
        const cvec& piece_start = *piece->curve.start;
        const cvec& piece_end = *piece->curve.end;
        BLE_cvec* partner_start = partner_point(piece_end, o_start, o_start.curve, tolerant, t);
        BLE_cvec* partner_end = partner_start != nullptr ? partner_point(piece_start, o_end, o_start.curve, tolerant, t)
                                                         : nullptr;
        if (partner_start == nullptr || partner_end == nullptr) {
            failed = true;
            break;
        }
        int convexity = BLE_convexity_of_qcs_code(piece->code);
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
        convexity_piece* next = piece->next;
        if (piece != first) DS_free(piece);
        piece = next;
    }
    // The first piece is this routine's own record, freed with the frame
    // unless freed here.
    DS_free(first);

    int result;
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

    rec->last = previous;
    previous->next = nullptr;
    partner_rec->first = previous->other;
    previous->other->previous = nullptr;

    const int requested = BLE_he_blend_type(he);
    for (BLE_segment* s = rec->first; s != nullptr; s = s->next) {
        const int type = s->convexity == BLE_tangent ? BLE_unblended : requested;
        s->type = type;
        s->other->type = type;
    }
    return result;
}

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

int BLE_tangent_edge_convexity(HALFEDGE_s* he, const vector* start_point, const vector* end_point, double angle)
{
    cvec start{}, end{};
    BLE_he_bcurve_ends(&start, &end, he);
    if (start_point != nullptr) {
        start.pvec = *start_point;
        start.t = NULL_DOUBLE;
    }
    if (end_point != nullptr) {
        end.pvec = *end_point;
        end.t = NULL_DOUBLE;
    }
    if (BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(he->other)) return BLE_cvx_error;
    if (angle == NULL_DOUBLE) {
        if (BLE_get_he_convexity(he, false) != BLE_tangent) return BLE_cvx_error;
    } else {
        double tolerance = NULL_DOUBLE;
        bool agreement = false;
        if (!QTP_smooth_edge(&tolerance, &agreement, he, he->other, NULL_DOUBLE, angle, false)) return BLE_cvx_error;
    }

    EDGE_s* edge = he->edge;
    RES_linear_scope scale(edge->tolerance != NULL_DOUBLE ? edge->tolerance : RES_session_linear());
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
    if (BLE_face_reversed(f1)) n1 = -n1;
    if (BLE_face_reversed(f2)) n2 = -n2;
    const vector across = cross(n1, tangent);
    double k1 = 0, k2 = 0;
    if (QSU_normal_curvature(&k1, &s1, across) != 0 || QSU_normal_curvature(&k2, &s2, across) != 0)
        return BLE_cvx_unknown;
    if (BLE_face_reversed(f1)) k1 = -k1;
    if (BLE_face_reversed(f2)) k2 = -k2;
    if (std::fabs(k1 - k2) < RES_linear()) return BLE_tangent;
    return k1 > k2 ? BLE_concave : BLE_convex;
}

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
        if (c->blend_type != 'R' && c->blend_type != 'E') return false;
        r = std::fabs(c->range[1]);
        sense = c->sense;
        break;
    }
    default: return false;
    }
    *radius = sense == '-' ? -r : r;
    return true;
}

double BLE_he_other_face_radius(HALFEDGE_s* he)
{
    double radius = NULL_DOUBLE;
    if (!BLE_he_face_radius(&radius, he->other)) return NULL_DOUBLE;
    const FACE_s* own = BLE__he_face(he);
    const FACE_s* other = BLE__he_face(he->other);
    if (own != nullptr && other != nullptr && own->sense == other->sense) radius = -radius;
    return radius;
}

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
        if (!BLE_he_face_radius(&face_radius, seg->face_he) || face_radius == 0) continue;
        HALFEDGE_s* he = seg->eph->he;
        const double a = BLE_he_side_range(&params, he, true, nullptr);
        const double b = BLE_he_side_range(&params, he, false, nullptr);
        const double r = std::fabs(a) > std::fabs(b) ? a : b;
        if (r / face_radius + 1 < -RES_linear()) result |= k == 0 ? 1 : 2;
    }
    return result;
}

int BLE_he_end_class(HALFEDGE_s* he)
{
    if (BLE_he_face_has_no_surface(he) || BLE_he_face_has_no_surface(he->other)) return 6;
    cvec start{}, end{};
    BLE_he_bcurve_ends(&start, &end, he);
    svec svecs[2];
    QCU_set_svec(&svecs[0], BLE__he_face(he)->surface, end.pvec, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&svecs[1], BLE__he_face(he->other)->surface, end.pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (he->edge->tolerance != NULL_DOUBLE) return BLE_he_end_offsets_class(he, svecs);
    switch (ISS_classify_pvec(&svecs[0], &svecs[1])) {
    case 2:
    case 7:
    case 8: return 7;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 1: return 1;
    case 6: return 6;
    case 10: return 10;
    default: return 1;
    }
}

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
    if (dot(n1, n2) < 0) return 1;

    EDGE_s* edge = he->edge;
    const double t = edge->tolerance != NULL_DOUBLE ? 2 * edge->tolerance : 0.5 * RES_session_linear();
    BLE_parameters params{};
    double r1, r2;
    BLE_he_data* rec = BLE_get_he_data(he);
    BLE_segment* last = rec->last;
    if (BLE_he_blend_parameters(&params, he) == BLE_fp_no_blend || last == nullptr) {
        r1 = r2 = RES_size();
    } else {
        r1 = BLE_he_side_range(&params, he, false, last);
        r2 = BLE_he_side_range(&params, ho, true, last->other);
        if (BLE_face_reversed(BLE_seg_face(last))) n1 = -n1;
        if (last->other != nullptr && BLE_seg_face(last->other) != nullptr && BLE_face_reversed(BLE_seg_face(last->other)))
            n2 = -n2;
    }
    if (!BLE__coincide(p1 + r1 * n1, p2 + r2 * n2, t)) return 1;

    if (svecs != nullptr) {
        RES_linear_scope scale(t);
        for (int k = 0; k < 2; ++k) {
            vector d1{}, d2{};
            double k1 = 0, k2 = 0;
            const int status = QSU_curvatures(&d1, &d2, &k1, &k2, &svecs[k], true);
            if (status != 0 && status != 1) continue;
            for (double kappa : {k1, k2}) {
                const double v = 1 + r1 * kappa;
                if (std::fabs(v) > t && v < 0) return 8;
            }
        }
    }

    if (edge->tolerance != NULL_DOUBLE && he->vertex != nullptr && last != nullptr && last->other != nullptr) {
        BLE_segment* partner = last->other;
        REL_cu_est_s estimate{};
        cvec relaxed{};
        int code = 0;
        if (REL_est_parm_on_curve(&estimate, partner->bcurve.start->curve, last->bcurve.end->pvec) != nullptr &&
            REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0) &&
            QCU_cvec_outside_bcurve(&relaxed, partner->bcurve.start, partner->bcurve.end) == 0) {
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

bool BLE_direction_along_curve(const cvec* cvec_1, const cvec* cvec_2, vector direction, bool flag)
{
    cvec a = *cvec_1, b = *cvec_2;
    vector ta{}, tb{};
    QCU_tangent(&ta, &a);
    QCU_tangent(&tb, &b);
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
    if (end_l && !start_l) return plus ? c_forward : e_forward;
    if (start_l && !end_l) return plus ? e_forward : c_forward;
    return true;
}
