// Order of cvecs on bounded curves: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

int QCU_cvec_outside_bcurve(const cvec*, const cvec*, const cvec*)
{
    ERR_not_available_yet("QCU_cvec_outside_bcurve");
}
