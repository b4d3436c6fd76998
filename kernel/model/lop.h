// LOP (merging and fragmenting of subsystem 6): turning the faces of a patch
// into rubber faces before the patch is rebuilt (lop_fragment.cpp).
//
// The local operations themselves are in kernel/local_ops/lop.h.
// kernel/README.md maps every prefix.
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

// Splits the parent body (the first entry of `bodies`) along the fins of the
// class-8 halfedge sets of the class-1 face sets on its shells: each group
// of faces after the first becomes a body appended to `bodies` (a lone
// rubber face joins the group across its first loop); face sets follow
// their first face's shell. Fins in more than one shell: "cannot remove
// faces from more than one shell" (class 1, code 41). No fins: nothing.
void LOP__fragment_parent(LIST_s* bodies);
// Cuts the child fragment of each class-1 face set of the parent out along
// its class-8 halfedge sets, closes its class-512 loops with faces and
// appends the new bodies to `out`. A face set without class-512 sets (one
// that covers a whole shell) is passed over.
void LOP__fragment_children(LIST_s* out, BODY_s* parent);

// ===========================================================================
// Merging redundant edges and vertices (file label "LOP_MERGE":
// lop_merge_redundancy.cpp decides, lop_merge.cpp kills and drives). The tests are not pure enquiries: the edge test re-expresses the
// fin curves of the face that goes on the surface that stays and may raise
// edge tolerances; the vertex test may join two intersection curves in
// place (`CNS_append_curve`) and still keep the vertex.
// ===========================================================================

// Whether the vertex separates nothing: two edges whose curves continue one
// another, or an isolated vertex on a face away from its surface's
// singularities (with `strict`, on a surface without any).
bool LOP_vertex_is_redundant(VERTEX_s* vertex, bool approximate, bool strict);
// Whether the edge of fin `fin` has the same face, or coincident surfaces,
// on both sides.
bool LOP_edge_is_redundant(HALFEDGE_s* fin, bool keep_lower_id, bool blend);
// Removes a redundant vertex (a vertex loop, or the join of its two edges).
void LOP__kill_vertex(VERTEX_s* vertex);
// Removes a redundant edge; the face lists (a pointer list of pointer lists
// of faces, or null) name the surviving face in place of the dying one.
void LOP_kill_redundant_edge(HALFEDGE_s* fin, LIST_s* face_lists, bool keep_lower_id);
// 1 something merged, 2 nothing.
int LOP_merge_vertex(VERTEX_s* vertex);
int LOP_merge_edge(EDGE_s* edge);
int LOP_merge_face(FACE_s* face);
int LOP_merge_body(BODY_s* body, bool strict);
// Merges the rubber faces of each open shell of a sheet body into one:
// 1 done, 2 not a sheet body, 0 a failure of code 12.
int LOP_merge_sheet_rubber_faces(BODY_s* body);
