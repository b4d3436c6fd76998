// Interim bodies of the boundary-block finders that the checks of blended
// edges call and that are built with the boundary-block code: each raises
// "not available yet", so that a check reaching one fails plainly.
#include "kernel/blend/ble.h"

int BLE_get_seg_sbb(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_get_seg_sbb"); }

int BLE_get_seg_ebb(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_get_seg_ebb"); }

BODY_s* BLE__make_sheet(LIST_s*, LIST_s*, EDGE_s*, BLE_segment*, bool, bool)
{
    ERR_not_available_yet("BLE__make_sheet");
}
