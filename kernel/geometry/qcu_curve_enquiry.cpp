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

// Charts, terminators and the point cache of intersection curves.
CHART_s* QCU_ensure_chart(INTERSECTION_s*) { ERR_not_available_yet("QCU_ensure_chart"); }
int QCU_chart_count(CHART_s*) { ERR_not_available_yet("QCU_chart_count"); }
double QCU_chart_index_to_parameter(int, CHART_s*) { ERR_not_available_yet("QCU_chart_index_to_parameter"); }
int QCU_chart_parameter_to_index(double*, double, CHART_s*) { ERR_not_available_yet("QCU_chart_parameter_to_index"); }
bool QCU_chart_index_at_parm(int*, double, INTERSECTION_s*) { ERR_not_available_yet("QCU_chart_index_at_parm"); }
int QCU_terminator_region(double, INTERSECTION_s*) { ERR_not_available_yet("QCU_terminator_region"); }
bool QCU_svecs_from_parm(svec*, svec*, node*, node*, double, INTERSECTION_s*, int, int, int)
{
    ERR_not_available_yet("QCU_svecs_from_parm");
}
PLANE_s* QCU_make_term_plane(int*, int*, INTERSECTION_s*, int) { ERR_not_available_yet("QCU_make_term_plane"); }
bool QCU_closest_cached_svecs(vector, INTERSECTION_s*, int*, double*, svec*, svec*, vector*)
{
    ERR_not_available_yet("QCU_closest_cached_svecs");
}
void QCU_increment_cache(INTERSECTION_s*, int) { ERR_not_available_yet("QCU_increment_cache"); }
void QCU_cache_intersection(INTERSECTION_s*, int, int, double, const svec*, const svec*, const vector*, const vector*)
{
    ERR_not_available_yet("QCU_cache_intersection");
}

double QCU_parameter_scale(node*) { ERR_not_available_yet("QCU_parameter_scale"); }
