// Extension of surfaces: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_extend_surface_uv(node*, interval, interval, int) { ERR_not_available_yet("CNS_extend_surface_uv"); }

int CNS_extend_b_surface_to_box(B_SURFACE_s*, double, double, double, double)
{
    ERR_not_available_yet("CNS_extend_b_surface_to_box");
}
