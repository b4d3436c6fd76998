// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"

int reseat_missing_segment(BLE_interval**, node**, HALFEDGE_s*, BLE_segment*, BLE_interval*, BLE_cvec*, BLE_cvec*,
                           HALFEDGE_s*)
{
    ERR_not_available_yet("reseat_missing_segment");
}

bool overflow_at_end(BLE_interval**, node**, HALFEDGE_s*, BLE_segment*, BLE_interval*, IFA_i*, bool)
{
    ERR_not_available_yet("overflow_at_end");
}

bool BLE__partner_intervals(vector*, BLE_interval**, BLE_interval**, HALFEDGE_s*, BLE_segment*, vector, const bool*,
                            const BLE_parameters*)
{
    ERR_not_available_yet("BLE__partner_intervals");
}

bool BLE__add_segment_on_halfedge(node**, BLE_segment*, BLE_segment*, HALFEDGE_s*, BLE_interval*, BLE_interval*,
                                  vector, double, vector, double, HALFEDGE_s*, HALFEDGE_s*)
{
    ERR_not_available_yet("BLE__add_segment_on_halfedge");
}

int BLE__febb_boundary(BLE_boundary*, LIST_s*, BLE_interval**, vector, FACE_s*, double, BLE_junction_end*, int, bool,
                       node*, bool, FACE_s*, double, int, HALFEDGE_s*, double)
{
    ERR_not_available_yet("BLE__febb_boundary");
}

int BLE_bcurve_x_surface(vector*, bool*, const BLE_cvec*, const BLE_cvec*, node*, HALFEDGE_s*, bool, double, int)
{
    ERR_not_available_yet("BLE_bcurve_x_surface");
}

bool BLE__get_3d_blend(node**, bool*, HALFEDGE_s*) { ERR_not_available_yet("BLE__get_3d_blend"); }

bool BLE__overlap_segment(BLE_overlap_segment_args*) { ERR_not_available_yet("BLE__overlap_segment"); }

