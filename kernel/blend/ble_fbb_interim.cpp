// Interim bodies of blending services that the overlap toolkit and its
// callers use and that are built with other parts of the blend code: each
// raises "not available yet".
#include "kernel/blend/ble.h"

int BLE_get_he_fbb(BLE_boundary**, node**, HALFEDGE_s*, bool) { ERR_not_available_yet("BLE_get_he_fbb"); }

int BLE__segment_fbb(node**, HALFEDGE_s*, BLE_segment*, int) { ERR_not_available_yet("BLE__segment_fbb"); }
