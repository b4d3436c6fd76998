// BLE_DRAW: the blend drawing data of edges as the box code reads it.
//
// A blended edge is drawn by the boundary blocks of its segments (and the
// sheet body hung on the edge, when one was made); an unblended edge that
// the drawing pre-process clipped or hid carries its visible pieces or a
// hidden mark (ephemeral class 30). An edge with neither has no drawing
// data: every edge of an imported body. Items are temporary blocks of the
// current frame, pushed at the head of the caller's list.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/facet/ren.h"

namespace {

// Pushes the 'b' items of a boundary block of type `BLE_normal_bound`;
// false when the block is missing.
bool add_block(BLE_ren_curve_item** items, const BLE_boundary* block)
{
    if (block == nullptr) return false;
    if (block->type == BLE_normal_bound) BLE__draw_intervals(items, block->first);
    return true;
}

bool add_segment_blocks(BLE_ren_curve_item** items, const BLE_segment* seg)
{
    return seg != nullptr && add_block(items, seg->sbb) && add_block(items, seg->ebb) && add_block(items, seg->xbb);
}

}  // namespace

void BLE_ren_add_piece(BLE_ren_curve_item** items, const BLE_cvec* start, const BLE_cvec* end, char letter)
{
    ren_curve* curve = REN_make_curve(*start, *end, nullptr, nullptr, NULL_DOUBLE, nullptr, -1, nullptr);
    ren_cvec* first = nullptr;
    ren_cvec* second = nullptr;
    REN_end_cvecs(&first, &second, curve);
    auto* item = static_cast<BLE_ren_curve_item*>(DS_alloc(sizeof(BLE_ren_curve_item), 2, nullptr));
    item->letter = letter;
    item->start = first;
    item->end = second;
    item->next = *items;
    *items = item;
}

void BLE__draw_intervals(BLE_ren_curve_item** items, const BLE_interval* first)
{
    // The chain is the boundary block's own; a chain that comes back on
    // itself is broken and ends the walk at the interval met again.
    for (const BLE_interval* i = first; i != nullptr; i = i->next) {
        const auto type = static_cast<unsigned>(i->type);
        if (type < BLE_pnt_face || type > BLE_pnt_face_ext)
            BLE_ren_add_piece(items, &i->start, &i->end, BLE_ren_boundary_letter);
        if (i->next == first) break;
    }
}

bool BLE_ren_edge_pieces(node** drawing, BLE_ren_curve_item** items, EDGE_s* edge)
{
    *drawing = nullptr;
    *items = nullptr;
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    HALFEDGE_s* he = edge->halfedge;
    if (BLE_he_is_blended(he)) {
        const auto* rec = BLE__he_record(he);
        if (rec == nullptr) return false;
        for (const BLE_segment* seg = rec->first; seg != nullptr; seg = seg->next) {
            if (!add_segment_blocks(items, seg) || !add_segment_blocks(items, seg->other)) {
                *items = nullptr;
                return false;
            }
            if (seg->next == rec->first) break;
        }
        // The sheet body drawn for the blend, held in a one-word block.
        if (const auto* sheet = static_cast<node* const*>(DS_find_ephemeral(edge, BLE_he_data_ephemeral)))
            *drawing = *sheet;
        return true;
    }
    const auto* data = static_cast<const BLE_ren_edge_data*>(DS_find_ephemeral(edge, BLE_ren_edge_data_ephemeral));
    if (data == nullptr) return false;
    if (data->hidden) return true;
    for (const BLE_ren_piece* p = data->first; p != nullptr; p = p->next)
        BLE_ren_add_piece(items, &p->start, &p->end, BLE_ren_edge_letter);
    return true;
}
