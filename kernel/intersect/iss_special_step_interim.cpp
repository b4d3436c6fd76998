// The special step's swept and spun tangency search, singular points and
// tangent discontinuities. Not built yet: each raises the kernel's "not
// available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS1__seek_swept_spun(ISS_results*, ISS_lists*, ISS_given_data*, ISS_special_outcome*, ISS_stack*, node*, node*,
                           box, int)
{
    ERR_not_available_yet("ISS1__seek_swept_spun");
}

int ISS__process_sings(ISS_lists*, ISS_given_data*, ISS_stack*, node*, node*, box, int)
{
    ERR_not_available_yet("ISS__process_sings");
}

bool ISS1__given_point_kink(ISS_terminator*, ISS_supp_data*, ISS_stack*, svec*, svec*)
{
    ERR_not_available_yet("ISS1__given_point_kink");
}
