// The sampler of SP-curve generation: the projection of a curve point into a
// surface's parameter space and the sampling of a curve parameter (interim
// until the module is built, except the empty sample).
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

pspace_sample CNS_empty_sample()
{
    const vector null_point{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    return pspace_sample{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1.0, 1.0, 1.0,
                         null_point,  null_point,  0};
}

int project_into_parameter_space(pspace_sample*, int[2], const cvec*, const vector[2], double, double, const CNS_sp_surface_info*, bool, double, bool, const sample_modes*, bool, const svec*)
{
    ERR_not_available_yet("project_into_parameter_space");
}

int derivatives_degenerating(vector, vector, double)
{
    ERR_not_available_yet("derivatives_degenerating");
}

pspace_sample parameter_space_sample(const CNS_sp_surface_info*, bool, node*, double, double, int, int, double, bool, const sample_modes*, bool, const svec*)
{
    ERR_not_available_yet("parameter_space_sample");
}

void CNS__uv_box_classes(int[2], double, double, const CNS_sp_surface_info*, double)
{
    ERR_not_available_yet("CNS__uv_box_classes");
}

sample_modes CNS__sample_modes(int)
{
    ERR_not_available_yet("CNS__sample_modes");
}

bool CNS__resolve_seams(bool*, pspace_sample*, const CNS_sp_surface_info*, bool, bool)
{
    ERR_not_available_yet("CNS__resolve_seams");
}

CNS_uv CNS__snap_pspace_direction(double, double)
{
    ERR_not_available_yet("CNS__snap_pspace_direction");
}
