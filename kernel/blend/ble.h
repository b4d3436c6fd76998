// BLE: what the blending code tells the rest of the kernel about the
// drawing of pending blends: for an edge, the sheet body drawn for its blend
// or the pieces of line drawn in its place.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"

// A point of a rendering curve in the rendering module's dual
// representation (kernel/facet/ren.h).
struct ren_cvec;

// One piece of line drawn for a blended edge: a visible piece of the edge
// ('E') or a piece of a blend boundary ('b'), from `start` to `end`.
struct BLE_ren_curve_item {
    BLE_ren_curve_item* next;
    char letter;
    ren_cvec* start;
    ren_cvec* end;
};

// Ephemeral classes of the drawing data: on an edge, its visible pieces or
// hidden mark; on a halfedge, its blend record (on an edge, the sheet body
// drawn for its blend).
inline constexpr int BLE_ren_edge_data_ephemeral = 30;
inline constexpr int BLE_he_data_ephemeral = 32;

// The blend drawing of the edge: true with the drawing entity to box
// (`*drawing`) or the list of pieces of line (`*pieces`) when the edge has
// drawing data; false with both null when it has none. An edge whose
// halfedges carry no blend record and which carries no drawing data has
// none (the answer for every edge until the blending code's set-up and
// drawing pre-process run); any other edge raises "not available yet".
bool BLE_edge_blend_lines(node** drawing, BLE_ren_curve_item** pieces, EDGE_s* edge);

// Registers the escapes of the blending enumerations (ble_printers.cpp), in
// the order of the module start: "BLE_error_code", "BLE_type", "BLE_x_type",
// "BLE_interval_type", "BLE_bound_type", "BLE_face_type", "BLE_aff_enum",
// "BLE_convexity_enum", "BLE_fbb_enum", "BLE_sbb_enum", "BLE_ebb_enum",
// "BLE_febb_enum", "BLE_vxe_enum", "BLE_fp_enum", "BLE_create_enum",
// "BLE_he_position", "BLE_entry", "BLE_sp_dir". Each prints "name (n)".
void BLE_register_printers();
