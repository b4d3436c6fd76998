// The step control the general, SP- and PE-curve marches share: halving a
// step on the external's request, the first trial of a pass, the resizing
// of a trial after its check, the record of a trial for the external, and
// the bookkeeping of the external's verdict with the march's two caps.
// What differs between the marches (how a trial is evaluated and checked,
// when it is settled, what an accepted step moves on to) stays with each.
//
// Every march asks MAR__halve_granted whether a pass halves (the refusal
// on step 0 and its warning are the same for all). Three marches then halve
// in their own loop, because what they halve is not a MAR_march_state's
// step from the current point:
// - the analytic marches (mar_analytic.cpp) halve their kind's own
//   increment: a circle folds the halved angle into [0, 2 pi), and the
//   candidate is made by the kind, not by a trial parameter;
// - the intersection march (mar_chart.cpp) halves a distance along the
//   intersection and relaxes a new candidate between the surfaces, or,
//   after a skip over chart points, falls back to the planned target
//   instead of halving at all;
// - the silhouette march (mar_silhouette.cpp) keeps its own step state and
//   after halving re-makes and re-measures the trial within |step|, with
//   the first-step and last-step marks reset.
//
// Invariants:
// - A pass halves only after a step has been taken; on step 0 the request
//   is refused with a warning and the pass goes on as usual.
// - Step 0 offers the current point itself.
// - A passing trial at most doubles and never grows past its limit; a
//   failing one shrinks by at most a half unless the suggestion is fresh.
// - A pass ends the march when the external stops it (its errors taken),
//   when its controls are bad, or when a cap is passed.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAR";

}  // namespace

void MAR__start_curve_march(MAR_curve_march* m, const cvec* start)
{
    MAR_march_state& s = m->state;
    s.tol = RES_linear();
    m->curve = start->curve;
    s.sense = MAR__sense_of(m->curve);
    s.current = &m->current;
    s.trial = &m->trial;
    s.errors = &m->errors;
}

double MAR__length_ratio(MAR_curve_march* m, vector chord)
{
    const MAR_constraints& c = m->constraints;
    if (c.max_step == 0.0 && !m->wanted[2]) return 0.0;
    m->errors.length = std::sqrt(dot(chord, chord));
    return c.max_step != 0.0 && m->errors.length / c.max_step > 0.0 ? m->errors.length / c.max_step : 0.0;
}

bool MAR__halve_granted(int action, int n_steps, const char* file, const char* routine)
{
    if (action != MAR_halve) return false;
    if (n_steps == 0) {
        ERR_report(module_name, file, routine, ERR_warning, 0, "Can't halve on step 0");
        return false;
    }
    return true;
}

bool MAR__halve_step(MAR_pass_loop* loop, MAR_march_state* s)
{
    if (!MAR__halve_granted(loop->action, loop->result->n_steps, loop->file, loop->routine)) return false;
    s->step /= 2;
    s->trial->t = s->current->t + s->step;
    return true;
}

void MAR__first_trial(MAR_march_state* s, int n_steps, double suggestion, double remaining, double target,
                      bool halve_second_step)
{
    if (n_steps == 0) {
        s->step = 0.0;
        *s->trial = *s->current;
        s->trial_tangent = s->current_tangent;
        s->trial_derivative = s->current_derivative;
    } else if (suggestion < 0.8 * std::fabs(remaining)) {
        s->step = s->sense * suggestion;
        s->trial->t = s->current->t + s->step;
    } else if (halve_second_step && n_steps == 1) {
        s->step = remaining / 2;
        s->trial->t = s->current->t + s->step;
    } else {
        s->trial->t = target;
        s->step = remaining;
    }
}

bool MAR__step_settled(const MAR_march_state* s, double r, double limit, bool shrunk, int grown)
{
    return r <= 1.0 && (r >= 0.8 || shrunk || grown > 1 || RES_equal_relative(std::fabs(s->step), limit));
}

void MAR__resize_step(MAR_march_state* s, double r, double limit, bool fresh, bool* shrunk, int* grown)
{
    if (r <= 1.0) {
        const double f = std::min(0.95 / r, 2.0);
        s->step = s->sense * std::min(std::fabs(s->step) * f, limit);
        ++*grown;
    } else {
        double f = 0.9 / r;
        if (!fresh) f = std::max(f, 0.5);
        s->step *= f;
        *shrunk = true;
    }
    s->trial->t = s->current->t + s->step;
}

double MAR__next_suggestion(double ratio, double step)
{
    return std::fabs(ratio) > RES_relative ? 0.95 * std::fabs(step) * ratio : 1.0;
}

void MAR__record_trial(MAR_step* step, const MAR_march_state* s, node* curve, int n_steps,
                       const MAR_step_request* request, double accumulated, int at_discontinuity)
{
    step->index = n_steps;
    for (double& p : step->surface_parms) p = NULL_DOUBLE;
    QCU_set_cvec(step->cvec, curve, s->trial->pvec, s->trial->t);
    MAR__fill_step(step, s->errors, s->trial_tangent, request);
    if (request != nullptr && request->parameter == 0) step->parameter = accumulated + s->step;
    step->at_discontinuity = static_cast<unsigned char>(at_discontinuity);
}

bool MAR__consult_external(MAR_pass_loop* loop, MAR_external external, MAR_step** slot, void* user_data,
                           const MAR_step_errors* errors)
{
    loop->action = external(loop->controls, slot, user_data);
    if (MAR__external_controls_bad(loop->controls, loop->result, loop->file, loop->routine)) loop->stop = true;
    loop->accepted = loop->action == MAR_accept && !loop->stop;
    if (loop->accepted) {
        MAR__update_result(loop->result, errors, loop->result_request);
        loop->idle = 0;
    }
    return loop->accepted;
}

bool MAR__pass_ends(MAR_pass_loop* loop, const MAR_step_errors* errors)
{
    if (!loop->accepted && loop->action != MAR_stop &&
        MAR__idle_pass_cap_passed(loop->result, &loop->idle, loop->stop, loop->file, loop->routine))
        loop->stop = true;
    if (MAR__step_cap_passed(loop->result, loop->file, loop->routine)) loop->stop = true;
    if (loop->action == MAR_stop) {
        MAR__update_result(loop->result, errors, loop->result_request);
        return true;
    }
    return loop->stop;
}
