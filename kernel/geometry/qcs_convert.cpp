// Curve points to surface points: not built yet; raises the kernel's "not
// available yet" failure until the module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"
