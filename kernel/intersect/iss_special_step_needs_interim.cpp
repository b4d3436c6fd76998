// Branch hvecs at a degenerate parameter line and at a PE corner, which the
// singular-point step calls and the cone pairs build. Not built yet: each
// raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__p_sings_hvecs(ISS_terminator*, svec*, svec*, bool)
{
    ERR_not_available_yet("ISS__p_sings_hvecs");
}

int ISS__pe_corner_hvecs(ISS_terminator*, svec*, svec*)
{
    ERR_not_available_yet("ISS__pe_corner_hvecs");
}
