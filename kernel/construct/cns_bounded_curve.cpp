// Bounded curves from cvecs: not built yet; raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end)
{
    ERR_not_available_yet("CNS_bcurve_of_cvecs");
}

bounded_curve CNS_bound_whole_curve(cvec*, cvec*, node*) { ERR_not_available_yet("CNS_bound_whole_curve"); }
