// A line against a B-surface.
#include "kernel/intersect/ics_results.h"

ICS_intersect_t ICS__line_b_surface(ICS_results*, cvec*, cvec*, node*)
{
    ERR_not_available_yet("ICS__line_b_surface");
}
