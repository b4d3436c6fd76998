// BCU (construction part): pieces of B-curve data over parameter intervals.
#pragma once

#include "kernel/data/ds.h"

// Fills `answer` with the piece of `source` over [t_low, t_high], its ends
// clamped when `clamp` is set, building it in `work` when that holds the
// capacities given (else in data of its own): 0 extracted; 1 nothing
// extracted; another value a failed knot insertion.
int BCU_extract_interval(NURBS_CURVE_s* answer, const NURBS_CURVE_s* source, double t_low, double t_high, bool clamp,
                         NURBS_CURVE_s* work, int work_reals, int work_knots);

// Adds a coordinate to the control points (a planar curve becomes a space
// curve): 0 done; an unsuitable curve is a class-2 report and no change.
int BCU_increase_dim(NURBS_CURVE_s* curve);
