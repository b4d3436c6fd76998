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

// The later geometry stages of the setback vertex blend, still to be built.
bool corner_frames(BLE_vertex_edge*, int) { ERR_not_available_yet("corner_frames"); }

bool section_surfaces(BLE_vertex_edge*, int) { ERR_not_available_yet("section_surfaces"); }

bool setback_patches(BLE_vertex_edge*, int) { ERR_not_available_yet("setback_patches"); }
