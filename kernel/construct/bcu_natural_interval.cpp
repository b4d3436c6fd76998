// The natural interval of B-curve data: the curve between the knots at
// expanded position degree + 1 from each end, with clamped ends. The input
// is only read; the new data has the input's permanence.
#include "kernel/construct/bcu.h"

NURBS_CURVE_s* BCU_natural_interval(const NURBS_CURVE_s* curve) { return BCU_clamped_copy(curve); }
