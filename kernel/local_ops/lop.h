// LOP (local operations): the face-set services that the fragmenting of
// subsystem 6 calls (lop_face_sets.cpp).
#pragma once

#include "kernel/data/ds.h"

// With the caller's current traversal mark, marks every edge all of whose
// fins lie in faces of the pointer list, and every vertex all of whose edges
// are so marked. Fins are marked on the way and cleared again; faces are
// not marked.
void LOP__mark_face_set_interior(LIST_s* faces);

// In list order, kills each marked edge of a listed face from that face's
// side: `EUL_kill_ring_face` or `EUL_kill_edge_face` when another face lies
// on the far side (that face is taken out of the list); when the face lies
// on both sides, `EUL_kill_edge_vertex` for a spur ending at a marked vertex,
// `EUL_kill_edge_make_loop` when the two fins share a loop,
// `EUL_kill_edge_loop` when they lie in two loops, `EUL_kill_ring_loops` for
// a ring edge. Each connected patch of listed faces ends as one face.
void LOP__merge_face_set_faces(LIST_s* faces);

// ---------------------------------------------------------------------------
// Imprinting a trimmed curve on a face (used by the boolean imprint repair)
// ---------------------------------------------------------------------------

struct TRIMMED_CURVE_s;
struct FACE_s;

// Imprints the trimmed curve on the face within `tolerance`, appending the
// edges it makes to `new_edges`; false when it could not. The curve stays
// the caller's, to delete when done (`MOD_delete_unowned_geom` keeps it if
// the imprint gave it to an edge).
bool LOP_imprint_trimmed_curve(LIST_s* new_edges, TRIMMED_CURVE_s* curve, FACE_s* face, double tolerance);
