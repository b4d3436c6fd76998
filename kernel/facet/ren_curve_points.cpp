// Points of rendering curves in their dual representation: not built yet;
// each raises the kernel's "not available yet" failure until the rendering
// curves are.
#include "kernel/facet/ren.h"

void REN_dual_rep_to_cvec(cvec*, const ren_cvec*, int) { ERR_not_available_yet("REN_dual_rep_to_cvec"); }
