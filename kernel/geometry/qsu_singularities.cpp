// Singular points of surfaces: not built yet; raises the kernel's
// "not available yet" failure until the module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_svec_is_singular(const svec* point)
{
    ERR_not_available_yet("QSU_svec_is_singular");
}
