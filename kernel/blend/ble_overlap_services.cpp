// BLE_OVERLAP_SERVICES: small services of the overlap code: the point
// where a blend ball touches two surfaces at a degenerate boundary end,
// whether a point lies on an edge's curve near the edge, and the section
// curve across a face between two points.
//
// Out points start null and are set only on success; no service changes
// the model except that an intersection curve may be extended when asked.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>

namespace {

// Grows b in place by t at both ends of each axis, so an extent from 0 to 1 with t = 0.1 becomes
// -0.1 to 1.1.
void widen(box& b, double t)
{
    for (interval* i : {&b.x, &b.y, &b.z}) {
        i->low -= t;
        i->high += t;
    }
}

}  // namespace

// Prefers the end point the neighbour's blend already has, so that both blends share one point,
// and otherwise steps from the sphere's centre towards the other surface. Returns 1 with *P set, 9
// when no distance gradient is found at the centre, and 4 for unusable input or a rejected point;
// *P stays null on both failures.
int BLE__ball_contact_point(vector* P, node* surface, node* other_surface, HALFEDGE_s* he, BLE_segment* seg,
                            HALFEDGE_s* neighbour, bool at_start)
{
    *P = null_vector;
    if (neighbour != nullptr) {
        const BLE_he_data* rec = BLE__he_record(neighbour);
        const BLE_segment* s = rec == nullptr ? nullptr : (at_start ? rec->first : rec->last);
        const BLE_boundary* fbb = s == nullptr ? nullptr : s->fbb;
        // A neighbour without a usable fbb is no failure: control falls through to the sphere
        // construction. Once its end point is read, though, a null point or one off either surface
        // ends with 4 and the sphere is not tried.
        if (fbb != nullptr && fbb->first != nullptr && fbb->last != nullptr) {
            const vector Q = at_start ? fbb->first->start.pvec : fbb->last->end.pvec;
            svec on{};
            if (vector_is_null(Q) || !COI_pvec_surface(&on, Q, surface) || !COI_pvec_surface(&on, Q, other_surface))
                return 4;
            *P = Q;
            return 1;
        }
    }
    // The construction below starts from a centre, so a surface other than a sphere ends here.
    if (surface == nullptr || other_surface == nullptr || he == nullptr || DS_node_type(surface) != SPHERE_nt) return 4;
    const auto* sphere = reinterpret_cast<const SPHERE_s*>(surface);
    BLE_parameters params{};
    BLE_he_blend_parameters(&params, he);
    BLE_distance_gradient g{};
    g.point = sphere->centre;
    g.surface = other_surface;
    if (BLE_unit_distance_gradient(&g) != 1) return 9;
    const double range = BLE_he_side_range(&params, he, !at_start, seg);
    if (range == NULL_DOUBLE) return 4;
    // The sign of range picks the direction: positive steps against the gradient, negative along
    // it. Centre (0,0,5), gradient (0,0,1) and range 5 give the origin.
    const vector Q = sphere->centre - range * g.gradient;
    svec on{};
    // The gradient has unit length, so Q lies |range| from the centre; the check passes only when
    // that agrees with the sphere's radius.
    if (!COI_pvec_surface(&on, Q, surface)) return 4;
    *P = Q;
    return 1;
}

// P must lie within t of the curve of the edge's first halfedge, on the stretch near the edge, and
// on a tolerant edge also near the other halfedge's curve. An extension made on the way stays in
// the model even when a later test answers false.
bool BLE__point_on_edge_curve(HALFEDGE_s* he, vector P, double t, bool extend_start, bool extend_end)
{
    if (he == nullptr || he->edge == nullptr || vector_is_null(P)) return false;
    EDGE_s* edge = he->edge;
    // Geometry is taken from the edge's first halfedge whichever one is passed; he itself matters
    // afterwards only for the direction of the extension requests.
    HALFEDGE_s* first = edge->halfedge != nullptr ? edge->halfedge : he;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, first, true);
    if (piece.start == nullptr || piece.end == nullptr || start.curve == nullptr) return false;
    node* curve = start.curve;
    box b{};
    if (QCU_box(&b, &start, &end, false) != 0) return false;
    widen(b, t);
    // P is added after the widening, so the box contains P however far it is from the edge; the
    // distance test further down does the rejecting.
    MAT_box_add_point(b, P);

    // Extension requests run along the halfedge; turn them into requests
    // at the curve's own ends, and drop those at a terminator limit.
    bool extended = false;
    cvec piece_start{}, piece_end{};
    if (DS_node_type(curve) == INTERSECTION_nt && (extend_start || extend_end)) {
        auto* X = reinterpret_cast<INTERSECTION_s*>(curve);
        // Each of the three reversals toggles swap, so only their parity counts. With he not the
        // first halfedge, sense false and X->sense '-', swap goes true, false, true, and
        // extend_start then asks for the curve's end.
        bool swap = he != first;
        if (!sense) swap = !swap;
        if (X->sense == '-') swap = !swap;
        bool at_start = swap ? extend_end : extend_start;
        bool at_end = swap ? extend_start : extend_end;
        if (X->start != nullptr && reinterpret_cast<LIMIT_s*>(X->start)->type == 'T') at_start = false;
        if (X->end != nullptr && reinterpret_cast<LIMIT_s*>(X->end)->type == 'T') at_end = false;
        cvec exact{};
        // A point already on the curve within RES_linear needs no extension, so the curve is left
        // alone and the box cut below is used.
        if ((at_start || at_end) && !COI_pvec_curve(&exact, P, curve, RES_linear())) {
            MAR_extend_intersection(X, b, 0, 0, at_start ? &P : nullptr, at_end ? &P : nullptr);
            // The ends are read after the extension so that they span the added stretch; this path
            // skips the box cut.
            CNS_bound_whole_curve(&piece_start, &piece_end, curve);
            extended = true;
        }
    }
    if (!extended) {
        const int cut = CNS_boxed_curve({&piece_start, &piece_end, curve, b, &start, 0});
        // A collapsed cut is accepted as well as a found one, which is why piece_start.curve is
        // checked before it is used.
        if (cut != CNS_boxed_found && cut != CNS_boxed_collapsed) return false;
    }
    // Near the edge: on the piece of the curve in the box about the edge, not
    // on a far stretch of the curve that comes back into the box.
    cvec on{};
    if (piece_start.curve == nullptr || !COI_pvec_cvecs(&on, P, &piece_start, &piece_end, t)) return false;

    // A tolerant edge: the point must also lie near the other halfedge's own
    // curve, on its piece in the box widened by the edge's (or that
    // halfedge's vertex's) tolerance.
    if (edge->tolerance != NULL_DOUBLE) {
        HALFEDGE_s* other = first->other;
        if (other == nullptr) return false;
        bool other_sense = true;
        cvec os{}, oe{};
        const bounded_curve own = QTP_bcurve_of_halfedge(&other_sense, &os, &oe, other, true);
        if (own.start == nullptr || own.end == nullptr || os.curve == nullptr) return false;
        cvec exact{};
        // Lying on the other halfedge's own bounded piece settles the matter; only a miss leads to
        // the wider search.
        if (!COI_pvec_cvecs(&exact, P, &os, &oe, NULL_DOUBLE)) {
            const VERTEX_s* v = other->vertex;
            const double vertex_tol =
                v != nullptr && v->tolerance != NULL_DOUBLE ? v->tolerance : 0.5 * RES_session_linear();
            box wide = b;
            // The box uses the larger tolerance but the distance test below only the edge's. With
            // edge tolerance 0.01 and vertex tolerance 0.03 the box grows by 0.06 on each side,
            // while P may be at most 0.02 from the curve.
            widen(wide, 2 * std::max(edge->tolerance, vertex_tol));
            cvec lo{}, hi{};
            const int cut = CNS_boxed_curve({&lo, &hi, os.curve, wide, &os, 0});
            if (cut != CNS_boxed_found && cut != CNS_boxed_collapsed) return false;
            cvec near{};
            if (lo.curve == nullptr || !COI_pvec_cvecs_apprx(&near, P, &lo, &hi, 2 * edge->tolerance)) return false;
        }
    }
    return true;
}

// Cuts the face's surface with a temporary plane that holds A, on the segment's face halfedge, B,
// on the interval, and the surface normal at A. The two flags choose a middle point instead of the
// start point for each. The ends in out stay null unless the intersection succeeds.
bool BLE__face_section_curve(bounded_curve* out, BLE_segment* seg, BLE_interval* interval, bool interval_middle,
                             bool boundary_middle)
{
    out->start = nullptr;
    out->end = nullptr;
    if (seg == nullptr || interval == nullptr || seg->face_he == nullptr) return false;
    FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || face->surface == nullptr) return false;
    node* surface = face->surface;

    BLE_cvec bs{}, be{};
    if (!BLE_he_bcurve_ends(&bs, &be, seg->face_he)) return false;
    vector A = bs.pvec;
    if (boundary_middle) {
        cvec m{};
        if (QCU_mid_cvec(&m, &bs, &be, 0) == 4) return false;
        A = m.pvec;
    }
    vector B = interval->start.pvec;
    // On a degenerate boundary the interval's start point is used even when its middle is asked
    // for.
    if (interval_middle && (seg->fbb == nullptr || seg->fbb->type != BLE_degen_bound)) {
        cvec m{};
        if (QCU_mid_cvec(&m, &interval->start, &interval->end, 0) == 4) return false;
        B = m.pvec;
    }
    if (vector_is_null(A) || vector_is_null(B)) return false;

    char exact = 0;
    double distance = 0;
    vector n{};
    if (QSU_distance(&exact, &distance, &n, nullptr, surface, A, 1, NULL_DOUBLE) == 3) return false;
    const vector D = MAT_snap_small_components(A - B);
    const vector c = cross(D, n);
    // The left side is |D|²|n|² times the squared sine of the angle between D and n, so this
    // rejects a chord nearly along the normal, where no plane is determined. Coinciding A and B
    // give 0 <= 0 and are rejected too, which keeps the normalisation below off a zero vector.
    if (dot(c, c) <= dot(n, n) * dot(D, D) * RES_angular_squared()) return false;

    node* plane = reinterpret_cast<node*>(GDS_create_plane(A, MAT_normalise(cross(n, D)), DS_temporary, null_vector));
    svec a1{}, a2{}, b1{}, b2{};
    // The intersection runs between two positions, each described on both surfaces, hence four
    // svecs for two points.
    QCU_set_svec(&a1, surface, A, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&a2, plane, A, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&b1, surface, B, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&b2, plane, B, NULL_DOUBLE, NULL_DOUBLE);
    ISS_segment result{};
    if (ISS_intersect_between_pvecs(&result, &a1, &a2, &b1, &b2, nullptr, nullptr, 3, DS_temporary) != 0) return false;
    if (result.start == nullptr || result.end == nullptr) return false;
    out->start = result.start;
    out->end = result.end;
    return true;
}

// Answers false only when the signed triple product of the two normals and the edge tangent
// exceeds RES_linear. Missing input, a point off a surface or the curve, and a failed evaluation
// all give true, so true does not prove that the test was made.
bool BLE__edge_triple_within_tolerance(FACE_s* face, HALFEDGE_s* he, node* surface, vector P)
{
    if (face == nullptr || he == nullptr || he->edge == nullptr || surface == nullptr || face->surface == nullptr)
        return true;
    bool runs_with = true;
    cvec s{}, e{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&runs_with, &s, &e, he, true);
    if (piece.start == nullptr || s.curve == nullptr) return true;
    // -1 for a halfedge that runs along its curve, +1 against it; turned
    // over on a reversed face.
    double sign = runs_with ? -1.0 : 1.0;
    if (BLE_face_reversed(face)) sign = -sign;
    const double half = 0.5 * RES_session_linear();
    // An edge without tolerance gets half + half, the full session precision. With a session
    // precision of 0.001 that is 0.001, and an edge of tolerance 0.01 gets 0.0105.
    const double t = (he->edge->tolerance == NULL_DOUBLE ? half : he->edge->tolerance) + half;

    svec on_surface{}, on_face{};
    cvec on_curve{};
    if (!COI_pvec_surface_apprx(&on_surface, P, surface, t, false)) return true;
    if (!COI_pvec_surface_apprx(&on_face, P, face->surface, t, false)) return true;
    if (!COI_pvec_curve_apprx(&on_curve, P, s.curve, t, false)) return true;
    vector tangent{};
    if (QCU_tangent(&tangent, &on_curve) != 0) return true;
    vector n_surface{}, n_face{};
    if (QSU_normal(&n_surface, &on_surface, true) != 0 || QSU_normal(&n_face, &on_face, true) != 0) return true;
    // For a triple product of 0.5, sign -1 gives -0.5 and the answer true, while sign +1 gives 0.5
    // and the answer false.
    return !(sign * dot(cross(n_surface, n_face), tangent) > RES_linear());
}

// Builds a fresh pair with the new face halfedge and cliff on seg's side, the partner keeping its
// own, and passes it with the old pair to BLE_copy_segment_pair. Without a partner nothing
// happens.
void BLE__reseat_segment_pair(BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff)
{
    if (seg == nullptr || seg->other == nullptr) return;
    BLE_segment* partner = seg->other;
    BLE_segment* olds[2] = {seg, partner};
    BLE_segment* fresh[2] = {};
    for (int k = 0; k < 2; ++k) {
        BLE_segment* o = olds[k];
        BLE_segment* n = BLE_create_segment(seg->convexity, o->bcurve.start, o->bcurve.end);
        n->type = o->type;
        n->parameters = o->parameters;
        n->vxt = o->vxt;
        n->eph = o->eph;
        n->next = o->next;
        n->previous = o->previous;
        n->vertex_blend = o->vertex_blend;
        fresh[k] = n;
    }
    fresh[0]->face_he = face_he;
    fresh[0]->cliff = cliff;
    fresh[1]->face_he = partner->face_he;
    fresh[1]->cliff = partner->cliff;
    // The links must stand before the copy, which is handed just one segment of each pair.
    fresh[0]->other = fresh[1];
    fresh[1]->other = fresh[0];
    // The fresh segments are given no law here, so the old laws are saved before the copy and
    // written back after it.
    node* laws[2] = {seg->law, partner->law};
    BLE_copy_segment_pair(seg, fresh[0]);
    for (int k = 0; k < 2; ++k) {
        BLE_segment* o = olds[k];
        o->law = laws[k];
        // Both segments leave without boundaries, so a caller must build their fbbs again before
        // reading them.
        o->fbb = o->febb = o->sbb = o->ebb = o->xbb = nullptr;
    }
}

// The curve found along with the point goes to a local and is dropped; the caller gets the point
// and the verdict.
bool BLE_opposite_contact_point(vector* Q, HALFEDGE_s* h, BLE_segment* S, vector P, BLE_parameters parameters,
                                bool side)
{
    node* curve = nullptr;
    return BLE_seg_cross_curve(&curve, Q, h, S, P, parameters, side, false, true, NULL_DOUBLE);
}

// Accepts the record's end segment only if it and its partner lead onto the faces of seg and its
// partner with the same cliffs. On failure *P and *tolerance are not written, but *he may already
// be set, so test the result first.
bool BLE__matching_seg_end(vector* P, HALFEDGE_s** he, double* tolerance, BLE_he_data* rec, BLE_segment* seg,
                           bool at_end)
{
    *he = nullptr;
    if (rec == nullptr || seg == nullptr || seg->other == nullptr) return false;
    BLE_segment* T = at_end ? rec->last : rec->first;
    if (T == nullptr || T->other == nullptr || T->fbb == nullptr || T->other->fbb == nullptr) return false;
    BLE_seg_end* own = at_end ? T->end : T->start;
    // The partner runs the opposite way, so the end of T pairs with the start of its partner.
    const BLE_seg_end* partner_end = at_end ? T->other->start : T->other->end;
    HALFEDGE_s* own_he = own != nullptr ? own->he : nullptr;
    HALFEDGE_s* partner_he = partner_end != nullptr ? partner_end->he : nullptr;
    auto face_across = [](HALFEDGE_s* h, BLE_segment* fallback) -> FACE_s* {
        // An end without a halfedge has not crossed an edge, so the segment's own face counts.
        if (h == nullptr) return BLE_seg_face(fallback);
        const HALFEDGE_s* o = h->other;
        return o != nullptr && o->loop != nullptr ? o->loop->face : nullptr;
    };
    const FACE_s* own_face = face_across(own_he, T);
    const FACE_s* partner_face = face_across(partner_he, T->other);
    if (own_face == nullptr || own_face != BLE_seg_face(seg) || partner_face != BLE_seg_face(seg->other)) return false;
    if (T->cliff != seg->cliff || T->other->cliff != seg->other->cliff) return false;

    *he = own_he != nullptr ? own_he->other : nullptr;
    const BLE_boundary* fbb = T->fbb;
    const BLE_interval* at = at_end ? fbb->last : fbb->first;
    if (at == nullptr) return false;
    vector point = at_end ? at->end.pvec : at->start.pvec;
    double t = own != nullptr ? own->tol : 0;

    // On a tolerant edge the stored point may lie off the curve of the halfedge across. It is
    // moved to where that curve meets seg's bound, and accepted only if it coincides with the
    // stored point within t.
    if (own_he != nullptr && own_he->edge != nullptr && own_he->edge->tolerance != NULL_DOUBLE) {
        if (seg->bound == nullptr || *he == nullptr) return false;
        BLE_cvec s{}, e{};
        if (!BLE_he_bcurve_ends(&s, &e, *he) || s.curve == nullptr) return false;
        REL_cu_est_s curve_estimate{};
        REL_est_parm_on_curve(&curve_estimate, s.curve, point);
        REL_su_est_s surface_estimate{};
        REL_est_parms_on_surface(&surface_estimate, seg->bound, point, 0, NULL_DOUBLE);
        cvec on_curve{};
        svec on_surface{};
        int code = -1;
        if (!REL_to_curve_and_surface(&on_curve, &on_surface, &code, &curve_estimate, &surface_estimate, 0) ||
            code != 0 || !BLE__coincide(on_curve.pvec, point, t))
            return false;
        point = on_curve.pvec;
    }
    *P = point;
    // Null and non-positive tolerances count as 0, so they can't win the maximum below.
    auto positive = [](double v) { return v == NULL_DOUBLE || !(v > 0) ? 0.0 : v; };
    const double raised = std::max(positive(seg->tolerance), positive(T->tolerance));
    if (raised > t) {
        t = raised;
        // The raise is also stored in the record's end. With t = 0.01, seg->tolerance 0.03 and T's
        // null, both t and own->tol become 0.03.
        if (own != nullptr) own->tol = t;
    }
    *tolerance = t;
    return true;
}
