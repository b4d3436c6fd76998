// Relaxation of points onto surfaces: not built yet; each raises the
// kernel's "not available yet" failure until the module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

void REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, void* extra)
{
    ERR_not_available_yet("REL_est_parms_on_surface");
}

bool REL_to_surface(svec* out, int* status, int count, REL_su_est_s* estimate)
{
    ERR_not_available_yet("REL_to_surface");
}
