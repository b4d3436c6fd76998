// Marches of lines, circles and ellipses in closed form: each candidate is
// computed exactly from the curve's data and the step follows from the
// controls by formulas.
//
// Invariants:
// - Every controller runs the shared controller loop: step 0 offers the
//   start point, every later candidate lies one allowed step beyond the last
//   accepted point or is the end cvec itself, and the loop ends at the end,
//   on the external's stop, on bad controls or at the step cap.
// - Circle and ellipse parameters of candidates stay folded into [0, 2 pi);
//   the continuous parameter runs on from the start without folding.
// - The ellipse carries sin t and cos t from step to step by angle addition.
// - A buffer never holds more than 5001 points: its first chunk is sized
//   from the step count but capped there.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_ANALYTIC";
constexpr double two_pi = 2.0 * std::numbers::pi;
// One more than the step cap, because a march of n steps has n + 1 points.
constexpr int buffer_capacity_cap = MAR_step_cap + 1;

// Any character other than '+' counts as the reversed sense, so the result is 1 or -1 and can be
// used directly as a factor.
int sense_of(char sense) { return sense == '+' ? 1 : -1; }

// Compares squared lengths, which saves a square root. Components below RES_small are set to 0
// first, so rounding noise alone cannot separate two points even when tol is 0.
bool coincident(vector a, vector b, double tol)
{
    auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const vector d = a - b;
    const vector s{snap(d.x), snap(d.y), snap(d.z)};
    return dot(s, s) <= tol * tol;
}

// Brings a circle or ellipse parameter into the base period; the 1 asks for the positive range
// whatever the sense of the march.
double fold(double t) { return MAR__make_in_range(t, 1, two_pi); }

// -------------------------------------------------------------- the kinds

// A line: the parameter is the distance along the unit direction.
struct line_kind {
    LINE_s* line = nullptr;
    int sense = 1;
    double t_end = 0.0;
    cvec end{};
    double limit = 0.0;  // 0: no limit
    // Parameter of the last accepted point. A rejected candidate leaves it alone, so the next try
    // starts from the same place.
    double current_t = 0.0;
    double dt = 0.0;
    bool degenerate = false;
    double tol = 0.0;

    // Without controls, limit stays 0 and the whole line is one step. A null max_step selects a
    // tenth of the model size, while an explicit 0 means no limit. Clearing changed marks these
    // values as taken up, so they are not derived again on every pass.
    void derive_limits(MAR_controls* controls)
    {
        if (controls == nullptr) return;
        limit = controls->max_step == NULL_DOUBLE ? 0.1 * RES_size() : controls->max_step;
        controls->changed = 0;
    }
    // Each candidate is measured from current_t. With limit 2 on a line from 0 to 5 the accepted
    // points are 0, 2, 4 and 5, the last with dt 1. Halving works on the dt of the rejected
    // candidate, not on the limit: if 5 is rejected, 4.5 is offered next, and after its acceptance
    // the full limit applies again.
    void candidate(cvec* c, bool halve, bool at_start)
    {
        double t;
        if (at_start) {
            dt = 0.0;
            t = current_t;
        } else if (halve) {
            dt *= 0.5;
            t = current_t + sense * dt;
        } else {
            // Distance still to go, positive in the direction of travel for either sense. When it
            // fits in one step the end cvec is copied rather than computed, so the march closes on
            // its exact point and parameter.
            const double remaining = sense * (t_end - current_t);
            if (limit == 0.0 || remaining <= limit) {
                dt = std::fabs(t_end - current_t);
                *c = end;
                c->curve = reinterpret_cast<node*>(line);
                return;
            }
            dt = limit;
            t = current_t + sense * dt;
        }
        QCU_set_cvec(c, reinterpret_cast<node*>(line), line->pvec + t * line->direction, t);
    }
    // A chord on a line leaves no gap and turns no angle. The parameter is a distance along a unit
    // direction, so dt is already the step length.
    MAR_step_errors errors(const cvec*) const { return {0.0, 0.0, dt}; }
    vector tangent(const cvec*) const { return sense * line->direction; }
    bool curvature(vector* k, const cvec*) const
    {
        *k = {0.0, 0.0, 0.0};
        return true;
    }
    double continuous(const cvec* c) const { return c->t; }
    // Testing the parameter instead of the point is enough here because it measures distance. The
    // first-step flag is not needed: a line cannot come back to its start as a closed circle does.
    bool accept(const cvec* c, bool)
    {
        current_t = c->t;
        return std::fabs(c->t - t_end) <= tol;
    }
};

// A circle: parameter angles folded into [0, 2 pi).
struct circle_kind {
    CIRCLE_s* circle = nullptr;
    int sense = 1;
    vector x{}, y{};
    cvec end{};
    // Used as it stands until changed controls bring a call of derive_limits.
    double angle = 0.4;
    // Unsigned angle from the last accepted point to the end. It shrinks in accept, by the dt
    // really taken, so halved steps are accounted for correctly.
    double remaining = 0.0;
    double travelled = 0.0;
    double t_start = 0.0;
    double current_t = 0.0;
    double dt = 0.0;
    bool degenerate = false;
    double tol = 0.0;

    vector point_at(double t) const
    {
        return circle->centre + circle->radius * (std::cos(t) * x + std::sin(t) * y);
    }
    void derive_limits(MAR_controls* controls) { angle = MAR__circle_step_angle(circle, controls); }
    // dt is an unsigned turn and sense gives its direction. With angle 0.4 and 1.0 to go, the
    // steps are 0.4, 0.4 and 0.2. The last one copies the end cvec, so it keeps the parameter of
    // the end as given instead of a folded sum.
    void candidate(cvec* c, bool halve, bool at_start)
    {
        double t;
        if (at_start) {
            dt = 0.0;
            t = current_t;
        } else if (halve) {
            dt *= 0.5;
            t = fold(current_t + sense * dt);
        } else if (angle >= remaining) {
            dt = remaining;
            *c = end;
            c->curve = reinterpret_cast<node*>(circle);
            return;
        } else {
            dt = angle;
            t = fold(current_t + sense * dt);
        }
        QCU_set_cvec(c, reinterpret_cast<node*>(circle), point_at(t), t);
    }
    // All three values follow from dt, so candidate must run first. They are the height of the arc
    // over its chord, the sine of the tangent's turn and the chord length. For radius 10 and dt
    // 0.4 they are about 0.199, 0.389 and 3.97. The turn is held at a quarter because the sine
    // would fall again beyond it and make a larger turn look smaller.
    MAR_step_errors errors(const cvec*) const
    {
        const double R = circle->radius;
        return {R * (1.0 - std::cos(dt / 2)), std::sin(std::min(dt, std::numbers::pi / 2)), 2 * R * std::sin(dt / 2)};
    }
    vector tangent(const cvec* c) const { return sense * (-std::sin(c->t) * x + std::cos(c->t) * y); }
    // The vector points from the curve to the centre with length 1/R. It does not depend on sense,
    // since reversing the direction of travel leaves curvature unchanged.
    bool curvature(vector* k, const cvec* c) const
    {
        *k = (-1.0 / circle->radius) * (std::cos(c->t) * x + std::sin(c->t) * y);
        return true;
    }
    // travelled covers accepted steps only, so the dt of the candidate on offer is added. With a
    // start at 6.0, 0.8 travelled and dt 0.4 this gives 7.2, while the folded c->t is about 0.917.
    double continuous(const cvec*) const { return t_start + sense * (travelled + dt); }
    // The first accepted point is the start. On a full circle it coincides with the end, so
    // without the first test such a march would stop before it had moved.
    bool accept(const cvec* c, bool first)
    {
        current_t = c->t;
        travelled += dt;
        remaining -= dt;
        return !first && coincident(c->pvec, end.pvec, tol);
    }
};

}  // namespace

// The working data of an ellipse march.
struct MAR_ellipse_data {
    // Radii with the squares and products that the limit and error formulas use at every step,
    // computed once by fill_ellipse_data. R1R2_sq is the square of the product R1R2.
    double R1, R2;
    int sense;
    double R1_sq, R2_sq, R1R2, R1R2_sq;
};

// A zero sin_angular, chordal_angle or length_angle means that limit is absent. sin_angular bounds
// the turn of the tangent, which depends on the place on the ellipse and is solved for at each
// step. The other two are fixed parameter angles, stored with their sines and cosines.
struct MAR_ellipse_limits {
    double sin_angular;
    double chordal_angle, sin_chordal, cos_chordal;
    double length_angle, sin_length, cos_length;
};

// One step: sine and cosine at its start, of the signed parameter change, and at its far end.
// ellipse_find_dt_limit reads the first pair and writes only the second, so the caller must fill
// the third before asking for errors or a tangent.
struct MAR_ellipse_step {
    double sin_t, cos_t;
    double sin_dt, cos_dt;
    double sin_next, cos_next;
};

// Declared ahead of their bodies because the methods of ellipse_kind call them.
void MAR__ellipse_limits(MAR_ellipse_limits* limits, const MAR_ellipse_data* data, MAR_controls* controls);
double ellipse_find_dt_limit(MAR_ellipse_step* step, const MAR_ellipse_data* data, const MAR_ellipse_limits* limits);
void MAR__ellipse_step_errors(MAR_step_errors* errors, const MAR_ellipse_step* step, const MAR_ellipse_data* data,
                              const bool wanted[3]);

namespace {

// An ellipse: sin and cos of the current parameter carried by angle
// addition.
struct ellipse_kind {
    ELLIPSE_s* ellipse = nullptr;
    int sense = 1;
    vector x{}, y{};
    cvec end{};
    MAR_ellipse_data data{};
    MAR_ellipse_limits limits{};
    MAR_ellipse_step step{};
    double remaining = 0.0;
    // Signed here, unlike in circle_kind, because dt carries the sense itself; remaining is
    // unsigned in both.
    double travelled = 0.0;
    double t_start = 0.0;
    double current_t = 0.0;
    double dt = 0.0;
    bool degenerate = false;
    bool wanted[3] = {false, false, false};
    double tol = 0.0;

    vector point_at(double s, double c) const
    {
        return ellipse->centre + (data.R1 * c) * x + (data.R2 * s) * y;
    }
    void derive_limits(MAR_controls* controls) { MAR__ellipse_limits(&limits, &data, controls); }
    // Keeps dt and its sine and cosine in agreement. Changing dt alone would move the point by the
    // old angle.
    void set_dt_exact(double value)
    {
        dt = value;
        step.sin_dt = std::sin(dt);
        step.cos_dt = std::cos(dt);
    }
    // Fills all of step as well as the cvec, and errors and tangent then read step, so they
    // describe only the latest candidate. dt is signed: halving keeps its direction, and only the
    // clipped last step has to apply sense again.
    void candidate(cvec* c, bool halve, bool at_start)
    {
        // Taken afresh from the accepted parameter, so a rejected candidate leaves nothing behind
        // and angle addition spans a single step.
        step.sin_t = std::sin(current_t);
        step.cos_t = std::cos(current_t);
        if (at_start) {
            set_dt_exact(0.0);
        } else if (halve) {
            set_dt_exact(dt * 0.5);
        } else {
            ellipse_find_dt_limit(&step, &data, &limits);
            // The angle is read back from the sine and cosine that move the point, so the
            // parameter and the position describe the same turn.
            dt = std::atan2(step.sin_dt, step.cos_dt);
            if (std::fabs(dt) >= remaining) {
                set_dt_exact(sense * remaining);
                *c = end;
                c->curve = reinterpret_cast<node*>(ellipse);
                // The end is copied, not reached by addition, so its sine and cosine come from its
                // own parameter. Without them tangent and errors would still use the far end of an
                // earlier candidate.
                step.sin_next = std::sin(c->t);
                step.cos_next = std::cos(c->t);
                return;
            }
        }
        step.sin_next = step.sin_t * step.cos_dt + step.cos_t * step.sin_dt;
        step.cos_next = step.cos_t * step.cos_dt - step.sin_t * step.sin_dt;
        // atan2 uses only the direction of the pair, so a small drift from unit length does not
        // reach the parameter. Its result lies between -pi and pi and needs folding.
        const double t = fold(std::atan2(step.sin_next, step.cos_next));
        QCU_set_cvec(c, reinterpret_cast<node*>(ellipse), point_at(step.sin_next, step.cos_next), t);
    }
    MAR_step_errors errors(const cvec*) const
    {
        MAR_step_errors e{};
        MAR__ellipse_step_errors(&e, &step, &data, wanted);
        return e;
    }
    vector tangent(const cvec*) const
    {
        const vector T = (-data.R1 * step.sin_next) * x + (data.R2 * step.cos_next) * y;
        return sense * MAT_normalise(T);
    }
    // False tells the loop that no curvature was computed, and it then leaves the curvature field
    // of the step as it was.
    bool curvature(vector*, const cvec*) const { return false; }
    double continuous(const cvec*) const { return t_start + (travelled + dt); }
    bool accept(const cvec* c, bool first)
    {
        current_t = c->t;
        travelled += dt;
        remaining -= std::fabs(dt);
        return !first && coincident(c->pvec, end.pvec, tol);
    }
};

// The controller loop shared by the three kinds.
template <class Kind>
void run_controller(Kind& kind, node* curve, MAR_result* result, MAR_controls* controls,
                    const MAR_result_request* result_request, const MAR_step_request* step_request,
                    MAR_external external, void* user_data)
{
    // The ring holds the current step and as many earlier ones as the request's history asks for;
    // without a request it holds no history.
    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    result->n_steps = 0;
    // Starting from accept means the first pass has no rejected step to halve and offers the start
    // point.
    int action = MAR_accept;
    bool stop = false;
    int idle = 0;
    MAR_step_errors errors{};
    for (;;) {
        MAR_step** slot = MAR__ring_current(ring);
        MAR_step* step = slot[0];
        const bool halve = MAR__halve_granted(action, result->n_steps, file_label, "MAR_control");
        step->cvec->curve = curve;
        // New limits wait while a halving is under way, since that works from the previous dt. The
        // changed flag stays set meanwhile, so they are picked up on the next ordinary pass.
        if (!halve && controls != nullptr && controls->changed) kind.derive_limits(controls);
        kind.candidate(step->cvec, halve, result->n_steps == 0);
        // Errors, tangent and continuous parameter all depend on the dt that candidate has just
        // set, so this order must hold.
        errors = kind.errors(step->cvec);
        MAR__fill_step(step, &errors, kind.tangent(step->cvec), step_request);
        vector k{};
        if (step_request != nullptr && step_request->curvature && kind.curvature(&k, step->cvec)) step->curvature = k;
        step->index = result->n_steps;
        step->parameter =
            step_request != nullptr && step_request->parameter == 0 ? kind.continuous(step->cvec) : NULL_DOUBLE;
        for (double& p : step->surface_parms) p = NULL_DOUBLE;
        action = external(controls, slot, user_data);
        // Checked straight after the external returns, because it may have altered the controls.
        // Bad controls set stop, and the candidate is then not accepted even if the external
        // agreed to it.
        if (MAR__external_controls_bad(controls, result, file_label, "MAR_control")) stop = true;
        if (action == MAR_accept && !stop) {
            // The update counts the step, so the start point is seen by accept with n_steps equal
            // to 1. Moving the update after accept would break the first-step test that closed
            // curves rely on.
            MAR__update_result(result, &errors, result_request);
            idle = 0;
            if (kind.accept(step->cvec, result->n_steps == 1)) stop = true;
            // The ring moves on only for accepted steps. A rejected candidate is overwritten in
            // its own slot and does not enter the history.
            MAR__ring_advance(ring);
        } else if (action != MAR_stop && MAR__idle_pass_cap_passed(result, &idle, stop, file_label, "MAR_control")) {
            stop = true;
        }
        if (MAR__step_cap_passed(result, file_label, "MAR_control")) stop = true;
        if (action == MAR_stop) {
            // The candidate on which the external stops still enters the count and the maxima,
            // although kind.accept is not run for it.
            MAR__update_result(result, &errors, result_request);
            break;
        }
        // A degenerate march gets exactly one pass, the one that offers the start point.
        if (stop || kind.degenerate) break;
    }
    if (kind.degenerate) {
        if (result->status == MAR_failure || result->status == MAR_too_many_steps) result->status = MAR_failure;
        // Step 0 stopped on was never accepted: no step was taken.
        if (action == MAR_stop && result->n_steps > 0) --result->n_steps;
        // A march that ends on step 0 has no maxima to write.
        if (result->n_steps == 0)
            result->chordal_error = result->angular_error = result->step_length = NULL_DOUBLE;
    } else {
        MAR__finish_result(result, stop, true);
    }
}

// Parameters of both ends; false after a failure left them null.
bool parameterise_ends(cvec* start, cvec* end)
{
    // A failure is recognised by a null parameter. The controllers then return without touching
    // the result, and the buffer functions return a null pointer.
    QCU_parameterise_cvec(start, 1);
    QCU_parameterise_cvec(end, 1);
    return start->t != NULL_DOUBLE && end->t != NULL_DOUBLE;
}

// The whole parameter distance of a circle or ellipse march.
double closed_total(const cvec* start, const cvec* end, int sense, double tol)
{
    // The difference is brought into the range that matches sense and then made unsigned. From 0
    // to pi/2 the distance is pi/2 forwards but 3 pi/2 backwards. Coincident ends mean a full
    // turn; their plain difference would be about 0 and the march would not go round.
    if (!coincident(start->pvec, end->pvec, tol)) return std::fabs(MAR__make_in_range(end->t - start->t, sense, two_pi));
    return two_pi;
}

void fill_ellipse_data(MAR_ellipse_data* data, const ELLIPSE_s* e)
{
    data->R1 = e->major_radius;
    data->R2 = e->minor_radius;
    data->sense = sense_of(e->sense);
    data->R1_sq = data->R1 * data->R1;
    data->R2_sq = data->R2 * data->R2;
    data->R1R2 = data->R1 * data->R2;
    data->R1R2_sq = data->R1_sq * data->R2_sq;
}

// The unrequested maxima of a buffer march become null.
void null_unrequested(MAR_result* result, const MAR_buffer_request* request)
{
    // The buffer functions may compute maxima that nobody asked for, so the result is cleared to
    // match the request. A null request clears all three.
    if (request == nullptr || !request->chordal_error) result->chordal_error = NULL_DOUBLE;
    if (request == nullptr || !request->angular_error) result->angular_error = NULL_DOUBLE;
    if (request == nullptr || !request->step_length) result->step_length = NULL_DOUBLE;
}

// Shared ending of the three buffer marches. A status still at MAR_failure is taken as undecided
// and becomes a normal arrival at the end; any other status is kept. The step count is one less
// than the number of points, because the start is a point but not a step.
vector* finish_buffer(MAR_result* result, MAR_point_buffer* buffer, const MAR_buffer_request* request,
                      double** parameters)
{
    if (buffer->count > MAR_step_cap) {
        result->status = MAR_too_many_steps;
        ERR_report(module_name, file_label, "MAR_buffer_control", ERR_warning, 0,
                   "$d steps is too many, stopping marching\n", buffer->count);
    } else if (result->status == MAR_failure) {
        result->status = MAR_stopped_at_end;
    }
    result->n_steps = buffer->count - 1;
    null_unrequested(result, request);
    return MAR__buffer_finish(buffer, request != nullptr && request->parameters, parameters);
}

// Allows for the start and for a shorter last step besides the whole ones. A span of 10 with limit
// 3 gives 3 whole steps and room for 5 points: 0, 3, 6, 9 and 10.
int capped_capacity(double whole_steps)
{
    // Written as a negated comparison so that NaN also takes this branch. Huge and infinite counts
    // are caught before the cast to int, which could not represent them.
    if (!(whole_steps < buffer_capacity_cap)) return buffer_capacity_cap;
    return std::min(buffer_capacity_cap, 2 + static_cast<int>(whole_steps));
}

}  // namespace

// -------------------------------------------------------------- step limits

double MAR__circle_step_angle(const CIRCLE_s* circle, MAR_controls* controls)
{
    if (controls == nullptr) return 0.4;
    const double R = circle->radius;
    // No step exceeds a quarter turn, even when every limit is switched off with 0. For each
    // control below, null selects a default and 0 means no limit.
    double angle = std::numbers::pi / 2;
    const double chordal = controls->chordal_tol == NULL_DOUBLE ? 0.002 * RES_size() : controls->chordal_tol;
    // Solves R(1 - cos(a/2)) = chordal for a. With R 10 and chordal 0.1 this is 2 acos(0.99),
    // about 0.283. A tolerance of R or more is skipped: a quarter turn stays well within it.
    if (chordal != 0.0 && chordal < R) angle = std::min(angle, 2 * std::acos(1 - chordal / R));
    const double angular = MAR__angular_limit(controls);
    if (angular != 0.0 && angular < angle) angle = angular;
    const double step = controls->max_step == NULL_DOUBLE ? std::max(R / 15, RES_linear()) : controls->max_step;
    // Solves 2R sin(a/2) = step for a. With R 10 and step 2 the angle is about 0.200, which would
    // win over the 0.283 of a chordal tolerance of 0.1. The test against 2R keeps the argument of
    // asin below 1.
    if (step != 0.0 && step < 2 * R) angle = std::min(angle, 2 * std::asin(step / (2 * R)));
    controls->changed = 0;
    return angle;
}

void MAR__ellipse_limits(MAR_ellipse_limits* limits, const MAR_ellipse_data* data, MAR_controls* controls)
{
    *limits = {};
    if (controls == nullptr) {
        // The default limits only the turn of the tangent, to 0.4. The chordal and length angles
        // stay 0 and so do not apply.
        limits->sin_angular = std::sin(0.4);
        return;
    }
    // The major radius stands in for the whole ellipse. The chord height (1 - cos(dt/2)) R1 R2 / T
    // and the chord length 2 sin(dt/2) T, with T between R2 and R1, are both largest when
    // evaluated as on a circle of radius R1, so the fixed angles hold at every place.
    const double R1 = data->R1;
    const double chordal = controls->chordal_tol == NULL_DOUBLE ? 0.002 * RES_size() : controls->chordal_tol;
    if (chordal != 0.0 && chordal < R1) {
        const double c = chordal / R1;
        // With the half angle's cosine equal to 1 - c, doubling gives 2(1 - c)^2 - 1, which is
        // this expression. For R1 10 and chordal 0.1, c is 0.01, the cosine 0.9602 and the angle
        // about 0.283.
        limits->cos_chordal = 1 - 4 * c + 2 * c * c;
        limits->sin_chordal = std::sqrt(std::max(0.0, 1 - limits->cos_chordal * limits->cos_chordal));
        limits->chordal_angle = std::atan2(limits->sin_chordal, limits->cos_chordal);
    }
    const double angular = MAR__angular_limit(controls);
    // Steps are held to a quarter of the parameter range anyway, and the sine could not express a
    // larger turn. The 0 stored here switches the test off.
    if (angular >= std::numbers::pi / 2) limits->sin_angular = 0.0;
    else limits->sin_angular = std::sin(angular);
    const double step = controls->max_step == NULL_DOUBLE ? std::max(R1 / 15, RES_linear()) : controls->max_step;
    if (step != 0.0 && step < 2 * R1) {
        limits->cos_length = 1 - step * step / (2 * R1 * R1);
        limits->sin_length = std::sqrt(std::max(0.0, 1 - limits->cos_length * limits->cos_length));
        // For a very short step the cosine rounds to 1 or close to it and the sine taken from it
        // loses its digits. It could even become 0, and a zero length_angle would read as no
        // limit. The small-angle value step / R1 keeps the limit in force.
        if (limits->sin_length < RES_angular()) {
            limits->sin_length = step / R1;
            limits->cos_length = std::sqrt(1 - limits->sin_length * limits->sin_length);
            limits->length_angle = step / R1;
        } else {
            limits->length_angle = std::atan2(limits->sin_length, limits->cos_length);
        }
    }
    controls->changed = 0;
}

// Starts from a quarter turn in the direction of sense and lets the angular, chordal and length
// limits shorten it in turn; the smallest wins. dt, sin_dt and cos_dt are replaced together so
// that they keep describing one angle.
double ellipse_find_dt_limit(MAR_ellipse_step* step, const MAR_ellipse_data* data, const MAR_ellipse_limits* limits)
{
    const int sense = data->sense;
    double dt = sense * std::numbers::pi / 2;
    step->sin_dt = sense;
    step->cos_dt = 0.0;
    const double S = limits->sin_angular;
    if (S != 0.0) {
        const double s = step->sin_t, c = step->cos_t;
        const double T2 = data->R1_sq * s * s + data->R2_sq * c * c;
        const double S2 = S * S;
        // With x = tan dt, the squared sine of the angle between the tangents at both ends is set
        // equal to S squared, which gives a x^2 + b x + c0 = 0. T2 is the squared tangent length
        // at the start. For R1 = R2 = 1 and S = 0.6 the coefficients are -0.64, 0 and 0.36, so x
        // is 0.75 or -0.75.
        const double a = S2 * T2 * (data->R1_sq * c * c + data->R2_sq * s * s) - data->R1R2_sq;
        const double b = 2 * s * c * (data->R1_sq - data->R2_sq) * S2 * T2;
        const double c0 = S2 * T2 * T2;
        double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
        const int kind = MAT_quadratic_roots(roots, a, b, c0);
        double x = NULL_DOUBLE;
        if (kind == MAT_two_roots) {
            const double r0 = roots[0], r1 = roots[1];
            // Roots of opposite sign are one ahead and one behind, and the one ahead is taken. If
            // both lie ahead the nearer is the first place where the limit is met. If both lie
            // behind, x stays null and the angular limit does not shorten the step.
            if ((r0 < 0) != (r1 < 0)) {
                x = sense * r0 > 0 ? r0 : r1;
            } else if (!(sense * r0 < 0 && sense * r1 < 0)) {
                x = sense * r0 <= sense * r1 ? r0 : r1;
            }
        } else if (kind == MAT_linear_root) {
            x = roots[0];
        } else {
            ERR_report(module_name, file_label, "ellipse_find_dt_limit", ERR_mild_internal, 0,
                       "Unable to determine next step for this ellipse\n");
        }
        if (x != NULL_DOUBLE) {
            // Turns the tangent into sine and cosine without trigonometric calls: x = 0.75 gives
            // root 1.25, cosine 0.8 and sine 0.6. The cosine is positive, so the angle lies within
            // a quarter turn. The test below still drops a root that points backwards, as a single
            // linear root may.
            const double root = std::sqrt(1 + x * x);
            const double cos_dt = 1 / root, sin_dt = x / root;
            const double candidate = std::atan2(sin_dt, cos_dt);
            if (sense * candidate > 0 && sense * candidate < sense * dt) {
                dt = candidate;
                step->sin_dt = sin_dt;
                step->cos_dt = cos_dt;
            }
        }
    }
    if (limits->chordal_angle != 0.0 && limits->chordal_angle < std::fabs(dt)) {
        dt = sense * limits->chordal_angle;
        step->sin_dt = sense * limits->sin_chordal;
        step->cos_dt = limits->cos_chordal;
    }
    if (limits->length_angle != 0.0 && limits->length_angle < std::fabs(dt)) {
        dt = sense * limits->length_angle;
        step->sin_dt = sense * limits->sin_length;
        step->cos_dt = limits->cos_length;
    }
    return dt;
}

void MAR__ellipse_step_errors(MAR_step_errors* errors, const MAR_ellipse_step* step, const MAR_ellipse_data* data,
                              const bool wanted[3])
{
    errors->chordal = errors->sine = errors->length = NULL_DOUBLE;
    // A step of no turn (step 0 among them) measures nothing: its errors
    // stay null. Steps never turn beyond a quarter, so the half angle's
    // cosine is well away from 0.
    if (!(std::fabs(step->sin_dt) > RES_relative)) return;
    // Half-angle formulas give the middle of the step without new trigonometric calls. sin_half
    // keeps the sign of sin_dt, so the middle lies on the right side of the start for either
    // sense.
    const double cos_half = std::sqrt(std::max(0.0, (step->cos_dt + 1) / 2));
    if (!(cos_half > 0.0)) return;
    const double sin_half = step->sin_dt / (2 * cos_half);
    const double s_mid = cos_half * step->sin_t + sin_half * step->cos_t;
    const double c_mid = cos_half * step->cos_t - sin_half * step->sin_t;
    // Length of the curve's derivative at the middle parameter, where the tangent is parallel to
    // the chord. For R1 2, R2 1 and a step from 0 to pi/2 it is about 1.581, the chordal error
    // about 0.370 and the length about 2.236, the square root of 5.
    const double T_mid = std::sqrt(data->R1_sq * s_mid * s_mid + data->R2_sq * c_mid * c_mid);
    if (wanted[0]) errors->chordal = (1 - cos_half) * data->R1R2 / T_mid;
    if (wanted[1]) {
        const double s0 = step->sin_t, c0 = step->cos_t, s1 = step->sin_next, c1 = step->cos_next;
        const double T0 = std::sqrt(data->R1_sq * s0 * s0 + data->R2_sq * c0 * c0);
        const double T1 = std::sqrt(data->R1_sq * s1 * s1 + data->R2_sq * c1 * c1);
        const double along = data->R1_sq * s0 * s1 + data->R2_sq * c0 * c1;
        // The cross product of the two end tangents has size |sin dt| R1 R2, and dividing by their
        // lengths leaves the sine of the turn. Their dot product, along, shows whether the turn
        // has reached a right angle. From there on the sine would fall again, so 1 is reported.
        errors->sine = along >= RES_angular() ? std::fabs(step->sin_dt) * data->R1R2 / (T0 * T1) : 1.0;
    }
    if (wanted[2]) errors->length = 2 * std::fabs(sin_half) * T_mid;
}

// -------------------------------------------------------------- controllers

void MAR__line_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                       const MAR_result_request* result_request, const MAR_step_request* step_request,
                       MAR_external external, void* user_data)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return;
    line_kind kind;
    kind.line = line;
    kind.sense = sense_of(line->sense);
    kind.t_end = end->t;
    kind.end = *end;
    kind.tol = RES_linear();
    kind.current_t = start->t;
    // An end on the start or behind it has no march along the sense. With start 5, end 2 and
    // positive sense the product is -3, so only the start point is offered.
    kind.degenerate = coincident(start->pvec, end->pvec, kind.tol) || (end->t - start->t) * kind.sense < 0;
    run_controller(kind, start->curve, result, controls, result_request, step_request, external, user_data);
}

void MAR__circle_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                         const MAR_result_request* result_request, const MAR_step_request* step_request,
                         MAR_external external, void* user_data)
{
    auto* circle = reinterpret_cast<CIRCLE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return;
    circle_kind kind;
    kind.circle = circle;
    kind.sense = sense_of(circle->sense);
    kind.x = circle->x_axis;
    // Normal cross x axis completes the frame, so growing parameters run counter-clockwise about
    // the normal.
    kind.y = cross(circle->normal, circle->x_axis);
    kind.end = *end;
    kind.tol = RES_linear();
    kind.remaining = closed_total(start, end, kind.sense, kind.tol);
    kind.t_start = kind.current_t = start->t;
    run_controller(kind, start->curve, result, controls, result_request, step_request, external, user_data);
}

void MAR__ellipse_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                          const MAR_result_request* result_request, const MAR_step_request* step_request,
                          MAR_external external, void* user_data)
{
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return;
    ellipse_kind kind;
    kind.ellipse = ellipse;
    kind.sense = sense_of(ellipse->sense);
    kind.x = ellipse->x_axis;
    kind.y = cross(ellipse->normal, ellipse->x_axis);
    kind.end = *end;
    kind.tol = RES_linear();
    // Must come before the loop, because derive_limits reads the radii from data.
    fill_ellipse_data(&kind.data, ellipse);
    // Sets the default turn limit. The zeroed limits would otherwise mean no limits at all and
    // allow quarter-turn steps until changed controls arrive.
    MAR__ellipse_limits(&kind.limits, &kind.data, nullptr);
    // Collects what the result and the step request need between them, so errors skips the square
    // roots for values nobody reads.
    MAR__merge_requests(kind.wanted, result_request, step_request);
    kind.remaining = closed_total(start, end, kind.sense, kind.tol);
    kind.t_start = kind.current_t = start->t;
    run_controller(kind, start->curve, result, controls, result_request, step_request, external, user_data);
}

// -------------------------------------------------------------- buffers

vector* MAR__line_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                         const MAR_buffer_request* request, double** parameters)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return nullptr;
    const int sense = sense_of(line->sense);
    const double tol = RES_linear();
    double limit = 0.0;
    if (controls != nullptr) {
        limit = controls->max_step == NULL_DOUBLE ? 0.1 * RES_size() : controls->max_step;
        controls->changed = 0;
    }
    const double span = std::fabs(end->t - start->t);
    MAR_point_buffer buffer{};
    // A zero limit means one step and so two points. Testing it first also avoids the division by
    // zero.
    MAR__buffer_start(&buffer, limit == 0.0 ? 2 : capped_capacity(std::floor(span / limit)));
    MAR__buffer_add(&buffer, start->pvec, start->t);
    double t = start->t, largest = 0.0;
    for (;;) {
        // An end that lies against the sense makes this negative, and the march is then a single
        // step straight to the end.
        const double remaining = sense * (end->t - t);
        if (limit == 0.0 || remaining <= limit) {
            largest = std::max(largest, std::fabs(end->t - t));
            MAR__buffer_add(&buffer, end->pvec, end->t);
            break;
        }
        t += sense * limit;
        largest = std::max(largest, limit);
        if (std::fabs(t - end->t) <= tol) {
            // This step reached the end: the end point closes the buffer.
            MAR__buffer_add(&buffer, end->pvec, end->t);
            break;
        }
        MAR__buffer_add(&buffer, line->pvec + t * line->direction, t);
        if (buffer.count > MAR_step_cap) break;
    }
    result->chordal_error = 0.0;
    result->angular_error = 0.0;
    result->step_length = largest;
    return finish_buffer(result, &buffer, request, parameters);
}

vector* MAR__circle_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                           const MAR_buffer_request* request, double** parameters)
{
    auto* circle = reinterpret_cast<CIRCLE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return nullptr;
    const int sense = sense_of(circle->sense);
    const double tol = RES_linear();
    const double angle = MAR__circle_step_angle(circle, controls);
    const double total = closed_total(start, end, sense, tol);
    const vector x = circle->x_axis, y = cross(circle->normal, circle->x_axis);
    MAR_point_buffer buffer{};
    MAR__buffer_start(&buffer, angle < total ? capped_capacity(std::floor(total / angle)) : 2);
    MAR__buffer_add(&buffer, start->pvec, start->t);
    // One fixed rotation serves every step, with the sense folded into its sine, so the loop needs
    // no trigonometric calls.
    const double c_step = std::cos(angle), s_step = sense * std::sin(angle);
    double c = std::cos(start->t), s = std::sin(start->t);
    double remaining = total, t = start->t, largest = 0.0;
    while (angle < remaining) {
        // Held in a temporary because the new sine still needs the old cosine.
        const double c_next = c * c_step - s * s_step;
        s = s * c_step + c * s_step;
        c = c_next;
        t += sense * angle;
        remaining -= angle;
        largest = std::max(largest, angle);
        const vector p = circle->centre + circle->radius * (c * x + s * y);
        // Rounding can leave a sliver of angle after the last whole step. The computed point is
        // then dropped and the end point added below takes its place, so the buffer does not close
        // with two points on one spot.
        if (coincident(p, end->pvec, tol)) break;
        MAR__buffer_add(&buffer, p, t);
        if (buffer.count > MAR_step_cap) break;
    }
    // A march cut off at the cap does not get the end point, which would overrun the limit and
    // claim an arrival that did not happen.
    if (buffer.count <= MAR_step_cap) {
        largest = std::max(largest, std::max(remaining, 0.0));
        MAR__buffer_add(&buffer, end->pvec, end->t);
    }
    const double R = circle->radius;
    // All three errors grow with the step angle up to the quarter turn allowed, so the largest
    // angle gives all the maxima at once. A total of 1.0 with angle 0.4 has steps 0.4, 0.4 and
    // 0.2, and largest is 0.4.
    result->angular_error = largest;
    result->chordal_error = R * (1 - std::cos(largest / 2));
    result->step_length = 2 * R * std::sin(largest / 2);
    return finish_buffer(result, &buffer, request, parameters);
}

vector* MAR__ellipse_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                            const MAR_buffer_request* request, double** parameters)
{
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    if (!parameterise_ends(start, end)) return nullptr;
    const double tol = RES_linear();
    MAR_ellipse_data data{};
    fill_ellipse_data(&data, ellipse);
    MAR_ellipse_limits limits{};
    MAR__ellipse_limits(&limits, &data, controls);
    const bool wanted[3] = {request != nullptr && request->chordal_error != 0,
                            request != nullptr && request->angular_error != 0,
                            request != nullptr && request->step_length != 0};
    const MAR_result_request as_result{static_cast<unsigned char>(wanted[0]), static_cast<unsigned char>(wanted[1]),
                                       static_cast<unsigned char>(wanted[2])};
    const vector x = ellipse->x_axis, y = cross(ellipse->normal, ellipse->x_axis);
    double remaining = closed_total(start, end, data.sense, tol);
    MAR_point_buffer buffer{};
    // The step angle changes along the ellipse, so the number of points is not known beforehand
    // and the first chunk has a fixed size.
    MAR__buffer_start(&buffer, 60);
    MAR__buffer_add(&buffer, start->pvec, start->t);
    MAR_ellipse_step step{};
    step.sin_t = std::sin(start->t);
    step.cos_t = std::cos(start->t);
    double t = start->t;
    // MAR__update_result counts on from here; finish_buffer later replaces the count with the one
    // taken from the points.
    result->n_steps = 0;
    for (;;) {
        double dt = ellipse_find_dt_limit(&step, &data, &limits);
        dt = std::atan2(step.sin_dt, step.cos_dt);
        // The last step is cut to what remains, with its sine and cosine recomputed, so that its
        // errors are measured over the real distance.
        const bool last = std::fabs(dt) >= remaining;
        if (last) {
            dt = data.sense * remaining;
            step.sin_dt = std::sin(dt);
            step.cos_dt = std::cos(dt);
        }
        step.sin_next = step.sin_t * step.cos_dt + step.cos_t * step.sin_dt;
        step.cos_next = step.cos_t * step.cos_dt - step.sin_t * step.sin_dt;
        MAR_step_errors errors{};
        MAR__ellipse_step_errors(&errors, &step, &data, wanted);
        // Runs for the last step too, before the loop is left, so the maxima cover the whole
        // march.
        MAR__update_result(result, &errors, &as_result);
        t += dt;
        remaining -= std::fabs(dt);
        if (last) {
            MAR__buffer_add(&buffer, end->pvec, end->t);
            break;
        }
        const vector p = ellipse->centre + (data.R1 * step.cos_next) * x + (data.R2 * step.sin_next) * y;
        MAR__buffer_add(&buffer, p, t);
        if (buffer.count > MAR_step_cap) break;
        // The far end becomes the next start, so sine and cosine are carried through the march
        // without new trigonometric calls.
        step.sin_t = step.sin_next;
        step.cos_t = step.cos_next;
    }
    // The maximum was gathered as a sine, which orders turns correctly up to a quarter, and
    // becomes an angle only here. A null maximum is left null.
    if (result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
    return finish_buffer(result, &buffer, request, parameters);
}
