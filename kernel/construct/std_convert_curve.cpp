// Conversion of curves to B-curves: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/construct/std.h"

#include "kernel/base/err.h"

int STD_convert_curve(node**, double*, const cvec*, const cvec*, double, bool, bool, int, bool)
{
    ERR_not_available_yet("STD_convert_curve");
}
