// The general handler of the imprint of one blend interval near a blend
// end: the interval's edge runs between the halfedges found before and
// after it (from the neighbouring imprints, from the partner side where the
// partner's end is of type 28, or from the xbb at ends of types 10 and 14).
//
// Kept true: every link of the partner-side chains is checked before it is
// followed; a broken blend record raises "imprint failure" (class 1, code
// 151), which the blend fix catches, and never dereferences a null link.
#include "kernel/blend/ble.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_DIRECT_IMP_2_18_20";
constexpr const char* routine = "BLE__imp_type_2_18_20";

// A severe report: it unwinds, so a missing link is never followed.
void broken_record()
{
    ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code, "imprint failure");
}

template <class T>
T* must(T* p)
{
    if (p == nullptr) broken_record();
    return p;
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }
HALFEDGE_s* other_of(HALFEDGE_s* h) { return h != nullptr ? h->other : nullptr; }
int end_type(const BLE_he_data* r) { return r != nullptr && r->last != nullptr ? r->last->vxt : -1; }

// The blend record of the halfedge an interval's `other` names.
BLE_he_data* record_across(const BLE_interval* I) { return must(BLE__he_record(must(as_he(I->other)))); }

// Step 1's exception: the start halfedge from the partner side.
HALFEDGE_s* start_from_partner(BLE_segment* S)
{
    BLE_segment* SP = must(S->other);
    BLE_interval* last = must(must(SP->ebb)->last);
    BLE_interval* J = must(last->previous);
    BLE_interval* K = must(must(must(record_across(J)->last)->sbb)->last);
    bool stepped = false;
    if (K->type == BLE_in_blend) {
        BLE_segment* first = must(record_across(K)->first);
        K = must(must(must(first->other)->ebb)->last);
        stepped = true;
    }
    HALFEDGE_s* P = BLE__imprinted_he(K);
    if (stepped || P == nullptr) return P;
    HALFEDGE_s* before = must(BLE_previous_he(must(P->other)));
    return BLE_previous_he(must(before->other));
}

// Step 3's exception: the end halfedge from the partner side.
HALFEDGE_s* end_from_partner(BLE_segment* S)
{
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
    HALFEDGE_s* after = must(BLE_next_he(must(N->other)));
    return after->other;
}

}  // namespace

HALFEDGE_s* BLE__imprinted_he(const BLE_interval* interval)
{
    if (interval == nullptr) return nullptr;
    if (interval->imp != nullptr) return BLE__old_halfedge(interval->imp);
    return as_he(interval->imprint);
}

bool BLE__finish_imp(int result, HALFEDGE_s* new_region)
{
    if (new_region == nullptr) return result != 0;
    return result != 0 && add_singular_vertices(new_region);
}

bool BLE__imp_type_2_18_20(HALFEDGE_s* H, BLE_interval* B, BLE_segment* S)
{
    BLE_he_data* R = must(BLE__he_record(H));
    must(S);
    const int T = end_type(R);
    const int U = end_type(R->other);
    const bool in_sbb = S->sbb != nullptr && B->owner == S->sbb;
    const bool in_ebb = S->ebb != nullptr && B->owner == S->ebb;

    HALFEDGE_s* P = nullptr;
    if (B->previous == nullptr && in_sbb && S->previous == nullptr && U == 28)
        P = start_from_partner(S);
    else
        P = BLE__prev_he(H, B, false);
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
        N = o != nullptr ? o->backward : nullptr;
    }

    HALFEDGE_s* region = nullptr;
    const int result = BLE__imp_interval(&region, B->face, B, H, P, N, false);
    return BLE__finish_imp(result, region);
}
