// Parameter tests and the evaluation of curves and surfaces for the
// general relaxation solver and its relations.
//
// Invariants:
// - a parameter within the angular precision of a bound counts as inside;
// - an evaluation that answers yes leaves a filled point in its record.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {
constexpr const char* file_label = "REL_GEN_UTILS";
}

// Gives `*below` a value on every call; it is false both for a value inside and for one past the
// high bound, so it tells the side only when the answer is true.
bool REL_parm_outside_range(bool* below, double value, double low, double high)
{
    const double tol = RES_angular();
    // A null bound is skipped, which leaves that side open. With bounds 0 and 1, -0.5 is below,
    // while a value half the tolerance under 0 still counts as inside.
    const bool is_below = low != NULL_DOUBLE && value - low <= 0.0 && std::fabs(value - low) > tol;
    const bool is_above = high != NULL_DOUBLE && value - high > 0.0 && value - high > tol;
    *below = is_below;
    return is_below || is_above;
}

bool REL_clamp_parm(double* value, double low, double high)
{
    bool below = false;
    // A value just past a bound but within the tolerance is left as it is, not snapped onto the
    // bound; with bounds 0 and 1, 1.5 becomes 1.
    if (!REL_parm_outside_range(&below, *value, low, high)) return false;
    *value = below ? low : high;
    return true;
}

bool REL__get_cvec(cvec* out, vector* derivatives, node* curve, double t, int order)
{
    // Nulling the record first lets the test after the switch tell whether the evaluation filled
    // in the point.
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    const int status = QCU_cvec_at_parm(out, derivatives, order, t, curve);
    bool good = false;
    switch (status) {
    case 0:
    case 3: good = true; break;
    // Reported even when accepted: status 1 is enough only for order 0, and status 2 for orders 0
    // and 1.
    case 1:
        ERR_report("REL", file_label, "REL__get_cvec", ERR_warning, 0, "cvec only from QCU_cvec_at_parm");
        good = order == 0;
        break;
    case 2: good = order < 2; break;
    case 4:
        ERR_report("REL", file_label, "REL__get_cvec", ERR_mild_internal, 0, "Failure in QCU_cvec_at_parm");
        return false;
    default:
        ERR_report("REL", file_label, "REL__get_cvec", ERR_mild_internal, 0, "UNKNOWN return from QCU_cvec_at_parm");
        return false;
    }
    // The first entry of the derivative array is the position, so it can supply a point missing
    // from the record.
    if (good && vector_is_null(out->pvec) && derivatives != nullptr) QCU_set_cvec(out, curve, derivatives[0], t);
    return good;
}

bool REL__get_svec(svec* out, vector* derivatives, node* surface, double u, double v, int order, bool flag)
{
    QCU_set_svec(out, nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    const int status = QSU_svec_at_parms(out, derivatives, order, order, u, v, surface, true, flag);
    // Unlike in `REL__get_cvec`, status 2 is accepted here whatever the order asked for.
    if (status != 0 && status != 2) {
        ERR_report("REL", file_label, "REL__get_svec", ERR_mild_internal, 0, "Failure in QSU_svec_at_parms");
        return false;
    }
    if (vector_is_null(out->pvec) && derivatives != nullptr) QCU_set_svec(out, surface, derivatives[0], u, v);
    return true;
}
