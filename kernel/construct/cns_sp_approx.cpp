// The SP-curve approximation driver: SP-curves that follow a curve on a
// surface within a tolerance, built by sampling. It raises the
// not-available failure until its module is built.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

CNS_sp_result* CNS__generate_sp_approx(CNS_sp_result*, const CNS_sp_curve_data*, const CNS_sp_surface_info*,
                                       CNS_sp_options*, int)
{
    ERR_not_available_yet("CNS__generate_sp_approx");
}
