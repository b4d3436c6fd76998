// The natural region of B-surface data: the surface between the knots at
// expanded position degree + 1 from each end in both directions, with
// clamped edges. The input is only read; the new data has the input's
// permanence and is freed again on every failing way out, an unwind
// included.
#include "kernel/construct/bsu.h"

#include "kernel/maths/bge.h"

namespace {

double range_end(int degree, int n_knots, const KNOT_SET_s* knots, const KNOT_MULT_s* mult, bool high)
{
    const int i = high ? BGE_knot_index_from_end(degree + 1, n_knots, mult->mult)
                       : BGE_knot_index_from_start(degree + 1, n_knots, mult->mult);
    return knots->knots[i];
}

}  // namespace

NURBS_SURF_s* BSU_natural_region(const NURBS_SURF_s* surf)
{
    const double u_low = range_end(surf->u_degree, surf->n_u_knots, surf->u_knots, surf->u_knot_mult, false);
    const double u_high = range_end(surf->u_degree, surf->n_u_knots, surf->u_knots, surf->u_knot_mult, true);
    const double v_low = range_end(surf->v_degree, surf->n_v_knots, surf->v_knots, surf->v_knot_mult, false);
    const double v_high = range_end(surf->v_degree, surf->n_v_knots, surf->v_knots, surf->v_knot_mult, true);
    int n_reals = 0;
    int n_u_knots = 0;
    int n_v_knots = 0;
    BSU_extract_size(&n_reals, &n_u_knots, &n_v_knots, surf, u_low, u_high, v_low, v_high, true);
    if (n_reals < 0) return nullptr;

    NURBS_SURF_s* region = BGE_create_nurbs_surf(n_reals, n_u_knots, n_v_knots);
    int status = 1;
    try {
        status = BSU_extract_region(region, surf, u_low, u_high, v_low, v_high, true, nullptr, 0, 0, 0);
    } catch (...) {
        BGE_free_nurbs_surf(region);
        throw;
    }
    if (status != 0) {
        BGE_free_nurbs_surf(region);
        return nullptr;
    }
    if (DS_node_permanence(surf) == DS_permanent) BGE_make_nurbs_surf_permanent(region);
    return region;
}
