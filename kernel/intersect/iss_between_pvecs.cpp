// The intersection between two points of two surfaces: the surface/surface
// intersector is not built yet, so this raises the kernel's "not available
// yet" failure.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"

int ISS_intersect_between_pvecs(node***, int*, const svec[2], const svec[2], const svec[2], int, int)
{
    ERR_not_available_yet("ISS_intersect_between_pvecs");
}
