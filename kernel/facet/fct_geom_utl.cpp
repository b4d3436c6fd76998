// FCT_GEOM_UTL: small geometric services of the faceter: filling a knot,
// giving a facet vertex its surface parameters, the periods and closed
// ranges of a surface, and keeping parameters in a period or a window.
//
// Nothing here keeps state. Parameters move by whole periods computed with
// a floor, never one period per turn of a loop, so a value far from its
// range costs no more than one near it.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

bool is_null(double x) { return x == NULL_DOUBLE; }

}  // namespace

fct_knot* FCT_set_knot(fct_knot* knot, const vector& position, double t, double ctol)
{
    knot->t = t;
    knot->ctol = ctol;
    const int n = knot->thread->fin_count;
    for (int i = 0; i < n; ++i) knot->evals[i].fvec.pvec = position;
    return knot;
}

bool FCT_parameterise_fvec(fct_fvec* fvec, node* surface, double largest)
{
    if (!is_null(fvec->u)) return true;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, fvec->pvec, 0, nullptr);
    svec point{};
    int status = 0;
    if (!REL_to_surface(&point, &status, 1, &estimate)) return false;
    if (QSU_parameterise_svec(&point) == 2) return false;
    if (!is_null(largest)) {
        const vector d = point.pvec - fvec->pvec;
        if (std::sqrt(dot(d, d)) >= largest) return false;
    }
    fvec->u = point.u;
    fvec->v = point.v;
    return true;
}

void FCT_surface_periods(interval* closed_uu, interval* closed_vv, double* u_period, double* v_period,
                         node* surface)
{
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const auto one_direction = [](int start_class, const interval& range, bool closes, interval* closed,
                                  double* period) {
        if (start_class == QSU_periodic) {
            *period = range.high - range.low;
            *closed = null_interval;
        } else {
            *period = NULL_DOUBLE;
            *closed = closes ? range : null_interval;
        }
    };
    one_direction(space.u_start, space.u, space.u_closed, closed_uu, u_period);
    one_direction(space.v_start, space.v, space.v_closed, closed_vv, v_period);
}

double FCT_parm_into_period(double* parm, double start, double period)
{
    if (is_null(period) || period <= 0.0) return *parm;
    if (*parm < start) *parm += (std::floor((start - *parm) / period) + 1.0) * period;
    if (*parm >= start + period) *parm -= (std::floor((*parm - (start + period)) / period) + 1.0) * period;
    return *parm;
}

bool FCT_parm_into_window(double value, double low, double high, double period, double* out)
{
    if (value >= low && value <= high) return false;
    const bool periodic = !is_null(period) && period > 0.0;
    if (value < low) {
        if (periodic) {
            // The largest image below high.
            const double image = value + std::ceil((high - value) / period - 1.0) * period;
            const double last = image < high ? image : image - period;
            if (last >= low) return false;
        }
        *out = low;
        return true;
    }
    if (periodic) {
        // The smallest image above low.
        const double image = value - std::ceil((value - low) / period - 1.0) * period;
        const double last = image > low ? image : image + period;
        if (last <= high) return false;
    }
    *out = high;
    return true;
}
