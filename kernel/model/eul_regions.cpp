// Region structure of bodies received from old files: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/model/eul.h"

#include "kernel/base/err.h"

void EUL_rcv_make_regions(BODY_s*) { ERR_not_available_yet("EUL_rcv_make_regions"); }
