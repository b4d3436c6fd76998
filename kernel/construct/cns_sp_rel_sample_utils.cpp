// Relaxation of a point onto a surface or a curve from a start, for the
// sampler of SP-curve generation (interim until the module is built).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

CNS_rel_surface_answer CNS__rel_to_surface_from(vector, node*, bool, const svec*)
{
    ERR_not_available_yet("CNS__rel_to_surface_from");
}

CNS_rel_curve_answer CNS__rel_to_curve_between(const pspace_sample*, const pspace_sample*, vector, node*, bool)
{
    ERR_not_available_yet("CNS__rel_to_curve_between");
}

bool CNS__parm_into_interval(double*, double, double, double, node*)
{
    ERR_not_available_yet("CNS__parm_into_interval");
}
