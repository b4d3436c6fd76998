// Classification of points on surface/surface intersections: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"

int ISS_classify_pvec(const svec*, const svec*) { ERR_not_available_yet("ISS_classify_pvec"); }
