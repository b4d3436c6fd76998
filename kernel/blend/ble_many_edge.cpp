// BLE_MANY_EDGE: the blended-vertex faces that the sheet walk leaves for
// last, where more blended edges meet than one vertex blend surface can
// serve. At vertex types 27 and 28 the face is blended through spokes from
// a new centre (ble_many_edge_spokes.cpp); at every other type it takes a
// hole patch over its boundary curves (ble_many_edge_patch.cpp).
//
// Kept true:
// - the face is found from the position's interval without changing
//   anything; a position that leads to no halfedge of a face is a false
//   result, never a report;
// - nothing reports; the sheet making reports the false result.
#include "kernel/blend/ble.h"

#include "kernel/data/ds.h"

namespace {

// The vertex types whose faces are blended through spokes.
constexpr int spokes_alternating_larger = 27;
constexpr int spokes_alternating_smaller = 28;

}  // namespace

HALFEDGE_s* many_edge_face_halfedge(const BLE_sheet_pos* P, bool any_previous)
{
    if (P == nullptr || P->intvl == nullptr) return nullptr;
    const BLE_interval* I = P->intvl;
    if (I->previous != nullptr && (any_previous || I->previous->type == BLE_in_many)) I = I->previous;
    node* sheet_o = I->sheet_o;
    if (sheet_o == nullptr || DS_node_type(sheet_o) != HALFEDGE_nt) return nullptr;
    HALFEDGE_s* S = reinterpret_cast<HALFEDGE_s*>(sheet_o)->other;
    return S != nullptr && S->loop != nullptr ? S : nullptr;
}

bool BLE__many_edge_vx_surface(LIST_s* faces, BLE_sheet_pos* P)
{
    if (P == nullptr || P->c_he == nullptr) return false;
    int type = BLE_vxt_unset;
    BLE__get_vx_type(&type, P->c_he, false);
    if (type == spokes_alternating_larger || type == spokes_alternating_smaller)
        return blend_vertex_spokes(faces, P);
    return patch_vertex_face(faces, P);
}
