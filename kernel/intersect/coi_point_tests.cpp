// Point tests against boxes and pieces of curves: not built yet; each
// raises the kernel's "not available yet" failure until its module provides
// it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
