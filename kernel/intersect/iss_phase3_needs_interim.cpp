// The pursuit of relaxed points and tangent curves, which the phase-3
// driver calls; not built yet: each raises the kernel's "not
// available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS3_next_relaxed_svecs(svec*, svec*, box*, ISS3_tree_node*, ISS_stack*, ISS_results*, bool)
{
    ERR_not_available_yet("ISS3_next_relaxed_svecs");
}
void ISS3_pursue_relaxed_svecs(ISS_results*, ISS_supp_data*, ISS3_tree_node*, ISS_stack*, svec*, svec*, box, bool,
                               bool)
{
    ERR_not_available_yet("ISS3_pursue_relaxed_svecs");
}
