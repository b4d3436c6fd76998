// Enquiries of piecewise-linear approximations: not built yet, so each
// raises the kernel's "not available yet" failure.
#include "kernel/facet/pwl.h"

void PWL_index_into_approximation(int*, int*, double, double, const pwl_approximation*)
{
    ERR_not_available_yet("PWL_index_into_approximation");
}
