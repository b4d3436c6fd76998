// Nearest points of triangulations: not built yet, so each raises the
// kernel's "not available yet" failure.
#include "kernel/intersect/ics.h"

#include "kernel/base/err.h"

void ICS__triangle_closest_point(vector*, double*, double*, pwl_triangle*, const pwl_approximation*, vector)
{
    ERR_not_available_yet("ICS__triangle_closest_point");
}

void ICS__nearest_triangle(vector*, double*, double*, pwl_approximation*, vector, const interval*, const interval*,
                           bool)
{
    ERR_not_available_yet("ICS__nearest_triangle");
}
