// BSU (construction part): pieces of B-surface data over parameter boxes.
#pragma once

#include "kernel/data/ds.h"

// Fills `answer` with the piece of `source` over [u_low, u_high] x
// [v_low, v_high], its ends clamped when `clamp` is set, building it in
// `work` when that holds the capacities given (else in data of its own):
// 0 extracted; 1 nothing extracted (the box is reversed, out of bounds in a
// non-periodic direction, empty there, or the cut over a seam failed);
// another value a failed knot insertion.
int BSU_extract_region(NURBS_SURF_s* answer, const NURBS_SURF_s* source, double u_low, double u_high,
                       double v_low, double v_high, bool clamp, NURBS_SURF_s* work, int work_reals,
                       int work_u_knots, int work_v_knots);

// The sizes an extraction with the same arguments needs: reals (vertices x
// vertex_dim) and the u and v knot counts, enough for the patch before its
// edges are normalised. A box that cannot be extracted warns "Region is out
// of bounds" and gives -1 for all three.
void BSU_extract_size(int* n_reals, int* n_u_knots, int* n_v_knots, const NURBS_SURF_s* surf, double u_low,
                      double u_high, double v_low, double v_high, bool clamp);
