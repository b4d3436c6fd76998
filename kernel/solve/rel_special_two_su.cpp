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

// Whether the point relaxed from already lies on both surfaces (within the
// linear precision); then it is the answer, on each surface with its
// parameters.
bool start_on_both(svec* first, svec* second, int* status, const REL_two_su_est_s* estimate)
{
    const vector p = estimate->first.relax_pvec;
    if (vector_is_null(p) || estimate->first.surface == nullptr || estimate->second.surface == nullptr) return false;
    svec on[2];
    node* const surfaces[2] = {estimate->first.surface, estimate->second.surface};
    for (int k = 0; k < 2; ++k) {
        QCU_set_svec(&on[k], surfaces[k], p, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&on[k]) != 0 || on[k].u == NULL_DOUBLE || on[k].v == NULL_DOUBLE) return false;
        svec at{};
        if (QSU_svec_at_parms(&at, nullptr, 0, 0, on[k].u, on[k].v, surfaces[k], false, false) != 0) return false;
        const vector d = at.pvec - p;
        if (!(dot(d, d) <= RES_linear() * RES_linear())) return false;
        QCU_set_svec(&on[k], surfaces[k], p, on[k].u, on[k].v);
    }
    if (first != nullptr) *first = on[0];
    if (second != nullptr) *second = on[1];
    *status = REL_two_su_converged_normally;
    return true;
}

}  // namespace

bool REL_to_two_surfaces(svec* first, svec* second, int* status, int control, const REL_two_su_est_s* estimate)
{
    if (missing(estimate, status, "REL_to_two_surfaces")) return false;
    if (REL__gen_two_su(first, second, status, control, nullptr, NULL_DOUBLE, &estimate->first)) return true;
    // The solver can fail on a start with nothing to move (two planes
    // through it do); a start already on both surfaces is then the answer.
    return start_on_both(first, second, status, estimate);
}

bool REL_to_two_su_in_sphere(svec* first, svec* second, int* status, int control, double radius,
                             const REL_two_su_est_s* estimate)
{
    if (missing(estimate, status, "REL_to_two_su_in_sphere")) return false;
    return REL__gen_two_su(first, second, status, control, nullptr, radius, &estimate->first);
}
