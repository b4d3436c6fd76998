// Interim bodies of blending services that the climbing end boundary and
// the notch call and that are built with other parts of the blend code:
// each raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE__overlap_segment(BLE_overlap_segment_args*) { ERR_not_available_yet("BLE__overlap_segment"); }
