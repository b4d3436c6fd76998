// Points shared by curves and surfaces: not built yet; each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"
