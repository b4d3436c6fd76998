// The special-pair entry for an elementary surface against a PE surface,
// which the fall-back of the special-pair handlers reaches for a PE surface
// given first. Not built yet: it raises the kernel's "not available yet"
// failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__pe_surface(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__pe_surface"); }
