// Evaluation of offset curves: a base curve on a surface moved along the
// surface's oriented unit normal (the gradient of its signed distance) by a
// signed distance, with the first derivative from the rate of change of
// that normal along the base curve.
//
// Statuses as for every curve evaluator: 0 point and derivatives, 1 the
// point alone (two or more derivatives asked, or none to be had), 4 failed
// with the null point. Chains of offset curves are followed only to the
// depth that `QSU_depth_guard` allows.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"

#include <cmath>

namespace {

// The offset point from base point c alone; false when the base curve or
// the surface's gradient fails.
bool offset_point(vector* out, const OFFSET_CURVE_s* curve, double t)
{
    cvec base;
    if (QCU_cvec_at_parm(&base, nullptr, 0, t, curve->curve) != 0) return false;
    char exact = 0;
    double value = 0;
    vector gradient;
    if (QSU_distance(&exact, &value, &gradient, nullptr, curve->surface, base.pvec, 1, NULL_DOUBLE) != 1) return false;
    const double g = std::sqrt(dot(gradient, gradient));
    if (g == 0.0) return false;
    *out = base.pvec + (curve->offset / g) * gradient;
    return true;
}

} // namespace

vector QCU__deparm_offset(int* status, vector* derivatives, int n, double t, node* curve)
{
    *status = 4;
    QSU_depth_guard guard;
    if (!guard.entered) return null_vector;
    const auto* offset_curve = reinterpret_cast<const OFFSET_CURVE_s*>(curve);
    if (n == 1 && derivatives != nullptr) {
        cvec base;
        vector d[2];
        if (QCU_cvec_at_parm(&base, d, 1, t, offset_curve->curve) == 0) {
            char exact = 0;
            double value = 0, h[9];
            vector G;
            if (QSU_distance(&exact, &value, &G, h, offset_curve->surface, d[0], 2, NULL_DOUBLE) == 2) {
                const double g = std::sqrt(dot(G, G));
                if (g > 0.0) {
                    const vector c1 = d[1];
                    const vector hc{h[0] * c1.x + h[1] * c1.y + h[2] * c1.z, h[3] * c1.x + h[4] * c1.y + h[5] * c1.z,
                                    h[6] * c1.x + h[7] * c1.y + h[8] * c1.z};
                    const double offset = offset_curve->offset;
                    const vector point = d[0] + (offset / g) * G;
                    derivatives[0] = point;
                    derivatives[1] = c1 + offset * (g * hc - (dot(hc, G) / g) * G);
                    *status = 0;
                    return point;
                }
            }
        }
    }
    vector point;
    if (!offset_point(&point, offset_curve, t)) return null_vector;
    if (derivatives != nullptr) derivatives[0] = point;
    *status = n <= 0 ? 0 : 1;
    return point;
}
