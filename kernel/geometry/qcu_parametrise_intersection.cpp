// QCU_PARAMETRISE_INTERSECTION: rebuilds the surface parameters of every
// chart hvec of an intersection curve from its point, then copies the chart
// ends into the curve's limits. File label "QCU_PARAMETRISE_INTERSECTION".
//
// One inversion can fail or land on the wrong sheet of a surface, so the
// chart is worked over in five goes: forwards, each hvec estimated from the
// one before; backwards from the next hvec; forwards and backwards again by
// relaxing onto both surfaces at once; and for hvec 0 alone by marching a
// temporary curve from hvec 1, 2, ... back to it. Each retry is announced
// by a warning; an hvec that no go mends keeps null parameters.
//
// Invariants:
//  - only surfaces that carry parameters in an hvec (`QCU_hvec_surface_is_parametric`)
//    can leave an hvec lacking; parameters of other surfaces are kept as
//    found;
//  - parameters are kept only when the surface evaluated at them gives back
//    the hvec's point within `RES_linear`;
//  - the chart and each limit are logged before their first change;
//  - a failure beneath the two-surface relaxation, the temporary curve's
//    march or a terminator's evaluation passes on to the caller;
//  - the temporary curve of the fifth go is deleted after each attempt, an
//    unwind included.
//
// Relaxation controls: onto one surface the foot of the normal
// (`REL_orthogonal`); onto two the point in the plane across the estimate's
// tangent (`REL_in_plane`), whose normal the two-surface estimate carries.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_PARAMETRISE_INTERSECTION";

// The hvec with nothing known: null point, parameters, tangent and t.
hvec null_hvec()
{
    hvec h{};
    h.pvec = null_vector;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

// Two points are one when their distance, coordinate differences below the
// tiny threshold taken as 0, is within the tolerance.
bool coincide(vector a, vector b, double tolerance)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    vector d = a - b;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) <= tolerance * tolerance;
}

struct parametric_pair {
    bool first;
    bool second;

    bool lacking(const hvec& h) const
    {
        return (first && h.u[0] == NULL_DOUBLE) || (second && h.u[1] == NULL_DOUBLE);
    }
};

// Finishes an hvec at `point` with its parameters: null tangent and t, then
// the tangent of the two surfaces there.
hvec finished(vector point, const double u[2], const double v[2], node* first, node* second)
{
    hvec h = null_hvec();
    h.pvec = point;
    h.u[0] = u[0], h.u[1] = u[1];
    h.v[0] = v[0], h.v[1] = v[1];
    GDS_hvec_ensure_tangent(first, second, &h);
    return h;
}

// A fresh hvec at `point` on the curve, each surface's (u, v) from the
// estimate when it has a point, else found afresh.
hvec fill_hvec_fields(INTERSECTION_s* curve, vector point, const hvec* estimate)
{
    const double L = RES_linear();
    double u[2] = {NULL_DOUBLE, NULL_DOUBLE}, v[2] = {NULL_DOUBLE, NULL_DOUBLE};
    for (int k = 0; k < 2; ++k) {
        node* surface = curve->surface[k];
        const bool parametric = QCU_hvec_surface_is_parametric(surface);
        bool taken = false;
        if (parametric && estimate != nullptr && !vector_is_null(estimate->pvec)) {
            svec known{};
            QCU_set_svec(&known, surface, estimate->pvec, estimate->u[k], estimate->v[k]);
            REL_su_est_s near{};
            REL_est_parms_near_svec(&near, &known, point - estimate->pvec);
            svec relaxed{};
            int code = REL_su_fail;
            if (REL_to_surface(&relaxed, &code, REL_orthogonal, &near) && relaxed.u != NULL_DOUBLE &&
                relaxed.v != NULL_DOUBLE && coincide(relaxed.pvec, point, L)) {
                u[k] = relaxed.u, v[k] = relaxed.v;
                taken = true;
            }
        }
        if (taken) continue;
        svec fresh{};
        QCU_set_svec(&fresh, surface, point, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&fresh) == 2 || fresh.u == NULL_DOUBLE || fresh.v == NULL_DOUBLE) continue;
        if (parametric) {
            // Status 0 (evaluated) or 3 (point valid, derivatives short) both
            // give the point; 1 (not evaluated) and 2 do not.
            svec back{};
            const int status = QSU_svec_at_parms(&back, nullptr, 0, 0, fresh.u, fresh.v, surface, false, false);
            if ((status != 0 && status != 3) || !coincide(back.pvec, point, L)) {
                ERR_report(module_name, file_label, "fill_hvec_fields", ERR_warning, 0,
                           "Parameterise svec has lied, discard new parms");
                continue;
            }
        }
        u[k] = fresh.u, v[k] = fresh.v;
    }
    return finished(point, u, v, curve->surface[0], curve->surface[1]);
}

// A fresh hvec at `point` by relaxing onto both surfaces from the estimate,
// in the plane across its tangent; all four parameters null when that
// fails.
hvec QCU__hvec_by_two_surfaces(vector point, hvec estimate, node* first, node* second)
{
    double u[2] = {NULL_DOUBLE, NULL_DOUBLE}, v[2] = {NULL_DOUBLE, NULL_DOUBLE};
    if (!vector_is_null(estimate.tangent) && !vector_is_null(estimate.pvec)) {
        const double d = dot(estimate.tangent, point - estimate.pvec);
        REL_two_su_est_s two{};
        REL_su_est_from_hvec(&two, &estimate, first, second, d, estimate.tangent);
        svec on_first{}, on_second{};
        int code = REL_two_su_fail;
        const bool relaxed = REL_to_two_surfaces(&on_first, &on_second, &code, REL_in_plane, &two);
        if (relaxed && coincide(on_first.pvec, point, RES_linear())) {
            u[0] = on_first.u, v[0] = on_first.v;
            u[1] = on_second.u, v[1] = on_second.v;
        }
    }
    return finished(point, u, v, first, second);
}

// The hvec seen from the curve with its surfaces exchanged and its direction
// reversed: parameters swapped, tangent negated, t null.
hvec exchanged(const hvec& h)
{
    hvec x = h;
    MAR__swap_hvec_surfaces(&x);
    if (!vector_is_null(x.tangent)) x.tangent = -x.tangent;
    x.t = NULL_DOUBLE;
    return x;
}

// Deletes the fifth go's temporary curve on every exit.
struct temporary_curve {
    INTERSECTION_s* curve;
    ~temporary_curve()
    {
        if (curve != nullptr) GDS_delete_node(reinterpret_cast<node*>(curve));
    }
};

// The fifth go: hvec 0 found at the end of a temporary curve marched from
// hvec i back to it, for i = 1, 2, ... until one attempt succeeds.
bool fifth_go(INTERSECTION_s* curve, hvec* h, int n)
{
    node* first = curve->surface[0];
    node* second = curve->surface[1];
    const bool closed = curve->start != nullptr && curve->start->type == 'H';
    for (int i = 1; i < n; ++i) {
        const hvec A = exchanged(h[i]);
        const hvec B = exchanged(h[0]);
        const char type = i == n - 1 && closed ? 'H' : 'L';
        temporary_curve temporary{GDS_create_intersection(second, first, type, &A, type, &B, DS_temporary)};
        if (curve->sense == '-') temporary.curve->sense = '-';
        if (vector_is_null(A.tangent)) continue;
        CHART_s* chart = QCU_ensure_chart(temporary.curve);
        if (chart == nullptr) continue;
        const int count = std::min(static_cast<int>(chart->chart_count), DS_variable_length(chart));
        if (count < 1) continue;
        const hvec last = exchanged(GDS_hvecs(chart->hvec)[count - 1]);
        if (!coincide(last.pvec, h[0].pvec, RES_linear())) continue;
        DS_log_if_old(reinterpret_cast<node*>(curve->chart));
        h[0] = finished(h[0].pvec, last.u, last.v, first, second);
        return true;
    }
    return false;
}

void copy_into_limit(LIMIT_s* limit, const hvec& h, bool at_end, INTERSECTION_s* curve)
{
    const char* routine = "QCU_parametrise_intersection";
    switch (limit->type) {
    case 'B':
    case 'H':
    case 'L':
        DS_log_if_old(reinterpret_cast<node*>(limit));
        GDS_hvecs(limit->hvec)[0] = h;
        GDS_hvecs(limit->hvec)[0].t = NULL_DOUBLE;
        return;
    case 'T': {
        if (DS_variable_length(limit) < 2) return;  // the receive refuses such a limit
        DS_log_if_old(reinterpret_cast<node*>(limit));
        GDS_hvecs(limit->hvec)[1] = h;
        GDS_hvecs(limit->hvec)[1].t = NULL_DOUBLE;
        // Evaluated so that the terminator's tangent is worked out; the
        // answer itself is not needed.
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, curve);
        const double t = at_end ? range.high : range.low;
        if (t == NULL_DOUBLE) return;
        cvec at{};
        vector derivatives[2];
        QCU_cvec_at_parm(&at, derivatives, 1, t, reinterpret_cast<node*>(curve));
        return;
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0,
                   at_end ? "Unexpected end limit type: $c" : "Unexpected start limit type: $c", limit->type);
        return;
    }
}

}  // namespace

void QCU_parametrise_intersection(INTERSECTION_s* curve)
{
    node* first = curve->surface[0];
    node* second = curve->surface[1];
    const bool marched = curve->chart == nullptr;
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return;
    const int n = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
    if (n < 1) return;
    hvec* h = GDS_hvecs(chart->hvec);
    const parametric_pair parametric{QCU_hvec_surface_is_parametric(first), QCU_hvec_surface_is_parametric(second)};

    if (!marched) {
        DS_log_if_old(reinterpret_cast<node*>(chart));

        // Forwards, each hvec estimated from the one before.
        hvec previous = null_hvec();
        for (int i = 0; i < n; ++i) {
            h[i] = fill_hvec_fields(curve, h[i].pvec, &previous);
            previous = h[i];
        }

        // Neighbours whose tangents turn back on each other were taken on
        // different sheets: both are found again without estimates.
        for (int i = 1; i < n; ++i) {
            if (vector_is_null(h[i - 1].tangent) || vector_is_null(h[i].tangent)) continue;
            if (dot(h[i - 1].tangent, h[i].tangent) >= 0.0) continue;
            h[i - 1] = fill_hvec_fields(curve, h[i - 1].pvec, nullptr);
            h[i] = fill_hvec_fields(curve, h[i].pvec, nullptr);
        }

        for (int i = n - 2; i >= 0; --i) {
            if (!parametric.lacking(h[i])) continue;
            ERR_report(module_name, file_label, "QCU_parametrise_intersection", ERR_warning, 0,
                       "Have another go at parameterising $d chart hvec $h", i, h[i]);
            const hvec estimate = h[i + 1];
            h[i] = fill_hvec_fields(curve, h[i].pvec, &estimate);
        }
        for (int i = 1; i < n; ++i) {
            if (!parametric.lacking(h[i])) continue;
            ERR_report(module_name, file_label, "QCU_parametrise_intersection", ERR_warning, 0,
                       "Have third go at parameterising $d chart hvec $h", i, h[i]);
            h[i] = QCU__hvec_by_two_surfaces(h[i].pvec, h[i - 1], first, second);
        }
        for (int i = n - 2; i >= 0; --i) {
            if (!parametric.lacking(h[i])) continue;
            ERR_report(module_name, file_label, "QCU_parametrise_intersection", ERR_warning, 0,
                       "Have fourth go at parameterising $d chart hvec $h", i, h[i]);
            h[i] = QCU__hvec_by_two_surfaces(h[i].pvec, h[i + 1], first, second);
        }
        if (parametric.lacking(h[0])) {
            ERR_report(module_name, file_label, "QCU_parametrise_intersection", ERR_warning, 0,
                       "Have fifth go at parameterising 0 chart hvec $h", h[0]);
            fifth_go(curve, h, n);
        }
    }

    if (curve->start != nullptr) copy_into_limit(curve->start, h[0], false, curve);
    // A closed curve's end may be its start limit itself, which keeps hvec 0.
    if (curve->end != nullptr && curve->end != curve->start) copy_into_limit(curve->end, h[n - 1], true, curve);
}
