// The general curve/surface method: marching along the curve against the
// surface and seeking each crossing between the steps.
#include "kernel/intersect/ics_results.h"

ICS_intersect_t ICS__general(ICS_results*, cvec*, cvec*, node*, box, int, interval, interval, int, double*)
{
    ERR_not_available_yet("ICS__general");
}
