// The order of curves round a common point: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

int QCU_curves_order(int*, int, const bounded_curve*, const bool*, vector, node*, const double*, double, bool, int*)
{
    ERR_not_available_yet("QCU_curves_order");
}
