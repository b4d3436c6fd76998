// Routines of the phase-2 work that the old-method test and the special
// seeds call. Not built yet: each raises the kernel's "not available yet"
// failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS2__offset_simple_surface(node**, unsigned char*, ISS_stack*, node*, double, node*, interval)
{
    ERR_not_available_yet("ISS2__offset_simple_surface");
}

int ISS2__find_pvecs_be_surf(ISS2_bdry_pvec**, interval*, interval*, interval, interval, ISS_special_outcome*,
                             ISS_stack*, node*, node*, ISS_outcome_surface*, ISS_outcome_surface*)
{
    ERR_not_available_yet("ISS2__find_pvecs_be_surf");
}
