// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"

// The later geometry stages of the setback vertex blend, still to be built.
bool corner_frames(BLE_vertex_edge*, int) { ERR_not_available_yet("corner_frames"); }

bool section_surfaces(BLE_vertex_edge*, int) { ERR_not_available_yet("section_surfaces"); }

bool setback_patches(BLE_vertex_edge*, int) { ERR_not_available_yet("setback_patches"); }
