// Smoothing of a fitted B-surface across its lines of discontinuity: the
// band around each line replaced by a patch matching both sides. Not built
// yet.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS__smooth_b_surface_discontinuities(node**, node*, bool, double)
{
    ERR_not_available_yet("CNS__smooth_b_surface_discontinuities");
}
