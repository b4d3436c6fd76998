// Evaluation of SP-curves: a 2-D B-curve in a surface's parameter space
// mapped through the surface, with derivatives up to the second by the
// chain rule. More than two derivatives asked gives the point alone
// (status 1); a failed B-curve or surface gives status 4.
//
// The fast path, taken only when the caller asks for it, evaluates a
// B-surface from a polynomial patch already cached on it and never makes
// or changes one; whenever it cannot answer, the surface evaluator does.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

bool knots_present(int n_knots, const KNOT_MULT_s* mult, const KNOT_SET_s* knots)
{
    return n_knots >= 2 && mult != nullptr && knots != nullptr && DS_variable_length(mult) >= n_knots &&
           DS_variable_length(knots) >= n_knots;
}

// The parameter to look the patch up at, wrapped into a periodic interval,
// and its side; false for a parameter beyond an open interval, where the
// surface continues linearly rather than along its end polynomial.
bool patch_parameter(double* p, bool* on_right, interval range, bool periodic)
{
    const double eps = RES_angular();
    const double period = range.high - range.low;
    if (periodic && period > 0.0) {
        *p -= std::floor((*p - range.low) / period) * period;
    } else if (*p < range.low - eps || *p > range.high + eps) {
        return false;
    }
    *on_right = std::fabs(*p - range.high) > eps;
    return true;
}

}  // namespace

bool QCU__sp_fast_surface_point(vector* derivatives, node* surface, double u, double v, int n)
{
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt || n < 0 || n > 2) return false;
    const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
    const NURBS_SURF_s* nurbs = b->nurbs;
    const SURFACE_DATA_s* data = b->data;
    if (nurbs == nullptr || data == nullptr || data->polynomial_patches == nullptr) return false;
    if (nurbs->u_degree > 9 || nurbs->v_degree > 9) return false;
    if (!knots_present(nurbs->n_u_knots, nurbs->u_knot_mult, nurbs->u_knots) ||
        !knots_present(nurbs->n_v_knots, nurbs->v_knot_mult, nurbs->v_knots))
        return false;
    const interval u_range = interval_is_null(data->uint)
                                 ? QSU__b_surface_valid_range(nurbs->u_degree, nurbs->n_u_knots, nurbs->u_knot_mult, nurbs->u_knots)
                                 : data->uint;
    const interval v_range = interval_is_null(data->vint)
                                 ? QSU__b_surface_valid_range(nurbs->v_degree, nurbs->n_v_knots, nurbs->v_knot_mult, nurbs->v_knots)
                                 : data->vint;
    bool u_on_right = true, v_on_right = true;
    if (!patch_parameter(&u, &u_on_right, u_range, nurbs->u_periodic) ||
        !patch_parameter(&v, &v_on_right, v_range, nurbs->v_periodic))
        return false;
    POLYNOMIAL_PATCHES_s* cache = data->polynomial_patches;
    POLYNOMIAL_PATCH_s* patch = BSU_find_polynomial_patch(nurbs, u, v, u_on_right, v_on_right, cache);
    if (patch == nullptr || patch->n_derivatives < n) return false;
    if (BSU_polynomial_eval(derivatives, cache, &patch, nurbs, u, v, n, n, true, u_on_right, v_on_right, false) != 0)
        return false;
    return !vector_is_null(derivatives[0]);
}

vector QCU__deparm_sp_curve(vector* derivatives, int n, double t, node* curve, double* t_out, bool pull,
                            bool fast, int* status)
{
    *status = 0;
    *t_out = t;
    auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
    B_CURVE_s* b_curve = sp->b_curve;
    if (b_curve == nullptr || b_curve->nurbs == nullptr || sp->surface == nullptr) {
        *status = 4;
        return null_vector;
    }
    if (pull && QCU_sp_curve_periodic_by_closure(sp)) {
        // The curve's kept interval (worked out and kept on first use).
        const interval range = QCU_b_curve_interval(b_curve);
        const double low = range.low, high = range.high;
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
    // Triangular derivative matrix of side n: S, Su, (Suu,) Sv, (Suv, Svv).
    vector s[6];
    int result = 0;
    svec point{};
    if (fast && QCU__sp_fast_surface_point(s, sp->surface, uv[0].x, uv[0].y, n)) {
        point.pvec = s[0];
    } else {
        result = QSU_svec_at_parms(&point, s, n, n, uv[0].x, uv[0].y, sp->surface, true, false);
        if (result == 1 || result == 2) {
            *status = 4;
            return null_vector;
        }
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
            const vector suu = s[2], suv = s[4], svv = s[5];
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
    // A failure leaves the cvec wholly null, its curve included.
    *out = {nullptr, null_vector, NULL_DOUBLE};
    double t_out = t;
    int status = 4;
    const vector p = QCU__deparm_sp_curve(derivatives, n, t, reinterpret_cast<node*>(curve), &t_out, true, true, &status);
    if (status <= 2) *out = {reinterpret_cast<node*>(curve), p, t_out};
    if (status != 4 && derivatives != nullptr) derivatives[0] = p;
    return status;
}

bool QCU_sp_curve_fast_eval_ok(SP_CURVE_s* curve, int n)
{
    return curve->b_curve != nullptr && curve->surface != nullptr && QCU_b_curve_fast_eval_ok(curve->b_curve, n) &&
           QSU_is_simple_surface(curve->surface, n, n);
}
