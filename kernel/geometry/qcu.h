// QCU: curve enquiries: evaluation, parameterisation, parameter spaces and
// the cached data of B-curves and trimmed curves.
//
// The curve enquiry subsystem is not built yet: each function below raises
// the kernel's "not available yet" failure until its module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

struct svec;

// A point on a curve: the curve node, the point and its parameter t.
struct cvec {
    node* curve;
    vector pvec;
    double t;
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

// Evaluates the curve at t into `out` (point and parameter; `derivatives`
// more vectors when asked): 0 on success, 4 when the evaluation fails.
int QCU_cvec_at_parm(cvec* out, vector* derivatives, int n_derivatives, double t, node* curve);

// The end classes and natural parameter interval of the curve.
void QCU_classify_p_space(QCU_p_space* out, node* curve);

// The start (end) parameter of a trimmed curve on its basis, computed from
// the point when null, pulled into a periodic basis's period, and stored in
// the node when it differs.
double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed);
double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed);

// The "CURVE_DATA" of a B-curve, made on first use.
CURVE_DATA_s* QCU_b_curve_init_data(B_CURVE_s* curve);

// Marks every entry of the B-curve's polynomial segment cache empty; does
// nothing when there is no cache.
void QCU_b_curve_reset_poly_data(B_CURVE_s* curve);

// Calls `fn` on every "BASIC_SEGMENT" of a Bezier segment tree.
void QCU_all_basic_segs_do(node* tree, int order, int vertex_dimension, double low, double high,
                                  QCU_segment_fn fn, void* data);

// 1 when the parameter-line PE curve runs in u, 2 when in v.
int QCU_pe_parm_line_direction(PE_CURVE_s* curve);

// Finds the parameter of the cvec's point on its curve and stores it; a
// null parameter means failure.
void QCU_parameterise_cvec(cvec* c, int flag);

// A cvec in work memory.
cvec* QCU_new_cvec(node* curve, vector pvec, double t);

// Fills an svec in place and returns it.
svec* QCU_set_svec(svec* out, node* surface, vector pvec, double u, double v);

// The cvec at the parametric middle of the bounded curve from `start` to
// `end`: 0 when found, 4 when no middle was found.
int QCU_mid_cvec(cvec*, const cvec*, const cvec*);

// Deletes the intersection-point cache of an INTERSECTION curve.
void QCU_delete_cache(INTERSECTION_s*);

// QCU: a new "TRIMMED_CURVE" over the curve's natural range (0 on success).
int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s** out, node* curve, int permanence);

// QCU: fills a cvec of the curve at the point with the parameter given
// (null for unknown).
void QCU_set_cvec(cvec* out, node* curve, vector point, double t);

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

// ---------------------------------------------------------------- toleranced points
// A point on a curve with a tolerance and the centre that goes with it;
// `parm` and `tol` are the null double and `cntr` the null vector when not
// known.
struct tol_cvec {
    node* curve;
    vector pvec;
    double parm;
    double tol;
    vector cntr;
};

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
