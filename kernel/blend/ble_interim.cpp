// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"


int BLE_bcurve_x_surface(vector*, bool*, const BLE_cvec*, const BLE_cvec*, node*, HALFEDGE_s*, bool, double, int)
{
    ERR_not_available_yet("BLE_bcurve_x_surface");
}

