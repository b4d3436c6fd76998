// The polyline module's notice of changed geometry: not built yet; raises
// the kernel's "not available yet" failure until the module provides it.
#include "kernel/facet/pwl.h"

#include "kernel/base/err.h"

void PWL_notify_modification(node* geometry)
{
    ERR_not_available_yet("PWL_notify_modification");
}
