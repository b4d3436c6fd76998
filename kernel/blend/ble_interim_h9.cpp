// Interim body of the isoparameter choice of face pairs: raises "not
// available yet".
#include "kernel/blend/ble.h"

void choose_isoparm(BLE_face_pair*, BLE_face_blend*) { ERR_not_available_yet("choose_isoparm"); }
