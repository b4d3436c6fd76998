// The B-curve/plane clipping route.
#include "kernel/intersect/ics_results.h"

ICS_intersect_t ICS__b_curve_plane_sed(ICS_results*, cvec*, cvec*, node*, box)
{
    ERR_not_available_yet("ICS__b_curve_plane_sed");
}
