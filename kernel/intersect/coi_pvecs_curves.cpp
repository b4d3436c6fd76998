// Coincidence of points with curves: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

bool COI_pvec_curve(vector, node*, double) { ERR_not_available_yet("COI_pvec_curve"); }

bool COI_pvec_in_box(vector, const box&, double) { ERR_not_available_yet("COI_pvec_in_box"); }
