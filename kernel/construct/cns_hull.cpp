// Convex hull tests and spines of pipe-like surfaces: not built yet; each
// raises the kernel's "not available yet" failure until its module provides
// it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

bool CNS_pvec_in_hull(vector, const HULL_s*) { ERR_not_available_yet("CNS_pvec_in_hull"); }
int CNS_box_hull_clash(box, const HULL_s*) { ERR_not_available_yet("CNS_box_hull_clash"); }
int CNS_hulls_clash(const HULL_s*, const HULL_s*) { ERR_not_available_yet("CNS_hulls_clash"); }
