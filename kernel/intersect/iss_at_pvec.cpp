// The intersection through one common point of two surfaces and the march
// recovery for outside callers: not built yet; each raises the kernel's
// "not available yet" failure until the surface/surface intersector
// provides it.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"

int ISS_intersect_at_pvec(ISS_segment*, ISS_svec_pair**, ISS_svec_pair**, svec*, svec*, box, int)
{
    ERR_not_available_yet("ISS_intersect_at_pvec");
}

bool ISS_recover_intersection_march(INTERSECTION_s*, int) { ERR_not_available_yet("ISS_recover_intersection_march"); }
