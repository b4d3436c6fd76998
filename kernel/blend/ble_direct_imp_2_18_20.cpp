// The general handler of the imprint of one blend interval near a blend
// end, and the handler of ends meeting a neighbouring blend: the
// interval's edge runs between the halfedges found before and after it
// (from the neighbouring imprints, from the partner side where the
// partner's end is of type 28, from the xbb at ends of types 10 and 14, or
// from the neighbouring blend's blocks at ends of types 12, 15 and 25).
//
// Kept true: every link of the partner-side chains is checked before it is
// followed; a broken blend record raises "imprint failure" (class 1, code
// 151), which the blend fix catches, and never dereferences a null link.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// Both handlers reduce their case to a start halfedge, an end halfedge and a face, pass these to
// BLE__imp_interval, and close with BLE__finish_imp. BLE__imp_type_2_18_20 asks the general
// neighbour searches first, except at ends of type 28, and turns to the xbb when a search gives
// null. imp_type_12_15_25 finds the neighbouring record and picks side_0 or side_1, which may
// split a shared vertex before looking for halfedges. State lives in the records, segments and
// intervals, so an interval can use only neighbours that already have an imp or an imprint.
constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_DIRECT_IMP_2_18_20";
constexpr const char* routine = "BLE__imp_type_2_18_20";

// A severe report: it unwinds, so a missing link is never followed.
void broken_record()
{
    ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code, "imprint failure");
}

// Returning the pointer lets checks nest: in must(must(a)->b) the inner link is tested before b is
// read, so a long chain stops at its first null.
template <class T>
T* must(T* p)
{
    if (p == nullptr) broken_record();
    return p;
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }
HALFEDGE_s* other_of(HALFEDGE_s* h) { return h != nullptr ? h->other : nullptr; }
// The -1 for an absent record or segment equals none of the types compared below, so such an end
// takes the ordinary path instead of raising a report.
int end_type(const BLE_he_data* r) { return r != nullptr && r->last != nullptr ? r->last->vxt : -1; }

// The blend record of the halfedge an interval's `other` names.
BLE_he_data* record_across(const BLE_interval* I) { return must(BLE__he_record(must(as_he(I->other)))); }

// Step 1's exception: the start halfedge from the partner side.
HALFEDGE_s* start_from_partner(BLE_segment* S)
{
    BLE_segment* SP = must(S->other);
    BLE_interval* last = must(must(SP->ebb)->last);
    // The partner's end block must hold at least two intervals; with only one, previous is null
    // and the report is raised.
    BLE_interval* J = must(last->previous);
    BLE_interval* K = must(must(must(record_across(J)->last)->sbb)->last);
    bool stepped = false;
    // When the interval reached lies in a blend itself, one more record is crossed to find the one
    // to use. The hop is made once, not repeated.
    if (K->type == BLE_in_blend) {
        BLE_segment* first = must(record_across(K)->first);
        K = must(must(must(first->other)->ebb)->last);
        stepped = true;
    }
    HALFEDGE_s* P = BLE__imprinted_he(K);
    // After the extra hop the halfedge is used as it is; otherwise two backward steps follow, each
    // taken from the other side of an edge. A null P is handed back without a report, unlike a
    // broken link.
    if (stepped || P == nullptr) return P;
    HALFEDGE_s* before = must(BLE_previous_he(must(P->other)));
    return BLE_previous_he(must(before->other));
}

// Step 3's exception: the end halfedge from the partner side.
HALFEDGE_s* end_from_partner(BLE_segment* S)
{
    // The search starts from the segment's own ebb, where start_from_partner starts from the
    // partner's, and runs from the first interval forward.
    BLE_interval* first = must(must(S->ebb)->first);
    BLE_interval* J = must(first->next);
    BLE_segment* last = must(record_across(J)->last);
    BLE_interval* K = must(must(must(last->other)->sbb)->first);
    bool stepped = false;
    if (K->type == BLE_in_blend) {
        K = must(must(must(record_across(K)->last)->ebb)->first);
        stepped = true;
    }
    HALFEDGE_s* N = BLE__imprinted_he(K);
    if (stepped || N == nullptr) return N;
    // Only one step is taken here, against two at the start, and the result is the opposite
    // halfedge of the one after.
    HALFEDGE_s* after = must(BLE_next_he(must(N->other)));
    return after->other;
}

}  // namespace

// An old halfedge named by imp takes precedence over a new one in imprint. The result is null for
// a null interval and for one with neither, so callers must allow for it.
HALFEDGE_s* BLE__imprinted_he(const BLE_interval* interval)
{
    if (interval == nullptr) return nullptr;
    if (interval->imp != nullptr) return BLE__old_halfedge(interval->imp);
    return as_he(interval->imprint);
}

bool BLE__finish_imp(int result, HALFEDGE_s* new_region)
{
    if (new_region == nullptr) return result != 0;
    // The singular vertices are added only after a nonzero result, and a failure to add them makes
    // the whole imprint fail.
    return result != 0 && add_singular_vertices(new_region);
}

bool BLE__imp_type_2_18_20(HALFEDGE_s* H, BLE_interval* B, BLE_segment* S)
{
    BLE_he_data* R = must(BLE__he_record(H));
    must(S);
    const int T = end_type(R);
    const int U = end_type(R->other);
    // The null test matters: without it an interval with no owner would match a segment that has
    // no sbb.
    const bool in_sbb = S->sbb != nullptr && B->owner == S->sbb;
    const bool in_ebb = S->ebb != nullptr && B->owner == S->ebb;

    HALFEDGE_s* P = nullptr;
    // The partner route needs the very first interval of the first segment's sbb; an interval with
    // a previous one, or a later segment, uses the general search.
    if (B->previous == nullptr && in_sbb && S->previous == nullptr && U == 28)
        P = start_from_partner(S);
    else
        P = BLE__prev_he(H, B, false);
    // The xbb is a fallback, tried only when the search gave nothing. P can still be null
    // afterwards if the xbb interval has no halfedge.
    if (B->previous == nullptr && P == nullptr && T == 14 && in_ebb && S->next == nullptr) {
        BLE_interval* X = S->xbb != nullptr ? S->xbb->first : nullptr;
        if (X == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code,
                       "should be an xbb interval at type 14 vertex");
        P = other_of(BLE__imprinted_he(X));
    }

    HALFEDGE_s* N = nullptr;
    if (B->next == nullptr && in_sbb && S->next == nullptr && T == 28)
        N = end_from_partner(S);
    else
        N = BLE__next_he(H, B, P, false);
    if (B->next == nullptr && N == nullptr && T == 10 && in_ebb && S->next == nullptr) {
        BLE_interval* X = S->xbb != nullptr ? S->xbb->last : nullptr;
        if (X == nullptr)
            ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code,
                       "should be an xbb interval at type 14 vertex");
        HALFEDGE_s* o = other_of(BLE__imprinted_he(X));
        // The end is the halfedge before the opposite one, whereas the type 14 start uses the
        // opposite halfedge itself.
        N = o != nullptr ? o->backward : nullptr;
    }

    HALFEDGE_s* region = nullptr;
    const int result = BLE__imp_interval(&region, B->face, B, H, P, N, false);
    return BLE__finish_imp(result, region);
}

// ---------------------------------------------------------------------------
// Ends where the blend meets the blend of a neighbouring halfedge (vertex
// types 12, 15 and 25): the neighbouring record's end block and side blocks
// give the halfedges, after the vertex the two blends share is split.
// ---------------------------------------------------------------------------

namespace {

constexpr const char* routine_12_15_25 = "imp_type_12_15_25";

void severe_12_15_25(const char* text)
{
    ERR_report(module_name, file_label, routine_12_15_25, ERR_severe, BLE_imprint_failure_code, text);
}

// Unlike BLE__imprinted_he, this ignores imprint: an interval that has only a new halfedge gives
// null here.
HALFEDGE_s* old_of(const BLE_interval* I)
{
    return I != nullptr && I->imp != nullptr ? BLE__old_halfedge(I->imp) : nullptr;
}

// Splits the vertex at which W and V end; the new vertex takes a copy of
// the old one's point and its tolerance.
void split_shared_vertex(HALFEDGE_s* W, HALFEDGE_s* V)
{
    // The old vertex is remembered before the split, since it is the only means of telling
    // afterwards which end of the returned halfedge is the new one.
    VERTEX_s* old = must(W->vertex);
    HALFEDGE_s* fin = must(EUL_split_vertex(W, V));
    VERTEX_s* fresh = fin->vertex != old ? fin->vertex : (fin->other != nullptr ? fin->other->vertex : nullptr);
    if (fresh == nullptr || fresh == old) return;
    // A second point is created rather than the old one attached, so the two vertices do not share
    // one point node.
    if (old->point != nullptr)
        MOD_attach_geometry(reinterpret_cast<node*>(fresh),
                            reinterpret_cast<node*>(EUL_create_point(old->point->pvec, DS_permanent)), 1);
    // NULL_DOUBLE marks a vertex without a tolerance of its own; the new vertex is then left as
    // the split made it.
    if (old->tolerance != NULL_DOUBLE) {
        DS_log_if_old(reinterpret_cast<node*>(fresh));
        fresh->tolerance = old->tolerance;
    }
}

// Walks by letters: o is other, f is forward, and any other letter is backward. For example "fo"
// gives h->forward->other. A null met on the way or at the end raises the report.
HALFEDGE_s* chain(HALFEDGE_s* h, const char* steps)
{
    for (const char* s = steps; *s != '\0'; ++s) {
        must(h);
        h = *s == 'o' ? h->other : *s == 'f' ? h->forward : h->backward;
    }
    return must(h);
}

// Imprints B when the neighbour's end block supplies its start. If the partner segment's start has
// a halfedge, the first interval of E guides the search; otherwise E is scanned for a blend
// interval and S2 gives the end. S1 may be null, S2 may not.
bool side_0(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B, BLE_boundary* E, BLE_boundary* S1, BLE_boundary* S2,
            BLE_segment* L)
{
    BLE_segment* LP = must(L->other);
    HALFEDGE_s* region = nullptr;
    int result = 0;
    if (LP->start != nullptr && LP->start->he != nullptr) {
        BLE_interval* F = must(E->first);
        BLE_interval* s1_last = S1 != nullptr ? S1->last : nullptr;
        HALFEDGE_s* X = old_of(S2->first);
        HALFEDGE_s* Y = old_of(s1_last);
        // The split is made only if the two old edges really meet in one vertex; the halfedges
        // passed depend on whether the end block already has an imprinted edge there.
        if (X != nullptr && Y != nullptr && X->other != nullptr && X->other->vertex == Y->vertex)
            split_shared_vertex(chain(Y, "obob"), F->imprint != nullptr ? chain(Y, "fo") : Y);
        HALFEDGE_s* G = F->imprint != nullptr ? as_he(F->imprint) : old_of(s1_last);
        // G guides the search for N in every case, but becomes the start only if F is imprinted or
        // lies in a blend; otherwise the interval is imprinted with a null start.
        HALFEDGE_s* start = F->imprint != nullptr || F->type == BLE_in_blend ? G : nullptr;
        HALFEDGE_s* N = BLE__next_he(H, B, G, false);
        // Nothing has been split on this return: a null S1 leaves Y null, which rules the split
        // out.
        if (F->imprint == nullptr && S1 == nullptr) return false;
        FACE_s* face = BLE__he_face(N);
        if (face == nullptr) face = BLE__he_face(start);
        // This last search, with the flag set, serves only to find a face; its halfedge is not
        // used as the end.
        if (face == nullptr) face = BLE__he_face(BLE__next_he(H, B, G, true));
        result = BLE__imp_interval(&region, face, B, H, start, N, false);
    } else {
        HALFEDGE_s* X = old_of(S2->first);
        HALFEDGE_s* start = nullptr;
        bool found = false;
        int n = 0;
        // Scans backward for the interval just before a blend interval. With a, b, c, d and c in a
        // blend, c is tried first and fails because d is not; b then matches and its imprint is
        // the start. The count bounds a chain that loops.
        for (BLE_interval* I = E->last != nullptr ? E->last->previous : nullptr; I != nullptr && n < 100000;
             I = I->previous, ++n)
            if (I->next != nullptr && I->next->type == BLE_in_blend) {
                start = as_he(I->imprint);
                found = true;
                break;
            }
        // The report unwinds, so X is set when its backward link is read. A match whose imprint is
        // null is not reported and gives a null start.
        if (X == nullptr || !found) severe_12_15_25("adjacent intervals not imprinted");
        HALFEDGE_s* end = X->backward;
        FACE_s* face = BLE__he_face(end);
        if (face == nullptr) face = BLE__he_face(start);
        result = BLE__imp_interval(&region, face, B, H, start, end, false);
        if (B->imprint != nullptr && merged != nullptr)
            LIS_append_integer(merged, DS_tag_of_node(as_he(B->imprint)->vertex));
    }
    bool ok = BLE__finish_imp(result, region);
    // The vertex is moved to B's end point only where neither B nor the next interval runs along
    // an old edge; a failed move fails the imprint.
    if (ok && B->next != nullptr && B->next->imp == nullptr && B->imp == nullptr && B->imprint != nullptr)
        ok = BLE__move_vertex_geom(as_he(B->imprint), B->end.pvec);
    return ok;
}

// Works from the other end of the block: the last interval of E gives the end halfedge, and the
// general search gives the start. The choice of branch rests on L's own end, not on the partner's
// start as in side_0.
bool side_1(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B, BLE_boundary* E, BLE_boundary* S1, BLE_boundary* S2,
            BLE_segment* L)
{
    HALFEDGE_s* region = nullptr;
    int result = 0;
    if (L->end != nullptr && L->end->he != nullptr) {
        BLE_interval* s1_first = S1 != nullptr ? S1->first : nullptr;
        BLE_interval* e_last = E->last;
        HALFEDGE_s* X = old_of(S2->last);
        HALFEDGE_s* Y = old_of(s1_first);
        // Here the shared vertex is compared across Y, not across X, since the blocks meet at
        // their opposite ends.
        if (X != nullptr && Y != nullptr && Y->other != nullptr && X->vertex == Y->other->vertex) {
            const bool plain = e_last == nullptr || e_last->imprint == nullptr;
            split_shared_vertex(plain ? chain(Y, "b") : chain(Y, "bob"), chain(Y, "ofo"));
        }
        // The end stays null when the last interval is neither imprinted nor in a blend; the
        // imprint then goes ahead with the start alone.
        HALFEDGE_s* end = nullptr;
        if (e_last != nullptr && e_last->imprint != nullptr) {
            end = as_he(e_last->imprint)->backward;
        } else if (e_last != nullptr && e_last->type == BLE_in_blend) {
            if (S1 == nullptr) return false;
            HALFEDGE_s* old = old_of(s1_first);
            end = old != nullptr ? old->backward : nullptr;
        }
        HALFEDGE_s* P = BLE__prev_he(H, B, false);
        FACE_s* face = BLE__he_face(P);
        if (face == nullptr) face = BLE__he_face(end);
        if (face == nullptr) face = BLE__he_face(BLE__prev_he(H, B, true));
        result = BLE__imp_interval(&region, face, B, H, P, end, false);
    } else {
        HALFEDGE_s* start = old_of(S2->last);
        HALFEDGE_s* end = nullptr;
        bool found = false;
        int n = 0;
        // Scans forward for the interval just after a blend interval: with a, b, c, d and b in a
        // blend, c matches and the halfedge before its imprint is the end.
        for (BLE_interval* I = E->first != nullptr ? E->first->next : nullptr; I != nullptr && n < 100000;
             I = I->next, ++n)
            if (I->previous != nullptr && I->previous->type == BLE_in_blend) {
                end = I->imprint != nullptr ? as_he(I->imprint)->backward : nullptr;
                found = true;
                break;
            }
        if (start == nullptr || !found) severe_12_15_25("adjacent intervals not imprinted");
        FACE_s* face = BLE__he_face(start);
        if (face == nullptr) face = BLE__he_face(end);
        result = BLE__imp_interval(&region, face, B, H, start, end, false);
        if (B->imprint != nullptr && merged != nullptr) {
            HALFEDGE_s* imprint = as_he(B->imprint);
            HALFEDGE_s* first = imprint->edge != nullptr ? imprint->edge->halfedge : nullptr;
            if (first != nullptr) {
                // The vertex is chosen from the edge's first halfedge by the imprint's sense: for
                // '+' it is that of the opposite halfedge, otherwise that of the first one. The
                // tag goes to the caller's list.
                VERTEX_s* v = imprint->sense == '+' ? (first->other != nullptr ? first->other->vertex : nullptr)
                                                    : first->vertex;
                if (v != nullptr) LIS_append_integer(merged, DS_tag_of_node(v));
            }
        }
    }
    return BLE__finish_imp(result, region);
}

}  // namespace

// C selects the side: the dispatch passes 1 for type 12 and 0 for type 15, and for type 25 decides
// by which neighbour of B lies in a blend, looking at the next one first. False means a needed
// block is absent; a broken link between records raises the report instead.
bool imp_type_12_15_25(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B, int T, int C)
{
    BLE_he_data* R = must(BLE__he_record(H));
    BLE_he_data* M = nullptr;
    // The neighbour is reached differently by type: 12 goes through the partner and back, 15 goes
    // forward and across, and the remaining case does the forward and across step twice.
    if (T == 12)
        M = must(must(R->other)->backward);
    else if (T == 15)
        M = must(must(R->forward)->other);
    else
        M = must(must(must(must(R->forward)->other)->forward)->other);
    BLE_segment* K = must(M->last);
    BLE_segment* L = must(R->last);
    BLE_boundary* E = K->ebb;
    if (E == nullptr) return false;
    // The two sides take their blocks crosswise: side 0 uses the neighbour's own sbb and the sbb
    // of L's partner, side 1 the sbb of the neighbour's partner and L's own.
    if (C == 0) {
        BLE_boundary* S2 = must(L->other)->sbb;
        if (S2 == nullptr) return false;
        return side_0(merged, H, B, E, K->sbb, S2, L);
    }
    BLE_boundary* S2 = L->sbb;
    if (S2 == nullptr) return false;
    return side_1(merged, H, B, E, must(K->other)->sbb, S2, L);
}
