// CPC (rendering part): a knot inserted into the B-spline form of a
// composite parametric curve.
#pragma once

#include "kernel/data/ds.h"

// Inserts a knot into the composite curve's B-spline form (made first when
// missing), building a new "BSPLINE_CURVE" of the curve's permanence in
// place of the old one. With `is_knot_value` clear the parameter is a
// fractional knot position; a periodic form snaps the value to a knot it
// equals within tolerance. Returns 1.
bool CPC_insert_knot(CPC_s* composite, double parameter, bool is_knot_value);
