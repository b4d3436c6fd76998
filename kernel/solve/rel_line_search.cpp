// The default recovery of the general relaxation solver: back to the last
// accepted point, then a search along the failed step for a point with a
// lower residue sum (half step, secant extrapolation, two steepest-descent
// trials, then an interpolated fraction halved repeatedly).
//
// Invariants:
// - an accepted trial always lowers the current residue sum (or there was
//   none); the workspace's step is then the step actually taken;
// - the convergence record is restarted at most once a solve, and only
//   where the driver allows it.
#include "kernel/solve/rel.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Used from both sides: at or above it a very short descent step is refused, and below it a small
// step counts as converged.
constexpr double slow_sum_floor = 1e-22;
// Compares squared lengths, so it stands for a length ratio of 1e-4.
constexpr double short_step_ratio = 1e-8;

// The steepest-descent step of M (rows x F) and r, spread over U unknowns.
void descent_step(double* out, const double* matrix, const double* right, int rows, const REL_gen_header* header)
{
    // The descent works on the free unknowns alone. Held ones get a zero step and do not advance
    // k, so with the middle one of three held, {a, b} spreads to {a, 0, b}.
    double step[REL_max_unknowns];
    REL__steepest_descent(step, matrix, right, rows, header->free_unknowns);
    int k = 0;
    for (int i = 0; i < header->unknowns; ++i)
        out[i] = header->some_held && header->held[i] ? 0.0 : step[k++];
}

bool quotient_overflows(double numerator, double denominator)
{
    // Tested by multiplication so the risky division is never carried out; a denominator of size 1
    // or more cannot enlarge the quotient and passes.
    return denominator == 0.0 || (std::fabs(denominator) < 1.0 && std::fabs(numerator) > RES_huge * std::fabs(denominator));
}

}  // namespace

// Scales step_copy in place, so calls without a reset between them compound: factor 0.5 twice
// tries a quarter of the step. The evaluation overwrites the workspace's residues with those of
// the trial point.
double REL__trial_sum(double* trial, double* step_copy, REL_gen_workspace* ws, REL_gen_header* header,
                      const double* unknowns, double factor, node** geometry, void* relation_data,
                      REL_evals_fn evals)
{
    for (int i = 0; i < header->unknowns; ++i) {
        step_copy[i] *= factor;
        trial[i] = unknowns[i] - step_copy[i];
    }
    evals(ws, header, trial, geometry, relation_data, REL_first);
    return REL__sum_of_squares(ws->residues, header->equations);
}

bool check_step(double* sum, double* trial, REL_gen_workspace* ws, REL_gen_header* header, const double* step,
                double old_length_squared, const double* unknowns, node** geometry, REL_cu_parm_data* parms,
                void* relation_data, REL_evals_fn evals)
{
    const int n = header->unknowns;
    // A huge step is refused before anything is evaluated there, and the sum is left unset.
    if (REL__classify_step(step, parms, n) == huge_step) {
        *sum = NULL_DOUBLE;
        return false;
    }
    for (int i = 0; i < n; ++i) trial[i] = unknowns[i] - step[i];
    evals(ws, header, trial, geometry, relation_data, REL_first);
    *sum = REL__sum_of_squares(ws->residues, header->equations);
    switch (REL__sum_change(*sum, ws->current_sum)) {
    case REL_sum_change::zero: return true;
    case REL_sum_change::unchanged: ws->slow = true; return true;
    case REL_sum_change::not_decreased: return false;
    case REL_sum_change::decreased:
    default: {
        double length_squared = 0.0;
        for (int i = 0; i < n; ++i) length_squared += step[i] * step[i];
        // A decrease won by a step under 1e-4 of the failed step's length is refused while the sum
        // is still 1e-22 or more: against a length of 1, a step of 5e-5 has square 2.5e-9, below
        // 1e-8.
        if (*sum >= slow_sum_floor && length_squared < short_step_ratio * old_length_squared) return false;
        ws->slow = REL__stalled(ws, *sum);
        return true;
    }
    }
}

bool REL__line_search(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, double a, int limit,
                      node** geometry, REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals)
{
    const int n = header->unknowns;
    const int E = header->equations;
    // Has to come first: the residues still belong to the full failed step, and the first trial
    // overwrites them.
    const double S1 = REL__sum_of_squares(ws->residues, E);
    double P = 0.0;
    // The failed step's squared length is taken now as the yardstick for check_step.
    for (int i = 0; i < n; ++i) P += ws->step[i] * ws->step[i];
    ws->slow = false;
    const double R = ws->current_sum;
    const bool have_R = R != NULL_DOUBLE;

    double copy[REL_max_unknowns];
    double trial[REL_max_unknowns];
    const auto reset_copy = [&] { std::copy(ws->step, ws->step + n, copy); };
    const auto accept = [&](double sum) {
        // The stall test runs while the workspace still holds the sums from before this step, and
        // is skipped if check_step has already found the progress slow.
        if (!ws->slow) ws->slow = REL__stalled(ws, sum);
        ws->previous_sum = R;
        ws->current_sum = sum;
        std::copy(copy, copy + n, ws->step);
        std::copy(trial, trial + n, unknowns);
        return true;
    };

    reset_copy();
    const double f = REL__trial_sum(trial, copy, ws, header, unknowns, a, geometry, relation_data, evals);
    // With no earlier sum to beat, the first trial is accepted whatever its value; past this line
    // R is a real number.
    if (!have_R || f < R) return accept(f);

    // Secant extrapolation through (0, R), (a, f) and (1, S1).
    if (!quotient_overflows(f - R, a) && !quotient_overflows(S1 - f, 1.0 - a)) {
        // The slopes beyond and before the trial give a curvature c, and t is a corrected Newton
        // step from 1 towards a zero sum. With a = 0.5, R = 1, f = 1 and S1 = 3: o = 4, q = 0, c =
        // 8, u = 0.75 and t = -0.3125, so t may be negative.
        const double o = (S1 - f) / (1.0 - a);
        const double q = (f - R) / a;
        if (o != 0.0 && !quotient_overflows(o - q, 1.0 - a)) {
            const double c = (o - q) / (1.0 - a);
            const double u = S1 / o;
            if (std::fabs(u) < 1.0) {
                const double t = 1.0 - u * (1.0 + u * c / (2.0 * o));
                reset_copy();
                const double sum = REL__trial_sum(trial, copy, ws, header, unknowns, t, geometry, relation_data, evals);
                if (sum < R) return accept(sum);
            }
        }
    }

    double sum = NULL_DOUBLE;
    if (!ws->huge) {
        // The trials left their own residues and derivatives in the workspace, so it is evaluated
        // again at the accepted point before a descent step is formed.
        evals(ws, header, unknowns, geometry, relation_data, REL_first);
        descent_step(copy, ws->jacobian, ws->residues, E, header);
        if (check_step(&sum, trial, ws, header, copy, P, unknowns, geometry, parms, relation_data, evals))
            return accept(sum);
    }
    if (!ws->huge) {
        evals(ws, header, unknowns, geometry, relation_data, REL_first);
        const int F = header->free_unknowns;
        double jacobian[REL_max_equations * REL_max_unknowns];
        double residues[REL_max_equations];
        // The second descent works on the system made by REL__general_inverse, built from copies
        // so that the workspace arrays are not handed over.
        std::copy(ws->jacobian, ws->jacobian + E * F, jacobian);
        std::copy(ws->residues, ws->residues + E, residues);
        double normal[REL_max_unknowns * REL_max_unknowns];
        double normal_right[REL_max_unknowns];
        int rows = E;
        REL__general_inverse(normal, normal_right, &rows, jacobian, F, residues, ws->singular);
        descent_step(copy, normal, normal_right, F, header);
        if (check_step(&sum, trial, ws, header, copy, P, unknowns, geometry, parms, relation_data, evals))
            return accept(sum);
    }

    // Interpolated fraction of the step, then repeated halving.
    const double num = (R - f) + (S1 - R) * a;
    const double d = S1 - f;
    // Starting at 2 forces the fallback below if the quotient cannot be formed. With a = 0.5, R =
    // 4, f = 5 and S1 = 8, num is 1, d is 3 and t is 1/6; with S1 equal to f, both quotients fail
    // and t becomes 0.25.
    double t = 2.0;
    if (!quotient_overflows(num, d)) t = num / d * 0.5;
    if (std::fabs(t) > 1.0) {
        t = a * S1 - f;
        if (!quotient_overflows(t, d)) {
            t = t / d;
            if (std::fabs(t) > 1.0) t = a * a;
        } else {
            t = a * a;
        }
    }
    reset_copy();
    sum = REL__trial_sum(trial, copy, ws, header, unknowns, t, geometry, relation_data, evals);
    // The copy is not reset, so each round shrinks the step by a further factor a; from t = 1/6
    // with a = 0.5 the fractions are 1/12, 1/24 and so on.
    for (int k = 0; sum >= R && k < limit; ++k)
        sum = REL__trial_sum(trial, copy, ws, header, unknowns, a, geometry, relation_data, evals);
    // On failure unknowns, step and current sum are as they were on entry; only trial copies and
    // evaluation results have changed.
    if (sum >= R) return false;
    return accept(sum);
}

REL_external REL_default_recover(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                 node** geometry, REL_cu_parm_data* parms, void* relation_data,
                                 REL_evals_fn evals)
{
    // Steps are subtracted when taken, so adding the step back restores the last accepted point,
    // from which the search measures its fractions.
    for (int i = 0; i < header->unknowns; ++i) unknowns[i] += ws->step[i];
    if (!REL__line_search(unknowns, ws, header, 0.5, 10, geometry, parms, relation_data, evals)) return REL_fail;
    if (ws->slow) {
        // A stall ends the solve unless a restart is allowed and none has been used yet.
        if (!ws->allow_restart || ws->stalled_once != 0) return REL_fail;
        // With the sum unset, the next comparison has nothing to beat, so the solver may climb
        // away from the place where it stalled.
        ws->current_sum = NULL_DOUBLE;
        ws->previous_sum = NULL_DOUBLE;
        ws->slow = false;
        ws->updates = 0;
        ws->updated = false;
        ws->stalled_once = 1;
        return REL_proceed_normally;
    }
    // Both conditions are needed: a small step alone may just be a shortened trial, so the sum
    // must also be below the floor.
    if (REL__classify_step(ws->step, parms, header->unknowns) == small_step && ws->current_sum < slow_sum_floor)
        return REL_converged;
    return REL_proceed_normally;
}
