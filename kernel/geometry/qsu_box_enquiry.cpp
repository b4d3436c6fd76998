// The plane enquiry of surfaces: not built yet; it raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_plane_of_surface(vector*, vector*, int*, node*) { ERR_not_available_yet("QSU_plane_of_surface"); }
