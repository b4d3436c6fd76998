// Interim bodies of the settling of an fbb at its blend's ends, which the
// face intersection of an fbb calls and which are built with the rest of
// that settling: each raises "not available yet".
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"

int reseat_missing_segment(BLE_interval**, node**, HALFEDGE_s*, BLE_segment*, BLE_interval*, BLE_cvec*, BLE_cvec*,
                           HALFEDGE_s*)
{
    ERR_not_available_yet("reseat_missing_segment");
}

bool overflow_at_end(BLE_interval**, node**, HALFEDGE_s*, BLE_segment*, BLE_interval*, IFA_i*, bool)
{
    ERR_not_available_yet("overflow_at_end");
}
