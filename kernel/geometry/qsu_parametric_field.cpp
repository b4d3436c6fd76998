// Fields of the parametric surface kinds (not built yet): each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU__parametric_function(double*, vector*, double*, node*, vector, int, double)
{
    ERR_not_available_yet("QSU__parametric_function");
}

int QSU__parametric_distance(double*, vector*, double*, node*, vector, int, double, double, double)
{
    ERR_not_available_yet("QSU__parametric_distance");
}
