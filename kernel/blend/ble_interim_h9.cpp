// Interim bodies of blending services built with the boundary trace: each
// raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE_blend_section_at_point(cvec*, vector*, FACE_s*, FACE_s*, vector, double, double, node*, node*)
{
    ERR_not_available_yet("BLE_blend_section_at_point");
}
