// The general body operators: the small constructors that every Euler
// operator uses. A POINT made here belongs to no part until the caller
// attaches it to a vertex.
#include "kernel/model/eul.h"

POINT_s* EUL_create_point(vector position, int perm)
{
    node* made = DS_alloc_node(POINT_nt, 0, perm, nullptr);
    DS_log_if_old(made);
    auto* point = reinterpret_cast<POINT_s*>(made);
    point->pvec = position;
    return point;
}
