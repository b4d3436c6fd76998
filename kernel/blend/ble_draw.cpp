// BLE_DRAW: the blend drawing data of edges as the box code reads it.
//
// Only the blending code's set-up (the blend records of halfedges) and its
// drawing pre-process (the drawing data and sheet bodies of edges) make
// the ephemerals read here; an edge without any of them has nothing drawn
// for a blend. Reading the drawing data that those make is not built yet.
#include "kernel/blend/ble.h"

namespace {

bool has_blend_record(const HALFEDGE_s* halfedge)
{
    return halfedge != nullptr && DS_find_ephemeral(halfedge, BLE_he_data_ephemeral) != nullptr;
}

bool carries_blend_data(const EDGE_s* edge)
{
    const HALFEDGE_s* halfedge = edge->halfedge;
    if (has_blend_record(halfedge)) return true;
    if (halfedge != nullptr && has_blend_record(halfedge->other)) return true;
    return DS_find_ephemeral(edge, BLE_ren_edge_data_ephemeral) != nullptr ||
           DS_find_ephemeral(edge, BLE_he_data_ephemeral) != nullptr;
}

}  // namespace

bool BLE_edge_blend_lines(node** drawing, BLE_ren_curve_item** pieces, EDGE_s* edge)
{
    *drawing = nullptr;
    *pieces = nullptr;
    if (edge == nullptr || !carries_blend_data(edge)) return false;
    ERR_not_available_yet("BLE_edge_blend_lines");
}
