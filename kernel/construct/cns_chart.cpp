// Trimming of intersection charts: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

void CNS_trim_intersection_chart(INTERSECTION_s*, const cvec*, const cvec*, int)
{
    ERR_not_available_yet("CNS_trim_intersection_chart");
}
