// Estimates and relaxations of points onto curves and surfaces: not built
// yet; each raises the kernel's "not available yet" failure until the
// relaxation module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_su_est_s* REL_est_parms_basic_patch(REL_su_est_s*, node*, BASIC_PATCH_s*, vector, interval, interval)
{
    ERR_not_available_yet("REL_est_parms_basic_patch");
}
int REL_est_parm_on_b_curve(REL_crossing_fn, void*, vector, vector, node*, double, int)
{
    ERR_not_available_yet("REL_est_parm_on_b_curve");
}
