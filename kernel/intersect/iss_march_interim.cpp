// Marching services of the general surface/surface method: the curve
// through a point, salvage and recovery of failed marches, the pursuit of
// relaxed points, the uniting of charts, the completion of curves and the
// branch marches of phase three. Those not built yet raise the kernel's
// "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS__make_and_add_x(ISS_G_context*, ISS_supp_data*, ISS_stack*, svec*, svec*, box)
{
    ERR_not_available_yet("ISS__make_and_add_x");
}
bool ISS__mar_recovery(ISS_stack*, INTERSECTION_s*, ISS_supp_data*) { ERR_not_available_yet("ISS__mar_recovery"); }
int ISS__may_salvage(ISS_stack*, INTERSECTION_s*, ISS_G_context*, ISS_supp_data*, int)
{
    ERR_not_available_yet("ISS__may_salvage");
}
void ISS__pursue_relaxed_svecs(ISS_supp_data*, ISS_G_context*, ISS_stack*, ISS_G_tree_node*, svec*, svec*)
{
    ERR_not_available_yet("ISS__pursue_relaxed_svecs");
}
node* ISS__locate_whole_curve(ISS_supp_terminator**, ISS_G_context*, ISS_supp_data*, ISS_stack*, node*, char, char,
                              box)
{
    ERR_not_available_yet("ISS__locate_whole_curve");
}
