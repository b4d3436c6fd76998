// Curve enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

void QCU_classify_p_space(QCU_p_space* out, node* curve)
{
    ERR_not_available_yet("QCU_classify_p_space");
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

int QCU_classify_curve(node*) { ERR_not_available_yet("QCU_classify_curve"); }

void QCU_block_cache(INTERSECTION_s*) { ERR_not_available_yet("QCU_block_cache"); }

void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }

void QCU_intersection_interval(interval*, int, INTERSECTION_s*) { ERR_not_available_yet("QCU_intersection_interval"); }

void QCU_chart_chordal_error(CHART_s*, int) { ERR_not_available_yet("QCU_chart_chordal_error"); }

void QCU_reset_limit(LIMIT_s*) { ERR_not_available_yet("QCU_reset_limit"); }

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

// Services of other curve enquiries used by the regional enquiries, boxes,
// discontinuities and SP-curve utilities.
int QCU_curvature(vector*, const cvec*) { ERR_not_available_yet("QCU_curvature"); }
int QCU_cvec_outside_bcurve(const cvec*, const cvec*, const cvec*) { ERR_not_available_yet("QCU_cvec_outside_bcurve"); }
int QCU_chart_parameter_to_index(CHART_s*, double) { ERR_not_available_yet("QCU_chart_parameter_to_index"); }
int QCU_sp_chart_span(SP_CHART_s*, double, double*) { ERR_not_available_yet("QCU_sp_chart_span"); }
void QCU_all_bsegs_in_range_do(node*, int, int, double, double, QCU_bseg_fn, void*)
{
    ERR_not_available_yet("QCU_all_bsegs_in_range_do");
}
vector QCU_segment_tree_start_point(node*, int) { ERR_not_available_yet("QCU_segment_tree_start_point"); }
vector QCU_segment_tree_end_point(node*, int) { ERR_not_available_yet("QCU_segment_tree_end_point"); }
void QCU__paracurve_segment_box(box*, PARACURVE_s*) { ERR_not_available_yet("QCU__paracurve_segment_box"); }
double QCU__paracurve_segment_scale(PARACURVE_s*) { ERR_not_available_yet("QCU__paracurve_segment_scale"); }
int QCU__create_nabx_curve_axis(vector*, vector*, vector*, node*, double, double)
{
    ERR_not_available_yet("QCU__create_nabx_curve_axis");
}
int QCU__reg_nabx_line(nabx*, node*, double, double) { ERR_not_available_yet("QCU__reg_nabx_line"); }
int QCU__reg_nabx_circle(nabx*, node*, double, double) { ERR_not_available_yet("QCU__reg_nabx_circle"); }
int QCU__reg_nabx_ellipse(nabx*, node*, double, double) { ERR_not_available_yet("QCU__reg_nabx_ellipse"); }
int QCU__reg_nabx_intersection(nabx*, node*, double, double, vector, vector, vector)
{
    ERR_not_available_yet("QCU__reg_nabx_intersection");
}
int QCU__reg_nabx_b_curve(nabx*, node*, double, double, vector, vector, vector)
{
    ERR_not_available_yet("QCU__reg_nabx_b_curve");
}
int QCU__reg_nabx_sp_curve(nabx*, node*, double, double, vector, vector, vector)
{
    ERR_not_available_yet("QCU__reg_nabx_sp_curve");
}
int QCU__reg_nabx_pe_curve(nabx*, node*, double, double, vector, vector, vector)
{
    ERR_not_available_yet("QCU__reg_nabx_pe_curve");
}
