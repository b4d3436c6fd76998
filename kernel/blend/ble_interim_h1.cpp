// Interim body of the many-edge vertex face that sheet making finishes
// last, built with the many-edge vertex code: it raises "not available
// yet", so that a sheet reaching one fails plainly.
#include "kernel/blend/ble.h"

bool BLE__many_edge_vx_surface(LIST_s*, BLE_sheet_pos*) { ERR_not_available_yet("BLE__many_edge_vx_surface"); }
