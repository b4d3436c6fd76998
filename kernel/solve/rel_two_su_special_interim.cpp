// Special cases of the two-surface solver: not built yet; each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

// Gives the special-case solvers their signatures so that callers can be built against them, while
// every body only raises a failure carrying its own function's name. The parameters are unnamed,
// so no input is read and no output is written here.
bool REL__impl_impl(svec*, svec*, int*, node*, node*, vector, double, vector, vector, int, double)
{
    ERR_not_available_yet("REL__impl_impl");
}

bool REL__impl_silh(svec*, svec*, int*, node*, node*, const REL_su_est_s*, int)
{
    // No return statement follows in these bool functions, so they rely on this call not coming
    // back.
    ERR_not_available_yet("REL__impl_silh");
}

bool REL_blend_impl_impl_ortho(svec*, svec*, int*, node*, node*, vector, vector)
{
    ERR_not_available_yet("REL_blend_impl_impl_ortho");
}

bool REL_blend_impl_impl_in_plane(svec*, svec*, int*, node*, node*, vector, vector, vector)
{
    ERR_not_available_yet("REL_blend_impl_impl_in_plane");
}

bool REL_blend_impl_impl_loose(svec*, svec*, int*, node*, node*, vector, vector, double)
{
    ERR_not_available_yet("REL_blend_impl_impl_loose");
}

bool REL_blend_impl_parm_ortho(svec*, svec*, int*, node*, node*, vector, vector, double, double)
{
    ERR_not_available_yet("REL_blend_impl_parm_ortho");
}

bool REL_blend_impl_parm_in_plane(svec*, svec*, int*, node*, node*, vector, vector, double, double, vector)
{
    ERR_not_available_yet("REL_blend_impl_parm_in_plane");
}
