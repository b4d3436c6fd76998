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
