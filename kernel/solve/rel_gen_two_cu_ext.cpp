// Two-curve relations of the general relaxation solver: not built yet; each
// callback raises the kernel's "not available yet" failure when run.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_external REL_cu_cu_view_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_cu_cu_view_evals");
}
