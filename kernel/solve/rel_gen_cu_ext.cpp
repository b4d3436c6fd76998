// Curve relations (projection onto a curve, iso-blend spine points) of the general relaxation solver: not built yet; each
// callback raises the kernel's "not available yet" failure when run.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_external REL_cu_ortho_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_cu_ortho_evals");
}

REL_external REL_cu_iso_blend_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_cu_iso_blend_evals");
}

bool REL_cu_ortho_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_cu_ortho_check");
}

REL_external REL_cu_ortho_recover(REL_gen_workspace*, REL_gen_header*, double*, node**, REL_cu_parm_data*, void*,
                                  REL_evals_fn)
{
    ERR_not_available_yet("REL_cu_ortho_recover");
}
