// The B-curve range check: which parameters, on which side, a B-curve can be
// evaluated at. The valid range [low, high] is that of the knot vector
// (`BGE_knot_index_from_start` / `_from_end` with p + 1); ends are compared
// within `RES_angular()`. The periodic flag is not consulted: a periodic
// curve is evaluated only inside one period here.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

int BCU__check_in_range(double t, bool on_right, const NURBS_CURVE_s* curve)
{
    const int p = curve->degree;
    const int n_knots = curve->n_knots;
    const BGE_mult* m = curve->knot_mult->mult;
    const double* knots = curve->knots->knots;
    const double low = knots[BGE_knot_index_from_start(p + 1, n_knots, m)];
    const double high = knots[BGE_knot_index_from_end(p + 1, n_knots, m)];
    const double tol = RES_angular();

    const char* warning = nullptr;
    if (t < low - tol)
        warning = "parm too low";
    else if (t > high + tol)
        warning = "parm too high";
    else if (on_right && std::fabs(t - high) <= tol)
        warning = "t on high end with on_right true";
    else if (!on_right && std::fabs(t - low) <= tol)
        warning = "t on low end with on_right false";
    if (warning == nullptr) return 0;

    ERR_report("BCU", "BCU_GEN_UTILS", "BCU__check_in_range", ERR_warning, 0, warning);
    return 1;
}
