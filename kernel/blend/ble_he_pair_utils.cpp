// BLE_HE_PAIR_UTILS: halfedge point pairs of face blends. A pair records
// where a blend's boundary meets a halfedge on either face: both contact
// points, the ball centre and per side a type saying where the point lies
// and whether the boundary enters or leaves the face there.
//
// Pairs of one face pair form a doubly linked list; no walk here is longer
// than the bound below, so a damaged list cannot hang the blend.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/base/utl_print_tables.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_HE_PAIR_UTILS";
constexpr int list_limit = 1 << 20;

// The comparison tolerance of a pair: the session precision when half its
// tolerance (null counted) is within half the session precision.
double pair_tolerance(const BLE_he_point_pair* p)
{
    if (p->tolerance == NULL_DOUBLE || RES_is_within_half_precision(0.5 * p->tolerance)) return RES_session_linear();
    return p->tolerance;
}

bool entry_is_crossing(int e) { return e == BLE_enter || e == BLE_leave; }

// Merges the entry and count of one side of the new pair into the existing.
// True when the two entries differed.
bool merge_entries(BLE_he_type* b, const BLE_he_type* d)
{
    if (b->entry == BLE_unset) {
        b->entry = d->entry;
        b->count = d->count;
        return false;
    }
    if (d->entry == BLE_unset) return false;
    if (b->entry == d->entry) {
        b->count += d->count;
        return false;
    }
    if (b->entry == BLE_touch) {
        b->entry = d->entry;
        b->count += d->count;
        return true;
    }
    if (d->entry == BLE_touch) return true;
    b->count -= d->count;
    if (b->count == 0) {
        b->entry = BLE_touch;
    } else if (b->count < 0) {
        b->entry = d->entry;
        b->count = -b->count;
    }
    return true;
}

char* print_he_type(char* out, const char*, const UTL_arg& value)
{
    const auto* t = static_cast<const BLE_he_type*>(value.pointer);
    out = UTL_sprintf(out, "BLE_he_type \n");
    if (t == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "position $BLE_he_position, entry $BLE_entry\n", t->position, t->entry);
    return UTL_sprintf(out, "coi $p, vx $p\n", static_cast<const void*>(t->coi), static_cast<const void*>(t->vx));
}

char* print_he_point_pair(char* out, const char*, const UTL_arg& value)
{
    const auto* p = static_cast<const BLE_he_point_pair*>(value.pointer);
    out = UTL_sprintf(out, "BLE_he_point_pair $p\n", value.pointer);
    if (p == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "next $p, previous $p \n", static_cast<const void*>(p->next),
                      static_cast<const void*>(p->previous));
    out = UTL_sprintf(out, "left pv $v\n", p->pv[0]);
    out = UTL_sprintf(out, "right pv $v\n", p->pv[1]);
    out = UTL_sprintf(out, "left halfedge $=node\n", p->he[0]);
    out = UTL_sprintf(out, "right halfedge $=node\n", p->he[1]);
    out = UTL_sprintf(out, "entry type $BLE_entry,  used $l, valid $l\n", p->entry, p->used, p->valid);
    out = UTL_sprintf(out, "  parameter $f\n", p->parameter);
    out = UTL_sprintf(out, "spine dir $BLE_sp_dir\n", p->spine_dir);
    out = UTL_sprintf(out, "left type $BLE_he_type", static_cast<const void*>(p->type[0]));
    return UTL_sprintf(out, "right type $BLE_he_type", static_cast<const void*>(p->type[1]));
}

constexpr int pointer_size = static_cast<int>(sizeof(void*));

constexpr UTL_escape_entry pair_printers[] = {
    {"BLE_he_type", &print_he_type, pointer_size, UTL_kind_pointer},
    {"BLE_he_point_pair", &print_he_point_pair, pointer_size, UTL_kind_pointer},
};

}  // namespace

void BLE__register_he_pair_printers() { UTL_printf_add_escapes(pair_printers); }

int combine_entries(int left, int right)
{
    const int a = entry_is_crossing(left) ? left : BLE_touch;
    const int b = entry_is_crossing(right) ? right : BLE_touch;
    if (a == b) return a;
    if (a == BLE_touch) return b;
    if (b == BLE_touch) return a;
    return BLE_touch;
}

int reverse_entry(int entry)
{
    if (entry == BLE_enter) return BLE_leave;
    if (entry == BLE_leave) return BLE_enter;
    return entry;
}

int BLE__convert_special_type(int special)
{
    if (special >= 0 && special <= 3) return special;
    ERR_report(module_name, file_label, "BLE__convert_special_type", ERR_mild_internal, 0,
               "Unknown BLE_special_type $d - can't convert", special);
    return 0;
}

double BLE__max_side_radius(const BLE_face_blend* blend, int side)
{
    if (blend == nullptr || blend->data == nullptr || (side != 0 && side != 1)) return NULL_DOUBLE;
    const BLE_face_blend_data* d = blend->data;
    switch (d->type) {
    case BLE_exact_rb:
        return d->range[side] == NULL_DOUBLE ? NULL_DOUBLE : std::fabs(d->range[side]);
    case BLE_var_rad:
    case BLE_disc:
    case BLE_isoparameter: {
        if (d->law == nullptr) return NULL_DOUBLE;
        cvec start{};
        cvec end{};
        CNS_bound_whole_curve(&start, &end, d->law);
        box b{};
        if (QCU_box(&b, &start, &end, false) != 0) return NULL_DOUBLE;
        const interval& i = side == 0 ? b.x : b.y;
        if (interval_is_null(i)) return NULL_DOUBLE;
        return std::max(std::fabs(i.low), std::fabs(i.high));
    }
    default:
        return NULL_DOUBLE;
    }
}

BLE_he_point_pair* BLE__find_he_pair(BLE_he_point_pair* head, const BLE_he_point_pair* pair)
{
    if (pair == nullptr) return nullptr;
    const double own = pair_tolerance(pair);
    int steps = 0;
    for (BLE_he_point_pair* q = head; q != nullptr && steps < list_limit; q = q->next, ++steps) {
        const double t = std::max(pair_tolerance(q), own);
        bool match = true;
        for (int i = 0; i < 2 && match; ++i) {
            if (vector_is_null(q->pv[i]) || vector_is_null(pair->pv[i])) match = false;
            else if (!BLE__coincide(q->pv[i], pair->pv[i], t)) match = false;
        }
        if (match) return q;
    }
    return nullptr;
}

void BLE__merge_he_pairs(BLE_he_point_pair* E, const BLE_he_point_pair* N, bool copy_entry)
{
    if (E == nullptr || N == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        BLE_he_type* e = E->type[i];
        const BLE_he_type* n = N->type[i];
        if (n->coi != nullptr) {
            e->coi = n->coi;
        } else if (N->he[i] != nullptr) {
            E->he[i] = N->he[i];
            E->pv[i] = N->pv[i];
            if (n->position != BLE_unset &&
                (e->position == BLE_unset || e->position == BLE_inside || e->position == BLE_outside))
                e->position = n->position;
        }
        if (merge_entries(e, n) && copy_entry) {
            E->type[1 - i]->entry = e->entry;
            E->type[1 - i]->count = e->count;
        }
        if (n->vx != nullptr) e->vx = n->vx;
    }
    if (E->tolerance == NULL_DOUBLE || (N->tolerance != NULL_DOUBLE && N->tolerance > E->tolerance))
        E->tolerance = N->tolerance;
    E->entry = combine_entries(E->type[0]->entry, E->type[1]->entry);
    if (E->parameter == NULL_DOUBLE) E->parameter = N->parameter;
}

BLE_he_point_pair* BLE__nearest_he_pair(BLE_he_point_pair* first, vector point, int side, double limit)
{
    if (side != 0 && side != 1) return nullptr;
    BLE_he_point_pair* answer = nullptr;
    double smallest = 0;
    bool any = false;
    int steps = 0;
    for (BLE_he_point_pair* p = first; p != nullptr && steps < list_limit; p = p->next, ++steps) {
        if (vector_is_null(p->pv[side])) continue;
        const double d = BLE__snapped_length(p->pv[side] - point);
        if (!any || d < smallest) {
            any = true;
            smallest = d;
            if (d < limit) answer = p;
        }
        if (smallest <= RES_linear()) break;
    }
    return answer;
}

void BLE__set_pairs_used(BLE_vertex_work_record* holder, BLE_he_point_pair* pair)
{
    if (pair != nullptr) pair->used = true;
    if (holder == nullptr) return;
    for (BLE_he_point_pair* p : holder->pairs)
        if (p != nullptr) p->used = true;
}
