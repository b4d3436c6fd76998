// Interim bodies of the boundary-block end cases, built with the face
// boundary blocks.
#include "kernel/blend/ble.h"

int BLE__fbb_start(vector* point, HALFEDGE_s** end_he, double* tolerance, HALFEDGE_s*, BLE_segment*, int,
                   BLE_parameters, bounded_curve*, bool, bool)
{
    *point = null_vector;
    *end_he = nullptr;
    *tolerance = NULL_DOUBLE;
    ERR_not_available_yet("BLE__fbb_start");
}

int BLE__fbb_end(vector* point, HALFEDGE_s** end_he, double* tolerance, HALFEDGE_s*, BLE_segment*, int,
                 BLE_parameters, bounded_curve*, bool, bool)
{
    *point = null_vector;
    *end_he = nullptr;
    *tolerance = NULL_DOUBLE;
    ERR_not_available_yet("BLE__fbb_end");
}
