// The span of an SP-curve's chart that holds a curve parameter, with the
// angular precision as the tolerance at the chart points.
//
// Invariant: the chart's parameters increase with the point index; the
// count is read against the node's length before any point is read.
#include "kernel/maths/qcu.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

int QCU_sp_chart_span(double* offset, double t, SP_CURVE_s* curve)
{
    CNS_sp_ensure_chart(curve);
    *offset = NULL_DOUBLE;
    SP_CHART_s* chart = curve->chart;
    const int n = chart == nullptr ? 0 : std::min(chart->chart_count, DS_variable_length(chart));
    if (n < 1) return NULL_INT;
    const hvec* h = GDS_hvecs(chart->hvec);
    const double tol = RES_angular();
    double d = t - h[0].t;
    if (std::fabs(d) > tol && d <= 0) {
        *offset = d;
        return 0;
    }
    d = t - h[n - 1].t;
    if (std::fabs(d) > tol && d > 0) {
        *offset = d;
        return n - 1;
    }
    if (n == 1) {
        *offset = d;
        return 0;
    }
    int i = 0;
    for (;; ++i) {
        d = t - h[i + 1].t;
        if (!(std::fabs(d) > tol && d > 0 && i < n - 2)) break;
    }
    if (std::fabs(d) <= tol || d > 0) {
        *offset = d;
        return i + 1;
    }
    *offset = t - h[i].t;
    return i;
}
