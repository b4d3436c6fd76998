// Interval extraction of B-curve data and the Bezier points of one span.
// Not built yet: its entry raises the kernel's "not available yet" failure.
#include "kernel/construct/bcu.h"
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_bezier_of_span(double*, double*, const NURBS_CURVE_s*, int)
{
    ERR_not_available_yet("CNS_bezier_of_span");
}

int BCU_extract_interval(NURBS_CURVE_s*, const NURBS_CURVE_s*, double, double, bool, NURBS_CURVE_s*, int, int)
{
    ERR_not_available_yet("BCU_extract_interval");
}

int BCU_increase_dim(NURBS_CURVE_s*) { ERR_not_available_yet("BCU_increase_dim"); }
