// Approximate coincidence of points with surfaces: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

bool COI_pvec_surface_apprx(vector, node*, double) { ERR_not_available_yet("COI_pvec_surface_apprx"); }

int COI_surface_surface(node*, node*) { ERR_not_available_yet("COI_surface_surface"); }
