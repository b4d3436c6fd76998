// Interim bodies of blending services that the fbb ends call and that are
// built with other parts of the blend code: each raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE__overflow_options(bool[9], HALFEDGE_s*, HALFEDGE_s*, cvec*, cvec*, BLE_segment*, HALFEDGE_s*, bool, bool,
                           bool)
{
    ERR_not_available_yet("BLE__overflow_options");
}
int BLE__end_24(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, BLE_segment*, int, bounded_curve*, bool,
                bool, bool)
{
    ERR_not_available_yet("BLE__end_24");
}
int BLE__end_25(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, bounded_curve*, bool, int, BLE_segment*,
                bool, node*, bool)
{
    ERR_not_available_yet("BLE__end_25");
}
