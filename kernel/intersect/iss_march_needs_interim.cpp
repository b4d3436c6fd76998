// Services of phase three that the branch marches call; the phase-three
// tree and its marking are not built yet: each raises the kernel's "not
// available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

ISS3_tree_node* ISS__tree_leaf_at_parms(ISS3_tree_node*, double, double, node*)
{
    ERR_not_available_yet("ISS__tree_leaf_at_parms");
}
int ISS__mark_tree_along_piece(ISS3_tree_node*, ISS_stack*, cvec*, cvec*, int)
{
    ERR_not_available_yet("ISS__mark_tree_along_piece");
}
