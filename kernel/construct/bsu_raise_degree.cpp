// Degree raising of B-surface data: not built yet; each routine raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"

int BSU_raise_u_degree(NURBS_SURF_s*, const NURBS_SURF_s*, int, double*, int)
{
    ERR_not_available_yet("BSU_raise_u_degree");
}

int BSU_raise_v_degree(NURBS_SURF_s*, const NURBS_SURF_s*, int, double*, int)
{
    ERR_not_available_yet("BSU_raise_v_degree");
}
