// BLE_SHEET: the bookkeeping of blend sheets: the module-wide queue of
// sheet positions still to be walked, the test whether a segment's sheet is
// still to be made (read from the sheet halfedges its blocks already hold),
// and the replacement of sheet halfedges in every block of a body when an
// edge of a sheet goes away.
//
// Kept true:
// - the queue is first in, first out; a queued position's `next` is null
//   until another is queued behind it, and an empty queue has both ends
//   null;
// - an interval changed by a replacement never shares a permanent curve:
//   its start and end take a copy;
// - walks over blend records, chains and blocks are bounded.
#include "kernel/blend/ble.h"

#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SHEET";
constexpr int code_sheet = 152;
constexpr int chain_limit = 1 << 20;

BLE_sheet_pos* queue_head = nullptr;
BLE_sheet_pos* queue_tail = nullptr;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

template <class... Args>
void severe(const char* routine, const char* message, const Args&... args)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code_sheet, message, args...);
}

BLE_interval* first_non_point(BLE_boundary* b)
{
    int n = 0;
    for (BLE_interval* I = b->first; I != nullptr && n < chain_limit; I = I->next, ++n)
        if (I->type != BLE_pnt_face && I->type != BLE_pnt_face_ext) return I;
    return nullptr;
}

bool is_permanent(const node* n)
{
    return n != nullptr && DS_header_kind(*DS__header_of(n)) <= DS_kind_mod;
}

// The point kind an sbb interval becomes when its sheet edge goes away.
int point_kind_of(int type)
{
    switch (type) {
    case BLE_in_face_ext: return BLE_pnt_face_ext;
    case BLE_in_blend: return BLE_pnt_blend;
    case BLE_in_3s: return BLE_pnt_3s;
    case BLE_in_3d: return BLE_pnt_3d;
    default: return BLE_pnt_face;
    }
}

// Replaces A and B in the block's sheet halfedges; see
// `update_interval_sheets`.
void replace_in_block(BLE_boundary* b, node* A, node* B, node* for_A, node* for_B, bool side_block, bool keep)
{
    if (b == nullptr) return;
    int n = 0;
    for (BLE_interval* I = b->first; I != nullptr && n < chain_limit; I = I->next, ++n) {
        bool changed = false;
        for (node** slot : {&I->sheet, &I->sheet_o}) {
            if (*slot == nullptr) continue;
            if (*slot == A) {
                *slot = for_A;
                changed = true;
            } else if (*slot == B) {
                *slot = for_B;
                changed = true;
            }
        }
        if (!changed) continue;
        if (is_permanent(I->start.curve)) {
            node* copy = GDS_plagiarize(I->start.curve, DS_temporary);
            I->start.curve = copy;
            I->end.curve = copy;
        }
        if (side_block && !keep) I->type = point_kind_of(I->type);
    }
}

}  // namespace

void BLE__clear_sheet_queue()
{
    queue_head = nullptr;
    queue_tail = nullptr;
}

BLE_sheet_pos* BLE__queue_sheet_pos(BLE_sheet_pos* pos)
{
    pos->next = nullptr;
    if (queue_tail == nullptr)
        queue_head = pos;
    else
        queue_tail->next = pos;
    queue_tail = pos;
    return pos;
}

BLE_sheet_pos* BLE__next_sheet_pos()
{
    BLE_sheet_pos* pos = queue_head;
    if (pos == nullptr) return nullptr;
    queue_head = pos->next;
    if (queue_head == nullptr) queue_tail = nullptr;
    return pos;
}

bool BLE__not_processed(HALFEDGE_s* he, BLE_segment* seg)
{
    const char* routine = "BLE__not_processed";
    BLE_boundary* sbb = seg->sbb;
    if (sbb == nullptr) {
        severe(routine, "failed to get sbb for $=node", as_node(he));
        return false;
    }
    if (sbb->type != BLE_degen_bound) {
        BLE_interval* I = first_non_point(sbb);
        if (I != nullptr) return I->sheet == nullptr;
    }
    BLE_boundary* ebb = seg->ebb;
    if (ebb == nullptr) {
        severe(routine, "failed to get ebb for $=node", as_node(he));
        return false;
    }
    if (ebb->type == BLE_degen_bound) {
        ebb = seg->other != nullptr ? seg->other->ebb : nullptr;
        if (ebb == nullptr || ebb->type == BLE_degen_bound) {
            severe(routine, "both ebbs and a sbb both degenerate for $=node", as_node(he));
            return false;
        }
    }
    if (ebb->type == BLE_normal_bound) return ebb->first == nullptr || ebb->first->sheet == nullptr;
    BLE_boundary* other_sbb = seg->other != nullptr ? seg->other->sbb : nullptr;
    if (other_sbb == nullptr) {
        severe(routine, "failed to get sbb for other $=node", as_node(he->other));
        return false;
    }
    if (other_sbb->type == BLE_degen_bound) {
        severe(routine, "both sbb's are degenerate");
        return false;
    }
    return other_sbb->first == nullptr || other_sbb->first->sheet == nullptr;
}

bool ring_interval(const BLE_interval* interval)
{
    if (!BLE__coincide(interval->start.pvec, interval->end.pvec, RES_linear())) return false;
    return interval->imp == nullptr || interval->imp->type != IFA_point;
}

void update_interval_sheets(node* body, HALFEDGE_s* A, HALFEDGE_s* B, bool keep)
{
    node* for_A = keep && B != nullptr ? as_node(B->other) : nullptr;
    node* for_B = keep && A != nullptr ? as_node(A->other) : nullptr;
    LIST_s* attribs = ASS_attribs_of_part(body, BLE_blend_attdef());
    const int n = attribs != nullptr ? LIS_length(attribs) : 0;
    for (int i = 1; i <= n; ++i) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(attribs, i));
        if (a == nullptr || ASS_field_length(a, 1) < 1 || a->owner == nullptr) continue;
        if (DS_node_type(a->owner) != EDGE_nt) continue;
        EDGE_s* edge = reinterpret_cast<EDGE_s*>(a->owner);
        for (HALFEDGE_s* he : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr}) {
            const BLE_he_data* rec = BLE__he_record(he);
            int m = 0;
            for (BLE_segment* s = rec != nullptr ? rec->first : nullptr; s != nullptr && m < chain_limit;
                 s = s->next, ++m) {
                if (s->type == BLE_unblended) continue;
                replace_in_block(s->sbb, as_node(A), as_node(B), for_A, for_B, true, keep);
                replace_in_block(s->ebb, as_node(A), as_node(B), for_A, for_B, false, keep);
            }
        }
    }
    if (attribs != nullptr) LIS_free(attribs);
}
