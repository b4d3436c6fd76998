// LOP (merging and fragmenting of subsystem 6): turning the faces of a patch
// into rubber faces before the patch is rebuilt (lop_fragment.cpp).
#pragma once

#include "kernel/data/ds.h"

// Merges each connected patch of the listed faces (a pointer list) into one
// face across the edges and vertices inside the patch, then releases the
// surviving faces' surfaces and their fins' curves (recording the changes;
// geometry nothing else uses is deleted). The list keeps the surviving faces,
// which end as rubber faces. Claims a traversal mark and gives it back, an
// unwind included; with no mark free, raises "traverse marks unavailable!"
// (class 1).
void LOP_strip_face_geometry(LIST_s* faces);
