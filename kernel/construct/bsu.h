// BSU (construction part): pieces of B-surface data over parameter boxes
// and the recognition of the simple forms a B-surface may have.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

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

// New data of the piece of `source` over the box u x v (ends clamped when
// `clamp` is set), made by `BSU_extract_size` and `BSU_extract_region`;
// null when nothing can be extracted. The new data is freed again when
// the extraction unwinds.
NURBS_SURF_s* BSU_extract_new_region(const NURBS_SURF_s* source, interval u, interval v, bool clamp);

// New data of the surface over its natural region (between the knots at
// expanded position degree + 1 from each end, in both directions) with
// clamped edges, permanent when the input is; null when the extraction
// fails. The input is only read.
NURBS_SURF_s* BSU_natural_region(const NURBS_SURF_s* surf);

// ---------------------------------------------------------------------------
// Form recognition of B-surface data (bsu_form.cpp). Form codes of
// `surface_form`: 1 not yet known, 2 general, 3 planar, 4 cylindrical, 5
// spun (stored), 6 centred, 8 spun, 9 ruled, 11 swept. Direction codes: 0
// u, 1 v, 2 both, 3 neither.
// ---------------------------------------------------------------------------

// The form of the data, recognised from its control net and stored in
// `surface_form` (logged) when not yet known, with its direction code; with
// `details` also its particulars (form 3: unit normal and the point at the
// start of both ranges; 4: axis direction, axis point and radius; 5 and 8:
// axis direction and point; 6: the shared centre in `second` and the
// radius; 11: the sweep directions). 0, or 1 when details were asked and
// the data does not give them.
int BSU_find_form(unsigned char* form, int* direction, vector* first, vector* second, double* real,
                  NURBS_SURF_s* nurbs, bool details);

// Whether the knots of the u (`in_u`) or v direction are Bezier-structured:
// true when its knot type is 5, or when both end multiplicities are 1 or
// degree + 1 and every interior one equals the degree, the knot type then
// being set to 5 (the data logged first).
bool check_bezier_knots(NURBS_SURF_s* nurbs, bool in_u);

// When the patch array of the composite surface's Bezier form holds super
// patches, replaces that form by a new one (check 'U', the surface's
// permanence) whose patches are all "BASIC_PATCH" nodes; otherwise nothing.
// Interim in bsu_cps_patches.cpp.
void BSU_convert_cps_patches(CPS_s* cps);

// ---------------------------------------------------------------------------
// Degree raising of B-surface data (bsu_raise_degree.cpp; interim until that
// module is built).
// ---------------------------------------------------------------------------

// Writes into `out` (made by the caller with room for the raised surface)
// the surface of `in` with its u (v) degree raised by `amount`, using the
// workspace of `length` doubles when it is long enough (null: its own).
// 0, or 1 after the mild report "Failed to convert to bezier end
// conditions".
int BSU_raise_u_degree(NURBS_SURF_s* out, const NURBS_SURF_s* in, int amount, double* workspace, int length);
int BSU_raise_v_degree(NURBS_SURF_s* out, const NURBS_SURF_s* in, int amount, double* workspace, int length);
