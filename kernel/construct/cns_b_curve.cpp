// B-curves made from NURBS data given by parts: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_b_curve(B_CURVE_s**, int, int, const double*, int, const double*, const int*, bool, bool, int)
{
    ERR_not_available_yet("CNS_b_curve");
}

bool CNS_knots_evenly_spaced(KNOT_VECTOR_s*, int) { ERR_not_available_yet("CNS_knots_evenly_spaced"); }
