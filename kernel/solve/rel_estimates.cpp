// Estimates on patch, composite, procedural and generated surfaces: not
// built yet; each raises the kernel's "not available yet" failure until its
// module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

int REL_to_surface_in_box(svec*) { ERR_not_available_yet("REL_to_surface_in_box"); }
