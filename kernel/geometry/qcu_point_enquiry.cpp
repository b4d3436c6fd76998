// Curve enquiries on points, charts and pieces of curves: not built yet;
// each raises the kernel's "not available yet" failure until its module
// provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

int QCU__b_curve_dimension(vector*, B_CURVE_s*) { ERR_not_available_yet("QCU__b_curve_dimension"); }
