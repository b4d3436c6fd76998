// The sampler of SP-curve generation: samples of a curve in a surface's
// parameter space and the degeneracies a parameter-space segment passes.
// Only the guarded linear interpolation is built here; the sampling
// routines raise the not-available failure until their module is built.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

int CNS__sample_first_end(CNS_sp_first_end*, const cvec*, const cvec*, bool, char, const CNS_sp_surface_info*, double,
                          bool, double)
{
    ERR_not_available_yet("CNS__sample_first_end");
}

pspace_crossing CNS__degen_irregularity(double, double, double, double, const CNS_sp_surface_info*, double, double)
{
    ERR_not_available_yet("CNS__degen_irregularity");
}

double CNS__interpolate_value(double a, double b, double c, double d, double e)
{
    const auto is_null = [](double x) { return RES_equal_relative(x, NULL_DOUBLE); };
    if (is_null(a) || is_null(b) || is_null(c) || is_null(d) || is_null(e)) return NULL_DOUBLE;
    const double eps = RES_angular();
    if (std::fabs(b - a) <= eps) return a;
    if (std::fabs(e - d) > eps && std::fabs(d - c) > eps) {
        if (std::fabs(e - c) <= eps) return b;
        return a + (b - a) * (c - d) / (e - d);
    }
    return a;
}
