// Interim bodies of blending services that the corner and setback code
// calls and that are built elsewhere: each raises "not available yet", so
// that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"

bool BLE__quadratic_unit_directions(double*, double*, double, double, double)
{
    ERR_not_available_yet("BLE__quadratic_unit_directions");
}

// The later geometry stages of the setback vertex blend, still to be built.
bool balance_corners(BLE_vertex_edge*, int) { ERR_not_available_yet("balance_corners"); }

bool corner_frames(BLE_vertex_edge*, int) { ERR_not_available_yet("corner_frames"); }

bool section_surfaces(BLE_vertex_edge*, int) { ERR_not_available_yet("section_surfaces"); }

bool setback_patches(BLE_vertex_edge*, int) { ERR_not_available_yet("setback_patches"); }

// The handlers of blend ends that meet a neighbouring blend (types 12, 15
// and 25) and of many-edge ends (type 26), still to be built.
bool imp_type_12_15_25(LIST_s*, HALFEDGE_s*, BLE_interval*, int, int) { ERR_not_available_yet("imp_type_12_15_25"); }

bool BLE__imp_type_26(HALFEDGE_s*, BLE_interval*, BLE_boundary*) { ERR_not_available_yet("BLE__imp_type_26"); }
