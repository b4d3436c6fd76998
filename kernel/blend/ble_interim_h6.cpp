// Interim bodies of blend services that the blocks across blend ends call
// and that are built elsewhere: each raises "not available yet".
#include "kernel/blend/ble.h"

int BLE__multi_neighbour_febb(BLE_boundary*, node**, HALFEDGE_s*, BLE_segment*, int)
{
    ERR_not_available_yet("BLE__multi_neighbour_febb");
}

int BLE__multi_2_from_4_febb(BLE_boundary*, node**, HALFEDGE_s*, BLE_segment*)
{
    ERR_not_available_yet("BLE__multi_2_from_4_febb");
}

int BLE__febb_by_halfedges(BLE_boundary*, BLE_boundary*, node**, HALFEDGE_s*, BLE_segment*, BLE_boundary*,
                           BLE_boundary*)
{
    ERR_not_available_yet("BLE__febb_by_halfedges");
}

bool BLE_vertex_region_curves(node**, int, BLE_region_entry*) { ERR_not_available_yet("BLE_vertex_region_curves"); }
