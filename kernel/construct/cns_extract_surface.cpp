// Extraction of surface regions: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_extract_surface_region(node*, double, double, double, double, int, int)
{
    ERR_not_available_yet("CNS_extract_surface_region");
}
