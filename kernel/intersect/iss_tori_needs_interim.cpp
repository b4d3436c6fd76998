// Routines of the cone pairs that the torus pairs call. Not built yet:
// each raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS_apex_branch_hvecs(ISS_terminator*, svec*, svec*, double, double, vector, vector)
{
    ERR_not_available_yet("ISS_apex_branch_hvecs");
}
