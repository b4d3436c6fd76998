// The march of PE curves under an external: the general march's skeleton
// without break parameters; each trial step is settled under a temporary
// frame of its own, cut at the end of a segment of the curve's
// approximation, its turning measured on the control polygon of its
// Hermite cubic and its chordal deviation from second derivatives; the end
// is found by position.
//
// Invariants:
// - A trial point that cannot be evaluated unwinds out of the march with
//   "QCU failure - cancel march" (severe): no unevaluated point is offered.
// - A closed curve wraps a trial parameter by its interval length hi - lo,
//   and its remaining span is folded by the same length.
// - Every settled step clears its own temporary frame.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_PE";

// Keeps the position of the end beside the state inherited from the general march.
// `MAR__run_passes` drives the methods: `plan_pass` may renew the limits, `settle` sizes a trial
// and answers its inverse error ratio, `take_ratio` turns that ratio into the next suggestion, and
// `move_on` makes the trial the current point.
struct pe_march : MAR_curve_march {
    vector end_point = null_vector;

    // The march's own steps in `MAR__run_passes`.
    static constexpr bool halve_second_step = false;
    void plan_pass(MAR_controls* controls);
    double step_limit(double remaining) const { return std::fabs(remaining); }
    double settle(double limit);
    void take_ratio(double ratio);
    void move_on();
    // With `n_steps` at 1 the test is refused: where start and end coincide, a point still at the
    // start would otherwise finish the march at once.
    bool reached_end(int n_steps, double) const
    {
        return n_steps != 1 && MAR__points_coincide(trial.pvec, end_point, state.tol);
    }
};

// Without controls the base constraints stand as they are, and no default step limit is worked
// out.
void pe_set_constraints(pe_march& m, MAR_controls* controls)
{
    MAR__base_constraints(&m.constraints, controls);
    if (controls == nullptr) return;
    if (m.constraints.max_step == NULL_DOUBLE)
        MAR__three_point_step(&m.constraints, m.curve, m.closed, m.lo, m.hi, "pe_set_constraints", file_label,
                              "QCU failure set step limit to default\n", false);
    // Acknowledges the change, so `plan_pass` keeps the running suggestion until the flag is
    // raised again.
    controls->changed = 0;
}

// Reads the constraints, so they must be set first. A curve without props gets the base 1.0, as
// does any `t_end` other than 'C' or 'P'.
double pe_estimate_step(const pe_march& m)
{
    const auto* pe = reinterpret_cast<const PE_CURVE_s*>(m.curve);
    const char kind = pe->props != nullptr ? pe->props->t_end : '?';
    const double base = kind == 'C' || kind == 'P' ? 0.5 : 1.0;
    return MAR__curvature_estimate(&m.constraints, m.curve, m.current.t, m.state.tol, base, 0.01, true, false);
}

// Brings a trial parameter that has left [lo, hi] back inside. A closed curve wraps and keeps its
// signed step: on [0, 10], 12 becomes 2 going up and -2 becomes 8 going down. An open curve stops
// at the bound and its step is shortened to match: from 9, a trial at 12 becomes 10 with step 1. A
// single range is taken off or added, so the trial must lie less than one range outside.
void pe_keep_in_range(pe_march& m, double range)
{
    MAR_march_state& s = m.state;
    if (s.sense > 0 && m.trial.t > m.hi) {
        if (m.closed) {
            m.trial.t -= range;
        } else {
            m.trial.t = m.hi;
            s.step = m.hi - m.current.t;
        }
    } else if (s.sense < 0 && m.trial.t < m.lo) {
        if (m.closed) {
            m.trial.t = m.hi - (m.lo - m.trial.t);
        } else {
            m.trial.t = m.lo;
            s.step = m.lo - m.current.t;
        }
    }
}

// Evaluates the trial with one derivative; a failure unwinds.
void evaluate_trial(pe_march& m)
{
    vector d[2];
    const double t = m.trial.t;
    if (QCU_cvec_at_parm(&m.trial, d, 1, t, m.curve) != 0)
        ERR_report(module_name, file_label, "make_pe_step", ERR_severe, 0, "QCU failure - cancel march\n");
    m.trial.t = t;
    // The derivative points towards increasing parameter; the sense turns it into the direction of
    // travel.
    m.state.trial_tangent = m.state.sense * MAR__unit(d[1]);
}

// Shortens a settled step that runs past the approximation segment it starts in. The result is
// left in the step, the trial and its tangent; the answer tells whether a cut was made.
bool check_exceeded(pe_march& m)
{
    MAR_march_state& s = m.state;
    const auto* pe = reinterpret_cast<const PE_CURVE_s*>(m.curve);
    double local = 0.0;
    interval segment = null_interval;
    // The lookup is nudged by the tolerance in the direction of travel, so a current point on a
    // boundary finds the segment being entered, not the one just left.
    if (QCU_segment_at_parm(&local, &segment, m.lo, m.hi, pe->approx, m.current.t + s.sense * s.tol) == nullptr)
        return false;
    // A trial that wrapped round a closed curve lies behind the current point, fails this test and
    // is cut as well.
    if (s.sense > 0 ? (m.current.t <= m.trial.t && m.trial.t <= segment.high)
                    : (segment.low <= m.trial.t && m.trial.t <= m.current.t))
        return false;
    // Going up from 2 in a segment ending at 4, a trial at 5 gives a cut of 2 and lands on 4.
    const double cut = (s.sense > 0 ? segment.high : segment.low) - m.current.t;
    if (std::fabs(cut) < s.tol) return false;
    vector d[2];
    // Evaluated into a local, so that a failure leaves the settled trial untouched.
    cvec at{};
    if (QCU_cvec_at_parm(&at, d, 1, m.current.t + cut, m.curve) != 0) {
        ERR_report(module_name, file_label, "check_exceeded", ERR_warning, 0,
                   "QCU failure - ignore test and continue marching\n");
        return false;
    }
    s.step = cut;
    m.trial = at;
    m.trial.t = m.current.t + cut;
    s.trial_tangent = s.sense * MAR__unit(d[1]);
    return true;
}

// Answers the worst ratio of error to tolerance, where 1 is exactly at tolerance, and records the
// errors. Length and turning count linearly. Chordal deviation grows with the square of the step,
// so its ratio enters as a square root, which puts all three on the same scale for resizing.
double pe_check_step(pe_march& m)
{
    MAR_march_state& s = m.state;
    MAR_step_errors& e = m.errors;
    const MAR_constraints& c = m.constraints;
    // `NULL_DOUBLE` marks an error that was not measured, as distinct from one measured as zero.
    e = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    if (RES_equal_relative(m.current.t, m.trial.t)) {
        e = {0.0, 0.0, 0.0};
        return 0.0;
    }
    const vector difference = m.trial.pvec - m.current.pvec;
    double r = MAR__length_ratio(&m, difference);
    // The Bezier polygon of the step's Hermite cubic, in increasing
    // parameter order.
    bool no_dots = false;
    vector dc[2], dt[2];
    cvec at{};
    if (QCU_cvec_at_parm(&at, dc, 1, m.current.t, m.curve) != 0) {
        ERR_report(module_name, file_label, "pe_check_step", ERR_warning, 0, "QCU failure set no_dots true (s)\n");
        no_dots = true;
    }
    if (QCU_cvec_at_parm(&at, dt, 1, m.trial.t, m.curve) != 0) {
        ERR_report(module_name, file_label, "pe_check_step", ERR_warning, 0, "QCU failure set no_dots true (e)\n");
        no_dots = true;
    }
    vector polygon[4];
    if (!no_dots) {
        // The step gives the parameter length even after a wrap, when the difference of the two
        // parameters would not. Derivatives are scaled by it, and a third of each places an inner
        // control point: a derivative of 3 over a step of 2 puts it 2 away from its end.
        const double h = std::fabs(s.step);
        const bool forward = s.sense > 0;
        const vector P_low = forward ? m.current.pvec : m.trial.pvec, P_high = forward ? m.trial.pvec : m.current.pvec;
        const vector D_low = h * (forward ? dc[1] : dt[1]), D_high = h * (forward ? dt[1] : dc[1]);
        polygon[0] = P_low;
        polygon[1] = P_low + (1.0 / 3) * D_low;
        polygon[2] = P_high - (1.0 / 3) * D_high;
        polygon[3] = P_high;
    }
    // An error that is wanted but has no tolerance is recorded without affecting the ratio.
    if (c.sin_angular_tol != 0.0 || (m.wanted[1] && !no_dots)) {
        e.sine = no_dots ? 0.0
                 : s.sense > 0 ? pe_polygon_sine_forward(polygon, 4, s.tol)
                               : pe_polygon_sine_backward(polygon, 4, s.tol);
        if (c.sin_angular_tol != 0.0 && e.sine / c.sin_angular_tol > r) r = e.sine / c.sin_angular_tol;
    } else {
        e.sine = 0.0;
    }
    if (c.chordal_tol != 0.0 || m.wanted[0]) {
        vector c2[3], t2[3];
        if (QCU_cvec_at_parm(&at, c2, 2, m.current.t, m.curve) != 0 ||
            QCU_cvec_at_parm(&at, t2, 2, m.trial.t, m.curve) != 0) {
            e.chordal = 0.0;
            ERR_report(module_name, file_label, "pe_check_step", ERR_warning, 0, "QCU failure set max_ctol to zero\n");
            return r;
        }
        const double second = std::max(std::sqrt(dot(c2[2], c2[2])), std::sqrt(dot(t2[2], t2[2])));
        // The deviation of a chord from its curve, h * h * |second derivative| / 8: a step of 0.2
        // with second derivative 4 gives 0.02. Against a tolerance of 0.005 that is a ratio of 4,
        // answered as 2.
        e.chordal = std::fabs(s.step * s.step * second * 0.125);
        if (c.chordal_tol != 0.0 && e.chordal / c.chordal_tol > r * r) return std::sqrt(e.chordal / c.chordal_tol);
    }
    return r;
}

// Answers the inverse of the final error ratio, or 0 when that ratio is negligible. A ratio from
// 0.8 to 1 settles at once; a smaller one asks for growth unless the step is at `limit` or has
// already grown twice.
double make_pe_step(pe_march& m, double limit, bool fresh)
{
    const DS_temp_scope frame;
    MAR_march_state& s = m.state;
    const double eps = RES_relative;
    const double range = m.hi - m.lo;
    // A zero step is not evaluated; the trial is measured as it stands.
    if (std::fabs(s.step) > eps) {
        pe_keep_in_range(m, range);
        evaluate_trial(m);
    }
    double r = pe_check_step(m);
    bool shrunk = false;
    int grown = 0;
    for (;;) {
        if (std::fabs(s.step) <= eps || std::fabs(r) <= eps) break;
        // A shrunk step is taken even when its ratio is still above 1.
        if ((r <= 1.0 || shrunk) &&
            (r >= 0.8 || grown > 1 || RES_equal_relative(std::fabs(s.step), limit)))
            break;
        MAR__resize_step(&s, r, limit, fresh, &shrunk, &grown);
        pe_keep_in_range(m, range);
        evaluate_trial(m);
        r = pe_check_step(m);
    }
    // Done after the sizing loop, which could otherwise grow the step back across the segment's
    // end.
    if (reinterpret_cast<const PE_CURVE_s*>(m.curve)->approx != nullptr) check_exceeded(m);
    return std::fabs(r) > eps ? 1 / r : 0.0;
}

// The constraints come before the estimate, which reads them. `fresh` then marks the suggestion as
// an estimate, until `take_ratio` replaces it with one drawn from a measured step.
void pe_march::plan_pass(MAR_controls* controls)
{
    if (controls != nullptr && controls->changed) {
        pe_set_constraints(*this, controls);
        suggestion = pe_estimate_step(*this);
        fresh = true;
    }
}

double pe_march::settle(double limit) { return make_pe_step(*this, limit, fresh); }

void pe_march::take_ratio(double ratio)
{
    suggestion = MAR__next_suggestion(ratio, state.step);
    fresh = false;
}

void pe_march::move_on()
{
    current = trial;
    state.current_tangent = state.trial_tangent;
}

}  // namespace

// Compares each later leg with the first one, not with its neighbour, so gradual turning adds up.
// One short leg is dropped at either end, as its direction means little. Fewer than two remaining
// legs answer 0, which also covers an empty polygon.
double pe_polygon_sine_forward(const vector* polygon, int n, double tol)
{
    int first = 0;
    if (n >= 2 && MAR__vector_short(polygon[1] - polygon[0], tol)) first = 1;
    int last = n - 1;
    if (last - first >= 1 && MAR__vector_short(polygon[last] - polygon[last - 1], tol)) --last;
    if (last - first + 1 < 3) return 0.0;
    const vector start = polygon[first];
    const vector u0 = MAR__unit(polygon[first + 1] - start);
    double largest = 0.0;
    for (int k = first + 2; k <= last; ++k) {
        const vector leg = MAR__unit(polygon[k] - polygon[k - 1]);
        largest = std::max(largest, MAR__find_sin_atol(u0, leg, polygon[k] - start, tol, nullptr));
    }
    return largest;
}

// Reverses the points so that the reference leg is the one at the high end, where a backward march
// starts. At most 8 points are read.
double pe_polygon_sine_backward(const vector* polygon, int n, double tol)
{
    vector reversed[8];
    const int count = std::min(n, 8);
    for (int i = 0; i < count; ++i) reversed[i] = polygon[count - 1 - i];
    return pe_polygon_sine_forward(reversed, count, tol);
}

// Prepares the range, the ends and the signed remaining span, then hands over to
// `MAR__run_passes`. An end that cannot be given a parameter sets `MAR_failure` and returns before
// any pass is run.
void MAR__pe_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                     const MAR_result_request* result_request, const MAR_step_request* step_request,
                     MAR_external external, void* user_data)
{
    pe_march m;
    MAR_march_state& s = m.state;
    MAR__start_curve_march(&m, start);
    s.period = NULL_DOUBLE;
    const int klass = QCU_classify_curve(m.curve);
    m.closed = klass == QCU_periodic || klass == QCU_closed;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, m.curve);
    m.lo = space.range.low;
    m.hi = space.range.high;
    for (cvec* c : {start, end}) {
        // A parameter already supplied is kept; it is computed only when missing.
        if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 1);
        if (c->t == NULL_DOUBLE) {
            result->status = MAR_failure;
            ERR_report(module_name, file_label, "MAR__pe_control", ERR_warning, 0,
                       c == start ? "Cannot parameterise start cvec: $cvec" : "Cannot parameterise end cvec: $cvec",
                       static_cast<const void*>(c));
            return;
        }
    }
    const double t0 = start->t, t1 = end->t;
    double remaining;
    // Tested first, because coincident ends mean a whole lap and not a span of zero: on [0, 10]
    // with sense -1 the remainder is -10.
    if (MAR__points_coincide(start->pvec, end->pvec, s.tol)) remaining = (m.hi - m.lo) * s.sense;
    else if (m.closed) remaining = MAR__make_in_range(t1 - t0, s.sense, m.hi - m.lo);
    else remaining = t1 - t0;

    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    MAR__merge_requests(m.wanted, result_request, step_request);

    m.current = *start;
    QCU_tangent(&s.current_tangent, &m.current);
    m.end_point = end->pvec;
    result->n_steps = 0;
    MAR_pass_loop loop{result, controls, result_request, file_label, "MAR__pe_control"};
    // `plan_pass` does nothing without controls, so the constraints and first estimate must be
    // made here.
    if (controls == nullptr) {
        pe_set_constraints(m, nullptr);
        m.suggestion = pe_estimate_step(m);
        m.fresh = true;
    }
    MAR__run_passes(m, loop, ring, step_request, external, user_data, remaining, t0, t1);
}
