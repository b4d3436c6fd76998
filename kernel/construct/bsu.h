// BSU (construction part): pieces of B-surface data over parameter boxes
// and the recognition of the simple forms a B-surface may have.
//
// Other BSU headers: kernel/maths/bsu.h (evaluation) and kernel/facet/bsu.h
// (knot insertion). kernel/README.md maps every prefix.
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
// permanence) whose patches are all "BASIC_PATCH" nodes; otherwise nothing
// (bsu_cps_patches.cpp).
void BSU_convert_cps_patches(CPS_s* cps);

// ---------------------------------------------------------------------------
// Bezier end conditions, Bezier form and degree raising of B-surface data
// (bsu_raise_degree.cpp). Each works on "NURBS_SURF" data without changing
// the surface; permanent records are logged before they are written. A
// workspace of doubles that is missing or too short is replaced by one of
// the routine's own, given back before it returns.
// ---------------------------------------------------------------------------

// Gives the u (v) direction Bezier end conditions: the start knot (and,
// unless periodic, the end knot) inserted up to the degree, and an end knot
// of multiplicity 1 folded into its neighbour. `*result` is the input when
// nothing had to change, else `work` (made by the caller large enough);
// the direction's knot type is reclassified, the other's copied from the
// input. The workspace needed is the other direction's vertex count x
// vertex_dim x (p + 2)(p + 1) / 2 + 2p for degree p. 0, or 1 when a knot
// insertion is refused (`*result` then unset).
int BSU_bezier_ends_u(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);
int BSU_bezier_ends_v(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);

// Gives the u (v) direction Bezier form: the start knot and every later
// distinct knot up to the end knot (up to the one before it when periodic)
// inserted up to multiplicity p, so that every span is one Bezier patch;
// the direction's knot type becomes 5. Arguments and results as above.
int BSU_bezier_form_u(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);
int BSU_bezier_form_v(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);

// Both directions, u first, with one workspace sized for the larger
// degree. 0, or 1 when a knot insertion is refused.
int BSU_bezier_ends(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);
int BSU_bezier_form(NURBS_SURF_s** result, NURBS_SURF_s* work, NURBS_SURF_s* input, double* workspace, int length);

// Copies the u_degree + 1 vertices of u indices u_position - u_degree - 1
// upwards at v index v_position + v_offset - v_degree - 1 into consecutive
// storage; `span_v_vertices` the v_degree + 1 vertices of v indices
// v_position - v_degree - 1 upwards at u index u_position + u_offset -
// u_degree - 1. Positions are 1-based expanded knot positions. Indices
// outside the mesh are a severe error.
void span_u_vertices(double* destination, const NURBS_SURF_s* s, int u_position, int v_position, int v_offset);
void span_v_vertices(double* destination, const NURBS_SURF_s* s, int u_position, int v_position, int u_offset);

// Writes into `out` (made by the caller with room for the raised surface:
// in the raised direction n + amount (k - 1) vertex rows and k distinct
// knots, n and k the counts after the Bezier end conditions) the surface of
// `in` with its u (v) degree raised by `amount`, every distinct knot's
// multiplicity raised by `amount`. `in` gets its knot type reclassified
// when it already has Bezier end conditions. The workspace of `length`
// doubles is used when long enough (null: its own). 0, or 1 after the mild
// report "Failed to convert to bezier end conditions". An output record too
// small is a severe error.
int BSU_raise_u_degree(NURBS_SURF_s* out, NURBS_SURF_s* in, int amount, double* workspace, int length);
int BSU_raise_v_degree(NURBS_SURF_s* out, NURBS_SURF_s* in, int amount, double* workspace, int length);
