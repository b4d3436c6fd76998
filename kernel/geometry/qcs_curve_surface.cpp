// Points of curves on surfaces (not built yet: raises the kernel's "not
// available yet" failure).
#include "kernel/geometry/qcs.h"

int QCS_svec_from_cvec(svec*, node*, const cvec*) { ERR_not_available_yet("QCS_svec_from_cvec"); }

// Points between curves and the surfaces they lie on: not built yet; each
// raises the kernel's "not available yet" failure until its module provides
// it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

int QCS_svec_from_cvec(svec*, node*, const cvec*) { ERR_not_available_yet("QCS_svec_from_cvec"); }

bool QCS_parameter_curve(cvec*, cvec*, node*, int, const svec*, double, double)
{
    ERR_not_available_yet("QCS_parameter_curve");
}
