// Interim bodies of blending services that the climbing end boundary and
// the notch call and that are built with other parts of the blend code:
// each raises "not available yet".
#include "kernel/blend/ble.h"

int BLE_he_convexity_between(HALFEDGE_s*, double, const vector*, const vector*)
{
    ERR_not_available_yet("BLE_he_convexity_between");
}

bool BLE__overlap_segment(BLE_overlap_segment_args*) { ERR_not_available_yet("BLE__overlap_segment"); }
