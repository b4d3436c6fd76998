// The SP polygon generator: quadratic parameter-space pieces between two
// samples (interim until the module is built).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

CNS_polygon_result CNS__polygon_between_samples(CNS_sp_sample_stack*, pspace_sample, pspace_sample, double, double, node*, int, bool, const CNS_sp_surface_info*, CNS_sp_options*, int)
{
    ERR_not_available_yet("CNS__polygon_between_samples");
}

CNS_fit_verdict CNS__rel_unfit_at_fraction(pspace_sample, pspace_sample, node*, bool, const CNS_sp_surface_info*, CNS_sp_options*, double)
{
    ERR_not_available_yet("CNS__rel_unfit_at_fraction");
}
