// REL_INTERSECTION: moving a point onto an intersection curve, with the
// point's svecs on the curve's two surfaces.
//
// The estimate's status chooses where the relaxation works. On the chart
// (status 2) the point is relaxed onto the curve's two surfaces at once;
// on a terminator's branch (status 0 or 1) onto the one surface that
// `QCU_make_term_plane` keeps and a temporary plane through the
// terminator, and a point behind the terminator answers the terminator
// itself. The answer point is the midpoint of the two surface points, its
// curve parameter read off the chord (or terminator segment) that holds
// it. An answer no chord holds is relaxed once more through `REL_to_curve`
// from a fresh whole-curve estimate, or searched for along every chord;
// when that too finds nothing, a two-surface answer goes to the nearer
// terminator with `REL_cu_hit_boundary`.
//
// Invariants: the estimate record is never changed; the temporary plane is
// freed on every path, an unwind included, and no svec on it reaches the
// caller (the svec of the kept surface takes that surface's place, the
// other is all null); every result is a `REL_to_curve` value. The
// `REL_to_curve` relaxation of an unheld answer comes back here for the
// same curve, and so may the estimate it starts from: it is taken at most
// once per outermost call on the thread, a nested attempt that would take
// it again refusing its answer, so the calls always end.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_INTERSECTION";

constexpr svec null_svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};

// Depth of `REL_to_curve` relaxations of unheld answers on this thread.
thread_local int fallback_depth = 0;

struct fallback_scope {
    fallback_scope() { ++fallback_depth; }
    ~fallback_scope() { --fallback_depth; }
    fallback_scope(const fallback_scope&) = delete;
    fallback_scope& operator=(const fallback_scope&) = delete;
};

vector snapped(vector d) { return MAT_snap_small_components(d); }

bool coincide(vector a, vector b, double tolerance)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

int marched_count(const CHART_s* chart)
{
    return std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
}

const hvec& chart_hvec(const CHART_s* chart, int i) { return GDS_hvecs(const_cast<CHART_s*>(chart)->hvec)[i]; }

// A limit that holds a terminator and the hvec where its branch meets the
// chart.
bool is_terminator_limit(const LIMIT_s* limit)
{
    return limit != nullptr && limit->type == 'T' && DS_variable_length(limit) >= 2;
}

const hvec& limit_hvec(const LIMIT_s* limit, int i) { return GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[i]; }

// The curve result of a two-surface result. Results the curve relaxation
// has no word of its own for keep their meaning: not unique, left the
// region, and a loose relaxation that failed.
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
    for (double p : record->underlying_parms)
        if (p != NULL_DOUBLE) return true;
    return false;
}

// The chart index of the record: its own, else that of the chord holding
// its parameter, else none.
int chart_index_of(const REL_cu_est_s* record, CHART_s* chart)
{
    if (record->chart_index != REL_no_chart_index) return record->chart_index;
    if (record->parm == NULL_DOUBLE) return REL_no_chart_index;
    double offset = 0.0;
    return QCU_chart_parameter_to_index(&offset, record->parm, chart);
}

// The parameter of Q on chord i, when the chord holds Q.
bool chord_estimate(double* t, vector q, INTERSECTION_s* curve, const CHART_s* chart, int i, double tolerance)
{
    if (!REL_chord_test(q, chart_hvec(chart, i).pvec, chart_hvec(chart, i + 1).pvec, tolerance)) return false;
    *t = QCU_intersection_parm_estimate(q, curve, i, QCU_between);
    return true;
}

// The parameter of a point on the curve from the chart chord nearest it;
// null when that chord does not hold it (beyond the ends of an open chart).
double parameter_from_nearest_chord(vector q, INTERSECTION_s* curve, const CHART_s* chart)
{
    const int n = marched_count(chart);
    int best = -1;
    double nearest = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const vector a = chart_hvec(chart, i).pvec;
        const vector along = chart_hvec(chart, i + 1).pvec - a;
        const double squared = dot(along, along);
        const double s = squared > 0.0 ? std::clamp(dot(q - a, along) / squared, 0.0, 1.0) : 0.0;
        const vector off = q - (a + s * along);
        if (best < 0 || dot(off, off) < nearest) best = i, nearest = dot(off, off);
    }
    return best < 0 ? NULL_DOUBLE : QCU_intersection_parm_estimate(q, curve, best, QCU_between);
}

// Whether Q lies on the chord of the chart index (or the terminator
// segment of the selector), with its parameter; the answer is yes once a
// chord holds Q, even when its parameter stays null.
bool quick_coi(double* t, vector q, INTERSECTION_s* curve, int index, int selector, double tolerance)
{
    *t = NULL_DOUBLE;
    if (selector != QCU_between) {
        const LIMIT_s* limit = selector == QCU_near_start ? curve->start : curve->end;
        if (!is_terminator_limit(limit)) return false;
        const hvec& terminator = limit_hvec(limit, 0);
        const hvec& inner = limit_hvec(limit, 1);
        const bool held = selector == QCU_near_start ? REL_chord_test(q, terminator.pvec, inner.pvec, tolerance)
                                                     : REL_chord_test(q, inner.pvec, terminator.pvec, tolerance);
        if (!held) return false;
        *t = QCU_intersection_parm_estimate(q, curve, REL_no_chart_index, selector);
        return true;
    }
    CHART_s* chart = curve->chart;
    const int n = marched_count(chart);
    if (n < 1) return false;
    if (n == 1) {
        if (!coincide(q, chart_hvec(chart, 0).pvec, tolerance)) return false;
        *t = chart->base_parameter;
        return true;
    }
    if (index < 0 || index >= n) {
        // No chord is known: the first that holds Q.
        for (int i = 0; i + 1 < n; ++i)
            if (chord_estimate(t, q, curve, chart, i, tolerance)) return true;
        return false;
    }
    if (index == 0) return chord_estimate(t, q, curve, chart, 0, tolerance);
    if (index == n - 1) {
        if (!chord_estimate(t, q, curve, chart, n - 2, tolerance)) return false;
        if (*t == NULL_DOUBLE && n > 2) *t = QCU_intersection_parm_estimate(q, curve, n - 3, QCU_between);
        return true;
    }
    if (chord_estimate(t, q, curve, chart, index, tolerance)) {
        if (*t == NULL_DOUBLE) *t = QCU_intersection_parm_estimate(q, curve, index - 1, QCU_between);
        if (*t == NULL_DOUBLE && index < n - 2) {
            ERR_report(module_name, file_label, "quick_coi", ERR_warning, 0, "trying next chord");
            *t = QCU_intersection_parm_estimate(q, curve, index + 1, QCU_between);
        }
        return true;
    }
    if (chord_estimate(t, q, curve, chart, index - 1, tolerance)) return true;
    if (index < n - 2) return chord_estimate(t, q, curve, chart, index + 1, tolerance);
    return false;
}

// The svecs of the curve at t on a terminator's segment (kept surface and
// plane) and whether the first lies within the tolerance of Q.
bool terminator_segment_holds(double* t, vector q, INTERSECTION_s* curve, int end, double tolerance)
{
    const LIMIT_s* limit = end == 0 ? curve->start : curve->end;
    if (!is_terminator_limit(limit)) return false;
    const hvec& terminator = limit_hvec(limit, 0);
    const hvec& inner = limit_hvec(limit, 1);
    const bool held = end == 0 ? REL_chord_test(q, terminator.pvec, inner.pvec, tolerance)
                               : REL_chord_test(q, inner.pvec, terminator.pvec, tolerance);
    if (!held) return false;
    *t = QCU_intersection_parm_estimate(q, curve, REL_no_chart_index, end);
    if (*t == NULL_DOUBLE) return false;
    bool used_tangent = false;
    int kept = 0;
    PLANE_s* plane = QCU_make_term_plane(&used_tangent, &kept, curve, end);
    const DS_block_scope plane_freed(plane);
    svec a{}, b{};
    if (!QCU_svecs_from_parm(&a, &b, curve->surface[kept], reinterpret_cast<node*>(plane), *t, curve,
                             REL_no_chart_index, end, kept))
        return false;
    return coincide(a.pvec, q, tolerance);
}

// One relaxation from the record: true with the answer in `out` and the
// svecs (one per curve surface, in the curve's order) in `on`.
bool intersection_attempt(cvec* out, int* code, const REL_cu_est_s* record, svec on[2], int control, int flag)
{
    on[0] = on[1] = null_svec;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(record->curve);
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr || marched_count(chart) < 1) {
        *code = REL_cu_fail;
        return false;
    }
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    const vector p = record->relax_pvec;
    const vector estimate = vector_is_null(record->estimate_pvec) ? p : record->estimate_pvec;

    int selector = record->estimate_status == QCU_near_start || record->estimate_status == QCU_near_end
                       ? record->estimate_status
                       : QCU_between;
    const LIMIT_s* limit = selector == QCU_near_start ? curve->start : curve->end;
    if (selector != QCU_between && !is_terminator_limit(limit)) selector = QCU_between;

    node* surfaces[2] = {curve->surface[0], curve->surface[1]};
    double parms[4];
    std::copy(record->underlying_parms, record->underlying_parms + 4, parms);
    DS_block_scope plane_freed;
    node* plane = nullptr;
    int kept = 0;
    int index = REL_no_chart_index;
    hvec a{};
    double t_end = NULL_DOUBLE;
    vector normal = null_vector;

    double t = NULL_DOUBLE;
    int two = REL_two_su_fail;
    bool relaxed = false;
    bool accepted = false;
    vector q = null_vector;

    if (selector != QCU_between) {
        a = limit_hvec(limit, 0);
        const hvec& b = limit_hvec(limit, 1);
        vector d = vector_is_null(a.tangent) ? null_vector : MAT_normalise(a.tangent);
        if (vector_is_null(d) || dot(d, d) == 0.0) d = MAT_normalise(b.pvec - a.pvec);
        else if (selector == QCU_near_end) d = -d;
        bool used_tangent = false;
        PLANE_s* made = QCU_make_term_plane(&used_tangent, &kept, curve, selector);
        plane_freed.reset(made);
        plane = reinterpret_cast<node*>(made);
        surfaces[0] = curve->surface[kept];
        surfaces[1] = plane;
        parms[0] = record->underlying_parms[2 * kept];
        parms[1] = record->underlying_parms[2 * kept + 1];
        parms[2] = parms[3] = NULL_DOUBLE;
        t_end = selector == QCU_near_start ? range.low : range.high;
        normal = selector == QCU_near_start ? a.tangent : b.tangent;
        vector clamped{};
        if (REL_segment_clamp(&clamped, p, a.pvec, b.pvec, d, RES_linear()) == -1) {
            // Behind the terminator: the terminator is the answer.
            QCU_set_svec(&on[0], surfaces[0], a.pvec, a.u[kept], a.v[kept]);
            QCU_set_svec(&on[1], plane, a.pvec, NULL_DOUBLE, NULL_DOUBLE);
            q = a.pvec;
            t = t_end;
            two = REL_two_su_hit_boundary;
            relaxed = accepted = true;
        }
    } else {
        index = chart_index_of(record, chart);
        if (index >= 0 && index < marched_count(chart)) normal = chart_hvec(chart, index).tangent;
    }

    const auto relax_two = [&](int used, vector plane_normal) {
        REL_su_est_s pair[2];
        REL_init_su_est(&pair[0], surfaces[0], p, estimate, parms[0], parms[1], plane_normal, false);
        REL_init_su_est(&pair[1], surfaces[1], p, estimate, parms[2], parms[3], plane_normal, false);
        return REL__gen_two_su(&on[0], &on[1], &two, used, nullptr, NULL_DOUBLE, pair);
    };

    if (!accepted && control == REL_loose) {
        t = QCU_intersection_parm_estimate(p, curve, index, selector);
        if (t != NULL_DOUBLE) {
            relaxed = QCU_svecs_from_parm(&on[0], &on[1], surfaces[0], surfaces[1], t, curve, index, selector, kept);
            two = relaxed ? REL_two_su_converged_normally : REL_two_su_fail;
        } else {
            relaxed = relax_two(REL_in_plane, normal);
        }
        if (relaxed) {
            q = 0.5 * (on[0].pvec + on[1].pvec);
            if (t == NULL_DOUBLE) t = QCU_intersection_parm_estimate(q, curve, index, selector);
            // The plane across the estimate's tangent may cut the curve on
            // another chord: the point is still the curve's own.
            if (t == NULL_DOUBLE && selector == QCU_between) t = parameter_from_nearest_chord(q, curve, chart);
            accepted = t != NULL_DOUBLE;
            if (accepted && curve->start != nullptr && curve->start->type == 'H' &&
                RES_equal_relative(t, range.high))
                t = QCU_chart_index_to_parameter(0, chart);
        }
    } else if (!accepted) {
        relaxed = relax_two(control, null_vector);
        if (relaxed) {
            q = 0.5 * (on[0].pvec + on[1].pvec);
            accepted = quick_coi(&t, q, curve, index, selector, RES_linear());
            if (!accepted && flag == 0 && fallback_depth == 0) {
                const fallback_scope nested;
                REL_cu_est_s again{};
                REL_est_parm_on_curve(&again, record->curve, q);
                cvec found{};
                int found_code = REL_cu_fail;
                if (REL_to_curve(&found, &found_code, control, &again, 0) && coincide(found.pvec, q, RES_linear())) {
                    accepted = true;
                    t = found.t;
                }
            } else if (!accepted && flag != 0) {
                accepted = REL_chord_search(&t, q, curve, RES_linear());
            }
            if (accepted && selector == QCU_between && t == NULL_DOUBLE) accepted = false;
            if (accepted && control == REL_orthogonal && record->whole_curve && selector == QCU_between) {
                const svec& first = on[0];
                const svec& second = on[1];
                QCU_cache_intersection(curve, QCU_between, 0, t, &first, &second, null_vector, p);
            }
        }
    }

    // No svec on the temporary plane goes out: the kept surface's svec
    // takes that surface's place.
    if (plane != nullptr && on[1].surface == plane) {
        if (kept == 1) {
            on[1] = on[0];
            on[0] = null_svec;
        } else {
            on[1] = null_svec;
        }
    }

    bool moved = false;
    switch (two) {
    case REL_two_su_converged_normally:
    case REL_two_su_hit_boundary:
        *code = two == REL_two_su_converged_normally ? REL_cu_converged_normally : REL_cu_hit_boundary;
        if (relaxed && !accepted) {
            // A point on both surfaces that no chord holds: the nearer end.
            *code = REL_cu_hit_boundary;
            if (selector != QCU_between) {
                q = a.pvec;
                t = t_end;
                moved = true;
            } else if (curve->start != nullptr && curve->end != nullptr) {
                const vector s = limit_hvec(curve->start, 0).pvec;
                const vector e = limit_hvec(curve->end, 0).pvec;
                const bool end_nearer = dot(e - p, e - p) < dot(s - p, s - p);
                q = end_nearer ? e : s;
                t = end_nearer ? range.high : range.low;
                moved = true;
            }
        }
        break;
    default: *code = two == REL_two_su_converged_loosely ? REL_cu_fail : curve_code(two); break;
    }
    if (!accepted && !moved) return false;
    QCU_set_cvec(out, record->curve, q, t);
    return true;
}

void hand_back(svec* first, svec* second, const svec on[2])
{
    if (first != nullptr) *first = on[0];
    if (second != nullptr) *second = on[1];
}

}  // namespace

int REL_segment_clamp(vector* clamped, vector p, vector a, vector b, vector d, double tolerance)
{
    const double s = dot(p - a, d);
    const double length = dot(b - a, d);
    if (s < -tolerance) {
        *clamped = a;
        return -1;
    }
    if (s > length + tolerance) {
        *clamped = b;
        return 1;
    }
    *clamped = a + std::clamp(s, 0.0, std::max(0.0, length + tolerance)) * d;
    return 0;
}

bool REL_chord_test(vector p, vector a, vector b, double tolerance)
{
    const vector ab = b - a;
    const double along = dot(p - a, ab);
    const double squared = dot(ab, ab);
    const double r2 = RES_linear_squared();
    if (along > 0.0 && along < squared) return true;
    if (coincide(p, a, tolerance)) return true;
    if (along * along <= r2 * squared) return true;
    if (coincide(p, b, tolerance)) return true;
    const double beyond = dot(p - b, ab);
    return beyond * beyond <= r2 * squared;
}

bool REL_chord_search(double* t, vector q, INTERSECTION_s* curve, double tolerance)
{
    CHART_s* chart = QCU_required_chart(curve);
    const int n = marched_count(chart);
    for (int i = 0; i + 1 < n; ++i) {
        if (!REL_chord_test(q, chart_hvec(chart, i).pvec, chart_hvec(chart, i + 1).pvec, tolerance)) continue;
        *t = QCU_intersection_parm_estimate(q, curve, i, QCU_between);
        if (*t == NULL_DOUBLE) continue;
        svec a{}, b{};
        if (QCU_svecs_from_parm(&a, &b, curve->surface[0], curve->surface[1], *t, curve, i, QCU_between, 0) &&
            coincide(a.pvec, q, tolerance))
            return true;
    }
    for (int end : {0, 1})
        if (terminator_segment_holds(t, q, curve, end, tolerance)) return true;
    *t = NULL_DOUBLE;
    return false;
}

bool REL_to_intersection_curve(cvec* out, int* code, REL_cu_est_s* record, svec* first, svec* second, int control,
                               int flag)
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
    svec on[2];
    if (intersection_attempt(out, code, record, on, control, flag)) {
        hand_back(first, second, on);
        return true;
    }

    // Once more from the chart's own svecs at the estimate's parameter.
    const bool worth_retrying = (*code == REL_cu_unstable || *code == REL_cu_fail) && has_surface_parms(record) &&
                                record->estimate_status == QCU_between &&
                                (record->chart_index != REL_no_chart_index || record->parm != NULL_DOUBLE);
    if (!worth_retrying) return false;
    CHART_s* chart = QCU_required_chart(curve);
    REL_cu_est_s better = *record;
    better.chart_index = chart_index_of(record, chart);
    if (better.parm == NULL_DOUBLE)
        better.parm = QCU_intersection_parm_estimate(record->relax_pvec, curve, better.chart_index, QCU_between);
    if (better.parm == NULL_DOUBLE || better.chart_index < 0 || better.chart_index >= marched_count(chart))
        return false;
    svec a{}, b{};
    if (!QCU_svecs_from_parm(&a, &b, curve->surface[0], curve->surface[1], better.parm, curve, better.chart_index,
                             QCU_between, 0))
        return false;
    const double now[4] = {a.u, a.v, b.u, b.v};
    for (int i = 0; i < 4; ++i)
        if (better.underlying_parms[i] != NULL_DOUBLE && now[i] != NULL_DOUBLE) better.underlying_parms[i] = now[i];
    if (!intersection_attempt(out, code, &better, on, control, flag)) return false;
    hand_back(first, second, on);
    return true;
}
