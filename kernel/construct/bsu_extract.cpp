// Region extraction of B-surface data. Not built yet: its entry raises the
// kernel's "not available yet" failure.
#include "kernel/construct/bsu.h"

#include "kernel/base/err.h"

int BSU_extract_region(NURBS_SURF_s*, const NURBS_SURF_s*, double, double, double, double, bool, NURBS_SURF_s*,
                       int, int, int)
{
    ERR_not_available_yet("BSU_extract_region");
}
