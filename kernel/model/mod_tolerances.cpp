// Tolerances of vertices and edges: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/model/mod.h"

#include "kernel/base/err.h"

void MOD_set_vertex_tol(VERTEX_s*, double) { ERR_not_available_yet("MOD_set_vertex_tol"); }

int MOD_set_edge_tol(node*, EDGE_s*, double, int, int, int, int) { ERR_not_available_yet("MOD_set_edge_tol"); }
