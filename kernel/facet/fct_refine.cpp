// Refinement of threads and loops: not built yet; each raises the kernel's
// "not available yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT__refine_halfedge(fct_halfedge* h) { ERR_not_available_yet("FCT__refine_halfedge"); }
