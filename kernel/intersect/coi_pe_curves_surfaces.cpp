// PE curves against surfaces: not built yet; each raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

int COI__pe_curve_pe_surf(node*, node*, double) { ERR_not_available_yet("COI__pe_curve_pe_surf"); }
int COI__pe_approx_surface(node*, node*, double) { ERR_not_available_yet("COI__pe_approx_surface"); }
int COI__pe_kind4_plane(node*, node*, double) { ERR_not_available_yet("COI__pe_kind4_plane"); }
int COI__pe_kind4_offset(node*, node*, double) { ERR_not_available_yet("COI__pe_kind4_offset"); }
int COI__pe_kind5_surface(node*, node*, double) { ERR_not_available_yet("COI__pe_kind5_surface"); }
