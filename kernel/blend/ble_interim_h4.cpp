// Interim bodies of the blend fix's phases that are built elsewhere: each
// raises "not available yet", so that the fix reaching one fails plainly.
#include "kernel/blend/ble.h"

bool BLE_make_he_fbbs(LIST_s*, HALFEDGE_s*, bool) { ERR_not_available_yet("BLE_make_he_fbbs"); }

bool BLE_make_he_febbs(LIST_s*, BLE_he_data*, bool) { ERR_not_available_yet("BLE_make_he_febbs"); }

bool BLE_make_seg_sbb(HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_make_seg_sbb"); }

bool BLE_make_seg_ebb(HALFEDGE_s*, BLE_segment*) { ERR_not_available_yet("BLE_make_seg_ebb"); }

bool BLE_make_edge_blocks(LIST_s*, EDGE_s*) { ERR_not_available_yet("BLE_make_edge_blocks"); }

int BLE_make_sheets(LIST_s**, LIST_s**, LIST_s*, BODY_s*) { ERR_not_available_yet("BLE_make_sheets"); }

int BLE__imprint(LIST_s*, BODY_s*, LIST_s*, LIST_s*) { ERR_not_available_yet("BLE__imprint"); }

bool twin_blends(LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s**, BODY_s*, unsigned char)
{
    ERR_not_available_yet("twin_blends");
}

bool BLE__erase(LIST_s*, LIST_s*, LIST_s*, unsigned char) { ERR_not_available_yet("BLE__erase"); }

bool BLE__relink(LIST_s**, BODY_s*, LIST_s*, LIST_s*, bool) { ERR_not_available_yet("BLE__relink"); }

void tidy_vertex(VERTEX_s*) { ERR_not_available_yet("tidy_vertex"); }

void remove_sliver_faces(LIST_s*, LIST_s*, LIST_s*) { ERR_not_available_yet("remove_sliver_faces"); }

bool remove_sliver_face(LIST_s*, LIST_s*, LIST_s*, FACE_s*, int) { ERR_not_available_yet("remove_sliver_face"); }

bool merge_boundary_edge(HALFEDGE_s*, bool) { ERR_not_available_yet("merge_boundary_edge"); }

bool transfer_loops_to_faces(unsigned char*, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s*)
{
    ERR_not_available_yet("transfer_loops_to_faces");
}
