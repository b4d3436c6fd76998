// Interim bodies of blending services that the face boundary blocks call
// and that are built with other parts of the blend code: each raises "not
// available yet".
#include "kernel/blend/ble.h"

bool BLE_variable_bound_curve(bounded_curve*, HALFEDGE_s*, BLE_segment*, bool)
{
    ERR_not_available_yet("BLE_variable_bound_curve");
}
