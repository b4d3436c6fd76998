// The march of SP-curves under an external: the general march's skeleton
// with break parameters from the SP-curve's chart (and the midpoints
// between them), a quarter of the interval as the largest step of a closed
// curve, the seam passed at lo or hi, the chordal deviation measured from
// the end tangents, the angular test waived at short chart ends, and the
// end found by position.
//
// Invariants:
// - On a closed SP-curve no suggested or grown step exceeds a quarter of
//   its interval; only a last step straight to the target may be longer.
// - A trial that cannot be evaluated ends the march with `MAR_failure`.
// - The break array is on the stack up to eleven entries, else workspace
//   freed when the march ends.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_SP";
// Eleven entries hold six chart points and the five midpoints between them.
constexpr int stack_breaks = 11;

// `MAR__sp_control` fills these fields once, before `MAR__run_passes` drives the march through the
// methods below. `breaks` is borrowed from that function's frame or its scoped block, so a march
// must not outlive the call.
struct sp_march : MAR_curve_march {
    // Stays null on an open curve, where `capped` leaves steps as they are.
    double quarter_range = NULL_DOUBLE;
    double begin = 0.0, target = 0.0;
    double* breaks = nullptr;
    int n_breaks = 0;
    // A clear bit 2 waives the angular test near `begin`, a clear bit 1 near `target`; the default
    // 3 waives neither.
    int chart_ends = 3;
    vector seam = null_vector;
    vector end_point = null_vector;
    bool ends_meet = false;

    // The march's own steps in `MAR__run_passes`.
    static constexpr bool halve_second_step = false;
    void plan_pass(MAR_controls* controls);
    double step_limit(double remaining) const;
    double settle(double limit);
    void take_ratio(double ratio);
    void move_on();
    bool reached_end(int n_steps, double remaining) const;
};

void evaluate_trial(sp_march& m)
{
    MAR_march_state& s = m.state;
    // An evaluation that gives the point alone (at a degenerate point of the
    // SP-curve's surface) leaves the derivative zero, not whatever the stack
    // held: a zero trial tangent, as the general march takes there.
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    if (QCU_cvec_at_parm(&m.trial, d, 1, m.trial.t, m.curve) == 4) {
        ERR_report(module_name, file_label, "make_sp_step", ERR_warning, 0, "Failed to calculate end of step");
        m.failed = true;
        return;
    }
    // Multiplying by the sense makes the derivative point along the march, which the sign tests on
    // chords in `sp_check_step` and on the seam in `move_on` count on.
    s.trial_derivative = s.sense * d[1];
    s.trial_tangent = MAR__unit(s.trial_derivative);
}

void sp_set_constraints(sp_march& m, MAR_controls* controls)
{
    MAR__base_constraints(&m.constraints, controls);
    if (controls == nullptr) return;
    if (m.constraints.max_step == NULL_DOUBLE)
        MAR__three_point_step(&m.constraints, m.curve, false, m.lo, m.hi, "sp_set_constraints", file_label,
                              "QCU fails - step limit to default\n", true);
    // Clearing the mark keeps `plan_pass` from rebuilding constraints and suggestion on each later
    // pass; they are rebuilt when it is set again.
    controls->changed = 0;
}

// Takes the smaller of the curvature estimate and the distance to the second break ahead. With
// breaks 0, 0.5, 1, 1.5, 2 and t = 0.3 going forward, the first break ahead is 0.5, the target is
// 1 and the limit 0.7; from 1.5 only 2 is left, so the limit is 0.5.
double sp_estimate_step(const sp_march& m)
{
    const MAR_march_state& s = m.state;
    const double tol = s.tol;
    const double* b = m.breaks;
    const int n = m.n_breaks;
    double break_limit = NULL_DOUBLE;
    if (MAR__break_limit_applies(&m.constraints) && n >= 1) {
        double t = m.current.t;
        double target_break;
        if (s.sense > 0) {
            // On the last break nothing lies ahead and the distance would be about zero, so the
            // search starts again from the first. Only the local t moves; the curvature estimate
            // still uses the current point.
            if (std::fabs(t - b[n - 1]) <= tol) t = b[0];
            int i = 0;
            while (i < n && !(b[i] - t > tol)) ++i;
            target_break = i == n ? b[n - 1] : (i + 1 < n ? b[i + 1] : b[i]);
        } else {
            if (std::fabs(t - b[0]) <= tol) t = b[n - 1];
            int i = n - 1;
            while (i >= 0 && !(t - b[i] > tol)) --i;
            target_break = i < 0 ? b[0] : (i > 0 ? b[i - 1] : b[0]);
        }
        break_limit = std::fabs(t - target_break);
    }
    const double estimate = MAR__curvature_estimate(&m.constraints, m.curve, m.current.t, tol, 1.0, 0.01, false, true);
    return break_limit != NULL_DOUBLE && break_limit <= estimate ? break_limit : estimate;
}

double capped(const sp_march& m, double suggestion)
{
    return m.closed && m.quarter_range != NULL_DOUBLE ? std::min(suggestion, m.quarter_range) : suggestion;
}

// Distance of p from the line through `root` along `direction`.
double off_line(vector p, vector root, vector direction)
{
    // A zero tangent, as a degenerate point gives, defines no line to project on, so the distance
    // to `root` stands in.
    if (MAR__vector_short(direction, 0.0)) return std::sqrt(dot(p - root, p - root));
    const vector foot = MAT_project_point_on_line(p, root, direction);
    return std::sqrt(dot(p - foot, p - foot));
}

// Returns the worst ratio of measured to allowed error: above 1 the step is too long, below 1
// there is room to grow. The single errors are left in `m.errors` for the step record and the
// result.
double sp_check_step(sp_march& m)
{
    MAR_march_state& s = m.state;
    MAR_step_errors& e = m.errors;
    const MAR_constraints& c = m.constraints;
    e = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    if (std::fabs(m.trial.t - m.current.t) <= RES_relative) {
        e = {0.0, 0.0, 0.0};
        return 0.0;
    }
    const vector difference = m.trial.pvec - m.current.pvec;
    double r = MAR__length_ratio(&m, difference);
    if (c.sin_angular_tol != 0.0 || m.wanted[1]) {
        e.sine = MAR__find_sin_atol(s.current_tangent, s.trial_tangent, difference, s.tol, nullptr);
        const double ra = c.sin_angular_tol != 0.0 ? e.sine / c.sin_angular_tol : 0.0;
        if (c.sin_angular_tol != 0.0 && ra > r) {
            // The angular ratio is dropped only within a thousandth of the whole span: for a span
            // of 10, when the trial is within 0.01 of `begin` or the current point within 0.01 of
            // `target`. The sine itself is still recorded.
            const double span = std::fabs(m.begin - m.target);
            const bool near_begin = std::fabs(m.trial.t - m.begin) < 0.001 * span && !(m.chart_ends & 2);
            const bool near_target = std::fabs(m.current.t - m.target) < 0.001 * span && !(m.chart_ends & 1);
            if (!near_begin && !near_target) r = ra;
        }
    }
    if (c.chordal_tol != 0.0 || m.wanted[0]) {
        e.chordal = 0.5 * (off_line(m.current.pvec, m.trial.pvec, s.trial_tangent) +
                           off_line(m.trial.pvec, m.current.pvec, s.current_tangent));
        // A chord running against either end tangent means the curve has turned back within the
        // step, which the distances to the tangent lines may not show. A ratio of at least 2 makes
        // the step fail and be cut to half or less.
        if (!MAR__vector_short(difference, s.tol) &&
            (dot(difference, s.current_tangent) < 0.0 || dot(difference, s.trial_tangent) < 0.0))
            r = std::max(r, 2.0);
        if (c.chordal_tol == 0.0) return r;
        // Chordal deviation grows roughly with the square of the step, so its root is what
        // compares with the other, linear ratios: four times the tolerance gives 2, not 4.
        if (e.chordal / c.chordal_tol > r * r) return std::sqrt(e.chordal / c.chordal_tol);
    }
    return r;
}

// Resizes and re-evaluates the trial until it settles, then returns the reciprocal of its ratio,
// the factor by which the step could still grow. Zero means there is no ratio to use, and also
// failure, which `m.failed` tells apart.
double make_sp_step(sp_march& m, double limit, bool fresh)
{
    MAR_march_state& s = m.state;
    const double eps = RES_relative;
    // On step 0 the trial is already a copy of the current point with its tangent, so there is
    // nothing to evaluate.
    if (std::fabs(s.step) > eps) {
        evaluate_trial(m);
        if (m.failed) return 0.0;
    }
    bool shrunk = false;
    int grown = 0;
    for (;;) {
        const double r = sp_check_step(m);
        if (std::fabs(s.step) <= eps || std::fabs(r) <= eps) return std::fabs(r) > eps ? 1 / r : 0.0;
        if (MAR__step_settled(&s, r, limit, shrunk, grown)) return 1 / r;
        // With r = 3 a fresh suggestion is cut to 0.3 of its length, any other only to 0.5; with r
        // = 0.4 the step doubles, unless the limit is nearer.
        MAR__resize_step(&s, r, limit, fresh, &shrunk, &grown);
        evaluate_trial(m);
        if (m.failed) return 0.0;
    }
}

void sp_march::plan_pass(MAR_controls* controls)
{
    if (controls != nullptr && controls->changed) {
        sp_set_constraints(*this, controls);
        suggestion = capped(*this, sp_estimate_step(*this));
        fresh = true;
    }
}

double sp_march::step_limit(double remaining) const { return capped(*this, std::fabs(remaining)); }

double sp_march::settle(double limit) { return make_sp_step(*this, limit, fresh); }

void sp_march::take_ratio(double ratio)
{
    // A step of 2 that settled at r = 0.8 comes in as ratio 1.25 and suggests 0.95 * 2 * 1.25 =
    // 2.375. A zero ratio suggests 1.0, before the cap.
    suggestion = capped(*this, MAR__next_suggestion(ratio, state.step));
    fresh = false;
}

void sp_march::move_on()
{
    MAR_march_state& s = state;
    double t = trial.t;
    // The positive dot product means the trial lies just short of the seam and is heading for it.
    // Its parameter is then moved to the other end of the interval, so that the next step does not
    // run out of range.
    if (closed && MAR__points_coincide(trial.pvec, seam, s.tol) && dot(s.trial_tangent, seam - trial.pvec) > 0.0)
        t = s.sense > 0 ? lo : hi;
    current = trial;
    current.t = t;
    s.current_tangent = s.trial_tangent;
    s.current_derivative = s.trial_derivative;
}

// When the piece's ends meet on a closed curve, a point still near the start also coincides with
// the end, so two steps are not enough there and a third is asked for.
bool sp_march::reached_end(int n_steps, double) const
{
    const bool at_end = MAR__points_coincide(trial.pvec, end_point, state.tol);
    if (n_steps == 2 && at_end && !(closed && ends_meet)) return true;
    return n_steps > 2 && at_end;
}

}  // namespace

void MAR__sp_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                     const MAR_result_request* result_request, const MAR_step_request* step_request,
                     MAR_external external, void* user_data)
{
    sp_march m;
    MAR_march_state& s = m.state;
    // This points the state at `m`'s own current point, trial and errors, so `m` must not be
    // copied or moved from here on.
    MAR__start_curve_march(&m, start);
    auto* sp = reinterpret_cast<SP_CURVE_s*>(m.curve);
    s.period = NULL_DOUBLE;
    const int klass = QCU_classify_curve(m.curve);
    m.closed = QCU_sp_curve_is_closed(sp);
    interval range = null_interval;
    QCU_sp_curve_interval(&range, sp);
    m.lo = range.low;
    m.hi = range.high;
    if (m.closed) {
        m.quarter_range = 0.25 * (m.hi - m.lo);
        cvec at{};
        QCU_cvec_at_parm(&at, nullptr, 0, m.lo, m.curve);
        m.seam = at.pvec;
    }
    const interval piece = QCU_parameterise_b_curve(start, end);
    if (start->t == NULL_DOUBLE || end->t == NULL_DOUBLE || piece.low == NULL_DOUBLE) {
        const bool start_missing = start->t == NULL_DOUBLE;
        ERR_report(module_name, file_label, "MAR__sp_control", ERR_mild_internal, 0,
                   start_missing ? "Cannot parameterise start cvec: $cvec" : "Cannot parameterise end cvec: $cvec",
                   static_cast<const void*>(start_missing ? start : end));
        result->status = MAR_failure;
        return;
    }
    // Signed like the steps: a piece from 2 to 5 marched with sense -1 leaves -3.
    double remaining = (piece.high - piece.low) * s.sense;
    if (klass == QCU_closed) {
        m.begin = s.sense > 0 ? piece.low : piece.high;
        m.target = s.sense > 0 ? piece.high : piece.low;
    } else {
        m.begin = start->t;
        m.target = end->t;
    }

    if (sp->chart == nullptr) CNS_sp_ensure_chart(sp);
    m.chart_ends = QCU_sp_chart_ends(sp);
    const SP_CHART_s* chart = sp->chart;
    // The count is held to the array's real length, and no chart gives no breaks, leaving the
    // curvature estimate alone.
    const int count = chart == nullptr ? 0 : std::max(0, std::min(chart->chart_count, DS_variable_length(chart)));
    double stack_array[stack_breaks];
    // Declared outside the branch so that the block lives until the march returns.
    DS_block_scope heap_breaks;
    m.breaks = stack_array;
    if (2 * count - 1 > stack_breaks) {
        m.breaks = static_cast<double*>(DS_alloc((2 * count - 1) * static_cast<int>(sizeof(double)), 2, nullptr));
        heap_breaks.reset(m.breaks);
    }
    if (count > 0) {
        const hvec* h = GDS_hvecs(const_cast<SP_CHART_s*>(chart)->hvec);
        for (int i = 0; i < count; ++i) {
            // Each midpoint goes in before its right-hand point, keeping the order the searches in
            // `sp_estimate_step` need: parameters 0, 1, 4 give 0, 0.5, 1, 2.5, 4.
            if (i > 0) m.breaks[m.n_breaks++] = 0.5 * (h[i - 1].t + h[i].t);
            m.breaks[m.n_breaks++] = h[i].t;
        }
    }

    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    MAR__merge_requests(m.wanted, result_request, step_request);

    m.current = *start;
    m.current.curve = m.curve;
    // `begin` replaces the parameter copied from `start`, since on a closed curve it is taken from
    // the piece and the sense.
    m.current.t = m.begin;
    // The point alone (answer 1) leaves the derivative zero, as for a trial.
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    cvec at{};
    if (QCU_cvec_at_parm(&at, d, 1, m.begin, m.curve) == 4) {
        ERR_report(module_name, file_label, "MAR__sp_control", ERR_warning, 0, "Failed to calculate end of step");
        return;
    }
    s.current_derivative = s.sense * d[1];
    s.current_tangent = MAR__unit(s.current_derivative);
    const bool loop_closed = MAR__points_coincide(start->pvec, end->pvec, s.tol);
    m.end_point = end->pvec;
    m.ends_meet = loop_closed;
    result->n_steps = 0;
    MAR_pass_loop loop{result, controls, result_request, file_label, "MAR__sp_control"};
    // `plan_pass` does nothing without controls, so the constraints and first suggestion must be
    // made here.
    if (controls == nullptr) {
        sp_set_constraints(m, nullptr);
        m.suggestion = capped(m, sp_estimate_step(m));
        m.fresh = true;
    }
    MAR__run_passes(m, loop, ring, step_request, external, user_data, remaining, m.begin, m.target);
}
