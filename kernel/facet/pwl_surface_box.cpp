// Boxes from cached surface approximations: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/facet/pwl.h"

#include "kernel/maths/vec.h"

bool PWL_surface_region_box(box*, void*, interval, interval) { ERR_not_available_yet("PWL_surface_region_box"); }
