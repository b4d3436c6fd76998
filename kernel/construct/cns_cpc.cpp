// Copies of composite curves: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

CPC_s* CNS_cpc_basic_copy(CPC_s*) { ERR_not_available_yet("CNS_cpc_basic_copy"); }

CPC_s* CNS_cpc_of_segment(CPC_s*, int) { ERR_not_available_yet("CNS_cpc_of_segment"); }

int CNS_sanitise_cpc(void*, CPC_s*, int, int) { ERR_not_available_yet("CNS_sanitise_cpc"); }
