// Patch measures and the curve extremes enquiry: not built yet; each raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_curve_extremes_along(cvec**, int*, cvec*, cvec*, vector, int)
{
    ERR_not_available_yet("QSU_curve_extremes_along");
}
