// Boxes of surface regions in axes of their own: not built yet; each raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU__reg_nabx_plane(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_plane"); }
int QSU__reg_nabx_cylinder(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_cylinder"); }
int QSU__reg_nabx_cone(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_cone"); }
int QSU__reg_nabx_sphere(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_sphere"); }
int QSU__reg_nabx_torus(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_torus"); }
int QSU__reg_nabx_swept(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_swept"); }
int QSU__reg_nabx_spun(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_spun"); }
int QSU__reg_nabx_blend(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_blend"); }
int QSU__reg_nabx_offset(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_offset"); }
int QSU__reg_nabx_pe(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__reg_nabx_pe"); }
int QSU__bsurf_nabx_axes(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU__bsurf_nabx_axes"); }
int QSU_reg_nabx_bsurf(nabx*, node*, interval, interval) { ERR_not_available_yet("QSU_reg_nabx_bsurf"); }
