// Surface enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_silh_surf_function(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_silh_surf_function");
}

int QSU_silh_surf_distance(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_silh_surf_distance");
}




// ---------------------------------------------------------------- normals

// ---------------------------------------------------------------- PE and patch trees


// Services of other surface enquiries that normals rely on.



// Normal boxes of composite parametric surfaces.
void QSU__parasurf_normal_box(box*, node*) { ERR_not_available_yet("QSU__parasurf_normal_box"); }
void QSU__cps_normal_box(box*, node*) { ERR_not_available_yet("QSU__cps_normal_box"); }

// Services of the subdivision trees.
QSU_cps_collapsed_sides_t QSU_cps_collapsed_sides(CPS_s*) { ERR_not_available_yet("QSU_cps_collapsed_sides"); }

