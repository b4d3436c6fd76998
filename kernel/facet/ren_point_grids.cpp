// Control-point grids of the rendering module: not built yet; each raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/facet/ren.h"
