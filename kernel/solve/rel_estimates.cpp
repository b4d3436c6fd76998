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

// Relaxation onto curves and surfaces, its start estimates and the general
// solver: not built yet; each raises the kernel's "not available yet"
// failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

bool REL_to_surface(svec*, int*, int, REL_su_est_s*) { ERR_not_available_yet("REL_to_surface"); }
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s*, node*, vector, int, double)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}
REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s*, const svec*, vector)
{
    ERR_not_available_yet("REL_est_parms_near_svec");
}
void REL_est_parms_on_cps(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_cps"); }
void REL_est_parms_on_cps_patch(double*, double*, vector, node*, int, int)
{
    ERR_not_available_yet("REL_est_parms_on_cps_patch");
}
void REL_est_parms_on_pe_surf(double*, double*, vector, node*) { ERR_not_available_yet("REL_est_parms_on_pe_surf"); }
void REL_init_su_est(REL_su_est_s*, node*, vector, vector, double, double, const vector*, int)
{
    ERR_not_available_yet("REL_init_su_est");
}
bool REL_to_curve(cvec*, int*, int, REL_cu_est_s*, int) { ERR_not_available_yet("REL_to_curve"); }
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s*, node*, vector) { ERR_not_available_yet("REL_est_parm_on_curve"); }
void REL_gen_setup_external(REL_gen_external_s*, REL_gen_header_s*, int)
{
    ERR_not_available_yet("REL_gen_setup_external");
}
void REL_init_gen_workspace(REL_gen_work_s*) { ERR_not_available_yet("REL_init_gen_workspace"); }
void REL_init_su_parm_data(REL_su_parm_data_s*, const double*, int, int, int, node* const*, int, int, int)
{
    ERR_not_available_yet("REL_init_su_parm_data");
}
void REL_general(void*, void*, int*, REL_gen_result_s*, REL_gen_work_s*, REL_gen_header_s*, const double*,
                 node* const*, REL_su_parm_data_s*, REL_su_est_s*, REL_gen_external_s*, int, int, int)
{
    ERR_not_available_yet("REL_general");
}
