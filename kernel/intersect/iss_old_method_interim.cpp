// The test of whether a pair of surfaces goes to the old method. Not built
// yet: it raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS__old_method_pair(ISS_stack*, node*, node*, uvbox, uvbox) { ERR_not_available_yet("ISS__old_method_pair"); }
