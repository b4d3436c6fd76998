// Approximate point tests: the exact point tests to a tolerance that the
// caller chooses, with the option to coerce the answer, replacing the point
// found by one that lies exactly on the geometry, with its parameters.
//
// Invariants: a coercion that fails is a warning and leaves the null record
// with the answer false; coercion runs at the caller's `RES_linear`, which
// is back on every way out of these tests, an unwinding error included.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"


#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_APPROXIMATE_TESTS";

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within(vector p, vector q, double t)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= t * t;
}

const cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};
const svec null_svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};

}  // namespace

bool COI_pvec_curve_apprx(cvec* out, vector point, node* curve, double tolerance, bool coerce)
{
    if (!COI_pvec_curve(out, point, curve, tolerance)) return false;
    if (!coerce) return true;
    if (out->t != NULL_DOUBLE) {
        if (QCU_cvec_at_parm(out, nullptr, 0, out->t, out->curve) != 4) return true;
        ERR_report(module_name, file_label, "COI_pvec_curve_apprx", ERR_warning, 0,
                   "QCU_cvec_at_parm failed to coerce pvec onto curve");
        *out = null_cvec;
        return false;
    }
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, out->curve, out->pvec);
    int code = 0;
    if (REL_to_curve(out, &code, 1, &estimate, 0)) return true;
    ERR_report(module_name, file_label, "COI_pvec_curve_apprx", ERR_warning, 0,
               "REL_to_curve failed to coerce pvec onto curve");
    *out = null_cvec;
    return false;
}

bool COI_pvec_cvecs_apprx(cvec* out, vector point, const cvec* start, const cvec* end, double tolerance)
{
    // The null double stands for `RES_linear` here as in the whole-curve
    // test; squared, it would take every point to lie at the start.
    if (tolerance == NULL_DOUBLE) tolerance = RES_linear();
    if (within(point, start->pvec, tolerance)) {
        *out = *start;
        return true;
    }
    if (within(point, end->pvec, tolerance)) {
        *out = *end;
        return true;
    }
    if (!COI_pvec_curve_apprx(out, point, start->curve, tolerance, true)) return false;
    return QCU_cvec_outside_bcurve(out, start, end) == 0;
}

bool COI_pvec_surface_apprx(svec* out, vector point, node* surface, double tolerance, bool coerce)
{
    // A tolerance that is not positive (the null double included) is refused
    // before the exact test runs, and the svec is left as it was.
    bool found = false;
    {
        RES_linear_scope resolution(tolerance);
        if (!resolution.accepted()) return false;
        found = COI_pvec_surface(out, point, surface);
    }
    if (!found || !coerce) return found;
    if (out->u != NULL_DOUBLE && out->v != NULL_DOUBLE) {
        if (QSU_svec_at_parms(out, nullptr, 0, 0, out->u, out->v, out->surface, false, false) != 1) return true;
        ERR_report(module_name, file_label, "COI_pvec_surface_apprx", ERR_warning, 0,
                   "QSU_svec_at_parms failed to coerce pvec onto surface");
        *out = null_svec;
        return false;
    }
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, out->surface, out->pvec, 0, NULL_DOUBLE);
    int code = 0;
    if (REL_to_surface(out, &code, 1, &estimate)) return true;
    ERR_report(module_name, file_label, "COI_pvec_surface_apprx", ERR_warning, 0,
               "REL_to_surface failed to coerce pvec onto surface");
    *out = null_svec;
    return false;
}
