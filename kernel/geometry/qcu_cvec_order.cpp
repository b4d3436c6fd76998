// Order of cvecs on bounded curves: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"
