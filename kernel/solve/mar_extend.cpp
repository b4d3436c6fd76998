// Extension of intersection curves: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

int MAR_extend_intersection(INTERSECTION_s*, box, int, int, const vector*, const vector*)
{
    ERR_not_available_yet("MAR_extend_intersection");
}
