// Isoparameter curves of surfaces through a point: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

bool QCS_parameter_curve(cvec*, cvec*, node*, int, const svec*, double, double)
{
    ERR_not_available_yet("QCS_parameter_curve");
}
