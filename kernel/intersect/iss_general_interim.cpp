// Services of the tree method that the general surface/surface method
// calls: conic analysis and terminator processing, wall scanning, the
// trees with their stoppers and walks. None is built yet: each raises the
// kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

// Gives the tree method's services bodies that consist of one call to ERR_not_available_yet with
// the method's own name; no argument is read. The int and pointer methods have no return
// statement, so they rely on that call not coming back: control running off their end would be
// undefined behaviour. Through ISS__conic_analysis the failure reaches
// ISS__store_known_terminators when it has to confirm a listed terminator point that matches no
// known terminator.
int ISS__conic_analysis(hvec*, ISS_supp_data*, ISS_G_context*, ISS_stack*, svec*, svec*)
{
    ERR_not_available_yet("ISS__conic_analysis");
}
void ISS__locate_boundary_data(ISS_supp_data*, ISS_G_context*, ISS_stack*, vector, vector, vector)
{
    ERR_not_available_yet("ISS__locate_boundary_data");
}
ISS_G_tree_node* ISS__parametric_tree_build(node*, ISS_G_stopper, ISS_G_context*)
{
    ERR_not_available_yet("ISS__parametric_tree_build");
}
// settle_at_terminator calls this before it searches the working terminators, so a march that ends
// at a terminator raises this failure instead of being settled.
void ISS__process_terminator(ISS_supp_data*, ISS_G_context*, ISS_stack*, hvec*, int, hvec*, box)
{
    ERR_not_available_yet("ISS__process_terminator");
}
int ISS__tree_stopper(ISS_G_tree_node*, ISS_G_context*) { ERR_not_available_yet("ISS__tree_stopper"); }
int ISS__parametric_tree_stopper(ISS_G_tree_node*, ISS_G_context*)
{
    ERR_not_available_yet("ISS__parametric_tree_stopper");
}
int ISS_G_pe_tree_stopper(ISS_G_tree_node*, ISS_G_context*) { ERR_not_available_yet("ISS_G_pe_tree_stopper"); }
ISS_G_tree_node* ISS_G_box_tree(box, ISS_G_stopper, ISS_G_context*) { ERR_not_available_yet("ISS_G_box_tree"); }
void ISS_G_free_tree(ISS_G_tree_node*) { ERR_not_available_yet("ISS_G_free_tree"); }
ISS_G_tree_node* ISS_G_leaf_of_pvec(ISS_G_tree_node*, vector) { ERR_not_available_yet("ISS_G_leaf_of_pvec"); }
ISS_G_tree_node* ISS_G_leaf_of_svec(ISS_G_tree_node*, svec*) { ERR_not_available_yet("ISS_G_leaf_of_svec"); }
void ISS_G_mark_explained_leaves(ISS_G_tree_node*, ISS_stack*, ISS_segment*, ISS_svec_pair*, ISS_G_context*)
{
    ERR_not_available_yet("ISS_G_mark_explained_leaves");
}
void ISS_G_mark_leaves_along_piece(ISS_G_tree_node*, ISS_stack*, cvec*, cvec*, ISS_G_context*)
{
    ERR_not_available_yet("ISS_G_mark_leaves_along_piece");
}
ISS_G_tree_node* ISS_G_next_unvisited_leaf(ISS_G_tree_node*, ISS_G_context*)
{
    ERR_not_available_yet("ISS_G_next_unvisited_leaf");
}
