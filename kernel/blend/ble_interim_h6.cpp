// Interim bodies of blend services that the blocks across blend ends call
// and that are built elsewhere: each raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE_vertex_region_curves(node**, int, BLE_region_entry*) { ERR_not_available_yet("BLE_vertex_region_curves"); }
