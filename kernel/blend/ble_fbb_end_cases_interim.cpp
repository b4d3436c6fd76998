// Interim bodies of blending services that the fbb ends call and that are
// built with other parts of the blend code: each raises "not available yet".
#include "kernel/blend/ble.h"

bool BLE__overflow_options(bool[9], HALFEDGE_s*, HALFEDGE_s*, cvec*, cvec*, BLE_segment*, HALFEDGE_s*, bool, bool,
                           bool)
{
    ERR_not_available_yet("BLE__overflow_options");
}
int BLE__end_1(vector*, HALFEDGE_s**, double*, BLE_parameters, HALFEDGE_s*, BLE_segment*, bounded_curve*, node*, bool,
               bool)
{
    ERR_not_available_yet("BLE__end_1");
}
int BLE__end_19(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, bounded_curve*, bool, BLE_segment*, bool,
                bool)
{
    ERR_not_available_yet("BLE__end_19");
}
int BLE__end_21(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, bounded_curve*, int, bool, BLE_segment*,
                bool, bool)
{
    ERR_not_available_yet("BLE__end_21");
}
int BLE__end_22(vector*, HALFEDGE_s**, double*, BLE_parameters, HALFEDGE_s*, BLE_segment*, bounded_curve*, node*, bool,
                bool)
{
    ERR_not_available_yet("BLE__end_22");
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
int BLE__end_26(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, bounded_curve*, bool, BLE_segment*, bool,
                bool)
{
    ERR_not_available_yet("BLE__end_26");
}
int BLE__end_27(vector*, HALFEDGE_s**, double*, HALFEDGE_s*, BLE_parameters, bounded_curve*, bool, BLE_segment*, bool)
{
    ERR_not_available_yet("BLE__end_27");
}
