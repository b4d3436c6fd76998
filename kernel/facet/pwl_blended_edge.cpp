// Rolling-ball blends by cross-section arcs along the spine: not built
// yet, so it raises the kernel's "not available yet" failure.
#include "kernel/facet/pwl.h"

unsigned char PWL_approximate_blended_edge(pwl_approximation*, node*, const uvbox*)
{
    ERR_not_available_yet("PWL_approximate_blended_edge");
}
