// Seam crossings and degeneracies met by parameter-space segments of the
// SP-curve sampler (interim until the module is built).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS__seam_step_class(const CNS_sp_surface_info*, double, double, double, int)
{
    ERR_not_available_yet("CNS__seam_step_class");
}

pspace_crossing CNS__seam_crossing(double, double, double, double, const CNS_sp_surface_info*, double)
{
    ERR_not_available_yet("CNS__seam_crossing");
}

QSU_degeneracy_t CNS__nearest_degeneracy(double, double, const CNS_sp_surface_info*, double, double, double, double)
{
    ERR_not_available_yet("CNS__nearest_degeneracy");
}

CNS_uv CNS__degeneracy_inward_direction(const QSU_degeneracy_t*, const CNS_sp_surface_info*)
{
    ERR_not_available_yet("CNS__degeneracy_inward_direction");
}

pspace_crossing CNS__degen_irregularity(double, double, double, double, const CNS_sp_surface_info*, double, double)
{
    ERR_not_available_yet("CNS__degen_irregularity");
}
