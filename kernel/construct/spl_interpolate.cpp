// SPL_INTERPOLATE: B-curves through points.
//
// Two points joined without end conditions, with a straight result
// allowed, give the straight degree-1 B-curve from the first (parameter 0)
// to the second (parameter 1). The cubic interpolation is not built yet
// and raises the kernel's "not available yet" failure.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"

B_CURVE_s* SPL_interpolate_pvecs(const double* points, int dimension, const double* start_vector, int start_code,
                                 const double* end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation)
{
    (void)start_vector;
    (void)end_vector;
    (void)parameters;
    if (start_code < 0 || start_code > 2) start_code = 0;
    if (end_code < 0 || end_code > 2) end_code = 0;
    if (!ruled || start_code != 0 || end_code != 0) ERR_not_available_yet("cubic_interpolate");
    static constexpr double knots[2] = {0.0, 1.0};
    static constexpr int multiplicities[2] = {2, 2};
    return GDS_create_b_curve(dimension, 1, 2, points, 2, knots, multiplicities, false, false, false, allocation);
}
