// The general march of B-curves under an external: the working tolerances
// from the controls, a curvature-based first guess of each parameter step,
// the break parameters of the curve's subdivision tree, the error ratio of
// a trial step and the grow-and-shrink loop that settles it, with the cut
// of a step back onto a tangent discontinuity.
//
// Invariants:
// - Step 0 offers the start point itself with all errors 0.
// - The error ratio r of a settled step is at most 1 unless the step was
//   shrunk in the same call or was cut onto a discontinuity; the next
//   suggestion is 0.95 x step / r, at most twice the last.
// - A trial that cannot be evaluated ends the march with `MAR_failure`:
//   no unevaluated point is ever offered.
// - After a step cut onto a discontinuity is accepted, the march goes on
//   with the tangent of the far side.
// - The break array is on the stack up to ten entries, else workspace freed
//   when the march ends.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_GENERAL";
constexpr int stack_breaks = 10;

int type_of(const node* n) { return DS_node_type(n); }

}  // namespace

// ------------------------------------------------------------------ shared helpers

bool MAR__points_coincide(vector a, vector b, double tol)
{
    // Components smaller than RES_small count as exactly zero, so rounding noise adds nothing to
    // the distance. The comparison is on squares, which saves a root, and a distance of exactly
    // tol still coincides.
    auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const vector d = a - b;
    const vector s{snap(d.x), snap(d.y), snap(d.z)};
    return dot(s, s) <= tol * tol;
}

bool MAR__vector_short(vector v, double tol) { return MAR__points_coincide(v, {0.0, 0.0, 0.0}, tol); }

vector MAR__unit(vector v)
{
    // A zero vector comes back as zero instead of dividing by zero. Callers lean on this: a point
    // evaluated without a derivative gets a zero tangent, which check_step recognises as short and
    // gives no angular error.
    const double n = std::sqrt(dot(v, v));
    return n > 0.0 ? (1.0 / n) * v : vector{0.0, 0.0, 0.0};
}

void MAR__three_point_step(MAR_constraints* constraints, node* curve, bool closed, double lo, double hi,
                           const char* routine, const char* label, const char* message, bool three_way)
{
    cvec c{};
    vector P[3];
    double ts[3];
    // On a closed curve lo and hi are the same point, so the samples sit at thirds; an open curve
    // is sampled at its ends and middle. For 0 to 6 that is 0, 2, 4 when closed and 0, 3, 6 when
    // open.
    if (closed) ts[0] = lo, ts[1] = lo + (hi - lo) / 3, ts[2] = lo + 2 * (hi - lo) / 3;
    else ts[0] = lo, ts[1] = lo + (hi - lo) / 2, ts[2] = hi;
    // A null bound skips the evaluations and takes the same way out as a failed one: max_step
    // becomes RES_linear and the caller's message is reported.
    bool ok = lo != NULL_DOUBLE && hi != NULL_DOUBLE;
    for (int i = 0; i < 3 && ok; ++i) {
        const int status = QCU_cvec_at_parm(&c, nullptr, 0, ts[i], curve);
        if (status == 4) ok = false;
        else P[i] = c.pvec;
    }
    if (!ok) {
        constraints->max_step = RES_linear();
        ERR_report(module_name, label, routine, ERR_warning, 0, message);
        return;
    }
    auto len = [](vector a, vector b) { return std::sqrt(dot(a - b, a - b)); };
    double estimate;
    // The factor 0.08325 is close to a quarter of a third, so the closed estimate is about a
    // quarter of the mean chord: three chords of 10 give 2.4975. The open forms take a quarter of
    // the longest chord, and the one between middle and end counts only with three_way.
    if (closed) estimate = 0.08325 * (len(P[0], P[1]) + len(P[1], P[2]) + len(P[2], P[0]));
    else if (three_way) estimate = 0.25 * std::max({len(P[0], P[1]), len(P[1], P[2]), len(P[2], P[0])});
    else estimate = 0.25 * std::max(len(P[0], P[1]), len(P[0], P[2]));
    constraints->max_step = std::max(RES_linear(), estimate);
}

void MAR__base_constraints(MAR_constraints* constraints, MAR_controls* controls)
{
    // In these constraints 0 means that there is no such limit, so without controls the angle
    // alone restrains the step.
    if (controls == nullptr) {
        *constraints = {0.0, std::sin(0.4), 0.0};
        return;
    }
    constraints->chordal_tol = controls->chordal_tol == NULL_DOUBLE ? 0.002 * RES_size() : controls->chordal_tol;
    constraints->sin_angular_tol = std::sin(MAR__angular_limit(controls));
    // This may still be NULL_DOUBLE; set_constraints then replaces it with a length taken from
    // three points of the curve.
    constraints->max_step = controls->max_step;
}

// The answer is a step in the curve's parameter, so each length is divided by the speed, the size
// of the first derivative. It starts from base and every active limit can only lower it. A circle
// of radius 10 run by angle has speed 10 and R = 100 / 10 = 10; a chordal tolerance of 0.1 then
// gives sqrt(19.9 * 0.1) / 20, about 0.07.
double MAR__curvature_estimate(const MAR_constraints* constraints, node* curve, double t, double tol, double base,
                               double failed_base, bool any_usable_result, bool chordal_needs_speed)
{
    vector d[3];
    cvec at{};
    const int status = QCU_cvec_at_parm(&at, d, 2, t, curve);
    const bool usable = status == 0 || (any_usable_result && status == 3);
    double R = 0.0, speed = 0.0;
    if (!usable || MAR__vector_short(d[1], tol)) {
        // R and speed stay 0 on this path, so with a tolerance of zero or more none of the limits
        // below applies, nothing is divided by the zero speed, and failed_base is the answer.
        base = failed_base;
    } else {
        speed = std::sqrt(dot(d[1], d[1]));
        const vector u = (1.0 / speed) * d[1];
        const double d2_sq = dot(d[2], d[2]);
        const vector across = cross(d[2], u);
        const double ap = RES_angular();
        // A second derivative that is negligible, or parallel to the tangent within the angular
        // precision, shows no bending. R then stays 0, which switches off the angular and chordal
        // limits but leaves max_step in force.
        if (!(d2_sq <= tol * tol) && !(dot(across, across) <= d2_sq * dot(u, u) * ap * ap)) {
            const vector perpendicular = d[2] - dot(d[2], u) * u;
            const double p = std::sqrt(dot(perpendicular, perpendicular));
            if (p > 0.0) R = speed * speed / p;
        }
    }
    double result = base;
    if (constraints->sin_angular_tol != 0.0 && R > tol)
        result = std::min(result, R * constraints->sin_angular_tol / speed);
    const double c = constraints->chordal_tol;
    // The root is half the chord that stands off a circle of radius R by c, and half of that is
    // used. Without c < 2 * R the value under the root could turn negative.
    if (c != 0.0 && R > tol && c < 2 * R && (!chordal_needs_speed || speed > tol))
        result = std::min(result, std::sqrt((2 * R - c) * c) / (2 * speed));
    if (constraints->max_step != 0.0 && speed > tol) result = std::min(result, constraints->max_step / speed);
    return result;
}

bool MAR__break_limit_applies(const MAR_constraints* constraints)
{
    // Any chordal tolerance makes the breaks count, but an angular one does so only when finer
    // than 30 degrees, whose sine is 0.5. The default sin(0.4), about 0.39, passes.
    return constraints->chordal_tol != 0.0 ||
           (constraints->sin_angular_tol != 0.0 && constraints->sin_angular_tol < 0.5);
}

// ------------------------------------------------------------------ split parameters

void collect_split_parms(double* array, const CU_TREE_s* tree, int* count, int branch)
{
    // The walk goes through the lower child, then the node's own split, then the higher child, so
    // an ordered tree yields its parameters in ascending order, as the scans in estimate_step
    // need. They are appended after what the array already holds.
    const int n = tree->n_branches;
    const auto* split = tree->split_parms;
    const auto* lo_children = tree->branch_lo_children;
    const auto* hi_children = tree->branch_hi_children;
    if (split == nullptr || lo_children == nullptr || hi_children == nullptr) return;
    // The shortest of the arrays sets the limit, so an index that passes the range test can be
    // read from all three.
    const int limit = std::min({n, DS_variable_length(split), DS_variable_length(lo_children),
                                DS_variable_length(hi_children)});
    // An explicit stack bounded by the branch count: a damaged tree ends the
    // walk instead of looping.
    int stack[64];
    int depth = 0;
    int visited = 0;
    int b = branch;
    while ((b >= 0 && b < limit) || depth > 0) {
        // Each turn pushes or pops one branch, so a sound tree of n branches takes 2n turns and is
        // never cut short by this bound.
        if (++visited > 2 * limit + 2) return;
        if (b >= 0 && b < limit) {
            if (depth == 64) return;
            stack[depth++] = b;
            const int low = lo_children->values[b];
            // Index 0 is the root the caller starts from and cannot be a child, so zero, like a
            // negative value, means that there is no child here.
            b = low > 0 ? low : -1;
            continue;
        }
        b = stack[--depth];
        // The caller has already stored lo, so *count - 1 is the number of splits written.
        // Stopping at the limit keeps the last slot of the n_branches + 2 entries free for hi.
        if (*count - 1 >= limit) return;
        array[(*count)++] = split->values[b];
        const int high = hi_children->values[b];
        b = high > 0 ? high : -1;
    }
}

namespace {

// ------------------------------------------------------------------ the march

struct general_march : MAR_curve_march {
    double* breaks = nullptr;
    int n_breaks = 0;
    double largest_step = NULL_DOUBLE;

    // The march's own steps in `MAR__run_passes`.
    static constexpr bool halve_second_step = true;
    void plan_pass(MAR_controls* controls);
    double step_limit(double remaining) const { return std::min(std::fabs(remaining), largest_step); }
    double settle(double limit);
    void take_ratio(double ratio);
    void move_on();
    bool reached_end(int n_steps, double remaining) const
    {
        // While n_steps is 1 the answer is false even if nothing remains.
        return n_steps != 1 && std::fabs(remaining) <= RES_angular();
    }
};

// The derivative is kept in the direction of the parameter, while the tangent is multiplied by the
// sense and so points along the march. Status 1 leaves both zero and lets the march go on with the
// point alone; status 4 sets failed, which makes make_step give up.
void evaluate_trial(general_march& m)
{
    MAR_march_state& s = m.state;
    vector d[2];
    const int status = QCU_cvec_at_parm(&m.trial, d, 1, m.trial.t, m.curve);
    if (status == 0 || status == 2 || status == 3) {
        s.trial_derivative = d[1];
        s.trial_tangent = s.sense * MAR__unit(d[1]);
    } else if (status == 1) {
        ERR_report(module_name, file_label, "make_step", ERR_warning, 0, "Unable to get end tangent for step");
        s.trial_derivative = s.trial_tangent = {0.0, 0.0, 0.0};
    } else if (status == 4) {
        ERR_report(module_name, file_label, "make_step", ERR_warning, 0, "Failed to calculate end of step");
        s.trial_derivative = s.trial_tangent = {0.0, 0.0, 0.0};
        m.failed = true;
    }
}

void set_constraints(MAR_constraints* constraints, general_march& m, MAR_controls* controls)
{
    MAR__base_constraints(constraints, controls);
    if (controls == nullptr) return;
    if (constraints->max_step == NULL_DOUBLE)
        MAR__three_point_step(constraints, m.curve, m.closed, m.lo, m.hi, "set_constraints", file_label,
                              "QCU failure set step limit to default\n", false);
    // Clearing the flag lets plan_pass carry its suggestion on from pass to pass until the
    // controls are changed again.
    controls->changed = 0;
}

double estimate_step(bool* new_estimate, general_march& m, bool fresh, double previous)
{
    const MAR_march_state& s = m.state;
    const double ap = RES_angular();
    double break_limit = NULL_DOUBLE;
    if (MAR__break_limit_applies(&m.constraints) && m.n_breaks >= 2) {
        const double* b = m.breaks;
        const int n = m.n_breaks;
        double t = m.current.t;
        // The parameter is brought into the range of the breaks so that one lies ahead. Forwards,
        // the last break counts as the first: with breaks 0, 4, 10 and period 10, t = 10 becomes 0
        // and the next break is 4 away. Backwards, t = 0 becomes 10. The cap of ten shifts ends
        // the loop whatever the values are.
        if (m.closed && s.period != NULL_DOUBLE && s.period > 0.0) {
            for (int shifts = 0; shifts < 10; ++shifts) {
                if (s.sense > 0) {
                    if (t < b[0]) t += s.period;
                    else if (!(t < b[n - 1] - ap)) t -= s.period;
                    else break;
                } else {
                    if (t > b[n - 1]) t -= s.period;
                    else if (!(t > b[0] + ap)) t += s.period;
                    else break;
                }
            }
        }
        // The angular precision passes over the break the march is standing on, which would
        // otherwise give a step of almost zero.
        if (s.sense > 0) {
            for (int i = 0; i < n; ++i)
                if (b[i] > t + ap) {
                    break_limit = std::fabs(t - b[i]);
                    break;
                }
        } else {
            for (int i = n - 1; i >= 0; --i)
                if (b[i] < t - ap) {
                    break_limit = std::fabs(t - b[i]);
                    break;
                }
        }
    }
    double result;
    if (!fresh && previous != NULL_DOUBLE) {
        result = previous;
        *new_estimate = false;
    } else {
        // A curve that sets no limit gets a parameter step of 1.0, and one whose derivatives
        // cannot be used gets 0.01.
        result = MAR__curvature_estimate(&m.constraints, m.curve, m.current.t, s.tol, 1.0, 0.01, false, false);
        *new_estimate = true;
    }
    // The step stops at the next break rather than running over it. This also holds for a
    // suggestion carried over from the last step, which then counts as a new estimate.
    if (break_limit != NULL_DOUBLE && break_limit <= result) {
        result = break_limit;
        *new_estimate = true;
    }
    return result;
}

double chord_deviation(const MAR_march_state& s, bool* ok)
{
    const vector difference = s.trial->pvec - s.current->pvec;
    const vector chord = MAT_normalise_scaled(difference);
    const double third = s.step / 3;
    const vector D0 = third * s.current_derivative, D1 = third * s.trial_derivative;
    const vector a = cross(chord, D0), b = cross(chord, D1);
    *ok = true;
    // The chord must not run against the tangent at either end. Points that nearly coincide are
    // exempt, because their chord has no reliable direction.
    if (!MAR__vector_short(difference, s.tol) &&
        (dot(chord, s.current_tangent) < 0.0 || dot(chord, s.trial_tangent) < 0.0))
        *ok = false;
    return std::max(std::sqrt(dot(a, a)), std::sqrt(dot(b, b)));
}

// Cuts the trial step onto the first discontinuity ahead of `current`;
// true when it did. The nearest record beyond the angular precision is
// taken, not the list's first: a step that starts on a kink lists that kink
// first, and a step across the seam of a periodic curve lists the far
// scan's records first.
bool cut_at_discontinuity(general_march& m)
{
    MAR_march_state& s = m.state;
    QCU_discontinuity_list list{};
    const double t0 = m.current.t, t1 = m.current.t + s.step;
    if (QCU_reg_discontinuities(&list, m.curve, 0, 1, t0, t1, false) != 0 || list.count == 0) {
        QCU_free_discontinuities(&list);
        return false;
    }
    const double ap = RES_angular();
    double found = NULL_DOUBLE;
    int seen = 0;
    for (const QCU_discontinuity* d = list.head; d != nullptr && seen < list.count; d = d->next, ++seen) {
        if (!(std::fabs(d->parameter - t0) > ap)) continue;
        if (found == NULL_DOUBLE || std::fabs(d->parameter - t0) < std::fabs(found - t0)) found = d->parameter;
    }
    QCU_free_discontinuities(&list);
    if (found == NULL_DOUBLE) return false;
    double step = found - t0;
    // On a closed curve the discontinuity may lie across the seam, where the plain difference has
    // the wrong sign: going forwards from 9 to 1 with period 10 it is -8, though the way is 2.
    if (m.closed && s.period != NULL_DOUBLE) step = MAR__make_in_range(step, s.sense, s.period);
    // The point alone (answer 1) leaves the derivative zero, as for a trial:
    // the step ends on the discontinuity with a zero tangent.
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    cvec at{};
    // The evaluation takes the side the march comes from, so the errors are measured against the
    // tangent of the stretch just walked; move_on asks for the opposite side. Nothing in the state
    // has changed yet, so a failure here leaves the trial as it was.
    if (QCU_handed_cvec_at_parm(&at, d, 1, found, m.curve, s.sense < 0) == 4) return false;
    s.step = step;
    m.trial = at;
    m.trial.t = found;
    s.trial_derivative = d[1];
    s.trial_tangent = s.sense * MAR__unit(d[1]);
    s.at_discontinuity = 1;
    return true;
}

// The answer is the largest ratio of an error to its tolerance, and above 1 the step is too long.
// An error that is wanted but has no tolerance is measured for the report without setting a ratio
// of its own, except that a chord turned against a tangent counts as at least 2.
double check_step(general_march& m, bool inner)
{
    MAR_march_state& s = m.state;
    MAR_step_errors& e = m.errors;
    const MAR_constraints& c = m.constraints;
    e = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    // Points that coincide have no usable chord, so all errors are 0 and the ratio of 0.5 asks for
    // a longer step.
    if (MAR__points_coincide(s.current->pvec, s.trial->pvec, s.tol)) {
        e = {0.0, 0.0, 0.0};
        return 0.5;
    }
    const vector difference = s.trial->pvec - s.current->pvec;
    double r = MAR__length_ratio(&m, difference);
    if (c.sin_angular_tol != 0.0 || m.wanted[1]) {
        const vector chord = MAR__unit(difference);
        if (MAR__vector_short(s.current_tangent, s.tol) || MAR__vector_short(s.trial_tangent, s.tol))
            e.sine = 0.0;
        else
            e.sine = MAR__find_sin_atol(s.current_tangent, s.trial_tangent, chord, s.tol, nullptr);
        if (c.sin_angular_tol != 0.0) {
            const double ra = e.sine / c.sin_angular_tol;
            if (ra > r) r = ra;
            // After a cut the shorter step is measured again with inner set, which prevents a
            // second cut and keeps the recursion one level deep. The floor of 1.0 keeps a step
            // that ends on a corner from being judged short and grown past it.
            if (ra > 1.0 && !inner && type_of(m.curve) == B_CURVE_nt && cut_at_discontinuity(m))
                return std::max(1.0, check_step(m, true));
        }
    }
    if (c.chordal_tol != 0.0 || m.wanted[0]) {
        bool ok = true;
        e.chordal = chord_deviation(s, &ok);
        // A step across a corner fails the chord (its chord turns against
        // the tangent beyond it) as it fails the angle: it is cut onto the
        // corner here too, or a march without an angle tolerance would
        // close in on the corner in ever shorter steps and step over it.
        const bool too_long = !ok || (c.chordal_tol != 0.0 && e.chordal > c.chordal_tol);
        if (too_long && !inner && type_of(m.curve) == B_CURVE_nt && cut_at_discontinuity(m))
            return std::max(1.0, check_step(m, true));
        if (!ok) r = std::max(r, 2.0);
        // Chordal error grows roughly with the square of the step, so its ratio enters as a root.
        // An error of 0.04 against a tolerance of 0.01 gives 2: half the step leaves about a
        // quarter of the error.
        if (c.chordal_tol != 0.0 && e.chordal / c.chordal_tol > r * r) return std::sqrt(e.chordal / c.chordal_tol);
    }
    return r;
}

double make_step(general_march& m, double limit, bool fresh)
{
    MAR_march_state& s = m.state;
    const double eps = RES_relative;
    s.at_discontinuity = 0;
    // A step of zero is not evaluated; check_step then works on the trial already in place.
    if (std::fabs(s.step) > eps) {
        evaluate_trial(m);
        if (m.failed) return 0.0;
    }
    bool shrunk = false;
    int grown = 0;
    for (;;) {
        const double r = check_step(m, false);
        // A zero step or a zero ratio ends the loop at once, since neither can be scaled. The
        // answer is the inverse of the ratio, or 0 where the ratio itself is zero.
        if (std::fabs(s.step) <= eps || std::fabs(r) <= eps) return std::fabs(r) > eps ? 1 / r : 0.0;
        if (MAR__step_settled(&s, r, limit, shrunk, grown)) return 1 / r;
        MAR__resize_step(&s, r, limit, fresh, &shrunk, &grown);
        // The resized step need not end on the discontinuity any more, so the mark goes before the
        // new trial is evaluated; check_step sets it again if it cuts once more.
        s.at_discontinuity = 0;
        evaluate_trial(m);
        if (m.failed) return 0.0;
    }
}

void general_march::plan_pass(MAR_controls* controls)
{
    // Changed controls discard the old suggestion, because it was settled under other tolerances.
    // Otherwise the suggestion is kept and only the next break can shorten it.
    if (controls != nullptr && controls->changed) {
        set_constraints(&constraints, *this, controls);
        suggestion = estimate_step(&fresh, *this, true, NULL_DOUBLE);
    } else {
        suggestion = estimate_step(&fresh, *this, false, suggestion);
    }
}

double general_march::settle(double limit) { return make_step(*this, limit, fresh); }

void general_march::take_ratio(double ratio)
{
    suggestion = MAR__next_suggestion(ratio, state.step);
    fresh = false;
}

void general_march::move_on()
{
    MAR_march_state& s = state;
    double t = trial.t;
    // At the seam the parameter is put on the side from which the march goes on: backwards,
    // reaching lo continues from hi, so that the parameters still to come stay within the range.
    if (closed && RES_equal_relative(t, lo)) t = s.sense > 0 ? lo : hi;
    current = trial;
    current.t = t;
    s.current_tangent = s.trial_tangent;
    s.current_derivative = s.trial_derivative;
    if (s.at_discontinuity) {
        // The point alone (answer 1) gives a zero derivative on the far side.
        vector d[2] = {{0, 0, 0}, {0, 0, 0}};
        cvec at{};
        // If the far side cannot be evaluated, the tangent and derivative of the near side, copied
        // above, stay in use.
        if (QCU_handed_cvec_at_parm(&at, d, 1, t, curve, s.sense > 0) != 4) {
            s.current_derivative = d[1];
            s.current_tangent = s.sense * MAR__unit(d[1]);
        }
        s.at_discontinuity = 0;
    }
}

}  // namespace

// ------------------------------------------------------------------ controller

void MAR__general_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                          const MAR_result_request* result_request, const MAR_step_request* step_request,
                          MAR_external external, void* user_data)
{
    general_march m;
    MAR_march_state& s = m.state;
    MAR__start_curve_march(&m, start);
    const int klass = QCU_classify_curve(m.curve);
    m.closed = klass == QCU_periodic || klass == QCU_closed;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, m.curve);
    m.lo = space.range.low;
    m.hi = space.range.high;
    s.period = m.closed ? m.hi - m.lo : NULL_DOUBLE;

    QCU_parameterise_cvec(start, 1);
    double t0 = start->t;
    if (m.closed && t0 != NULL_DOUBLE && RES_equal_relative(t0, m.lo)) t0 = s.sense > 0 ? m.lo : m.hi;
    QCU_parameterise_cvec(end, 1);
    double t1 = end->t;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) {
        const bounded_curve piece{start, end};
        ERR_report(module_name, file_label, "MAR__general_control", ERR_severe, 0,
                   "Failed to parameterise start or end of $bounded_curve", static_cast<const void*>(&piece));
        return;
    }
    double remaining, largest_step;
    // Coinciding ends on a closed curve mean a full turn, not an empty piece. The end may then lie
    // outside the range: from 2 backwards with period 10, remaining is -10 and t1 is -8.
    if (m.closed && MAR__points_coincide(start->pvec, end->pvec, s.tol)) {
        remaining = s.sense * s.period;
        t1 = t0 + remaining;
    } else if (m.closed) {
        remaining = MAR__make_in_range(t1 - t0, s.sense, s.period);
    } else {
        remaining = t1 - t0;
    }
    // The cap is half the way, and on a closed curve also 0.4 of the period, so that no step spans
    // half a turn. With period 10, a full turn gives min(4, 5) = 4 and a stretch of 6 gives 3.
    if (m.closed) largest_step = std::min(0.4 * s.period, 0.5 * std::fabs(remaining));
    else largest_step = 0.5 * std::fabs(remaining);

    // Break parameters: lo, the tree's split parameters, hi.
    double stack_array[stack_breaks];
    DS_block_scope heap_breaks;
    m.breaks = stack_array;
    if (type_of(m.curve) == B_CURVE_nt) {
        auto* b = reinterpret_cast<B_CURVE_s*>(m.curve);
        if (b->data == nullptr || b->data->tree == nullptr) CNS_ensure_curve_tree(m.curve, 7);
        const CU_TREE_s* tree = b->data != nullptr ? b->data->tree : nullptr;
        const int n_branches = tree != nullptr && tree->n_branches > 0 ? tree->n_branches : 0;
        // The two extra entries are lo and hi, so eight branches still fit on the stack and nine
        // need the workspace, which heap_breaks releases on every return.
        if (n_branches + 2 > stack_breaks) {
            m.breaks = static_cast<double*>(DS_alloc((n_branches + 2) * static_cast<int>(sizeof(double)), 2, nullptr));
            heap_breaks.reset(m.breaks);
        }
        m.breaks[m.n_breaks++] = m.lo;
        if (n_branches > 0) collect_split_parms(m.breaks, tree, &m.n_breaks, 0);
        m.breaks[m.n_breaks++] = m.hi;
    } else {
        // Another type of curve is reported but still marched, with its range ends as the only
        // breaks.
        ERR_report(module_name, file_label, "MAR__general_control", ERR_warning, 0,
                   "Unexpected curve type in MAR__general_control");
        m.breaks[m.n_breaks++] = m.lo;
        m.breaks[m.n_breaks++] = m.hi;
    }

    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    MAR__merge_requests(m.wanted, result_request, step_request);

    // The point alone (answer 1) leaves the start derivative zero, not
    // whatever the stack held: a zero start tangent, as for a trial.
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    // The start is evaluated on the side the march enters, so a piece that begins on a kink sets
    // out with the tangent ahead of it.
    if (QCU_handed_cvec_at_parm(&m.current, d, 1, t0, m.curve, s.sense > 0) == 4) {
        ERR_report(module_name, file_label, "MAR__general_control", ERR_warning, 0, "Failed to calculate end of step");
        return;
    }
    m.current.curve = m.curve;
    m.current.t = t0;
    s.current_derivative = d[1];
    s.current_tangent = s.sense * MAR__unit(d[1]);
    result->n_steps = 0;
    MAR_pass_loop loop{result, controls, result_request, file_label, "MAR__general_control"};
    m.largest_step = largest_step;
    // plan_pass sets constraints only when there are controls, so without them the defaults and
    // the first suggestion have to be made here, before the passes run.
    if (controls == nullptr) {
        set_constraints(&m.constraints, m, nullptr);
        m.suggestion = estimate_step(&m.fresh, m, true, NULL_DOUBLE);
    }
    MAR__run_passes(m, loop, ring, step_request, external, user_data, remaining, t0, t1);
}

int MAR__sense_of(const node* curve)
{
    // Curve types without a case below, and any sense character other than '-', count as forward.
    char sense = '+';
    switch (type_of(curve)) {
    case B_CURVE_nt: sense = reinterpret_cast<const B_CURVE_s*>(curve)->sense; break;
    case SP_CURVE_nt: sense = reinterpret_cast<const SP_CURVE_s*>(curve)->sense; break;
    case PE_CURVE_nt: sense = reinterpret_cast<const PE_CURVE_s*>(curve)->sense; break;
    default: break;
    }
    return sense == '-' ? -1 : 1;
}
