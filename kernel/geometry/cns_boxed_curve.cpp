// Boxed curves: not built yet; raises the kernel's "not available yet"
// failure until the boxes module provides it.
#include "kernel/geometry/cns.h"

#include "kernel/base/err.h"

int CNS_boxed_curve(cvec*, cvec*, node*, box, const cvec*, int) { ERR_not_available_yet("CNS_boxed_curve"); }
