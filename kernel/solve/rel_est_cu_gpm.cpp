// Parameter estimates on B-curves: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

double REL_est_cu_gpm(vector*, bool*, vector, node*)
{
    ERR_not_available_yet("REL_est_cu_gpm");
}
