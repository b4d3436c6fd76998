// BLE_SHEET_UTILS: the interval walk of blend sheets. A sheet face is built
// by stepping from one boundary interval of a blend to the next: along a
// blended-edge face against the interval order, through the segment's ebb,
// its sbb and, across the edge, the partner's ebb; along a blended-vertex
// face with the interval order, through the xbbs and ebbs of the blends
// round the vertex.
//
// Kept true:
// - point intervals are never the result of a walk; the blended-vertex walk
//   also passes over `BLE_in_blend` intervals;
// - the ring flag only ever goes from set to clear, and stays set only while
//   every ebb met is `BLE_no_bound`;
// - every walk is bounded: chains by a fixed limit, the turn round a vertex
//   by the number of blend records round it, so a walk that finds nothing
//   ends in a severe report (code 152) instead of going round for ever.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SHEET_UTILS";
constexpr int code_sheet = 152;
constexpr int chain_limit = 1 << 20;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

// A severe report of the walk; it unwinds to the blend fix's handler.
template <class... Args>
void fail(const char* routine, const char* message, const Args&... args)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code_sheet, message, args...);
}

bool usable(const BLE_interval* I) { return !BLE__is_point_interval(I->type); }
bool usable_on_vertex_face(const BLE_interval* I) { return usable(I) && I->type != BLE_in_blend; }

// The first interval from I backwards (I included) that is usable.
BLE_interval* last_usable_from(BLE_interval* I)
{
    for (int n = 0; I != nullptr && n < chain_limit; I = I->previous, ++n)
        if (usable(I)) return I;
    return nullptr;
}

// The first interval from I onwards (I included) a blended-vertex face can take.
BLE_interval* vertex_candidate_from(BLE_interval* I)
{
    for (int n = 0; I != nullptr && n < chain_limit; I = I->next, ++n)
        if (usable_on_vertex_face(I)) return I;
    return nullptr;
}

BLE_segment* last_segment_of(const HALFEDGE_s* he)
{
    const BLE_he_data* rec = BLE__he_record(he);
    return rec != nullptr ? rec->last : nullptr;
}

HALFEDGE_s* partner_of(const HALFEDGE_s* he) { return he != nullptr ? he->other : nullptr; }

bool is_set(double t) { return t != NULL_DOUBLE; }

// The interval tolerance, or half the session precision when null or
// vanishing; *was_null tells whether it was null.
double interval_tolerance(const BLE_interval* I, bool* was_null)
{
    *was_null = !is_set(I->tolerance);
    if (*was_null || RES_is_within_half_precision(I->tolerance)) return 0.5 * RES_session_linear();
    return I->tolerance;
}

// The interval as a tolerant bounded curve over its two ends.
void tolerant_piece(tol_bounded_curve* out, tol_cvec* s, tol_cvec* e, const BLE_interval* I)
{
    bool was_null = false;
    const double t = interval_tolerance(I, &was_null);
    QCU_set_tol_cvec(s, I->start.curve, I->start.pvec, I->start.t, t, was_null ? null_vector : I->start.pvec);
    QCU_set_tol_cvec(e, I->end.curve, I->end.pvec, I->end.t, t, was_null ? null_vector : I->end.pvec);
    CNS_tol_bcurve_of_tol_cvecs(out, s, e, t);
}

// Clears P's `degen_face` when C and N, whose ends meet, do not lie on one
// another; leaves it when their ends are apart.
void sliver_test(BLE_sheet_pos* P, const BLE_interval* C, const BLE_interval* N)
{
    bool null_c = false, null_n = false;
    const double tc = interval_tolerance(C, &null_c);
    const double tn = interval_tolerance(N, &null_n);
    if (!BLE__coincide(C->start.pvec, N->end.pvec, tc + tn)) return;
    tol_cvec cs{}, ce{}, ns{}, ne{};
    tol_bounded_curve pc{}, pn{};
    tolerant_piece(&pc, &cs, &ce, C);
    tolerant_piece(&pn, &ns, &ne, N);
    const int r = COI_bcurve_bcurve_apprx(&pc, &pn);
    if (r != 0 && r != 1) P->degen_face = false;
}

// The blended-edge walk: against the interval order, from the ebb into the
// sbb and across the edge into the partner's ebb. *crossed tells whether
// the ring flag of the partner's ebb was cleared on the way.
BLE_interval* next_on_edge_face(BLE_sheet_pos* P, bool* crossed)
{
    BLE_interval* C = P->intvl;
    BLE_interval* N = nullptr;
    if (P->sbb) {
        N = C != nullptr ? last_usable_from(C->previous) : nullptr;
    } else {
        BLE_interval* I = C;
        for (int n = 0; I != nullptr && n < chain_limit && N == nullptr; ++n) {
            I = ebb_previous(&P->ring_topol, P->c_he, I, P->seg);
            if (I != nullptr && usable(I)) N = I;
        }
    }
    // Each pass moves from an ebb into an sbb or from an sbb across the
    // edge; four passes visit both sides' blocks, so more find nothing.
    for (int pass = 0; N == nullptr && pass < 8; ++pass) {
        if (!P->sbb) {
            P->sbb = true;
            N = last_in_sbb(P);
            continue;
        }
        bool ring = true;
        HALFEDGE_s* partner = partner_of(P->c_he);
        BLE_segment* partner_seg = P->seg != nullptr ? P->seg->other : nullptr;
        if (partner_seg == nullptr) break;
        BLE_interval* found = last_in_ebb(&ring, partner, partner_seg);
        if (!ring) {
            *crossed = true;
            P->ring_topol = false;
            P->c_he = partner;
            P->seg = partner_seg;
            P->sbb = false;
            N = found;
        } else {
            P->seg = last_segment_of(P->c_he);
            if (P->seg == nullptr) break;
            N = last_in_sbb(P);
        }
    }
    P->in_xbb = false;
    return N;
}

// The blended-vertex walk: with the interval order, through the segment's
// xbb and ebb, then turning round the vertex to the blends beyond. The turn
// takes at most one step per blend record round the vertex.
BLE_interval* next_on_vertex_face(BLE_sheet_pos* P)
{
    BLE_interval* C = P->intvl;
    BLE_interval* N = C != nullptr ? vertex_candidate_from(C->next) : nullptr;
    if (N == nullptr && P->in_xbb) {
        P->in_xbb = false;
        N = vertex_candidate_from(first_in_ebb(P->c_he, P->seg));
    }
    if (N != nullptr) return N;

    int turns = 1;
    if (BLE_he_data* rec = BLE__he_record(P->c_he)) turns = BLE_count_he_data_round_vertex(rec, true);
    if (turns < 1) turns = 1;
    BLE_interval* I = C;
    for (int step = 0; I != nullptr && step < turns; ++step) {
        HALFEDGE_s* he = static_cast<HALFEDGE_s*>(static_cast<void*>(I->other));
        BLE_segment* seg = last_segment_of(he);
        if (he == nullptr || seg == nullptr) return nullptr;
        P->c_he = he;
        P->seg = seg;
        P->in_xbb = true;
        N = seg->xbb != nullptr ? vertex_candidate_from(seg->xbb->first) : nullptr;
        if (N != nullptr) return N;
        P->in_xbb = false;
        BLE_interval* first = first_in_ebb(he, seg);
        N = vertex_candidate_from(first);
        if (N != nullptr) return N;
        I = first;
    }
    return nullptr;
}

}  // namespace

BLE_interval* last_in_sbb(BLE_sheet_pos* P)
{
    BLE_boundary* sbb = P->seg != nullptr ? P->seg->sbb : nullptr;
    if (sbb == nullptr) {
        fail("last_in_sbb", "failed to get sbb for $=node", as_node(P->c_he));
        return nullptr;
    }
    if (sbb->type != BLE_normal_bound) {
        P->degen_face = true;
        return nullptr;
    }
    return last_usable_from(sbb->last);
}

BLE_interval* last_in_ebb(bool* ring, HALFEDGE_s* he, BLE_segment* seg)
{
    BLE_boundary* ebb = seg != nullptr ? seg->ebb : nullptr;
    if (ebb == nullptr) {
        fail("last_in_ebb", "failed to get ebb  for $=node", as_node(he));
        return nullptr;
    }
    *ring = *ring && ebb->type == BLE_no_bound;
    return last_usable_from(ebb->last);
}

BLE_interval* ebb_previous(bool* ring, HALFEDGE_s* he, BLE_interval* interval, BLE_segment* seg)
{
    if (interval == nullptr || interval->previous == nullptr) return nullptr;
    BLE_boundary* ebb = seg != nullptr ? seg->ebb : nullptr;
    if (ebb == nullptr) {
        fail("ebb_previous", "failed to get ebb for $=node", as_node(he));
        return nullptr;
    }
    *ring = *ring && ebb->type == BLE_no_bound;
    return interval->previous;
}

BLE_interval* first_in_ebb(HALFEDGE_s* he, BLE_segment* seg)
{
    BLE_boundary* ebb = seg != nullptr ? seg->ebb : nullptr;
    if (ebb == nullptr) {
        fail("first_in_ebb", "failed to get ebb for $=node", as_node(he));
        return nullptr;
    }
    BLE_interval* I = ebb->first;
    for (int n = 0; I != nullptr && I->type == BLE_in_blend && n < chain_limit; ++n) I = I->next;
    return I;
}

BLE_interval* BLE__next_interval(BLE_sheet_pos* P)
{
    BLE_interval* C = P->intvl;
    BLE_interval* N = nullptr;
    bool crossed = false;
    if (P->f_type == BLE_bln_edge)
        N = next_on_edge_face(P, &crossed);
    else if (P->f_type == BLE_bln_vertex)
        N = next_on_vertex_face(P);
    if (N == nullptr) {
        fail("BLE__next_interval", "failed to find next interval ?");
        return nullptr;
    }

    if (P->degen_face && C != nullptr && (!P->ring_topol || crossed)) sliver_test(P, C, N);
    P->intvl = N;
    return N;
}

BLE_interval* BLE__find_sbb_interval(BLE_segment** seg, HALFEDGE_s* he, vector point)
{
    const BLE_he_data* rec = BLE__he_record(he);
    BLE_boundary* searched = nullptr;
    const double tol = RES_linear();
    int n = 0;
    for (BLE_segment* s = rec != nullptr ? rec->first : nullptr; s != nullptr && n < chain_limit; s = s->next, ++n) {
        if (s->sbb == nullptr) {
            fail("BLE__find_sbb_interval", "failed to get sbb for $=node", as_node(he));
            return nullptr;
        }
        searched = s->sbb;
        int m = 0;
        for (BLE_interval* I = s->sbb->first; I != nullptr && m < chain_limit; I = I->next, ++m) {
            if (usable(I) && BLE__coincide(I->start.pvec, point, tol)) {
                *seg = s;
                return I;
            }
        }
    }
    fail("BLE__find_sbb_interval", "no interval starting at $v $BLE_boundary", point,
         static_cast<const void*>(searched));
    return nullptr;
}
