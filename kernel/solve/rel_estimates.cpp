// Start estimates on surfaces, relaxation onto one, two and three surfaces,
// and ray firing at B-curves: not built yet; each raises the kernel's "not
// available yet" failure until relaxation onto surfaces provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s*, node*, vector, int, double)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}

REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s*, const svec*, vector)
{
    ERR_not_available_yet("REL_est_parms_near_svec");
}

REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s*, const hvec*, node*, node*, double, vector)
{
    ERR_not_available_yet("REL_su_est_from_hvec");
}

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

bool REL_to_surface(svec*, int*, int, REL_su_est_s*) { ERR_not_available_yet("REL_to_surface"); }

bool REL_to_two_surfaces(svec*, svec*, int*, int, const REL_two_su_est_s*)
{
    ERR_not_available_yet("REL_to_two_surfaces");
}

bool REL_to_three_surfaces(svec*, svec*, svec*, int*, const REL_su_est_s*, int)
{
    ERR_not_available_yet("REL_to_three_surfaces");
}

int REL_est_parm_on_b_curve(const REL_crossing_callback*, const REL_ray*, node*, const REL_ray_tolerance*)
{
    ERR_not_available_yet("REL_est_parm_on_b_curve");
}

bool REL_to_curve_and_surface(cvec*, svec*, int*, REL_cu_est_s*, REL_su_est_s*, int)
{
    ERR_not_available_yet("REL_to_curve_and_surface");
}
