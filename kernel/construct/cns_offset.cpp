// Offset surfaces made by the construction module: not built yet; raises the
// kernel's "not available yet" failure until the module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_offset_surface(node**, node*, double, int, int, int)
{
    ERR_not_available_yet("CNS_offset_surface");
}
