// REL_INTERSECTION: moving a point onto an intersection curve, with the
// point's svecs on the curve's two surfaces.
//
// The point is relaxed onto the two surfaces at once, from the estimate's
// parameters on each: under `REL_loose` in the plane across the chart's
// tangent at the estimate (or straight from the chart when the estimate
// gives a parameter), otherwise under the caller's control. The answer is
// the midpoint of the two surface points, its curve parameter read off the
// chart chord that holds it; an answer no chord holds is refused. A failed
// or unstable first attempt is tried once more from the two svecs of the
// chart at the estimate's parameter.
//
// Invariants: the estimate record is never changed; both svecs are set
// (or left as given) whatever the answer; every result is a `REL_to_curve`
// value. Points beyond a terminator are relaxed like any other, onto the
// curve's own two surfaces.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"

#include <algorithm>

namespace {

// The curve result of a two-surface result.
int curve_code(int two)
{
    switch (two) {
    case REL_two_su_converged_normally: return REL_cu_converged_normally;
    case REL_two_su_hit_boundary: return REL_cu_hit_boundary;
    case REL_two_su_singular:
    case REL_q_two_su_tangent: return REL_cu_singular;
    case REL_two_su_unstable: return REL_cu_unstable;
    case REL_two_su_soln_not_unique: return REL_cu_soln_not_unique;
    case REL_two_su_left_region: return REL_cu_left_region;
    case REL_two_su_loose_failed: return REL_cu_loose_failed;
    default: return REL_cu_fail;
    }
}

bool has_surface_parms(const REL_cu_est_s* record)
{
    for (int i = 0; i < 4; ++i)
        if (record->underlying_parms[i] != NULL_DOUBLE) return true;
    return false;
}

int marched_count(const CHART_s* chart)
{
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

// The chart index of the record: its own, else that of the chord holding
// its parameter, else NULL_INT.
int chart_index_of(const REL_cu_est_s* record, CHART_s* chart)
{
    if (record->chart_index != REL_no_chart_index) return record->chart_index;
    if (record->parm == NULL_DOUBLE) return NULL_INT;
    double offset = 0.0;
    return QCU_chart_parameter_to_index(&offset, record->parm, chart);
}

// The curve parameter of Q read off the chart: the chord at `index` first,
// then every chord in order; null when no chord holds Q.
double parameter_on_chart(vector q, INTERSECTION_s* curve, CHART_s* chart, int index, int selector)
{
    if (selector != QCU_between) return QCU_intersection_parm_estimate(q, curve, NULL_INT, selector);
    const int n = marched_count(chart);
    if (index >= 0 && index < n) {
        const double t = QCU_intersection_parm_estimate(q, curve, index, QCU_between);
        if (t != NULL_DOUBLE) return t;
    }
    for (int i = 0; i < n; ++i) {
        if (i == index) continue;
        const double t = QCU_intersection_parm_estimate(q, curve, i, QCU_between);
        if (t != NULL_DOUBLE) return t;
    }
    return NULL_DOUBLE;
}

// One relaxation from the record: true with the answer in `out` and the
// two svecs in `on`.
bool attempt(cvec* out, int* code, const REL_cu_est_s* record, svec on[2], int control)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(record->curve);
    node* surfaces[2] = {curve->surface[0], curve->surface[1]};
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr || marched_count(chart) < 1) {
        *code = REL_cu_fail;
        return false;
    }
    const int selector = record->estimate_status == QCU_near_start || record->estimate_status == QCU_near_end
                             ? record->estimate_status
                             : QCU_between;
    const int index = chart_index_of(record, chart);
    const vector p = record->relax_pvec;
    const vector estimate = vector_is_null(record->estimate_pvec) ? p : record->estimate_pvec;
    const double* parms = record->underlying_parms;

    double t = NULL_DOUBLE;
    int two = REL_two_su_fail;
    bool found = false;
    vector normal = null_vector;
    if (control == REL_loose) {
        t = QCU_intersection_parm_estimate(p, curve, index, selector);
        if (t != NULL_DOUBLE) {
            found = QCU_svecs_from_parm(&on[0], &on[1], surfaces[0], surfaces[1], t, curve, index, selector, 0);
            two = found ? REL_two_su_converged_normally : REL_two_su_fail;
        } else if (index >= 0 && index < marched_count(chart)) {
            normal = GDS_hvecs(chart->hvec)[index].tangent;
        }
    }
    if (!found && !(control == REL_loose && t != NULL_DOUBLE)) {
        REL_two_su_est_s pair{};
        REL_init_su_est(&pair.first, surfaces[0], p, estimate, parms[0], parms[1], normal, false);
        REL_init_su_est(&pair.second, surfaces[1], p, estimate, parms[2], parms[3], normal, false);
        const int used = control == REL_loose ? REL_in_plane : control;
        found = REL_to_two_surfaces(&on[0], &on[1], &two, used, &pair);
    }
    if (!found) {
        *code = curve_code(two);
        return false;
    }
    const vector q = 0.5 * (on[0].pvec + on[1].pvec);
    if (t == NULL_DOUBLE) t = parameter_on_chart(q, curve, chart, index, selector);
    if (t == NULL_DOUBLE) {
        *code = REL_cu_fail;
        return false;
    }
    QCU_set_cvec(out, record->curve, q, t);
    *code = curve_code(two);
    return true;
}

void hand_back(svec* first, svec* second, const svec on[2])
{
    if (first != nullptr) *first = on[0];
    if (second != nullptr) *second = on[1];
}

}  // namespace

bool REL_to_intersection_curve(cvec* out, int* code, REL_cu_est_s* record, svec* first, svec* second, int control,
                               int)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(record->curve);
    const double* parms = record->underlying_parms;
    if (record->solution) {
        if (first != nullptr) QCU_set_svec(first, curve->surface[0], record->estimate_pvec, parms[0], parms[1]);
        if (second != nullptr) QCU_set_svec(second, curve->surface[1], record->estimate_pvec, parms[2], parms[3]);
        QCU_set_cvec(out, record->curve, record->estimate_pvec, record->parm);
        *code = REL_cu_converged_normally;
        return true;
    }
    svec on[2] = {{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE}, {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE}};
    if (attempt(out, code, record, on, control)) {
        hand_back(first, second, on);
        return true;
    }

    // Once more from the chart's own svecs at the estimate's parameter.
    const bool worth_retrying = (*code == REL_cu_unstable || *code == REL_cu_fail) && has_surface_parms(record) &&
                                record->estimate_status == QCU_between &&
                                (record->chart_index != REL_no_chart_index || record->parm != NULL_DOUBLE);
    if (!worth_retrying) return false;
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return false;
    REL_cu_est_s better = *record;
    better.chart_index = chart_index_of(record, chart);
    if (better.parm == NULL_DOUBLE)
        better.parm = QCU_intersection_parm_estimate(record->relax_pvec, curve, better.chart_index, QCU_between);
    if (better.parm == NULL_DOUBLE) return false;
    svec a{}, b{};
    if (!QCU_svecs_from_parm(&a, &b, curve->surface[0], curve->surface[1], better.parm, curve, better.chart_index,
                             QCU_between, 0))
        return false;
    const double now[4] = {a.u, a.v, b.u, b.v};
    for (int i = 0; i < 4; ++i)
        if (better.underlying_parms[i] != NULL_DOUBLE && now[i] != NULL_DOUBLE) better.underlying_parms[i] = now[i];
    if (!attempt(out, code, &better, on, control)) return false;
    hand_back(first, second, on);
    return true;
}
