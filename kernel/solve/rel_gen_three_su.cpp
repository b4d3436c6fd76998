// The general three-surface solver: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

bool REL__gen_three_su(svec*, svec*, svec*, int*, const interval*, const REL_su_est_s*, int)
{
    ERR_not_available_yet("REL__gen_three_su");
}
