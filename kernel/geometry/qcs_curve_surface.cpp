// Points of curves on surfaces (not built yet: raises the kernel's "not
// available yet" failure).
#include "kernel/geometry/qcs.h"

int QCS_svec_from_cvec(svec*, node*, const cvec*) { ERR_not_available_yet("QCS_svec_from_cvec"); }
