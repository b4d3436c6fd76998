// Curve points to surface points: not built yet; raises the kernel's "not
// available yet" failure until the module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

int QCS_svec_from_cvec(svec* out, const cvec* point, node* surface) { ERR_not_available_yet("QCS_svec_from_cvec"); }
