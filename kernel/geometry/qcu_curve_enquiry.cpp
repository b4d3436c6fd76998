// Curve enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed)
{
    ERR_not_available_yet("QCU_trimmed_curve_start_t");
}

double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed)
{
    ERR_not_available_yet("QCU_trimmed_curve_end_t");
}

void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }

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

// SP-curve flags and scales, trimmed-curve ends, PE-curve properties and
// the chord deviation of two hvecs, read by the classification, chart and
// tangent enquiries.
int QCU_sp_curve_class(SP_CURVE_s*) { ERR_not_available_yet("QCU_sp_curve_class"); }
bool QCU_sp_curve_is_periodic(SP_CURVE_s*) { ERR_not_available_yet("QCU_sp_curve_is_periodic"); }
double QCU_sp_curve_parameter_scale(SP_CURVE_s*) { ERR_not_available_yet("QCU_sp_curve_parameter_scale"); }
vector* QCU_trimmed_curve_start(vector*, TRIMMED_CURVE_s*) { ERR_not_available_yet("QCU_trimmed_curve_start"); }
vector* QCU_trimmed_curve_end(vector*, TRIMMED_CURVE_s*) { ERR_not_available_yet("QCU_trimmed_curve_end"); }
bool QCU_pe_param_props(PE_CURVE_s*) { ERR_not_available_yet("QCU_pe_param_props"); }
double QCU_hvec_chord_deviation(const hvec*, const hvec*) { ERR_not_available_yet("QCU_hvec_chord_deviation"); }
double QCU__paracurve_segment_scale(PARACURVE_s*) { ERR_not_available_yet("QCU__paracurve_segment_scale"); }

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
