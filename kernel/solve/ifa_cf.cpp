// IFA_CF: a point with a tolerance placed on a curve piece whose two ends
// carry tolerances of their own: off the piece, at one end, or between.
//
// Invariants: the second end is always tried before the first; distances
// are plain Euclidean ones (no small differences set to 0) and an end is
// reached only strictly within the sum of the tolerances; the tolerances
// are used as given.
#include "kernel/solve/ifa.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

bool within(vector p, vector q, double sum)
{
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) < sum;
}

// The end the point reaches, second end first, with its record copied
// into `out`; off the piece when it reaches neither.
IFA_cf_type end_reached(cvec* out, vector p, const cvec* first, const cvec* second, double s1, double s2)
{
    if (within(p, second->pvec, s2)) {
        *out = *second;
        return IFA_cf_at_end;
    }
    if (within(p, first->pvec, s1)) {
        *out = *first;
        return IFA_cf_at_start;
    }
    return IFA_cf_off_intl;
}

}  // namespace

IFA_cf_type IFA__cf_upper_end(cvec* out, vector point, double tp, const cvec* first, const cvec* second, double t1,
                              double t2)
{
    const double s1 = tp + t1, s2 = tp + t2;
    const IFA_cf_type at_end = end_reached(out, point, first, second, s1, s2);
    if (at_end != IFA_cf_off_intl) return at_end;
    if (!COI_pvec_cvecs_apprx(out, point, first, second, tp + 0.5 * RES_linear())) return IFA_cf_off_intl;
    const IFA_cf_type coerced_at_end = end_reached(out, out->pvec, first, second, s1, s2);
    return coerced_at_end != IFA_cf_off_intl ? coerced_at_end : IFA_cf_between;
}
