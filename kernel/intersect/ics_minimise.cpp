// Minimisation with restarts: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/intersect/ics.h"

#include "kernel/base/err.h"

int ICS_minimise_with_restarts(double*, double*, int, const double*, ICS_function_fn, void*, double, int)
{
    ERR_not_available_yet("ICS_minimise_with_restarts");
}
