// Interim body: the join of two halfedges by a new edge comes with the
// spur repair.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"

int join_spur_vertices(LIST_s*, LIST_s*, FACE_s**, HALFEDGE_s*, HALFEDGE_s*, EDGE_s*, bool, double, LIST_s*)
{
    ERR_not_available_yet("join_spur_vertices");
}
