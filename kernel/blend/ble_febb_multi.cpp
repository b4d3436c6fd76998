// BLE_FEBB_MULTI: the end boundary (febb) of a blend at a vertex where it
// runs onto a neighbouring blend (vertex type 25: the blend two edges round
// the vertex; types 3, 4, 12 and 15: the blend on the next edge). The febb
// is made of up to three pieces: from the end of the segment's fbb to where
// the neighbour's range begins at the vertex (`febb_to_range_start`), across
// the neighbour along the meeting of the two blend surfaces or along the
// neighbour's own febb reversed (`febb_between_ranges`), and from the far
// end of that range to the start of the partner's fbb
// (`febb_from_range_end`). `vertex_range` finds each range point.
//
// Kept true:
// - consecutive pieces share their end points: each piece starts where the
//   one before ended (a range point replaces the point carried on);
// - a record end moved to a range point takes that point's tolerance;
// - copies of curves live in the temporary frame; every walk over intervals
//   or records is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FEBB_MULTI";

// The bound for the loops below over halfedges and intervals. It grows with the highest tag in
// use, so an ordinary chain ends first, while one that is linked into a ring ends here instead of
// hanging.
int walk_limit() { return DS_highest_tag() + 2; }

bool is_null(double t) { return t == NULL_DOUBLE; }
// A null tolerance counts as none.
double null_as_zero(double t) { return is_null(t) ? 0.0 : t; }

// Null and anything within half precision become half the session's linear precision, and a larger
// tolerance comes back unchanged. With a linear precision of 1e-8, null and 0 both give 5e-9 and
// 0.001 stays 0.001, so a later test at twice the result never asks for exact equality.
double half_precision_at_least(double t)
{
    return is_null(t) || RES_is_within_half_precision(t) ? RES_session_linear() / 2.0 : t;
}

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }
FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }

// A null segment or a segment without `eph` gives null. `febb_to_range_start` and
// `febb_from_range_end` rely on this: they call it before they have tested the segment.
HALFEDGE_s* blended_he_of(const BLE_segment* seg)
{
    return seg != nullptr && seg->eph != nullptr ? seg->eph->he : nullptr;
}

// Null stands both for no segment and for a failed extraction, so a caller needs one test. The
// concavity flag is discarded here, and callers that need the sense read the segment's own
// `convexity`.
node* blend_of(BLE_segment* seg)
{
    node* surface = nullptr;
    bool concave = false;
    if (seg == nullptr || !BLE__extract_blended_edge(&surface, &concave, seg, false)) return nullptr;
    return surface;
}

// A missing record gives NULL_DOUBLE and not 0, which keeps "no tolerance known" apart from a
// tolerance of nothing. Arithmetic on the result has to go through `null_as_zero` first.
double record_tol(const BLE_seg_end* e) { return e != nullptr ? e->tol : NULL_DOUBLE; }
HALFEDGE_s* record_he(const BLE_seg_end* e) { return e != nullptr ? e->he : nullptr; }

// An edge end that carries a gap takes it as its tolerance unless its own
// is larger.
void raise_tolerance_to_gap(IFA_e* at, double gap)
{
    // The null test comes first because NULL_DOUBLE is a marker and not a size to compare. A
    // tolerance of 0.02 with a gap of 0.01 stays 0.02, while null with the same gap becomes 0.01.
    if (is_null(at->tolerance) || at->tolerance < gap) at->tolerance = gap;
}

// The halfedge of the upper (lower) ecvec of an interval's IFA interval.
HALFEDGE_s* imp_halfedge(const BLE_interval* i, bool upper)
{
    if (i == nullptr || i->imp == nullptr) return nullptr;
    const IFA_e* e = upper ? i->imp->upper : i->imp->lower;
    return e != nullptr ? e->halfedge : nullptr;
}

}  // namespace

// Finds the halfedge at which the end of A and the start of B meet at the vertex. The result is
// B's own start halfedge or the partner of A's end halfedge, or null when the two ends share no
// face in the way tested below.
HALFEDGE_s* shared_end_halfedge(BLE_segment* A, BLE_segment* B)
{
    if (A == nullptr || B == nullptr) return nullptr;
    HALFEDGE_s* a_end = record_he(A->end);
    // The end record is asked first. If it names no halfedge, the face intersection at the outer
    // end of the fbb can still supply one, but just for a normal bound.
    if (a_end == nullptr && A->fbb != nullptr && A->fbb->type == BLE_normal_bound)
        a_end = imp_halfedge(A->fbb->last, true);
    HALFEDGE_s* b_start = record_he(B->start);
    if (b_start == nullptr && B->fbb != nullptr && B->fbb->type == BLE_normal_bound)
        b_start = imp_halfedge(B->fbb->first, false);
    if (a_end == nullptr || b_start == nullptr || a_end->other == nullptr || b_start->other == nullptr)
        return nullptr;
    // B's start halfedge qualifies when it lies on the face across A's end edge. A's partner
    // halfedge qualifies when that same face is also the one across B's start edge. When both
    // hold, B's start edge has one face on its two sides, and the faces alone can't decide.
    const bool b_qualifies = face_of(b_start) == face_of(a_end->other);
    const bool a_qualifies = face_of(a_end->other) == face_of(b_start->other);
    if (b_qualifies && !a_qualifies) return b_start;
    if (a_qualifies && !b_qualifies) return a_end->other;
    if (!a_qualifies) return nullptr;
    // Both: the first met walking backwards round the vertex from B's face
    // halfedge.
    HALFEDGE_s* h = B->face_he;
    const int limit = walk_limit();
    for (int n = 0; h != nullptr && n < limit; ++n) {
        if (h == b_start) return b_start;
        if (h == a_end->other) return a_end->other;
        HALFEDGE_s* before = BLE_previous_he(h);
        h = before != nullptr ? before->other : nullptr;
        // Back at the start, the ring round the vertex is closed and neither candidate was met.
        // Without this test the loop would go round again until the limit, and then give the same
        // default.
        if (h == B->face_he) break;
    }
    return b_start;
}

namespace {

// Places the range point of state 2 or 4 on the placing segment's end:
// where its end section meets the other blend surface (variable radius, or
// a chamfer with a tolerance), else relaxed onto the other blend, its bound
// and the face surface.
bool place_range_point(vector* point, HALFEDGE_s* placing_he, BLE_segment* placing, bool at_first, node* other_blend,
                       node* face_surface, bool direction)
{
    // `point` is the starting estimate on the way in and the result on the way out. It is written
    // just before a return of true, so after a failure the caller still has its estimate.
    if (placing == nullptr || other_blend == nullptr) return false;
    // These blends are placed along the curve of their end section. The others, among them a
    // chamfer with no tolerance, go to the relaxation onto three surfaces further down.
    const bool sectioned =
        placing->type == BLE_var_rad || (placing->type == BLE_chamfer && !is_null(placing->tolerance));
    if (sectioned) {
        bounded_curve section{};
        if (!BLE_blend_end_section(&section, placing_he, placing, at_first)) return false;
        cvec s = *section.start, e = *section.end;
        cvec* near = BLE__coincide(s.pvec, *point, 0.0) ||
                             dot(s.pvec - *point, s.pvec - *point) <= dot(e.pvec - *point, e.pvec - *point)
                         ? &s
                         : &e;
        // The section end nearer to the estimate is moved onto it, so that the piece searched runs
        // from the estimate to the far end. Squared distances are enough for the choice: 9 against
        // 25 picks the same end as 3 against 5. The parameter is dropped with the old position and
        // worked out again by the next call.
        QCU_set_cvec(near, s.curve, *point, NULL_DOUBLE);
        QCU_parameterise_cvec(near, 0);
        const double t = half_precision_at_least(placing->tolerance);
        vector P{};
        bool flag = false;
        // A single crossing is taken as it stands. With none or several there is no clear choice,
        // so the relaxation below starts from the estimate instead.
        if (BLE_bcurve_x_surface(&P, &flag, &s, &e, other_blend, placing_he, direction, t, 0) == 1) {
            *point = P;
            return true;
        }
        REL_cu_est_s curve_estimate{};
        REL_su_est_s surface_estimate{};
        cvec on_curve{};
        svec on_surface{};
        int code = 0;
        if (REL_est_parm_on_curve(&curve_estimate, s.curve, *point) == nullptr ||
            REL_est_parms_on_surface(&surface_estimate, other_blend, *point, 0, NULL_DOUBLE) == nullptr ||
            !REL_to_curve_and_surface(&on_curve, &on_surface, &code, &curve_estimate, &surface_estimate, 0) ||
            code == REL_cu_su_fail)
            return false;
        cvec inside{};
        svec on{};
        // The relaxation works on the whole curve and may settle beyond the ends of the section.
        // The point counts if it lies between `s` and `e` and on the other blend as well.
        if (!COI_pvec_cvecs(&inside, on_curve.pvec, &s, &e, NULL_DOUBLE) ||
            !COI_pvec_surface(&on, on_curve.pvec, other_blend))
            return false;
        *point = on_curve.pvec;
        return true;
    }
    node* bound = nullptr;
    BLE_get_seg_bound(&bound, placing_he, placing);
    if (bound == nullptr || face_surface == nullptr) return false;
    vector P = *point;
    // Here 0 is the success value, unlike the neighbouring calls, where 1 or true is. The
    // relaxation works on the copy `P`, so a failed attempt doesn't spoil the estimate used for
    // the second one.
    if (BLE__relax_to_3_sf(&P, other_blend, bound, face_surface, placing_he, false) == 0) {
        *point = P;
        return true;
    }
    node* own_blend = blend_of(placing);
    if (own_blend == nullptr) return false;
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, other_blend, *point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, own_blend, *point, 0, NULL_DOUBLE);
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 0, &estimate)) return false;
    // The second attempt starts halfway between the estimate and a point on both blends. From
    // (0,0,0) and (2,0,0) it starts at (1,0,0), which is nearer to the meeting of the blends
    // without leaving the bound and the face far behind.
    P = (*point + a.pvec) * 0.5;
    if (BLE__relax_to_3_sf(&P, other_blend, bound, face_surface, placing_he, false) != 0) return false;
    *point = P;
    return true;
}

}  // namespace

// Compares the end of `first`'s last segment with the start of `second`'s first one. State 1 means
// both are at one point. State 2 means the point lies at the end of the blend on `edge`, and 4
// that it lies at the other blend. Returns 1 on success. A return of 10 goes with state 5, and
// callers must then leave `point` and `tol` unused.
int vertex_range(int* state, vector* point, double* tol, EDGE_s* edge, HALFEDGE_s* M, BLE_he_data* second,
                 BLE_he_data* first, bool same_convexity)
{
    *state = 5;
    *point = null_vector;
    *tol = NULL_DOUBLE;
    if (second == nullptr || first == nullptr || second->first == nullptr || first->last == nullptr) return 10;
    BLE_segment* s2 = second->first;
    BLE_segment* s1 = first->last;
    BLE_boundary* fbb2 = nullptr;
    BLE_boundary* fbb1 = nullptr;
    node* failure = nullptr;
    if (BLE_get_he_fbb(&fbb2, &failure, second->he, true) != BLE_fbb_ok || fbb2 == nullptr || fbb2->first == nullptr)
        return 10;
    if (BLE_get_he_fbb(&fbb1, &failure, first->he, false) != BLE_fbb_ok || fbb1 == nullptr || fbb1->last == nullptr)
        return 10;
    double o = 0.0, t1 = 0.0, t2 = 0.0;
    BLE_end_point_tolerances(&o, &t1, &t2, reinterpret_cast<node*>(first->he), second->he, nullptr, nullptr,
                             NULL_DOUBLE, NULL_DOUBLE);
    // From here on `o` is never null or below half precision, so the tests at `2.0 * o` have at
    // least the linear precision as their reach.
    o = half_precision_at_least(o);
    const vector end_1 = fbb1->last->end.pvec;
    const vector start_2 = fbb2->first->start.pvec;
    HALFEDGE_s* L = record_he(s2->start);
    HALFEDGE_s* E = record_he(s1->end);

    // Both ends lie on an edge, so the halfedges decide which blend holds the range point. The
    // cases after this block deal with one end or neither end on an edge, where the recorded
    // positions are used without any placing.
    if (L != nullptr && E != nullptr) {
        if (M == nullptr) return 10;
        // `E == M->other` says that the first boundary ends on M's edge, and `M == L` that the
        // second starts there. Just the second gives state 4, just the first gives state 2, and
        // neither is a failure. With both, the positions on the edge have to decide.
        if (E != M->other) {
            if (M != L) return 10;
            *state = 4;
        } else if (M == L) {
            // Two ends apart by less than their own tolerances are one
            // range point: both edge ends move to it and carry the gap.
            const double ends =
                std::max(2.0 * o, null_as_zero(record_tol(s1->end)) + null_as_zero(record_tol(s2->start)));
            if (BLE__coincide(end_1, start_2, ends)) {
                *state = 1;
                *point = (end_1 + start_2) * 0.5;
                *tol = ends;
                // Ends within `2.0 * o` differ by rounding and their edge ends stay as they are.
                // Take record tolerances of 0.002 and 0.001, ends 0.001 apart and `o` at 5e-9:
                // `ends` is 0.003, so the ends count as one point halfway between them, and both
                // edge ends get a tolerance of at least 0.001.
                if (!BLE__coincide(end_1, start_2, 2.0 * o)) {
                    const vector d = end_1 - start_2;
                    const double gap = std::sqrt(dot(d, d));
                    for (IFA_e* at : {fbb1->last->imp != nullptr ? fbb1->last->imp->upper : nullptr,
                                      fbb2->first->imp != nullptr ? fbb2->first->imp->lower : nullptr}) {
                        // Either interval may have no face intersection, or none at that end, and
                        // then there is nothing to move on that side.
                        if (at == nullptr) continue;
                        if (at->edge_cvec.curve != nullptr) {
                            QCU_set_cvec(&at->edge_cvec, at->edge_cvec.curve, *point, NULL_DOUBLE);
                            QCU_parameterise_cvec(&at->edge_cvec, 0);
                        }
                        raise_tolerance_to_gap(at, gap);
                    }
                }
            } else {
                vector P = start_2;
                const BLE_interval* i2 = fbb2->first;
                // If the second boundary's face intersection starts on M itself, its position
                // there replaces the interval's start as the point to be settled on M's curve.
                if (i2->imp != nullptr && i2->imp->lower != nullptr && i2->imp->lower->halfedge == M)
                    P = i2->imp->lower->curve_cvec.pvec;
                bool sense = true;
                cvec es{}, ee{};
                const bounded_curve curve = QTP_bcurve_of_halfedge(&sense, &es, &ee, M, true);
                cvec on{};
                if (curve.start != nullptr && curve.start->curve != nullptr &&
                    COI_pvec_curve_apprx(&on, P, curve.start->curve, 2.0 * o, true)) {
                    P = on.pvec;
                } else {
                    // The failure is reported as a warning and the work goes on with the point not
                    // projected, so `P` may lie off M's curve from here on.
                    ERR_report(module_name, file_label, "vertex_range", ERR_warning, 0,
                               "COI_pvec_curve_apprx returns false");
                }
                // The piece of M's curve from the settled point to its end
                // away from the vertex.
                cvec piece_start = es, piece_end = ee;
                const bool vertex_at_end = M->vertex != nullptr && M->vertex->point != nullptr &&
                                           BLE__coincide(ee.pvec, M->vertex->point->pvec, RES_linear());
                // The reference stands for whichever end of M is at the vertex, so the calls below
                // move that end to `P` and leave the far one. If M has no vertex point to compare
                // with, the start of M is taken as the near end.
                cvec& near = vertex_at_end ? piece_end : piece_start;
                if (es.curve != nullptr) {
                    QCU_set_cvec(&near, es.curve, P, NULL_DOUBLE);
                    QCU_parameterise_cvec(&near, 0);
                }
                // Of two rounds, each takes away M from where its boundary
                // reaches it on towards the vertex: the boundary reaching
                // M nearer the vertex is the one cut. Fillets add material
                // over M from where theirs reaches it away from the vertex:
                // there the boundary reaching M farther off is cut.
                cvec at{};
                const bool first_farther =
                    es.curve != nullptr && COI_pvec_cvecs_apprx(&at, end_1, &piece_start, &piece_end, 2.0 * o);
                // Two convex blends count as rounds, and a mixed pair is treated as fillets are.
                // If `end_1` lies on the piece running away from the vertex, rounds give state 4
                // and the rest state 2. If it doesn't, rounds give 2 and the rest 4. Without a
                // curve on M the state is 4.
                const bool rounds = BLE_get_he_convexity(first->he, false) == BLE_convex &&
                                    BLE_get_he_convexity(second->he, false) == BLE_convex;
                *state = es.curve != nullptr && first_farther != rounds ? 2 : 4;
            }
        } else {
            *state = 2;
        }

        if (*state == 2 || *state == 4) {
            const bool four = *state == 4;
            // State 4 places the start of the second segment against the first blend, and state 2
            // places the end of the first segment against the second blend. Point, tolerance,
            // face, segment and halfedge all have to be taken from the same side.
            vector P = four ? start_2 : end_1;
            *tol = four ? record_tol(s2->start) : record_tol(s1->end);
            FACE_s* face = four ? face_of(M) : face_of(M->other);
            const int c_first = BLE_get_he_convexity(first->he, false);
            const int c_m = BLE_get_he_convexity(M, false);
            // True when the flag agrees with the comparison of the first blend with M. With
            // `same_convexity` set, a convex blend and a convex M give true, and a convex blend
            // and a concave M give false.
            const bool direction = same_convexity == (c_first == c_m);
            BLE_segment* placing = four ? s2 : s1;
            HALFEDGE_s* placing_he = four ? second->he : first->he;
            node* other_blend = blend_of(four ? s1 : s2);
            if (!place_range_point(&P, placing_he, placing, four, other_blend, surface_of(face), direction)) {
                *state = 5;
                return 10;
            }
            // The placed point may have left the curve of the fbb interval it is meant to cut. If
            // it is further off than `2.0 * o`, it is brought back by a search with no set
            // tolerance. If that search finds nothing, the placed point is kept.
            if (same_convexity) {
                const BLE_interval* own = four ? fbb2->first : fbb1->last;
                cvec on{};
                if (own->start.curve != nullptr && !COI_pvec_curve(&on, P, own->start.curve, 2.0 * o) &&
                    COI_pvec_curve_apprx(&on, P, own->start.curve, NULL_DOUBLE, true))
                    P = on.pvec;
            }
            *point = P;
            BLE_interval* across = four ? fbb1->last : fbb2->first;
            // After placing, both ends may turn out to be at the range point. State 1 then spares
            // the caller an extra piece of no length, and the edge end of the other blend takes on
            // the gap that remains.
            if (BLE__coincide(end_1, P, 2.0 * o) && BLE__coincide(start_2, P, 2.0 * o) && across->imp != nullptr) {
                IFA_e* at_vertex = four ? across->imp->upper : across->imp->lower;
                const vector d = end_1 - start_2;
                const double gap = std::sqrt(dot(d, d));
                if (at_vertex != nullptr) raise_tolerance_to_gap(at_vertex, gap);
                *state = 1;
            }
        }
        // So far 2 and 4 were relative to `first`. When `first` belongs to the neighbour they are
        // exchanged, so that 2 means the blend on `edge` for the caller in either order of
        // arguments.
        if (first->he->edge != edge && (*state == 2 || *state == 4)) *state = *state == 2 ? 4 : 2;
        return 1;
    }
    // The second blend starts on an edge but the first does not end on one, so the first one's end
    // is the range point. This state is already relative to `edge` and must not be exchanged
    // again.
    if (L != nullptr) {
        *state = first->he->edge == edge ? 2 : 4;
        *point = s1->end != nullptr ? s1->end->pvec : end_1;
        *tol = record_tol(s1->end);
        return 1;
    }
    if (E != nullptr) {
        *state = second->he->edge == edge ? 2 : 4;
        *point = s2->start != nullptr ? s2->start->pvec : start_2;
        *tol = record_tol(s2->start);
        return 1;
    }
    // With no edge on either side the two ends have to agree by themselves, within the larger of
    // their tolerances. With one null and the other 0.01 the test uses 0.01. With both null it
    // uses 0, and that is also the tolerance handed back.
    const vector a = s1->end != nullptr ? s1->end->pvec : end_1;
    const vector b = s2->start != nullptr ? s2->start->pvec : start_2;
    const double ta = record_tol(s1->end), tb = record_tol(s2->start);
    const double t = std::max(null_as_zero(ta), null_as_zero(tb));
    if (!BLE__coincide(a, b, t)) {
        *state = 5;
        return 10;
    }
    *state = 1;
    *point = (a + b) * 0.5;
    *tol = t;
    return 1;
}

namespace {

// The interval on the segment's face from P to R (at the fbb's end, or at
// the partner fbb's start when `partner_side`).
int interval_on_own_face(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, vector P,
                         vector R, double t1, double t2, bool partner_side)
{
    // The interval is laid on the face of `on`, which is the partner when its side is being joined
    // up. The blend surface and the tolerance still come from `seg`.
    BLE_segment* on = partner_side ? seg->other : seg;
    node* blend = blend_of(seg);
    FACE_s* face = BLE_seg_face(on);
    if (blend == nullptr || face == nullptr || face->surface == nullptr) return BLE_febb_failure;
    const double seg_t = is_null(seg->tolerance) ? 0.0 : seg->tolerance;
    // For a B-surface blend the curve on the face is taken from the blend's end section. `P` and
    // `R` are put onto it with no distance limit, and the interval gets those projected points as
    // its ends.
    if (DS_node_type(blend) == B_SURFACE_nt) {
        bounded_curve section{};
        HALFEDGE_s* he = partner_side && blended != nullptr ? blended->other : blended;
        if (!BLE_blend_end_section(&section, he, on, false)) return BLE_febb_failure;
        node* curve = section.start->curve;
        cvec a{}, b{};
        if (!COI_pvec_curve_apprx(&a, P, curve, NULL_DOUBLE, true) ||
            !COI_pvec_curve_apprx(&b, R, curve, NULL_DOUBLE, true))
            return BLE_febb_failure;
        double sum = t1 + t2;
        if (RES_is_within_half_precision(sum)) sum = RES_session_linear();
        // Ends closer than the two tolerances together make a point interval and not a curve of
        // almost no length. A sum within half precision is raised to the linear precision first,
        // so that rounding alone doesn't make a curve.
        const int type = BLE__coincide(P, R, sum) ? BLE_pnt_face_ext : BLE_in_face_ext;
        BLE_add_interval(febb, &a, &b, nullptr, nullptr, type, nullptr, face, seg_t, false);
        return BLE_febb_ok;
    }
    // The blend boundary on a face is where that side's bound surface meets
    // it: at the partner's side, the partner's bound.
    node* bound = nullptr;
    BLE_get_seg_bound(&bound, partner_side && blended != nullptr ? blended->other : blended, on);
    if (bound == nullptr) return BLE_febb_failure;
    // The sense starts from the convexity, and a reversed face on either side turns it over. Two
    // reversed faces cancel out: a convex blend gives true with none or two of them, and false
    // with one.
    bool swap = seg->convexity == BLE_convex;
    if (BLE_face_reversed(BLE_seg_face(seg))) swap = !swap;
    if (BLE_face_reversed(BLE_seg_face(seg->other))) swap = !swap;
    return BLE__febb_interval(culprit, febb, bound, face->surface, P, R, swap, BLE_in_face_ext, face, nullptr, blended,
                              t1, t2, seg_t, false, false, nullptr, nullptr);
}

// The halfedge the climb aims at beside a neighbour's face halfedge: the
// partner of the record before (after) it, one further when that record's
// halfedge is blended.
HALFEDGE_s* climb_target(HALFEDGE_s* face_he, bool before)
{
    // A halfedge without a record, or a walk that runs out of records, gives a null target. Both
    // callers test for that before they step the target on along the loop.
    BLE_he_data* rec = face_he != nullptr ? BLE_get_he_data(face_he) : nullptr;
    if (rec == nullptr) return nullptr;
    BLE_he_data* beside = before ? BLE_he_data_backward(rec) : BLE_he_data_forward(rec);
    if (beside != nullptr && BLE_he_is_blended(beside->he))
        beside = before ? BLE_he_data_backward(beside) : BLE_he_data_forward(beside);
    return beside != nullptr && beside->he != nullptr ? beside->he->other : nullptr;
}

}  // namespace

// Makes the piece from `P` to the range point `R`. With `walk` set, `R` belongs to the segment's
// own side, so its fbb is cut or the febb runs along its own face. Otherwise the febb climbs to
// `R` beside the neighbour. The record end that moves to `R` is the segment's in the first case
// and that of the neighbour's partner in the second.
int febb_to_range_start(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector P, vector R, double tol_P, double tol_R, bool same_convexity, bool walk)
{
    HALFEDGE_s* blended = blended_he_of(seg);
    if (seg == nullptr || seg->fbb == nullptr || seg->fbb->last == nullptr || blended == nullptr)
        return BLE_febb_failure;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), blended_he_of(nbr), shared, shared,
                             tol_P, tol_R);
    if (walk) {
        BLE_interval* last = seg->fbb->last;
        cvec on{};
        int code = BLE_febb_ok;
        // When `R` lies within the last fbb interval, shortening that interval is enough: the fbb
        // now ends at the range point and the febb gets no interval for this part.
        if (last->start.curve != nullptr && COI_pvec_cvecs(&on, R, &last->start, &last->end, NULL_DOUBLE)) {
            // The face intersection interval ended where the old end was:
            // kept, it would imprint the interval past its new end.
            last->end = on;
            last->imp = nullptr;
        } else if (same_convexity) {
            // Blends of the same convexity get no bridging interval here. If `R` is off the last
            // interval it has to be the old end within that end's tolerance, or the piece fails.
            if (!BLE__coincide(P, R, is_null(tol_P) ? RES_linear() : tol_P)) return BLE_febb_failure;
        } else if (!BLE__coincide(P, R, RES_linear())) {
            code = interval_on_own_face(febb, culprit, blended, seg, P, R, t1, t2, false);
            if (code != BLE_febb_ok) return code;
        }
        // The record is moved last, once the boundary really reaches `R`. The failing returns
        // above leave it with its old point and tolerance.
        BLE_set_seg_end(seg, record_he(seg->end), R, tol_R, false);
        return BLE_febb_ok;
    }
    if (nbr == nullptr || nbr->other == nullptr) return BLE_febb_failure;
    BLE_segment* np = nbr->other;
    HALFEDGE_s* target = climb_target(np->face_he, true);
    const double nbr_t = nbr->tolerance;
    const double climb_tol = !is_null(nbr_t) && !RES_is_within_half_precision(nbr_t) ? nbr_t : 0.0;
    // The climb ends at `R`, so the start record of the neighbour's partner segment is moved there
    // before the climbing call is made.
    BLE_set_seg_end(np, record_he(np->start), R, tol_R, true);
    // If that fbb begins with an intersection lying along an edge, the target moves one halfedge
    // on. The matching step in `febb_from_range_end` goes one back, since it looks at the other
    // side of the vertex.
    if (np->fbb != nullptr && np->fbb->first != nullptr && np->fbb->first->imp != nullptr &&
        np->fbb->first->imp->type == IFA_on_edge && target != nullptr)
        target = BLE_next_he(target);
    return BLE__multi_2_febb(febb, culprit, blended, seg, P, R, record_he(seg->end), target, record_tol(seg->end),
                             climb_tol, same_convexity, true, nullptr);
}

// The mirror image of `febb_to_range_start`, running from the range point `R` to the start `P` of
// the partner's fbb. The point and tolerance arguments are therefore in the order range point
// first, and the start of a boundary is changed where the other method changes an end.
int febb_from_range_end(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R, vector P, double tol_R, double tol_P, bool same_convexity, bool walk)
{
    HALFEDGE_s* blended = blended_he_of(seg);
    BLE_segment* partner = seg != nullptr ? seg->other : nullptr;
    if (partner == nullptr || partner->fbb == nullptr || partner->fbb->first == nullptr || blended == nullptr)
        return BLE_febb_failure;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), blended_he_of(nbr), shared, shared,
                             tol_R, tol_P);
    if (walk) {
        BLE_interval* first = partner->fbb->first;
        cvec on{};
        int code = BLE_febb_ok;
        if (first->start.curve != nullptr && COI_pvec_cvecs(&on, R, &first->start, &first->end, NULL_DOUBLE)) {
            first->start = on;
            first->imp = nullptr;  // as at the segment's side: the old start's intersection interval is stale
        } else if (same_convexity) {
            if (!BLE__coincide(P, R, is_null(tol_P) ? RES_linear() : tol_P)) return BLE_febb_failure;
        } else if (!BLE__coincide(P, R, RES_linear())) {
            // `R` is passed before `P` so that the new interval carries on from the piece before
            // it and ends where the partner's fbb starts.
            code = interval_on_own_face(febb, culprit, blended, seg, R, P, t1, t2, true);
            if (code != BLE_febb_ok) return code;
        }
        BLE_set_seg_end(partner, record_he(partner->start), R, tol_R, true);
        return BLE_febb_ok;
    }
    if (nbr == nullptr) return BLE_febb_failure;
    HALFEDGE_s* target = climb_target(nbr->face_he, false);
    const double nbr_t = nbr->tolerance;
    const double climb_tol = !is_null(nbr_t) && !RES_is_within_half_precision(nbr_t) ? nbr_t : 0.0;
    // On this side the neighbour's own segment ends at the range point, so its end record moves
    // there, and not the start of its partner as in the climb to the range start.
    BLE_set_seg_end(nbr, record_he(nbr->end), R, tol_R, false);
    if (nbr->fbb != nullptr && nbr->fbb->last != nullptr && nbr->fbb->last->imp != nullptr &&
        nbr->fbb->last->imp->type == IFA_on_edge && target != nullptr)
        target = BLE_previous_he(target);
    return BLE__multi_2_febb(febb, culprit, blended, seg, R, P, target, record_he(partner->start), climb_tol,
                             record_tol(partner->start), same_convexity, true, nullptr);
}

// Looks in `from` for the blend interval that ends at `point` and appends it to `febb` running the
// other way. `start` receives the far end of the copy, which is the start of the interval copied.
// It is written on success alone.
int copy_reversed_blend_interval(BLE_boundary* febb, vector* start, BLE_boundary* from, HALFEDGE_s* he, vector point,
                                 double tol)
{
    if (from == nullptr) return BLE_febb_failure;
    // A range point of no tolerance (0) was computed as the neighbour's own
    // interval end was: the two agree only to rounding, as for an unset one.
    const double given = is_null(tol) || RES_is_within_half_precision(tol) ? RES_linear() / 2.0 : 2.0 * tol;
    const int limit = walk_limit();
    int n = 0;
    for (BLE_interval* i = from->first; i != nullptr && n < limit; i = i->next, ++n) {
        if (i->type != BLE_in_blend && i->type != BLE_pnt_blend) continue;
        const double own = is_null(i->tolerance) ? 0.0 : i->tolerance;
        // The end of the neighbour's interval is compared and not its start, because the copy runs
        // backwards and so begins there.
        if (!BLE__coincide(i->end.pvec, point, std::max(own, given))) continue;
        cvec s = i->end, e = i->start;
        cvec* pair_start = nullptr;
        cvec* pair_end = nullptr;
        if (i->xcurve_start != nullptr && i->xcurve_end != nullptr) {
            // An approximated interval: its second curve already runs from
            // its end to its start on the other surface, as the copy runs,
            // and its own curve, running against that, is the copy's
            // second. New records, so that cutting either interval later
            // leaves the other alone.
            s = *i->xcurve_start;
            e = *i->xcurve_end;
            pair_start = QCU_new_cvec(i->start.curve, i->start.pvec, i->start.t);
            pair_end = QCU_new_cvec(i->end.curve, i->end.pvec, i->end.t);
        } else if (i->start.curve != nullptr) {
            // The curve is copied before its sense is turned, as flipping the neighbour's own
            // curve would leave the neighbour's interval running against it. The positions are
            // then set again without parameters, because those of the unflipped curve don't hold
            // on the flipped one.
            node* copy = GDS_plagiarize(i->start.curve, DS_temporary);
            if (copy == nullptr) return BLE_febb_failure;
            GDS_flip_sense(copy);
            QCU_set_cvec(&s, copy, i->end.pvec, NULL_DOUBLE);
            QCU_set_cvec(&e, copy, i->start.pvec, NULL_DOUBLE);
            QCU_parameterise_cvec(&s, 0);
            QCU_parameterise_cvec(&e, 0);
        }
        BLE_add_interval(febb, &s, &e, pair_start, pair_end, i->type, reinterpret_cast<node*>(he), i->face,
                         i->tolerance, false);
        *start = i->start.pvec;
        return BLE_febb_ok;
    }
    // No blend interval ends at the point. `febb_between_ranges` passes this failure on and does
    // not try to compute a curve of its own instead.
    return BLE_febb_failure;
}

namespace {

// The fbb end (start) of the segment moved to X by a new in-face interval
// from its old end, on the segment's face.
bool extend_fbb_to(BLE_segment* seg, HALFEDGE_s* he, vector X, bool at_end)
{
    BLE_boundary* fbb = seg != nullptr ? seg->fbb : nullptr;
    if (fbb == nullptr || fbb->first == nullptr) return false;
    FACE_s* face = BLE_seg_face(seg);
    node* blend = blend_of(seg);
    if (face == nullptr || face->surface == nullptr || blend == nullptr) return false;
    // The old end has to be read before the new interval is added, since adding it changes which
    // interval is first or last.
    const vector from = at_end ? fbb->last->end.pvec : fbb->first->start.pvec;
    const double seg_t = is_null(seg->tolerance) ? 0.0 : seg->tolerance;
    BLE_cvec* a = nullptr;
    BLE_cvec* b = nullptr;
    if (DS_node_type(blend) == B_SURFACE_nt) {
        bounded_curve section{};
        if (!BLE_blend_end_section(&section, he, seg, !at_end)) return false;
        cvec ca{}, cb{};
        // The ends are ordered along the fbb: old end to `X` when the end is extended, `X` to the
        // old start when the start is. The order is the same for the bound curve further down.
        if (!COI_pvec_curve_apprx(&ca, at_end ? from : X, section.start->curve, NULL_DOUBLE, true) ||
            !COI_pvec_curve_apprx(&cb, at_end ? X : from, section.start->curve, NULL_DOUBLE, true))
            return false;
        BLE_add_interval(fbb, &ca, &cb, nullptr, nullptr, BLE_in_face, nullptr, face, seg_t, !at_end);
        return true;
    }
    node* bound = nullptr;
    BLE_get_seg_bound(&bound, he, seg);
    if (bound == nullptr) return false;
    bool swap = seg->convexity == BLE_convex;
    if (BLE_face_reversed(face)) swap = !swap;
    if (BLE__create_b_curve(&a, &b, bound, face->surface, at_end ? from : X, at_end ? X : from, swap, seg_t, seg_t,
                            false, false) != 1 ||
        a == nullptr || b == nullptr)
        return false;
    BLE_add_interval(fbb, a, b, nullptr, nullptr, BLE_in_face, nullptr, face, seg_t, !at_end);
    return true;
}

// The fall-back of the middle piece: the intersection curve of the two
// blends through the third point, cut at the fbbs it crosses.
int middle_through_third_point(BLE_boundary* febb, BLE_segment* seg, BLE_segment* nbr, vector* R1, vector* R2,
                               vector Q, double tol_Q, node* blend, node* other_blend, HALFEDGE_s* blended)
{
    bool moved = false;
    // `Q` is a local copy and is first moved onto both blends, because it is the point at which
    // the intersection below is started on the two surfaces.
    if (!BLE_settle_end_point(&Q, &moved, half_precision_at_least(tol_Q), blend, other_blend, nullptr, false))
        return BLE_febb_failure;
    BLE_parameters pa{}, pb{};
    BLE_he_blend_parameters(&pa, blended);
    HALFEDGE_s* nbr_he = blended_he_of(nbr);
    double range = std::fabs(BLE_he_side_range(&pa, blended, false, seg));
    if (nbr_he != nullptr) {
        BLE_he_blend_parameters(&pb, nbr_he);
        range = std::max(range, std::fabs(BLE_he_side_range(&pb, nbr_he, false, nbr)));
    }
    // The box holds the three points and is widened by the larger of the two blend ranges, to give
    // the curve room to bulge beyond its ends. Points from 1 to 3 in x and a range of 2 give a box
    // from -1 to 5.
    box b = null_box;
    for (const vector& v : {*R1, *R2, Q}) MAT_box_add_point(b, v);
    for (interval* axis : {&b.x, &b.y, &b.z}) {
        axis->low -= range;
        axis->high += range;
    }
    svec on_1{}, on_2{};
    QCU_set_svec(&on_1, blend, Q, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&on_2, other_blend, Q, NULL_DOUBLE, NULL_DOUBLE);
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    if (ISS_intersect_at_pvec(&pieces, &isolated, &terminators, &on_1, &on_2, b, DS_temporary) != 0 ||
        pieces.start == nullptr || pieces.end == nullptr)
        return BLE_febb_failure;
    node* curve = pieces.start->curve;
    // The range points need not lie on the new curve, so they are put onto it with no distance
    // limit. The loops below then settle where the fbbs really meet it.
    cvec c1{}, c2{};
    if (!COI_pvec_curve_apprx(&c1, *R1, curve, NULL_DOUBLE, true) ||
        !COI_pvec_curve_apprx(&c2, *R2, curve, NULL_DOUBLE, true))
        return BLE_febb_failure;

    // Crossings with the fbb intervals of the two segments inside the piece.
    BLE_segment* const owners[2] = {seg, nbr};
    // The arrays go in step: index 0 ties the segment to the first end of the piece, and index 1
    // ties the neighbour to the second end. The second round works with the piece as the first
    // round has already cut it.
    cvec* const ends[2] = {&c1, &c2};
    const int limit = walk_limit();
    for (int k = 0; k < 2; ++k) {
        BLE_segment* s = owners[k];
        if (s == nullptr || s->fbb == nullptr) continue;
        int n = 0;
        for (BLE_interval* i = s->fbb->first; i != nullptr && n < limit; i = i->next, ++n) {
            if (i->start.curve == nullptr) continue;
            ICC_result hits{};
            if (ICC_intersect_bcurves(&hits, CNS_bcurve_of_cvecs(&c1, &c2), CNS_bcurve_of_cvecs(&i->start, &i->end),
                                      nullptr, null_box, nullptr) != 1)
                continue;
            if (hits.cvec_1 == nullptr || hits.cvec_2 == nullptr) continue;
            // A crossing counts when it is inside the current piece. Then the piece ends there,
            // and the fbb interval ends at the matching position on its own curve.
            if (QCU_cvec_outside_bcurve(hits.cvec_1, &c1, &c2) != 0) continue;
            *ends[k] = *hits.cvec_1;
            // The crossing becomes the end of this fbb. Its old face intersection belongs to the
            // old end and is dropped, and the intervals after it are cut off in both directions,
            // with `last` set back so that later additions join on here.
            i->end = *hits.cvec_2;
            i->imp = nullptr;
            if (i->next != nullptr) {
                i->next->previous = nullptr;
                i->next = nullptr;
                s->fbb->last = i;
            }
            break;
        }
    }
    // A range point moved off its fbb's end: the fbb reaches it.
    vector* const points[2] = {R1, R2};
    for (int k = 0; k < 2; ++k) {
        BLE_segment* s = owners[k];
        if (s == nullptr || s->fbb == nullptr || s->fbb->last == nullptr) continue;
        // An fbb that already ends at the piece needs no more than the range point updated.
        // Otherwise it is extended along its face first, and the range point is changed once that
        // has worked, so fbb and febb meet in one point.
        if (BLE__coincide(ends[k]->pvec, s->fbb->last->end.pvec, RES_linear())) {
            *points[k] = ends[k]->pvec;
            continue;
        }
        if (!extend_fbb_to(s, blended_he_of(s), ends[k]->pvec, true)) return BLE_febb_failure;
        *points[k] = ends[k]->pvec;
    }
    BLE_add_interval(febb, &c1, &c2, nullptr, nullptr, BLE_in_blend, reinterpret_cast<node*>(nbr_he), nullptr,
                     NULL_DOUBLE, false);
    return BLE_febb_ok;
}

}  // namespace

// Makes the piece across the neighbour from `R1` to `R2`. `R2` is in and out: copying the
// neighbour's febb or taking the way through the third point can move it, and the next piece must
// start from the value left there.
int febb_between_ranges(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R1, double tol_1, vector* R2, double tol_2, const vector* third, double tol_3,
                        HALFEDGE_s* walk_1, HALFEDGE_s* walk_2)
{
    HALFEDGE_s* blended = blended_he_of(seg);
    HALFEDGE_s* nbr_he = blended_he_of(nbr);
    if (blended == nullptr || nbr == nullptr) return BLE_febb_failure;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), nbr_he, walk_1, walk_2, tol_1, tol_2);
    // If the neighbour already has its febb here, the curve between the two blends exists and is
    // reused backwards. Computing it a second time could give the two blends slightly different
    // edges.
    if (nbr->febb != nullptr && nbr->febb->first != nullptr) {
        vector start{};
        const int code = copy_reversed_blend_interval(febb, &start, nbr->febb, nbr_he, R1, tol_1);
        if (code == BLE_febb_ok) *R2 = start;
        return code;
    }
    node* blend = blend_of(seg);
    node* other_blend = blend_of(nbr);
    if (blend == nullptr || other_blend == nullptr) return BLE_febb_failure;
    // A missing shared halfedge counts as one that isn't concave, which gives true. Blends of
    // different convexity turn the result over: a concave shared edge gives false, and true if the
    // convexities differ.
    bool swap = shared == nullptr || BLE_get_he_convexity(shared, false) != BLE_concave;
    if (seg->convexity != nbr->convexity) swap = !swap;
    bool direct = true;
    if (third != nullptr) {
        // The third point is compared with the nearer range point. If it lies within the larger of
        // its own tolerance and that of the range point, it adds nothing and the direct curve is
        // tried. If it lies further off, the curve has to pass through it and the direct attempt
        // is left out.
        const bool near_1 = dot(*third - R1, *third - R1) <= dot(*third - *R2, *third - *R2);
        const double side = near_1 ? t1 : t2;
        const double allowed = std::max(is_null(tol_3) ? 0.0 : tol_3, side);
        direct = BLE__coincide(*third, near_1 ? R1 : *R2, allowed);
    }
    int code = BLE_febb_failure;
    if (direct) {
        const double seg_t = is_null(seg->tolerance) ? 0.0 : seg->tolerance;
        code = BLE__febb_interval(culprit, febb, blend, other_blend, R1, *R2, swap, BLE_in_blend, nullptr,
                                  reinterpret_cast<node*>(nbr_he), blended, t1, t2, seg_t, false, false, nullptr, nullptr);
        // Any result but a plain failure goes back to the caller, so other outcomes are not hidden
        // by the fall-back. A plain failure goes on to the third point, if one was given.
        if (code != BLE_febb_failure) return code;
    }
    if (third == nullptr) return code;
    // `R1` was passed by value, so a shift of the first end stays local to this call, whereas a
    // shift of `R2` reaches the caller.
    vector first = R1;
    return middle_through_third_point(febb, seg, nbr, &first, R2, *third, tol_3, blend, other_blend, blended);
}

namespace {

// The same-convexity flag of a four-edge febb from its two shared
// halfedges, and the one used for it.
bool same_convexity_of(HALFEDGE_s* X, HALFEDGE_s* Y, int seg_convexity)
{
    const bool x_tangent = X != nullptr && BLE_get_he_convexity(X, false) == BLE_tangent;
    const bool y_tangent = Y != nullptr && BLE_get_he_convexity(Y, false) == BLE_tangent;
    // With no shared halfedge at all the answer is true. If halfedges exist but are all tangent,
    // it is false. Otherwise the first one that isn't tangent, X before Y, is compared: a tangent
    // X and a convex Y with a convex segment give true.
    if (X == nullptr && Y == nullptr) return true;
    HALFEDGE_s* used = nullptr;
    if (X != nullptr && !x_tangent) used = X;
    else if (Y != nullptr && !y_tangent) used = Y;
    if (used == nullptr) return false;
    return BLE_get_he_convexity(used, false) == seg_convexity;
}

}  // namespace

// Builds the febb in the order in which it runs: to the first range point, across the neighbour,
// and on to the partner's fbb. A piece is left out where state 1 shows that the boundaries already
// meet, and the first piece that fails ends the work with its code.
int BLE__multi_2_from_4_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg)
{
    constexpr const char* routine = "BLE__multi_2_from_4_febb";
    if (febb == nullptr || blended == nullptr || seg == nullptr || seg->other == nullptr || seg->fbb == nullptr ||
        seg->fbb->last == nullptr)
        return BLE_febb_failure;
    HALFEDGE_s* NH = BLE_he_across_next_twice(blended);
    BLE_he_data* rec = BLE__he_record(blended);
    BLE_he_data* nrec = NH != nullptr ? BLE__he_record(NH) : nullptr;
    if (rec == nullptr || nrec == nullptr || nrec->last == nullptr || nrec->other == nullptr || rec->other == nullptr)
        return BLE_febb_failure;
    BLE_segment* nbr = nrec->last;
    node* nbr_blend = nullptr;
    bool nbr_concave = false;
    BLE__get_blended_edge(&nbr_blend, &nbr_concave, NH, nbr);

    // X is where this segment's end meets the neighbour's far side, and Y where the neighbour's
    // end meets this segment's partner. They belong to the first and the second range point, and
    // must be passed on in that pairing.
    HALFEDGE_s* X = shared_end_halfedge(seg, nbr->other);
    HALFEDGE_s* Y = shared_end_halfedge(nbr, seg->other);
    const bool same = same_convexity_of(X, Y, seg->convexity);

    vector P = seg->fbb->last->end.pvec;
    double tol_P = record_tol(seg->end);
    int state_1 = 5;
    vector R1{};
    double t1 = NULL_DOUBLE;
    if (vertex_range(&state_1, &R1, &t1, blended->edge, X, nrec->other, rec, same) != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "febb at end of $ = node fails", blended);
        return BLE_febb_failure;
    }
    int status = BLE_febb_ok;
    if (state_1 != 1) {
        status = febb_to_range_start(febb, culprit, seg, nbr, X, P, R1, tol_P, t1, same, state_1 == 2);
        P = R1;
        tol_P = t1;
    }
    if (status != BLE_febb_ok) return status;

    int state_2 = 5;
    vector R2{};
    double t2 = NULL_DOUBLE;
    // Here the neighbour's record is the `first` one and this blend's partner the `second`, while
    // the edge is still this blend's. That is the case in which `vertex_range` exchanges states 2
    // and 4, so state 2 again means walking on this blend's own side.
    if (vertex_range(&state_2, &R2, &t2, blended->edge, Y, rec->other, nrec, same) != 1) return BLE_febb_failure;
    // A shared halfedge is handed on for an end where the two boundaries meet in one point, and
    // null where a range point was placed away from it.
    status = febb_between_ranges(febb, culprit, seg, nbr, X, R1, t1, &R2, t2, nullptr, NULL_DOUBLE,
                                 state_1 == 1 ? X : nullptr, state_2 == 1 ? Y : nullptr);
    if (status != BLE_febb_ok || state_2 == 1) return status;
    BLE_segment* partner = seg->other;
    if (partner->fbb == nullptr || partner->fbb->first == nullptr) return BLE_febb_failure;
    const vector end = partner->fbb->first->start.pvec;
    return febb_from_range_end(febb, culprit, seg, nbr, Y, R2, end, t2, record_tol(partner->start), same,
                               state_2 == 2);
}

// Here the neighbour blends just one side of the vertex, so there is one range point. It comes
// before the piece across the neighbour for types 4 and 12, and after it for the other types. The
// far end of the middle piece is an existing fbb end and not a computed point.
int BLE__multi_neighbour_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg,
                              int vertex_type)
{
    if (febb == nullptr || blended == nullptr || seg == nullptr || seg->other == nullptr || seg->fbb == nullptr ||
        seg->fbb->last == nullptr)
        return BLE_febb_failure;
    BLE_he_data* rec = BLE__he_record(blended);
    if (rec == nullptr || rec->other == nullptr) return BLE_febb_failure;
    BLE_he_data* forward = BLE_he_data_forward(rec);
    BLE_he_data* nrec = forward != nullptr ? forward->other : nullptr;
    // The neighbour is looked for on the segment's side first. If there is no blended record
    // there, the record before the partner's is tried.
    if (nrec == nullptr || !BLE_he_is_blended(nrec->he)) nrec = BLE_he_data_backward(rec->other);
    if (nrec == nullptr || nrec->last == nullptr || nrec->other == nullptr) return BLE_febb_failure;
    BLE_segment* nbr = nrec->last;
    const bool same = vertex_type == 3 || vertex_type == 4;
    const bool first_piece = vertex_type == 4 || vertex_type == 12;

    // The other end of the middle piece.
    vector Q = seg->fbb->last->end.pvec;
    double tol_Q = record_tol(seg->end);
    BLE_boundary* nbr_fbb = first_piece ? nbr->fbb : nbr->other != nullptr ? nbr->other->fbb : nullptr;
    // Without a usable neighbour fbb, `Q` stays at this segment's own fbb end with that end's
    // tolerance.
    if (nbr_fbb != nullptr && nbr_fbb->first != nullptr) {
        Q = first_piece ? nbr_fbb->last->end.pvec : nbr_fbb->first->start.pvec;
        tol_Q = first_piece ? record_tol(nbr->end) : record_tol(nbr->other->start);
    }

    HALFEDGE_s* shared =
        first_piece ? shared_end_halfedge(seg, nbr->other) : shared_end_halfedge(nbr, seg->other);
    int state = 5;
    vector R{};
    double t = NULL_DOUBLE;
    // The order of the records follows the side: this blend is `first` when the range point comes
    // first, and the neighbour is when it comes last. In both cases the edge is this blend's, so
    // state 2 keeps its meaning.
    const int ranged = first_piece ? vertex_range(&state, &R, &t, blended->edge, shared, nrec->other, rec, same)
                                   : vertex_range(&state, &R, &t, blended->edge, shared, rec->other, nrec, same);
    if (ranged != 1) return BLE_febb_failure;

    HALFEDGE_s* walk = state == 1 ? shared : nullptr;
    if (first_piece) {
        int status = BLE_febb_ok;
        if (state != 1) {
            status = febb_to_range_start(febb, culprit, seg, nbr, shared, seg->fbb->last->end.pvec, R,
                                         record_tol(seg->end), t, same, state == 2);
            if (status != BLE_febb_ok) return status;
        }
        vector end = Q;
        // `Q` is both the second end and the third point. Its distance from an end of the piece is
        // then zero, so the direct curve is tried first, and the way through `Q` remains for when
        // that fails. The shifted `end` isn't needed afterwards, as no piece follows.
        return febb_between_ranges(febb, culprit, seg, nbr, shared, R, t, &end, tol_Q, &Q, tol_Q, walk, nullptr);
    }
    vector end = R;
    // The middle piece comes first here, from `Q` to the range point. `end` starts as `R` and may
    // be moved by the call.
    int status = febb_between_ranges(febb, culprit, seg, nbr, shared, Q, tol_Q, &end, t, &Q, tol_Q, nullptr, walk);
    if (status != BLE_febb_ok || state == 1) return status;
    BLE_segment* partner = seg->other;
    if (partner->fbb == nullptr || partner->fbb->first == nullptr) return BLE_febb_failure;
    // The last piece starts at `end` and not at `R`. If the middle piece moved its far end,
    // starting from `R` would leave a gap in the febb.
    return febb_from_range_end(febb, culprit, seg, nbr, shared, end, partner->fbb->first->start.pvec, t,
                               record_tol(partner->start), same, state == 2);
}
