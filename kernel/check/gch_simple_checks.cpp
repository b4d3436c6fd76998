// Elementary geometry checks that are not built yet: each raises the
// kernel's "not available yet" failure until the checker provides it.
#include "kernel/check/gch.h"

#include "kernel/base/err.h"

bool GCH_check_perpendicular(vector, vector)
{
    ERR_not_available_yet("GCH_check_perpendicular");
}

bool GCH__box(const box&, int)
{
    ERR_not_available_yet("GCH__box");
}
