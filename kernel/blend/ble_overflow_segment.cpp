// Services of the overflow segments that carry a blend across a crossed
// halfedge: the intervals of an fbb that hold a point, the matching point
// and intervals on the partner side, and the redirection of neighbouring
// blend surfaces from a blend surface to its copy.
//
// Kept true: the interval walk is bounded by the number of nodes in the
// store and looks only at intervals on the segment's own face; nothing is
// changed by the lookups; every change of a surface's references is logged
// for rollback before it is written.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

namespace {

const cvec unset_cvec{nullptr, null_vector, NULL_DOUBLE};

bool is_point_interval(const BLE_interval* iv)
{
    return iv->type == BLE_pnt_face || iv->type == BLE_pnt_face_ext || iv->start.curve == nullptr;
}

// Whether the interval holds the point, with the cvec there.
bool holds(cvec* at, const BLE_interval* iv, vector point, double tolerance)
{
    if (!is_point_interval(iv)) return COI_pvec_cvecs_apprx(at, point, &iv->start, &iv->end, tolerance);
    if (!BLE__coincide(point, iv->end.pvec, tolerance) && !BLE__coincide(point, iv->start.pvec, tolerance))
        return false;
    *at = cvec{iv->start.curve, point, NULL_DOUBLE};
    return true;
}

// Redirects the blended edge's side surfaces from old to new.
void redirect_blend(node* blend, node* old_surface, node* new_surface)
{
    if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt) return;
    auto* b = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    for (node*& side : b->surface) {
        if (side != old_surface) continue;
        DS_log_if_old(blend);
        side = new_surface;
    }
    if (DS_node_type(old_surface) != BLENDED_EDGE_nt || new_surface == nullptr ||
        DS_node_type(new_surface) != BLENDED_EDGE_nt)
        return;
    node* old_spine = reinterpret_cast<BLENDED_EDGE_s*>(old_surface)->spine;
    node* new_spine = reinterpret_cast<BLENDED_EDGE_s*>(new_surface)->spine;
    node* spine = b->spine;
    if (spine == nullptr || old_spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return;
    auto* x = reinterpret_cast<INTERSECTION_s*>(spine);
    for (node*& s : x->surface) {
        if (s != old_spine) continue;
        DS_log_if_old(spine);
        s = new_spine;
    }
}

}  // namespace

bool BLE__intervals_at_point(BLE_interval** first, BLE_interval** last, cvec* first_cvec, cvec* last_cvec,
                             BLE_segment* seg, vector point, double tolerance)
{
    *first = *last = nullptr;
    *first_cvec = *last_cvec = unset_cvec;
    if (seg == nullptr || seg->fbb == nullptr) return false;
    const FACE_s* face = BLE_seg_face(seg);
    const int limit = DS_highest_tag() + 2;
    int steps = 0;
    for (BLE_interval* iv = seg->fbb->first; iv != nullptr && steps < limit; iv = iv->next, ++steps) {
        if (iv->face != face) continue;
        cvec at{};
        if (!holds(&at, iv, point, tolerance)) {
            if (*first != nullptr) break;
            continue;
        }
        if (*first == nullptr) {
            *first = iv;
            *first_cvec = at;
        }
        *last = iv;
        *last_cvec = at;
    }
    return *first != nullptr;
}

bool BLE__partner_intervals_at_end(BLE_partner_at_end* record)
{
    record->point = null_vector;
    record->first = record->last = nullptr;
    record->first_cvec = record->last_cvec = unset_cvec;
    BLE_segment* partner = record->seg != nullptr ? record->seg->other : nullptr;
    if (partner == nullptr || partner->fbb == nullptr || record->parameters == nullptr) return false;
    vector Q = null_vector;
    if (!BLE_opposite_contact_point(&Q, record->he, record->seg, record->P, *record->parameters, true)) return false;
    record->point = Q;
    return BLE__intervals_at_point(&record->first, &record->last, &record->first_cvec, &record->last_cvec, partner,
                                   Q, RES_linear());
}

void replace_edge_blend_surface(BLE_segment* seg, node* old_surface, node* new_surface)
{
    if (seg == nullptr || old_surface == nullptr) return;
    redirect_blend(seg->blend, old_surface, new_surface);
    if (seg->other != nullptr) redirect_blend(seg->other->blend, old_surface, new_surface);
}
