// Relaxation of points onto single surfaces and curves, and ray firing at
// B-curves: not built yet; each raises the kernel's "not available yet"
// failure until relaxation provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

void REL_est_parms_on_surface(REL_su_est*, node*, vector, int, double)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}

bool REL_to_surface(svec*, int*, int, REL_su_est*) { ERR_not_available_yet("REL_to_surface"); }

void REL_est_parm_on_curve(REL_cu_est*, node*, vector) { ERR_not_available_yet("REL_est_parm_on_curve"); }

bool REL_to_curve(cvec*, int*, int, REL_cu_est*, int) { ERR_not_available_yet("REL_to_curve"); }

int REL_est_parm_on_b_curve(const REL_crossing_callback*, const REL_ray*, node*, const REL_ray_tolerance*)
{
    ERR_not_available_yet("REL_est_parm_on_b_curve");
}

// Relaxation of points onto surfaces: not built yet; each raises the
// kernel's "not available yet" failure until the module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

void REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, void* extra)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}

bool REL_to_surface(svec* out, int* status, int count, REL_su_est_s* estimate)
{
    ERR_not_available_yet("REL_to_surface");
}
