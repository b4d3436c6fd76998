// BSU: B-surface evaluation from "NURBS_SURF" data: the point and a matrix
// of partial derivatives at (u, v), with per-thread storage and a one-entry
// cache of the last located spans.
//
// Other BSU headers: kernel/construct/bsu.h (pieces and simple forms) and
// kernel/facet/bsu.h (knot insertion). kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// The one-entry span cache: the spans of the last cache-eligible evaluation
// of a permanent "NURBS_SURF" node, named by its tag (0: empty).
struct BSU_eval_cache_record {
    int tag;
    int vertex_offset;  // element index of the span's first control vertex
    int row_gap;        // elements from the end of one span row to the next
    int span_u;
    int span_v;
    double u_knots[18];
    double v_knots[18];
    bool u_bezier;
    bool v_bezier;
    bool u_on_right;
    bool v_on_right;
};
extern BSU_eval_cache_record BSU_eval_cache;

// Evaluates the surface at (u, v) into `result`: one vector of d doubles (d
// = `vertex_dim`, less one when rational) per derivative (i, j), ordered by
// v-order j from 0 to n_v (outer) and u-order i from 0 to n_u (inner); in
// triangular mode (n_u = n_v = n) i runs only to n - j. Rational surfaces
// get the true derivatives of every requested order, also above the
// degrees. The side flags select the span at a knot. Parameters outside the
// valid range are snapped by the span search, with its warnings. Returns 0.
// A triangular request with n_u != n_v is a severe error, which unwinds.
int BSU_lee_pt_and_deriv(double* result, const NURBS_SURF_s* surf, double u, double v, int n_u, int n_v,
                         bool triangular, bool u_on_right, bool v_on_right);

// True when an evaluation of orders (a, b) fits the evaluator's fixed
// per-thread workspace: degrees at most 9, `vertex_dim` at most 4, a and b
// at most 3, and the span and row buffers within their sizes.
bool BSU_small_evaluation(const NURBS_SURF_s* surf, int a, int b);

// Lays out the per-thread storage of every kernel thread and empties the
// span cache (module start).
void BSU_init_eval_cache();

// Registers the escape "BSU_polynomial" (bsu_printers.cpp): the name of a
// polynomial-patch result, "Unknown enum n" for another value.
void BSU_register_printers();

// Empties the span cache when `n` is the permanent node it holds. Called
// for changed, replaced and freed surface data.
void BSU_invalidate_eval_cache(node* n);

// ---------------------------------------------------------------------------
// Box, triangle bounds and derivative bounds (bsu_box.cpp,
// bsu_bound_derivs.cpp)
// ---------------------------------------------------------------------------
// A knot-index range of one direction is a first and a last distinct-knot
// index with 0 <= first <= last < number of distinct knots, or NULL_INT as
// the first index for the whole direction (the last is then not read).

// The box of the control vertices that influence the two ranges (rational
// ones by their Cartesian points). 0 with the box; 1, after the class-2
// report "Unsuitable u knot indices - exiting" (or v), for an invalid range
// (`out` untouched).
int BSU_box(box* out, const NURBS_SURF_s* surf, int u_first, int u_last, int v_first, int v_last);

// The rows (u) and columns (v) of control vertices that influence the two
// ranges, for `BSU_box` and `BSU_bound_derivs`: 0, or 1 after the class-2
// report "Unsuitable u knot indices - exiting" (or v) from `routine` of
// file `file`.
int BSU__select_vertices(int* rows, int* n_rows, int* columns, int* n_columns, const NURBS_SURF_s* surf,
                         int u_first, int u_last, int v_first, int v_last, const char* file, const char* routine);

// A triangle of a parameter-space triangulation: three point indices, and
// the centre and radius of a sphere holding its three points.
struct BSU_triangle {
    int index[3];
    vector centre;
    double radius;
};

// The points of a triangulation and, index for index, their parameters.
struct BSU_point_set {
    const vector* points;
    const double* u;
    const double* v;
};

// The smallest u and v intervals holding the triangle's three parameter
// pairs. Indices are not checked.
void BSU_triangle_uvbox(interval* u, interval* v, const BSU_triangle* triangle, const BSU_point_set* set);

// Sets the triangle's centre to the mean of its three points and its
// radius to the largest distance from the centre to one of them.
void BSU_triangle_bound(BSU_triangle* triangle, const BSU_point_set* set);

// A cone holding every direction of the first u derivative (u order 1) or
// else v derivative, and a bound of its length, over the ranges; either
// output may be null. Other orders warn (class 2) and go on. 1, after a
// class-2 report, when both outputs are null or a range is invalid
// (outputs untouched); else 0.
int BSU_bound_derivs(direction_cone* cone, double* bound, const NURBS_SURF_s* surf, int u_order, int v_order,
                     int u_first, int u_last, int v_first, int v_last);

// ---------------------------------------------------------------------------
// Range checks, seams, isoparameter and boundary curves (bsu_gen_utils.cpp)
// ---------------------------------------------------------------------------

// 0 when (u, v) may be evaluated on the sides the flags select, in the
// directions whose check is asked for; 1 when rejected, after a class-5
// warning for each rejected direction (both are checked).
int BSU__check_in_range(double u, bool u_on_right, bool check_u, double v, bool v_on_right, bool check_v,
                        const NURBS_SURF_s* surf);

// Seams asked for by `BSU_G1_seams`.
enum BSU_check_seams_t : int {
    BSU_check_both_seams = 0,
    BSU_check_u_seam = 1,
    BSU_check_v_seam = 2,
};

// Whether the closed surface joins with tangent continuity across the seams
// asked for: 0 both G1; 1 u G1, 3 u not (asked for u); 4 v G1, 6 v not
// (asked for v); 2 only u G1, 5 only v G1, 7 neither (asked for both); 8 an
// invalid request (reported, class 2) or a valid region that could not be
// extracted. Unclamped knots are tested on the extracted valid region.
int BSU_G1_seams(const NURBS_SURF_s* surf, int request);

// New data holding only the valid region, with clamped ends; permanent when
// `surf` is; null when the extraction fails.
NURBS_SURF_s* BSU_extract_valid_region(const NURBS_SURF_s* surf);

// Copies `source` into `out` (arrays large enough), folding a lone end knot
// next to a knot of multiplicity p into a clamped end of multiplicity
// p + 1 in each non-periodic direction; the multiplicity sums become null.
// Stores into permanent `out` are logged.
void BSU__copy_clamping_ends(NURBS_SURF_s* out, const NURBS_SURF_s* source);

// The B-curve of the surface at a constant parameter: `direction` 0 holds v
// fixed (the curve runs in u), any other value u. `out` has arrays large
// enough for the running direction (logged when permanent). `work` of
// `work_size` doubles is used when it holds N (q + 1) vertex_dim + 2q
// doubles, else work memory is taken and released. 0 with the curve; 1 when
// the range check rejects the parameter (curve unchanged).
int BSU_isoparameter_curve(NURBS_CURVE_s* out, const NURBS_SURF_s* surf, int direction, double parameter,
                           double* work, int work_size);

// True when the curve is one of the four boundary curves of the surface's
// control net: then the constant-u flag (a row of constant u index), the
// high-end flag (the last row or column), and the curve's first and last
// vertices as points.
bool BSU_curve_is_boundary(const NURBS_CURVE_s* curve, const NURBS_SURF_s* surf, bool* constant_u,
                           bool* high_end, vector* start, vector* end);

// ---------------------------------------------------------------------------
// Polynomial patches and polynomial evaluation (bsu_polynomial_eval.cpp)
// ---------------------------------------------------------------------------

// 0 with *out a new cache of `n_patches` empty patches covering
// min(n_derivatives, 2) derivative orders (only the triangular set when
// `triangular`), with the permanence of `surf` (moved into its frame when
// temporary). 1, with nothing made, when n_patches < 1, n_derivatives < 0
// or a degree lies outside 0 ... 9 (the power form does not hold higher
// degrees).
int BSU_make_polynomial_patches(POLYNOMIAL_PATCHES_s** out, int n_patches, int n_derivatives, bool triangular,
                                const NURBS_SURF_s* surf);

// Frees every patch (its arrays, then the patch) and the cache node.
void BSU_free_polynomial_patches(POLYNOMIAL_PATCHES_s* cache);

// Evaluates the surface at (u, v) from the cache into `result` (the layout
// of `BSU_lee_pt_and_deriv`, 3-D vectors; every requested entry zeroed
// first). `*current`, when not null, is the patch the caller found for
// these parameters and sides and is used without a lookup; otherwise the
// patch of the span is found or filled (least recently used first) and
// passed back. With `check` set the parameters are range-checked first.
// 0 evaluated; 1 no cache; 3 parameters rejected (class-2 report) or no
// patch could be made. A triangular request with n_u != n_v is a severe
// error, which unwinds.
int BSU_polynomial_eval(vector* result, POLYNOMIAL_PATCHES_s* cache, POLYNOMIAL_PATCH_s** current,
                        const NURBS_SURF_s* surf, double u, double v, int n_u, int n_v, bool triangular,
                        bool u_on_right, bool v_on_right, bool check);

// ---------------------------------------------------------------------------
// Power-form patches (bge_poly.cpp)
// ---------------------------------------------------------------------------
// A power-form patch has m rows of n coefficients: c[i * n + j] multiplies
// x^i y^j.

// The vector polynomial at (x, y), row by row (Horner in y, then in x);
// `work` holds m vectors.
void BSU_poly_patch_point(vector* out, const vector* coefficients, int n, int m, double x, double y, vector* work);
// The scalar polynomial at (x, y); `work` holds m doubles.
double BSU_poly_patch_value(const double* coefficients, int n, int m, double x, double y, double* work);
// The same polynomials summed column by column (Horner in x, then in y);
// `work` holds n vectors (doubles).
void BSU_poly_patch_point_by_columns(vector* out, const vector* coefficients, int n, int m, double x, double y,
                                     vector* work);
double BSU_poly_patch_value_by_columns(const double* coefficients, int n, int m, double x, double y,
                                       double* work);
// B-surfaces from swept and spun profiles (bsu_sweep_spin.cpp)
//
// The profile is 3-D "NURBS_CURVE" data (`vertex_dim` 3, or 4 when
// rational). The target "NURBS_SURF" data has arrays of at least the sizes
// the sizing functions give; u is the profile's parameter and v the sweep or
// spin parameter on [0, 1]; vertices go v index fastest. Permanent target
// data is logged before it is written.
// ---------------------------------------------------------------------------

// Sizes of a sweep: (4 when cubic, else 2) x `vertex_dim` x `n_vertices`
// vertex values, the profile's knot count in u, 2 knots in v.
void BSU_sweep_size(int* n_vertex_values, int* n_u_knots, int* n_v_knots, const NURBS_CURVE_s* profile,
                    bool cubic);

// Fills `surface` with the profile moved along `sweep`: linear in v, or
// cubic with vertices at thirds. 0 done; 1, after the mild report
// "Unexpected curve dimension", when the profile is not 3-D (nothing written).
int BSU_sweep_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector sweep, bool cubic);

// Sizes of a spin by the angle of sine `sn` and cosine `cs`: 4 (one
// segment) or 7 (two) x 4 x `n_vertices` vertex values, the profile's knot
// count in u, 2 or 3 knots in v.
void BSU_spin_size(const NURBS_CURVE_s* profile, int* n_vertex_values, int* n_u_knots, int* n_v_knots, double sn,
                   double cs);

// Fills `surface` with the profile turned about the line through
// `axis_point` along the unit `axis` by the angle of sine `sn` and cosine
// `cs` (a zero angle is a full turn): rational cubic circular arcs in v, one
// segment up to a half turn, else two. 0 done; 1 as for the sweep.
int BSU_spin_curve(NURBS_SURF_s* surface, const NURBS_CURVE_s* profile, vector axis_point, vector axis, double sn,
                   double cs);

// Writes the four homogeneous control points (x w, y w, z w, w) of the
// rational cubic arc from `start` (at `start_angle`) to `end` (at
// `end_angle`) with the end tangents of length the radius along the turn.
// False, after a mild report, for an arc of 240 degrees or more, whose
// inner weights would not be positive; nothing is then written.
bool BSU_arc_segment(double* out, vector start, double start_angle, vector start_tangent, vector end,
                     double end_angle, vector end_tangent);

// ---------------------------------------------------------------------------
// Knot insertion (bsu_insert_knots.cpp)
// ---------------------------------------------------------------------------

// Inserts t r times into the u knots (`u_direction` set) or the v knots of
// the source, writing the target (which may be the source; permanent target
// nodes are logged first). A u insertion treats each u row as one vertex of
// vertex_dim x n_v_vertices doubles, a v insertion each v column. `work` is
// used when it holds 2p + (p + 1)(p + 2)/2 x that row width, else a block
// is taken and given back. 0 done; 1, after the warning "Illegal knot
// multiplicity", when the multiplicity limit would be passed; 1 when
// `BSU__check_in_range` rejects t. The other direction's knots are copied
// unchanged. A target too small for the result is a severe error.
int BSU_insert_knots(NURBS_SURF_s* target, const NURBS_SURF_s* source, double t, int r, bool u_direction,
                     double* work, int work_size);

// Refreshes the wrapped rows (columns) of a periodic u (v) direction: with
// `back` set rows s ... n - 1 are copied onto rows 0 ... n - s - 1, else
// rows 0 ... n - s - 1 onto rows s ... n - 1, in increasing order.
void BSU_wrap_u_rows(NURBS_SURF_s* surf, bool back, int s);
void BSU_wrap_v_columns(NURBS_SURF_s* surf, bool back, int s);

// The cached patch of the spans holding u and v (a knot within the angular
// precision counting to the side `u_on_right` / `v_on_right` says) made
// for those sides, or null; nothing is made or aged.
POLYNOMIAL_PATCH_s* BSU_find_polynomial_patch(const NURBS_SURF_s* surf, double u, double v, bool u_on_right,
                                              bool v_on_right, const POLYNOMIAL_PATCHES_s* cache);
