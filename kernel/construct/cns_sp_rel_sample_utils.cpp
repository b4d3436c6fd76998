// Relaxation of a point onto a surface or a curve from a start, for the
// sampler of SP-curve generation: one fixed policy over the kernel's
// relaxation (the start estimate, the outcomes accepted, an optional second
// relaxation mode) that every sampling step uses.
//
// Invariants: an accepted surface answer carries its surface parameters;
// every failure is status 8 (`REL_su_fail` / `REL_cu_fail`) without a
// report, except a null surface (a class 5 warning). Nothing is allocated.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_REL_SAMPLE_UTILS";

// The relaxation modes: mode 1 is tried first, mode 0 second.
constexpr int first_mode = 1;
constexpr int second_mode = 0;

bool surface_status_accepted(int status)
{
    return status == REL_su_converged_normally || status == REL_su_singular || status == REL_su_hit_boundary;
}

bool curve_status_accepted(int status)
{
    return status == REL_cu_converged_normally || status == REL_cu_converged_loosely ||
           status == REL_cu_soln_not_unique || status == REL_cu_hit_boundary;
}

// One relaxation onto the estimate's surface (the estimate is copied, so
// that every attempt starts from the same one).
bool relaxed_to_surface(svec* out, int* status, int mode, const REL_su_est_s& estimate)
{
    REL_su_est_s e = estimate;
    *status = REL_su_fail;
    return REL_to_surface(out, status, mode, &e) && surface_status_accepted(*status);
}

}  // namespace

CNS_rel_surface_answer CNS__rel_to_surface_from(vector point, node* surface, bool second_mode_allowed,
                                                const svec* start)
{
    CNS_rel_surface_answer answer{svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE}, REL_su_fail, 1};
    if (surface == nullptr) {
        ERR_report(module_name, file_label, "CNS__rel_to_surface_from", ERR_warning, 0,
                   "returning null result, since given surface was null");
        return answer;
    }
    REL_su_est_s estimate{};
    if (start != nullptr)
        REL_est_parms_near_svec(&estimate, start, point - start->pvec);
    else
        REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);

    svec relaxed{surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    int status = REL_su_fail;
    bool accepted = relaxed_to_surface(&relaxed, &status, first_mode, estimate);
    if (!accepted && second_mode_allowed) {
        accepted = relaxed_to_surface(&relaxed, &status, second_mode, estimate);
        if (accepted) answer.first_mode = 0;
    }
    answer.point = relaxed;
    if (!accepted) {
        answer.status = REL_su_fail;
        return answer;
    }
    answer.status = status;
    if (QSU_parameterise_svec(&answer.point) > 1) {
        answer.point.pvec = null_vector;
        answer.point.u = answer.point.v = NULL_DOUBLE;
        answer.status = REL_su_fail;
    }
    return answer;
}

bool CNS__parm_into_interval(double* out, double t, double low, double high, node* curve)
{
    const double angular = RES_angular();
    if (t >= low - angular && t <= high + angular) {
        *out = t;
        return true;
    }
    QCU_p_space_class space{-1, -1, null_interval, false};
    QCU_classify_p_space(&space, curve);
    const double period = space.range.high - space.range.low;
    const bool periodic = space.start == QCU_periodic && !interval_is_null(space.range) &&
                          space.range.high != NULL_DOUBLE && std::isfinite(period) && period > 0.0;
    if (!periodic) {
        *out = t < low ? low : high;
        return false;
    }
    double into = t - period * std::floor((t - low) / period);
    if (into < high) {
        *out = into;
        return true;
    }
    if (std::fabs(into - (low + period)) <= angular) {
        *out = low;
        return true;
    }
    *out = (low + period - into) < (into - high) ? low : high;
    return false;
}

namespace {

// One relaxation onto the curve accepted only with its parameter inside
// [low, high] (periodically); `converged` is set when it converged with
// an acceptable status, wherever it landed.
bool relaxed_into_interval(cvec* out, int* status, bool* converged, int mode, const REL_cu_est_s& estimate,
                           double low, double high, node* curve)
{
    REL_cu_est_s e = estimate;
    cvec relaxed{curve, null_vector, NULL_DOUBLE};
    int code = REL_cu_fail;
    if (!REL_to_curve(&relaxed, &code, mode, &e, 0) || !curve_status_accepted(code)) return false;
    *converged = true;
    QCU_parameterise_cvec(&relaxed, 0);
    double into = NULL_DOUBLE;
    if (relaxed.t == NULL_DOUBLE || !CNS__parm_into_interval(&into, relaxed.t, low, high, curve)) return false;
    *out = relaxed;
    *status = code;
    return true;
}

}  // namespace

CNS_rel_curve_answer CNS__rel_to_curve_between(const pspace_sample* a, const pspace_sample* b, vector point,
                                               node* curve, bool second_mode_allowed)
{
    CNS_rel_curve_answer answer{cvec{nullptr, null_vector, NULL_DOUBLE}, REL_cu_fail, 1};
    const double low = std::min(a->t, b->t), high = std::max(a->t, b->t);
    const cvec start{curve, a->curve_point, a->t};

    REL_cu_est_s on_curve{};
    REL_est_parm_on_curve(&on_curve, curve, point);
    int status = REL_cu_fail;
    bool converged = false;
    if (relaxed_into_interval(&answer.point, &status, &converged, first_mode, on_curve, low, high, curve)) {
        answer.status = status;
        answer.first_mode = status != REL_cu_converged_loosely;
        return answer;
    }
    REL_cu_est_s near_start{};
    REL_est_parm_near_cvec(&near_start, &start, point - a->curve_point);
    if (relaxed_into_interval(&answer.point, &status, &converged, first_mode, near_start, low, high, curve)) {
        answer.status = status;
        answer.first_mode = status != REL_cu_converged_loosely;
        return answer;
    }
    if (second_mode_allowed) {
        bool accepted = relaxed_into_interval(&answer.point, &status, &converged, second_mode, on_curve, low, high,
                                              curve);
        if (!accepted && converged)
            accepted = relaxed_into_interval(&answer.point, &status, &converged, second_mode, near_start, low, high,
                                             curve);
        if (accepted) {
            answer.status = status;
            answer.first_mode = 0;
            return answer;
        }
    }
    return CNS_rel_curve_answer{cvec{nullptr, null_vector, NULL_DOUBLE}, REL_cu_fail, 1};
}
