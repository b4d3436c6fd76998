// Analytic pair handlers of cones and spheres that the gateway calls. Not
// built yet: each raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__two_spheres(ISS_lists*, ISS_stack*, node*, node*, int) { ERR_not_available_yet("ISS__two_spheres"); }

int ISS__cylinder_cone(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_cone"); }

int ISS__two_cones(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_cones"); }

int ISS__cone_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_sphere"); }

int ISS__cone_torus(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_torus"); }
