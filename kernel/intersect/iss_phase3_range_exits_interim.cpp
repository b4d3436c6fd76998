// The seam-crossing scan of the curve through one point. Not built yet: it
// raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

bool ISS3_range_exit_stops(int*, hvec**, INTERSECTION_s*, INTERSECTION_s*)
{
    ERR_not_available_yet("ISS3_range_exit_stops");
}
