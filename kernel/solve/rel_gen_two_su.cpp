// The general two-surface solver: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

bool REL__gen_two_su(svec*, svec*, int*, int, const interval*, double, const REL_su_est_s*)
{
    ERR_not_available_yet("REL__gen_two_su");
}
