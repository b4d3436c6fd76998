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
inline int QCU_cvec_at_parm(cvec* out, vector* derivatives, int n_derivatives, double t, node* curve)
{
    (void)out, (void)derivatives, (void)n_derivatives, (void)t, (void)curve;
    ERR_not_available_yet("QCU_cvec_at_parm");
}

// The end classes and natural parameter interval of the curve.
inline void QCU_classify_p_space(QCU_p_space* out, node* curve)
{
    (void)out, (void)curve;
    ERR_not_available_yet("QCU_classify_p_space");
}

// The start (end) parameter of a trimmed curve on its basis, computed from
// the point when null, pulled into a periodic basis's period, and stored in
// the node when it differs.
inline double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed)
{
    (void)trimmed;
    ERR_not_available_yet("QCU_trimmed_curve_start_t");
}
inline double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed)
{
    (void)trimmed;
    ERR_not_available_yet("QCU_trimmed_curve_end_t");
}

// The "CURVE_DATA" of a B-curve, made on first use.
inline CURVE_DATA_s* QCU_b_curve_init_data(B_CURVE_s* curve)
{
    (void)curve;
    ERR_not_available_yet("QCU_b_curve_init_data");
}

// Marks every entry of the B-curve's polynomial segment cache empty; does
// nothing when there is no cache.
inline void QCU_b_curve_reset_poly_data(B_CURVE_s* curve)
{
    (void)curve;
    ERR_not_available_yet("QCU_b_curve_reset_poly_data");
}

// Calls `fn` on every "BASIC_SEGMENT" of a Bezier segment tree.
inline void QCU_all_basic_segs_do(node* tree, int order, int vertex_dimension, double low, double high,
                                  QCU_segment_fn fn, void* data)
{
    (void)tree, (void)order, (void)vertex_dimension, (void)low, (void)high, (void)fn, (void)data;
    ERR_not_available_yet("QCU_all_basic_segs_do");
}

// 1 when the parameter-line PE curve runs in u, 2 when in v.
inline int QCU_pe_parm_line_direction(PE_CURVE_s* curve)
{
    (void)curve;
    ERR_not_available_yet("QCU_pe_parm_line_direction");
}

// Finds the parameter of the cvec's point on its curve and stores it; a
// null parameter means failure.
inline void QCU_parameterise_cvec(cvec* c, int flag)
{
    (void)c, (void)flag;
    ERR_not_available_yet("QCU_parameterise_cvec");
}

// A cvec in work memory.
inline cvec* QCU_new_cvec(node* curve, vector pvec, double t)
{
    (void)curve, (void)pvec, (void)t;
    ERR_not_available_yet("QCU_new_cvec");
}

// Fills an svec in place and returns it.
inline svec* QCU_set_svec(svec* out, node* surface, vector pvec, double u, double v)
{
    (void)out, (void)surface, (void)pvec, (void)u, (void)v;
    ERR_not_available_yet("QCU_set_svec");
}

// The cvec at the parametric middle of the bounded curve from `start` to
// `end`: 0 when found, 4 when no middle was found.
inline int QCU_mid_cvec(cvec*, const cvec*, const cvec*)
{
    ERR_not_available_yet("QCU_mid_cvec");
}

// Deletes the intersection-point cache of an INTERSECTION curve.
inline void QCU_delete_cache(INTERSECTION_s*)
{
    ERR_not_available_yet("QCU_delete_cache");
}
