// The phase-3 driver. Not built yet: it raises the kernel's "not
// available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS_phase3(ISS_results*, ISS_supp_data*, ISS_stack*, ISS_given_data*, node*, node*)
{
    ERR_not_available_yet("ISS_phase3");
}
