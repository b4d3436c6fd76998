// Extraction of surface regions and curve intervals: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_extract_surface_region(node*, double, double, double, double, int, int)
{
    ERR_not_available_yet("CNS_extract_surface_region");
}

node* CNS_extract_curve_interval(node*, double, double, int, int, bool)
{
    ERR_not_available_yet("CNS_extract_curve_interval");
}
