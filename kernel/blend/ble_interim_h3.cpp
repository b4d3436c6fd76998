// Interim bodies of blending services that the crossing and end boundary
// blocks call and that are built with other parts of the blend code: each
// raises "not available yet".
#include "kernel/blend/ble.h"

int BLE_bcurve_x_surface(vector*, bool*, const BLE_cvec*, const BLE_cvec*, node*, HALFEDGE_s*, bool, double, int)
{
    ERR_not_available_yet("BLE_bcurve_x_surface");
}

bool BLE__get_3d_blend(node**, bool*, HALFEDGE_s*) { ERR_not_available_yet("BLE__get_3d_blend"); }
