// BCU: B-curve evaluation from "NURBS_CURVE" data: the range check, the de
// Boor evaluator with derivatives and its fixed-layout fast paths, the
// point evaluator over a caller's work array, and the B-curve binomial
// table with its per-thread extension.
//
// Other BCU headers: kernel/construct/bcu.h (pieces over intervals),
// kernel/facet/bcu.h (clamped ends) and kernel/geometry/bcu.h (knot removal).
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Fills out[0] with the point and out[1..n] with the first n derivatives of
// the curve at t (missing coordinates 0). Rational curves get the true
// derivatives of every order, also above the degree; a non-rational curve's
// derivatives above the degree are zero. Returns 0, or 1 when
// `BCU__check_in_range` rejects t (out untouched).
int BCU_de_boor_eval(vector* out, const NURBS_CURVE_s* curve, double t, bool on_right, int n);

// 0 when t may be evaluated on the side `on_right` selects; 1, after a
// class-5 warning, when t is below low or above high, at low with
// `on_right` false or at high with `on_right` true (within `RES_angular`).
int BCU__check_in_range(double t, bool on_right, const NURBS_CURVE_s* curve);

// The point of the curve at t through one de Boor reduction in `work` of
// `work_size` doubles (work memory when that is under vertex_dim (p + 1) +
// 2p). 0 done; the range check's result when it rejects t.
int BCU_point_at_parm(vector* out, const NURBS_CURVE_s* curve, double t, double* work, int work_size);

// Lays out the per-thread row tables (module start).
void BCU_init_eval();

// Fills `pointers` with `count` pointers into `block`, 4 doubles apart.
void BCU_set_row_pointers(double** pointers, double* block, int count);

// Kinds of `BCU_binomial_table`.
inline constexpr int BCU_binomials_build = 0;
inline constexpr int BCU_binomials_release = 1;
inline constexpr int BCU_binomials_get = 2;

// Kind 2: a flat binomial table covering rows 0 to `rows` (row r from
// element r(r+1)/2): the static one up to row 24, else the calling thread's
// extension, built on first need. Kind 0 builds the static table and
// forgets every extension; kind 1 frees the calling thread's extension.
// Returns null for kinds 0 and 1.
const double* BCU_binomial_table(int kind, int rows);

// Forgets, without freeing, the extended tables of the worker threads.
void BCU_forget_thread_binomials();

// ---------------------------------------------------------------------------
// Box and derivative bounds (bcu_box.cpp, bcu_bound_derivs.cpp)
// ---------------------------------------------------------------------------
// A knot-index range is a first and a last distinct-knot index, valid when
// 0 <= first <= last < `n_knots`, or NULL_INT as the first index for the
// whole curve (the last index is then not read).

// The box of the control vertices that influence the range (Bezier-form
// curves of degree above 1 in 2 or 3 dimensions: the tighter box of their
// Bezier chain). 0 with the box; 1, after the class-2 report "Unsuitable
// knot indices - exiting", for an invalid range (`out` untouched).
int BCU_box(box* out, const NURBS_CURVE_s* curve, int first, int last);

// A cone holding every first-derivative direction and a bound of its length
// over the range, from the legs of the control polygon; either output may
// be null. An order other than 1 warns (class 2) and bounds the first
// derivative all the same. 1, after a class-2 report, when both outputs are
// null or the range is invalid (outputs untouched); else 0.
int BCU_bound_derivs(direction_cone* cone, double* bound, const NURBS_CURVE_s* curve, int order, int first,
                     int last);

// The cone and the bound over the `count` vertices from `first_vertex`.
void BCU_bound_first_derivs(direction_cone* cone, double* bound, const NURBS_CURVE_s* curve, int first_vertex,
                            int count);
// The cone alone, and the bound alone.
void BCU_derivative_cone(direction_cone* cone, const NURBS_CURVE_s* curve, int first_vertex, int count);
void BCU_derivative_bound(double* bound, const NURBS_CURVE_s* curve, int first_vertex, int count);

// ---------------------------------------------------------------------------
// Polynomial segment cache (bcu_polynomial_utils.cpp)
// ---------------------------------------------------------------------------

// Results of polynomial segment evaluation, printed by the escape
// `$BCU_polynomial`.
enum BCU_polynomial : int {
    BCU_polynomial_success = 0,
    BCU_polynomial_no_data = 1,
    BCU_polynomial_out_of_range = 2,
    BCU_polynomial_failure = 3,
};

// The name of a result ("BCU_polynomial_success" ...), or "Unknown enum %d"
// written into `buffer` (at least 32 chars) for any other value.
const char* BCU_polynomial_name(int result, char* buffer);

// Registers the print escape `$BCU_polynomial` (module start).
void BCU_register_polynomial_escape();

// 0 with *out a new cache of `n_entries` empty entries serving
// min(n_derivatives, 2) derivatives, with the permanence of `curve` (moved
// into its frame when temporary). 1, with nothing made, when n_entries < 1,
// n_derivatives < 0 or the degree is outside 0 ... 9 (the power form does
// not hold higher degrees).
int BCU_create_polynomial_segments(POLYNOMIAL_SEGMENTS_s** out, int n_entries, int n_derivatives,
                                   const NURBS_CURVE_s* curve);

// Marks the entry empty and allocates its null-filled coefficient arrays
// (`C` p + 1, `Cdt` p, `Cd2t` p - 1 vectors as far as `n_derivatives` asks;
// the `W` arrays alike when rational) with the given permanence, moved into
// the frame of `curve` when temporary.
void BCU_init_polynomial_segment(POLYNOMIAL_SEGMENT_s* entry, int n_derivatives, int degree, bool rational,
                                 const NURBS_CURVE_s* curve, int permanence);

// Fills the entry with the span between distinct knots k - 1 and k: 0 done,
// 1 when the span's Bezier points cannot be made (entry unchanged).
int BCU_update_segment(POLYNOMIAL_SEGMENT_s* entry, const NURBS_CURVE_s* curve, int k, bool on_right);

// Converts the span's p + 1 Bezier points (`vertex_dim` values each) on
// [a, b] into the entry's power coefficients and their derivatives; an
// unexpected `vertex_dim` is reported (class 2) and leaves the arrays.
void update_segment_from_Bezier(POLYNOMIAL_SEGMENT_s* entry, const NURBS_CURVE_s* curve, const double* bezier,
                                int k, double a, double b);

// Free the entry's arrays and the entry; free every entry and the cache.
void BCU_free_polynomial_segment(POLYNOMIAL_SEGMENT_s* entry);
void BCU_free_polynomial_segments(POLYNOMIAL_SEGMENTS_s* cache);

// True when the span holding t (on the side `on_right` selects) is too
// short for the power form: (length / largest knot magnitude)^p < 1e-8.
bool BCU_span_too_short(const NURBS_CURVE_s* curve, double t, bool on_right);

// ---------------------------------------------------------------------------
// Spline span basis (bge_poly.cpp)
// ---------------------------------------------------------------------------

// The values (row 0) and derivatives up to n (rows 1 ... n) of the k basis
// functions of order k nonzero on the span [local(k-2), local(k-1)] of the
// 2(k - 1) local knots, at t: a new (n + 1) x k array (`DS_alloc`), the
// caller's to free. Rows above the degree are zero.
double* BCU_span_basis(double t, const double* local_knots, int k, int n);

// Rows 0 ... n of `w` values: the span of k coefficients (w values each)
// and its derivatives at t.
void BCU_span_eval(double* out, double t, const double* local_knots, const double* coefficients, int k, int w,
                   int n);

// Multiplies row r (0 ... m - 1, `w` values each) by x^(r + 1).
void BCU_scale_by_powers(double* rows, double x, int w, int m);

// ---------------------------------------------------------------------------
// Data utilities (bcu_data_utils.cpp)
// ---------------------------------------------------------------------------
// Stores into permanent data are logged first.

// Reverses the curve's direction over the same parameter range: the point
// at t becomes the old point at low + high - t. Returns 0.
int BCU_reverse(NURBS_CURVE_s* curve);

// Maps the knots linearly so that the valid range becomes [a, b]: 0; 1,
// with nothing changed, when b - a is not above `RES_angular`.
int BCU_reparameterise(NURBS_CURVE_s* curve, double a, double b);

// Makes a non-rational curve rational with every weight w (the vertex
// array enlarged); rational data is left as it is. Returns 0.
int BCU_make_rational(NURBS_CURVE_s* curve, double w);

// Multiplies every stored vertex value by the factor. Returns 0.
int BCU_scale_vertices(NURBS_CURVE_s* curve, double factor);

// Copies the source's fields and array contents (not the multiplicity
// sums) into `destination`, whose arrays must hold them: a short one is a
// severe error, which unwinds. Returns 0.
int BCU_copy_data(NURBS_CURVE_s* destination, const NURBS_CURVE_s* source);

// New data of the same curve over its valid range with clamped ends
// (permanent when the curve's data is), or null when the extraction fails.
NURBS_CURVE_s* BCU_clamped_copy(const NURBS_CURVE_s* curve);

// Whether a closed curve is tangent-continuous across its seam: 0 the end
// tangents agree, 1 they do not, 2 the clamped copy that unclamped knots
// need could not be made.
int BCU_check_g1_seam(const NURBS_CURVE_s* curve);

// Whether the end tangents of clamped data agree: both negligible, or the
// same once the longer is scaled to the length of the shorter.
bool BCU_end_tangents_match(const NURBS_CURVE_s* curve);

// ---------------------------------------------------------------------------
// Knot insertion and degree raising (bcu_insert_knots.cpp,
// bcu_raise_degree.cpp, bcu_increase_dim.cpp)
// ---------------------------------------------------------------------------

// Inserts t r times into the source, writing the target (which may be the
// source; permanent target nodes are logged first). `work` of `work_size`
// doubles is used when it holds 2p + (p + 1)(p + 2)/2 x vertex_dim, else a
// block of that size is taken and given back. 0 done; 1, after the warning
// "Illegal knot multiplicity", when the multiplicity limit would be passed;
// the nonzero result of `BCU__check_in_range` when it rejects t. A target
// too small for the result is a severe error, which unwinds.
int BCU_insert_knots(NURBS_CURVE_s* target, const NURBS_CURVE_s* source, double t, int r, double* work,
                     int work_size);

// Refreshes the wrapped vertices of a periodic curve: vertices 0 ... c - 1
// from one period later, then c + s ... n_vertices - 1 from one period earlier.
void BCU_wrap_periodic_vertices(NURBS_CURVE_s* curve, int c, int s);

// Raises the degree of the source by t into the target, after giving it
// Bezier end conditions: 0 done; 1, after a class-2 report, when the end
// conditions cannot be made (the target may hold inserted knots). The work
// block is replaced by one of its own when missing or short.
int BCU_raise_degree(NURBS_CURVE_s* target, const NURBS_CURVE_s* source, int t, double* work, int work_size);

// Vertex j - 1 (j from 1) of the clamped curve's vertices `in` (degree
// p + s, multiplicities m_i + s) raised by one degree, written to `out`.
// `old_knots` and `new_knots` are the expanded knot vectors before and after
// the step; `tables` holds two tables of p + s + 1 rows of vertex_dim.
void BCU_elevate_vertex(double* out, const double* in, const NURBS_CURVE_s* clamped, int s, int j,
                        const double* old_knots, const double* new_knots, double* tables);

// Adds a coordinate to the control points: (x, y) becomes (x, y, 0) and a
// rational (w x, w y, w) becomes (w x, w y, 0, w), in a new vertex array.
// Any other curve is left, after the class-2 report "Function callled in
// unexpected circumstances. Do nothing". Returns 0.
int BCU_increase_dim(NURBS_CURVE_s* curve);
