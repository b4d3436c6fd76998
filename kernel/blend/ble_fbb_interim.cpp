// Interim bodies of blending services that the overlap toolkit and its
// callers use and that are built with other parts of the blend code: each
// raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE__vrb_distance(double*, double*, vector*, vector*, double*, svec*, int, BLE_face_pair*, node*, node*, interval,
                       double)
{
    ERR_not_available_yet("BLE__vrb_distance");
}

bool BLE__parm_in_interval(double*, double, double, double, double) { ERR_not_available_yet("BLE__parm_in_interval"); }
