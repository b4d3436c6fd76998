// REL_SPECIAL_TWO_SU: moving a point onto the intersection of two surfaces,
// optionally within a sphere. The entry points check only that estimates
// were given; every other outcome is the two-surface solver's. The two
// results are the same point on each surface.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

namespace {

bool missing(const REL_two_su_est_s* estimate, int* status, const char* routine)
{
    if (estimate != nullptr) return false;
    ERR_report("REL", "REL_SPECIAL_TWO_SU", routine, ERR_mild_internal, 0, "trying to get estimates from stack");
    *status = REL_two_su_fail;
    return true;
}

}  // namespace

bool REL_to_two_surfaces(svec* first, svec* second, int* status, int control, const REL_two_su_est_s* estimate)
{
    if (missing(estimate, status, "REL_to_two_surfaces")) return false;
    return REL__gen_two_su(first, second, status, control, nullptr, NULL_DOUBLE, &estimate->first);
}

bool REL_to_two_su_in_sphere(svec* first, svec* second, int* status, int control, double radius,
                             const REL_two_su_est_s* estimate)
{
    if (missing(estimate, status, "REL_to_two_su_in_sphere")) return false;
    return REL__gen_two_su(first, second, status, control, nullptr, radius, &estimate->first);
}
