// Stand-ins for the vertex and edge recomputation that the intersection
// method and the vertex splitting call; each raises the "not available yet"
// failure until its real body lands.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

int LOP__modify_vertex(bool*, replace_data*, HALFEDGE_s*, bool, bool, bool, bool)
{
    ERR_not_available_yet("LOP__modify_vertex");
}

bool find_he_not_in_set(HALFEDGE_s**, VERTEX_s*, int) { ERR_not_available_yet("find_he_not_in_set"); }

bool check_vx_against_edge_curves(int*, int*, VERTEX_s*, vector, double)
{
    ERR_not_available_yet("check_vx_against_edge_curves");
}

int LOP__modify_edge(replace_data*, HALFEDGE_s*, bool) { ERR_not_available_yet("LOP__modify_edge"); }
