// Two-surface relations of the general relaxation solver: not built yet; each
// callback raises the kernel's "not available yet" failure when run.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_external REL_impl_parm_ortho_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_ortho_evals");
}

REL_external REL_silh_parm_loose_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_loose_evals");
}

REL_external REL_silh_parm_ortho_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_ortho_evals");
}

REL_external REL_parm_parm_ortho_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_ortho_evals");
}

REL_external REL_impl_parm_in_plane_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_in_plane_evals");
}

REL_external REL_silh_parm_in_plane_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_in_plane_evals");
}

REL_external REL_parm_parm_in_plane_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_in_plane_evals");
}

REL_external REL_bb_parm_ortho_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_bb_parm_ortho_evals");
}

REL_external REL_bb_parm_in_plane_evals(REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int)
{
    ERR_not_available_yet("REL_bb_parm_in_plane_evals");
}

bool REL_impl_parm_ortho_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_ortho_check");
}

bool REL_silh_parm_loose_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_loose_check");
}

bool REL_silh_parm_ortho_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_ortho_check");
}

bool REL_parm_parm_ortho_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_ortho_check");
}

bool REL_impl_parm_in_plane_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_impl_parm_in_plane_check");
}

bool REL_silh_parm_in_plane_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_silh_parm_in_plane_check");
}

bool REL_parm_parm_in_plane_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_parm_parm_in_plane_check");
}

bool REL_bb_parm_ortho_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_bb_parm_ortho_check");
}

bool REL_bb_parm_in_plane_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int)
{
    ERR_not_available_yet("REL_bb_parm_in_plane_check");
}
