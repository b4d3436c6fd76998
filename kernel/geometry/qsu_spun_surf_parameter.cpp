// Spun surfaces: evaluation and parameterisation, and the curve buffer of
// the generated surfaces.
//
// A spun surface turns its profile C about the axis through `base` with
// unit direction a by the angle v: with d = C(u) - base split into its
// axial part a (a . d) and its cross part X, the point is
// base + a (a . d) + cos v X + sin v (a x X). Every v order follows the
// cycle of period four of the derivatives of cos and sin. v is pulled into
// [0, 2 pi); u is the profile's own parameter. Profile limits
// (`start_param`, `end_param`) are compared along the profile's sense.
// Nothing here unwinds on its own: failures are statuses and mild reports.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_SPUN_SURF_PARAMETER";
constexpr double two_pi = 2.0 * std::numbers::pi;

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

}  // namespace

QSU_curve_buffer::QSU_curve_buffer(int highest_order) : entries(local), order(highest_order < 0 ? 0 : highest_order)
{
    if (order + 1 > 5) {
        entries = static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * (order + 1), 2, nullptr));
        block.reset(entries);
    }
}

vector* QSU__svec_at_parms_spun(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                int n_v, SPUN_SURF_s* surface, bool triangular)
{
    *status = 0;
    QSU_curve_buffer buffer(n_u);
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, buffer.entries, buffer.order, *u, surface->profile);
    if (result == 4) {
        ERR_report(module_name, file_label, "QSU__svec_at_parms_spun", ERR_mild_internal, 0,
                   "QCU_cvec_at_parms failed => cannot compute the svec");
        *status = 1;
        *point = null_vector;
        return point;
    }
    RES_pull_parm_into_zeroth(*v, 0.0, two_pi);
    const vector a = surface->axis;
    const vector d = c.pvec - surface->base;
    const vector x0 = d - dot(a, d) * a;
    const double cv = std::cos(*v);
    const double sv = std::sin(*v);
    *point = surface->base + dot(a, d) * a + cv * x0 + sv * cross(a, x0);

    if (result == 3) {
        *status = 2;
    } else {
        const bool limited = surface->start_param != NULL_DOUBLE || surface->end_param != NULL_DOUBLE;
        if (!limited) {
            *u = c.t;
        } else {
            const double eps = RES_angular();
            const double lo = surface->start_param;
            const double hi = surface->end_param;
            const bool forward = sense_of(surface->profile) == '+';
            bool outside;
            if (forward)
                outside = (lo != NULL_DOUBLE && lo - *u > eps) || (hi != NULL_DOUBLE && *u - hi > eps);
            else
                outside = (lo != NULL_DOUBLE && *u - lo > eps) || (hi != NULL_DOUBLE && hi - *u > eps);
            if (outside) *status = 2;
        }
        if (result == 1) {
            *status = 3;
            return point;
        }
    }
    if (derivatives == nullptr || (n_u <= 0 && n_v <= 0)) return point;
    if (result == 2)
        for (int k = 2; k <= buffer.order; ++k) buffer.entries[k] = null_vector;

    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        // (c_j, s_j): the j-th derivatives of (cos v, sin v).
        double cj = cv, sj = sv;
        switch (j % 4) {
        case 1: cj = -sv; sj = cv; break;
        case 2: cj = -cv; sj = -sv; break;
        case 3: cj = sv; sj = -cv; break;
        default: break;
        }
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i, ++place) {
            if (i == 0 && j == 0) {
                derivatives[place] = *point;
                continue;
            }
            const vector ck = i == 0 ? d : buffer.entries[i];
            if (vector_is_null(ck)) {
                derivatives[place] = null_vector;
                continue;
            }
            const vector axial = dot(a, ck) * a;
            const vector xk = ck - axial;
            vector entry = cj * xk + sj * cross(a, xk);
            if (j == 0) entry = entry + axial;
            derivatives[place] = entry;
        }
    }
    return point;
}

int QSU__parameterise_spun_surf(svec* s, double u_guess, double v_guess)
{
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, s->surface, s->pvec, 0, NULL_DOUBLE);
    if (u_guess != NULL_DOUBLE && v_guess != NULL_DOUBLE) {
        estimate.parms[0] = u_guess;
        estimate.parms[1] = v_guess;
    }
    svec foot{};
    int status = 0;
    if (REL_to_surface(&foot, &status, 0, &estimate)) {
        s->u = foot.u;
        s->v = foot.v;
        return 0;
    }
    ERR_report(module_name, file_label, "QSU__parameterise_spun_surf", ERR_mild_internal, 0,
               "REL failed to relax to spun surface");
    s->u = NULL_DOUBLE;
    s->v = NULL_DOUBLE;
    return 2;
}
