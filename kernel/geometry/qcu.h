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
// the point. Built with the curve evaluators.
vector* QCU__deparm_line(vector* point, int* status, vector* derivatives, int n, double t, LINE_s* curve);
vector* QCU__deparm_circle(vector* point, int* status, vector* derivatives, int n, double t, CIRCLE_s* curve);
vector* QCU__deparm_ellipse(vector* point, int* status, vector* derivatives, int n, double t, ELLIPSE_s* curve);
vector* QCU__deparm_parametric(vector* point, int* status, vector* derivatives, double* parameter, int n, double t,
                               node* curve, bool on_right);
vector* QCU_deparm_intersection(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                double t, INTERSECTION_s* curve, svec* first, svec* second);
vector* QCU__deparm_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                               double t, SILHOUETTE_s* curve);
vector* QCU__deparm_offset(vector* point, int* status, vector* derivatives, int n, double t, OFFSET_CURVE_s* curve);
vector* QCU__deparm_obs_sp_curve(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                 double t, OBSOLETE_SP_CURVE_s* curve);
vector* QCU__deparm_pe(vector* point, int* status, vector* derivatives, int n, double t, bool internal,
                       PE_CURVE_s* curve);
vector* QCU__deparm_nurb(vector* point, int* status, vector* derivatives, double* parameter, int n, double t,
                         B_CURVE_s* curve, bool on_right);
vector* QCU__deparm_sp_curve(vector* point, int* status, vector* derivatives, double* parameter, int n, double t,
                             SP_CURVE_s* curve, bool pull, bool fast);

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
