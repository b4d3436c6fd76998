// Manifold conversion: not built yet; raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/model/mod.h"

#include "kernel/base/err.h"

void MOD_revert_manifold_body(BODY_s*) { ERR_not_available_yet("MOD_revert_manifold_body"); }


