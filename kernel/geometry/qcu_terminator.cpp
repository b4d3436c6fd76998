// Terminators of intersection curves: in which end region a parameter
// lies, whether it falls on a chart point, a parameter estimate for a
// point between two hvecs, and the plane through a terminator.
//
// Between a 'T' limit and the first (last) chart hvec the curve is not
// charted, only bridged by the limit's two hvecs; the enquiries here read
// the chart and the limits and never march. A 'T' limit holds two hvecs
// (the receive refuses one with fewer).
#include "kernel/geometry/qcu.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_TERMINATOR";

double length(vector v) { return std::sqrt(dot(v, v)); }

bool within_linear(double d) { return std::fabs(d) <= RES_linear(); }

bool is_terminator(const LIMIT_s* limit) { return limit != nullptr && limit->type == 'T'; }

hvec* limit_hvec(LIMIT_s* limit, int i) { return &GDS_hvecs(limit->hvec)[i]; }

hvec* chart_hvec(CHART_s* chart, int i) { return &GDS_hvecs(chart->hvec)[i]; }

}  // namespace

int QCU_terminator_region(double t, INTERSECTION_s* curve)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = QCU_chart_count(chart);
    const double t0 = QCU_chart_index_to_parameter(0, chart);
    const double tl = QCU_chart_index_to_parameter(n - 1, chart);
    const bool start_t = is_terminator(curve->start);
    const bool end_t = is_terminator(curve->end);
    if (start_t && t < t0) return QCU_near_start;
    if (end_t && t > tl) return QCU_near_end;
    if (n == 1) return start_t ? QCU_near_start : end_t ? QCU_near_end : QCU_between;
    return QCU_between;
}

bool QCU_parameter_at_chart_point(int* index, double t, INTERSECTION_s* curve)
{
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    double offset = 0.0;
    *index = QCU_chart_parameter_to_index(&offset, t, chart);
    if (within_linear(10.0 * std::fabs(offset))) return true;
    const double a = 10.0 * std::fabs(t - range.low);
    const double b = 10.0 * std::fabs(range.high - t);
    if (!within_linear(a) && !within_linear(b)) return false;
    if (within_linear(a)) {
        *index -= 1;  // -1 for a 'T' start: the terminator itself
        return true;
    }
    *index += 1;  // n for a 'T' end
    return true;
}

double QCU_intersection_parm_estimate(vector point, INTERSECTION_s* curve, int index, int which)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    const int n = QCU_chart_count(chart);
    interval range;
    QCU_intersection_interval(&range, NULL_INT, curve);
    const hvec* A = nullptr;
    const hvec* B = nullptr;
    double tA = NULL_DOUBLE, tB = NULL_DOUBLE;
    if (which == QCU_near_start) {
        A = limit_hvec(curve->start, 0), tA = range.low;
        B = limit_hvec(curve->start, 1), tB = QCU_chart_index_to_parameter(0, chart);
    } else if (which == QCU_near_end) {
        A = limit_hvec(curve->end, 1), tA = QCU_chart_index_to_parameter(n - 1, chart);
        B = limit_hvec(curve->end, 0), tB = range.high;
    } else {
        if (index < 0 || index >= n) return NULL_DOUBLE;
        A = chart_hvec(chart, index), tA = QCU_chart_index_to_parameter(index, chart);
        if (index != n - 1) B = chart_hvec(chart, index + 1), tB = QCU_chart_index_to_parameter(index + 1, chart);
    }
    double L = 0.0, w = length(point - A->pvec);
    if (B != nullptr) {
        L = length(B->pvec - A->pvec);
        if (L == 0.0) return tA;
        w = dot(point - A->pvec, B->pvec - A->pvec) / L;
    }
    if (within_linear(20.0 * std::fabs(w))) return tA;
    if (B != nullptr && within_linear(20.0 * std::fabs(w - L))) return tB;
    if (w < 0) {
        if (which == QCU_between && index == 0 && within_linear(-w)) return tA;
        return NULL_DOUBLE;
    }
    if (w > L) {
        if (which == QCU_between && index == n - 1 && within_linear(w)) return tA;
        if (which == QCU_between && index == n - 2 && B != nullptr) {
            vector d = point - B->pvec;
            if (std::fabs(d.x) < RES_small) d.x = 0.0;
            if (std::fabs(d.y) < RES_small) d.y = 0.0;
            if (std::fabs(d.z) < RES_small) d.z = 0.0;
            if (dot(d, d) <= RES_linear_squared()) return tB;
        }
        return NULL_DOUBLE;
    }
    return tA + (tB - tA) * w / L;
}

PLANE_s* QCU_make_term_plane(bool* used_tangent, int* surface_number, INTERSECTION_s* curve, int end)
{
    LIMIT_s* limit = end == 1 ? curve->end : curve->start;
    hvec* h0 = limit_hvec(limit, 0);
    hvec* h1 = limit_hvec(limit, 1);
    *used_tangent = false;
    *surface_number = 0;
    svec on[2];
    for (int s = 0; s < 2; ++s) QCU_set_svec(&on[s], curve->surface[s], h0->pvec, h0->u[s], h0->v[s]);
    vector normal = null_vector;
    vector candidate[2] = {null_vector, null_vector};
    bool found = false;
    for (int s = 0; s < 2 && !found; ++s) {
        vector n = null_vector;
        const int status = QSU_normal(&n, &on[s], false);
        if (status == 0) {
            normal = n, *surface_number = s, found = true;
        } else if (status == 1) {
            candidate[s] = n;
        }
    }
    for (int s = 0; s < 2 && !found; ++s)
        if (!vector_is_null(candidate[s])) normal = candidate[s], *surface_number = s, found = true;
    for (int s = 0; s < 2 && !found; ++s) {
        vector n = null_vector;
        if (QSU_pseudo_normal(&n, &on[s])) {
            if (vector_is_null(n))
                ERR_report(module_name, file_label, "QCU_make_term_plane", ERR_mild_internal, 0,
                           "Inconsistent Pseudo normal return");
            normal = n, *surface_number = s, found = true;
        }
    }
    if (!found) {
        normal = h1->tangent;
        *surface_number = 0;
        *used_tangent = true;
    }
    vector plane_normal = MAT_normalise(cross(h1->pvec - h0->pvec, normal));
    if (end == 1) plane_normal = -plane_normal;
    return GDS_create_plane(h0->pvec, plane_normal, DS_temporary, null_vector);
}
