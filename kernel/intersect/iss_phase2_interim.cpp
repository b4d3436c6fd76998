// The phase-2 driver and the post-processing of seeds. Not built yet: each
// raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS__phase2(ISS_results*, ISS_supp_data*, ISS_special_outcome*, ISS_stack*, ISS_given_data*, node*, node*)
{
    ERR_not_available_yet("ISS__phase2");
}

bool ISS1__postprocess_seeds(ISS_results*, ISS_stack*, node*, ISS_seeds*)
{
    ERR_not_available_yet("ISS1__postprocess_seeds");
}
