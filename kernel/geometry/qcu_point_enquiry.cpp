// Curve enquiries on points, charts and pieces of curves: not built yet;
// each raises the kernel's "not available yet" failure until its module
// provides it.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"

int QCU_reg_box(box*, node*, double, double, char, void*) { ERR_not_available_yet("QCU_reg_box"); }
int QCU_cvec_outside_bcurve(const cvec*, const cvec*, const cvec*)
{
    ERR_not_available_yet("QCU_cvec_outside_bcurve");
}
void QCU_any_cvec(cvec*, node*) { ERR_not_available_yet("QCU_any_cvec"); }
CHART_s* QCU_ensure_chart(INTERSECTION_s*) { ERR_not_available_yet("QCU_ensure_chart"); }
double QCU_chart_index_to_parameter(int, CHART_s*) { ERR_not_available_yet("QCU_chart_index_to_parameter"); }
bool QCU_closest_cached_svecs(vector, INTERSECTION_s*, int*, double*, svec*, svec*, vector*)
{
    ERR_not_available_yet("QCU_closest_cached_svecs");
}
void QCU_increment_cache(INTERSECTION_s*, int) { ERR_not_available_yet("QCU_increment_cache"); }
vector QCU_segment_tree_start_point(node*) { ERR_not_available_yet("QCU_segment_tree_start_point"); }
vector QCU_segment_tree_end_point(node*) { ERR_not_available_yet("QCU_segment_tree_end_point"); }
void QCU_trimmed_curve_bcurve(cvec*, cvec*, TRIMMED_CURVE_s*) { ERR_not_available_yet("QCU_trimmed_curve_bcurve"); }
int QCU__b_curve_dimension(vector*, B_CURVE_s*) { ERR_not_available_yet("QCU__b_curve_dimension"); }
bool QCU_short_curve(const cvec*, const cvec*, double, double, double, const vector*, const vector*, int)
{
    ERR_not_available_yet("QCU_short_curve");
}
bool QCU_sp_curve_isoparameter(ICC_parm_line*, node*, const cvec*, const cvec*)
{
    ERR_not_available_yet("QCU_sp_curve_isoparameter");
}
