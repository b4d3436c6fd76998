// Regeneration of the derived data of PE geometry: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

void CNS_regenerate_pe_curve(int*, PE_CURVE_s*) { ERR_not_available_yet("CNS_regenerate_pe_curve"); }

void CNS_regenerate_pe_surf(int*, PE_SURF_s*) { ERR_not_available_yet("CNS_regenerate_pe_surf"); }

node* CNS_pe_parameter_line(int*, node*, int, double, int) { ERR_not_available_yet("CNS_pe_parameter_line"); }
