// Composite surfaces: the check and repair of a CPS. Not built yet: raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_sanitise_cps(void*, CPS_s*, int, int) { ERR_not_available_yet("CNS_sanitise_cps"); }
