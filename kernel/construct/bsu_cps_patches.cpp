// The super patches of a received composite surface flattened: one basic
// patch per patch position (`CNS_flatten_cps_bezier`).
#include "kernel/construct/bsu.h"

#include "kernel/construct/cns.h"

void BSU_convert_cps_patches(CPS_s* cps) { CNS_flatten_cps_bezier(cps); }
