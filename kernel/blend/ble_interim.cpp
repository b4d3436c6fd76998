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

int BLE__resolve_vertex_fbbs(node**, HALFEDGE_s*) { ERR_not_available_yet("BLE__resolve_vertex_fbbs"); }

bool BLE__add_segment_on_halfedge(node**, BLE_segment*, BLE_segment*, HALFEDGE_s*, BLE_interval*, BLE_interval*,
                                  vector, double, vector, double, HALFEDGE_s*, HALFEDGE_s*)
{
    ERR_not_available_yet("BLE__add_segment_on_halfedge");
}

int meet_fbbs_at_vertex(node**, HALFEDGE_s*, HALFEDGE_s*, int) { ERR_not_available_yet("meet_fbbs_at_vertex"); }

int join_fbbs_at_vertex(node**, BLE_he_data*, bool, bool, bool) { ERR_not_available_yet("join_fbbs_at_vertex"); }

bool BLE__extend_small_fbb(node**, HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE__extend_small_fbb"); }

int BLE_bcurve_x_surface(vector*, bool*, const BLE_cvec*, const BLE_cvec*, node*, HALFEDGE_s*, bool, double, int)
{
    ERR_not_available_yet("BLE_bcurve_x_surface");
}

bool BLE__overlap_segment(BLE_overlap_segment_args*) { ERR_not_available_yet("BLE__overlap_segment"); }

void choose_isoparm(BLE_face_pair*, BLE_face_blend*) { ERR_not_available_yet("choose_isoparm"); }
