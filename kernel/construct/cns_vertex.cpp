// Vertex points from curve ends: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_fit_vertex_keep_old(VERTEX_s*) { ERR_not_available_yet("CNS_fit_vertex_keep_old"); }
