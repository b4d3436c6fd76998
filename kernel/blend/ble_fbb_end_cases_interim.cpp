// Interim bodies of blending services that the fbb ends call and that are
// built with other parts of the blend code: each raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE__overflow_options(bool[9], HALFEDGE_s*, HALFEDGE_s*, cvec*, cvec*, BLE_segment*, HALFEDGE_s*, bool, bool,
                           bool)
{
    ERR_not_available_yet("BLE__overflow_options");
}
