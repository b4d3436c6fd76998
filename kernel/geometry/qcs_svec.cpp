// Points shared by curves and surfaces: not built yet; each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

int QCS_svec_from_cvec(svec*, node*, cvec*) { ERR_not_available_yet("QCS_svec_from_cvec"); }
