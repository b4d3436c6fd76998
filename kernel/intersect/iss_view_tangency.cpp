// The view-tangency points of a curve on a surface: not built yet; it
// raises the kernel's "not available yet" failure until the silhouette
// branch points are built.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"

int ISS__view_tangency_points(ISS_tangency_point**, const cvec*, const cvec*, node*, node*, QSU_view_t, int)
{
    ERR_not_available_yet("ISS__view_tangency_points");
}
