// Flattening of composite surfaces' super patches: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"

void BSU_convert_cps_patches(CPS_s*) { ERR_not_available_yet("BSU_convert_cps_patches"); }
