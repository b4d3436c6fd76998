// B-spline parameters of composite curves and surfaces: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"

double SPL_cpc_parm_to_bspline(double, CPC_s*) { ERR_not_available_yet("SPL_cpc_parm_to_bspline"); }

double SPL_cps_u_parm_to_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_u_parm_to_bspline"); }

double SPL_cps_v_parm_to_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_v_parm_to_bspline"); }

double SPL_cps_u_parm_from_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_u_parm_from_bspline"); }

double SPL_cps_v_parm_from_bspline(double, CPS_s*) { ERR_not_available_yet("SPL_cps_v_parm_from_bspline"); }

void SPL_cpc_ensure_bezier(CPC_s* composite)
{
    if (composite->bezier != nullptr) return;
    ERR_not_available_yet("SPL_cpc_ensure_bezier");
}

void SPL_cpc_ensure_bspline(CPC_s* composite)
{
    if (composite->bspline != nullptr) return;
    ERR_not_available_yet("SPL_cpc_ensure_bspline");
}

double SPL_cpc_parm_from_bspline(double, CPC_s*) { ERR_not_available_yet("SPL_cpc_parm_from_bspline"); }

bool SPL_complete_cpc(CPC_s*) { ERR_not_available_yet("SPL_complete_cpc"); }

void SPL_cps_ensure_bezier(CPS_s* composite)
{
    if (composite->bezier != nullptr) return;
    ERR_not_available_yet("SPL_cps_ensure_bezier");
}

void SPL_cps_bezier_patches(CPS_s* composite)
{
    const BEZIER_SURF_s* bezier = composite->bezier;
    if (bezier != nullptr && bezier->unsanitised != nullptr &&
        DS_variable_length(bezier->unsanitised) >= bezier->col_count * bezier->row_count)
        return;
    ERR_not_available_yet("SPL_cps_bezier_patches");
}
