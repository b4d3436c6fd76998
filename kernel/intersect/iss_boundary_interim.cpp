// Interim bodies of the services the boundary data calls from the analytic
// pair handlers, until those are built.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__view_tangency_points(ISS_silh_point**, cvec*, cvec*, node*, node*, const ISS_view*, int)
{
    ERR_not_available_yet("ISS__view_tangency_points");
}
