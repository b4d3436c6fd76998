// Curve enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

void QCU_classify_p_space(QCU_p_space* out, node* curve)
{
    ERR_not_available_yet("QCU_classify_p_space");
}

double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed)
{
    ERR_not_available_yet("QCU_trimmed_curve_start_t");
}

double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed)
{
    ERR_not_available_yet("QCU_trimmed_curve_end_t");
}

void QCU_all_basic_segs_do(node* tree, int order, int vertex_dimension, double low, double high,
                                  QCU_segment_fn fn, void* data)
{
    ERR_not_available_yet("QCU_all_basic_segs_do");
}


int QCU_mid_cvec(cvec*, const cvec*, const cvec*)
{
    ERR_not_available_yet("QCU_mid_cvec");
}

void QCU_delete_cache(INTERSECTION_s*)
{
    ERR_not_available_yet("QCU_delete_cache");
}

int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s**, node*, int) { ERR_not_available_yet("QCU_trimmed_curve_of_curve"); }

int QCU_classify_curve(node*) { ERR_not_available_yet("QCU_classify_curve"); }

void QCU_block_cache(INTERSECTION_s*) { ERR_not_available_yet("QCU_block_cache"); }

void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }

void QCU_intersection_interval(interval*, int, INTERSECTION_s*) { ERR_not_available_yet("QCU_intersection_interval"); }

void QCU_chart_chordal_error(CHART_s*, int) { ERR_not_available_yet("QCU_chart_chordal_error"); }

void QCU_reset_limit(LIMIT_s*) { ERR_not_available_yet("QCU_reset_limit"); }

bool QCU_sp_curve_uv_at_parm(SP_CURVE_s*, double, double*, double*) { ERR_not_available_yet("QCU_sp_curve_uv_at_parm"); }

bool QCU_sp_curve_periodic_by_closure(SP_CURVE_s*)
{
    ERR_not_available_yet("QCU_sp_curve_periodic_by_closure");
}

// Curve evaluators by kind that are not built yet.
vector* QCU_deparm_intersection(vector*, int*, vector*, double*, int, double, INTERSECTION_s*, svec*, svec*)
{
    ERR_not_available_yet("QCU_deparm_intersection");
}
vector* QCU__deparm_silhouette(vector*, int*, vector*, double*, int, double, SILHOUETTE_s*)
{
    ERR_not_available_yet("QCU__deparm_silhouette");
}
vector* QCU__deparm_obs_sp_curve(vector*, int*, vector*, double*, int, double, OBSOLETE_SP_CURVE_s*)
{
    ERR_not_available_yet("QCU__deparm_obs_sp_curve");
}
vector* QCU__deparm_pe(vector*, int*, vector*, int, double, bool, PE_CURVE_s*) { ERR_not_available_yet("QCU__deparm_pe"); }

double QCU_parameter_scale(node*) { ERR_not_available_yet("QCU_parameter_scale"); }
