// Point tests against boxes and pieces of curves: not built yet; each
// raises the kernel's "not available yet" failure until its module provides
// it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

bool COI_pvec_in_box(vector, box, double)
{
    ERR_not_available_yet("COI_pvec_in_box");
}

bool COI_pvec_cvecs(cvec*, vector, const cvec*, const cvec*, double)
{
    ERR_not_available_yet("COI_pvec_cvecs");
}
