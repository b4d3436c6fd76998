// BLE_FEBB: the blocks across the end of a blend segment. The febb runs
// from A, the end of the segment's fbb on its face, to B, the start of the
// partner's fbb on the other face; the xbb beside it holds the pieces where
// the end meets other blends at the vertex. `BLE_get_seg_febb` makes both
// once and keeps them in the segment; `find_febb` chooses a construction by
// the vertex type at the end and, where a construction may be retried,
// reworks the fbbs at that end (at most 20 times) and tries again.
//
// Kept true:
// - a segment's febb, once set, is answered unchanged; a febb without xbb
//   only gets its xbb;
// - when the driver fails after a rework, the segment pair it started from
//   is restored from the copy saved before the first rework;
// - a febb that ends with no interval and was meant normal becomes
//   degenerate, and the vertex type kept for the end becomes 1;
// - curves made here are temporary, and every walk over a chain is bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

// The driver counts a failed attempt before comparing with this limit, so the 20th failure may
// still be reworked and the 21st ends the loop.
constexpr int max_reworks = 20;
// Stops the walks over segments and intervals should a list be linked into a ring: 1 << 16 is
// 65536 steps, after which the walk gives up instead of hanging.
constexpr int chain_limit = 1 << 16;

// A null halfedge gives a null face, so two missing halfedges compare as lying on the same face;
// callers that need a real face test it with face_with_surface.
FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }

// NULL_DOUBLE marks a tolerance that was not set. It has to become 0 before it enters a sum or a
// maximum, where the marker would be taken for a length.
double tolerance_or_zero(double t) { return t == NULL_DOUBLE ? 0.0 : t; }

// The vertex kept as the end of the blend's end: the last segment of the
// record's chain holds it.
void keep_vertex_type(const BLE_segment* seg, int type)
{
    // The type is reached through the segment's record, so a segment without a record, or a record
    // without a last segment, leaves it unwritten and the caller is not told.
    if (seg != nullptr && seg->eph != nullptr && seg->eph->last != nullptr) seg->eph->last->vxt = type;
}

// The vertex at the end of the edge's own halfedge, taken as that
// halfedge's other when k's sense is '+'.
const VERTEX_s* own_halfedge_vertex(const HALFEDGE_s* k)
{
    // A missing edge or halfedge gives null. The callers compare the answer with H's vertex, so
    // null means no match for as long as H has a vertex.
    if (k == nullptr || k->edge == nullptr || k->edge->halfedge == nullptr) return nullptr;
    const HALFEDGE_s* own = k->edge->halfedge;
    if (k->sense == '+') own = own->other;
    return own != nullptr ? own->vertex : nullptr;
}

bool face_with_surface(const FACE_s* f) { return f != nullptr && f->surface != nullptr; }

}  // namespace

// Tests whether two segment pairs lie on the same two faces with the same cliffs, which is how a
// chain that has come round to its first pair is recognised. Both sides have to match; a missing
// segment or partner gives false, so an incomplete pair is not taken for a closed chain.
bool same_faces_and_cliffs(const BLE_segment* X, const BLE_segment* Y)
{
    if (X == nullptr || Y == nullptr || X->other == nullptr || Y->other == nullptr) return false;
    return BLE_seg_face(X) == BLE_seg_face(Y) && BLE_seg_face(X->other) == BLE_seg_face(Y->other) &&
           X->cliff == Y->cliff && X->other->cliff == Y->other->cliff;
}

// Lengthens one fbb at the end so that the construction can be tried again. Mode 0 carries it on
// past the halfedge where it stopped, mode 1 lets it run along that halfedge as a cliff. The
// return value says whether the pair changed. *done is set when no further attempt makes sense, *S
// may move to the pair before, and *v may become 1.
bool extend_fbb_for_febb(bool* done, int* v, BLE_segment** S, HALFEDGE_s* H, HALFEDGE_s* N, int side, int mode)
{
    // The two sides mirror each other: the end side works on S, H and the last point of the fbb,
    // the start side on the partner, H's other and the first point. Each later test on end_side
    // keeps this pairing.
    const bool end_side = side == BLE_febb_end_side;
    BLE_segment* T = end_side ? *S : (*S)->other;
    if (T == nullptr || T->fbb == nullptr || T->fbb->first == nullptr) return false;
    HALFEDGE_s* J = end_side ? H : H->other;
    BLE_seg_end* record = end_side ? T->end : T->start;
    if (record == nullptr) return false;
    // K is the halfedge at which the fbb stopped. Without one there is nothing to carry the fbb
    // across or along, so the pair is left untouched.
    HALFEDGE_s* K = record->he;
    if (K == nullptr) return false;
    // Taken by value, so it does not depend on the interval it came from, which the calls further
    // down may replace.
    cvec point = end_side ? T->fbb->last->end : T->fbb->first->start;

    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    bool options[9] = {};
    BLE__end_options(options, K, K, end_side ? nullptr : &point, end_side ? &point : nullptr, T, J, true, true, false);

    // True when the stopping halfedge directly adjoins J in its loop, after it at the end side and
    // before it at the start side.
    const bool neighbour = end_side ? BLE_next_he(J) == K : BLE_previous_he(J) == K;
    // Mode 1 depends on option 6 and mode 0 on option 5. Returning here leaves the segments, the
    // kept type and *done as they were, so the driver can go on to its next choice.
    if (mode == 1) {
        if (!options[6]) return false;
        // Along the neighbouring edge the cliff runs on only where that
        // edge goes on smoothly from J; further out option 5 is not asked.
        if (neighbour) {
            const double size = std::fabs(BLE_he_side_range(&parameters, J, end_side, T));
            options[5] = BLE_he_tangents_parallel(end_side ? K->other : K, H, size, true);
            if (!options[5]) return false;
        }
    } else if (!options[5]) {
        return false;
    }

    // The type on entry is remembered because the neighbouring case of mode 1 writes 1 into the
    // chain before it knows whether the extension works, and has to put the old type back when it
    // does not.
    const int w = *v;
    // When the fbb lies on a face other than H's, the driver passes the halfedge next to the
    // stopping one as N. The extension then crosses N, so the target becomes N's other and not the
    // halfedge where the fbb stopped.
    if (mode == 0 && N != nullptr) K = N->other;
    if (mode == 1 && neighbour) keep_vertex_type(*S, 1);

    bool changed = false;
    node* scratch = nullptr;
    BLE_segment* adjust = nullptr;
    // A degenerate fbb has no length to extend. Its pair is reset instead, starting from K's other
    // in mode 0 or with K as its cliff in mode 1, and the fbb is computed afresh.
    if (T->fbb->type == BLE_degen_bound) {
        // Read before the reset so that the neighbouring pair can still be given the halfedge
        // where this one had stopped.
        HALFEDGE_s* had = record->he;
        BLE_reset_segment_pair(T, mode == 0 && K != nullptr ? K->other : nullptr, mode == 1 ? K : nullptr);
        // With a pair before this one, the segment that meets T there must record the same
        // stopping halfedge. The partner's chain runs the other way, so that segment is
        // T->previous on the end side and T->next on the start side. Its own point and tolerance
        // are kept.
        if ((*S)->previous != nullptr) {
            BLE_segment* facing = end_side ? T->previous : T->next;
            BLE_seg_end* its = facing == nullptr ? nullptr : end_side ? facing->end : facing->start;
            if (its != nullptr) BLE_set_seg_end(facing, had, its->pvec, its->tol, !end_side);
        }
        // The reset has already discarded the old fbb, so when the new one fails there is nothing
        // left to try on this pair and the driver is told to stop.
        changed = BLE__segment_fbb(&scratch, J, T, 2) == BLE_fbb_ok;
        if (!changed) *done = true;
        // Stepping back one pair makes the driver's walk begin at the join between that pair and
        // the rebuilt one, so the febbs across that join are made as well.
        if ((*S)->previous != nullptr) *S = (*S)->previous;
        adjust = T;
    } else {
        adjust = BLE__extend_segment_pair(&changed, &scratch, J, T, K, K, mode == 0, end_side ? 0 : 1, nullptr,
                                          nullptr);
    }

    if (changed) {
        BLE_he_data* R = T->eph == nullptr ? nullptr
                         : end_side        ? BLE_he_data_forward(T->eph)
                                           : BLE_he_data_backward(T->eph);
        // When the extension has gone over the halfedge of the next record, the reference halfedge
        // of the new segment moves one further from H, forward at the end side and backward at the
        // start side. Type 26 keeps the halfedge it has.
        if (mode == 0 && *v != 26 && R != nullptr && K == R->he && adjust != nullptr && adjust->face_he != nullptr)
            adjust->face_he = end_side ? BLE_next_he(adjust->face_he) : BLE_previous_he(adjust->face_he);
        // A longer fbb may now overflow. Any answer but 1 sets *done, and the driver then stops
        // even though the pair has changed.
        if (BLE__check_fbb_overflows(&scratch, H) != 1) *done = true;
    }
    // Only this case touched the kept type beforehand. Success makes the running type 1 too, so
    // that the next attempt uses the type-1 construction; failure puts the type from entry back
    // into the chain.
    if (mode == 1 && neighbour) {
        if (changed) {
            *v = 1;
            return true;
        }
        keep_vertex_type(*S, w);
    }
    return changed;
}

namespace {

// The two intervals of vertex type 30: along the edges of the two
// halfedges after H about its vertex, on copies of their curves.
int along_two_edges(BLE_boundary* E, HALFEDGE_s* H, vector A, vector B)
{
    // The path is H, its forward, that one's other as K0, and K0's forward as K1. Both halfedges
    // must exist before an interval is added.
    if (H->forward == nullptr || H->forward->other == nullptr) return BLE_febb_failure;
    HALFEDGE_s* K0 = H->forward->other;
    HALFEDGE_s* K1 = K0->forward;
    if (K1 == nullptr) return BLE_febb_failure;
    int status = BLE_febb_ok;
    HALFEDGE_s* ks[2] = {K0, K1};
    for (int i = 0; i < 2; ++i) {
        HALFEDGE_s* K = ks[i];
        bool sense = true;
        cvec start{}, end{};
        QTP_bcurve_of_halfedge(&sense, &start, &end, K, true);
        if (start.curve == nullptr) return BLE_febb_failure;
        // The curve is copied because its sense may be flipped below, and flipping the edge's own
        // curve would change the body.
        node* copy = GDS_plagiarize(start.curve, DS_temporary);
        start.curve = end.curve = copy;
        const double tol = K->edge != nullptr ? tolerance_or_zero(K->edge->tolerance) : 0.0;
        // Flipping the copy reverses its direction, so the ends change places. Their old
        // parameters no longer fit the flipped curve; they are unset and computed again from the
        // points.
        if (!sense) {
            GDS_flip_sense(copy);
            const cvec s = end, e = start;
            start = s;
            end = e;
            start.t = end.t = NULL_DOUBLE;
            QCU_parameterise_cvec(&start, 1);
            QCU_parameterise_cvec(&end, 1);
        }
        // Just the outer ends are tested: the first piece has to start at A and the second has to
        // end at B. Their common point in the middle is not compared.
        const vector mine = i == 0 ? start.pvec : end.pvec;
        const vector theirs = i == 0 ? A : B;
        // A tolerance whose half is within half precision is too small to compare with, so the
        // linear precision is used in its place; a larger edge tolerance is used as it is.
        const double within = RES_is_within_half_precision(0.5 * tol) ? RES_linear() : tol;
        // A mismatch is remembered and the loop goes on, so both intervals are in E even when the
        // answer is a failure.
        if (!BLE__coincide(mine, theirs, within)) status = BLE_febb_failure;
        BLE_add_interval(E, &start, &end, nullptr, nullptr, BLE_in_face, nullptr, face_of(K->other), tol, false);
    }
    return status;
}

// Maps the answer of the overflow cap at a type-10 or type-14 end.
int capped_status(int cap)
{
    // Of the cap's answers, 2 and 3 are errors: 2 becomes a plain failure and 3 keeps its own
    // status. Any other number counts as success.
    switch (cap) {
    case 1: return BLE_febb_ok;
    case 2: return BLE_febb_failure;
    case 3: return BLE_febb_x_edge;
    default: return BLE_febb_ok;
    }
}

// The null tests matter: without them an end with no vertex would match a halfedge with no vertex.
bool at_vertex(const IFA_e* e, const VERTEX_s* v) { return e != nullptr && v != nullptr && e->vertex == v; }

// The state of one attempt, passed between the driver, the constructions and the usability tests.
// S0 is the pair asked for and stays fixed, while S moves along the chain as reworks add pairs. E,
// X, F, G, A and B are set anew for each attempt, so intervals from a failed construction are not
// carried over. v lasts from one attempt to the next.
struct febb_attempt {
    BLE_boundary* E;
    BLE_boundary* X;
    node** fe;
    HALFEDGE_s* H;
    BLE_segment* S0;
    BLE_segment* S;
    BLE_boundary* F;
    BLE_boundary* G;
    vector A;
    vector B;
    int v;
};

// Runs the construction of the vertex type: the status, and whether the
// end may be reworked after a failure.
int construct(febb_attempt& a, bool* rework_allowed, bool* finished)
{
    *rework_allowed = false;
    *finished = false;
    BLE_segment* S = a.S;
    BLE_segment* P = S->other;
    const double tA = tolerance_or_zero(S->end != nullptr ? S->end->tol : NULL_DOUBLE);
    const double tB = tolerance_or_zero(P->start != nullptr ? P->start->tol : NULL_DOUBLE);
    HALFEDGE_s* end_he = S->end != nullptr ? S->end->he : nullptr;
    HALFEDGE_s* start_he = P->start != nullptr ? P->start->he : nullptr;
    switch (a.v) {
    // With a gap no longer than both end tolerances together, no block is needed. With tolerances
    // 0.002 and 0.003, a gap of 0.004 gives a degenerate febb and one of 0.006 goes on to the
    // cross construction. Unset tolerances count as 0. The tolerances come from S0, the points
    // from the current pair.
    case 1: {
        BLE_segment* S0 = a.S0;
        const double t0 = tolerance_or_zero(S0->end != nullptr ? S0->end->tol : NULL_DOUBLE);
        const double t1 =
            tolerance_or_zero(S0->other->start != nullptr ? S0->other->start->tol : NULL_DOUBLE);
        if (BLE__snapped_length(a.B - a.A) <= t0 + t1) {
            a.E->type = BLE_degen_bound;
            return BLE_febb_ok;
        }
        const bool has_end = S0->end != nullptr && S0->end->he != nullptr;
        const bool has_start = S0->other->start != nullptr && S0->other->start->he != nullptr;
        // Exactly one side must have stopped at a halfedge. With both or neither the type-1
        // construction does not apply, and since a rework is not allowed here the failure is
        // final.
        if (has_end == has_start) return BLE_febb_failure;
        return find_single_febb(a.E, a.fe, a.H, 1, S);
    }
    case 2:
    case 18:
    case 20:
    case 6: {
        // Types 2, 18, 20 and 6 share one construction; the flag is false for type 6 alone.
        const bool neighbour_test_off = a.v != 6;
        const int status =
            BLE__multi_2_febb(a.E, a.fe, a.H, S, a.A, a.B, end_he, start_he, tA, tB, neighbour_test_off, true, nullptr);
        *rework_allowed = true;
        // The permission is set whatever the status, which is harmless on success because the
        // driver looks at it together with a failure.
        return status;
    }
    case 3:
    case 4:
    case 12:
    case 15: return BLE__multi_neighbour_febb(a.E, a.fe, a.H, S, a.v);
    case 10:
    case 14: {
        // Types 10 and 14 are mirror cases. Type 10 keeps S's stopping halfedge and takes the
        // second from the record behind the opposite one; type 14 keeps the partner's and takes
        // the first from the record ahead. The side whose halfedge was looked up this way is
        // passed an unset tolerance.
        const bool ten = a.v == 10;
        BLE_he_data* R = BLE__he_record(a.H);
        HALFEDGE_s* first = end_he;
        HALFEDGE_s* second = start_he;
        if (ten) {
            BLE_he_data* back = R != nullptr && R->other != nullptr ? BLE_he_data_backward(R->other) : nullptr;
            second = back != nullptr ? back->he : nullptr;
        } else {
            BLE_he_data* fwd = R != nullptr ? BLE_he_data_forward(R) : nullptr;
            first = fwd != nullptr ? fwd->he : nullptr;
        }
        int status = BLE__multi_2_febb(a.E, a.fe, a.H, S, a.A, a.B, first, second, ten ? tA : NULL_DOUBLE,
                                       ten ? NULL_DOUBLE : tB, false, true, nullptr);
        // A rework may help when the two-piece construction fails. Failures from the cap or the
        // xbb below leave the flag false and are final.
        if (status != BLE_febb_ok) {
            *rework_allowed = true;
            return status;
        }
        // The side whose halfedge was looked up is the one that may overflow: the partner's first
        // interval for type 10, the last interval of S's fbb for type 14.
        const BLE_interval* overflow = ten ? a.G->first : a.F->last;
        if (overflow != nullptr && overflow->type == BLE_in_overflow) {
            // The cap receives a halfedge and no boundary, so E is hung on the segment for the
            // length of the call.
            S->febb = a.E;
            status = capped_status(BLE__cap_fbb_overflow(a.fe, ten ? a.H->other : a.H, ten ? 0 : 1));
            // The cap hands its xbb to S; none when it made none.
            a.X = S->xbb;
            // Both fields are cleared again whatever the cap answered. A febb left here would be
            // answered as finished by BLE_get_seg_febb before the driver has accepted this
            // attempt.
            S->febb = nullptr;
            S->xbb = nullptr;
            return status;
        }
        return BLE__find_fxbb(a.X, a.fe, a.H);
    }
    case 22: {
        // When the pair matches the first pair of its record the chain has closed on itself, and
        // the end gets no boundary. Otherwise it is treated as a join of type 23, and that type
        // stays in the attempt.
        BLE_he_data* R = BLE__he_record(a.H);
        if (R != nullptr && same_faces_and_cliffs(S, R->first)) {
            a.E->type = BLE_no_bound;
            *finished = true;
            return BLE_febb_ok;
        }
        a.v = 23;
        return find_single_febb(a.E, a.fe, a.H, 23, S);
    }
    case 23: return find_single_febb(a.E, a.fe, a.H, 23, S);
    case 25: return BLE__multi_2_from_4_febb(a.E, a.fe, a.H, S);
    case 26:
        *rework_allowed = true;
        return BLE__febb_by_halfedges(a.E, a.X, a.fe, a.H, S, a.F, a.G);
    // The many-edge construction sets X itself, which is why it gets the address: the boundary
    // made for this attempt is replaced, or becomes null when the construction fails early.
    case 29: return find_many_edge_febbs(a.E, &a.X, a.fe, a.H, S);
    case 30: return along_two_edges(a.E, a.H, a.A, a.B);
    default: {
        // An xbb is looked for only at the end of the chain. Where another pair follows, the febb
        // is a join inside the blend and the empty X is kept.
        int status = find_single_febb(a.E, a.fe, a.H, a.v, S);
        if (status == BLE_febb_ok && S->next == nullptr) status = BLE__find_fxbb(a.X, a.fe, a.H);
        return status;
    }
    }
}

// Whether the usable end of a side may be reworked, and the neighbouring
// halfedge to rework over when the side's face is not H's.
bool end_side_usable(HALFEDGE_s** N, const febb_attempt& a)
{
    *N = nullptr;
    const BLE_segment* S = a.S;
    HALFEDGE_s* K = S->end != nullptr ? S->end->he : nullptr;
    // Three things rule the side out: no stopping halfedge, a cliff already in use, or a
    // degenerate fbb on the pair the caller asked for.
    bool usable = K != nullptr && S->cliff == nullptr && !(a.F->type == BLE_degen_bound && S == a.S0);
    if (!usable) return false;
    const VERTEX_s* Hv = a.H->vertex;
    // If the fbb is not on H's face, the extension has to lead back to it across the halfedge
    // after K. That is accepted when the face beyond has a surface and is H's face, or, for type
    // 26, when that halfedge ends at H's vertex. Type 26 also accepts K directly when its own
    // halfedge's vertex is H's.
    if (face_of(a.H) != BLE_seg_face(S)) {
        if (a.v == 26 && own_halfedge_vertex(K) == Hv) return true;
        *N = BLE_next_he(K);
        usable = false;
        if (*N != nullptr && (*N)->other != nullptr) {
            const FACE_s* f = face_of((*N)->other);
            usable = face_with_surface(f) && (f == face_of(a.H) || (a.v == 26 && (*N)->vertex == Hv));
        }
    }
    return usable;
}

// Mirror image of end_side_usable: the partner's face is compared with the face of H's other, and
// the halfedge before K is used in place of the one after it. For type 26 the two vertex tests are
// exchanged for the same reason.
bool start_side_usable(HALFEDGE_s** M, const febb_attempt& a)
{
    *M = nullptr;
    const BLE_segment* P = a.S->other;
    HALFEDGE_s* K = P->start != nullptr ? P->start->he : nullptr;
    bool usable = K != nullptr && P->cliff == nullptr && !(a.G->type == BLE_degen_bound && a.S == a.S0);
    if (!usable) return false;
    const VERTEX_s* Hv = a.H->vertex;
    if (face_of(a.H->other) != BLE_seg_face(P)) {
        if (a.v == 26 && K->vertex == Hv) return true;
        *M = BLE_previous_he(K);
        usable = false;
        if (*M != nullptr && (*M)->other != nullptr) {
            const FACE_s* f = face_of((*M)->other);
            usable =
                face_with_surface(f) && (f == face_of(a.H->other) || (a.v == 26 && own_halfedge_vertex(*M) == Hv));
        }
    }
    return usable;
}

// A chain that came back to its start: the first pair takes over the last
// pair's fbbs and end blocks, and the last pair is dropped.
bool merge_closed_chain(BLE_segment* S, BLE_segment* Fi)
{
    // A pair before the last one is required, because that pair becomes the new end of the chain.
    if (S->end == nullptr || Fi->end == nullptr || S->previous == nullptr) return false;
    // The two ends must meet within the last pair's tolerance; matching faces alone do not prove
    // that the blend has closed. Nothing has been changed when this fails.
    if (!BLE__coincide(Fi->end->pvec, S->end->pvec, tolerance_or_zero(S->end->tol))) return false;
    BLE_he_data* rec = S->eph;
    BLE_segment* before = S->previous;
    // The first pair takes both fbbs, and on the partner's side the febb and xbb too, since the
    // start of the merged pair is now where the last pair started. This has to happen before the
    // last pair leaves the chain.
    Fi->fbb = S->fbb;
    Fi->other->fbb = S->other->fbb;
    Fi->other->febb = S->other->febb;
    Fi->other->xbb = S->other->xbb;
    // Inserting the pair before with nothing after it makes it the last of both records, which
    // drops S from the chain.
    BLE_insert_segment_pair(before, before->other, rec, rec->other, before->previous, nullptr);
    // The end of the chain is now a smooth join with its beginning, so both records get type 23,
    // the type the driver also gives to a join between pairs of equal convexity.
    keep_vertex_type(rec->last, 23);
    if (rec->other != nullptr && rec->other->last != nullptr) rec->other->last->vxt = 23;
    return true;
}

}  // namespace

// Walks from *S to the last pair and makes the two febbs across each join it passes. It answers
// true when the chain has closed on its first pair, with *S at the pair where that was noticed. A
// join that fails clears *changed, but the walk goes on to the end.
bool febbs_to_chain_end(BLE_boundary** febb, BLE_boundary** xbb, bool* changed, BLE_segment** S, node** fe,
                        HALFEDGE_s* H, BLE_segment* S0, BLE_segment* Fi, BLE_segment* La)
{
    int steps = 0;
    while (*S != nullptr && *S != La && steps++ < chain_limit) {
        BLE_segment* at = *S;
        // A match with the first pair before the last one is reached ends the walk early. The
        // starting pair is excluded because it may be the first pair itself.
        if (at != S0 && same_faces_and_cliffs(at, Fi)) return true;
        BLE_segment* next = at->next;
        BLE_boundary* E1 = BLE_create_boundary();
        BLE_boundary* E2 = BLE_create_boundary();
        E1->type = E2->type = BLE_normal_bound;
        // Both ends of the join are tried whatever the first gives: each
        // reports its own trouble and may name the failure entity.
        bool joined = false;
        if (next != nullptr && next->other != nullptr) {
            // Each side of the join is found from its own halfedge: this pair's end seen from H,
            // and the following pair's partner seen from H's other. Type 23 is passed for both.
            const int first = find_single_febb(E1, fe, H, 23, at);
            const int second = find_single_febb(E2, fe, H->other, 23, next->other);
            joined = first == BLE_febb_ok && second == BLE_febb_ok;
        }
        if (joined) {
            // The results for the pair the caller asked for go out through the arguments, because
            // BLE_get_seg_febb stores them and sets their segment. The other pairs have no such
            // caller and are filled in here.
            if (at == S0) {
                *febb = E1;
                *xbb = BLE_create_boundary();
            } else {
                at->febb = E1;
                at->xbb = BLE_create_boundary();
                E1->segment = at->xbb->segment = at;
            }
            next->other->febb = E2;
            // A join inside a blend has no crossing pieces, yet it gets an empty xbb. With one
            // present, BLE_get_seg_febb answers at once and does not search for crossings at a
            // vertex.
            next->other->xbb = BLE_create_boundary();
            E2->segment = next->other->xbb->segment = next->other;
        } else {
            *changed = false;
        }
        *S = next;
    }
    // Reaching the step limit or running off the chain gives false, so the pairs are not merged in
    // either case.
    return *S != nullptr && *S == La && same_faces_and_cliffs(La, Fi);
}

// Drives the construction: choose a type, construct, and on a failure that permits it lengthen an
// fbb, walk to the chain's last pair and try again there. Results for S0 go to *febb and *xbb;
// those for pairs made by a rework are stored in the segments. Success with both outputs null is
// possible after a merge, so callers must allow for it.
int find_febb(BLE_boundary** febb, BLE_boundary** xbb, node** failure, HALFEDGE_s* H, BLE_segment* S0)
{
    *febb = nullptr;
    *xbb = nullptr;
    if (failure != nullptr) *failure = nullptr;
    node* scratch_failure = nullptr;
    // The caller may pass no place for the failure entity; a local one stands in so that the
    // constructions can write without testing.
    node** fe = failure != nullptr ? failure : &scratch_failure;
    if (S0 == nullptr || S0->other == nullptr) return BLE_febb_failure;

    int status = BLE_febb_failure;
    bool done = false;
    BLE_segment* saved = nullptr;
    bool both_degenerate = false;
    int attempts = 0;

    febb_attempt a{};
    a.fe = fe;
    a.H = H;
    a.S0 = S0;
    a.S = S0;
    // Where a pair follows, the end is a join and the vertex is not consulted: equal convexity
    // gives type 23, a change of convexity type 1. Otherwise the type comes from the vertex, and
    // without one nothing is constructed.
    if (S0->next != nullptr) {
        a.v = S0->next->convexity == S0->convexity ? 23 : 1;
    } else if (BLE__get_vx_type(&a.v, H, false) != 1) {
        return BLE_febb_failure;
    }

    bool finished = false;
    for (;;) {
        // An attempt on the current segment.
        BLE_segment* S = a.S;
        BLE_segment* P = S->other;
        a.F = S->fbb;
        a.G = P != nullptr ? P->fbb : nullptr;
        a.E = BLE_create_boundary();
        a.X = BLE_create_boundary();
        // A and B are read from these intervals just below, so a missing fbb or an empty one ends
        // the search as a failure. After a rework this also leads to the restore.
        if (a.F == nullptr || a.G == nullptr || a.F->last == nullptr || a.G->first == nullptr) {
            status = BLE_febb_failure;
            break;
        }
        a.A = a.F->last->end.pvec;
        a.B = a.G->first->start.pvec;
        // Noted for the original pair alone, and needed after the loop, when a may already
        // describe a different pair.
        if (S == S0) both_degenerate = a.F->type == BLE_degen_bound && a.G->type == BLE_degen_bound;
        // Both fbbs end on their faces (the last interval of each meets its
        // face) exactly at the vertex: the end has no width to cross.
        const bool on_faces = a.F->last->imp != nullptr && a.G->last != nullptr && a.G->last->imp != nullptr &&
                              a.G->first->imp != nullptr;
        if (S0->next == nullptr && on_faces && at_vertex(a.F->last->imp->upper, H->vertex) &&
            at_vertex(a.G->first->imp->lower, H->vertex) &&
            (a.v == 2 || a.v == 6 || a.v == 10 || a.v == 14 || a.v == 26)) {
            // With both fbbs ending at the vertex itself, A and B meet there, which is the case
            // type 1 handles as degenerate. The type in the chain is changed too, so that it
            // agrees with the construction used.
            a.v = 1;
            keep_vertex_type(S0, 1);
        }
        a.E->type = BLE_normal_bound;
        bool rework_allowed = false;
        status = construct(a, &rework_allowed, &finished);
        // A success, or a failure that may not be reworked, ends the attempts; just a failure with
        // permission goes on to the steps below.
        done = !(status != BLE_febb_ok && rework_allowed);
        if (status == BLE_febb_ok) {
            finished = true;
            break;
        }
        if (done) break;

        // Rework of the end.
        if (saved == nullptr) saved = BLE_copy_segment_pair(nullptr, S0);
        // N and M stay null when the fbb can be extended directly at its stopping halfedge. That
        // is also the condition for trying mode 1 on that side.
        HALFEDGE_s* N = nullptr;
        HALFEDGE_s* M = nullptr;
        const bool end_usable = end_side_usable(&N, a);
        const bool start_usable = start_side_usable(&M, a);
        ++attempts;
        if (done || attempts > max_reworks) break;
        bool changed = false;
        // The four choices run in a fixed order: mode 0 at the end side, mode 0 at the start side,
        // then mode 1 on each. One change per attempt is enough, so the first that succeeds skips
        // the rest, and a *done set by any of them stops the others.
        if (end_usable) changed = extend_fbb_for_febb(&done, &a.v, &a.S, H, N, BLE_febb_end_side, 0);
        if (!changed && !done && start_usable)
            changed = extend_fbb_for_febb(&done, &a.v, &a.S, H, M, BLE_febb_start_side, 0);
        if (!changed && !done && end_usable && N == nullptr)
            changed = extend_fbb_for_febb(&done, &a.v, &a.S, H, nullptr, BLE_febb_end_side, 1);
        if (!changed && !done && start_usable && M == nullptr)
            changed = extend_fbb_for_febb(&done, &a.v, &a.S, H, nullptr, BLE_febb_start_side, 1);
        // No side could be lengthened, so another attempt would meet the same geometry. The
        // failure status from the construction still stands and leads to the restore.
        if (!changed) break;

        // The change stands unless the walk to the chain's last pair loses it.
        BLE_he_data* R0 = S0->eph;
        BLE_segment* Fi = R0 != nullptr ? R0->first : nullptr;
        BLE_segment* La = R0 != nullptr ? R0->last : nullptr;
        if (Fi == nullptr || La == nullptr) break;
        bool merge = false;
        // At the last pair there are no joins left to make, so the closing test is made directly;
        // otherwise the walk makes the joins and answers the same question.
        if (a.S == La) merge = same_faces_and_cliffs(La, Fi);
        else merge = febbs_to_chain_end(febb, xbb, &changed, &a.S, fe, H, S0, Fi, La);
        // A closed chain has to merge completely. If a join failed on the way or the ends do not
        // meet, the change counts as lost and the attempts end.
        if (merge && a.S != nullptr) {
            if (changed && merge_closed_chain(a.S, Fi)) status = BLE_febb_ok;
            else changed = false;
        }
        if (changed && !done) {
            // The status can be a success here only through the merge, as a successful
            // construction left the loop earlier. The outputs keep what the walk put there,
            // possibly null, and the finishing steps are skipped because this end no longer
            // exists.
            if (status == BLE_febb_ok) return BLE_febb_ok;
            if (a.S == nullptr) break;
            continue;
        }
        done = true;
        break;
    }

    if (!finished || status != BLE_febb_ok) {
        // Leaving without success.
        if (status != BLE_febb_ok && saved != nullptr) {
            // The saved contents are copied back into the same segment, so pointers to S0 stay
            // valid, and the pair is then inserted again to mend the links of the chain. The copy
            // dates from before the first rework, so this undoes all of them together.
            BLE_copy_segment_pair(S0, saved);
            if (S0->eph != nullptr && S0->other->eph != nullptr)
                BLE_insert_segment_pair(S0, S0->other, S0->eph, S0->other->eph, S0->previous, S0->next);
        }
        // With both original fbbs degenerate, a reversed or numerical failure may really come from
        // a blend that is inside out. This asks for that more exact status before giving the
        // general one.
        if ((status == BLE_febb_reversed || status == BLE_fxbb_numerical) && both_degenerate) {
            BLE_parameters parameters{};
            BLE_he_blend_parameters(&parameters, H);
            if (BLE__fbb_inside_out(fe, H, S0, parameters) == BLE_fbb_inside_out) return BLE_febb_inside_out;
        }
        return status;
    }

    // Finish.
    if (a.E->first == nullptr && a.E->type == BLE_normal_bound) {
        a.E->type = BLE_degen_bound;
        // The chain must carry the type that matches a degenerate end, or a later reader would
        // expect a febb with intervals here.
        keep_vertex_type(S0, 1);
    }
    if (a.S == S0) {
        *febb = a.E;
        *xbb = a.X;
    } else {
        // After a rework the attempt ended on a later pair, which stores its own blocks. Those of
        // S0 were handed out by the walk that passed over it.
        a.S->febb = a.E;
        a.S->xbb = a.X;
        a.E->segment = a.S;
        // X can be null here, for instance when the overflow cap succeeded without making an xbb.
        if (a.X != nullptr) a.X->segment = a.S;
    }
    return status;
}

// Answers the febb of S, making it on the first call. *febb is set even when the status is a
// failure: it then holds whatever the segment has, which may be null.
int BLE_get_seg_febb(BLE_boundary** febb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    if (S->febb != nullptr) {
        *febb = S->febb;
        if (S->xbb != nullptr) return BLE_febb_ok;
        // The new xbb is attached only after the search succeeds. After a failure the segment
        // still has none, so the next call searches again, while the febb is returned all the
        // same.
        BLE_boundary* X = BLE_create_boundary();
        const int status = BLE__find_fxbb(X, failure, H);
        if (status == BLE_febb_ok) {
            X->segment = S;
            S->xbb = X;
        }
        return status;
    }
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    const int status = find_febb(&E, &X, failure, H, S);
    if (status == BLE_febb_ok) {
        // After a rework that closed the chain the outputs were handed out
        // on the way; the segment may hold its febb already.
        if (E != nullptr) {
            // The segment takes the boundary and the boundary points back at it; both links are
            // set together here because find_febb leaves the outputs for S unlinked.
            E->segment = S;
            S->febb = E;
        }
        if (X != nullptr) {
            X->segment = S;
            S->xbb = X;
        }
    }
    *febb = S->febb;
    return status;
}

// ---------------------------------------------------------------------------
// Single blend end blocks
// ---------------------------------------------------------------------------

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FEBB";

node* as_node(void* p) { return static_cast<node*>(p); }
node* surface_of(const FACE_s* f) { return f != nullptr ? f->surface : nullptr; }
HALFEDGE_s* he_of(const BLE_he_data* r) { return r != nullptr ? r->he : nullptr; }
bool blended(HALFEDGE_s* h) { return h != nullptr && BLE_he_is_blended(h); }
// A missing halfedge gives -1 and no call is made; the comparisons in the four-edge test rely on
// getting some number back.
int convexity_of(HALFEDGE_s* h) { return h != nullptr ? BLE_get_he_convexity(h, false) : -1; }

// The edge tolerance of a halfedge's edge; an edge without its own counts
// half the session precision.
double edge_tolerance(const HALFEDGE_s* h)
{
    // Zero leaves a maximum unchanged, so callers can pass a halfedge that may be missing.
    if (h == nullptr || h->edge == nullptr) return 0.0;
    return h->edge->tolerance != NULL_DOUBLE ? h->edge->tolerance : 0.5 * RES_session_linear();
}

// The gradient is written only on success, status 1. A face without a surface counts as a failure,
// which lets callers pass surface_of a missing face directly.
bool unit_gradient(vector* g, node* surface, vector at)
{
    if (surface == nullptr) return false;
    BLE_distance_gradient d{};
    d.point = at;
    d.surface = surface;
    if (BLE_unit_distance_gradient(&d) != 1) return false;
    *g = d.gradient;
    return true;
}

// The foot of p on the surface along its distance gradient.
bool foot_on(vector* foot, node* surface, vector p)
{
    char exact = 0;
    double d = 0.0;
    vector g{};
    const int status = QSU_distance(&exact, &d, &g, nullptr, surface, p, 1, NULL_DOUBLE);
    // Statuses 0 and 3 give no usable distance. Otherwise the foot is the point moved back by its
    // signed distance: for the plane z = 0 and p = (1, 2, 5), the distance 5 and gradient (0, 0,
    // 1) give (1, 2, 0). The sign of the distance makes this work from either side.
    if (status == 0 || status == 3) return false;
    *foot = p - d * g;
    return true;
}

// An fbb without a first or last interval is answered as null, so one test by the caller is enough
// before reading either end.
BLE_boundary* fbb_at(HALFEDGE_s* h, bool at_start)
{
    if (h == nullptr) return nullptr;
    BLE_boundary* fbb = nullptr;
    node* scratch = nullptr;
    if (BLE_get_he_fbb(&fbb, &scratch, h, at_start) != BLE_fbb_ok) return nullptr;
    if (fbb == nullptr || fbb->first == nullptr || fbb->last == nullptr) return nullptr;
    return fbb;
}

// A side range stored in a segment for the length of one call, cleared on
// every exit.
struct stored_side_range {
    BLE_segment* seg = nullptr;
    stored_side_range() = default;
    // A copy would clear the range when it is destroyed, while the original still needs it;
    // copying is therefore ruled out.
    stored_side_range(const stored_side_range&) = delete;
    stored_side_range& operator=(const stored_side_range&) = delete;
    void store(BLE_segment* s, double r)
    {
        seg = s;
        s->range = r;
    }
    ~stored_side_range()
    {
        // The range goes back to unset and not to its former value, so store may be used only on a
        // segment whose range was unset before. The caller tests this.
        if (seg != nullptr) seg->range = NULL_DOUBLE;
    }
};

// Appends the interval from A to B along C (none for a point interval);
// the in-many kind is cut at the curve's middle. At the head of E with
// `at_head`. 1, or 10 when the middle could not be found (the intervals
// are made all the same).
int append_cross(BLE_boundary* E, node* C, vector A, vector B, int type, FACE_s* face, node* other, double T,
                 bool at_head)
{
    int status = BLE_febb_ok;
    cvec start{C, A, NULL_DOUBLE};
    cvec end{C, B, NULL_DOUBLE};
    if (type == BLE_in_many && C != nullptr) {
        REL_cu_est_s estimate{};
        cvec M{};
        int code = 0;
        // The middle of the chord is just the starting guess; relaxing moves it onto the curve, so
        // that the two pieces share a point lying on it.
        const vector mid = 0.5 * (A + B);
        const bool relaxed = REL_est_parm_on_curve(&estimate, C, mid) != nullptr &&
                             REL_to_curve(&M, &code, 0, &estimate, 0);
        // The cut is then made at the chord's middle with no parameter, so that E still runs
        // unbroken from A to B, and the failure is reported through the status.
        if (!relaxed) {
            status = BLE_febb_failure;
            M = cvec{C, mid, NULL_DOUBLE};
        }
        // Pieces added at the head go in backwards. For A to B cut at M, the piece M to B goes in
        // first and A to M is then put in front of it. At the tail, A to M is added first and M to
        // B follows.
        if (at_head) {
            BLE_add_interval(E, &M, &end, nullptr, nullptr, BLE_in_many, other, face, T, true);
            end = M;
        } else {
            BLE_add_interval(E, &start, &M, nullptr, nullptr, BLE_in_many, other, face, T, false);
            start = M;
        }
    }
    BLE_add_interval(E, &start, &end, nullptr, nullptr, type, other, face, T, at_head);
    return status;
}

}  // namespace

// Finds where the piece along a neighbouring blend ends on S's blend surface. Side 1 is the next
// neighbour, side 0 the previous one. With adjust, the fbb of S or its partner is first moved to
// meet the neighbour's. When *found comes back false, *foot is not set and no such piece is
// wanted.
int neighbour_end_point(vector* foot, vector* W, bool* found, BLE_segment** U, HALFEDGE_s* H, BLE_segment* S,
                        HALFEDGE_s* N, int side, bool adjust)
{
    (void)H;
    int status = BLE_febb_ok;
    *found = false;
    *U = nullptr;
    if (N == nullptr || S == nullptr || S->other == nullptr) return BLE_febb_failure;
    BLE_parameters PN{};
    BLE_he_blend_parameters(&PN, N);
    BLE_he_data* RN = BLE_get_he_data(N);
    BLE_boundary* nfbb = fbb_at(N, false);
    if (nfbb == nullptr || RN == nullptr || RN->last == nullptr || RN->last->other == nullptr)
        return BLE_febb_failure;
    BLE_segment* L = RN->last;
    BLE_segment* Lp = L->other;
    *U = side == 1 ? L : Lp;
    BLE_segment* P = S->other;
    if (S->fbb == nullptr || S->fbb->last == nullptr || P->fbb == nullptr || P->fbb->first == nullptr)
        return BLE_febb_failure;

    // The larger of the two segment tolerances decides below whether the fbb ends can be made to
    // meet exactly.
    double tol = S->tolerance != NULL_DOUBLE ? S->tolerance : 0.0;
    if (L->tolerance != NULL_DOUBLE && L->tolerance > tol) tol = L->tolerance;
    // Moves an fbb end onto Y, or coerces Y onto the end's curve.
    const auto move_end = [&](cvec* end, vector Y) {
        // At small tolerance the end takes the neighbour's point itself, and its parameter is
        // unset because it belonged to the old point. At a larger tolerance the point is put onto
        // the end's own curve instead, so *W may differ from Y by up to the tolerance.
        if (RES_is_within_half_precision(tol)) {
            end->pvec = Y;
            end->t = NULL_DOUBLE;
            return true;
        }
        cvec on{};
        if (end->curve == nullptr || !COI_pvec_curve_apprx(&on, Y, end->curve, tol, true)) return false;
        *end = on;
        return true;
    };
    // The neighbour has a free end on this side if its segment there stopped at no halfedge. Only
    // then is the foot computed further down.
    if (side == 1) {
        *found = L->end == nullptr || L->end->he == nullptr;
        if (adjust) {
            if (Lp->fbb == nullptr || Lp->fbb->first == nullptr) return BLE_febb_failure;
            const vector X = S->fbb->last->end.pvec;
            const vector Y = Lp->fbb->first->start.pvec;
            // If the points differ by more than linear precision, the end is about to move off the
            // halfedge where it stopped, so the record of that halfedge is dropped. The comparison
            // has to come before the move.
            if (!BLE__coincide(X, Y, RES_linear()) && S->end != nullptr) S->end->he = nullptr;
            if (!move_end(&S->fbb->last->end, Y)) return BLE_febb_failure;
            *W = S->fbb->last->end.pvec;
        }
    } else {
        *found = Lp->start == nullptr || Lp->start->he == nullptr;
        if (adjust) {
            const vector X = P->fbb->first->start.pvec;
            const vector Y = nfbb->last->end.pvec;
            if (!BLE__coincide(X, Y, RES_linear()) && P->start != nullptr) P->start->he = nullptr;
            if (!move_end(&P->fbb->first->start, Y)) return BLE_febb_failure;
            *W = P->fbb->first->start.pvec;
        }
    }
    if (!*found) return BLE_febb_ok;

    // From here W is the neighbour's own contact point on the face of U, no longer the point that
    // adjust may have written.
    if (side == 1) {
        *W = nfbb->last->end.pvec;
    } else {
        if (Lp->fbb == nullptr || Lp->fbb->first == nullptr) return BLE_febb_failure;
        *W = Lp->fbb->first->start.pvec;
    }
    const double r = side == 1 ? BLE_he_side_range(&PN, N, false, L) : BLE_he_side_range(&PN, N->other, true, Lp);
    node* blend = nullptr;
    bool concave = false;
    if (!BLE__extract_blended_edge(&blend, &concave, S, true)) return BLE_febb_failure;
    vector g{};
    if (!unit_gradient(&g, surface_of(BLE_seg_face(*U)), *W)) status = BLE_febb_failure;
    // The contact point is moved by the side range along the face's gradient and then dropped onto
    // S's blend surface. That foot is the common end of the cross piece and the piece along the
    // neighbour.
    const vector Pt = *W + r * g;
    if (status != BLE_febb_ok) return status;
    if (!foot_on(foot, blend, Pt)) return BLE_febb_failure;
    return BLE_febb_ok;
}

// Ends the blend with a plane through A and B, used by the vertex-blend case from five edges up.
// The piece is the intersection of the blend surface with that plane.
int plane_febb(BLE_boundary* E, node** failure, vector A, vector B, BLE_segment* S, int v, HALFEDGE_s* H, double tA,
               double tB)
{
    (void)v;
    BLE_segment* P = S->other;
    node* blend = nullptr;
    bool concave = false;
    // The blend surface is taken from S if it has one, otherwise from the partner; one of the two
    // is enough.
    if (!BLE__extract_blended_edge(&blend, &concave, S, false) &&
        (P == nullptr || !BLE__extract_blended_edge(&blend, &concave, P, true)))
        return BLE_febb_failure;
    HALFEDGE_s* other = H->other != nullptr ? H->other->backward : nullptr;
    vector gA{}, gB{};
    const bool gradients = P != nullptr && unit_gradient(&gA, surface_of(BLE_seg_face(S)), A) &&
                           unit_gradient(&gB, surface_of(BLE_seg_face(P)), B);
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, H);
    double t0 = 0, t1 = 0, t2 = 0;
    BLE_end_point_tolerances(&t0, &t1, &t2, as_node(H->vertex), H, H->forward != nullptr ? H->forward->other : nullptr,
                             other, tA, tB);
    if (!gradients) return BLE_febb_failure;
    const double rA = BLE_he_side_range(&parameters, H, false, S);
    const double rB = BLE_he_side_range(&parameters, H->other, true, P);
    // Multiplying by the range before normalising keeps its sign, so each direction points to the
    // side on which the blend lies.
    const vector nA = MAT_normalise(rA * gA), nB = MAT_normalise(rB * gB);
    const vector d = MAT_normalise(B - A);
    const vector s = MAT_normalise(nA + nB);
    // The plane holds both the chord and the mean of the two directions. With nA = nB = (0, 0, 1)
    // and B - A along (1, 0, 0), the normal is (0, 1, 0). The plane passes through the chord's
    // middle, and exchanging A and B turns its normal round.
    node* plane = as_node(GDS_create_plane(0.5 * (A + B), MAT_normalise(cross(s, d)), DS_temporary, null_vector));
    return BLE__febb_interval(failure, E, blend, plane, A, B, false, BLE_in_many, nullptr, as_node(other), H, t2, t2,
                              t0, false, false, nullptr, nullptr);
}

namespace {

// What find_single_febb gathers once for both of its cases. A, B, tA and tB are copies from the
// time of gathering: the vertex-blend case may move the fbb ends afterwards and has to read them
// again from F and G.
struct single_end {
    BLE_boundary* E;
    node** fe;
    HALFEDGE_s* H;
    int v;
    BLE_segment* S;
    BLE_segment* P;
    BLE_he_data* R;
    BLE_parameters parameters;
    HALFEDGE_s* Hn;
    HALFEDGE_s* Hp;
    BLE_boundary* F;
    BLE_boundary* G;
    vector A;
    vector B;
    double tA;
    double tB;
    node* blend;
    bool concave;
    int n_edges;
};

// The single-cross case: a straight line, a cross curve, or a circle with
// a piece along the neighbouring blend where one end lies free in a face.
int single_cross(single_end& e)
{
    BLE_segment* S = e.S;
    BLE_segment* P = e.P;
    HALFEDGE_s* end_he = S->end != nullptr ? S->end->he : nullptr;
    HALFEDGE_s* start_he = P->start != nullptr ? P->start->he : nullptr;
    int type = BLE_in_blend;
    FACE_s* face = nullptr;
    HALFEDGE_s* other = nullptr;
    switch (e.v) {
    // The face beyond the stopping halfedge carries the extension. The driver allows type 1 here
    // with exactly one such halfedge, so taking the end's before the start's makes no difference
    // there.
    case 1:
        type = BLE_in_face_ext;
        face = end_he != nullptr   ? BLE__he_face(end_he->other)
               : start_he != nullptr ? BLE__he_face(start_he->other)
                                     : nullptr;
        break;
    case 5:
        type = BLE_in_3s;
        face = e.Hp != nullptr ? BLE__he_face(e.Hp->other) : nullptr;
        other = e.Hp;
        break;
    case 13:
    case 17:
        type = BLE_in_3d;
        other = e.Hp;
        break;
    case 19:
    case 21: other = blended(e.Hn) ? e.Hn : e.Hp; break;
    case 23: other = e.Hn; break;
    // The support is a blended neighbour, the previous before the next. With neither blended it is
    // the halfedge two steps on round the vertex, where each step is a record's forward and then
    // its other.
    case 24: {
        if (blended(e.Hp)) {
            other = e.Hp;
        } else if (blended(e.Hn)) {
            other = e.Hn;
        } else {
            BLE_he_data* f = BLE_he_data_forward(e.R);
            BLE_he_data* f2 = f != nullptr && f->other != nullptr ? BLE_he_data_forward(f->other) : nullptr;
            other = f2 != nullptr ? he_of(f2->other) : nullptr;
        }
        break;
    }
    case 28:
        if (S->next != nullptr) {
            other = e.Hn;
        } else if (e.Hn == nullptr) {
            // Hn is null here when find_single_febb has cleared both neighbours for a three-edge
            // end with a stored range. The piece then lies in a face, found from the record of the
            // segment's reference halfedge.
            type = BLE_in_face;
            BLE_he_data* fr = S->face_he != nullptr ? BLE_get_he_data(S->face_he) : nullptr;
            face = fr != nullptr && fr->other != nullptr ? BLE__he_face(fr->other->he) : nullptr;
        } else {
            // True if four edges meet and the other three all have S's convexity. The partner's
            // free start then ends on the next neighbour's blend; a free end of S, or a previous
            // neighbour without a blend, moves the support one record back.
            const bool four = e.n_edges == 4 && convexity_of(BLE_he_across_next(e.H)) == S->convexity &&
                              convexity_of(BLE_he_across_next_twice(e.H)) == S->convexity &&
                              convexity_of(BLE_previous_he(e.H->other)) == S->convexity;
            type = e.n_edges < 5 ? BLE_in_3d : BLE_in_many;
            other = e.Hp;
            if (four && start_he == nullptr) {
                type = BLE_in_blend;
                other = e.Hn;
            } else if (e.Hp != nullptr && ((e.n_edges == 4 && !blended(e.Hp)) || (end_he == nullptr && four))) {
                BLE_he_data* pr = BLE_get_he_data(e.Hp);
                BLE_he_data* back = pr->other != nullptr ? BLE_he_data_backward(pr->other) : nullptr;
                other = he_of(back);
            }
        }
        break;
    default: return BLE_febb_failure;
    }

    double T = S->tolerance != NULL_DOUBLE ? S->tolerance : 0.0;
    // These types end on the edges where the fbbs stopped, so the cross piece has to be at least
    // as tolerant as those edges.
    if (e.v == 1 || e.v == 19 || e.v == 21 || e.v == 23 || e.v == 24) {
        if (end_he != nullptr) T = std::max(T, edge_tolerance(end_he));
        if (start_he != nullptr) T = std::max(T, edge_tolerance(start_he));
    }

    vector A = e.A, B = e.B;
    node* C = nullptr;
    bool at_head = false;
    if (BLE_seg_blend_type(e.parameters.type, S) == BLE_chamfer) {
        if (e.v == 5) {
            node* vertex_surface = nullptr;
            bool sense = false;
            const bool got = BLE__get_blended_vertex(&vertex_surface, &sense, e.H);
            double t0 = 0, t1 = 0, t2 = 0;
            BLE_end_point_tolerances(&t0, &t1, &t2, as_node(e.H->vertex), e.H, e.Hn, e.Hp, e.tA, e.tB);
            // The interval tolerance is not allowed to fall below the one gathered from the
            // segment.
            t0 = std::max(t0, T);
            if (!got || vertex_surface == nullptr) return BLE_febb_failure;
            return BLE__febb_interval(e.fe, e.E, e.blend, vertex_surface, A, B, !sense, type, face, as_node(other),
                                      e.H, t2, t2, t0, false, false, nullptr, nullptr);
        }
        // The direction is defined because find_single_febb has already turned away ends no longer
        // than the linear precision.
        C = as_node(GDS_create_line(A, MAT_normalise(B - A), DS_temporary));
    } else if (e.v == 28 && S->next == nullptr && (type == BLE_in_3d || type == BLE_in_many) &&
               (end_he == nullptr || start_he == nullptr)) {
        // One end lies free in a face, the other on an edge by another blend.
        const bool free_is_S = end_he == nullptr;
        const vector X = free_is_S ? A : B;
        HALFEDGE_s* K = free_is_S ? start_he : end_he->other;
        BLE_segment* free_seg = free_is_S ? S : P;
        HALFEDGE_s* free_he = free_is_S ? e.H : e.H->other;
        const double r = BLE_he_side_range(&e.parameters, free_he, !free_is_S, free_seg);
        if (K == nullptr) return BLE_febb_failure;
        BLE_he_data* KR = BLE_get_he_data(K);
        node* k_blend = nullptr;
        bool k_concave = false;
        if (KR->last == nullptr || BLE__get_blended_edge(&k_blend, &k_concave, K, KR->last) != 1 || k_blend == nullptr)
            return BLE_febb_failure;
        FACE_s* free_face = BLE_seg_face(free_seg);
        vector N{};
        if (!unit_gradient(&N, surface_of(free_face), X)) return BLE_febb_failure;
        // W is the contact point moved by the side range along the face's gradient. It serves both
        // to find Z and as the centre of the circle further down.
        const vector W = X + r * N;
        vector Z{};
        const BLE_boundary* free_fbb = free_is_S ? e.F : e.G;
        // A degenerate fbb on the free side gives no independent contact, so Z is read from the
        // end of K's own fbb instead of being dropped from W onto K's blend.
        if (free_fbb->type == BLE_degen_bound) {
            const BLE_boundary* kf = free_is_S ? fbb_at(K->other, true) : fbb_at(K, false);
            if (kf == nullptr) return BLE_febb_failure;
            Z = free_is_S ? kf->first->start.pvec : kf->last->end.pvec;
        } else if (!foot_on(&Z, k_blend, W)) {
            return BLE_febb_failure;
        }
        int bound_status = 0;
        node* bound = CNS_blend_bound(&bound_status, e.blend, surface_of(free_face), k_blend, &X, DS_temporary, r, r);
        double t0 = 0, t1 = 0, t2 = 0;
        BLE_end_point_tolerances(&t0, &t1, &t2, as_node(K), e.H, e.Hn, e.Hp, free_is_S ? 0.0 : e.tA,
                                 free_is_S ? e.tB : 0.0);
        // A reversed face and a concave blend each turn the sense round, so the two together
        // cancel.
        bool sense = BLE_face_reversed(free_face);
        if (S->convexity == BLE_concave) sense = !sense;
        const int along = BLE__febb_interval(e.fe, e.E, k_blend, bound, free_is_S ? Z : A, free_is_S ? B : Z, sense,
                                             BLE_in_blend, nullptr, as_node(K), e.H, t1, t2, T, false, false,
                                             nullptr, nullptr);
        if (along != BLE_febb_ok) return along;
        // The piece along K's blend is in E already and covers the part next to the edge. What
        // remains is A to Z, placed at the head, or Z to B, placed after it, so E runs from A to B
        // in both cases.
        if (free_is_S) {
            B = Z;
            at_head = true;
        } else {
            A = Z;
        }
        // The circle lies in the plane through W, A and B, and its normal makes it turn from A
        // towards B. With three edges and a neighbour that is not blended no curve is made, and a
        // point interval closes the gap.
        if (!(e.n_edges == 3 && (!blended(e.Hn) || !blended(e.Hp)))) {
            const vector n = MAT_normalise(cross(A - W, B - W));
            C = as_node(GDS_create_circle(W, n, std::fabs(r), DS_temporary, null_vector));
        } else {
            type = BLE_pnt_3d;
        }
    } else {
        // Declared in this block so that the stored range lasts until the cross curve has been
        // computed and is cleared on the failure return too.
        stored_side_range stored;
        if (BLE_seg_blend_type(e.parameters.type, S) == BLE_var_rad && S->next != nullptr && S->previous == nullptr &&
            S->range == NULL_DOUBLE) {
            int start_type = -1;
            BLE__get_vx_type(&start_type, e.H->other, false);
            if (start_type == 28) stored.store(S, BLE_he_side_range(&e.parameters, e.H, true, S));
        }
        vector Q = B;  // the far end of the cross curve, given
        // Here the cross curve itself is the blend's end, so an end without one cannot be closed
        // and fails.
        if (!BLE_seg_cross_curve(&C, &Q, e.H, S, A, e.parameters, false, true, false, T) || C == nullptr)
            return BLE_febb_failure;
    }
    return append_cross(e.E, C, A, B, type, face, as_node(other), T, at_head);
}

// The boundary surface of a neighbour's blend surface against S's at w,
// for the pieces along the neighbours in the vertex-blend case.
int along_neighbour(single_end& e, BLE_segment* U, HALFEDGE_s* N, double r, vector w, vector from, vector to,
                    double t1, double t2, double t0)
{
    // The neighbour's fbb is asked for just to be sure that it exists; its points come in through
    // the arguments.
    node* u_blend = nullptr;
    bool u_concave = false;
    if (fbb_at(N, false) == nullptr || U == nullptr || !BLE__extract_blended_edge(&u_blend, &u_concave, U, false))
        return BLE_febb_failure;
    FACE_s* u_face = BLE_seg_face(U);
    int status = 0;
    node* bound = CNS_blend_bound(&status, u_blend, surface_of(u_face), e.blend, &w, DS_temporary, r, r);
    // The sense is true for blends of equal convexity and is turned round when the neighbour's
    // face is reversed.
    bool sense = e.S->convexity == U->convexity;
    if (BLE_face_reversed(u_face)) sense = !sense;
    return BLE__febb_interval(e.fe, e.E, e.blend, bound, from, to, sense, BLE_in_blend, nullptr, as_node(N), e.H, t1,
                              t2, t0, false, false, nullptr, nullptr);
}

// The vertex-blend case (types 9 and 27): pieces along the neighbouring
// blends where their ends were found, and the cross piece on the vertex
// blend surface.
int vertex_blend_case(single_end& e)
{
    constexpr const char* routine = "find_single_febb";
    BLE_segment* S = e.S;
    const bool chamfer = e.parameters.type == BLE_chamfer;
    BLE_parameters Pn{}, Pp{};
    if (e.Hn != nullptr) BLE_he_blend_parameters(&Pn, e.Hn);
    if (e.Hp != nullptr) BLE_he_blend_parameters(&Pp, e.Hp);
    const int type = e.n_edges < 5 ? BLE_in_3d : BLE_in_many;
    BLE_he_data* nr = e.Hn != nullptr ? BLE_get_he_data(e.Hn) : nullptr;
    FACE_s* face = nr != nullptr && nr->last != nullptr ? BLE_seg_face(nr->last) : nullptr;
    node* Y = surface_of(face);
    // Asked for type 9 alone, with both neighbours present. Unequal ranges make the cross piece
    // use the vertex blend surface itself, as there is no single range from which to build a
    // boundary surface.
    const bool unequal = e.v == 9 && e.Hn != nullptr && e.Hp != nullptr && ranges_differ(&Pn, e.Hn, &Pp, e.Hp);
    double t0 = 0, t1 = 0, t2 = 0;
    bool found_n = false, found_p = false;
    BLE_segment* Un = nullptr;
    BLE_segment* Up = nullptr;
    vector Xn{}, Wn{}, Xp{}, Wp{};
    bool called_n = false, called_p = false;
    vector A = e.A, B = e.B;
    double tA = e.tA, tB = e.tB;
    int next_status = BLE_febb_ok, cross_status = BLE_febb_ok, previous_status = BLE_febb_ok;

    // A vertex type that could not be found counts as not 28, so the neighbour is then left alone.
    const auto ends_at_28 = [](HALFEDGE_s* h) {
        int t = -1;
        return h != nullptr && BLE__get_vx_type(&t, h, false) == 1 && t == 28;
    };
    if (e.v == 27 && blended(e.Hn)) {
        // With the next neighbour blended, the cross piece does not border its face, so none is
        // recorded.
        face = nullptr;
        if (ends_at_28(e.Hn)) {
            called_n = true;
            const int status = neighbour_end_point(&Xn, &Wn, &found_n, &Un, e.H, S, e.Hn, 1, true);
            if (status != BLE_febb_ok) return status;
        }
    }
    if (found_n) {
        const double r = BLE_he_side_range(&Pn, e.Hn, true, Un);
        BLE_end_point_tolerances(&t0, &t1, &t2, as_node(e.Hn), e.H, e.Hn, nullptr,
                                 S->end != nullptr ? S->end->tol : NULL_DOUBLE, NULL_DOUBLE);
        // The start is read from the fbb again, because neighbour_end_point may have moved that
        // end after e.A was copied. A failure is remembered and reported at the very end, after
        // the other pieces have been tried.
        next_status = along_neighbour(e, Un, e.Hn, r, Wn, e.F->last->end.pvec, Xn, t1, t2, t0);
        // The cross piece now starts at the foot just found. The old end's tolerance does not
        // belong to that point, so it is unset.
        A = Xn;
        tA = NULL_DOUBLE;
    } else if (e.v == 27) {
        A = e.F->last->end.pvec;
        tA = S->end != nullptr ? S->end->tol : NULL_DOUBLE;
    }
    // The previous neighbour's end is found now, because the cross piece needs it as B, but its
    // own piece is added after the cross piece so that the intervals stay in order from A to B.
    if (e.v == 27 && blended(e.Hp) && ends_at_28(e.Hp)) {
        called_p = true;
        const int status = neighbour_end_point(&Xp, &Wp, &found_p, &Up, e.H, S, e.Hp, 0, true);
        if (status != BLE_febb_ok) return status;
    }
    if (found_p) {
        B = Xp;
        tB = NULL_DOUBLE;
    } else if (e.v == 27) {
        B = e.G->first->start.pvec;
        tB = e.P->start != nullptr ? e.P->start->tol : NULL_DOUBLE;
    }

    if (type == BLE_in_3d) {
        HALFEDGE_s* an = BLE_he_across_next(e.H);
        HALFEDGE_s* ant = BLE_he_across_next_twice(e.H);
        const int n = e.n_edges;
        // The vertex blend surface is used for three edges with both neighbours blended, for four
        // edges if the edge two steps across is blended with a convexity unlike the one before it,
        // and for fewer than three. Other ends get a point interval without a curve.
        const bool surface_piece = (n == 4 && blended(ant) && convexity_of(ant) != convexity_of(an)) ||
                                   (n != 3 && n != 4) || (n == 3 && blended(e.Hn) && blended(e.Hp));
        bool point_piece = !surface_piece;
        if (surface_piece) {
            node* D = nullptr;
            bool d_sense = false;
            if (!BLE__get_3d_blend(&D, &d_sense, e.H) || D == nullptr) return BLE_febb_failure;
            node* Q = nullptr;
            if (chamfer && DS_node_type(D) == B_SURFACE_nt) {
                // A copy is taken because its sense may be flipped next, and the vertex blend
                // surface itself must stay as it is.
                Q = GDS_plagiarize(D, DS_temporary);
                // The face is none once the next neighbour's edge is blended;
                // no face counts as not reversed.
                if (d_sense != BLE_face_reversed(face)) GTR_flip_sense(Q);
            } else if (unequal) {
                Q = GDS_plagiarize(D, DS_temporary);
            } else {
                if (e.v == 27) {
                    // Type 27 builds against a blend surface and not a face. With four edges it is
                    // that of the edge two steps across; otherwise it belongs to the neighbour
                    // whose end was not looked up. With neither looked up there is no reference,
                    // and the end fails.
                    HALFEDGE_s* yh = n == 4 ? ant : called_p ? e.Hn : called_n ? e.Hp : nullptr;
                    if (yh == nullptr) return BLE_febb_failure;
                    BLE_he_data* yr = BLE_get_he_data(yh);
                    bool ignored = false;
                    Y = nullptr;
                    if (yr->last == nullptr || BLE__get_blended_edge(&Y, &ignored, yh, yr->last) != 1) Y = nullptr;
                }
                if (Y == nullptr) return BLE_febb_failure;
                REL_two_su_est_s estimate{};
                REL_est_parms_on_surface(&estimate.first, Y, A, 0, NULL_DOUBLE);
                REL_est_parms_on_surface(&estimate.second, e.blend, A, 0, NULL_DOUBLE);
                svec on_y{}, on_s{};
                int relax_status = 0;
                // A is relaxed onto both surfaces to give the boundary construction a point common
                // to them. When that fails, a null point is passed.
                if (!REL_to_two_surfaces(&on_y, &on_s, &relax_status, 1, &estimate)) on_s.pvec = null_vector;
                HALFEDGE_s* nb = called_p ? e.Hp : called_n ? e.Hn : e.Hn;
                BLE_segment* ref = found_p ? (Up != nullptr ? Up->other : nullptr)
                                   : found_n ? Un
                                             : (nb != nullptr ? BLE_get_he_data(nb)->last : nullptr);
                if (nb == nullptr || ref == nullptr || ref->other == nullptr) return BLE_febb_failure;
                double r1 = BLE_he_side_range(&Pn, nb->other, true, ref->other);
                double r2 = BLE_he_side_range(&Pn, nb, false, ref);
                // Type 27 needs both ranges negative whatever their sign was: 2 and -3 become -2
                // and -3.
                if (e.v == 27) {
                    r1 = -std::fabs(r1);
                    r2 = -std::fabs(r2);
                }
                int bound_status = 0;
                Q = CNS_blend_bound(&bound_status, D, Y, e.blend, &on_s.pvec, DS_temporary, r1, r2);
                // No boundary surface is a valid answer and falls back to the point interval. Any
                // other nonzero status is reported and fails the end.
                if (bound_status == CNS_blend_bound_none) {
                    point_piece = true;
                } else if (bound_status != 0 || Q == nullptr) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                               "failed to generate boundary surface $d", bound_status);
                    return BLE_febb_failure;
                }
            }
            if (!point_piece) {
                bool sense = false;
                // For type 9 the sense follows the face and is turned when the vertex blend's
                // sense equals the blend's concavity. For type 27 it is the opposite of the
                // concavity with three edges and equal to the concavity otherwise.
                if (e.v == 9) {
                    sense = BLE_face_reversed(face);
                    if (d_sense == e.concave) sense = !sense;
                } else {
                    sense = !e.concave;
                    if (n != 3) sense = !sense;
                }
                BLE_end_point_tolerances(&t0, &t1, &t2, as_node(e.H->vertex), e.H, e.Hn, e.Hp, tA, tB);
                cross_status = BLE__febb_interval(e.fe, e.E, e.blend, Q, A, B, sense, BLE_in_3d, face, as_node(e.Hp),
                                                  e.H, t1, t2, t0, false, unequal, nullptr, nullptr);
            }
        }
        if (point_piece) {
            const cvec s{nullptr, A, NULL_DOUBLE}, en{nullptr, B, NULL_DOUBLE};
            BLE_add_interval(e.E, &s, &en, nullptr, nullptr, BLE_pnt_3d, as_node(e.Hp), face, t0, false);
        }
    } else {
        cross_status = plane_febb(e.E, e.fe, A, B, S, e.v, e.H, tA, tB);
    }

    if (found_p) {
        const double r = BLE_he_side_range(&Pp, e.Hp, false, Up);
        BLE_end_point_tolerances(&t0, &t1, &t2, as_node(e.Hp), e.H, nullptr, e.Hp, tB,
                                 e.P->start != nullptr ? e.P->start->tol : NULL_DOUBLE);
        previous_status = along_neighbour(e, Up, e.Hp, r, Wp, Xp, e.G->first->start.pvec, t1, t2, t0);
    }
    // When several pieces failed, the first in order along the febb decides the status.
    if (next_status != BLE_febb_ok) return next_status;
    if (cross_status != BLE_febb_ok) return cross_status;
    return previous_status;
}

}  // namespace

// Gathers the neighbours, end points and surfaces of one end, then hands over to the single cross
// or the vertex-blend case by type. Types outside the two lists are failures. It reads both fbbs,
// so they have to be made first, and it adds to E without clearing it.
int find_single_febb(BLE_boundary* E, node** failure, HALFEDGE_s* H, int v, BLE_segment* S)
{
    constexpr const char* routine = "find_single_febb";
    single_end e{};
    e.E = E;
    e.fe = failure;
    e.H = H;
    e.v = v;
    e.S = S;
    e.P = S->other;
    e.R = S->eph != nullptr ? S->eph : BLE__he_record(H);
    if (e.P == nullptr || e.R == nullptr) return BLE_febb_failure;
    BLE_he_blend_parameters(&e.parameters, H);
    BLE_he_data* fwd = BLE_he_data_forward(e.R);
    // At a join inside the chain the neighbour is H's own other; at the vertex it comes from the
    // next record, or is null when there is none.
    e.Hn = S->next != nullptr ? H->other : fwd != nullptr ? he_of(fwd->other) : nullptr;
    e.Hp = e.R->other != nullptr ? he_of(BLE_he_data_backward(e.R->other)) : nullptr;
    // Clearing both neighbours tells the type-28 branch that this piece lies in a face. It applies
    // with exactly three records, a stored range, and a reference halfedge that belongs to the
    // next record.
    if (v == 28 && BLE_count_he_data_round_vertex(e.R, true) == 3 && S->range != NULL_DOUBLE &&
        S->face_he == he_of(fwd))
        e.Hn = e.Hp = nullptr;
    e.F = S->fbb;
    e.G = e.P->fbb;
    if (e.F == nullptr || e.G == nullptr || e.F->last == nullptr || e.G->first == nullptr) return BLE_febb_failure;
    e.A = e.F->last->end.pvec;
    e.B = e.G->first->start.pvec;
    e.tA = S->end != nullptr ? S->end->tol : NULL_DOUBLE;
    e.tB = e.P->start != nullptr ? e.P->start->tol : NULL_DOUBLE;
    e.n_edges = BLE_n_edges_at_he_vertex(H);

    // The cross constructions divide by or normalise B - A, so an end this short stops here. For
    // type 24 it is accepted as degenerate when the cliff is the halfedge next to the end on
    // either side; otherwise it gets a status of its own.
    if (BLE__snapped_length(e.B - e.A) <= RES_linear()) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "zero length febb $=node", as_node(H));
        if (v == 24 && ((S->cliff != nullptr && S->cliff == H->forward) ||
                        (e.P->cliff != nullptr && H->other != nullptr && e.P->cliff == H->other->backward))) {
            E->type = BLE_degen_bound;
            return BLE_febb_ok;
        }
        return BLE_febb_zero_len;
    }
    if (!BLE__extract_blended_edge(&e.blend, &e.concave, S, true) || e.blend == nullptr) return BLE_febb_failure;

    switch (v) {
    case 1:
    case 5:
    case 13:
    case 17:
    case 19:
    case 21:
    case 23:
    case 24:
    case 28: return single_cross(e);
    case 9:
    case 27: return vertex_blend_case(e);
    default: return BLE_febb_failure;
    }
}

// ---------------------------------------------------------------------------
// Many-edge blend end blocks
// ---------------------------------------------------------------------------

namespace {

// The count sizes the scratch arrays, so an implausible ring is turned away before they are set
// up.
constexpr int max_ring = 4096;

// Optional replacements for the region curves and the interval split, shared by every call. Each
// of the two falls back to the normal routine on its own, so a table may fill in just one.
const BLE_many_edge_seams* many_edge_seams = nullptr;

bool region_curves(node** curves, int count, BLE_region_entry* entries)
{
    if (many_edge_seams != nullptr && many_edge_seams->region_curves != nullptr)
        return many_edge_seams->region_curves(curves, count, entries);
    return BLE_vertex_region_curves(curves, count, entries);
}

BLE_interval* split_interval(BLE_interval* interval, vector point, double tolerance)
{
    if (many_edge_seams != nullptr && many_edge_seams->split != nullptr)
        return many_edge_seams->split(interval, point, tolerance);
    return BLE_split_interval(interval, point, tolerance);
}

// The bound makes a ring of intervals end the count just past chain_limit.
int interval_count(const BLE_boundary* b)
{
    int n = 0;
    for (const BLE_interval* i = b->first; i != nullptr && n <= chain_limit; i = i->next) ++n;
    return n;
}

// The gradient of the face's surface at p, turned outward when the face
// is reversed.
bool face_normal(vector* n, const FACE_s* f, vector p)
{
    // Nothing further is done when the gradient fails, so the caller must not use the normal after
    // a false answer.
    if (!unit_gradient(n, surface_of(f), p)) return false;
    if (BLE_face_reversed(f)) *n = -1.0 * *n;
    return true;
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use; passing null brings back the normal
// routines.
void BLE__set_many_edge_seams(const BLE_many_edge_seams* seams) { many_edge_seams = seams; }

// Finds the point that the m points reach by moving one common distance f along their directions,
// then keeps it well on the inner side of each. The directions must be of unit length, as e counts
// m for the sum of their squares. False means no points or a negative distance, and *C is then not
// written.
bool many_edge_centre(vector* C, int m, const vector* p, const vector* u)
{
    if (m < 1) return false;
    vector Sn{0, 0, 0}, Sp{0, 0, 0};
    double Spu = 0.0;
    for (int i = 0; i < m; ++i) {
        Sn = Sn + u[i];
        Sp = Sp + p[i];
        Spu += dot(p[i], u[i]);
    }
    // f minimises the spread of the points p + f u. For (-1, 0, 0) moving along (1, 0, 0) and (1,
    // 0, 0) moving along (-1, 0, 0), both sums are 0, Spu is -2 and e is 2, so f is 1 and the
    // centre is the origin.
    const double e = m - dot(Sn, Sn) / m;
    double f = 0.0;
    // Directions that are all nearly parallel make e vanish, because moving does not bring the
    // points closer. f then stays 0 and the centre is the mean of the points.
    if (std::fabs(e) > 1.5987211554602254e-14) f = (dot(Sn, Sp) / m - Spu) / e;
    if (f < 0.0) return false;
    vector c{0, 0, 0};
    for (int i = 0; i < m; ++i) c = c + (1.0 / m) * (p[i] + f * u[i]);
    for (int round = 0; round < 2; ++round) {
        vector correction{0, 0, 0};
        for (int i = 0; i < m; ++i) {
            // The centre should lie at least a quarter of f ahead of each point along its
            // direction. Every shortfall pushes it along that direction, at most twice over, and
            // the loop ends sooner once the push is within linear precision.
            const double shortfall = dot(c - p[i], u[i]) - 0.25 * f;
            if (shortfall < 0.0) correction = correction + std::fabs(shortfall) * u[i];
        }
        if (BLE__snapped_length(correction) <= RES_linear()) break;
        c = c + correction;
    }
    *C = c;
    return true;
}

// Makes the febbs of all blends round a many-edge vertex in one pass. The end at H goes to E and
// *xbb for the caller to store; the ends of the other blends are stored in their segments, so
// later requests find them ready. Most steps record trouble in ok, and the steps after it are then
// skipped.
int find_many_edge_febbs(BLE_boundary* E, BLE_boundary** xbb, node** failure, HALFEDGE_s* H, BLE_segment* S)
{
    constexpr const char* routine = "find_many_edge_febbs";
    if (xbb != nullptr) *xbb = nullptr;
    BLE_he_data* R = S->eph != nullptr ? S->eph : BLE__he_record(H);
    if (R == nullptr || H->vertex == nullptr) return BLE_febb_failure;
    const int n = BLE_count_he_data_round_vertex(R, true);
    if (n < 1 || n > max_ring) return BLE_febb_failure;

    // 1. The records round the vertex, each with its fbb at the end.
    DS_scratch_array<BLE_he_data*, 16> records(n);
    bool ok = true;
    BLE_he_data* current = R;
    for (int k = 0; k < n; ++k) {
        if (current == nullptr || current->he == nullptr) return BLE_febb_failure;
        records.add(current);
        BLE_boundary* fbb = nullptr;
        node* scratch = nullptr;
        // Asking for each fbb makes sure that it is there before the last segments are read below.
        // After the first failure the requests stop, but the ring is still collected in full.
        if (ok && (BLE_get_he_fbb(&fbb, &scratch, current->he, false) != BLE_fbb_ok || fbb == nullptr ||
                   fbb->first == nullptr))
            ok = false;
        BLE_he_data* forward = BLE_he_data_forward(current);
        // One step round the vertex: the next record in the chain of ends, then its other.
        current = forward != nullptr ? forward->other : nullptr;
    }

    // 2. At most one crossing per blend.
    DS_scratch_array<int, 16> crossings(n);
    int N = n;
    for (int k = 0; k < n; ++k) {
        const BLE_segment* L = records.data()[k]->last;
        int c = 0;
        if (L == nullptr || L->other == nullptr || L->end == nullptr || L->other->start == nullptr) ok = false;
        else if (L->xbb != nullptr && L->xbb->type == BLE_normal_bound) c = interval_count(L->xbb);
        // More than one crossing is not handled, but it is still counted, so that N and the arrays
        // agree.
        if (c > 1) ok = false;
        crossings.add(c);
        N += c;
    }

    // 3. The region entries in ring order.
    DS_scratch_array<BLE_region_entry, 16> entries(N);
    DS_scratch_array<node*, 16> curves(N);
    DS_scratch_array<vector, 16> plane_normals(N);
    // Gives the position of each blend among the entries, since crossings are placed between them.
    // With crossing counts 0, 1, 0, 1, 0 the blends are at 0, 1, 3, 4 and 6, and N is 7.
    DS_scratch_array<int, 16> blend_entry(n);
    vector normal_sum{0, 0, 0};
    for (int k = 0; k < n && ok; ++k) {
        BLE_segment* L = records.data()[k]->last;
        node* blend = nullptr;
        bool concave = false;
        if (!BLE__extract_blended_edge(&blend, &concave, L, false) &&
            !BLE__extract_blended_edge(&blend, &concave, L->other, true)) {
            ok = false;
            break;
        }
        BLE_region_entry entry{};
        entry.concave = L->convexity == BLE_concave;
        entry.setback = L->type == BLE_setback;
        const vector Ak = L->end->pvec, Bk = L->other->start->pvec;
        entry.start = svec{blend, Ak, NULL_DOUBLE, NULL_DOUBLE};
        entry.end = svec{blend, Bk, NULL_DOUBLE, NULL_DOUBLE};
        vector N1{}, N2{}, T1{}, T2{};
        if (!face_normal(&N1, BLE_seg_face(L), Ak) || !face_normal(&N2, BLE_seg_face(L->other), Bk)) {
            ok = false;
            break;
        }
        const BLE_boundary* f = L->fbb;
        const BLE_boundary* g = L->other->fbb;
        if (f == nullptr || f->last == nullptr || g == nullptr || g->first == nullptr) {
            ok = false;
            break;
        }
        cvec at_end = f->last->end, at_start = g->first->start;
        // The tangents at the two fbb ends are needed for the directions below; QCU_tangent
        // answers 0 on success.
        if (QCU_tangent(&T1, &at_end) != 0 || QCU_tangent(&T2, &at_start) != 0) {
            ok = false;
            break;
        }
        // The first fbb arrives at the end while the partner's leaves it. Since cross(N2, T2)
        // equals cross(-T2, N2), the changed order makes both directions come from a tangent
        // pointing towards the end.
        entry.start_direction = MAT_normalise_scaled(cross(T1, N1));
        entry.end_direction = MAT_normalise_scaled(cross(N2, T2));
        vector plane = MAT_normalise_scaled(cross(N1, N2));
        if (entry.concave) plane = -1.0 * plane;
        normal_sum = normal_sum + MAT_normalise_scaled(N1 + N2);
        // Taken before the entry is added, so the size is the index the entry is about to get.
        blend_entry.add(entries.size());
        entries.add(entry);
        curves.add(nullptr);
        plane_normals.add(plane);
        for (int j = 0; j < crossings.data()[k]; ++j) {
            BLE_region_entry x{};
            // A crossing has no blend surface or directions of its own. Its null plane normal is
            // the mark by which step 6 knows that it must compute one.
            x.setback = true;
            x.start_direction = x.end_direction = null_vector;
            entries.add(x);
            curves.add(nullptr);
            plane_normals.add(null_vector);
        }
    }

    // 4. The boundary curves of the region.
    ok = ok && entries.size() == N && region_curves(curves.data(), N, entries.data());

    // 5. The crossing entries take the curves of the crossing intervals.
    for (int k = 0, i = 0; k < n && ok; ++k) {
        // A blend's crossings follow directly after its own entry. Their curves are written after
        // the region call, which was handed the whole array.
        i = blend_entry.data()[k] + 1;
        const BLE_interval* iv = records.data()[k]->last->xbb != nullptr ? records.data()[k]->last->xbb->first : nullptr;
        for (int j = 0; j < crossings.data()[k]; ++j, ++i) {
            if (iv == nullptr)
                ERR_report(module_name, file_label, routine, ERR_severe, 0, "Fail to count number of xbbs correctly");
            curves.data()[i] = iv->start.curve;
            iv = iv->next;
        }
    }

    // 6. A mid-point on every curve, and the plane normals still missing.
    DS_scratch_array<cvec, 16> mids(N);
    DS_scratch_array<vector, 16> ends(2 * N);
    for (int i = 0; i < N && ok; ++i) {
        node* curve = curves.data()[i];
        cvec c0{}, c1{};
        if (curve == nullptr || QCU_cvec_at_parm(&c0, nullptr, 0, 0.0, curve) == 4 ||
            QCU_cvec_at_parm(&c1, nullptr, 0, 1.0, curve) == 4) {
            ok = false;
            break;
        }
        // Two points are added for each curve, so curve i has its ends at 2i and 2i + 1.
        ends.add(c0.pvec);
        ends.add(c1.pvec);
        // With exactly four curves no mid-points are used and mids stays empty; each later use of
        // it is guarded by the same test on N.
        if (N == 4) continue;
        cvec G{};
        REL_cu_est_s estimate{};
        int code = 0;
        const bool relaxed = REL_est_parm_on_curve(&estimate, curve, 0.5 * (c0.pvec + c1.pvec)) != nullptr &&
                             REL_to_curve(&G, &code, 0, &estimate, 0);
        // If the chord's middle cannot be relaxed onto the curve, the middle of its parameter
        // range is used, and the point is evaluated below.
        if (!relaxed) G.t = 0.5;
        const bool unset = plane_normals.data()[i].x == NULL_DOUBLE;
        vector derivatives[2] = {};
        // The curve is evaluated only where something is missing: the point after a failed
        // relaxation, or the derivative when the plane normal is unset.
        if ((unset || !relaxed) &&
            QCU_cvec_at_parm(&G, unset ? derivatives : nullptr, unset ? 1 : 0, G.t, curve) == 4) {
            ok = false;
            break;
        }
        if (unset) {
            vector g{};
            // The surface under a crossing is known only when its curve is one lying on a surface.
            // The cross product with that surface's gradient gives a direction in the surface,
            // square to the curve.
            node* on = DS_node_type(curve) == SP_CURVE_nt ? reinterpret_cast<SP_CURVE_s*>(curve)->surface : nullptr;
            if (on == nullptr || !unit_gradient(&g, on, G.pvec)) {
                ok = false;
                break;
            }
            plane_normals.data()[i] = MAT_normalise_scaled(cross(derivatives[1], g));
            normal_sum = normal_sum + g;
        }
        mids.add(G);
    }

    // 7. The centre of the region; each mid-point turned to face it.
    if (N != 4) {
        if (!ok || mids.size() != N) return BLE_febb_failure;
        DS_scratch_array<vector, 16> points(N);
        for (const cvec& m : mids) points.add(m.pvec);
        vector C{};
        if (!many_edge_centre(&C, N, points.data(), plane_normals.data())) return BLE_febb_failure;
        BLE_vertex_blend* vb =
            static_cast<BLE_vertex_blend*>(DS_find_ephemeral(H->vertex, BLE_vertex_blend_ephemeral));
        // A vertex blend already attached to the vertex is reused and its centre and normal
        // overwritten, so there is one per vertex.
        if (vb == nullptr) vb = BLE__attach_vertex_blend(H->vertex, false, nullptr, NULL_DOUBLE);
        vb->centre = C;
        vb->normal = MAT_normalise_scaled(normal_sum);
        for (int i = 0; i < N && ok; ++i) {
            cvec& G = mids.data()[i];
            vector u{};
            const vector w = MAT_normalise_scaled(C - G.pvec);
            // A mid-point is kept when its tangent makes more than 60 degrees with the line to the
            // centre, a cosine below 0.5. On an arc about the centre the cosine is 0.
            if (QCU_tangent(&u, &G) == 0 && std::fabs(dot(MAT_normalise_scaled(u), w)) < 0.5) continue;
            const vector c0 = ends.data()[2 * i], c1 = ends.data()[2 * i + 1];
            // Replacements must be more than a third of the chord from both ends, so that neither
            // half becomes a sliver: for a chord of 3, more than 1 from each.
            const double third = BLE__snapped_length(c1 - c0) / 3.0;
            bool have_best = false, have_candidate = false;
            double best_cos = 0.0;
            cvec best{}, candidate{};
            for (int j = 1; j <= 7; ++j) {
                cvec p{};
                vector d[2] = {};
                if (QCU_cvec_at_parm(&p, d, 1, j / 8.0, curves.data()[i]) == 4) {
                    ok = false;
                    break;
                }
                if (BLE__snapped_length(p.pvec - c0) <= third || BLE__snapped_length(p.pvec - c1) <= third) continue;
                const double cos = std::fabs(dot(MAT_normalise_scaled(d[1]), MAT_normalise_scaled(C - p.pvec)));
                if (!have_best || cos > best_cos) {
                    have_best = true;
                    best_cos = cos;
                    best = p;
                }
                // Among the seven samples at 1/8 to 7/8 that face the centre, the one nearest to
                // the old mid-point is preferred.
                if (cos < 0.5 && (!have_candidate || BLE__snapped_length(candidate.pvec - G.pvec) >
                                                         BLE__snapped_length(p.pvec - G.pvec))) {
                    have_candidate = true;
                    candidate = p;
                }
            }
            if (!ok) break;
            if (have_candidate) G = candidate;
            else if (have_best) G = best;
            else return BLE_febb_failure;
        }
        if (!ok) return BLE_febb_failure;
    }

    // 8. One tolerance per record from its row of points.
    DS_scratch_array<double, 16> tolerances(n);
    for (int k = 0; k < n; ++k) tolerances.add(0.0);
    if (ok) {
        // A row holds the start, the mid-point if there is one, and the end of a blend's curve.
        // The order has to match the row length passed to the tolerance call.
        const int per_row = N != 4 ? 3 : 2;
        DS_scratch_array<vector, 48> rows(per_row * n);
        for (int k = 0; k < n; ++k) {
            const BLE_segment* L = records.data()[k]->last;
            rows.add(L->end->pvec);
            if (N != 4) rows.add(mids.data()[blend_entry.data()[k]].pvec);
            rows.add(L->other->start->pvec);
        }
        BLE_vertex_edge_tolerances(tolerances.data(), H, per_row, n, rows.data(), n);
    }

    // 9. The febb of every blend round the vertex, and its xbb.
    for (int k = 0; k < n && ok; ++k) {
        BLE_he_data* rec = records.data()[k];
        BLE_segment* L = rec->last;
        const int i = blend_entry.data()[k];
        BLE_he_data* back = rec->other != nullptr ? BLE_he_data_backward(rec->other) : nullptr;
        node* oh = as_node(he_of(back));
        // An xbb made earlier is reused because its crossings belong to this region; a blend
        // without one gets an empty xbb.
        BLE_boundary* X = L->xbb != nullptr ? L->xbb : BLE_create_boundary();
        // The first record is the one asked for, so its febb goes into the caller's boundary and
        // its segment is not touched here.
        BLE_boundary* D = E;
        if (k == 0) {
            if (xbb != nullptr) *xbb = X;
        } else {
            D = BLE_create_boundary();
            D->type = BLE_normal_bound;
        }
        cvec s{}, e{};
        if (QCU_cvec_at_parm(&s, nullptr, 0, 0.0, curves.data()[i]) == 4 ||
            QCU_cvec_at_parm(&e, nullptr, 0, 1.0, curves.data()[i]) == 4) {
            ok = false;
            break;
        }
        const double tol = tolerances.data()[k];
        // The curve is entered as two intervals that share the mid-point, both with the record's
        // one tolerance; with four curves it stays whole.
        if (N != 4) {
            const cvec G = mids.data()[i];
            BLE_add_interval(D, &s, &G, nullptr, nullptr, BLE_in_many, oh, nullptr, tol, false);
            BLE_add_interval(D, &G, &e, nullptr, nullptr, BLE_in_many, oh, nullptr, tol, false);
        } else {
            BLE_add_interval(D, &s, &e, nullptr, nullptr, BLE_in_many, oh, nullptr, tol, false);
        }
        if (N != 4) {
            BLE_interval* iv = X->first;
            for (int j = 0; j < crossings.data()[k] && iv != nullptr; ++j) {
                // The crossing is cut at its own mid-point, which follows the blend's in the entry
                // order, so that it is divided in the same way as the febb.
                BLE_interval* piece = split_interval(iv, mids.data()[i + 1 + j].pvec, tol);
                if (piece == nullptr) {
                    ok = false;  // a failed split leaves the xbb unfinished
                    break;
                }
                // The split puts a new interval after the old one, so the boundary's last pointer
                // must move when the old one was last. The walk goes on behind the new piece and
                // does not cut it again.
                if (piece->next == nullptr) X->last = piece;
                iv = piece->next;
            }
        }
        if (k > 0) {
            D->segment = L;
            X->segment = L;
            L->febb = D;
            L->xbb = X;
        }
    }
    return ok ? BLE_febb_ok : BLE_febb_failure;
}
