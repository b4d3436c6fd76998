// LOP (local operations): the face-set services that the fragmenting of
// subsystem 6 calls (lop_face_sets.cpp).
//
// Turning patch faces into rubber faces for fragmenting is in
// kernel/model/lop.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"

#include <cmath>
#include <vector>

// With the caller's current traversal mark, marks every edge all of whose
// fins lie in faces of the pointer list, and every vertex all of whose edges
// are so marked, and the vertex of each isolated vertex loop of a listed
// face. Fins are marked on the way and cleared again; faces are not marked.
void LOP_mark_set_interior(LIST_s* faces);

// In list order, kills each marked edge of a listed face from that face's
// side: `EUL_kill_ring_face` or `EUL_kill_edge_face` when another face lies
// on the far side (that face is taken out of the list); when the face lies
// on both sides, `EUL_kill_edge_vertex` for a spur ending at a marked vertex,
// `EUL_kill_edge_make_loop` when the two fins share a loop,
// `EUL_kill_edge_loop` when they lie in two loops, `EUL_kill_ring_loops` for
// a ring edge; a vertex loop whose vertex is marked goes with
// `EUL_kill_vertex_loop`. Each connected patch of listed faces ends as one
// face; the list keeps the first face of each patch.
void LOP_merge_listed_faces(LIST_s* faces);

struct HALFEDGE_SET_s;
// Opens the body along the chain its tags name (the first tag's halfedge,
// then the rest of the chain) into a thin sliver face, copying curves and
// points (and vertex tolerances) onto the new edges and vertices; answers
// the sliver face.
FACE_s* LOP_slit_he_set(HALFEDGE_SET_s* set);
// The fragmenting code's name for `LOP_slit_he_set`.
inline FACE_s* LOP__slit_he_set(HALFEDGE_SET_s* set) { return LOP_slit_he_set(set); }

// The declarations stand in 3 part headers, in this order.
#include "kernel/local_ops/lop_sets.h"
#include "kernel/local_ops/lop_recompute.h"
#include "kernel/local_ops/lop_scribe.h"
