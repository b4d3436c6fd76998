// PWL_POLYLINE_ENQUIRIES: a polyline as a piecewise-linear curve in its own
// parameters (point and derivatives at a parameter), and its curvature at
// one of its points from the circle through that point and its
// neighbours.
//
// Indices are counted from the low-parameter end whichever way the
// polyline runs; a derivative points along the polyline's point order.
#include "kernel/facet/pwl.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_POLYLINE_ENQUIRIES";

double snapped(double d) { return std::fabs(d) < 1e-18 ? 0.0 : d; }

vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }

double norm(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

unsigned char PWL_evaluate_on_polyline(vector* out, int n_derivatives, double t, const pwl_full_polyline* polyline,
                                       unsigned char choose_segment)
{
    const int n = polyline->n;
    const vector* P = polyline->points;
    const double* p = polyline->parameters;
    // A single point (a degenerate piece) has no chord: the curve is that
    // point, standing still.
    if (n <= 0) {
        out[0] = n == 0 ? P[0] : null_vector;
        for (int d = 1; d <= n_derivatives; ++d) out[d] = {0.0, 0.0, 0.0};
        return 1;
    }
    const double eps = RES_angular();
    const bool decreasing = p[n] <= p[0];
    const auto k = [&](int i) { return decreasing ? n - i : i; };
    int i = n - 1;
    for (int j = 0; j < n - 1; ++j)
        if (t <= p[k(j)] + eps) {
            i = j;
            break;
        }
    if (choose_segment && t < p[k(i)] - eps && i > 0) --i;
    const int k0 = k(i), k1 = k(i + 1);
    double p1 = p[k1];
    if (std::fabs(p1 - p[k0]) <= eps) {
        ERR_report(module_name, file_label, "PWL_evaluate_on_polyline", ERR_mild_internal, 0,
                   "Parametrically coincident polyline points in $REN_polyline", static_cast<const void*>(polyline));
        p1 = p[k0] + eps;
    }
    const double span = std::fabs(p1 - p[k0]);
    const double s = (t - p[k0]) / span;
    out[0] = s * P[k1] + (1.0 - s) * P[k0];
    if (n_derivatives >= 1) {
        const vector d = (1.0 / span) * (P[k1] - P[k0]);
        out[1] = decreasing ? -d : d;
    }
    for (int d = 2; d <= n_derivatives; ++d) out[d] = {0.0, 0.0, 0.0};
    return 1;
}

void PWL_polyline_curvature_at_pvec(vector* out, const pwl_full_polyline* polyline, int i, vector view)
{
    *out = {0.0, 0.0, 0.0};
    const int n = polyline->n;
    if (n <= 1) return;
    if (i <= 0) i = 1;
    if (i >= n) i = n - 1;
    vector q = polyline->points[i - 1], p = polyline->points[i], r = polyline->points[i + 1];
    const vector plane_normal = snapped(cross(p - q, r - p));
    const double lin = RES_linear();
    if (norm(plane_normal) <= lin) return;
    vector axis = MAT_normalise(plane_normal);
    if (!vector_is_null(view)) {
        axis = MAT_normalise(view);
        q = MAT_remove_component(q, axis);
        p = MAT_remove_component(p, axis);
        r = MAT_remove_component(r, axis);
    }
    const vector mid_1 = 0.5 * (q + p), mid_2 = 0.5 * (p + r);
    const vector across_1 = MAT_normalise(cross(axis, p - q));
    const vector across_2 = MAT_normalise(cross(axis, r - p));
    vector c{}, c2{};
    const bool met = MAT_closest_points_on_lines(c, c2, mid_1, across_1, mid_2, across_2);
    const vector to_centre = c - p;
    const double gap = norm(c - c2), reach2 = dot(to_centre, to_centre);
    if (met && gap <= lin && reach2 > lin * lin) {
        *out = (1.0 / reach2) * to_centre;
        return;
    }
    ERR_report(module_name, file_label, "PWL_polyline_curvature_at_pvec", ERR_mild_internal, 0,
               "This anomaly is not possible");
}
