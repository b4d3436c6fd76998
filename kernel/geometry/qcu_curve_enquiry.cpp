// Curve enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }

// Curve evaluators by kind that are not built yet.
vector* QCU__deparm_silhouette(vector*, int*, vector*, double*, int, double, SILHOUETTE_s*)
{
    ERR_not_available_yet("QCU__deparm_silhouette");
}
vector* QCU__deparm_pe(vector*, int*, vector*, int, double, bool, PE_CURVE_s*) { ERR_not_available_yet("QCU__deparm_pe"); }

bool QCU_pe_param_props(PE_CURVE_s*) { ERR_not_available_yet("QCU_pe_param_props"); }
double QCU__paracurve_segment_scale(PARACURVE_s*) { ERR_not_available_yet("QCU__paracurve_segment_scale"); }

int QCU_sp_chart_span(SP_CHART_s*, double, double*) { ERR_not_available_yet("QCU_sp_chart_span"); }
void QCU__paracurve_segment_box(box*, PARACURVE_s*) { ERR_not_available_yet("QCU__paracurve_segment_box"); }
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

bool QCU_chart_index_at_parm(int*, double, INTERSECTION_s*) { ERR_not_available_yet("QCU_chart_index_at_parm"); }
