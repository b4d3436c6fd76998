// The sample makers of SP-curve generation (interim until the module is
// built, except the guarded linear interpolation).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

bool CNS__sample_curve_ends(pspace_sample*, pspace_sample*, unsigned char*, unsigned char*, const CNS_sp_curve_data*, const CNS_sp_surface_info*, const CNS_sp_options*)
{
    ERR_not_available_yet("CNS__sample_curve_ends");
}

pspace_sample CNS__sample_at_fractions(const pspace_sample*, const pspace_sample*, node*, bool, int, const double*, double, const CNS_sp_surface_info*, const CNS_sp_options*)
{
    ERR_not_available_yet("CNS__sample_at_fractions");
}

pspace_sample CNS__resample_from_neighbour(const pspace_sample*, const pspace_sample*, node*, bool, int, const CNS_sp_surface_info*, const CNS_sp_options*, bool)
{
    ERR_not_available_yet("CNS__resample_from_neighbour");
}

bool CNS__uv_inside_box(double, double, const CNS_sp_surface_info*, const CNS_sp_options*)
{
    ERR_not_available_yet("CNS__uv_inside_box");
}

double CNS__sample_t_at_fraction(const pspace_sample*, const pspace_sample*, double)
{
    ERR_not_available_yet("CNS__sample_t_at_fraction");
}

double CNS__sample_target_at_fraction(const pspace_sample*, const pspace_sample*, double)
{
    ERR_not_available_yet("CNS__sample_target_at_fraction");
}

int CNS__sample_first_end(CNS_sp_first_end*, const cvec*, const cvec*, bool, char, const CNS_sp_surface_info*, double, bool, double)
{
    ERR_not_available_yet("CNS__sample_first_end");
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
