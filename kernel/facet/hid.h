// HID: the hidden-line module's records: crossing points along lines, lines
// of an edge's image in a face occurrence, face and body occurrences, and
// their debug printers.
//
// The records chain: a body occurrence holds its face occurrences, a face
// occurrence its lines, a line its crossing points from first to last.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/maths/vec.h"

struct node;
struct hid_line;
struct hid_face_occ;
struct hid_body_occ;

// Classes of a face as seen in a view.
enum hid_face_class : unsigned char {
    HID__silhouette_face,
    HID__front_face,
    HID__back_face,
    HID__edge_on_face,
    HID__rubber_face,
    HID__unknown_face,
    HID__unset_face
};

// Classes of a line as seen in a view.
enum hid_line_class : unsigned char {
    HID__unknown_line,
    HID__front_line,
    HID__contour_left_line,
    HID__contour_right_line,
    HID__back_line
};

// How far a line is blocked from view.
enum hid_line_block : unsigned char { HID__block_no, HID__block_partial, HID__block_yes };

// Kinds of crossing point.
inline constexpr int HID_xpoint_virtual = 0;
inline constexpr int HID_xpoint_line_end = 1;
inline constexpr int HID_xpoint_line_line_diff_occ = 2;
inline constexpr int HID_xpoint_line_line_same_occ = 3;

// A point where visibility may change along a line: `before_vis` and
// `after_vis` the visibility characters on either side.
struct hid_xpoint {
    hid_xpoint* next_in_line;
    hid_xpoint* prev_in_line;
    hid_line* line;
    hid_xpoint* next_at_point;
    cvec crossing;  // the crossing's curve and point
    int index;
    char before_vis;
    char after_vis;
    int kind;
    bool output_from;
    bool blocked;
};

// A line of a face occurrence's image; `type` 'E' for a stretch of an edge,
// whose lines chain through `next_on_edge` and `prev_on_edge`.
struct hid_line {
    box image_box;
    hid_line* next_on_edge;
    hid_line* prev_on_edge;
    hid_face_occ* face_occ;
    hid_face_occ* other_face_occ;
    node* edge;
    hid_xpoint* first_xpoint;
    hid_xpoint* last_xpoint;
    unsigned char face_class;
    unsigned char other_face_class;
    char type;
    unsigned char line_class;
    char smoothness;
    char coi_sil;
    char other_coi_sil;
    unsigned char topol_info;
    unsigned char blocked;
    bool obscured;
    bool in_grid;
    int number;
};

// One face of a body occurrence, on the chain of all face occurrences.
struct hid_face_occ {
    hid_face_occ* next_of_all;
    hid_face_occ* prev_of_all;
    box image_box;
    hid_face_occ* next_in_body;
    hid_body_occ* body_occ;
    hid_line* lines;
    node* face;
    bool obscured;
    bool pending_grid;
};

// One occurrence of a body in a view: the body placed by `transform`.
struct hid_body_occ {
    hid_body_occ* next_of_all;
    node* body;
    node* transform;
    int occ_num;
    const void* view;
    hid_body_occ* next_similar;
    bool blocked_by_similar;
    hid_body_occ* next_blocked;
    hid_face_occ* face_occs;
};

// Registers the seven escapes of the module (hid_printers.cpp), in this
// order: "hid_face_class", "hid_line_class", "hid_line_block" (one byte
// each), "hid_xpoint", "hid_line", "hid_face_occ", "hid_body_occ" (each
// prints its header line alone for a null pointer).
void HID_register_printers();
