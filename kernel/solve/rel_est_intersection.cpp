// Parameter estimates on intersection curves: not built yet; each raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_cu_est_s REL_est_parm_on_intersection(vector, node*)
{
    ERR_not_available_yet("REL_est_parm_on_intersection");
}

REL_cu_est_s REL_est_parm_on_bounded_intersection(vector, const cvec*, const cvec*)
{
    ERR_not_available_yet("REL_est_parm_on_bounded_intersection");
}

REL_cu_est_s REL_est_parm_near_intersection_cvec(const cvec*, vector)
{
    ERR_not_available_yet("REL_est_parm_near_intersection_cvec");
}
