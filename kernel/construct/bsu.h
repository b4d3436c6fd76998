// BSU (construction part): pieces of B-surface data over parameter boxes.
#pragma once

#include "kernel/data/ds.h"

// Fills `answer` with the piece of `source` over [u_low, u_high] x
// [v_low, v_high], its ends clamped when `clamp` is set, building it in
// `work` when that holds the capacities given (else in data of its own):
// 0 extracted; 1 nothing extracted; another value a failed knot insertion.
int BSU_extract_region(NURBS_SURF_s* answer, const NURBS_SURF_s* source, double u_low, double u_high,
                       double v_low, double v_high, bool clamp, NURBS_SURF_s* work, int work_reals,
                       int work_u_knots, int work_v_knots);
