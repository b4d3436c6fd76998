// REL_SPECIAL_CU: moving a point onto a curve, and the estimate records it
// starts from.
//
// `REL_to_curve` chooses by the curve's node type: lines, circles and
// ellipses in closed form (they never reach the iterative solver), the
// parametric kinds through the general curve solver, intersection curves
// through their own relaxation, and silhouettes by evaluating at the
// estimate, which is already the relaxed point. A relaxed point on a B-curve
// is remembered in the calling thread's estimate cache.
//
// The estimators never fail: what they cannot estimate stays null in the
// record, and the relaxation starts from what is there. The B-curve
// estimate runs at the session's precision on the calling thread.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_SPECIAL_CU";

REL_cu_est_s* fill_plain(REL_cu_est_s* record, node* curve, vector point, vector estimate, double parm)
{
    return REL_init_cu_est(record, curve, nullptr, point, estimate, parm, REL_no_chart_index, nullptr, 2, false);
}

// The B-curve estimate from `from`, made at the session's precision; no
// estimate when that precision cannot be set.
void estimate_on_b_curve(REL_cu_est_s* record, node* curve, vector from)
{
    const double session = RES_session_linear();
    if (session <= 0.0) return;
    RES_linear_scope precision(session);
    record->parm = REL_est_cu_gpm(&record->estimate_pvec, &record->solution, from, curve);
}

vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

}  // namespace

bool REL_to_curve(cvec* out, int* code, int control, REL_cu_est_s* record, int extension)
{
    if (record == nullptr) {
        ERR_report(module_name, file_label, "REL_to_curve", ERR_mild_internal, 0,
                   "trying to get estimates from stack");
        *code = REL_cu_fail;
        return false;
    }
    node* curve = record->curve;
    switch (DS_node_type(curve)) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<const LINE_s*>(curve);
        QCU_set_cvec(out, curve, MAT_project_point_on_line(record->relax_pvec, line->pvec, line->direction),
                     NULL_DOUBLE);
        *code = REL_cu_converged_normally;
        return true;
    }
    case CIRCLE_nt: {
        vector point;
        REL__cl_pvec_on_circle(&point, code, record->relax_pvec, reinterpret_cast<const CIRCLE_s*>(curve),
                               RES_linear());
        QCU_set_cvec(out, curve, point, NULL_DOUBLE);
        return true;
    }
    case ELLIPSE_nt: {
        vector point = null_vector;
        REL__cl_pvec_on_ellipse(&point, code, record->relax_pvec, reinterpret_cast<const ELLIPSE_s*>(curve),
                                RES_linear());
        QCU_set_cvec(out, curve, point, NULL_DOUBLE);
        return *code != REL_cu_fail;
    }
    case PARACURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case SP_CURVE_nt:
        return REL__gen_cu(out, code, control, nullptr, record, extension);
    case B_CURVE_nt: {
        const bool found = REL__gen_cu(out, code, control, nullptr, record, extension);
        if (found) REL_remember_cvec(out);
        return found;
    }
    case INTERSECTION_nt: {
        svec first, second;
        return REL_to_intersection_curve(out, code, record, &first, &second, control, 0);
    }
    case SILHOUETTE_nt:
        if (record->estimate_status == 3) {
            *code = REL_cu_singular;
            return false;
        }
        if (QCU_cvec_at_parm(out, nullptr, 0, record->parm, curve) == 4) {
            *code = REL_cu_fail;
            return false;
        }
        *code = REL_cu_converged_normally;
        return true;
    default:
        // No relaxation for this kind: the answer alone says so, and the
        // caller's code is left as it was.
        return false;
    }
}

REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s* record, node* curve, vector point)
{
    fill_plain(record, curve, point, null_vector, NULL_DOUBLE);
    switch (DS_node_type(curve)) {
    case PARACURVE_nt: {
        const auto* para = reinterpret_cast<const PARACURVE_s*>(curve);
        record->parm = REL_est_parm_on_cpc_tree(point, reinterpret_cast<node*>(para->cpc), para->seg);
        break;
    }
    case INTERSECTION_nt: *record = REL_est_parm_on_intersection(point, curve); break;
    case SILHOUETTE_nt:
        record->parm = REL_est_parm_on_silhouette(&record->estimate_status, curve, nullptr, point);
        break;
    case CPC_nt: record->parm = REL_est_parm_on_cpc(point, reinterpret_cast<CPC_s*>(curve)); break;
    case PE_CURVE_nt: record->parm = REL_est_parm_on_pe_curve(point, reinterpret_cast<PE_CURVE_s*>(curve)); break;
    case B_CURVE_nt: estimate_on_b_curve(record, curve, point); break;
    case SP_CURVE_nt:
        REL_est_parm_on_sp_curve(record, point, null_vector, reinterpret_cast<SP_CURVE_s*>(curve), 0);
        break;
    default: break;
    }
    return record;
}

REL_cu_est_s* REL_est_parm_on_curve_at(REL_cu_est_s* record, node* curve, vector point, vector estimate)
{
    fill_plain(record, curve, point, estimate, NULL_DOUBLE);
    switch (DS_node_type(curve)) {
    case PARACURVE_nt: {
        const auto* para = reinterpret_cast<const PARACURVE_s*>(curve);
        record->parm = REL_est_parm_on_cpc_tree(estimate, reinterpret_cast<node*>(para->cpc), 0);
        break;
    }
    case INTERSECTION_nt: *record = REL_est_parm_on_intersection(point, curve); break;
    case SILHOUETTE_nt:
        record->parm = REL_est_parm_on_silhouette(&record->estimate_status, curve, nullptr, point);
        break;
    case CPC_nt: record->parm = REL_est_parm_on_cpc_tree(estimate, curve, 0); break;
    case PE_CURVE_nt:
        record->parm = REL_est_parm_on_pe_curve(estimate, reinterpret_cast<PE_CURVE_s*>(curve));
        break;
    case B_CURVE_nt: {
        // The estimate point the B-curve estimate fills is the record's own.
        vector found = estimate;
        bool solution = false;
        const double session = RES_session_linear();
        if (session > 0.0) {
            RES_linear_scope precision(session);
            record->parm = REL_est_cu_gpm(&found, &solution, estimate, curve);
            record->solution = solution;
        }
        break;
    }
    case SP_CURVE_nt:
        REL_est_parm_on_sp_curve(record, point, estimate, reinterpret_cast<SP_CURVE_s*>(curve), 0);
        break;
    default: break;
    }
    return record;
}

REL_cu_est_s* REL_est_parm_near_cvec(REL_cu_est_s* record, const cvec* known, vector displacement)
{
    const vector d = snapped(displacement);
    const double parm = dot(d, d) <= RES_linear_squared() ? known->t : NULL_DOUBLE;
    node* curve = known->curve;
    fill_plain(record, curve, known->pvec + d, null_vector, parm);
    switch (DS_node_type(curve)) {
    case PARACURVE_nt:
    case CPC_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: REL_est_parm_by_tangent(&record->parm, known, d); break;
    case INTERSECTION_nt: *record = REL_est_parm_near_intersection_cvec(known, d); break;
    case SILHOUETTE_nt:
        record->parm = REL_est_parm_on_silhouette(&record->estimate_status, curve, known, known->pvec + d);
        break;
    default: break;
    }
    return record;
}

bool REL_est_parm_by_tangent(double* q, const cvec* known, vector displacement)
{
    cvec c = *known;
    QCU_parameterise_cvec(&c, 0);
    if (c.t == NULL_DOUBLE) return false;
    vector derivatives[2];
    if (QCU_cvec_at_parm(&c, derivatives, 1, c.t, c.curve) == 4) return false;
    const vector T = derivatives[1];
    const double speed2 = dot(T, T);
    if (std::sqrt(speed2) <= RES_angular()) return false;
    double t = c.t + dot(displacement, T) / speed2;
    QCU_p_space_class space;
    QCU_classify_p_space(&space, c.curve);
    if (space.start != 0) {
        const double lo = space.range.low, hi = space.range.high;
        if (QCU_classify_curve(c.curve) == 3 && lo != NULL_DOUBLE && hi != NULL_DOUBLE) {
            if (t < lo) t += hi - lo;
            else if (t > hi) t -= hi - lo;
        } else {
            if (lo != NULL_DOUBLE && t < lo) t = lo;
            if (hi != NULL_DOUBLE && t > hi) t = hi;
        }
    }
    *q = t;
    return true;
}
