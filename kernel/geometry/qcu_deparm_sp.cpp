// Evaluation of SP-curves: a 2-D B-curve in a surface's parameter space
// mapped through the surface, with derivatives up to the second by the
// chain rule. More than two derivatives asked gives the point alone
// (status 1); a failed B-curve or surface gives status 4.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

vector QCU__deparm_sp_curve(vector* derivatives, int n, double t, node* curve, double* t_out, bool pull,
                            bool fast, int* status)
{
    (void)fast;  // the polynomial-patch fast path is not taken yet: every point comes from the surface
    *status = 0;
    *t_out = t;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    B_CURVE_s* b_curve = sp->b_curve;
    if (b_curve == nullptr || b_curve->nurbs == nullptr || sp->surface == nullptr) {
        *status = 4;
        return null_vector;
    }
    if (pull && QCU_sp_curve_periodic_by_closure(sp)) {
        const double low = QCU_b_curve_start(b_curve->nurbs), high = QCU_b_curve_end(b_curve->nurbs);
        if (t < low || t > high) {
            if (!RES_pull_parm_into_zeroth(t, low, std::fabs(high - low))) {
                *status = 4;
                return null_vector;
            }
            *t_out = t;
        }
    }
    bool dropped = false;
    if (n > 2 || derivatives == nullptr) {
        dropped = n > 0;
        n = 0;
    }
    const double end = QCU_b_curve_end(b_curve->nurbs);
    const bool on_right = std::fabs(end - t) > 1000 * RES_angular();
    vector uv[3];
    double b_t_out = t;
    int b_status = 4;
    QCU__deparm_nurb(uv, n, t, reinterpret_cast<node*>(b_curve), &b_t_out, on_right, &b_status);
    if (b_status == 1 || b_status == 2) {
        dropped = dropped || n > 0;
        n = 0;
    } else if (b_status != 0) {
        *status = 4;
        return null_vector;
    }
    // Square derivative matrix of side n: entry (i, j) at j (n + 1) + i.
    vector s[9];
    svec point;
    const int result = QSU_svec_at_parms(&point, s, n, n, uv[0].x, uv[0].y, sp->surface, false, false);
    if (result == 1 || result == 2) {
        *status = 4;
        return null_vector;
    }
    if (result == 3) {
        dropped = dropped || n > 0;
        n = 0;
    }
    const vector S = result == 3 ? point.pvec : s[0];
    if (derivatives != nullptr) derivatives[0] = S;
    if (n >= 1) {
        const vector su = s[1], sv = s[n + 1];
        const double u1 = uv[1].x, v1 = uv[1].y;
        derivatives[1] = u1 * su + v1 * sv;
        if (n == 2) {
            const vector suu = s[2], suv = s[n + 2], svv = s[2 * (n + 1)];
            const double u2 = uv[2].x, v2 = uv[2].y;
            derivatives[2] = (u1 * u1) * suu + (2 * u1 * v1) * suv + (v1 * v1) * svv + u2 * su + v2 * sv;
        }
    }
    if (dropped) *status = 1;
    return S;
}

int QCU_sp_cvec_at_parm_fast(cvec* out, vector* derivatives, int n, double t, SP_CURVE_s* curve)
{
    if (derivatives != nullptr)
        for (int k = 0; k <= n; ++k) derivatives[k] = null_vector;
    *out = {reinterpret_cast<node*>(curve), null_vector, NULL_DOUBLE};
    double t_out = t;
    int status = 4;
    const vector p = QCU__deparm_sp_curve(derivatives, n, t, reinterpret_cast<node*>(curve), &t_out, true, true, &status);
    if (status <= 2) *out = {reinterpret_cast<node*>(curve), p, t_out};
    if (status != 4 && derivatives != nullptr) derivatives[0] = p;
    return status;
}
