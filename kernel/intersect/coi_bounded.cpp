// Coincidence of bounded curves with surfaces: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

bool COI_bcurve_surface_apprx(const tol_bounded_curve*, node*, double, int) { ERR_not_available_yet("COI_bcurve_surface_apprx"); }

int COI_bcurve_bcurve_apprx(const tol_bounded_curve*, const tol_bounded_curve*)
{
    ERR_not_available_yet("COI_bcurve_bcurve_apprx");
}

bool COI_duplicate_surface(node*, node*, double) { ERR_not_available_yet("COI_duplicate_surface"); }

int COI_cvecs_curve_apprx(const cvec*, const cvec*, node*, double) { ERR_not_available_yet("COI_cvecs_curve_apprx"); }
