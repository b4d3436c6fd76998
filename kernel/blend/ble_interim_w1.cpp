// Interim body of a blending service built with the segment surfaces.
#include "kernel/blend/ble.h"

int BLE_get_seg_bound(node** bound, HALFEDGE_s*, BLE_segment*)
{
    *bound = nullptr;
    ERR_not_available_yet("BLE_get_seg_bound");
    return 3;
}
