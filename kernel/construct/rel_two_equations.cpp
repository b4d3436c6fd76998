// The two-equation implicit solver: damped Newton steps on a point in model
// space until two residues vanish, each step the shortest one within the
// span of the callback's two step directions.
//
// Invariants:
// - the tolerance is the thread's `RES_linear` as it was at entry;
// - the previous point and residue change only when a Newton step is taken,
//   never while a step is being halved back;
// - the final trial step is kept only when it lowers the residue; otherwise
//   the work record is restored whole, so that it describes the solution;
// - every outcome is a result value: nothing is reported and nothing
//   unwinds here (a callback may raise its own failures).
#include "kernel/construct/rel.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int iteration_limit = 20;
constexpr int halving_limit = 10;

// f_1² + f_2², or 1e36 once a residue exceeds 1e18.
double residue_of(const REL_iteration_data* data)
{
    const double values[2] = {data->f_1, data->f_2};
    return REL__sum_of_squares(values, 2);
}

int call(REL_point_eval_fn evaluate, REL_iteration_data* data, vector p, void* user_data)
{
    return evaluate(data, p.x, p.y, p.z, user_data);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// The Newton step within the plane of the step directions A, B that makes
// the linearised equations C·d = -f_1, D·d = -f_2 hold, scaled by `*det`
// so that nothing is divided here.
vector scaled_newton_step(double* det, const REL_iteration_data* data)
{
    const vector A = data->G_1, B = data->G_2, C = data->grad_1, D = data->grad_2;
    const double f1 = data->f_1, f2 = data->f_2;
    const double p = dot(B, C) * f2 - dot(B, D) * f1;
    const double q = dot(A, D) * f1 - dot(A, C) * f2;
    *det = dot(cross(A, B), cross(C, D));
    return p * A + q * B;
}

}  // namespace

int REL_iterate_two_with_halving(vector* solution, REL_iteration_data* data, vector start, REL_point_eval_fn evaluate,
                                 void* user_data)
{
    const double tol = RES_linear();
    const double big = RES_ten_size();
    *solution = start;
    bool stepped = false;  // a Newton step has been taken: previous and previous_r are set
    vector previous = start;
    double previous_r = 0.0;

    for (int i = 0; i < iteration_limit; ++i) {
        switch (call(evaluate, data, *solution, user_data)) {
        case REL_proceed_normally: break;
        case REL_function_only: return REL_impl_singular;
        case REL_left_region: return REL_impl_left_region;
        case REL_stop: return REL_impl_stopped_by_ext;
        case REL_fail: *solution = null_vector; return REL_impl_fail;
        default: continue;  // the same point is evaluated again
        }
        double r = residue_of(data);

        if (stepped && r > previous_r) {
            bool function_only = false;
            bool running = true;
            int result = REL_impl_unstable;
            int halvings = 0;
            do {
                *solution = 0.5 * (*solution + previous);
                ++halvings;
                switch (call(evaluate, data, *solution, user_data)) {
                case REL_proceed_normally:
                    r = residue_of(data);
                    function_only = false;
                    break;
                case REL_function_only:
                    r = residue_of(data);
                    function_only = true;
                    break;
                case REL_stop:
                    result = REL_impl_stopped_by_ext;
                    running = false;
                    break;
                case REL_fail:
                    *solution = null_vector;
                    result = REL_impl_fail;
                    running = false;
                    break;
                default: break;  // left region and the rest keep the residue
                }
            } while (r > previous_r && halvings < halving_limit && running);
            if (function_only) return REL_impl_singular;
            if (!running) return result;
            if (halvings == halving_limit && r > previous_r) return REL_impl_unstable;
        }

        double det = 0.0;
        const vector s = scaled_newton_step(&det, data);
        const double step = length(s);
        if (step < std::fabs(det) * tol / 2.0) {
            // Converged: one final trial of the last small step.
            const REL_iteration_data saved = *data;
            const vector trial = *solution + (1.0 / det) * s;
            const int status = call(evaluate, data, trial, user_data);
            const bool better =
                (status == REL_proceed_normally || status == REL_function_only) && residue_of(data) < r;
            if (!better) {
                *data = saved;
                return REL_impl_converged_normally;
            }
            *solution = trial;
            return status == REL_function_only ? REL_impl_singular : REL_impl_converged_normally;
        }
        if (!(step < std::fabs(det) * big)) return REL_impl_singular;
        previous = *solution;
        previous_r = r;
        stepped = true;
        *solution = *solution + (1.0 / det) * s;
    }
    return REL_impl_unstable;
}
