// Extraction of curve intervals: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_extract_curve_interval(node*, double, double, int, int, bool)
{
    ERR_not_available_yet("CNS_extract_curve_interval");
}
