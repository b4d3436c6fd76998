// Interim bodies of blending services that the face boundary blocks call
// and that are built with other parts of the blend code: each raises "not
// available yet".
#include "kernel/blend/ble.h"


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

int BLE__febb_boundary(BLE_boundary*, LIST_s*, BLE_interval**, vector, FACE_s*, double, BLE_junction_end*, int, bool,
                       node*, bool, FACE_s*, double, int, HALFEDGE_s*, double)
{
    ERR_not_available_yet("BLE__febb_boundary");
}
