// REL_SPECIAL_THREE_SU: moving a point onto the common point of three
// surfaces. The entry point checks only that estimates were given; every
// other outcome is the three-surface solver's.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

bool REL_to_three_surfaces(svec* first, svec* second, svec* third, int* status, const REL_su_est_s* estimates,
                           int flag)
{
    if (estimates == nullptr) {
        ERR_report("REL", "REL_SPECIAL_THREE_SU", "REL_to_three_surfaces", ERR_mild_internal, 0,
                   "trying to get estimates from stack");
        *status = REL_three_su_fail;
        return false;
    }
    return REL__gen_three_su(first, second, third, status, nullptr, estimates, flag);
}
