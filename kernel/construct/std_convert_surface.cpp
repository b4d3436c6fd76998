// Conversion of surfaces to B-surfaces: not built yet; raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/std.h"

#include "kernel/base/err.h"

int STD_convert_surface(node** result, node* surface, interval u, interval v, double tolerance, int perm)
{
    ERR_not_available_yet("STD_convert_surface");
}
