// Curve enquiries on points, charts and pieces of curves: not built yet;
// each raises the kernel's "not available yet" failure until its module
// provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

