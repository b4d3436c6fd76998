// Terminator hunting on intersection curves: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

int REL_terminator_hunter(double*, node*, node*, const double*, double**, int*)
{
    ERR_not_available_yet("REL_terminator_hunter");
}
