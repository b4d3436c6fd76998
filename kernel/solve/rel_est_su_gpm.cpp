// REL_EST_SU_GPM: start parameters on a B-surface for a target point, by a
// search in stages of growing cost: the thread's cached point on the
// surface, the corners of the parameter box, its centre, a linear step in
// the tangent plane followed by relaxation, the leaves of the surface's
// subdivision tree, and extrapolations beyond the corners.
//
// Invariants of one search (all state is on the stack of the call):
// - every candidate is filed by its parameters: an on-estimate has both
//   inside the natural range (a periodic direction counts as inside), an
//   off-estimate has one outside (the surface evaluates beyond its range);
//   each slot keeps only its nearest candidate, and a stored record always
//   has every field written;
// - the search stops as soon as the best on-estimate is accepted: on the
//   target, or (with a required signed distance) a relaxed point at that
//   distance on the right side;
// - one fixed rule chooses between the best on- and off-estimate: the off-
//   estimate wins only when it is nearer by more than `RES_linear` and not
//   within 2 % of the on-estimate's distance from it;
// - a quotient is formed only where it cannot overflow (else it is 0).
// Evaluation failures and unexpected step results are reported and the
// candidate dropped; the estimate itself never fails.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_EST_SU_GPM";

// ---------------------------------------------------------------- records

struct gpm_estimate {
    vector point;
    // Runs from the target to the surface point; signed_distance depends on this direction for its
    // sign.
    vector offset;
    double u;
    double v;
    // Filled by distance_of on first use, so that candidates which lose on their squared distance
    // cost no square root.
    double distance;         // null until first needed
    double signed_distance;  // null until first computed and kept
    double squared;          // null: an empty record
    // Set by relax when a converged point is filed. A required signed distance can be met only by
    // a record with this mark.
    bool relaxed;
    // Holds the answer of the last estimate_accepted call on this record, not a live test. A newly
    // filed record starts with false until on_accepted is asked again.
    bool accepted;
    // Set in the linear-step stage when neither the step nor the relaxation improved the
    // on-estimate. Filing any better on-candidate clears it, since the whole record is replaced.
    bool damp_pending;
};

constexpr gpm_estimate empty_estimate{null_vector, null_vector, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE,
                                      NULL_DOUBLE, NULL_DOUBLE, false,       false,       false};

struct gpm_state {
    gpm_estimate on;
    gpm_estimate off;
    // The point reached by the latest linear step, kept even when it was not good enough to be
    // filed. Later decisions compare against its squared distance.
    gpm_estimate last_step;
    // Nearest extrapolation beyond a corner. It stays apart from the off slot until the closing
    // stage, so it does not influence the choices made before then.
    gpm_estimate corner_off;
    vector target;
    double required;  // the required signed distance, null for on the surface
    interval u_range;
    bool u_periodic;
    interval v_range;
    bool v_periodic;
    bool has_degenerate_end;
    // The nearest leaf centre seen, with its parameters, recorded whether or not it won a slot. It
    // is the starting point of the damped relaxation at the end.
    double best_centre_squared;
    double best_centre_u;
    double best_centre_v;
    node* surface;
};

// The solver records that stage D sets up and every later relaxation of
// one search shares.
struct gpm_solver {
    // The start values in here are overwritten before each Newton step and each relaxation, so
    // nothing may rely on them between calls.
    REL_su_parm_data parms;
    REL_gen_header header;
    REL_eval_set set;
    node* geometry[REL_max_entities];
};

bool empty(const gpm_estimate& e) { return e.squared == NULL_DOUBLE; }

vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

bool short_vector(vector d)
{
    const vector z = zeroed(d);
    return dot(z, z) <= RES_linear_squared();
}

// With a divisor of magnitude 1 or more the quotient cannot exceed x. Below 1, the product of the
// divisor and RES_huge cannot overflow, so the comparison itself is harmless. A zero divisor gives
// 0, which callers read as no step.
double safe_quotient(double x, double y)
{
    if (y == 0.0) return 0.0;
    if (std::fabs(y) >= 1.0 || std::fabs(x) <= std::fabs(y) * RES_huge) return x / y;
    return 0.0;
}

bool outside(double t, interval range)
{
    bool below = false;
    return REL_parm_outside_range(&below, t, range.low, range.high);
}

bool same_parm(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

bool is_on_candidate(const gpm_state& s, double u, double v)
{
    return (s.u_periodic || !outside(u, s.u_range)) && (s.v_periodic || !outside(v, s.v_range));
}

// The reference is to the slot inside the state, so what it shows changes as soon as a candidate
// is filed there. The slot is picked by the parameters alone, not by the distance.
gpm_estimate& slot_for(gpm_state& s, double u, double v) { return is_on_candidate(s, u, v) ? s.on : s.off; }

gpm_estimate make_estimate(const gpm_state& s, vector point, double u, double v)
{
    gpm_estimate e = empty_estimate;
    e.point = point;
    e.offset = point - s.target;
    e.u = u;
    e.v = v;
    // The squared distance is what makes the record count as filled. Both distances stay null and
    // all three marks stay false.
    e.squared = dot(e.offset, e.offset);
    return e;
}

bool offer_estimate(gpm_state& s, vector point, double u, double v)
{
    const gpm_estimate e = make_estimate(s, point, u, v);
    gpm_estimate& slot = slot_for(s, u, v);
    // On a tie the earlier candidate stays. This also protects a relaxed record from being
    // replaced by an equally near one without the mark.
    if (!empty(slot) && !(e.squared < slot.squared)) return false;
    slot = e;
    return true;
}

double distance_of(gpm_estimate& e)
{
    if (e.distance == NULL_DOUBLE && !empty(e)) e.distance = std::sqrt(e.squared);
    return e.distance;
}

// Positive when the target lies on the side the surface normal points to;
// null when there is no normal or (unless `do_not_keep`) the offset does
// not lie along it.
double signed_distance(gpm_estimate& e, node* surface, bool do_not_keep)
{
    // A kept value is returned at once, even to a caller that asks with `do_not_keep`.
    if (e.signed_distance != NULL_DOUBLE) return e.signed_distance;
    if (empty(e)) return NULL_DOUBLE;
    svec at{surface, e.point, e.u, e.v};
    vector N;
    const int found = QSU_normal(&N, &at, false);
    if ((found != 0 && found != 1) || vector_is_null(N)) return NULL_DOUBLE;
    const double d = distance_of(e);
    if (!do_not_keep && d > 0.0) {
        const vector unit = (1.0 / d) * e.offset;
        // The cross product vanishes only when the offset is parallel to the normal. A target seen
        // at an angle has no meaningful signed distance, and null is returned for it. On the
        // surface itself there is no direction to test, so a distance of 0 skips this.
        const vector c = zeroed(cross(unit, N));
        if (dot(c, c) > RES_linear_squared()) return NULL_DOUBLE;
    }
    // The offset points away from the target, so a normal along it means the target is behind the
    // surface. With the point at the origin, the target at (0,0,3) and the normal (0,0,1), the
    // offset is (0,0,-3), the product is -3 and the answer is +3.
    const double value = dot(N, e.offset) > 0.0 ? -d : d;
    if (!do_not_keep) e.signed_distance = value;
    return value;
}

bool at_offset_distance(gpm_estimate& e, node* surface, double D)
{
    if (!e.relaxed) return false;
    if (distance_of(e) - std::fabs(D) > RES_linear()) return false;
    const double s = signed_distance(e, surface, true);
    // The product is positive only when both distances have the same sign, that is, when the
    // target is on the required side. A required distance of 0 therefore does not pass here and
    // relies on the plain test for lying on the target.
    return s != NULL_DOUBLE && D * s > 0.0;
}

bool estimate_accepted(gpm_estimate& e, node* surface, double D)
{
    bool accepted = !empty(e) && e.squared < RES_linear_squared();
    if (!accepted && D != NULL_DOUBLE && !empty(e)) accepted = at_offset_distance(e, surface, D);
    // The answer is stored as well as returned, because preferred reads the stored mark. Call this
    // after the on slot may have changed and before preferred, or the choice rests on an outdated
    // mark.
    e.accepted = accepted;
    return accepted;
}

bool on_accepted(gpm_state& s) { return estimate_accepted(s.on, s.surface, s.required); }

// The on/off rule.
gpm_estimate* preferred(gpm_state& s, const char* routine)
{
    // With both slots empty this returns the on slot, so the result is never a null pointer but
    // may be an empty record. Callers that need a real candidate must test for that.
    if (empty(s.off) || s.on.accepted) return &s.on;
    if (empty(s.on)) return &s.off;
    const double d = distance_of(s.off) - distance_of(s.on);
    if (d >= -RES_linear()) return &s.on;
    const vector between = s.off.point - s.on.point;
    const double apart = std::sqrt(dot(between, between));
    const double on_length = std::sqrt(dot(s.on.offset, s.on.offset));
    // Take an on-estimate at distance 5.00, an off-estimate at 4.95 and RES_linear below 0.05. If
    // the two points are 0.06 apart, that is under 0.02 * 5 = 0.1 and the on-estimate is kept; if
    // they are 0.5 apart, the off-estimate wins.
    if (apart < 0.02 * on_length) {
        ERR_report("REL", file_label, routine, ERR_warning, 0, "Prefer on-estimate as close to off - ratio $f",
                   apart / on_length);
        return &s.on;
    }
    return &s.off;
}

// ---------------------------------------------------------------- evaluation

enum class eval_use { point, point_and_derivatives };

// The surface at (u, v) with first derivatives (triangular) or none, into
// d (point, S_u, S_v); false (reported) when the candidate is unusable.
bool evaluate(vector d[3], node* surface, double u, double v, bool derivatives, const char* routine)
{
    svec s{};
    // Only the first entry is preset. A caller that asks for no derivatives must not read the
    // other two.
    d[0] = null_vector;
    const int n = derivatives ? 1 : 0;
    const int status = QSU_svec_at_parms(&s, d, n, n, u, v, surface, derivatives, false);
    if (status == 0 || status == 2) {
        // The point can come back in the svec alone, so it is copied over before the candidate is
        // judged. A null point after that means the candidate is unusable.
        if (vector_is_null(d[0])) d[0] = s.pvec;
        return !vector_is_null(d[0]);
    }
    if (status == 1 || status == 3)
        ERR_report("REL", file_label, routine, ERR_warning, 0, "failure/svec only from QSU");
    else
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "invalid return from QSU_svec_at_parms");
    return false;
}

// ---------------------------------------------------------------- refinement steps

void tangent_plane_step(double* du, double* dv, vector P, vector Su, vector Sv, vector T)
{
    // Finds du and dv so that du * Su + dv * Sv comes nearest to T - P. The part of Su along Sv is
    // removed first, which lets du be solved alone and dv follow from it. With Su = (1,0,0), Sv =
    // (1,1,0) and T - P = (3,2,0): p = (0.5,0.5,0), A = (0.5,-0.5,0), du = 0.5 / 0.5 = 1, then dv
    // = 4 / 2 = 2.
    const double b = dot(Sv, Sv);
    const double c = dot(Su, Sv);
    const vector cSv = c * Sv;
    const double cSv_length = std::sqrt(dot(cSv, cSv));
    vector p{0.0, 0.0, 0.0};
    // When Sv vanishes or the division could overflow, p stays zero and Su is used whole. Parallel
    // tangents make A zero, and safe_quotient then gives du = 0.
    if (b != 0.0 && (std::fabs(b) >= 1.0 || cSv_length <= std::fabs(b) * RES_huge)) p = (1.0 / b) * cSv;
    const vector A = Su - p;
    const vector R = T - P;
    *du = safe_quotient(dot(R, A), dot(A, A));
    *dv = safe_quotient(dot(R - *du * p, Sv), b);
}

bool take_linear_step(double params[2], const vector triple[3], const gpm_state& s, interval u_range,
                      interval v_range)
{
    double du, dv;
    tangent_plane_step(&du, &dv, triple[0], triple[1], triple[2], s.target);
    params[0] += du;
    params[1] += dv;
    bool clamped = false;
    clamped = REL_clamp_parm(&params[0], u_range.low, u_range.high) || clamped;
    // The call stands to the left of the `||`, so the second parameter is clamped even when the
    // first one already was.
    clamped = REL_clamp_parm(&params[1], v_range.low, v_range.high) || clamped;
    return clamped;
}

int one_newton_step(double next[2], REL_gen_workspace* ws, gpm_solver& solver, const double start[2],
                    REL_su_est_s* record)
{
    // The workspace is reset on each call, so a second step after a boundary hit carries nothing
    // over from the first.
    REL_init_gen_workspace(ws);
    solver.parms.parm[0].start = start[0];
    solver.parms.parm[1].start = start[1];
    next[0] = start[0];
    next[1] = start[1];
    return REL__one_NR_iter(next, ws, &solver.header, start, solver.geometry, &solver.parms, record, &solver.set);
}

bool try_full_relaxation(gpm_state& s, const double params[2], bool improvement)
{
    vector d[3];
    if (!evaluate(d, s.surface, params[0], params[1], false, "try_full_relaxation")) return false;
    const vector offset = d[0] - s.target;
    const double S = dot(offset, offset);
    // A parameter step that should be an improvement must not end farther away than the last
    // linear step did. Landing on the target within linear precision overrides that.
    if (improvement && !empty(s.last_step) && S > s.last_step.squared && !(S < RES_linear_squared())) return false;
    const gpm_estimate& slot = slot_for(s, params[0], params[1]);
    // The full relaxation is costly, so it is allowed only from a point already strictly nearer
    // than the filed candidate of the same slot.
    return empty(slot) || S < slot.squared;
}

void prepare_relaxation(REL_su_est_s* record, REL_gen_workspace* ws, gpm_solver& solver, gpm_state& s,
                        const double params[2])
{
    solver.parms.parm[0].start = params[0];
    solver.parms.parm[1].start = params[1];
    REL_init_su_est(record, s.surface, s.target, s.target, params[0], params[1], null_vector, false);
    REL_init_gen_workspace(ws);
    // The convergence record may be restarted once (a stall is not final).
    ws->allow_restart = true;
}

// Runs the full iteration and files the converged point. The answer is true only when a slot was
// actually replaced: a converged point no nearer than the filed one gives false, just as a failed
// iteration does.
bool relax(gpm_state& s, REL_gen_workspace* ws, gpm_solver& solver, const double params[2])
{
    REL_su_est_s record;
    prepare_relaxation(&record, ws, solver, s, params);
    double unknowns[REL_max_unknowns] = {params[0], params[1]};
    int result = REL_gen_parm(unknowns, ws, &solver.header, params, solver.geometry, &solver.parms, &record,
                              &solver.set, REL_iteration_cap);
    if (result == REL_gen_parm_slow_convergence) {
        const vector reached = ws->previous_points[0];
        const gpm_estimate& slot = slot_for(s, unknowns[0], unknowns[1]);
        const vector offset = reached - s.target;
        // A stalled run gets one second run from where it stopped, and only if that point would
        // already beat the filed candidate. The workspace has to be prepared again first, with the
        // reached parameters as the new start.
        if (!vector_is_null(reached) && (empty(slot) || dot(offset, offset) < slot.squared)) {
            const double restart[2] = {unknowns[0], unknowns[1]};
            prepare_relaxation(&record, ws, solver, s, restart);
            result = REL_gen_parm(unknowns, ws, &solver.header, restart, solver.geometry, &solver.parms, &record,
                                  &solver.set, REL_iteration_cap);
        }
    }
    if (result == REL_gen_parm_soln_not_unique || result > REL_gen_parm_fail || result < 0)
        ERR_report("REL", file_label, "relax", ERR_mild_internal, 0, "invalid return $d", result);
    if (result != REL_gen_parm_converged_normally) return false;
    svec solved{s.surface, ws->previous_points[0], unknowns[0], unknowns[1]};
    // The check may reject a converged point. It receives the point by address, so the null test
    // and the filing come after it.
    if (solver.set.check != nullptr) {
        int code = REL_gen_converged_normally;
        if (!solver.set.check(nullptr, &solved, &code, unknowns, ws, solver.geometry, &record, REL_orthogonal))
            return false;
    }
    if (vector_is_null(solved.pvec)) return false;
    // The slot is looked up again with the final parameters, because the iteration may have moved
    // the point from inside the natural range to outside it, or back.
    gpm_estimate& slot = slot_for(s, unknowns[0], unknowns[1]);
    const gpm_estimate e = make_estimate(s, solved.pvec, unknowns[0], unknowns[1]);
    if (!empty(slot) && !(e.squared < slot.squared)) return false;
    slot = e;
    // Must follow the assignment, which has just copied a record with the mark cleared.
    slot.relaxed = true;
    return true;
}

// Replaces the Newton step at a collapsed side, where the derivative along the side vanishes and
// the parameter along it cannot be solved for. The derivative across the side is sampled at five
// places, the one best aligned with the target is chosen, and a step is taken along it. The result
// is filed without being relaxed.
bool degeneracy_handler(gpm_state& s, const double params[2], bool end_in_u, bool low_end,
                        const QSU_p_space_class& space)
{
    const interval along = end_in_u ? space.v : space.u;
    const interval across = end_in_u ? space.u : space.v;
    if (along.low == NULL_DOUBLE || along.high == NULL_DOUBLE) return false;
    const double fixed = low_end ? across.low : across.high;
    // Five samples need four intervals: a side running from 0 to 8 is sampled at 0, 2, 4, 6 and 8.
    const double step = (along.high - along.low) / 4.0;
    vector first_point = null_vector;
    vector derivative[5];
    for (int i = 0; i < 5; ++i) {
        const double t = along.low + i * step;
        const double u = end_in_u ? fixed : t;
        const double v = end_in_u ? t : fixed;
        svec at{};
        vector d[2] = {null_vector, null_vector};
        // One derivative is asked for, in the direction that crosses the side: first order in u
        // for an end in u, first order in v otherwise.
        const int status = QSU_svec_at_parms(&at, d, end_in_u ? 1 : 0, end_in_u ? 0 : 1, u, v, s.surface, false,
                                             false);
        if (status != 0 && status != 2) {
            if (status == 1 || status == 3)
                ERR_report("REL", file_label, "degeneracy_handler", ERR_warning, 0, "failure/svec only from QSU");
            else
                ERR_report("REL", file_label, "degeneracy_handler", ERR_mild_internal, 0,
                           "invalid return from QSU_svec_at_parms");
            return false;
        }
        // One point serves for the whole side, since the side has collapsed to it.
        if (i == 0) first_point = vector_is_null(d[0]) ? at.pvec : d[0];
        derivative[i] = d[1];
    }
    const vector w = s.target - first_point;
    int chosen = -1;
    // Starting below zero lets a usable derivative be chosen even when it is perpendicular to the
    // target direction, with a measure of 0. If no derivative is usable, `chosen` stays -1 and
    // nothing is filed.
    double best = -1.0;
    for (int i = 0; i < 5; ++i) {
        const vector d = derivative[i];
        // A derivative that vanishes too has no direction across the end.
        if (vector_is_null(d) || short_vector(d)) continue;
        // This is the length of the projection of the target direction onto the derivative.
        // Dividing by the derivative's length keeps a fast parametrisation from winning by its
        // size alone.
        const double along_w = std::fabs(dot(d, w)) / std::sqrt(dot(d, d));
        if (along_w > best) best = along_w, chosen = i;
    }
    if (chosen < 0) return false;
    const vector d = derivative[chosen];
    // The parameter step that brings the point nearest to the target along this derivative: with w
    // = (2,0,0) and d = (4,0,0) it is 8 / 16 = 0.5.
    double l = dot(w, d) / dot(d, d);
    // The step has to lead into the surface, upwards from a low end and downwards from a high one.
    // A step the other way is replaced by 0, which leaves the point at its end.
    if (low_end && l < -RES_angular()) l = 0.0;
    if (!low_end && l > RES_angular()) l = 0.0;
    const double across_value = (end_in_u ? params[0] : params[1]) + l;
    const double along_value = along.low + chosen * step;
    const double u = end_in_u ? across_value : along_value;
    const double v = end_in_u ? along_value : across_value;
    vector e[3];
    if (!evaluate(e, s.surface, u, v, false, "degeneracy_handler")) return false;
    return offer_estimate(s, e[0], u, v);
}

// Tries one Newton step first and pays for a full relaxation only when that step looks promising.
// The answer is true only when a candidate was filed.
bool relax_from_parms(gpm_state& s, gpm_solver& solver, const double params[2], bool retry)
{
    if (s.has_degenerate_end) {
        QSU_p_space_class space;
        QSU_classify_p_space(&space, s.surface);
        const double eps = RES_angular();
        struct end_test {
            bool in_u;
            bool low;
            int cls;
            double bound;
        } tests[] = {{true, true, space.u_start, space.u.low},
                     {true, false, space.u_end, space.u.high},
                     {false, true, space.v_start, space.v.low},
                     {false, false, space.v_end, space.v.high}};
        for (const auto& t : tests) {
            const double value = t.in_u ? params[0] : params[1];
            // The first matching end decides, u before v, and its handler's answer is final: no
            // Newton step is tried from a collapsed side.
            if (t.cls == QSU_degenerate && t.bound != NULL_DOUBLE && std::fabs(value - t.bound) <= eps)
                return degeneracy_handler(s, params, t.in_u, t.low, space);
        }
    }
    REL_su_est_s record;
    REL_init_su_est(&record, s.surface, s.target, s.target, params[0], params[1], null_vector, false);
    REL_gen_workspace ws;
    double next[REL_max_unknowns];
    int result = one_newton_step(next, &ws, solver, params, &record);
    // A step that runs into the solver's bounds may be repeated once from the clamped parameters,
    // if the caller allows it. Parameters that cannot be clamped end the attempt.
    if (retry && result == REL_parm_hit_boundary) {
        double clamped[REL_max_unknowns];
        if (REL_clamp_parms(clamped, next, &solver.header, &solver.parms) == NULL_INT) return false;
        result = one_newton_step(next, &ws, solver, clamped, &record);
    }
    if (result != REL_parm_converged_normally) return false;
    // False only when the step starts inside the natural range and lands outside it. The new point
    // then competes for the other slot, so it is not held to the distance of the last linear step.
    const bool improvement = !is_on_candidate(s, params[0], params[1]) || is_on_candidate(s, next[0], next[1]);
    if (!try_full_relaxation(s, next, improvement)) return false;
    return relax(s, &ws, solver, next);
}

// The codes steer the callers: 0 means a relaxed candidate was filed, 1 that the point was clearly
// farther than the filed one, 2 that the relaxation brought nothing, 3 that these parameters are
// already filed as relaxed, and 4 that the surface could not be evaluated.
int process_linear_step(vector buffer[3], double params[2], gpm_state& s, gpm_solver& solver, bool retry)
{
    const gpm_estimate& filed = slot_for(s, params[0], params[1]);
    if (filed.relaxed && same_parm(filed.u, params[0]) && same_parm(filed.v, params[1])) return 3;
    if (!evaluate(buffer, s.surface, params[0], params[1], true, "process_linear_step")) return 4;
    s.last_step = make_estimate(s, buffer[0], params[0], params[1]);
    const gpm_estimate& slot = slot_for(s, params[0], params[1]);
    // The 2 % slack is on squared distances, so a point up to about 1 % farther than the filed one
    // may still be relaxed. A slightly worse start can lead to a better end.
    if (s.last_step.squared == NULL_DOUBLE || (!empty(slot) && s.last_step.squared >= 1.02 * slot.squared)) return 1;
    return relax_from_parms(s, solver, params, retry) ? 0 : 2;
}

int check_linear_step(vector buffer[3], double params[2], gpm_state& s, gpm_solver& solver, const vector triple[3],
                      interval u_range, interval v_range, bool retry)
{
    // The parameters are changed in place, so on return the caller holds the stepped and clamped
    // values, not those it passed in.
    take_linear_step(params, triple, s, u_range, v_range);
    return process_linear_step(buffer, params, s, solver, retry);
}

void pursue_at_parms(gpm_state& s, gpm_solver& solver, double params[2], interval u_range, interval v_range,
                     bool retry)
{
    vector triple[3];
    if (!evaluate(triple, s.surface, params[0], params[1], true, "pursue_at_parms")) return;
    const vector offset = triple[0] - s.target;
    const double H = dot(offset, offset);
    vector buffer[3];
    int r = check_linear_step(buffer, params, s, solver, triple, u_range, v_range, retry);
    if (r == 1 || r == 2) {
        const double G = s.last_step.squared;
        // Squared distances are compared, so a factor of 9 means the distance fell to less than a
        // third. Falling from H = 100 to G = 9 qualifies, as 81 < 100, and earns a second linear
        // step from the new point; G = 16 does not.
        if (G != NULL_DOUBLE && 9.0 * G < H) {
            const vector stepped[3] = {buffer[0], buffer[1], buffer[2]};
            r = check_linear_step(buffer, params, s, solver, stepped, u_range, v_range, false);
        } else if (G != NULL_DOUBLE && H < G - RES_linear()) {
            relax_from_parms(s, solver, params, false);
        }
    }
    if (r > 4) ERR_report("REL", file_label, "pursue_at_parms", ERR_mild_internal, 0,
                          "unexpected return from check_linear_step");
}

// A careful approach for a surface on which ordinary steps did not help: up to three heavily
// shortened Newton steps from the best leaf centre, followed by a normal relaxation from wherever
// they lead.
void damped_relax_from_parms(gpm_state& s, gpm_solver& solver, double params[2])
{
    // A very large start value, meant to let the first pass through the growth test, as there is
    // no earlier error to compare with.
    double previous = RES_ten_size() * RES_ten_size();
    REL_su_est_s record;
    REL_gen_workspace ws;
    prepare_relaxation(&record, &ws, solver, s, params);
    bool skip = false;
    for (double factor : {0.1, 0.2, 0.1}) {
        const REL_external answer =
            solver.set.evals(&ws, &solver.header, params, solver.geometry, &record, REL_first);
        if (answer != REL_proceed_normally) {
            params[0] += ws.step[0];
            params[1] += ws.step[1];
            break;
        }
        const REL_step kind = REL_gen_step(&ws, &solver.header, &solver.parms);
        if (kind == small_step) break;
        // An infinite step gives no usable direction, so the closing relaxation is left out too. A
        // small step, by contrast, ends the loop and still goes on to it.
        if (kind == infinite_step) {
            skip = true;
            break;
        }
        const vector offset = ws.slots[0][0] - s.target;
        const double e = dot(offset, offset);
        if (e > 2.0 * previous) {
            params[0] += ws.step[0];
            params[1] += ws.step[1];
            break;
        }
        // The step is shortened inside the workspace, so that a failed evaluation in the next pass
        // can add the same amount back. With a factor of 0.1, a step of 2 moves the parameter by
        // 0.2.
        ws.step[0] *= factor;
        ws.step[1] *= factor;
        params[0] -= ws.step[0];
        params[1] -= ws.step[1];
        previous = e;
    }
    if (!skip) relax(s, &ws, solver, params);
}

// ---------------------------------------------------------------- corners

void compute_corner_off_estimate(gpm_state& s, const vector triple[3], double u, double v)
{
    double du, dv;
    tangent_plane_step(&du, &dv, triple[0], triple[1], triple[2], s.target);
    // The step is deliberately not clamped: this candidate is wanted only when it lies beyond the
    // natural range, and one that stays inside is dropped by the next line.
    const double nu = u + du, nv = v + dv;
    if (is_on_candidate(s, nu, nv)) return;
    vector d[3];
    if (!evaluate(d, s.surface, nu, nv, false, "compute_corner_off_estimate")) return;
    const gpm_estimate e = make_estimate(s, d[0], nu, nv);
    // Filed in its own place rather than offered to the off slot; consider_corner_estimate decides
    // later whether it may compete.
    if (empty(s.corner_off) || e.squared < s.corner_off.squared) s.corner_off = e;
}

// Files the corner itself as a candidate and, when derivatives are available, the extrapolation
// beyond it.
void check_corner(gpm_state& s, double u, double v)
{
    svec at{};
    vector d[3] = {null_vector, null_vector, null_vector};
    const int status = QSU_svec_at_parms(&at, d, 1, 1, u, v, s.surface, true, false);
    const vector point = vector_is_null(d[0]) ? at.pvec : d[0];
    switch (status) {
    case 0:
    case 2:
        if (vector_is_null(point)) return;
        compute_corner_off_estimate(s, d, u, v);
        offer_estimate(s, point, u, v);
        return;
    case 3:
        ERR_report("REL", file_label, "check_corner", ERR_warning, 0, "svec only from QSU");
        // With this status only the point is usable, so the corner is filed but no tangent step is
        // taken from it.
        if (!vector_is_null(point)) offer_estimate(s, point, u, v);
        return;
    case 1: ERR_report("REL", file_label, "check_corner", ERR_warning, 0, "failure from QSU"); return;
    default:
        ERR_report("REL", file_label, "check_corner", ERR_mild_internal, 0, "invalid return from QSU_svec_at_parms");
        return;
    }
}

// Whether t lies beyond the bounds the solver keeps the variable in (none
// for a periodic or unbounded one).
bool beyond_solver_bounds(double t, const REL_parm_entry& e)
{
    bool below = false;
    return e.boundary_given && REL_parm_outside_range(&below, t, e.boundary.low, e.boundary.high);
}

// Tested against the solver's bounds, not the natural ranges: every corner
// off-estimate lies beyond a natural range, and one within reach of the
// solver is kept even when it lies in line with q's offset.
bool in_line_beyond_range(const gpm_estimate& corner, const gpm_estimate& q, const gpm_solver& solver)
{
    // A corner estimate that the solver could reach in both parameters is not rejected here,
    // whatever its direction.
    if (!beyond_solver_bounds(corner.u, solver.parms.parm[0]) &&
        !beyond_solver_bounds(corner.v, solver.parms.parm[1]))
        return false;
    const vector qo = zeroed(q.offset);
    const vector qc = zeroed(q.point - corner.point);
    // Without a direction for both vectors there is no angle to measure, so a vanishing one counts
    // as not in line.
    if (dot(qo, qo) <= RES_linear_squared() || dot(qc, qc) <= RES_linear_squared()) return false;
    const vector x = cross(q.point - corner.point, q.offset);
    // The squared cross product equals both squared lengths times the squared sine of the angle.
    // Below 0.01 the sine is under 0.1, so the two directions lie within about 6 degrees of one
    // line.
    return dot(x, x) < 0.01 * dot(q.point - corner.point, q.point - corner.point) * q.squared;
}

bool nearer_offset(gpm_estimate& a, gpm_estimate& b, node* surface, double D)
{
    const double sa = signed_distance(a, surface, true);
    // A candidate without a signed distance cannot win, while one with a distance beats a rival
    // that has none. With D = 2, distances of 1.5 and -2 compare as 0.5 against 4, so the first is
    // nearer.
    if (sa == NULL_DOUBLE) return false;
    const double sb = signed_distance(b, surface, true);
    if (sb == NULL_DOUBLE) return true;
    return std::fabs(sa - D) < std::fabs(sb - D);
}

void consider_corner_estimate(gpm_state& s, const gpm_solver& solver)
{
    gpm_estimate* q = preferred(s, "consider_corner_estimate");
    // The corner estimate may be the very candidate already preferred, and then there is nothing
    // to decide.
    if (same_parm(s.corner_off.u, q->u) && same_parm(s.corner_off.v, q->v)) return;
    if (in_line_beyond_range(s.corner_off, *q, solver) || q->accepted) return;
    if (s.required == NULL_DOUBLE) {
        offer_estimate(s, s.corner_off.point, s.corner_off.u, s.corner_off.v);
        return;
    }
    // Written straight into the preferred slot, because offering it would compare plain distances
    // to the target, whereas here the nearness to the required distance counts.
    if (nearer_offset(s.corner_off, *q, s.surface, s.required)) *q = s.corner_off;
}

// ---------------------------------------------------------------- tree leaves

struct leaf_visit {
    gpm_state* state;
    gpm_solver* solver;
    // Tells check_centres whether any leaf centre won a slot during the walk. The two intervals
    // are the box of the latest such leaf, and they limit the linear step taken from it.
    bool stored;
    interval stored_u;
    interval stored_v;
};

void leaf_data(interval* u, interval* v, vector* point, box* b, const REL_estimate_ref* ref)
{
    REL_nth_estimate(u, v, ref);
    REL_estimate_pvec(point, ref);
    REL_estimate_box(b, ref);
}

bool check_centre(void* data, const REL_estimate_ref* ref)
{
    auto* visit = static_cast<leaf_visit*>(data);
    gpm_state& s = *visit->state;
    interval u, v;
    vector point;
    box b;
    leaf_data(&u, &v, &point, &b, ref);
    // A leaf whose box is farther from the target than the best on-estimate cannot hold a nearer
    // point, so it is passed over. The answer is still true, so that the walk goes on to the other
    // leaves.
    if (!empty(s.on) && !MAT_point_near_box(b, distance_of(s.on), s.target)) return true;
    const double cu = 0.5 * (u.low + u.high), cv = 0.5 * (v.low + v.high);
    // The tree supplies the centre point, so no surface evaluation is needed to file it.
    if (offer_estimate(s, point, cu, cv)) {
        visit->stored = true;
        visit->stored_u = u;
        visit->stored_v = v;
    }
    const vector offset = point - s.target;
    const double sq = dot(offset, offset);
    if (s.best_centre_squared == NULL_DOUBLE || sq < s.best_centre_squared) {
        s.best_centre_squared = sq;
        s.best_centre_u = cu;
        s.best_centre_v = cv;
    }
    return true;
}

// Files the nearest leaf centre and takes one linear step from it. This runs before the leaves are
// pursued one by one, because a shorter on-distance lets that walk skip more of them.
void check_centres(gpm_state& s, gpm_solver& solver, CNS_tree_t tree)
{
    leaf_visit visit{&s, &solver, false, null_interval, null_interval};
    REL_for_each_estimate(&visit, check_centre, tree);
    if (empty(s.on)) return;
    vector triple[3];
    if (!evaluate(triple, s.surface, s.on.u, s.on.v, true, "check_centres")) return;
    // With a vanishing tangent no linear step can be formed. The on-estimate is dropped, so it
    // cannot cause leaves to be skipped in the next walk either.
    if (short_vector(triple[1]) || short_vector(triple[2])) {
        s.on = empty_estimate;
        return;
    }
    // The step is taken only for a plain candidate after this walk has filed something. A relaxed
    // estimate has nothing to gain from it, and one waiting for damping has already been stepped
    // without success.
    if (s.on.relaxed || s.on.damp_pending || !visit.stored) return;
    double params[2] = {s.on.u, s.on.v};
    vector buffer[3];
    const int r = check_linear_step(buffer, params, s, solver, triple, visit.stored_u, visit.stored_v, false);
    if (r > 4)
        ERR_report("REL", file_label, "check_centres", ERR_mild_internal, 0, "unexpected return from check_linear_step");
}

bool pursue_leaf(void* data, const REL_estimate_ref* ref)
{
    auto* visit = static_cast<leaf_visit*>(data);
    gpm_state& s = *visit->state;
    // Asked before each leaf, as the leaf before it may have produced an accepted estimate; false
    // ends the walk.
    if (on_accepted(s)) return false;
    interval u, v;
    vector point;
    box b;
    leaf_data(&u, &v, &point, &b, ref);
    if (!empty(s.on) && !MAT_point_near_box(b, distance_of(s.on), s.target)) return true;
    double params[2] = {0.5 * (u.low + u.high), 0.5 * (v.low + v.high)};
    // The leaf's own box is passed as the clamping range, so the linear steps stay in that leaf.
    // The relaxation that may follow is not held to it.
    pursue_at_parms(s, *visit->solver, params, u, v, false);
    return true;
}

// A fresh copy of the state with no candidates, for a pursuit whose
// outcome is weighed before it replaces anything.
gpm_state fresh_copy(const gpm_state& s)
{
    // The target, the ranges and the corner estimate are carried over. Empty slots matter, since
    // otherwise the old candidates would block any pursuit that did not beat them at once.
    gpm_state copy = s;
    copy.on = copy.off = copy.last_step = empty_estimate;
    return copy;
}

// Gives the off-estimate set aside for `prefer_on` a second chance once the leaves have produced
// another off-estimate. Both the current choice and the rejected one are pursued from their own
// parameters before the rejected one is offered again.
void consider_rejected_estimate(gpm_state& s, gpm_solver& solver, gpm_estimate& rejected)
{
    const gpm_estimate* q = preferred(s, "consider_rejected_estimate");
    bool replaced_on = false;
    if (!q->relaxed) {
        gpm_state copy = fresh_copy(s);
        double params[2] = {q->u, q->v};
        pursue_at_parms(copy, solver, params, s.u_range, s.v_range, true);
        gpm_estimate* winner = preferred(copy, "consider_rejected_estimate");
        if (winner == &copy.on) {
            s.on = copy.on;
            replaced_on = true;
        } else {
            s.off = copy.off;
        }
    }
    if (!rejected.relaxed) {
        gpm_state copy = fresh_copy(s);
        double params[2] = {rejected.u, rejected.v};
        pursue_at_parms(copy, solver, params, s.u_range, s.v_range, true);
        const gpm_estimate* winner = preferred(copy, "consider_rejected_estimate");
        // A pursuit that found nothing leaves the rejected estimate as it was, so a valid
        // candidate is not lost.
        if (!empty(*winner)) rejected = *winner;
    }
    // An accepted on-estimate settles the search, so the rejected one is not offered at all.
    if (replaced_on && on_accepted(s)) return;
    if (!empty(rejected)) offer_estimate(s, rejected.point, rejected.u, rejected.v);
}

// ---------------------------------------------------------------- the search

// Copies the chosen record to the outputs; answers its relaxed byte.
bool finish(double* u, double* v, vector* point, gpm_estimate* chosen)
{
    *u = chosen->u;
    *v = chosen->v;
    *point = chosen->point;
    return chosen->relaxed;
}

}  // namespace

bool REL__estimate_surface_gpm(double* u, double* v, vector* point, vector target, node* surface, bool prefer_on,
                               double required_distance)
{
    // A. Set-up and the cached point.
    gpm_state s{};
    // A record counts as empty by its null squared distance; one of 0 would read as a candidate
    // lying on the target. The slots must therefore be set explicitly before the first offer.
    s.on = s.off = s.last_step = s.corner_off = empty_estimate;
    s.target = target;
    s.required = required_distance;
    s.surface = surface;
    QSU_p_space_class space;
    QSU_classify_p_space(&space, surface);
    s.u_range = space.u;
    s.v_range = space.v;
    s.u_periodic = space.u_start == QSU_periodic;
    s.v_periodic = space.v_start == QSU_periodic;
    // Worked out once, so that relax_from_parms classifies the surface again only when some side
    // has collapsed.
    s.has_degenerate_end = space.u_start == QSU_degenerate || space.u_end == QSU_degenerate ||
                           space.v_start == QSU_degenerate || space.v_end == QSU_degenerate;
    s.best_centre_squared = s.best_centre_u = s.best_centre_v = NULL_DOUBLE;

    svec cached{surface, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    if (REL_recall_svec(&cached)) {
        offer_estimate(s, cached.pvec, cached.u, cached.v);
        // The acceptance test has to come before the choice, since preferred reads the mark this
        // test stores.
        if (on_accepted(s)) return finish(u, v, point, preferred(s, "REL__estimate_surface_gpm"));
    }

    // B. Corners.
    const double ul = s.u_range.low, uh = s.u_range.high, vl = s.v_range.low, vh = s.v_range.high;
    check_corner(s, ul, vl);
    // The two ends of a periodic direction coincide, so one of them is enough. A cylinder-like
    // surface needs two corners, one that is periodic both ways needs one, and a plain patch needs
    // four.
    if (s.u_periodic && !s.v_periodic) {
        check_corner(s, ul, vh);
    } else if (!s.u_periodic && s.v_periodic) {
        check_corner(s, uh, vl);
    } else if (!s.u_periodic && !s.v_periodic) {
        check_corner(s, uh, vl);
        check_corner(s, ul, vh);
        check_corner(s, uh, vh);
    }
    if (on_accepted(s)) {
        finish(u, v, point, preferred(s, "REL__estimate_surface_gpm"));
        // Returns true although no relaxation has run: the accepted corner lies on the target
        // within linear precision and counts as a solution as it stands.
        return true;
    }

    // C. Centre.
    vector centre[3];
    const double cu = 0.5 * (ul + uh), cv = 0.5 * (vl + vh);
    if (evaluate(centre, surface, cu, cv, false, "REL__estimate_surface_gpm")) offer_estimate(s, centre[0], cu, cv);
    if (on_accepted(s)) {
        finish(u, v, point, preferred(s, "REL__estimate_surface_gpm"));
        return true;
    }

    // D. Linear step from the on-estimate, relaxed.
    gpm_solver solver{};
    solver.geometry[0] = surface;
    // These may be null if no on-estimate exists yet. Each relaxation writes its own start values
    // before the solver is used.
    const double starts[2] = {s.on.u, s.on.v};
    REL_init_su_parm_data(&solver.parms, starts, nullptr, 0, 2, solver.geometry, false, false, true);
    REL_gen_setup_external(&solver.set, &solver.header, REL_rel_su_ortho);
    if (!empty(s.on)) {
        vector triple[3];
        if (evaluate(triple, surface, s.on.u, s.on.v, true, "REL__estimate_surface_gpm")) {
            // A candidate at a point with a vanishing tangent cannot be stepped from. It is
            // removed so that the leaf stage can put a workable one in its place.
            if (short_vector(triple[1]) || short_vector(triple[2])) {
                s.on = empty_estimate;
            } else {
                double params[2] = {s.on.u, s.on.v};
                vector buffer[3];
                const int r = check_linear_step(buffer, params, s, solver, triple, s.u_range, s.v_range, true);
                if (r == 1) {
                    const double own[2] = {s.on.u, s.on.v};
                    // The linear step landed too far away, so the Newton step is tried from the
                    // on-estimate's own parameters. They are copied first, because a success
                    // overwrites the slot they come from.
                    if (!empty(s.on) && !relax_from_parms(s, solver, own, true)) s.on.damp_pending = true;
                } else if (r == 2) {
                    // The step was good enough but the relaxation was not, so the estimate is
                    // marked for the damped attempt in the closing stage.
                    s.on.damp_pending = true;
                } else if (r != 0 && r != 3 && r != 4) {
                    ERR_report("REL", file_label, "REL__estimate_surface_gpm", ERR_mild_internal, 0,
                               "unexpected return from check_linear_step");
                }
            }
        }
    }
    if (on_accepted(s)) return finish(u, v, point, preferred(s, "REL__estimate_surface_gpm"));
    if (required_distance != NULL_DOUBLE && preferred(s, "REL__estimate_surface_gpm") == &s.off) {
        const double sd = signed_distance(s.off, surface, true);
        // An off-estimate on the wrong side of the surface, or one with no signed distance, cannot
        // serve a required distance. It is removed so that it cannot win merely by being nearer.
        if (sd == NULL_DOUBLE || sd * required_distance < 0.0) s.off = empty_estimate;
    }
    gpm_estimate rejected = empty_estimate;
    bool one_rejected = false;
    if (prefer_on && preferred(s, "REL__estimate_surface_gpm") == &s.off) {
        // Set aside rather than lost: the leaves are searched without it, and it returns through
        // consider_rejected_estimate if an off-estimate is preferred again.
        rejected = s.off;
        s.off = empty_estimate;
        one_rejected = true;
    }

    // E. The subdivision tree's leaves (skipped while no trees can be built).
    CNS_tree_t tree = CNS_build_surface_tree(surface, 2);
    // Without a tree the search goes straight to the closing stage with what the corners, the
    // centre and the linear step have given.
    if (tree != nullptr) {
        check_centres(s, solver, tree);
        leaf_visit visit{&s, &solver, false, null_interval, null_interval};
        REL_for_each_estimate(&visit, pursue_leaf, tree);
    }
    if (prefer_on && one_rejected && preferred(s, "REL__estimate_surface_gpm") == &s.off)
        consider_rejected_estimate(s, solver, rejected);

    // F. Closing.
    if (preferred(s, "REL__estimate_surface_gpm") == &s.off && !empty(s.off) && !empty(s.corner_off) &&
        s.corner_off.squared < s.off.squared)
        consider_corner_estimate(s, solver);
    const gpm_estimate* chosen = preferred(s, "REL__estimate_surface_gpm");
    if (!empty(*chosen)) {
        // The choice is remembered before the damped relaxation below, which may still replace the
        // slot this pointer refers to.
        const svec remembered{surface, chosen->point, chosen->u, chosen->v};
        REL_remember_svec(&remembered);
    }
    // Damping is reserved for an on-estimate that no later stage has improved, as any replacement
    // would have cleared the mark. It also needs a leaf centre to start from, so it is left out
    // when no tree was available.
    if (s.best_centre_squared != NULL_DOUBLE && chosen == &s.on && s.on.damp_pending) {
        double params[2] = {s.best_centre_u, s.best_centre_v};
        damped_relax_from_parms(s, solver, params);
    }
    // The choice is made again because the damped relaxation may have filed a nearer point in
    // either slot.
    return finish(u, v, point, preferred(s, "REL__estimate_surface_gpm"));
}
