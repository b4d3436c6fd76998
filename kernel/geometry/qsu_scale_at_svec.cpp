// The local curvature scale of a surface at a point. Not built yet: raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_scale_at_svec(double*, svec*) { ERR_not_available_yet("QSU_scale_at_svec"); }
