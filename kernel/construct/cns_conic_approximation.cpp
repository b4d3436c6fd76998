// Interim bodies of the construction services that are not built yet: each
// raises the kernel's "not available yet" failure until its module
// provides it.
#include "kernel/construct/cns.h"

void CNS_sample_conic_arc(int*, double*, int*, double*, BGE_mult*, bool*, const CNS_ellipse_data*, interval, bool,
                          int)
{
    ERR_not_available_yet("CNS_sample_conic_arc");
}

NURBS_CURVE_s* CNS_make_cubic_b_curve(int, const double*, int, const double*, const BGE_mult*, bool)
{
    ERR_not_available_yet("CNS_make_cubic_b_curve");
}

int CNS_approx_curve(node**, double*, node*, double, double, double, int)
{
    ERR_not_available_yet("CNS_approx_curve");
}

NURBS_CURVE_s* CNS_cubic_circle(vector, vector, double, vector, double, double, bool, int)
{
    ERR_not_available_yet("CNS_cubic_circle");
}
