// Services that phase 2 calls and that other parts of the intersector
// provide. Not built yet: each raises the kernel's "not available yet"
// failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS1__discontinuity_terminators(ISS_given_data*, ISS_supp_data*, ISS_stack*, node*, node*, box, ISS_svec_pair*,
                                     ISS_svec_pair*)
{
    ERR_not_available_yet("ISS1__discontinuity_terminators");
}
