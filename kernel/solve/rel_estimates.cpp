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
REL_su_est_s* REL_init_su_est(REL_su_est_s*, node*, vector, vector, vector, double, double, int)
{
    ERR_not_available_yet("REL_init_su_est");
}
REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s*, const hvec*, node*, node*, double, vector)
{
    ERR_not_available_yet("REL_su_est_from_hvec");
}
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s*, node*, vector) { ERR_not_available_yet("REL_est_parm_on_curve"); }
bool REL_to_surface(svec*, int*, int, const REL_su_est_s*) { ERR_not_available_yet("REL_to_surface"); }
bool REL_to_two_surfaces(svec*, svec*, int*, int, const REL_two_su_est_s*) { ERR_not_available_yet("REL_to_two_surfaces"); }
bool REL_to_three_surfaces(svec*, svec*, svec*, int*, const REL_su_est_s*, int)
{
    ERR_not_available_yet("REL_to_three_surfaces");
}
bool REL_to_curve(cvec*, int*, int, const REL_cu_est_s*, int) { ERR_not_available_yet("REL_to_curve"); }
