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
