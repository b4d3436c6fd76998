// The march of silhouette curves: under an external (`MAR__silhouette_control`)
// and into a point buffer (`MAR__silhouette_buffer`), both with one step
// machinery. Each trial step is measured by its chord length, the turning of
// the tangent and the chordal deviation (the larger distance of each end
// from the other end's tangent line), shrunk while it is too large and
// grown while it is well inside the tolerances; the first step comes from
// the curvature of the surface's spine or profile.
//
// Invariants:
// - Only "P" limits of the silhouette are read (their point in hvec 0).
// - A trial that cannot be evaluated with its first derivative ends the
//   march with `MAR_failure`; the points already made stay in the buffer. A
//   march that cannot start returns the start point alone.
// - The first estimate counts only an answer of the spine or profile with
//   both derivatives (0, or 3 when extrapolated); any other is a failed
//   estimate.
// - The controlled march counts only acceptances against the step cap, and
//   ends after `MAR_idle_pass_cap` passes in a row that accept nothing.
// - Every shrink and grow loop is bounded; a spine made for an estimate (the
//   line of a cylinder, the circle of a torus) is freed at once.
// - Reading of the torus default step: the larger of |major radius| and the
//   minor radius, divided by 15, and never below `RES_linear`.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_SILHOUETTE";
// Steps and ratios at or below this count as zero.
constexpr double negligible = 1.6e-14;
constexpr double default_angle = 0.4;
// Shrinks and grows of one trial never run past this many passes.
constexpr int measure_pass_cap = 4000;

struct silhouette_tols {
    double chordal = 0.0;
    double sin_angular = 0.0;
    double max_step = 0.0;
    int option = 0;
};

struct silhouette_step_state {
    cvec current{};
    cvec trial{};
    double step = 0.0;
    vector previous_tangent = null_vector;
    vector trial_tangent = null_vector;
    vector chord = null_vector;
    int direction = 1;
    bool current_valid = true;
    bool trial_valid = true;
    MAR_step_errors errors{};
    double total = 0.0;
    bool first_step = false, last_step = false;
    bool start_at_limit = false, end_at_limit = false;
    double tol = 0.0;
    node* curve = nullptr;
    bool wanted[3] = {false, false, false};
    MAR_curve_evaluator evaluate = QCU_cvec_at_parm;
};

SILHOUETTE_s* silhouette_of(node* curve) { return reinterpret_cast<SILHOUETTE_s*>(curve); }

double gap(vector a, vector b)
{
    const vector g = MAT_snap_small_components(a - b);
    return std::sqrt(dot(g, g));
}

bool within(vector a, vector b, double tol) { return gap(a, b) <= tol; }

// Whether p lies at the point of a "P" limit.
bool at_p_limit(const LIMIT_s* limit, vector p, double tol)
{
    if (limit == nullptr || limit->type != 'P' || DS_variable_length(limit) < 1) return false;
    return within(GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0].pvec, p, tol);
}

bool valid_at(node* surface, vector p)
{
    svec s{};
    QCU_set_svec(&s, surface, p, NULL_DOUBLE, NULL_DOUBLE);
    return COI_svec_valid_region(&s);
}

// Distance of p from the line through `root` along the unit `direction`.
double off_line(vector p, vector root, vector direction)
{
    if (MAR__vector_short(direction, 0.0)) return gap(p, root);
    return gap(p, MAT_project_point_on_line(p, root, direction));
}

void silhouette_tolerances(silhouette_tols* out, node* curve, MAR_controls* controls)
{
    *out = silhouette_tols{0.0, std::sin(default_angle), 0.0, 0};
    if (controls == nullptr) return;
    out->chordal = controls->chordal_tol == NULL_DOUBLE ? 0.002 * RES_size() : controls->chordal_tol;
    // No limit (0) reads as the default too.
    const double angle = MAR__angular_limit(controls);
    out->sin_angular = std::sin(angle <= 0.0 || angle > default_angle ? default_angle : angle);
    if (controls->max_step != NULL_DOUBLE) {
        out->max_step = controls->max_step;
    } else {
        node* surface = silhouette_of(curve)->surface;
        if (surface != nullptr && DS_node_type(surface) == TORUS_nt) {
            const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
            out->max_step = std::max(std::max(std::fabs(torus->major_radius), torus->minor_radius) / 15.0, RES_linear());
        } else {
            out->max_step = 0.1 * RES_size();
        }
    }
    out->option = controls->march_option;
    controls->changed = 0;
}

// The spine or profile at t with two derivatives: false when it cannot be
// evaluated to the second order (answers 1 and 2 leave the derivatives
// they could not make as null vectors; 3, extrapolated past the range,
// still gives every derivative asked). A spine made for the call is freed
// here.
bool base_derivatives(vector d[3], node* surface, double t, MAR_curve_evaluator evaluate)
{
    cvec at{};
    if (DS_node_type(surface) == SPUN_SURF_nt) {
        node* profile = reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
        if (profile == nullptr) return false;
        const int status = evaluate(&at, d, 2, t, profile);
        return status == 0 || status == 3;
    }
    node* spine = CNS_spine(surface);
    if (spine == nullptr) return false;
    const int type = DS_node_type(surface);
    const DS_block_scope made(type == TORUS_nt || type == CYLINDER_nt ? spine : nullptr);
    const int status = evaluate(&at, d, 2, t, spine);
    return status == 0 || status == 3;
}

double silhouette_step_estimate(node* curve, double t, double extent, const silhouette_tols& tols, double tol,
                                MAR_curve_evaluator evaluate)
{
    node* surface = silhouette_of(curve)->surface;
    const int type = surface == nullptr ? 0 : DS_node_type(surface);
    double step = extent * 0.01, R = 0.0, V = 0.0;
    if (type == TORUS_nt) {
        step = extent / 4;
        R = V = std::fabs(reinterpret_cast<const TORUS_s*>(surface)->major_radius);
    } else if (type == SPUN_SURF_nt && reinterpret_cast<SPUN_SURF_s*>(surface)->profile != nullptr &&
               DS_node_type(reinterpret_cast<SPUN_SURF_s*>(surface)->profile) == INTERSECTION_nt) {
        step = extent * 0.01;
    } else {
        vector d[3] = {null_vector, null_vector, null_vector};
        if (surface != nullptr && base_derivatives(d, surface, t, evaluate)) {
            const vector D1 = d[1], D2 = d[2];
            V = std::sqrt(dot(D1, D1));
            const double d2 = std::sqrt(dot(D2, D2));
            const vector c = cross(D1, D2);
            const double angular = RES_angular();
            if (d2 <= tol || dot(c, c) <= dot(D1, D1) * dot(D2, D2) * angular * angular || V == 0.0) {
                R = 0.0;
                step = extent;
            } else {
                step = extent / 4;
                const vector T = (1.0 / V) * D1;
                const vector normal_part = D2 - dot(D2, T) * T;
                R = V * V / std::sqrt(dot(normal_part, normal_part));
            }
        }
    }
    const double s = tols.sin_angular, c = tols.chordal, m = tols.max_step;
    if (s != 0.0 && std::fabs(R) > tol) step = std::min(step, R * s / V);
    if (c != 0.0 && std::fabs(R) > tol && c < 2 * R) step = std::min(step, std::sqrt((2 * R - c) * c) / (2 * V));
    if (m != 0.0 && V > tol) step = std::min(step, m / V);
    return step;
}

// Measures the trial step: fills the step errors and answers the error ratio
// (1: exactly at tolerance); `zero` is set for a chord within the tolerance.
double silhouette_check_step(bool* zero, silhouette_step_state& s, const silhouette_tols& tols)
{
    MAR_step_errors& e = s.errors;
    e = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    s.chord = MAT_snap_small_components(s.trial.pvec - s.current.pvec);
    const double length = std::sqrt(dot(s.chord, s.chord));
    *zero = length <= s.tol;
    if (*zero) {
        e = {0.0, 0.0, 0.0};
        return 0.0;
    }
    double r = 0.0;
    if (tols.max_step != 0.0 || s.wanted[2]) e.length = length;
    if (tols.max_step != 0.0) r = length / tols.max_step;
    const bool both_invalid = !s.current_valid && !s.trial_valid;
    const bool angular_wanted = tols.sin_angular != 0.0 || s.wanted[1];
    const bool waived = (s.first_step && s.start_at_limit) || (s.last_step && s.end_at_limit);
    const bool spans = s.total != 0.0 && std::fabs(s.step / s.total) > 0.0001;
    if (angular_wanted && (both_invalid ? s.wanted[1] : (!waived || spans))) {
        e.sine = MAR__find_sin_atol(s.previous_tangent, s.trial_tangent, s.chord, s.tol, nullptr);
        if (!both_invalid && tols.sin_angular != 0.0) r = std::max(r, e.sine / tols.sin_angular);
    }
    if (tols.chordal != 0.0 || s.wanted[0]) {
        e.chordal = std::max(off_line(s.current.pvec, s.trial.pvec, s.trial_tangent),
                             off_line(s.trial.pvec, s.current.pvec, s.previous_tangent));
        if (!both_invalid && tols.chordal != 0.0 && e.chordal / tols.chordal > r * r)
            r = std::sqrt(e.chordal / tols.chordal);
    }
    return r;
}

// Evaluates the trial at current + step: false after the report when the
// curve cannot be evaluated there with its first derivative (answer 1 is
// the point only).
bool evaluate_trial(silhouette_step_state& s)
{
    const double t = s.current.t + s.step;
    vector d[2] = {null_vector, null_vector};
    cvec at{};
    const int status = s.evaluate(&at, d, 1, t, s.curve);
    if (status != 0 && status != 2) {
        ERR_report(module_name, file_label, "make_next_step", ERR_mild_internal, 0,
                   "QCU failed on parameter which should be in range\n t $f curve $=node", t, s.curve);
        return false;
    }
    QCU_set_cvec(&s.trial, s.curve, at.pvec, t);
    s.trial_tangent = static_cast<double>(s.direction) * MAR__unit(d[1]);
    s.trial_valid = valid_at(silhouette_of(s.curve)->surface, at.pvec);
    return true;
}

// On a blended edge whose spine is a charted intersection curve, the step
// shortened to land on the next chart point within it.
void align_to_spine_chart(silhouette_step_state& s)
{
    node* surface = silhouette_of(s.curve)->surface;
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt) return;
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
    if (spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return;
    CHART_s* chart = reinterpret_cast<INTERSECTION_s*>(spine)->chart;
    if (chart == nullptr) return;
    const int n = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
    if (n < 1) return;
    const double angular = RES_angular();
    double offset = 0.0;
    int i = std::clamp(QCU_chart_parameter_to_index(&offset, s.current.t, chart), 0, n - 1);
    if (s.direction > 0 && i + 1 < n) ++i;
    double parameter = QCU_chart_index_to_parameter(i, chart);
    if (std::fabs(parameter - s.current.t) <= angular) {
        if (s.direction > 0 && i + 1 < n) ++i;
        else if (s.direction < 0 && i > 0) --i;
        parameter = QCU_chart_index_to_parameter(i, chart);
    }
    const double D = parameter - s.current.t;
    if (std::fabs(D) > angular && (D > 0) == (s.step > 0) && std::fabs(D) <= std::fabs(s.step) + angular) s.step = D;
}

// Makes and measures the trial step within the largest step M; answers the
// inverse error ratio (0 when negligible), or null on failure.
double make_next_step(silhouette_step_state& s, const silhouette_tols& tols, double M, bool fresh)
{
    if (std::fabs(s.step) > negligible) {
        if (tols.option == 0) align_to_spine_chart(s);
        if (!evaluate_trial(s)) return NULL_DOUBLE;
    }
    bool zero = false;
    double r = silhouette_check_step(&zero, s, tols);
    bool shrunk = false;
    int grown = 0;
    for (int pass = 0; pass < measure_pass_cap; ++pass) {
        if (std::fabs(s.step) <= negligible || std::fabs(r) <= negligible) break;
        if (r > 1.0) {
            if (shrunk && (!s.current_valid || !s.trial_valid)) break;
            double factor = 0.9 / r;
            if (!fresh) factor = std::max(factor, 0.5);
            s.step *= factor;
            shrunk = true;
        } else {
            if (r >= 0.8 || shrunk || grown >= 2) break;
            if (RES_equal_relative(std::fabs(s.step), M) || tols.option == 0) break;
            s.step = s.direction * std::min(std::min(0.95 / r, 2.0) * std::fabs(s.step), M);
            ++grown;
        }
        if (!evaluate_trial(s)) return NULL_DOUBLE;
        r = silhouette_check_step(&zero, s, tols);
    }
    return std::fabs(r) <= negligible ? 0.0 : 1.0 / r;
}

// The set-up shared by both marches.
struct march_setup {
    silhouette_step_state state;
    double start_parameter = NULL_DOUBLE;
    double end_parameter = NULL_DOUBLE;
    double remaining = 0.0;
    double extent = 0.0;
    vector end_point = null_vector;
    bool tangent_found = false;
};

// False when the march cannot start (the start tangent, or the parameters
// of the ends, are missing).
bool set_up(march_setup* m, cvec* start, cvec* end, const char* routine)
{
    silhouette_step_state& s = m->state;
    s.tol = RES_linear();
    s.curve = start->curve;
    auto* curve = silhouette_of(s.curve);
    s.direction = curve->sense == '+' ? 1 : -1;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, s.curve);
    m->extent = space.range.high - space.range.low;
    const bool extent_known =
        space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE && std::isfinite(m->extent);
    s.start_at_limit = at_p_limit(curve->start, start->pvec, s.tol) || at_p_limit(curve->end, start->pvec, s.tol);
    s.end_at_limit = at_p_limit(curve->start, end->pvec, s.tol) || at_p_limit(curve->end, end->pvec, s.tol);
    const interval piece = QCU_parameterise_b_curve(start, end);
    if (piece.low == NULL_DOUBLE || piece.high == NULL_DOUBLE) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Cannot parameterise the ends of the march");
        return false;
    }
    m->start_parameter = s.direction > 0 ? piece.low : piece.high;
    m->end_parameter = s.direction > 0 ? piece.high : piece.low;
    m->end_point = end->pvec;
    if (!within(start->pvec, end->pvec, s.tol)) {
        m->remaining = m->end_parameter - m->start_parameter;
    } else {
        // Once around the curve: only a curve with a known extent can be.
        if (!extent_known) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Cannot march around a curve without a parameter range");
            return false;
        }
        m->remaining = s.direction * m->extent;
    }
    if (!extent_known) m->extent = std::fabs(m->remaining);
    if (space.start == 0) {
        m->start_parameter = start->t;
        m->end_parameter = end->t;
    }
    s.total = m->remaining;
    QCU_set_cvec(&s.current, s.curve, start->pvec, m->start_parameter);
    s.current_valid = valid_at(curve->surface, start->pvec);
    vector tangent = null_vector;
    cvec probe = s.current;
    if (QCU_tangent(&tangent, &probe) == 2 || vector_is_null(tangent)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Couldn't find start tangent");
        return false;
    }
    s.previous_tangent = MAR__unit(tangent);
    m->tangent_found = true;
    return true;
}

// The trial of an ordinary step: E when it is well short of what remains,
// else straight to the end.
void choose_step(march_setup& m, double E)
{
    silhouette_step_state& s = m.state;
    if (E < 0.8 * std::fabs(m.remaining)) {
        s.step = s.direction * E;
        s.last_step = false;
    } else {
        s.step = m.remaining;
        s.last_step = true;
    }
}

void take_trial(silhouette_step_state& s)
{
    s.current = s.trial;
    s.previous_tangent = s.trial_tangent;
    s.current_valid = s.trial_valid;
}

}  // namespace

vector* MAR__silhouette_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                               const MAR_buffer_request* request, double** parameters)
{
    return MAR__silhouette_buffer_with(result, start, end, controls, request, parameters, QCU_cvec_at_parm);
}

vector* MAR__silhouette_buffer_with(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                                    const MAR_buffer_request* request, double** parameters,
                                    MAR_curve_evaluator evaluate)
{
    if (parameters != nullptr) *parameters = nullptr;
    march_setup m;
    silhouette_step_state& s = m.state;
    s.evaluate = evaluate;
    const MAR_result_request wanted{request != nullptr && request->chordal_error != 0,
                                    request != nullptr && request->angular_error != 0,
                                    request != nullptr && request->step_length != 0};
    s.wanted[0] = wanted.chordal_error;
    s.wanted[1] = wanted.angular_error;
    s.wanted[2] = wanted.step_length;
    const bool with_parameters = request != nullptr && request->parameters != 0;
    MAR_point_buffer buffer{};
    MAR__buffer_start(&buffer, 0);
    if (!set_up(&m, start, end, "MAR__silhouette_buffer")) {
        // No step: the buffer holds the start point alone.
        MAR__buffer_add(&buffer, start->pvec, s.current.curve != nullptr ? s.current.t : start->t);
        result->status = MAR_failure;
        result->n_steps = 0;
        return MAR__buffer_finish(&buffer, with_parameters, parameters);
    }
    silhouette_tols tols;
    silhouette_tolerances(&tols, s.curve, controls);
    MAR__buffer_add(&buffer, s.current.pvec, s.current.t);
    result->n_steps = 1;
    double E = silhouette_step_estimate(s.curve, s.current.t, m.extent, tols, s.tol, s.evaluate);
    bool failed = false;
    for (bool first = true;; first = false) {
        choose_step(m, E);
        s.first_step = first;
        const double g = make_next_step(s, tols, std::fabs(m.remaining), first);
        if (g == NULL_DOUBLE) {
            failed = true;
            break;
        }
        MAR__buffer_add(&buffer, s.trial.pvec, s.trial.t);
        MAR__update_result(result, &s.errors, &wanted);
        if (MAR__step_cap_passed(result, file_label, "MAR__silhouette_buffer")) break;
        m.remaining -= s.step;
        if (within(s.trial.pvec, m.end_point, s.tol)) break;
        take_trial(s);
        s.first_step = s.last_step = false;
        if (g > negligible) E = std::fabs(s.step) * g * 0.95;
    }
    if (result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
    if (result->status == MAR_failure && !failed) result->status = MAR_stopped_at_end;
    --result->n_steps;
    return MAR__buffer_finish(&buffer, with_parameters, parameters);
}

void MAR__silhouette_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                             const MAR_result_request* result_request, const MAR_step_request* step_request,
                             MAR_external external, void* user_data)
{
    constexpr const char* routine = "MAR__silhouette_control";
    march_setup m;
    silhouette_step_state& s = m.state;
    MAR__merge_requests(s.wanted, result_request, step_request);
    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    result->n_steps = 0;
    if (!set_up(&m, start, end, routine)) {
        result->status = MAR_failure;
        return;
    }
    // Curvature is not offered on silhouettes: the request without it.
    MAR_step_request fill_request{};
    if (step_request != nullptr) {
        fill_request = *step_request;
        fill_request.curvature = 0;
    }
    silhouette_tols tols;
    double E = 0.0;
    bool fresh = false;
    if (controls == nullptr) {
        silhouette_tolerances(&tols, s.curve, nullptr);
        E = silhouette_step_estimate(s.curve, s.current.t, m.extent, tols, s.tol, s.evaluate);
        fresh = true;
    }
    double accumulated = 0.0;
    int answer = MAR_accept;
    bool stop = false, failed = false, reached_end = false;
    int idle = 0;
    while (answer != MAR_stop && !stop && !failed) {
        MAR_step** slot = MAR__ring_current(ring);
        MAR_step* candidate = slot[0];
        const bool halve = MAR__halve_granted(answer, result->n_steps, file_label, routine);
        if (answer == MAR_halve && !halve) answer = MAR_accept;
        const int previous_answer = answer;
        double M;
        if (halve) {
            s.step /= 2;
            s.first_step = result->n_steps == 1;
            s.last_step = false;
            M = std::fabs(s.step);
        } else {
            if (controls != nullptr && controls->changed) {
                silhouette_tolerances(&tols, s.curve, controls);
                E = silhouette_step_estimate(s.curve, s.current.t, m.extent, tols, s.tol, s.evaluate);
                fresh = true;
            }
            if (result->n_steps == 0) {
                s.step = 0.0;
                s.trial = s.current;
                s.trial_tangent = s.previous_tangent;
                s.trial_valid = s.current_valid;
                s.first_step = s.last_step = false;
            } else {
                choose_step(m, E);
                s.first_step = result->n_steps == 1;
            }
            M = std::fabs(m.remaining);
        }
        const double g = make_next_step(s, tols, M, fresh);
        if (g == NULL_DOUBLE) {
            failed = true;
            break;
        }
        if (result->n_steps != 0 && previous_answer == MAR_accept) {
            if (g > negligible) E = std::fabs(s.step) * g * 0.95;
            fresh = false;
        }
        candidate->index = result->n_steps;
        for (double& p : candidate->surface_parms) p = NULL_DOUBLE;
        QCU_set_cvec(candidate->cvec, s.curve, s.trial.pvec, s.trial.t);
        MAR__fill_step(candidate, &s.errors, s.trial_tangent, step_request != nullptr ? &fill_request : nullptr);
        if (step_request != nullptr && step_request->curvature) {
            vector k = null_vector;
            if (QCU_curvature(&k, candidate->cvec) == 0)
                candidate->curvature = k;
            else
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Curvature not implemented for silhouette curve");
        }
        if (step_request != nullptr && step_request->parameter == 0)
            candidate->parameter = m.start_parameter + accumulated + s.step;
        candidate->at_discontinuity = 0;

        answer = external(controls, slot, user_data);
        if (MAR__external_controls_bad(controls, result, file_label, routine)) stop = true;
        if (answer == MAR_accept && !stop) {
            MAR__update_result(result, &s.errors, result_request);
            idle = 0;
            m.remaining -= s.step;
            accumulated += s.step;
            if (result->n_steps != 1 && within(s.trial.pvec, m.end_point, s.tol)) {
                stop = true;
                reached_end = true;
            }
            take_trial(s);
            MAR__ring_advance(ring);
        } else if (answer != MAR_stop && MAR__idle_pass_cap_passed(result, &idle, stop, file_label, routine)) {
            stop = true;
        }
        if (MAR__step_cap_passed(result, file_label, routine)) stop = true;
    }
    if (answer == MAR_stop) MAR__update_result(result, &s.errors, result_request);
    if (failed) {
        result->status = MAR_failure;
        if (result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
        return;
    }
    // The errors of the candidate stopped on count even on step 0.
    MAR__finish_result(result, reached_end, true, false);
}
