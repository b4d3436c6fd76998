// REL_EST_SU_UTILS: cheap surface parameter estimates near a known point.
//
// A displacement from a known surface point is projected onto the tangent
// plane there and turned into a linear parameter step, stopped at the
// collapsed ends of the parameter space. A step that is too long for the
// linear model to be trusted (a fifth of a bounded range or more, or one
// that leaves a B-surface's range, or a whole patch of a composite surface)
// goes to the full surface estimate instead. The estimates never fail: a
// failed projection leaves the caller's parameters as they were.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_EST_SU_UTILS";

vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

bool is_cps(node* surface)
{
    const int type = DS_node_type(surface);
    if (type == CPS_nt) return true;
    if (type != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return under != nullptr && DS_node_type(under) == CPS_nt;
}

struct direction_of_step {
    int start_class;
    int end_class;
    interval range;
    double known;
    double stepped;
    double step;
};

// A known parameter on (or beyond) a bound of its range: the stepped
// parameters are used unless the step runs off the bound it sits on.
bool sits_on_bound_and_leaves(const direction_of_step& d, bool* decided)
{
    *decided = false;
    if (d.start_class == QSU_unbounded || d.end_class == QSU_unbounded) return false;
    const double eps = RES_angular();
    const bool strictly_inside = (d.range.low == NULL_DOUBLE || d.known > d.range.low + eps) &&
                                 (d.range.high == NULL_DOUBLE || d.known < d.range.high - eps);
    if (strictly_inside) return false;
    const bool on_low = d.range.low != NULL_DOUBLE && std::fabs(d.known - d.range.low) <= eps;
    const bool on_high = d.range.high != NULL_DOUBLE && std::fabs(d.known - d.range.high) <= eps;
    if ((on_low && d.step > eps) || (on_high && d.step < -eps)) return false;
    *decided = true;
    return false;
}

bool tangent_step_too_far(node* surface, const direction_of_step dirs[2])
{
    for (int i = 0; i < 2; ++i) {
        bool decided = false;
        sits_on_bound_and_leaves(dirs[i], &decided);
        if (decided) return false;
    }
    bool any_unbounded = false;
    for (int i = 0; i < 2; ++i)
        any_unbounded = any_unbounded || dirs[i].start_class == QSU_unbounded || dirs[i].end_class == QSU_unbounded;
    const double factor = any_unbounded ? 1.0 : 0.2;
    const bool b_surface = DS_node_type(surface) == B_SURFACE_nt;
    const bool cps = is_cps(surface);
    const double eps = RES_angular();
    for (int i = 0; i < 2; ++i) {
        const direction_of_step& d = dirs[i];
        if (d.start_class == QSU_unbounded || d.end_class == QSU_unbounded) continue;
        if (d.range.low != NULL_DOUBLE && d.range.high != NULL_DOUBLE &&
            std::fabs(d.step) >= factor * (d.range.high - d.range.low))
            return true;
        if (b_surface && ((d.range.low != NULL_DOUBLE && d.stepped < d.range.low - eps) ||
                          (d.range.high != NULL_DOUBLE && d.stepped > d.range.high + eps)))
            return true;
        if (cps && std::fabs(d.step) > 1.0 + eps) return true;
    }
    return false;
}

}  // namespace

bool REL__project_onto_tgt_plane(double* u, double* v, const svec* known, vector displacement)
{
    svec at = *known;
    if (QSU_parameterise_svec(&at) == 2) {
        ERR_report("REL", file_label, "REL__project_onto_tgt_plane", ERR_mild_internal, 0,
                   "Parameterisation fails at $svec", &at);
        return false;
    }
    svec evaluated{};
    vector d[3];
    const int status = QSU_svec_at_parms(&evaluated, d, 1, 1, at.u, at.v, at.surface, true, false);
    if (status != 0 && status != 2) {
        ERR_report("REL", file_label, "REL__project_onto_tgt_plane", ERR_mild_internal, 0,
                   "Some sort of failure in QSU_svec_at_parms");
        return false;
    }
    QSU_p_space_class space;
    QSU_classify_p_space(&space, at.surface);
    double scales[2];
    QSU_parameter_scale(&scales[0], &scales[1], at.surface);

    const vector Su = d[1], Sv = d[2];
    const double a = dot(displacement, Su), b = dot(displacement, Sv), c = dot(Su, Sv);
    const double uu = dot(Su, Su), vv = dot(Sv, Sv);
    const double g = uu * vv - c * c;
    double step[2] = {0.0, 0.0};
    if (std::fabs(g) > RES_linear_squared()) {
        step[0] = (vv * a - c * b) / g;
        step[1] = (uu * b - c * a) / g;
    }
    double values[2] = {at.u, at.v};
    const REL_parm_ends ends[2] = {{space.u_start, space.u_end, space.u}, {space.v_start, space.v_end, space.v}};
    char flags[2];
    REL_step_within_bounds(flags, values, ends, scales, step, 2, false);

    const direction_of_step dirs[2] = {{space.u_start, space.u_end, space.u, at.u, values[0], step[0]},
                                       {space.v_start, space.v_end, space.v, at.v, values[1], step[1]}};
    if (tangent_step_too_far(at.surface, dirs)) {
        REL_su_est_s full;
        REL_est_parms_on_surface(&full, at.surface, at.pvec + displacement, 0, NULL_DOUBLE);
        *u = full.parms[0];
        *v = full.parms[1];
        return true;
    }
    *u = values[0];
    *v = values[1];
    return true;
}

void REL__est_parms_from_hvec(double out[4], const hvec* h, node* first, node* second, vector displacement)
{
    out[0] = h->u[0], out[1] = h->v[0], out[2] = h->u[1], out[3] = h->v[1];
    node* surfaces[2] = {first, second};
    const vector d = zeroed(displacement);
    if (dot(d, d) <= RES_linear_squared()) {
        for (int k = 0; k < 2; ++k) {
            if (out[2 * k] != NULL_DOUBLE && out[2 * k + 1] != NULL_DOUBLE) continue;
            svec s{surfaces[k], h->pvec, NULL_DOUBLE, NULL_DOUBLE};
            if (QSU_parameterise_svec(&s) == 2) break;
            out[2 * k] = s.u, out[2 * k + 1] = s.v;
        }
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (REL_surface_is_implicit(surfaces[k])) {
            out[2 * k] = out[2 * k + 1] = NULL_DOUBLE;
            continue;
        }
        const svec known{surfaces[k], h->pvec, h->u[k], h->v[k]};
        double u, v;
        if (REL__project_onto_tgt_plane(&u, &v, &known, displacement)) {
            out[2 * k] = u, out[2 * k + 1] = v;
        } else {
            ERR_report("REL", file_label, "REL__est_parms_from_hvec", ERR_warning, 0,
                       "failure to project onto tgt plane");
        }
    }
}
