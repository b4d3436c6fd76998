// Charts of SP-curves: not built yet; raises the kernel's "not available
// yet" failure until its module provides it.
#include "kernel/construct/cns.h"

void CNS_sp_ensure_chart(SP_CURVE_s*)
{
    ERR_not_available_yet("CNS_sp_ensure_chart");
}
