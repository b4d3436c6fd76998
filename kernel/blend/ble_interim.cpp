// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"

int BLE_get_seg_sbb(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_get_seg_sbb"); }

int BLE_get_seg_ebb(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_get_seg_ebb"); }

BODY_s* BLE__make_sheet(LIST_s*, LIST_s*, EDGE_s*, BLE_segment*, bool, bool)
{
    ERR_not_available_yet("BLE__make_sheet");
}

int BLE_make_sheets(LIST_s**, LIST_s**, LIST_s*, BODY_s*) { ERR_not_available_yet("BLE_make_sheets"); }

bool BLE__relink(LIST_s**, BODY_s*, LIST_s*, LIST_s*, bool) { ERR_not_available_yet("BLE__relink"); }

bool transfer_loops_to_faces(unsigned char*, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s*)
{
    ERR_not_available_yet("transfer_loops_to_faces");
}
