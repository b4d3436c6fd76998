// Isoparameter curves extracted from generated and spline surfaces: not
// built yet; raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_extracted_curve(node*, int, double, bool, bool, int) { ERR_not_available_yet("CNS_extracted_curve"); }
