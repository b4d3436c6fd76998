// Start estimates and relaxation onto curves and surfaces (not built yet:
// each raises the kernel's "not available yet" failure).
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s*, const svec*, vector)
{
    ERR_not_available_yet("REL_est_parms_near_svec");
}
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s*, node*, vector, int, double)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}
REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s*, const hvec*, node*, node*, double, vector)
{
    ERR_not_available_yet("REL_su_est_from_hvec");
}
bool REL_to_surface(svec*, int*, int, const REL_su_est_s*) { ERR_not_available_yet("REL_to_surface"); }
bool REL_to_two_surfaces(svec*, svec*, int*, int, const REL_two_su_est_s*) { ERR_not_available_yet("REL_to_two_surfaces"); }
bool REL_to_three_surfaces(svec*, svec*, svec*, int*, const REL_su_est_s*, int)
{
    ERR_not_available_yet("REL_to_three_surfaces");
}

// Relaxation onto curves and surfaces, its start estimates and the general
// solver: not built yet; each raises the kernel's "not available yet"
// failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

void REL_est_parms_on_cps(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_cps"); }
void REL_est_parms_on_cps_patch(double*, double*, vector, node*, int, int)
{
    ERR_not_available_yet("REL_est_parms_on_cps_patch");
}
void REL_est_parms_on_pe_surf(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_pe_surf"); }
