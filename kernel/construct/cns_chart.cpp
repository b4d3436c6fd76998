// Trimming of intersection charts: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

void CNS_trim_intersection_chart(INTERSECTION_s*, const cvec*, const cvec*, int)
{
    ERR_not_available_yet("CNS_trim_intersection_chart");
}

void CNS_sp_ensure_chart(SP_CURVE_s*) { ERR_not_available_yet("CNS_sp_ensure_chart"); }

node* CNS_sp_curve_uv_line(node*, double, double, double, bool, int) { ERR_not_available_yet("CNS_sp_curve_uv_line"); }
