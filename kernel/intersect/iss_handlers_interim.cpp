// Analytic pair handlers of cones and spheres that the gateway calls. Not
// built yet: each raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__cylinder_cone(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_cone"); }

int ISS__two_cones(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_cones"); }

