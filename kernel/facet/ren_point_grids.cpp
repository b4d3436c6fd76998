// Control-point grids of the rendering module: not built yet; each raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/facet/ren.h"

void REN_transpose_point_grid(double*, const double*, int, int, int)
{
    ERR_not_available_yet("REN_transpose_point_grid");
}
