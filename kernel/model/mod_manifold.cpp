// Manifold conversion and face walks: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/model/mod.h"

#include "kernel/base/err.h"

void MOD_revert_manifold_body(BODY_s*) { ERR_not_available_yet("MOD_revert_manifold_body"); }

int MOD_for_faces_at_vertex(VERTEX_s*, MOD_face_fn, void*) { ERR_not_available_yet("MOD_for_faces_at_vertex"); }

int MOD_for_faces_of_edge(EDGE_s*, MOD_face_fn, void*) { ERR_not_available_yet("MOD_for_faces_of_edge"); }
