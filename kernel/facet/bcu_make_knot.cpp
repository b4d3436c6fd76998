// Knots made at given parameters of a B-curve, so that a piece can be cut
// there at the B-spline level.
//
// Invariant: a knot already within the angular precision of the parameter
// is taken as it is; the curve's data change only by one knot insertion,
// which keeps its shape.
#include "kernel/facet/bcu.h"

#include "kernel/maths/bge.h"

bool BCU_make_knot_at_parm(B_CURVE_s* curve, double t)
{
    const NURBS_CURVE_s* data = curve->nurbs;
    int index = 0;
    if (BGE_locate_knot(&index, data->knots->knots, data->n_knots, t)) return true;
    return BCU_insert_knot_in_place(curve, t);
}
