// Analytic pair handlers of tori that the gateway calls. Not built yet:
// each raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__cylinder_torus(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_torus"); }

int ISS__torus_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__torus_sphere"); }

int ISS__two_tori(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_tori"); }
