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

int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s**, node*, int) { ERR_not_available_yet("QCU_trimmed_curve_of_curve"); }

void QCU_parametrise_intersection(INTERSECTION_s*) { ERR_not_available_yet("QCU_parametrise_intersection"); }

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
