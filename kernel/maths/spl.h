// SPL: B-splines held as expanded knot and vertex arrays, the work form of
// the spline conversions (composite curves and surfaces, older-interface
// spline data, interpolation). Knot arrays (spl_knot_arrays.cpp), knot
// insertion into them (spl_insert_knots.cpp) and Bezier chains to B-splines
// (spl_bezier_chain.cpp); in kernel/construct, the two forms of composite
// curves and surfaces (spl_composite.cpp), their conversion to B-curves and
// B-surfaces with their parameters (spl_convert.cpp) and older-interface
// spline data (spl_user_utils.cpp).
//
// A knot array of n knots for order k (degree k - 1) has the valid range
// [knots[k-1], knots[n-k]] and n - k vertices. Knots of one array are equal
// when they differ by at most the angular precision times the length of the
// valid range (the knot scale). Operations that replace an array allocate
// the new one with `DS_alloc` and free the old one; the caller frees the
// arrays of both records when done.
#pragma once

#include "kernel/data/ds.h"

// The largest order of a composite curve's or surface's forms. Their Bezier
// chains are converted by interpolating each span's derivatives of orders 0
// to k - 1, whose rows carry factors up to (k - 1)!: 170! is the largest
// factorial a double holds, so no chain of a higher order can be converted.
// At this order the k x k span basis and the system solved on it take under
// 240 KB each, far inside one block of the store; no modeller's curve or
// surface comes near it.
inline constexpr int SPL_largest_order = 171;

// The knot vector of one parameter direction, every repeated value stored
// once per copy.
struct SPL_knot_array {
    double* knots = nullptr;
    int n_knots = 0;
    bool periodic = false;
};

// Control points, vertex after vertex, `dim` doubles each (3 for points, 4
// for homogeneous points, or a whole row of a surface mesh).
struct SPL_vertex_array {
    double* vertices = nullptr;
    int n_vertices = 0;
    int dim = 0;
};

// The code of the corrupt-data report (class 8) that the unpackers and the
// chain conversion raise for inconsistent counts; a receive turns it into a
// corrupt-file failure.
inline constexpr int SPL_code_corrupt_data = 164;

// ---------------------------------------------------------------------------
// Knot arrays (spl_knot_arrays.cpp). None of these reports an error except
// the unpackers; callers pass arrays with a non-empty valid range.
// ---------------------------------------------------------------------------

// True when |a - b| <= RES_angular * |scale|.
bool SPL_knots_equal(double a, double b, double scale);
// The length of the valid range: knots[n-k] - knots[k-1].
double SPL_knot_range(int k, const double* knots, int n);
// Fill a fresh record (its count and dimension already set) with a new copy
// of the source values; nothing held before is freed.
void SPL_copy_knots(SPL_knot_array* ka, const double* source);
void SPL_copy_vertices(SPL_vertex_array* va, const double* source);
// The multiplicity of knots[i] within `scale`: `total` counts every copy,
// `forward` those from i on (i included). Every copy is compared with
// knots[i] itself. A null knot has multiplicity 1 and 1.
void SPL_knot_multiplicity(int* total, int* forward, const double* knots, int n, int i, double scale);
// The number of distinct knots in the valid range (spans + 1 when clamped).
int SPL_count_distinct_knots(const double* knots, int n, int k);
// The index of the first copy of the j-th distinct knot after the start knot
// (j = 0: the start knot's index k - 1).
int SPL_nth_distinct_knot(int j, int k, const double* knots, int n);
// A new array (n doubles, `DS_alloc`) of the distinct values of the whole
// array, compared with the scale knots[n-1] - knots[0]; `count` of them.
double* SPL_distinct_knots(int* count, const double* knots, int n);
// The span c with knots[c] <= t <= knots[c+1] and knots[c] < knots[c+1]: at
// a simple knot the span to its right, at a multiple interior knot the span
// ending there, k - 1 at the start and the last span at the end.
int SPL_find_span(double t, int k, const double* knots, int n);
// The span index of a parameter for the composite derivative scaling; the
// same as `SPL_find_span`.
int SPL_knot_span_index(double t, int k, const double* knots, int n);
// The parameter at a fractional segment position s (integer part: spans
// between distinct knots from the start knot; fraction: linear within the
// span). Below the range the first span extends, beyond it the interval
// after the end knot.
double SPL_knot_at_fraction(double s, int k, const double* knots, int n);
// The inverse of `SPL_knot_at_fraction` inside the valid range; outside it
// extrapolates the first or the last span.
double SPL_fraction_at_parm(double t, int k, const double* knots, int n);
// t, or the start knot when t equals the end knot within the knot scale.
double SPL_snap_to_knot(const SPL_knot_array* ka, int k, double t);
// Maps knots[0] to 0 and knots[n-1] to 1 in place.
void SPL_normalise_knots(double* knots, int n);
// Maps the valid range onto [0, 1] in place; a periodic array is then made
// consistent (`SPL_fix_periodic_knots`).
void SPL_normalise_valid_range(double* knots, int n, bool periodic, int k);
// Replaces the array by one with k - 1 more copies of its first and of its
// last knot.
void SPL_add_end_knots(SPL_knot_array* ka, int k);
// Completes an array for order k: clamped ends (`SPL_add_end_knots`), or for
// a periodic array the full vector of `SPL_make_periodic_knots`.
void SPL_clamp_knots(SPL_knot_array* ka, int k);
// Makes the knots outside the valid range (one period, possibly null) of a
// periodic array consistent with it; returns the periodic step s, the
// number of distinct vertices in one period (vertex i + s copies vertex i).
int SPL_fix_periodic_knots(SPL_knot_array* ka, int k);
// From the knots of exactly one period (first value the start, last the
// end): new arrays of the full periodic knot vector and, when `vertices` is
// given, of its n_knots - k vertices (the given ones, then wrapped copies).
void SPL_make_periodic_knots(double** out_knots, int* out_n, double** out_vertices, int* out_nv,
                             const double* knots, int n, const double* vertices, int nv, int k, int dim);
// The periodic step s of a periodic array, without changing it.
int SPL_periodic_vertex_count(const double* knots, int n, int k);
// start + j * step for the smallest j >= 0 at or above k - (multiplicity of
// the start knot).
int SPL_first_wrapped_index(const double* knots, int n, int k, int start, int step);
// vertex i := vertex i - s for every i from s on, in increasing order.
void SPL_wrap_vertices(SPL_vertex_array* va, int s);
// Pulls t into [a, a + p) by whole periods (a value equal to a + p within
// the scale p becomes a); returns the number of periods added. A period
// that is not positive leaves t alone.
int SPL_pull_knot_into_period(double* t, double a, double p);
// Exchanges the two directions of a mesh of n_vertices rows of dim / d
// points of d values: a new array replaces the old one.
void SPL_transpose_vertices(SPL_vertex_array* va, int d);
// New copies of the "BSPLINE_CURVE" of a "CPC" or "PCURVE": its vertices,
// its knots and order. Counts that disagree with each other or with the
// arrays they index, an order below 1, decreasing knots or an empty valid
// range raise the corrupt-data report (class 8, `SPL_code_corrupt_data`)
// before anything is allocated.
void SPL_unpack_bspline(SPL_vertex_array* va, SPL_knot_array* ka, int* order, node* curve);
// The same for the "BSPLINE_SURF" of a "CPS", one direction: the vertices
// are row_count rows of col_count x vertex_dimension values. Direction 1
// gives v_order and col_knots; direction 0 transposes the mesh and gives
// u_order and row_knots; any other direction gives u_order and row_knots
// without transposing.
void SPL_unpack_bspline_surf(SPL_vertex_array* va, SPL_knot_array* ka, int* order, node* surface, int direction);

// ---------------------------------------------------------------------------
// Knot insertion into the arrays (spl_insert_knots.cpp). Values must lie in
// the valid range; nothing is reported.
// ---------------------------------------------------------------------------

// Inserts one copy of t without changing the curve. At the start or end
// knot the outer knot and vertex are dropped, so both counts stay; else
// each grows by one. Periodic arrays keep their copies consistent.
void SPL_insert_knot(SPL_vertex_array* va, SPL_knot_array* ka, int k, double t);
// Inserts the m values in turn, as many single insertions would, through
// two buffer pairs allocated once.
void SPL_insert_knots(SPL_vertex_array* va, SPL_knot_array* ka, int k, const double* values, int m);
// After an insertion at span c into periodic arrays: fixes the knots and
// copies the changed vertices over their other copies.
void SPL_wrap_periodic_vertices(SPL_knot_array* ka, SPL_vertex_array* va, int c, int k);
// Raises the start and end knots of a non-periodic array to multiplicity k
// by insertion; the vertex count is unchanged. Periodic arrays are left.
void SPL_clamp_by_insertion(SPL_knot_array* ka, SPL_vertex_array* va, int k);

// ---------------------------------------------------------------------------
// Bezier chains to B-splines (spl_bezier_chain.cpp)
// ---------------------------------------------------------------------------

// Points equal for the chain conversion: every coordinate differs by at
// most half of RES_linear.
bool SPL_points_coincide(const double* a, const double* b, int dim);
// The continuity h (0 ... k - 2) at joint j of a chain of k-vertex Bezier
// segments (joint 0: last segment to segment 0): how many derivatives from
// the first agree once the right segment's speed is matched to the left's.
// `ratio` gets the speed ratio right / left (1 when not both move).
int SPL_joint_continuity(double* ratio, const SPL_vertex_array* chain, int k, int j);
// The knot vector of a chain, valid range [0, 1]: each joint a knot of
// multiplicity k - 1 - h, spacing following the speed ratios; periodic when
// allowed and the chain closes. A chain that is not a positive multiple of
// k vertices, or an order below 2, raises the corrupt-data report.
void SPL_bezier_knot_vector(SPL_knot_array* ka, const SPL_vertex_array* chain, int k, bool never_periodic);
// The B-spline of a chain of Bezier segments of order k: its knot vector and
// vertices (new arrays), interpolating each segment's derivatives at the
// Greville abscissae. Raises as `SPL_bezier_knot_vector`.
void SPL_bezier_to_bspline(SPL_vertex_array* out_va, SPL_knot_array* out_ka, const SPL_vertex_array* chain,
                           int k, bool never_periodic);
// With c = `SPL_find_span` (t): first = c - k + 2 (first local knot of the
// span) and second = c - k + 1 (its first vertex).
void SPL_span_vertex_range(int* first, int* second, double t, int k, const double* knots, int n);

// ---------------------------------------------------------------------------
// The two forms of composite curves and surfaces (kernel/construct/
// spl_composite.cpp). A composite node carries a Bezier form, a B-spline
// form or both; the missing one is built from the other with the
// composite's permanence. Counts of a form that disagree with the arrays
// they index raise the corrupt-data report (class 8,
// `SPL_code_corrupt_data`) before anything is made.
// ---------------------------------------------------------------------------

// Builds whichever of a CPC's Bezier and B-spline forms is missing from the
// other; true when both are there afterwards. A CPC holding both is left
// alone; one holding neither, or a Bezier form of order below 2 or with a
// leaf interval no longer than the angular precision, is not completed
// (false).
bool SPL_complete_cpc(CPC_s* cpc);
// The same for a CPS; its Bezier form gets its `unsanitised` list.
bool SPL_complete_cps(CPS_s* cps);
// New "BASIC_PATCH" nodes (the array in work memory), one per non-empty
// pair of knot spans of the CPS's B-spline form, column fastest; their
// counts along u and v in `*columns` and `*rows`.
BASIC_PATCH_s** SPL_cps_bspline_to_patches(int* columns, int* rows, CPS_s* cps);
// The "BASIC_PATCH" of the patch in column c and row r of a grid of Bezier
// patches sharing their edge vertices: v_order rows of u_order vertices from
// grid row r (v_order - 1), grid column c (u_order - 1); `stride` doubles a
// grid row, `row_values` = u_order x dimension. `buffer` holds a patch.
BASIC_PATCH_s* SPL_make_grid_patch(double* buffer, const double* grid, int c, int r, int u_order, int v_order,
                                   int stride, int row_values, int dimension, int permanence);
// Makes sure the CPS has its Bezier form and the form its `unsanitised`
// list of whole patches.
void SPL_cps_ensure_patch_grid(CPS_s* cps);

// Forward to `CNS_cpc_ensure_bezier` and the like: complete the composite
// when the form named is missing.
void SPL_cpc_ensure_bezier(CPC_s* composite);
void SPL_cpc_ensure_bspline(CPC_s* composite);
void SPL_cps_ensure_bezier(CPS_s* composite);
void SPL_cps_ensure_bspline(CPS_s* composite);

// ---------------------------------------------------------------------------
// Conversion of composites to B-curves and B-surfaces and their parameters
// (kernel/construct/spl_convert.cpp)
// ---------------------------------------------------------------------------

// A "B_CURVE" of the curve's permanence and `sense` for a CPC or PARACURVE;
// any other curve is returned after the periodic fix (a periodic B-curve
// whose ends do not join G1 made non-periodic, with a warning). A CPC that
// cannot be completed is a mild report "Failed to convert cpc" and null; a
// refusal of the B-curve maker is a severe report and unwinds.
node* SPL_convert_to_b_curve(node* curve);
// The same for a CPS or PARASURF ("Failed to convert cps"); any other
// surface is returned unchanged.
node* SPL_convert_to_b_surface(node* surface);

// A composite parameter as a parameter of the composite's B-spline form, and
// back (`SPL_knot_at_fraction`, `SPL_fraction_at_parm`); the B-spline form
// is completed first when missing.
double SPL_cpc_parm_to_bspline(double t, CPC_s* composite);
double SPL_cpc_parm_from_bspline(double t, CPC_s* composite);
double SPL_cps_u_parm_to_bspline(double u, CPS_s* composite);
double SPL_cps_v_parm_to_bspline(double v, CPS_s* composite);
double SPL_cps_u_parm_from_bspline(double u, CPS_s* composite);
double SPL_cps_v_parm_from_bspline(double v, CPS_s* composite);

// A new CPC of the B-curve's permanence and `sense` holding its B-spline
// form and no Bezier form.
CPC_s* SPL_b_curve_to_cpc(B_CURVE_s* curve);
// True when the distinct knots of the vector are evenly spaced (within the
// angular precision times the knot range); true for fewer than 3 knots,
// false for a missing vector.
bool SPL_knots_uniform(const KNOT_VECTOR_s* knots, int order);
// `count` points of 2 (or, `three`, 3) doubles mapped linearly from the box
// [a, b] x [c, d] onto [A, B] x [C, D]: a new array in work memory; a third
// coordinate is copied unchanged.
double* SPL_map_parameter_points(int count, const double* points, bool three, interval source_u,
                                 interval source_v, interval target_u, interval target_v);

// ---------------------------------------------------------------------------
// Older-interface spline data (kernel/construct/spl_user_utils.cpp).
// Vertices (x, y, w) or (x, y, z, w) for rational data, surface vertices
// v-major; a periodic knot array holds one period (vertex count + 1 knots).
// ---------------------------------------------------------------------------

// Result codes of the two makers.
inline constexpr int SPL_ki_ok = 0;
inline constexpr int SPL_ki_too_few_vertices = 3;
inline constexpr int SPL_ki_bad_weight = 5;
inline constexpr int SPL_ki_bad_knots = 12;

// A B-curve (`*out`) from older-interface data: 0, or 3, 5 or 12 with
// nothing made. Refusals of the maker other than a degenerate range are
// severe reports and unwind.
int SPL_ki_to_b_curve(B_CURVE_s** out, int dimension, int order, int vertex_count, const double* vertices,
                      const double* knots, int knot_count, bool rational, bool periodic, int permanence);
int SPL_ki_to_b_surface(B_SURFACE_s** out, int dimension, int u_order, int v_order, int u_vertex_count,
                        int v_vertex_count, const double* vertices, const double* u_knots, const double* v_knots,
                        int u_knot_count, int v_knot_count, bool u_periodic, bool v_periodic, int permanence);
// The older-interface data of a B-curve (B-surface) in new work memory.
void SPL_b_curve_to_ki(int* vertex_count, double** vertices, int* knot_count, double** knots, bool rational,
                       B_CURVE_s* curve);
void SPL_b_surface_to_ki(int* u_vertex_count, int* v_vertex_count, double** vertices, int* u_knot_count,
                         int* v_knot_count, double** u_knots, double** v_knots, B_SURFACE_s* surface);
// New arrays in work memory of the vertices in the internal (homogeneous)
// or older-interface rational form; dimensions 3 and 4 only (any other is a
// severe report "Dim $d not catered for").
double* ki_to_internal_rational(const double* vertices, int count, int dimension);
double* internal_to_ki_rational(const double* vertices, int count, int dimension);
// True when the knot array is acceptable for the order and periodicity.
bool SPL_check_ki_knots(const double* knots, int knot_count, int order, bool periodic);
// Replaces `*knots` by a new array (work memory) of its distinct values
// (within the angular precision of the last distinct value), their
// multiplicities in `multiplicities` (room for `count`); returns their
// number. The array given is not freed.
int SPL_distinct_knots(double** knots, int* multiplicities, int count);
// `SPL_make_periodic_knots` under the older interface's name.
void SPL_ki_unwrap_periodic(double** out_knots, int* out_n, double** out_vertices, int* out_nv, const double* knots,
                            int n, const double* vertices, int nv, int k, int dim);

// ---------------------------------------------------------------------------
// The cubic interpolation system, chord parameters and the tests of
// interpolation input (kernel/construct/spl_interpolation_system.cpp).
//
// End condition codes, one per end: 0 natural (zero second derivative), 1 a
// first derivative given, 2 periodic (both ends or neither), 3 a second
// derivative given. A derivative is the parameter derivative times the
// length of the parameter span next to its end.
// ---------------------------------------------------------------------------

inline constexpr int SPL_end_natural = 0;
inline constexpr int SPL_end_derivative = 1;
inline constexpr int SPL_end_periodic = 2;
inline constexpr int SPL_end_second_derivative = 3;

// The tridiagonal system of a cubic interpolation: m rows (n + 2 for n
// points, n when periodic) of `dim` right-hand values, in workspace.
struct SPL_interpolation_system {
    double* sub = nullptr;
    double* diag = nullptr;
    double* super = nullptr;
    double* rhs = nullptr;
    int m = 0;
    int dim = 0;
    bool periodic = false;
};

// A zeroed system in workspace of the current frame; released with
// `SPL_free_interpolation_system`.
void SPL_alloc_interpolation_system(SPL_interpolation_system* system, int m, int dim, bool periodic);
void SPL_free_interpolation_system(SPL_interpolation_system* system);
// Rows 0, 1, m - 2 and m - 1 of an open system from the end points, the end
// vectors (`dim` doubles, unread for code 0) and codes, and the clamped
// cubic knots.
void SPL_set_end_rows(SPL_interpolation_system* system, const SPL_vertex_array* points, const double* start_vector,
                      int start_code, const double* end_vector, int end_code, const SPL_knot_array* knots);
// The rows of the interior points (every point when periodic).
void SPL_set_interior_rows(SPL_interpolation_system* system, const SPL_vertex_array* points,
                           const SPL_knot_array* knots);
// Solves in place (the right-hand side becomes the control points) and
// frees the diagonals; false when the system is singular.
bool SPL_solve_interpolation_system(SPL_interpolation_system* system);

// The control points (new workspace array in `*result`) of the cubic
// B-spline on `knots` (clamped for order 4 by `SPL_clamp_knots`) through the
// points with the given end conditions: n + 2 of them, n + 3 when periodic
// (the last solved one first, the first two repeated last). A singular
// system (repeated parameters) gives none: null vertices and count 0.
SPL_vertex_array* SPL_interpolate_control_points(SPL_vertex_array* result, const SPL_vertex_array* points,
                                                 const double* start_vector, int start_code,
                                                 const double* end_vector, int end_code,
                                                 const SPL_knot_array* knots);

// The average distance between the points of two rows of `dim` / 3 points.
double SPL_mean_row_distance(const double* a, const double* b, int dim);
// Parameters by cumulative mean chord length scaled to [0, 1], one per
// entry of the point set (`kind` 3 Cartesian, 4 homogeneous points; an
// entry holds dim / kind of them), one more for the step back to the first
// when `closed` (the array then marked periodic). False, with nothing
// allocated, when the total length is 0.
bool SPL_chord_parameters(SPL_knot_array* parameters, const SPL_vertex_array* points, bool closed, int kind);

// Input tests: true when the input has the fault (`SPL_parameters_valid`:
// true when good).
bool SPL_bad_end_code(int code);
bool SPL_end_codes_disagree(int start_code, int end_code);
// Two consecutive points of n within `RES_linear` (closed: also the last and
// the first).
bool SPL_points_coincide(const double* points, int n, int dim, bool closed);
// A point outside the size box, by the geometry checker.
bool SPL__invalid_pvecs(const double* points, int n, int dim);
bool SPL_derivative_too_long(const double* vector, int dim);
bool SPL_parameters_repeat(const double* parameters, int n);
bool SPL_parameters_valid(const double* parameters, int n);
bool SPL_bad_dimension(int dim);

// Tests of sets of composite curves to be interpolated (their B-spline
// forms completed first; kernel/construct/spl_interpolation_curve_sets.cpp).
// Two consecutive curves (closed: also the last and the first) whose
// control points lie within `RES_linear` of each other on average.
bool SPL_curves_coincide(CPC_s* const* curves, int n, bool closed);
// A curve failing the basic curve check of the geometry checker.
bool SPL__invalid_curves(CPC_s* const* curves, int n);
// Whether two knot vectors of order k are not images of each other under
// an affine change of parameter (other counts, multiplicities or span
// ratios).
bool SPL_knot_vectors_differ(const double* a, int na, const double* b, int nb, int k, bool periodic);
bool SPL_knots_incompatible(CPC_s* const* curves, int n);
bool SPL_degrees_differ(CPC_s* const* curves, int n);
// The largest vertex count, `*differ` when the counts are not all equal.
int SPL_max_vertex_count(bool* differ, CPC_s* const* curves, int n);
bool SPL_periodic_flags_differ(CPC_s* const* curves, int n);
bool SPL_flags_differ(const unsigned char* flags, int n);

// Knot vectors: `*out` (new workspace array) with every distinct knot given
// new_order - old_order more copies, periodic records made consistent.
void SPL_raise_knot_multiplicities(SPL_knot_array* out, const SPL_knot_array* in, int old_order, int new_order);
// True when the vector fits a spline of the order: a range that is not
// empty, knots that never decrease, interior multiplicities at most
// order - 1 and end multiplicities at most the order (knots equal within the
// valid range, or for the array form the whole range, times the angular
// precision).
bool SPL_valid_knot_vector(const double* knots, int count, int order);
bool SPL_valid_knot_array(const double* knots, int count, int order);
// Whether t lies in the valid range, its ends equal within the knot scale.
bool SPL_parm_in_knot_range(double t, const double* knots, int count, int order);
// Whether a composite parameter (segments from the start) is valid: within
// [0, segments] for a segment form, else in the knot range of the B-spline
// form; `v` chooses the direction of a surface.
bool SPL_cpc_parm_valid(CPC_s* cpc, double t);
bool SPL_cps_parm_valid(CPS_s* cps, bool v, double t);

// ---------------------------------------------------------------------------
// B-curves through points (kernel/construct/spl_interpolate.cpp). End codes
// other than 0, 1 and 2 count as 0; a null end vector (first value null)
// stands for none. "CNS_b_curve failed" is a severe report and unwinds.
// ---------------------------------------------------------------------------

// The B-curve through two points of `dimension` (2 or 3) doubles each: the
// straight degree-1 curve on [0, 1] when `ruled` and both end codes are 0,
// else the interpolating cubic (null when the parameters repeat).
B_CURVE_s* SPL_interpolate_pvecs(const double* points, int dimension, const double* start_vector, int start_code,
                                 const double* end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation);
// The same for n points.
B_CURVE_s* SPL_interpolate_ndim(const double* points, int dimension, int n, const double* start_vector,
                                int start_code, const double* end_vector, int end_code, const double* parameters,
                                bool ruled, int allocation);
// A 3-D B-curve through n points, chord parameters when none are given
// (n + 1 of them when periodic); closed also when the first and last point
// coincide. Null when the points or parameters give no control points.
B_CURVE_s* SPL_interpolate_pvecs_new(const double* points, int n, vector start_vector, int start_code,
                                     vector end_vector, int end_code, const double* parameters, bool ruled,
                                     int allocation);
// The same as a composite parametric curve holding a B-spline form.
CPC_s* SPL_interpolate_pvecs_cpc(const double* points, int n, vector start_vector, int start_code,
                                 vector end_vector, int end_code, const double* parameters, bool ruled,
                                 int allocation);
// The first fault of interpolation input (0 none): 2, 22, 1, 2, 3, 4, 5, 11,
// 18, 12, 21, 20 in this order of precedence.
int SPL__check_pvecs(const double* points, int n, const double* start_vector, int start_code,
                     const double* end_vector, int end_code, const double* parameters, int n_parameters, int dim);
struct QSU_p_space_class;
// Sampling steps of a fifth of the surface's natural ranges (null where none
// is proposed).
void SPL_surface_parameter_steps(node* surface, const QSU_p_space_class* p_space, double* first_step,
                                 double* second_step);

// ---------------------------------------------------------------------------
// Mesh interpolation into a B-surface (kernel/construct/spl_interpolate_mesh.cpp)
// ---------------------------------------------------------------------------

// nu x nv points, row by row, u fastest (point (i, j) at j * nu + i).
struct SPL_mesh {
    const vector* points = nullptr;
    int nu = 0;
    int nv = 0;
};
// One end condition: code 0 natural, 1 derivatives given, 2 periodic, with
// nv derivatives for a u end, nu for a v end.
struct SPL_mesh_end {
    const vector* derivatives = nullptr;
    int code = 0;
};
// In order u start, u end, v start, v end.
struct SPL_mesh_ends {
    SPL_mesh_end end[4];
};
// Corner twists (u start, v start), (u start, v end), (u end, v start),
// (u end, v end); a null vector is none.
struct SPL_mesh_twists {
    vector twist[4];
};

// The bicubic B-surface through the mesh (none when the parameters give no
// interpolation); "CNS_b_surface failed" is severe and unwinds.
B_SURFACE_s* SPL_interpolate_mesh(const SPL_mesh* mesh, const SPL_mesh_ends* ends, const SPL_mesh_twists* twists,
                                  const double* u_parameters, const double* v_parameters, bool ruled,
                                  int allocation);
// The first fault of mesh input (0 none), in the order 2, 21, 22, 4, 1, 2,
// 10, 9, 5, 11, 18, 12, 20.
int SPL__check_mesh(const SPL_mesh* mesh, const SPL_mesh_ends* ends, const SPL_mesh_twists* twists,
                    const double* u_parameters, const double* v_parameters, int n_u_parameters,
                    int n_v_parameters, int dim);
