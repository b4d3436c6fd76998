// IFA: face halfedges lying on the sides of a parameter box, for code that
// intersects a face with a curve and must know which boundary edges run
// along the sides of a box in the face surface's parameter space.
//
// The face/curve intersection itself is in kernel/intersect/ifa.h;
// kernel/solve/ifa.h holds positions on tolerant pieces. kernel/README.md maps
// every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// One halfedge along a side of the box: its constant parameter (u when
// `is_u` is set) and the parameter interval it spans. Workspace.
struct IFA_box_side_item {
    IFA_box_side_item* next;
    HALFEDGE_s* halfedge;
    unsigned char is_u;
    double constant;
    interval running;
};

// The halfedges found, as a list, with a state byte.
struct IFA_box_side_list {
    unsigned char state;
    IFA_box_side_item* head;
};

// Sets the state byte to 2.
void IFA__init_box_side_list(IFA_box_side_list* list);

// Empties the list, then lists the halfedges of the first loop of the face
// (in loop order, skipping loops whose first halfedge has no edge) that has
// halfedges with a constant parameter within the angular precision of a
// side of the box (u low, u high, v low, v high), each put at the head.
// No when nothing was listed, when the box is null, or when the box spans
// more than 0.95 of a periodic direction's period.
bool IFA__halfedges_on_box_sides(FACE_s* face, interval u, interval v, IFA_box_side_list* list);

// Frees every item of the list; the head is left as it was.
void IFA__free_box_side_list(IFA_box_side_list* list);
