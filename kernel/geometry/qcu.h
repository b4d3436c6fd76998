// QCU: curve enquiries: the point records, evaluation and parameterisation
// of any curve, parameter spaces and the cached data of B-curves and
// trimmed curves.
//
// `QCU_cvec_at_parm` evaluates any curve at t through the evaluator of its
// kind and `QCU_parameterise_cvec` finds the parameter of a point on one.
// Enquiries not built yet raise the kernel's "not available yet" failure.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

struct svec;

// A point on a curve: the curve node, the point and its parameter t. An
// empty record has a null curve; a null t is still to be found.
struct cvec {
    node* curve;
    vector pvec;
    double t;
};

// A cvec with a tolerance and the centre point that goes with it; its
// first three fields read as a cvec.
struct tol_cvec {
    node* curve;
    vector pvec;
    double t;
    double tol;
    vector cntr;
};

// A marched point of an intersection curve: its cvec and the (u, v) pair on
// the curve's first (index 0) and second (index 1) surface; a pair whose u
// is null is not known.
struct intersection_point {
    cvec point;
    double u[2];
    double v[2];
};

// The parameter space of a curve: the class of each end (0 periodic, 3
// unbounded, others bounded or singular) and the natural parameter interval.
struct QCU_p_space {
    int start;
    int end;
    interval range;
};

// Callback of `QCU_all_basic_segs_do`, called with each "BASIC_SEGMENT".
using QCU_segment_fn = void (*)(BASIC_SEGMENT_s* segment, void* data);

// ---------------------------------------------------------------------------
// Point records (qcu_cvec.cpp): the makers copy their arguments verbatim.
// ---------------------------------------------------------------------------

// Fills the record in place and returns it.
cvec* QCU_set_cvec(cvec* out, node* curve, vector pvec, double t);
tol_cvec* QCU_set_tol_cvec(tol_cvec* out, node* curve, vector pvec, double t, double tol, vector cntr);
svec* QCU_set_svec(svec* out, node* surface, vector pvec, double u, double v);

// A new record in work memory of the current temporary frame, freed with
// the frame (or by `DS_free`).
cvec* QCU_new_cvec(node* curve, vector pvec, double t);
svec* QCU_new_svec(node* surface, vector pvec, double u, double v);

// ---------------------------------------------------------------------------
// Evaluation (qcu_deparameterise.cpp)
// ---------------------------------------------------------------------------
// Statuses: 0, 1, 2 evaluated (the cvec filled with the curve, point and t
// as the kind left it); 3 a PE curve extrapolated beyond its range (filled
// for PE curves only); 4 not evaluated (cvec and array untouched). Entry k
// of the array (n + 1 entries) is the k-th derivative; entry 0 the point.

// Evaluates the curve at t; a null t is a mild interface report and 4; a
// B-curve without data is an exception, which unwinds.
int QCU_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve);

// The same from one side of a join: hand 1 the piece beginning at t, 0 the
// piece ending there.
int QCU_handed_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve, bool hand);

// ---------------------------------------------------------------------------
// Curve evaluators by kind
// ---------------------------------------------------------------------------
// Each writes the point into `point` and returns it, sets the status (0
// done; 1, 2 finer answers that count as done; 3 beyond a PE curve's range;
// 4 failure) and, with an array and n above 0, fills entries 1 to n.
// Kinds with a parameter out-argument write the parameter that belongs to
// the point. Not built yet: each raises the "not available yet" failure.
vector* QCU_deparm_intersection(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                double t, INTERSECTION_s* curve, svec* first, svec* second);
vector* QCU__deparm_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                               double t, SILHOUETTE_s* curve);
vector* QCU__deparm_obs_sp_curve(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                 double t, OBSOLETE_SP_CURVE_s* curve);
vector* QCU__deparm_pe(vector* point, int* status, vector* derivatives, int n, double t, bool internal,
                       PE_CURVE_s* curve);

// ---------------------------------------------------------------------------
// Parameterisation (qcu_parameterise.cpp)
// ---------------------------------------------------------------------------

// Finds t of the cvec's point when t is null; a null t afterwards means
// none was found. `flag` is passed to SP-curve relaxation.
void QCU_parameterise_cvec(cvec* c, int flag);

// The same with a start guess (null for none).
void QCU_parameterise_cvec_near(cvec* c, double guess);

// Computes t by the curve's kind: 0 found and stored, 1 not found.
int QCU__parameterise_cvec_by_type(cvec* c, double guess, int flag);

// Closed forms: 0; a circle point on the axis is a mild report and 1; an
// ellipse point off the ellipse is decided by coincidence.
int QCU__line_parameter(cvec* c);
int QCU__circle_parameter(cvec* c);
int QCU__ellipse_parameter(cvec* c);

// The parameter interval of the bounded piece of a curve between the two
// cvecs (completed in place), ordered by the curve's sense and widened for
// periodic and closed curves; null bounds when an end has no parameter.
interval QCU_parameterise_b_curve(cvec* start, cvec* end);

// The end classes and natural parameter interval of the curve.
void QCU_classify_p_space(QCU_p_space* out, node* curve);

// The start (end) parameter of a trimmed curve on its basis, computed from
// the point when null, pulled into a periodic basis's period, and stored in
// the node when it differs.
double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed);
double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed);


// Calls `fn` on every "BASIC_SEGMENT" of a Bezier segment tree.
void QCU_all_basic_segs_do(node* tree, int order, int vertex_dimension, double low, double high,
                                  QCU_segment_fn fn, void* data);

// 1 when the parameter-line PE curve runs in u, 2 when in v.
int QCU_pe_parm_line_direction(PE_CURVE_s* curve);


// The cvec at the parametric middle of the bounded curve from `start` to
// `end`: 0 when found, 4 when no middle was found.
int QCU_mid_cvec(cvec*, const cvec*, const cvec*);

// Deletes the intersection-point cache of an INTERSECTION curve.
void QCU_delete_cache(INTERSECTION_s*);

// QCU: a new "TRIMMED_CURVE" over the curve's natural range (0 on success).
int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s** out, node* curve, int permanence);


// QCU: 0 periodic, 2 open, 3 closed; other codes unbounded or unknown.
int QCU_classify_curve(node* curve);

// QCU: intersection-curve caches and charts.
void QCU_block_cache(INTERSECTION_s* curve);
void QCU_parametrise_intersection(INTERSECTION_s* curve);
void QCU_intersection_interval(interval* out, int flag, INTERSECTION_s* curve);
void QCU_chart_chordal_error(CHART_s* chart, int flag);
void QCU_reset_limit(LIMIT_s* limit);

// QCU: the surface parameters of an SP-curve at a parameter; false on
// failure.
bool QCU_sp_curve_uv_at_parm(SP_CURVE_s* curve, double t, double* u, double* v);

// ---------------------------------------------------------------- evaluators
// The per-kind evaluators that `QCU_cvec_at_parm` dispatches to. Each
// returns the point and, when `derivatives` is given, writes the point and
// n derivatives into it (n + 1 vectors); `status` gets 0 (all given), 1
// (point only), 2 (point and first derivative), 3 (t outside the range,
// point extrapolated) or 4 (failed: null point, array untouched).

// A LINE, CIRCLE or ELLIPSE at t (a conic's t already in [0, 2 pi)):
// status 0.
vector QCU__deparm_line(vector* derivatives, int n, double t, node* curve, int* status);
vector QCU__deparm_circle(vector* derivatives, int n, double t, node* curve, int* status);
vector QCU__deparm_ellipse(vector* derivatives, int n, double t, node* curve, int* status);

// A B_CURVE at t on the span `on_right` selects at a knot; a periodic curve
// wraps t into its period (written to `t_out`), an open one continues along
// its end tangent beyond either end (status 0). Status 4 when the NURBS
// data is missing or de Boor refuses t; a null t raises an exception.
vector QCU__deparm_nurb(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                        int* status);

// Cartesian point and n derivatives from homogeneous rows (x, y, z, w) of
// the point and its n derivatives (rows of four doubles).
void QCU__rational_derivs(vector* out, const double* homogeneous, int n);

// The B-spline span [knot h, knot h + 1] holding t (knots of a spline of
// order `order` over [low, high], spans shorter than the angular precision
// times the range skipped; at a knot the span on the right when `on_right`,
// else on the left). Sets its first local knot h - order + 2 and first
// control point h - order + 1 and answers h; -1 when no span holds t.
int QCU__find_span(double t, int order, double low, double high, const double* knots, int knot_count,
                   bool on_right, int* first_knot, int* first_vertex);

// The start and end parameter of a B-curve's NURBS data: the distinct knots
// at which the multiplicity sum from the front (back) first exceeds the
// degree.
double QCU_b_curve_start(const NURBS_CURVE_s* nurbs);
double QCU_b_curve_end(const NURBS_CURVE_s* nurbs);

// True when the B-curve may take the polynomial fast path for n derivatives:
// degree at most 9, vertex dimension at most 4 and n at most 3.
bool QCU_b_curve_fast_eval_ok(B_CURVE_s* curve, int n);

// ---------------------------------------------------------------- circles
// The circle of a curve that is a circle or an arc of one (a CIRCLE, an
// ELLIPSE with equal radii, a rational B-curve or composite curve all of
// whose spans are arcs of one circle): 0 with its centre, unit axis
// (negated for sense '-') and radius; 1 otherwise with null results. A span
// that would reach past its vertex array is reported (warning) and gives 1.
int QCU_centre(vector* centre, vector* axis, double* radius, node* curve);

// A new `tol_cvec` in the current temporary frame holding the arguments as
// given (the caller frees it with `DS_free`).
tol_cvec* QCU_new_tol_cvec(node* curve, vector pvec, double parm, double tol, vector cntr);

// An OFFSET_CURVE at t: its base curve moved along the oriented unit normal
// of its surface by `offset`. Status 0 with the point (and, for n of 1, the
// first derivative), 1 with the point alone when more derivatives are asked
// or none can be had, 4 with the null point when the base curve or the
// surface fails or the chain of offsets is too deep.
vector QCU__deparm_offset(int* status, vector* derivatives, int n, double t, node* curve);

// ---------------------------------------------------------------- composite curves
// The leaf of a Bezier segment tree holding t over the root range
// [t_low, t_high] (a SUPER_SEGMENT sends t at or above its split to `last`),
// with t mapped to the leaf's own unit range in `local` and the leaf's range
// in `range`; null for a tree deeper than the kernel follows.
node* QCU_segment_at_parm(double* local, interval* range, double t_low, double t_high, node* tree, double t);

// Segment `segment` of a composite curve's Bezier form at local u (outside
// [0, 1] it extrapolates); status 0, or 4 for a damaged form.
vector QCU__deparm_cpc_segment(vector* derivatives, int n, const BEZIER_CURVE_s* bezier, int segment, double u,
                               int* status);

// A PARACURVE or CPC at t (`on_right` picks the segment at a join): status
// 0, 3 beyond the ends of an open composite (the end segment extrapolated),
// 4 for a damaged form. A null t raises an exception.
vector QCU__deparm_parametric(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                              int* status);
vector QCU__deparm_bezier(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                          int* status);
vector QCU__deparm_bspline(vector* derivatives, int n, double t, node* curve, double* t_out, int* status);

// A PCURVE's B-spline at t in knot units (derivatives unscaled): status 0,
// or 4 for a damaged form or a t outside its knot range.
vector QCU__deparm_pcurve_bspline(vector* derivatives, int n, double t, node* curve, bool on_right, int* status);

// ---------------------------------------------------------------- SP-curves
// An SP_CURVE at t: its B-curve's (u, v) through its surface, derivatives up
// to the second by the chain rule. With `pull` set a curve periodic by
// closure has t pulled into its interval (written to `t_out`). Status 0;
// 1 the point alone (more than two derivatives asked, or the B-curve or
// surface gave none); 4 the B-curve or surface failed.
vector QCU__deparm_sp_curve(vector* derivatives, int n, double t, node* curve, double* t_out, bool pull,
                            bool fast, int* status);

// As `QCU_cvec_at_parm` for an SP-curve (array set to null vectors first,
// the cvec filled for statuses 0 to 2); returns the status.
int QCU_sp_cvec_at_parm_fast(cvec* out, vector* derivatives, int n, double t, SP_CURVE_s* curve);

// True when the SP-curve's ends meet so that it counts as periodic (not
// built yet: raises the "not available yet" failure).
bool QCU_sp_curve_periodic_by_closure(SP_CURVE_s* curve);

// ---------------------------------------------------------------------------
// B-curve data (qcu_b_curve_data.cpp): accessors of the "NURBS_CURVE" of a
// B_CURVE (no argument checks; the array accessors for change log the data
// first) and the cached properties in its "CURVE_DATA".
// ---------------------------------------------------------------------------
int QCU_b_curve_degree(const B_CURVE_s* b);
int QCU_b_curve_n_vertices(const B_CURVE_s* b);
int QCU_b_curve_vertex_dim(const B_CURVE_s* b);
double* QCU_b_curve_vertices(B_CURVE_s* b);
const double* QCU_b_curve_vertex_array(const B_CURVE_s* b);
double QCU_b_curve_vertex(const B_CURVE_s* b, int k);
// Control point i as a point (divided by its weight when rational).
vector QCU_b_curve_control_point(const B_CURVE_s* b, int i);
int QCU_b_curve_n_knots(const B_CURVE_s* b);
int QCU_b_curve_knot_type(const B_CURVE_s* b);
int QCU_b_curve_knot_mult(const B_CURVE_s* b, int i);
double* QCU_b_curve_knots(B_CURVE_s* b);
const double* QCU_b_curve_knot_array(const B_CURVE_s* b);
double QCU_b_curve_knot(const B_CURVE_s* b, int i);
bool QCU_b_curve_is_closed(const B_CURVE_s* b);
bool QCU_b_curve_is_periodic(const B_CURVE_s* b);
bool QCU_b_curve_is_rational(const B_CURVE_s* b);
void QCU_b_curve_set_knot_type(B_CURVE_s* b, int code);
void QCU_b_curve_set_closed(B_CURVE_s* b, bool flag);
void QCU_b_curve_set_periodic(B_CURVE_s* b, bool flag);
// The stored knot type, or the classification of the knots (not stored)
// when it is 1 or `force` is set.
int QCU_b_curve_classify_knots(const B_CURVE_s* b, bool force);
// The distinct knots where the parameter range starts and ends, and their
// values.
int QCU_b_curve_start_knot_index(const B_CURVE_s* b);
int QCU_b_curve_end_knot_index(const B_CURVE_s* b);
double QCU_b_curve_start_parm(const B_CURVE_s* b);
double QCU_b_curve_end_parm(const B_CURVE_s* b);

// The "CURVE_DATA" of a B-curve, made on first use with the curve's
// permanence (under lock 26).
CURVE_DATA_s* QCU_b_curve_init_data(B_CURVE_s* b);
// A bound on |dC/dt| over the curve, computed once.
double QCU_b_curve_parameter_scale(B_CURVE_s* b);
// |C'| at distinct knot i from above (side 1) or below (side 0).
double QCU__b_curve_speed_at_knot(B_CURVE_s* b, int i, bool side);
// [start parameter, end parameter], computed once.
interval QCU_b_curve_interval(B_CURVE_s* b);
// Whether the start (end) is bounded, not periodic; the letter is cached.
bool QCU_b_curve_start_bounded(B_CURVE_s* b);
bool QCU_b_curve_end_bounded(B_CURVE_s* b);
// Builds the polynomial segment cache (freeing any held): true when built.
bool QCU_b_curve_make_poly_data(B_CURVE_s* b, int count, int derivatives);
// Frees the polynomial segment cache, if any (under lock 26).
void QCU_b_curve_free_poly_data(B_CURVE_s* b);
// Marks every segment of the cache unset; the cache, or null when none.
POLYNOMIAL_SEGMENTS_s* QCU_b_curve_reset_poly_data(B_CURVE_s* b);

// QCU: the curve's global parameter scale (model length per unit parameter);
// null where it is not defined.
double QCU_parameter_scale(node* curve);
