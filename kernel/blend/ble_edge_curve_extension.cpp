// Edge curves that reach beyond their ends. Where a blend boundary has to
// end against a neighbouring edge whose curve stops short, the boundary
// end points handed in are moved onto a curve that runs on past the edge:
// for a tolerant tangent edge an isoparameter curve of one of its faces
// (`tangent_edge_curve`, the model untouched); for an exact edge its own
// curve, a circle or ellipse between a plane and a B-surface replaced by
// the B-surface's isoparameter curve and the B-curve the boundary points
// lie on lengthened at the end they reach (`extend_edge_curve`): the
// edge's own curve, or a copy of it that a caller keeps the model from.
//
// Kept true: `tangent_edge_curve` changes no node of the model; every
// change `extend_edge_curve` makes goes through the services that log it;
// after a change the blend records of the edge name private copies of the
// edge's curve, never the edge's curve itself, each end re-parameterised.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

namespace {

int type_of(const node* n) { return n != nullptr ? DS_node_type(n) : 0; }

node* surface_of(const HALFEDGE_s* he)
{
    const FACE_s* face = BLE__he_face(he);
    return face != nullptr ? face->surface : nullptr;
}

// The surface beneath any offsets (bounded by the node count).
node* through_offsets(node* surface)
{
    for (int i = 0; surface != nullptr && type_of(surface) == OFFSET_SURF_nt && i <= DS_highest_tag(); ++i)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

// The isoparameter line of the surface along which the bounded curve runs:
// the new unbounded curve (temporary) and the reversed code of the line,
// or null.
node* isoparameter_curve_along(int* reversed, cvec* start, cvec* end, node* surface)
{
    if (surface == nullptr || start == nullptr || end == nullptr || start->curve == nullptr) return nullptr;
    QCS_isoparm_query query{start, end, surface, 0, 0, 1};
    QCS_isoparm record{};
    if (!QCS_bcurve_isoparameter(&record, &query)) return nullptr;
    if (record.u_or_v != 0 && record.u_or_v != 1) return nullptr;
    if (record.value == NULL_DOUBLE) return nullptr;
    node* curve = nullptr;
    if (QCS_parameter_curve_unb(&curve, surface, record.u_or_v, record.value, false, true, DS_temporary) != 0)
        return nullptr;
    *reversed = record.sense;
    return curve;
}

// Lengthens a B-curve that is not periodic to 5 t0 - 4 t1 at the low end
// and 5 t1 - 4 t0 at the high end, as asked: true when lengthened.
bool lengthen_b_curve(node* curve, bool low, bool high)
{
    if (type_of(curve) != B_CURVE_nt) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    if (space.start == 0 || space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return false;
    const double t0 = space.range.low;
    const double t1 = space.range.high;
    const int status = CNS_extend_b_curve(reinterpret_cast<B_CURVE_s*>(curve), low ? 5 * t0 - 4 * t1 : t0,
                                          high ? 5 * t1 - 4 * t0 : t1);
    return status != 3;
}

void onto_curve(cvec* c, node* curve, bool find_parameter)
{
    if (c == nullptr) return;
    c->curve = curve;
    c->t = NULL_DOUBLE;
    if (find_parameter) QCU_parameterise_cvec(c, 0);
}

}  // namespace

bool tangent_edge_curve(cvec* A, cvec* B, HALFEDGE_s* H)
{
    if (A == nullptr || B == nullptr || H == nullptr || H->edge == nullptr || H->other == nullptr) return false;
    if (H->edge->tolerance == NULL_DOUBLE) return false;
    if (BLE_get_he_convexity(H, false) != BLE_tangent) return false;

    node* curve = nullptr;
    for (HALFEDGE_s* G : {H->other, H}) {
        node* s = surface_of(G);
        if (s == nullptr) continue;
        bool sense = false;
        cvec gs{}, ge{};
        QTP_bcurve_of_halfedge(&sense, &gs, &ge, G, true);
        int reversed = 2;
        node* c = isoparameter_curve_along(&reversed, &gs, &ge, s);
        if (c == nullptr || type_of(c) == SP_CURVE_nt) continue;
        if ((G == H && reversed == 1) || (G != H && reversed != 1)) GDS_flip_sense(c);
        if (type_of(c) == B_CURVE_nt) lengthen_b_curve(c, true, true);
        curve = c;
        break;
    }
    if (curve == nullptr) return false;

    const double t = 0.5 * RES_session_linear();
    cvec a{}, b{};
    if (!COI_pvec_curve_apprx(&a, A->pvec, curve, t, true) || !COI_pvec_curve_apprx(&b, B->pvec, curve, t, true))
        return false;
    *A = a;
    *B = b;
    return true;
}

void extend_edge_curve(cvec* A, cvec* B, HALFEDGE_s* H, bool at_start)
{
    if (A == nullptr || B == nullptr || H == nullptr || H->other == nullptr) return;
    EDGE_s* edge = H->edge;
    if (edge == nullptr || edge->tolerance != NULL_DOUBLE || edge->halfedge == nullptr) return;
    HALFEDGE_s* first = edge->halfedge;

    bool sense_flag = false;
    cvec es{}, ee{};
    QTP_bcurve_of_edge(&sense_flag, &es, &ee, edge, true);

    // A circle or ellipse between a plane and a B-surface gives way to the
    // B-surface's isoparameter curve, which carries on along the face.
    bool replaced = false;
    const int a_type = type_of(A->curve);
    if ((a_type == CIRCLE_nt || a_type == ELLIPSE_nt) && H->loop != nullptr && H->other->loop != nullptr) {
        node* s1 = through_offsets(surface_of(H));
        node* s2 = through_offsets(surface_of(H->other));
        node* b_surface = nullptr;
        if (type_of(s1) == PLANE_nt && type_of(s2) == B_SURFACE_nt) b_surface = s2;
        if (type_of(s2) == PLANE_nt && type_of(s1) == B_SURFACE_nt) b_surface = s1;
        int reversed = 2;
        node* iso = b_surface != nullptr ? isoparameter_curve_along(&reversed, &es, &ee, b_surface) : nullptr;
        if (iso != nullptr && type_of(iso) != type_of(edge->curve)) {
            if ((sense_flag && reversed != 0) || (!sense_flag && reversed == 0)) GDS_flip_sense(iso);
            if (MOD_release_geometry(reinterpret_cast<node*>(edge), true) == 1) {
                node* attached = iso;
                VERTEX_s* v_end = first->vertex;
                VERTEX_s* v_start = first->other != nullptr ? first->other->vertex : nullptr;
                const bool tolerant_vertex = (H->vertex != nullptr && H->vertex->tolerance != NULL_DOUBLE) ||
                                             (H->other->vertex != nullptr && H->other->vertex->tolerance != NULL_DOUBLE);
                if (H->vertex != nullptr && tolerant_vertex && v_start != nullptr && v_end != nullptr &&
                    v_start->point != nullptr && v_end->point != nullptr)
                    attached = reinterpret_cast<node*>(GDS_create_trimmed_curve(
                        iso, v_start->point->pvec, v_end->point->pvec, NULL_DOUBLE, NULL_DOUBLE, DS_permanent));
                MOD_attach_geometry(reinterpret_cast<node*>(edge), attached, 3);
                replaced = true;
                sense_flag = true;
            }
        }
    }

    // A B-curve whose end the boundary point reaches is lengthened there:
    // the curve the points lie on, which is the edge's own unless the
    // caller handed a copy of it.
    bool extended = false;
    node* curve = replaced ? edge->curve : A->curve;
    if (type_of(curve) == B_CURVE_nt) {
        const vector P = at_start ? A->pvec : B->pvec;
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        // The sense that tells which end H starts at is the edge's own
        // curve's: a caller's copy may have been flipped to run along its
        // halfedge, over the same parameters.
        node* own = type_of(edge->curve) == B_CURVE_nt ? edge->curve : curve;
        const bool plus = reinterpret_cast<B_CURVE_s*>(own)->sense == '+';
        const bool m = (H == first) == plus;
        const bool low_end = m == at_start;
        const double t_end = low_end ? space.range.low : space.range.high;
        cvec at{};
        if (space.start != 0 && t_end != NULL_DOUBLE && QCU_cvec_at_parm(&at, nullptr, 0, t_end, curve) <= 2 &&
            BLE__coincide(at.pvec, P, RES_linear()))
            extended = lengthen_b_curve(curve, low_end, !low_end);
    }

    if (!replaced && !extended) return;
    node* copy_1 = GDS_plagiarize(curve, DS_temporary);
    node* copy_2 = GDS_plagiarize(curve, DS_temporary);
    GDS_flip_sense(sense_flag ? copy_2 : copy_1);

    BLE_he_data* rec = BLE__he_record(first);
    int n = 0;
    for (BLE_segment* seg = rec != nullptr ? rec->first : nullptr; seg != nullptr && n <= DS_highest_tag();
         seg = seg->next, ++n) {
        onto_curve(seg->bcurve.start, copy_1, true);
        onto_curve(seg->bcurve.end, copy_1, true);
        if (seg->other != nullptr) {
            onto_curve(seg->other->bcurve.start, copy_2, true);
            onto_curve(seg->other->bcurve.end, copy_2, true);
        }
    }
    node* mine = H == first ? copy_1 : copy_2;
    onto_curve(A, mine, false);
    onto_curve(B, mine, false);
}
