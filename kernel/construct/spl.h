// SPL: B-spline forms of composite curves and surfaces.
#pragma once

#include "kernel/data/ds.h"

// SPL: a composite parameter as a parameter of the composite's B-spline form.
double SPL_cpc_parm_to_bspline(double t, CPC_s* composite);
double SPL_cps_u_parm_to_bspline(double u, CPS_s* composite);
double SPL_cps_v_parm_to_bspline(double v, CPS_s* composite);

// SPL: make sure the composite curve has its Bezier (B-spline) form; return
// at once when it has. Building a missing form is not available yet.
void SPL_cpc_ensure_bezier(CPC_s* composite);
void SPL_cpc_ensure_bspline(CPC_s* composite);

// SPL: a parameter of the composite's B-spline form as a parameter of its
// Bezier form.
double SPL_cpc_parm_from_bspline(double t, CPC_s* composite);

// SPL: builds whichever of a CPC's Bezier and B-spline forms is missing from
// the other; true when both are there afterwards.
bool SPL_complete_cpc(CPC_s* cpc);

// SPL: make sure the composite surface has its Bezier form (built from the
// B-spline form when missing), and that the Bezier form's `unsanitised` node
// holds the col_count x row_count "BASIC_PATCH" nodes of its patches (built
// when missing).
void SPL_cps_ensure_bezier(CPS_s* composite);
void SPL_cps_bezier_patches(CPS_s* composite);

// ---------------------------------------------------------------------------
// B-curves through points (spl_interpolate.cpp)
// ---------------------------------------------------------------------------

// The B-curve through two points of `dimension` (2 or 3) doubles each:
// the straight degree-1 curve (parameters 0 and 1) when `ruled` and both
// end codes are 0 (codes other than 0 to 2 count as 0); the cubic form is
// not built yet ("not available yet").
B_CURVE_s* SPL_interpolate_pvecs(const double* points, int dimension, const double* start_vector, int start_code,
                                 const double* end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation);
