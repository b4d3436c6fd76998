// Three-surface relations of the general relaxation solver: not built yet; each
// callback raises the kernel's "not available yet" failure when run.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_external REL_impl_impl_parm_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_impl_parm_evals");
}

REL_external REL_impl_parm_parm_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_parm_evals");
}

REL_external REL_parm_parm_parm_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_parm_evals");
}

REL_external REL_impl_silh_parm_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_silh_parm_evals");
}

REL_external REL_impl_skoff_skoff_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_skoff_skoff_evals");
}

REL_external REL_impl_impl_skoff_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_impl_skoff_evals");
}

bool REL_impl_impl_parm_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_impl_parm_check");
}

bool REL_impl_parm_parm_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_parm_check");
}

bool REL_parm_parm_parm_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_parm_check");
}

bool REL_impl_silh_parm_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_silh_parm_check");
}

bool REL_impl_skoff_skoff_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_skoff_skoff_check");
}

bool REL_impl_impl_skoff_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_impl_skoff_check");
}
