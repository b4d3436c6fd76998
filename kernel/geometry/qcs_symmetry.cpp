// Symmetry elements of surfaces: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

int QCS_surface_symmetry(vector*, vector*, int*, node*) { ERR_not_available_yet("QCS_surface_symmetry"); }
