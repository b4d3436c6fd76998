// REL_EST_CU_GPM: start parameters on a B-curve for a point, by cheap
// candidates first (the thread's cached answer on the curve, the curve's
// ends, the sample points of its subdivision tree), a guarded Newton
// projection, then a search over the tree's intervals with one-step trials
// and refinement of promising trials by the general solver (relation 2).
//
// Invariants:
// - the best candidate only ever gets nearer to the point, except that a
//   refined (solved) candidate may replace a nearer unrefined one within
//   `RES_linear`;
// - every solver refinement is guarded by a distance test, so the general
//   solver runs only on trials that beat the best distance;
// - no estimate is an error: the answer may be a candidate off the curve,
//   with the solution flag clear.
// The callers run this at the session's linear precision.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_EST_CU_GPM";

// A trial foot on the curve: its parameter, its point and the distance from that point to the one
// sought. The parameter is NULL_DOUBLE as long as no trial has been taken. The refined flag marks
// a foot settled by the solver or by a converged projection, and it becomes the caller's solution
// flag at the end.
struct parm_candidate {
    double t;
    double distance;
    vector pvec;
    bool refined;
};

double length(vector v) { return std::sqrt(dot(v, v)); }

// The solver records for relation 2 on the curve, shared by one estimate.
struct cu_solver {
    REL_eval_set set;
    REL_gen_header header;
    REL_cu_parm_data parms;
    node* geometry[REL_max_entities];
    vector point;
};

// Run once per estimate. The records are then reused by each refinement, so whoever starts a solve
// must first write its own start into `parms.parm[0].start`, as both refine functions do. The
// value given here does not survive the first of them.
void init_solver(cu_solver* solver, node* curve, vector point, double t)
{
    REL_gen_setup_external(&solver->set, &solver->header, REL_rel_cu_ortho);
    solver->geometry[0] = curve;
    solver->geometry[1] = solver->geometry[2] = nullptr;
    solver->point = point;
    const double starts[1] = {t};
    REL_init_cu_parm_data(&solver->parms, starts, nullptr, 0, 1, solver->geometry, false, true);
}

// Built afresh for each solve because the record carries the start parameter. The point sought is
// passed both as the target and as the estimated point.
void relation_record(REL_cu_est_s* record, const cu_solver& solver, double t)
{
    REL_init_cu_est(record, solver.geometry[0], nullptr, solver.point, solver.point, t, REL_no_chart_index, nullptr,
                    2, false);
}

// Newton's projection of P onto the curve in its parameter (at most five
// iterations): 0 converged, 1 improved, 2 nothing found.
int newton_to_foot(cvec* out, double start, double low, double high, bool periodic, node* curve, vector P)
{
    // An answer of 4 from the evaluator is treated throughout as no point at this parameter. At
    // the start it ends the projection with nothing found; inside the loop it only stops the
    // iteration, and whatever was evaluated before it still counts.
    cvec c{};
    vector d[3];
    if (QCU_cvec_at_parm(&c, d, 2, start, curve) == 4) return 2;
    const double d0 = length(P - d[0]);
    double accepted = d0;
    double current = NULL_DOUBLE;
    double lambda = 1.0;
    int clamps = 0;
    double t = start;
    bool converged = false;
    cvec last = c;
    vector C = d[0], C1 = d[1], C2 = d[2];
    for (int iteration = 0; iteration < 5 && !converged; ++iteration) {
        // The foot is where g, the tangent's product with r = P - C, vanishes. F is the derivative
        // of g along the curve, so K = -g / F is the full Newton step, while J = g / B leaves the
        // curvature out and heads towards a nearer point.
        const vector r = P - C;
        const double B = dot(C1, C1);
        const double g = dot(C1, r);
        const double F = dot(C2, r) - B;
        // Both F and B are divisors below. Stopping here in the first iteration leaves `current`
        // null, which gives result 2.
        if (std::fabs(F) <= RES_relative || std::fabs(B) <= RES_relative) break;
        const double J = g / B;
        const double K = -g / F;
        // The Newton step is used only when it agrees in sign with J and is at most half as long
        // again. With g = 2 and B = 4, J is 0.5: F = -5 gives K = 0.4, which is taken; F = -1
        // gives K = 2, beyond 0.75, so J is taken; F = 1 gives K = -2, pointing the other way, so
        // J is taken again.
        const double step = std::fabs(K) <= 1.5 * std::fabs(J) && J * K >= -RES_angular() ? K : J;
        double next = t + lambda * step;
        // An end that is NULL_DOUBLE does not bound the step. The third clamp ends the loop, since
        // an iteration that keeps running into an end has its foot outside the range.
        if (!periodic) {
            if (low != NULL_DOUBLE && next < low) next = low, ++clamps;
            else if (high != NULL_DOUBLE && next > high) next = high, ++clamps;
            if (clamps > 2) break;
        }
        cvec at{};
        vector e[3];
        if (QCU_cvec_at_parm(&at, e, 2, next, curve) == 4) break;
        // The parameter is stored as stepped, so on a periodic curve it may lie outside the base
        // range until the wrap after the loop.
        last = at;
        last.pvec = e[0];
        last.t = next;
        current = length(P - e[0]);
        const double speed = length(e[1]);
        if (current <= RES_relative) {
            // Converged means either that the point lies on the curve or that the offset along the
            // tangent has vanished. The second test divides by the speed, hence the check on the
            // speed before it.
            converged = true;
        } else if (speed > RES_linear() && std::fabs(dot(P - e[0], e[1]) / speed) <= RES_relative) {
            converged = true;
        } else if (current < accepted) {
            t = next;
            accepted = current;
            lambda = 1.0;
            C = e[0], C1 = e[1], C2 = e[2];
        } else {
            // A step that brings no gain leaves t, C, C1 and C2 at the last accepted point, so the
            // next pass retries the same step shortened. Lambda runs 1, 0.5, 0.25, 0.125, and the
            // fourth rejection in a row gives 0.0625 and stops.
            lambda *= 0.5;
            if (lambda < 0.1) break;
        }
    }
    int result = converged ? 0 : (current != NULL_DOUBLE && current < d0 ? 1 : 2);
    if (result == 2) return 2;
    double tt = last.t;
    // Bring the parameter of a periodic curve back into its range by whole periods: with a range
    // of 0 to 6, 13 becomes 7 and then 1. The count of 100 bounds the loop for parameters very far
    // out.
    if (periodic && low != NULL_DOUBLE && high != NULL_DOUBLE) {
        for (int i = 0; i < 100 && tt < low; ++i) tt += high - low;
        for (int i = 0; i < 100 && tt > high; ++i) tt -= high - low;
    }
    QCU_set_cvec(out, curve, last.pvec, tt);
    return result;
}

// One first-order step from t towards the foot, kept within [t0, t1]; the
// stepped point in `out`, the distance answered; d keeps C(t) and C'(t).
double step_from_parm(cvec* out, vector d[2], double t, double t0, double t1, node* curve, vector P)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, d, 1, t, curve) == 4) return NULL_DOUBLE;
    const double speed2 = dot(d[1], d[1]);
    // The step is the tangential offset over the squared speed. Where the curve hardly moves with
    // its parameter the quotient would blow up, so the step is zero and the point at t itself is
    // answered.
    const double step = 50.0 * std::sqrt(speed2) > RES_linear() ? dot(P - d[0], d[1]) / speed2 : 0.0;
    double next = t + step;
    bool below = false;
    if (REL_parm_outside_range(&below, next, t0, t1)) next = below ? t0 : t1;
    if (QCU_cvec_at_parm(out, nullptr, 0, next, curve) == 4) return NULL_DOUBLE;
    out->t = next;
    return length(out->pvec - P);
}

// Translates the parameter solver's code for the relation's check function, which takes a general
// code. An unknown code is reported as a mild error and counts as a failure.
int mapped_general(int parm_code)
{
    switch (parm_code) {
    case REL_gen_parm_converged_normally: return REL_gen_converged_normally;
    case REL_gen_parm_slow_convergence: return REL_gen_slow_convergence;
    case REL_gen_parm_singular: return REL_gen_singular;
    case REL_gen_parm_unstable: return REL_gen_unstable;
    case REL_gen_parm_stopped_by_ext: return REL_gen_stopped_by_ext;
    case REL_gen_parm_hit_boundary: return REL_gen_hit_boundary;
    case REL_gen_parm_left_region: return REL_gen_left_region;
    case REL_gen_parm_fail: return REL_gen_fail;
    default:
        ERR_report("REL", file_label, "refine_estimate", ERR_mild_internal, 0, "invalid return $d", parm_code);
        return REL_gen_fail;
    }
}

// Settle a trial in two stages: one cheap iteration that must not lead away from the point, then
// the full solve from where that iteration ended. False means the trial is to be dropped, and the
// candidate is then unchanged. True means it may be used, though not always that it was solved, so
// read its refined flag.
bool refine_estimate(parm_candidate* candidate, cu_solver& solver, double start, bool loose)
{
    const double d0 = candidate->distance;
    const bool near = d0 <= RES_linear();
    const vector P = solver.point;
    REL_cu_est_s record;
    relation_record(&record, solver, start);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double t[REL_max_unknowns] = {start};
    const double first[1] = {start};
    solver.parms.parm[0].start = start;
    if (REL__one_NR_iter(t, &ws, &solver.header, first, solver.geometry, &solver.parms, &record, &solver.set) !=
        REL_parm_converged_normally)
        return false;
    // A trial already within `RES_linear` skips this test unless `loose` is set. For the others
    // the single iteration may lose up to `RES_linear` of distance, but more than that shows the
    // solve running off to another foot, and the costly solve is saved.
    if (loose || !near) {
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, t[0], solver.geometry[0]) == 4) return false;
        const double d1 = length(c.pvec - P);
        if (d1 > RES_linear() && d1 - d0 > RES_linear()) return false;
    }
    relation_record(&record, solver, t[0]);
    REL_init_gen_workspace(&ws);
    ws.allow_restart = true;
    const double from[1] = {t[0]};
    solver.parms.parm[0].start = t[0];
    const int code = REL_gen_parm(t, &ws, &solver.header, from, solver.geometry, &solver.parms, &record, &solver.set,
                                  REL_iteration_cap);
    int general = mapped_general(code);
    if (code != REL_gen_parm_converged_normally) return false;
    cvec solved{};
    if (solver.set.check != nullptr &&
        !solver.set.check(&solved, nullptr, &general, t, &ws, solver.geometry, &record, REL_orthogonal))
        return false;
    // When the check is absent or wrote no point, the curve is evaluated at the solved parameter,
    // so that the distance below is measured from a real point.
    if (vector_is_null(solved.pvec)) {
        if (QCU_cvec_at_parm(&solved, nullptr, 0, t[0], solver.geometry[0]) == 4) return false;
    }
    const double d2 = length(solved.pvec - P);
    // With distances in units of `RES_linear`: a trial at 5 solved to 5.5 is accepted, being worse
    // by only 0.5. A trial at 5 solved to 7 is refused. A trial at 0.4 solved to 3 keeps its own
    // values and still answers true, because it was on the point already.
    if (d2 > RES_linear() && d2 - d0 > RES_linear()) return near && !loose;
    *candidate = {t[0], d2, solved.pvec, true};
    return true;
}

// For a start that may be far from the foot: up to three shortened Newton steps bring the
// parameter closer before the ordinary refinement. With a Newton step of 2 the first move is only
// 0.1 * 2 = 0.2.
bool refine_with_damped_steps(parm_candidate* candidate, cu_solver& solver)
{
    REL_cu_est_s record;
    relation_record(&record, solver, candidate->t);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    ws.allow_restart = true;
    solver.parms.parm[0].start = candidate->t;
    // Large enough that the first measured distance hardly ever counts as worse, there being no
    // earlier one to compare it with.
    double previous = RES_ten_size() * RES_ten_size();
    double t[REL_max_unknowns] = {candidate->t};
    double taken = 0.0;
    for (double factor : {0.1, 0.2, 0.1}) {
        // If the relation cannot be evaluated at the new parameter, the last move is undone. On
        // the first pass `taken` is still zero, so the start itself is kept.
        if (solver.set.evals(&ws, &solver.header, t, solver.geometry, &record, REL_first) != REL_proceed_normally) {
            t[0] += taken;
            break;
        }
        // One equation in one unknown, never held (a lone held unknown is
        // freed again): the Newton step is the residue over the derivative.
        const REL_step kind = REL__solve_step(ws.step, ws.jacobian, ws.residues, 1, &solver.parms);
        if (kind == infinite_step) return false;
        if (kind == small_step) break;
        const vector offset = ws.slots[0][0] - solver.point;
        const double D = dot(offset, offset);
        // These are squared distances, so a step is undone only when the distance has grown by
        // more than a factor of about 1.41; smaller losses are let through.
        if (D > 2.0 * previous) {
            // The last damped step made things worse: start the refinement
            // from the unknown before it.
            t[0] += taken;
            break;
        }
        taken = factor * ws.step[0];
        t[0] -= taken;
        previous = D;
    }
    return refine_estimate(candidate, solver, t[0], false);
}

// ---------------------------------------------------------------- tree search

struct tree_search {
    parm_candidate* best;
    cu_solver* solver;
    int level;
    int improving;  // the leaf whose trial last improved the best; -1 none
    double list_parm;
    bool found_list;
};

// Try one interval from its middle and answer whether the search should go on, which is until the
// best lies within `RES_linear`. A trial enters the solver after one step if that beats the best,
// otherwise after a second step if the first one looked promising.
bool try_interval(bool* improved, tree_search& search, double t0, double t1)
{
    parm_candidate& best = *search.best;
    cu_solver& solver = *search.solver;
    node* curve = solver.geometry[0];
    const vector P = solver.point;
    const double m = 0.5 * (t0 + t1);
    cvec stepped{};
    vector d[2];
    const double d1 = step_from_parm(&stepped, d, m, t0, t1, curve, P);
    if (d1 == NULL_DOUBLE) return best.distance > RES_linear();
    const vector Cm = d[0];
    if (d1 < best.distance) {
        parm_candidate c{stepped.t, d1, stepped.pvec, false};
        if (refine_estimate(&c, solver, c.t, false)) {
            best = c;
            *improved = true;
        }
    } else if (length(Cm - P) > 3.0 * d1) {
        cvec second{};
        vector e[2];
        const double d2 = step_from_parm(&second, e, stepped.t, t0, t1, curve, P);
        if (d2 != NULL_DOUBLE && d2 < d1) {
            parm_candidate c{second.t, d2, second.pvec, false};
            if (refine_estimate(&c, solver, c.t, false) && c.distance < best.distance) {
                best = c;
                *improved = true;
            }
        }
    } else if (dot(stepped.pvec - P, Cm - P) < 0.0) {
        cvec second{};
        vector e[2];
        const double d2 = step_from_parm(&second, e, stepped.t, t0, t1, curve, P);
        if (d2 != NULL_DOUBLE && d2 < best.distance) {
            parm_candidate c{second.t, d2, second.pvec, false};
            if (refine_estimate(&c, solver, c.t, false)) {
                best = c;
                *improved = true;
            }
        }
    }
    return best.distance > RES_linear();
}

// Entries whose box is out of reach of the best distance are skipped. That distance shrinks as the
// walk proceeds, so the order of entries affects the work done.
bool entry_near(const tree_search& search, const REL_estimate_ref* ref)
{
    box b;
    REL_estimate_box(&b, ref);
    return MAT_point_near_box(b, search.best->distance, search.solver->point);
}

bool try_tree_entry(void* data, const REL_estimate_ref* ref)
{
    auto& search = *static_cast<tree_search*>(data);
    if (search.best->distance <= RES_linear()) return false;
    if (!entry_near(search, ref)) return true;
    interval t;
    REL_nth_estimate(&t, nullptr, ref);
    const double best_t = search.best->t;
    // The entry that holds the best parameter is not tried in this pass; its middle is kept as a
    // separate start for the damped refinement at the end. With the entry from 2 to 4 and the best
    // at 2.5, that start is 3.
    if (best_t != NULL_DOUBLE && t.low < best_t && best_t < t.high) {
        search.list_parm = 0.5 * (t.low + t.high);
        search.found_list = true;
        return true;
    }
    bool improved = false;
    const bool go_on = try_interval(&improved, search, t.low, t.high);
    if (improved) search.improving = ref->leaf;
    return go_on;
}

bool try_subdivided_entry(void* data, const REL_estimate_ref* ref)
{
    auto& search = *static_cast<tree_search*>(data);
    // The level is also the divisor for the pieces below, so it must be positive here.
    if (search.best->distance <= RES_linear() || search.level <= 0) return false;
    interval t;
    REL_nth_estimate(&t, nullptr, ref);
    const double best_t = search.best->t;
    const double eps = RES_angular();
    // Finer pieces are tried only around the current best: in the leaf that last improved it, in
    // the entry holding its parameter, and in entries that end at that parameter.
    if (ref->leaf != search.improving && best_t != NULL_DOUBLE && !(t.low < best_t && best_t < t.high) &&
        std::fabs(best_t - t.low) > eps && std::fabs(best_t - t.high) > eps)
        return true;
    if (!entry_near(search, ref)) return true;
    bool improved = false;
    // At level 4 an entry from 0 to 8 is tried as 0 to 2, 2 to 4, 4 to 6 and 6 to 8, each from its
    // own middle.
    const double piece = (t.high - t.low) / search.level;
    for (int i = 0; i < search.level; ++i) {
        bool this_improved = false;
        const bool go_on = try_interval(&this_improved, search, t.low + i * piece, t.low + (i + 1) * piece);
        improved = improved || this_improved;
        if (!go_on) break;
    }
    if (improved) search.improving = ref->leaf;
    return true;
}

// `improving` goes in and out so that a finer pass starts from the leaf the pass before it
// improved. `list_parm` is replaced only when the walk met the entry holding the best parameter;
// otherwise the sample's value stays.
void search_tree(double* list_parm, parm_candidate* best, CNS_tree_t tree, int level, cu_solver& solver,
                 int* improving)
{
    tree_search search{best, &solver, level, *improving, NULL_DOUBLE, false};
    REL_for_each_estimate(&search, level < 1 ? try_tree_entry : try_subdivided_entry, tree);
    *improving = search.improving;
    if (search.found_list) *list_parm = search.list_parm;
}

struct sample_search {
    parm_candidate* best;
    vector point;
    double list_parm;
};

// The distance is that of the sample point, while the parameter is the middle of the entry's
// interval. `list_parm` stays NULL_DOUBLE when no sample beats the cached point and the ends.
bool test_tree_sample(void* data, const REL_estimate_ref* ref)
{
    auto& search = *static_cast<sample_search*>(data);
    vector p;
    REL_estimate_pvec(&p, ref);
    const double d = length(p - search.point);
    if (d < search.best->distance) {
        interval t;
        REL_nth_estimate(&t, nullptr, ref);
        const double mid = 0.5 * (t.low + t.high);
        *search.best = {mid, d, p, false};
        search.list_parm = mid;
    }
    return true;
}

// While no subdivision tree can be built: the mid-points of sixteen equal
// pieces of the parameter range stand in for the tree's samples, so that
// the projection starts near the right foot.
void nearest_even_sample(parm_candidate* best, node* curve, vector P, double low, double high)
{
    if (low == NULL_DOUBLE || high == NULL_DOUBLE) return;
    constexpr int pieces = 16;
    for (int i = 0; i < pieces; ++i) {
        // With a range of 0 to 32 the pieces are 2 long and the parameters are 1, 3, 5 and so on
        // up to 31; the ends themselves were tried by the caller.
        const double t = low + (i + 0.5) * (high - low) / pieces;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) == 4) continue;
        const double d = length(at.pvec - P);
        if (d < best->distance) *best = {t, d, at.pvec, false};
    }
}

}  // namespace

double REL_est_cu_gpm(vector* estimate, bool* solution, vector point, node* curve)
{
    // The distance starts far beyond the size of the modelling space, so the first real candidate
    // replaces it.
    parm_candidate best{NULL_DOUBLE, 1000.0 * RES_ten_size(), null_vector, false};
    *solution = false;
    *estimate = null_vector;
    QCU_p_space_class space;
    QCU_classify_p_space(&space, curve);
    const bool periodic = space.start == 0;
    const double low = space.range.low, high = space.range.high;

    cvec cached{curve, null_vector, NULL_DOUBLE};
    if (REL_recall_cvec(&cached)) best = {cached.t, length(cached.pvec - point), cached.pvec, false};
    // The two ends of a periodic range are the same point, so one is enough.
    for (int end = 0; end < (periodic ? 1 : 2); ++end) {
        const double t = end == 0 ? low : high;
        cvec at{};
        if (t == NULL_DOUBLE || QCU_cvec_at_parm(&at, nullptr, 0, t, curve) == 4) continue;
        const double d = length(at.pvec - point);
        if (d < best.distance) best = {t, d, at.pvec, false};
    }
    // A point met this early ends the estimate before any tree is built. It counts as a solution
    // only at an end of the range; at another parameter the flag stays clear.
    if (best.distance <= RES_linear()) {
        *solution = std::fabs(best.t - low) <= RES_angular() || std::fabs(best.t - high) <= RES_angular();
        *estimate = best.pvec;
        return best.t;
    }

    cu_solver solver{};
    init_solver(&solver, curve, point, best.t);
    CNS_tree_t tree = CNS_build_curve_tree(curve, 6);
    double list_parm = NULL_DOUBLE;
    if (tree != nullptr) {
        sample_search samples{&best, point, NULL_DOUBLE};
        REL_for_each_estimate(&samples, test_tree_sample, tree);
        list_parm = samples.list_parm;
    } else {
        nearest_even_sample(&best, curve, point, low, high);
    }

    double reference = NULL_DOUBLE;
    cvec projected{};
    const int projection = newton_to_foot(&projected, best.t, low, high, periodic, curve, point);
    if (projection == 0 || projection == 1) {
        best = {projected.t, length(projected.pvec - point), projected.pvec, false};
        if (projection == 0) reference = projected.t;
    }
    int improving = -1;
    if (tree != nullptr) search_tree(&list_parm, &best, tree, 0, solver, &improving);
    // An exact comparison is right here, as the parameter was copied and not recomputed: equality
    // shows that the tree search left the converged projection in place, and only then does it
    // count as refined.
    if (best.t == reference && reference != NULL_DOUBLE) best.refined = true;

    if (!best.refined && best.distance > RES_linear()) {
        double t = best.t;
        // One iteration of the solver decides whether a finer search is worth its cost. If it
        // fails, or leads farther away by more than `RES_linear`, the tree is searched again in
        // halves and then in quarters.
        if (REL_cu_one_NR_iter(&t, curve, point) == REL_parm_converged_normally) {
            cvec at{};
            // An evaluation that fails counts as a very large loss and so leads to the finer
            // search.
            const double delta =
                QCU_cvec_at_parm(&at, nullptr, 0, t, curve) == 4 ? RES_huge : length(at.pvec - point) - best.distance;
            // Within RES_linear of the best the search ends as it is.
            if (delta < -RES_linear()) {
                best.t = t;
            } else if (delta > RES_linear() && tree != nullptr) {
                for (int level : {2, 4}) {
                    search_tree(&list_parm, &best, tree, level, solver, &improving);
                    if (best.refined || best.distance <= RES_linear()) break;
                }
            }
        } else if (tree != nullptr) {
            for (int level : {2, 4}) {
                search_tree(&list_parm, &best, tree, level, solver, &improving);
                if (best.refined || best.distance <= RES_linear()) break;
            }
        }
    }
    if (list_parm != NULL_DOUBLE && !best.refined) {
        // The distance is set very large so that the refinement's own tests do not turn the start
        // away. The comparison with the best afterwards is what decides.
        parm_candidate c{list_parm, RES_ten_size(), null_vector, false};
        if (refine_with_damped_steps(&c, solver) && c.distance < best.distance) best = c;
    }
    *solution = best.refined;
    *estimate = best.pvec;
    return best.t;
}
