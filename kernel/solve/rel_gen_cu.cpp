// General relaxation onto parametric and intersection curves: not built
// yet; each raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

bool REL__gen_cu(cvec*, int*, int, const interval*, REL_cu_est_s*, int)
{
    ERR_not_available_yet("REL__gen_cu");
}

bool REL__paracurve(cvec*, int*, node*, vector, double)
{
    ERR_not_available_yet("REL__paracurve");
}

bool REL_to_intersection_curve(cvec*, int*, REL_cu_est_s*, svec*, svec*, int, int)
{
    ERR_not_available_yet("REL_to_intersection_curve");
}
