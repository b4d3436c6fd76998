// MAR: marching along curves.
//
// A march walks a curve from a start cvec to an end cvec in steps. Under
// `MAR_control` every candidate step is offered to the caller's external,
// which accepts, halves, remakes or stops it; `MAR_buffer_control` marches
// without an external and hands back the visited points. The controller is
// chosen by the curve's node type. Lengths are metres, angles radians.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/vec.h"

// ---------------------------------------------------------------------------
// Records of a march (mar_control.cpp)
// ---------------------------------------------------------------------------

// Stop codes (`MAR_result::status`).
inline constexpr int MAR_stopped_at_end = 0;
inline constexpr int MAR_stopped_by_external = 1;
inline constexpr int MAR_bad_chordal_tol = 2;
inline constexpr int MAR_bad_max_step = 3;
inline constexpr int MAR_bad_angular_tol = 4;
inline constexpr int MAR_too_many_steps = 5;
inline constexpr int MAR_failure = 6;

// Actions an external answers.
inline constexpr int MAR_stop = 0;
inline constexpr int MAR_accept = 1;
inline constexpr int MAR_halve = 2;
inline constexpr int MAR_restep = 3;

// Every march stops after this many steps.
inline constexpr int MAR_step_cap = 5000;
// A march stops after this many passes in a row that accept nothing (an
// external that keeps halving or remaking its step).
inline constexpr int MAR_idle_pass_cap = 200;

// The outcome of a march, owned by the caller. Maxima not asked for stay
// null; `n_steps` is the index of the last step.
struct MAR_result {
    double chordal_error;
    double angular_error;
    double step_length;
    double spare[2];
    int n_steps;
    int status;
};

// The caller's step limits (null: the kind's default; 0: no limit). An
// external that changes them sets `changed`.
struct MAR_controls {
    double chordal_tol;
    double angular_tol;
    double max_step;
    unsigned char changed;
    int march_option;
};

// Which maxima the result should carry.
struct MAR_result_request {
    unsigned char chordal_error;
    unsigned char angular_error;
    unsigned char step_length;
};

// What every step record carries; `history` earlier accepted steps are
// kept beside the candidate; `parameter` 0 asks for the continuous
// parameter.
struct MAR_step_request {
    unsigned char chordal_dev;
    unsigned char angle;
    unsigned char length;
    unsigned char spare[2];
    unsigned char tangent;
    unsigned char curvature;
    int history;
    int parameter;
};

// One step as the external sees it; unrequested values are null.
struct MAR_step {
    ::cvec* cvec;
    double chordal_dev;
    double angle;
    double length;
    double spare[2];
    int index;
    vector tangent;
    vector curvature;
    double parameter;
    double surface_parms[4];
    unsigned char at_discontinuity;
};

// The deviation, the sine of the turning and the chord of one step.
struct MAR_step_errors {
    double chordal;
    double sine;
    double length;
};

// What `MAR_buffer_control` should report: the three maxima as in
// `MAR_result_request`, two spare bytes, and the points' parameters.
struct MAR_buffer_request {
    unsigned char chordal_error;
    unsigned char angular_error;
    unsigned char step_length;
    unsigned char spare[2];
    unsigned char parameters;
};

// The step ring: history + 1 records with their cvecs and the pointer array
// h, h-1, ..., 0, h, ..., 1, all in one workspace block. `position` indexes
// the pointer array: element 0 from there is the candidate, element k the
// k-th most recent accepted step.
struct MAR_step_ring {
    int history;
    int position;
    MAR_step* records;
    MAR_step** pointers;
};

// The external: (controls or null, current position of the ring, user
// data) -> an action.
using MAR_external = int (*)(MAR_controls* controls, MAR_step** ring, void* user_data);

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

// Marches from start to end (both on the start's curve) offering every
// step to the external; the outcome is in `result`. Curve kinds without a
// controller leave `MAR_failure`; the retired parametric kinds report first.
void MAR_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                 const MAR_result_request* result_request, const MAR_step_request* step_request,
                 MAR_external external, void* user_data);

// Marches from start to end without an external and returns the points
// (start and end included) in one workspace block owned by the caller
// (free it with `DS_free`), with the parameters after them in the same block
// when the request asks (`*parameters`, else null). Null and `MAR_failure`
// when nothing was marched; `n_steps` is the number of points minus one.
vector* MAR_buffer_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                           const MAR_buffer_request* request, double** parameters);

// ---------------------------------------------------------------------------
// Tools shared by the controllers (mar_control.cpp)
// ---------------------------------------------------------------------------

// dt moved by whole periods, one period per adjustment, so that sense x dt
// lies in [0, period); a value below 0 by at most `RES_relative` is left
// alone. More than ten adjustments: "Parameter step $f invalid, abort
// march" (severe, unwinds).
double MAR__make_in_range(double dt, int sense, double period);
// x moved by whole multiples of sense x (high - low) so that sense x x lies
// in [low, high); fails as `MAR__make_in_range`.
double MAR__make_in_hvec_range(double x, int sense, double low, double high);
// Checks the controls and clamps the large ones; a bad value sets the
// result's status (2, 3 or 4).
void MAR__check_controls(MAR_controls* controls, MAR_result* result);
// The controls' angular tolerance as a step limit: the default 0.4 for the
// null double and for the -1.0 the check lets through (a negative limit
// would walk a march backwards), else the value itself (0: no limit).
double MAR__angular_limit(const MAR_controls* controls);
// After a march external ran: checks the controls it may have changed (none
// given: nothing to check); true, after the warning from `file` and
// `routine`, when they are bad and the march must stop.
bool MAR__external_controls_bad(MAR_controls* controls, MAR_result* result, const char* file, const char* routine);
// Keeps the larger of each requested maximum (the angular one as a sine)
// and counts one step.
void MAR__update_result(MAR_result* result, const MAR_step_errors* errors, const MAR_result_request* request);
// wanted[0..2]: deviation, angle, length asked for by either request.
void MAR__merge_requests(bool wanted[3], const MAR_result_request* result_request,
                         const MAR_step_request* step_request);
// Fills the step's deviation, angle (arc sine of the stored sine), length,
// tangent and curvature as the request asks; the rest becomes null.
void MAR__fill_step(MAR_step* step, const MAR_step_errors* errors, vector tangent,
                    const MAR_step_request* request);
// A new ring of history + 1 cleared records in the current frame.
MAR_step_ring* MAR__make_step_ring(int history);
// The ring's current position, and its move after an acceptance.
MAR_step** MAR__ring_current(MAR_step_ring* ring);
void MAR__ring_advance(MAR_step_ring* ring);
// The sine of the turning between two unit tangents over a chord: 0 for a
// chord no longer than `shortest`, 1 for a turn beyond 90 degrees or (with
// a least turning product) tangents turning opposite ways; 45 degrees with a
// report for a null vector.
double MAR__find_sin_atol(vector start_tangent, vector end_tangent, vector chord, double shortest,
                          const double* least_turning);

// A chained point buffer: chunks of `capacity` points with parameters.
struct MAR_point_buffer {
    int capacity;
    int count;
    int write;
    double* first;
    double* current;
};
// Starts a buffer (capacity -32764 or below 1: 60 points a chunk).
void MAR__buffer_start(MAR_point_buffer* buffer, int capacity);
// Chains a new chunk of the same capacity after the full current one and
// continues writing there.
void MAR__buffer_grow(MAR_point_buffer* buffer);
// Appends a point and its parameter, chaining a chunk when one is full.
void MAR__buffer_add(MAR_point_buffer* buffer, vector point, double t);
// Copies the points (and the parameters when wanted) into one new block,
// frees the chunks and returns the points.
vector* MAR__buffer_finish(MAR_point_buffer* buffer, bool with_parameters, double** parameters);
// Frees the chunks without output.
void MAR__buffer_free(MAR_point_buffer* buffer);

// The common ending of a controller: the status from the stop flag, the
// angular maximum turned from a sine into an angle, `n_steps` lowered to the
// index of the last step, and the maxima nulled when that index is 0 unless
// `null_maxima_at_step_0` is false (the silhouette controller keeps the
// errors of the candidate its external stopped on, even on step 0).
void MAR__finish_result(MAR_result* result, bool stop_flag, bool angular_as_sine, bool null_maxima_at_step_0 = true);

// The two caps of a controller. After a pass of the external that accepted
// nothing, counts it in `idle` (reset by the caller on an acceptance) and,
// past `MAR_idle_pass_cap` while not already stopping, sets
// `MAR_too_many_steps` with a warning from (file, routine): true. After
// every pass, the same when more than `MAR_step_cap` steps were taken.
bool MAR__idle_pass_cap_passed(MAR_result* result, int* idle, bool stopping, const char* file, const char* routine);
bool MAR__step_cap_passed(MAR_result* result, const char* file, const char* routine);

// ---------------------------------------------------------------------------
// Controllers and buffer marchers by curve kind
// ---------------------------------------------------------------------------

// Lines, circles and ellipses in closed form (mar_analytic.cpp).
void MAR__line_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                       const MAR_step_request*, MAR_external, void*);
void MAR__circle_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                         const MAR_step_request*, MAR_external, void*);
void MAR__ellipse_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                          const MAR_step_request*, MAR_external, void*);
vector* MAR__line_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);
vector* MAR__circle_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);
vector* MAR__ellipse_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);
// The circle's largest step angle under the controls (0.4 without);
// clears `changed`.
double MAR__circle_step_angle(const CIRCLE_s* circle, MAR_controls* controls);

// B-curves under an external (mar_general.cpp).
void MAR__general_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                          const MAR_step_request*, MAR_external, void*);
// PE, B- and SP-curves into a buffer (mar_general_buffer.cpp).
vector* MAR__general_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);
// SP-curves under an external (mar_sp.cpp).
void MAR__sp_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                     const MAR_step_request*, MAR_external, void*);
// PE curves under an external (mar_pe.cpp).
void MAR__pe_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                     const MAR_step_request*, MAR_external, void*);

// ---------------------------------------------------------------------------
// The general, PE- and SP-curve marches (mar_general.cpp)
// ---------------------------------------------------------------------------

// The working tolerances of a march; 0 turns a test off.
struct MAR_constraints {
    double chordal_tol;
    double sin_angular_tol;
    double max_step;
};

// One march's state: the last accepted point, the trial point, the signed
// parameter step between them, the unit tangents in the marching sense and
// the first derivatives as the curve gives them.
struct MAR_march_state {
    cvec* current;
    cvec* trial;
    double step;
    vector current_tangent;
    vector trial_tangent;
    vector current_derivative;
    vector trial_derivative;
    unsigned char at_discontinuity;
    int sense;
    double period;
    MAR_step_errors* errors;
    double tol;
};

// +1 when the curve's sense character is '+', else -1.
int MAR__sense_of(const node* curve);
// Whether two points coincide within `tol` (differences below 1e-18 as 0),
// and whether a vector is that short.
bool MAR__points_coincide(vector a, vector b, double tol);
bool MAR__vector_short(vector v, double tol);
// The unit vector, or the zero vector for a zero one.
vector MAR__unit(vector v);
// The tolerances of the controls (none: the angular test at 0.4 alone),
// before the estimate of a null `max_step`.
void MAR__base_constraints(MAR_constraints* constraints, MAR_controls* controls);
// `max_step` estimated from three points of the curve over [lo, hi] (a
// third apart on a closed curve; all three pairs compared when
// `three_way`); `RES_linear` and the warning `message` when an evaluation
// fails.
void MAR__three_point_step(MAR_constraints* constraints, node* curve, bool closed, double lo, double hi,
                           const char* routine, const char* label, const char* message, bool three_way);
// The parameter step allowed by the curvature at t under the constraints
// (`failed_base` when the curve cannot be evaluated or stands still there).
double MAR__curvature_estimate(const MAR_constraints* constraints, node* curve, double t, double tol, double base,
                               double failed_base, bool any_usable_result, bool chordal_needs_speed);
// The turning sine of a four-point control polygon walked from its first
// (forward) or its last point (backward); degenerate end legs are dropped.
double pe_polygon_sine_forward(const vector* polygon, int n, double tol);
double pe_polygon_sine_backward(const vector* polygon, int n, double tol);
// Whether steps are limited by the break parameters.
bool MAR__break_limit_applies(const MAR_constraints* constraints);

// Appends the split parameters of a curve's subdivision tree below
// `branch` in increasing order; `count` is the entries written so far.
// The walk is bounded by the tree's branch count.
void collect_split_parms(double* array, const CU_TREE_s* tree, int* count, int branch);

// ---------------------------------------------------------------------------
// Step control shared by the general, SP- and PE-curve marches
// (mar_step_control.cpp)
// ---------------------------------------------------------------------------

// The bookkeeping of a controlled march's passes: where the result goes,
// the ring of steps offered to the external, the requests, the external's
// last verdict (`MAR_accept` before the first pass), whether the march is
// stopping, whether the last pass accepted its step, and the count of
// passes that accepted nothing. `file` and `routine` name the march in its
// warnings.
struct MAR_pass_loop {
    MAR_result* result;
    MAR_controls* controls;
    const MAR_result_request* result_request;
    const char* file;
    const char* routine;
    int action = MAR_accept;
    bool stop = false;
    bool accepted = false;
    int idle = 0;
};

// Whether the external's `action` halves this pass: only a request to
// halve made after a step has been taken; on step 0 the request is refused
// with the warning "Can't halve on step 0" (reported for `routine`).
bool MAR__halve_granted(int action, int n_steps, const char* file, const char* routine);
// True when this pass halves the last step, as the external asked: the
// step is halved from the current point (its limit is then |step|). On
// step 0 the request is refused with the warning "Can't halve on step 0".
bool MAR__halve_step(MAR_pass_loop* loop, MAR_march_state* s);
// The first trial of a pass that does not halve: on step 0 the current
// point itself; else the suggestion when it is under 0.8 of what remains;
// else, with `halve_second_step` on step 1, half of what remains; else
// straight to `target`, all that remains.
void MAR__first_trial(MAR_march_state* s, int n_steps, double suggestion, double remaining, double target,
                      bool halve_second_step);
// Whether a trial whose check gave the error ratio r is settled: it passes
// (r <= 1) and is near its tolerances (r >= 0.8), was shrunk before, has
// grown twice, or has reached `limit`.
bool MAR__step_settled(const MAR_march_state* s, double r, double limit, bool shrunk, int grown);
// Resizes a trial after its check gave ratio r: a passing one grows by
// 0.95 / r, at most doubling and never past `limit` (counted in `grown`);
// a failing one shrinks by 0.9 / r, by at most a half unless the
// suggestion is `fresh` (noted in `shrunk`). The trial's parameter moves to
// current + step; the caller evaluates it.
void MAR__resize_step(MAR_march_state* s, double r, double limit, bool fresh, bool* shrunk, int* grown);
// The next pass's suggested step after an accepted step whose check gave
// `ratio` (the inverse error ratio): 0.95 x |step| x ratio, 1 when the
// ratio is 0.
double MAR__next_suggestion(double ratio, double step);
// Writes the trial into the ring's current step for the external: index,
// position and curve, errors and tangent, parameter (accumulated + step
// unless the request says otherwise) and the discontinuity flag.
void MAR__record_trial(MAR_step* step, const MAR_march_state* s, node* curve, int n_steps,
                       const MAR_step_request* request, double accumulated, int at_discontinuity);
// Offers the recorded step to the external and takes its verdict; bad
// controls stop the march. True when the step is accepted: the result
// takes its errors and the idle count restarts; the caller then moves on
// to the trial and advances the ring.
bool MAR__consult_external(MAR_pass_loop* loop, MAR_external external, MAR_step** slot, void* user_data,
                           const MAR_step_errors* errors);
// The end of a pass: an idle pass is counted, both caps applied, and the
// external's stop takes the last errors. True when the march ends.
bool MAR__pass_ends(MAR_pass_loop* loop, const MAR_step_errors* errors);

// What the general, SP- and PE-curve marches keep alike: the state with
// the current and trial points, the working tolerances and the errors of
// the trial, the curve with its parameter range (closed or not), the
// errors the requests want, the next suggested step and whether it came
// from a fresh estimate, and whether a trial could not be evaluated.
struct MAR_curve_march {
    MAR_march_state state{};
    MAR_constraints constraints{};
    MAR_step_errors errors{};
    cvec current{}, trial{};
    node* curve = nullptr;
    bool closed = false;
    double lo = NULL_DOUBLE, hi = NULL_DOUBLE;
    bool wanted[3] = {false, false, false};
    double suggestion = NULL_DOUBLE;
    bool fresh = false;
    bool failed = false;
};

// The trial's chord length into its errors when the maximum step or the
// requests want it; the answer is its ratio to the maximum step (0 without
// one), the first error ratio of a trial's check.
double MAR__length_ratio(MAR_curve_march* m, vector chord);

// Starts a march along start's curve: the session's linear tolerance, the
// curve and its sense, the state's current and trial points and errors.
void MAR__start_curve_march(MAR_curve_march* m, const cvec* start);

// The passes of a controlled march of one curve: each pass halves the last
// step or makes a first trial, settles it, offers it to the external and,
// when it is accepted, moves on to it; then `MAR__finish_result`. `March`
// keeps the march's `state` (its `current` and `trial` set), `errors`,
// `curve`, `suggestion` and `failed` (a trial that could not be evaluated:
// the march fails), and supplies what differs between marches:
// - `plan_pass(controls)`: the suggestion of a pass that does not halve;
// - `step_limit(remaining)`: the longest step that pass may take;
// - `settle(limit)`: settles the trial, answering its inverse error ratio;
// - `take_ratio(ratio)`: the suggestion after an accepted step;
// - `move_on()`: the accepted trial becomes the current point;
// - `reached_end(n_steps, remaining)`: whether the march is done then;
// - `halve_second_step`: as `MAR__first_trial`.
template <class March>
void MAR__run_passes(March& m, MAR_pass_loop& loop, MAR_step_ring* ring, const MAR_step_request* step_request,
                     MAR_external external, void* user_data, double remaining, double accumulated, double target)
{
    MAR_march_state& s = m.state;
    MAR_result* result = loop.result;
    for (;;) {
        MAR_step** slot = MAR__ring_current(ring);
        MAR_step* step = slot[0];
        step->cvec->curve = m.curve;
        double limit;
        if (MAR__halve_step(&loop, &s)) {
            limit = s.step < 0 ? -s.step : s.step;
        } else {
            m.plan_pass(loop.controls);
            MAR__first_trial(&s, result->n_steps, m.suggestion, remaining, target, March::halve_second_step);
            limit = m.step_limit(remaining);
        }
        const double ratio = m.settle(limit);
        if (m.failed) {
            result->status = MAR_failure;
            return;
        }
        if (result->n_steps > 0 && loop.action == MAR_accept) m.take_ratio(ratio);
        MAR__record_trial(step, &s, m.curve, result->n_steps, step_request, accumulated, s.at_discontinuity);
        if (MAR__consult_external(&loop, external, slot, user_data, &m.errors)) {
            m.move_on();
            remaining -= s.step;
            accumulated += s.step;
            if (m.reached_end(result->n_steps, remaining)) loop.stop = true;
            MAR__ring_advance(ring);
        }
        if (MAR__pass_ends(&loop, &m.errors)) break;
    }
    MAR__finish_result(result, loop.stop, true);
}

// Silhouette curves (mar_silhouette.cpp): the controlled march and the
// buffer march, sharing one step machinery measured against the controls.
void MAR__silhouette_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                             const MAR_step_request*, MAR_external, void*);
vector* MAR__silhouette_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);
// The curve evaluator the silhouette marches call for the trial points and
// for the spine or profile of the first estimate (a seam for tests; the
// marches above use `QCU_cvec_at_parm`).
using MAR_curve_evaluator = int (*)(cvec* out, vector* derivatives, int n, double t, node* curve);
vector* MAR__silhouette_buffer_with(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**,
                                    MAR_curve_evaluator);

// ---------------------------------------------------------------------------
// Intersection curves marched along their charts (mar_chart.cpp)
// ---------------------------------------------------------------------------

// The working record of one intersection march. A step is the parameter
// distance travelled (parameters move by sense x step); `target` is the
// chart index the next normal step heads for (-1 and n: the terminators),
// `chart_index` the interval holding the current point, `region` that of
// `QCU_terminator_region`.
struct MAR_intersection_state {
    INTERSECTION_s* curve;
    CHART_s* chart;
    hvec current;
    hvec candidate;
    int chart_index;
    int region;
    int target;
    double step;
    double low, high, length;
    MAR_step_errors errors;
    double tol;
    double span;
    bool jumped;
    int sense;
    int n;
    int index_period;
    bool periodic;
    int step_cap;
    double remaining;
    double end_t;
    hvec start_hvec;
    hvec end_hvec;
    // The two surfaces relaxed onto: the curve's between terminators; next
    // to a terminator the curve's surface `surface_index` and the plane
    // through the terminator, with the tangents oriented by the limit.
    node* surfaces[2];
    int surface_index;
    bool orient;
};

// The step limits of an intersection march (0: not applied).
struct MAR_intersection_limits {
    double chordal_tol;
    double sin_angular_tol;
    double max_step;
};

// Entries behind `MAR_control` and `MAR_buffer_control`.
void MAR__intersection_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                               const MAR_step_request*, MAR_external, void*);
vector* MAR__intersection_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**);

// The limits from the controls (none: sine of 0.4 alone). A null
// `max_step` is the mean distance between chart points (at least
// `RES_linear`; 0 for a chart of one hvec). Clears `changed`.
void MAR__intersection_limits(MAR_intersection_limits* limits, MAR_controls* controls, CHART_s* chart);
// The hvec of a cvec at parameter t: null surface parameters, the tangent
// along the chart (a terminator limit's own at its point).
hvec hvec_from_cvec(const cvec* c, double t, double tol, INTERSECTION_s* curve);
// Relaxes the curve's point at t onto the two surfaces into `candidate`
// (between terminators both surfaces' parameters, next to one only surface
// `surface_index`'s); false when the relaxation or the tangent fails.
bool MAR__relax_at_parameter(hvec* candidate, node* surface_a, node* surface_b, double t, INTERSECTION_s* curve,
                             int chart_index, int region, int surface_index, bool orient);
// The candidate's ratio to the limits (1.0 within all; `force` and a jump
// measure without sizing); fills the state's step errors.
double MAR__check_step(MAR_intersection_state* s, const MAR_intersection_limits* limits, const bool wanted[3],
                       bool force);
// Shrinks the candidate step until it meets the limits: true when the
// planned candidate stood or a chart point was jumped to; `ok` false when no
// step can be made. `slot` (or null) holds the last intersection point found
// and receives the final candidate.
bool find_step(bool* ok, MAR_intersection_state* s, hvec* slot, const MAR_intersection_limits* limits,
               const bool wanted[3], const double* first_ratio);
// Steps over as many chart points as the limits allow; false (with the
// candidate's ratio in `first_ratio`) when even the first one fails them.
bool MAR__skip_chart_points(double* first_ratio, MAR_intersection_state* s, const MAR_intersection_limits* limits,
                            const bool wanted[3]);
// One chart interval while skipping: its ratio, angle and the total length.
double MAR__check_chart_interval(double* angle, double* total_length, const MAR_intersection_state* s,
                                 const hvec& previous, const hvec& next, double length_so_far, double angle_so_far,
                                 const MAR_intersection_limits* limits);
// Counts one step with the state's step errors.
void MAR__count_intersection_step(MAR_result* result, const MAR_intersection_state* s,
                                  const MAR_result_request* request);
// The step cap of a march along the curve (5000, more for long charts on
// large B-surfaces).
int MAR__intersection_step_cap(INTERSECTION_s* curve);

// ---------------------------------------------------------------------------
// Charts of intersection curves: the exploration march (mar_explore.cpp)
// and the chart builder (mar_chart.cpp)
// ---------------------------------------------------------------------------

// What `MAR_explore` answers, and the end limit it makes when the curve has
// none of its own.
inline constexpr int MAR_explore_left_box = 0;      // or the length budget ran out; "L"
inline constexpr int MAR_explore_closed = 1;        // back at the start; the start becomes "H"
inline constexpr int MAR_explore_at_stop = 2;       // a stop hvec reached; "L"
inline constexpr int MAR_explore_at_terminator = 3; // a hunted terminator reached; "T"
inline constexpr int MAR_explore_at_boundary = 4;   // a surface boundary; "B"
inline constexpr int MAR_explore_singular = 5;      // a singular point; no end limit
inline constexpr int MAR_explore_left_region = 6;   // trials kept leaving the relaxation's region; "B"
inline constexpr int MAR_explore_failed = 7;        // no end limit

// Where the walk ended: the terminator found (with the return-terminator
// flag) and its branch hvecs, a block of work memory the caller frees; else
// the last point reached and no branches.
struct explore_output {
    hvec end;
    int n_branches;
    hvec* branches;
};

// The arguments of `MAR_explore`, handed over by value. `output` may be
// null. A null box becomes ten times the size box; a trial outside the box
// grown by `RES_linear` ends the walk, and the box's diagonal bounds every
// step. The walk stops at any of the `n_stops` stop hvecs it reaches.
// `conic_analysis` looks for branch points at every accepted point;
// `return_terminator` hunts one found ahead and walks onto it. A length
// budget (null: none) ends the walk once the accepted chords exceed it.
struct explore_args {
    explore_output* output;
    INTERSECTION_s* curve;
    box b;
    int n_stops;
    const hvec* stops;
    unsigned char return_terminator;
    unsigned char conic_analysis;
    double length_budget;
};

// Walks the intersection curve from its start limit, one relaxed trial at a
// time, writes the accepted points into a new chart of the curve (with the
// curve's permanence) and, when the curve has no end limit or shares it
// with the start, makes one by the result (codes above). Every permanent
// node is logged before its first change.
int MAR_explore(explore_args args);

// Marches the chart of an intersection curve between its limits (any other
// node: 0, nothing done): 0 the chart reaches the end limit, 1 no chart
// could be made, 2 the chart misses the end limit. With `drop` set a chart
// that failed is freed. The chart always ends with the curve's permanence.
int MAR_chart(INTERSECTION_s* curve, int drop);

// When the curve's chart has not the curve's permanence: reports "Chart has
// wrong permanence" (class 2) and gives it the curve's (a temporary chart
// made permanent; a permanent one replaced by a temporary copy in the
// curve's frame). True when it had to.
bool MAR__match_chart_permanence(INTERSECTION_s* curve);

// Makes both limits terminators ("T") where the curve has an "O" limit, by
// intersecting the surfaces afresh between its ends through the guide
// point; adopts the new curve's chart when it runs the same way on the same
// surfaces. Works in a temporary frame cleared on every exit. Failures
// ("Unable to convert terminator", "Terminator does not lie on an
// intersection $node") are class 1 and unwind.
void convert_terminators(INTERSECTION_s* curve);

// Extends an intersection curve beyond its ends within the box, by the two
// amounts (percent of its parameter range, 0 for none) or towards the two
// points (null for none); 0 to 3 when done or nothing to do, 4 to 6 when an
// end could not be extended freely.
int MAR_extend_intersection(INTERSECTION_s* curve, box b, int start_amount, int end_amount, const vector* start_point,
                            const vector* end_point);

// ---------------------------------------------------------------------------
// The answer of an extension (mar_extend.cpp)
// ---------------------------------------------------------------------------

// One end of an extended curve: whether it changed, whether cleanly (its
// limit is now "L" and it reached what it was asked to), its limit's type.
struct MAR_extension_end {
    bool changed;
    bool clean;
    char type;
};

// The answer of `MAR_extend_intersection` from its two ends: 0 neither
// changed; 1, 2 only the start, only the end changed cleanly; 3 both
// cleanly; 4, 5 only the start, only the end not cleanly, or both with
// different limit types (5 when the start's is "L"); 6 both with the same
// type, not both cleanly.
int MAR__extension_result(const MAR_extension_end& start, const MAR_extension_end& end);

// ---------------------------------------------------------------------------
// Chart tools (mar_chart_tools.cpp) and the loose buffer (mar_buffer.cpp)
// ---------------------------------------------------------------------------

// Completes a "LIMIT" of the curve: missing tangents (from the two surfaces,
// or for a terminator point from the curve's derivative at that end of its
// interval) and missing surface parameters of hvec 0 (and hvec 1 of a
// terminator) on surfaces other than "BLEND_BOUND" and "SILH_SURF". True
// when every parameter looked for was found. The limit is logged before its
// first change.
bool MAR__complete_limit(LIMIT_s* limit, INTERSECTION_s* curve);
// Negates the tangent of hvec 0 and, for a "T" limit, of hvec 1 (logged).
void MAR__reverse_limit_tangents(LIMIT_s* limit);
// Exchanges the first and second surface's u and v of the hvec in place
// (u[0] with u[1], v[0] with v[1]) and returns it.
hvec* MAR__swap_hvec_surfaces(hvec* h);
// The svec on the first surface from u[0], v[0] and on the second from
// u[1], v[1], both at the hvec's point.
void MAR__svecs_of_hvec(svec* first, svec* second, node* first_surface, node* second_surface, const hvec* h);
// One step of `step` (signed) along the start's tangent relaxed onto both
// surfaces of the curve; a `REL_to_two_surfaces` code. 6: the start lies
// beyond a bounded end of a surface's parameter range by more than the
// angular precision, or the relaxation left its region; `out` is the start
// (with a warning). 9: no step was made (out untouched). 3: the new point
// has no tangent (out filled, its tangent null). A relaxation failing
// otherwise gives its own code with `out` untouched. After a relaxation that
// succeeded, its code with `out` the new hvec, its t estimated from the
// chart near `chart_index` (a marched index; -32764 leaves t null).
int MAR__step_from_hvec(hvec* out, const hvec* start, double step, INTERSECTION_s* curve, int chart_index);
// How far the point lies ahead of the hvec along its tangent: 0 unless
// that is positive, the point is farther than `shortest` from the hvec's
// and the sine of its angle off the tangent is at most `largest_sine`. The
// by-value form also asks the forward distance itself to exceed `shortest`.
double MAR__forward_distance(const vector* point, const hvec* h, double largest_sine, double shortest);
double MAR__forward_distance_of_pvec(vector point, const hvec* h, double largest_sine, double shortest);
// The index of the hvec of the n nearest ahead of the reference (-32764 when
// none) and its forward distance in `distance` (0 when none).
int MAR__nearest_forward_hvec(const hvec* hvecs, int n, const hvec* reference, double largest_sine, double shortest,
                              double* distance);

// The curve from start to end as a polyline. `*buffer` is the caller's
// point block (workspace, null allowed) of `*capacity` points (-32764: none
// yet) with, when the request asks for parameters, the parameters right
// after the capacity's points; the call may replace the block (freeing the
// old one) and returns the points, `*parameters` (null allowed) the
// parameters or null. An intersection curve takes its chart's points
// between the two parameters, refined only where the controls are tighter
// than the chart (relaxed points are kept in the chart); any other curve is
// marched by `MAR_buffer_control`. `n_steps` is the number of points minus
// one; `MAR_too_many_steps` when more than 5000 points were wanted.
vector* MAR_loose_buffer(MAR_result* result, vector** buffer, int* capacity, cvec* start, cvec* end,
                         MAR_controls* controls, const MAR_buffer_request* request, double** parameters);

// ---------------------------------------------------------------------------
// Coincidence of B-curves by control points (mar_b_curves.cpp)
// ---------------------------------------------------------------------------

// Whether two B-curves are the same curve, by their control polygons on a
// common knot sequence: 0 the same way, 1 opposite ways, 2 different
// degrees or weights that are not proportional, 3 the polygons differ
// either way (also for data too damaged to compare).
int b_curves_coincide(B_CURVE_s* curve_1, B_CURVE_s* curve_2);

// The same test under the name the marching services give it.
int MAR_b_curves_match(B_CURVE_s* curve_1, B_CURVE_s* curve_2);

// ---------------------------------------------------------------------------
// Tridiagonal systems of spline interpolation (mar_tridiag.cpp)
// ---------------------------------------------------------------------------

// Solves the open tridiagonal system of n rows in place, without pivoting:
// `sub[k]`, `diag[k]` and `super[k]` are the entries left of, on and right
// of the diagonal in row k (`sub[0]` and `super[n - 1]` unused); `rhs`
// holds m right-hand sides row by row (n rows of m values) and receives the
// solution. `sub` and `diag` are overwritten by the elimination. False,
// with `rhs` unchanged, when a pivot is 0 or not finite, or n or m is
// below 1.
bool solve_tridiagonal(double* rhs, double* sub, double* diag, const double* super, int n, int m);

// Solves the cyclic tridiagonal system in place: as the open one, with
// `sub[0]` in row 0's last column and `super[n - 1]` in row n - 1's first
// column. The dense matrix and the solution stay in the caller's frame up
// to 36 values each. False, with `rhs` unchanged, when the dense solver
// refuses the matrix, n is below 3 or m below 1.
bool solve_cyclic_tridiagonal(double* rhs, const double* sub, const double* diag, const double* super, int n,
                              int m);

// ---------------------------------------------------------------------------
// Curves meeting at one vertex (mar_vertex_meet.cpp)
// ---------------------------------------------------------------------------

struct ICC_result;

// Whether two bounded curves (by their end cvecs) that share the end point
// `vertex` meet nowhere else; false leaves the question open. When it
// answers true and `result` is given, the shared point is recorded there,
// its crossing classified against `surface` (may be null).
bool curves_meet_only_at_vertex(vector vertex, const cvec* a_start, const cvec* a_end, const cvec* b_start,
                                const cvec* b_end, node* surface, ICC_result* result);

// ---------------------------------------------------------------------------
// Two curves meeting at a common point (mar_common_point.cpp)
// ---------------------------------------------------------------------------

struct ICC_result;
struct bounded_curve;
// Intersects the two bounded curves on the surface (or null) and keeps the
// intersections away from the point they share (farther than `RES_linear`);
// true, with `results` the curve/curve intersector's list of them, when
// there is one.
bool MAR_intersect_from_common_point(vector common, bounded_curve first, bounded_curve second, node* surface,
                                     ICC_result* results);
