// Estimates on patch, composite, procedural and generated surfaces: not
// built yet; each raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_su_est_s* REL_est_parms_basic_patch(REL_su_est_s*, node*, BASIC_PATCH_s*, vector, interval, interval)
{
    ERR_not_available_yet("REL_est_parms_basic_patch");
}

void REL_est_parms_on_cps(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_cps"); }

void REL_est_parms_on_cps_patch(double*, double*, vector, node*, int, int)
{
    ERR_not_available_yet("REL_est_parms_on_cps_patch");
}

void REL_est_parms_on_pe_surf(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_pe_surf"); }

int REL_to_surface_in_box(svec*) { ERR_not_available_yet("REL_to_surface_in_box"); }

bool REL_to_curve_and_surface(cvec*, svec*, int*, REL_cu_est_s*, REL_su_est_s*, int)
{
    ERR_not_available_yet("REL_to_curve_and_surface");
}
