// REL_QUADRATIC: the quadratic two-equation solver. Works on a point in
// space for two implicit equations with second-order steps, so that it
// also converges where the two surfaces touch: there it finds the touching
// point and answers a local minimum of the residue sum.
//
// Invariants:
// - the point handed back is the last accepted point, null after a failed
//   evaluation;
// - a rejected trial leaves the record as it was before the trial;
// - unless a step was marked as allowed to climb, the residue sum of
//   accepted points never rises (a rise is halved back at most 10 times).
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cstring>

namespace {

constexpr const char* file_label = "REL_QUADRATIC";
constexpr int iteration_limit = 20;
constexpr int halving_limit = 10;

double sum_of(const REL_iteration_data* data)
{
    const double values[2] = {data->f_1, data->f_2};
    return REL__sum_of_squares(values, 2);
}

REL_external evaluate(REL_point_eval_fn fn, REL_iteration_data* data, vector p, void* relation_data)
{
    return fn(data, p.x, p.y, p.z, relation_data);
}

void unrecognised(const char* routine)
{
    ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "Unrecognised enum");
}

// The answer at a converged point: singular when either equation is, else
// a local minimum when the step came from touching surfaces.
int converged_answer(const REL_iteration_data* data, bool tangent)
{
    if (REL__q_singular(data, 1) || REL__q_singular(data, 2)) return REL__q_impl_singular;
    return tangent ? REL__q_impl_local_min : REL__q_impl_single_root;
}

// Halves the point back towards the previous one while the residue sum
// exceeds the previous sum. False when the iteration must stop, with the
// answer written.
bool test_residue(double* sum, int* answer, vector* p, REL_iteration_data* data, double previous_sum,
                  vector previous, REL_point_eval_fn fn, void* relation_data)
{
    if (*sum <= previous_sum) return true;
    bool function_only = false;
    for (int halvings = 0; halvings < halving_limit && *sum > previous_sum; ++halvings) {
        *p = 0.5 * (*p + previous);
        switch (evaluate(fn, data, *p, relation_data)) {
        case REL_proceed_normally:
            *sum = sum_of(data);
            function_only = false;
            break;
        case REL_function_only:
            *sum = sum_of(data);
            function_only = true;
            break;
        case REL_stop: *answer = REL__q_impl_stopped_by_ext; return false;
        case REL_fail:
            *p = null_vector;
            *answer = REL__q_impl_fail;
            return false;
        default:
            unrecognised("test_residue");
            *p = null_vector;
            *answer = REL__q_impl_fail;
            return false;
        }
    }
    if (function_only) {
        *answer = REL__q_impl_singular;
        return false;
    }
    if (*sum > previous_sum) {
        *answer = REL__q_impl_unstable;
        return false;
    }
    return true;
}

}  // namespace

int REL__q_two_eqns(vector* point, REL_iteration_data* data, vector start, REL_point_eval_fn fn, void* relation_data)
{
    vector p = start;
    vector previous = start;
    double previous_sum = 0.0;
    bool tangent = false;
    bool no_descent = false;
    for (int iteration = 0; iteration < iteration_limit; ++iteration) {
        switch (evaluate(fn, data, p, relation_data)) {
        case REL_proceed_normally: break;
        case REL_function_only: *point = p; return REL__q_impl_singular;
        case REL_stop: *point = p; return REL__q_impl_stopped_by_ext;
        case REL_fail: *point = null_vector; return REL__q_impl_fail;
        default:
            unrecognised("REL__q_two_eqns");
            *point = null_vector;
            return REL__q_impl_fail;
        }
        double sum = sum_of(data);
        if (iteration > 0 && !no_descent) {
            int answer = REL__q_impl_fail;
            if (!test_residue(&sum, &answer, &p, data, previous_sum, previous, fn, relation_data)) {
                *point = p;
                return answer;
            }
        }
        vector step{};
        switch (REL__q_calc_step(&step, &tangent, &no_descent, data)) {
        case 3:
            previous = p;
            previous_sum = sum;
            p = p + step;
            continue;
        case 0: {
            // Converged: one last trial step, kept when it lowers the sum
            // (or when the step may climb).
            REL_iteration_data saved;
            std::memcpy(static_cast<void*>(&saved), data, sizeof(saved));
            const REL_external last = evaluate(fn, data, p + step, relation_data);
            const bool better = no_descent || sum_of(data) < sum;
            int answer = converged_answer(data, tangent);
            if (last == REL_proceed_normally && better) {
                p = p + step;
            } else {
                if (last == REL_function_only && better) {
                    p = p + step;
                    answer = REL__q_impl_singular;
                }
                std::memcpy(static_cast<void*>(data), &saved, sizeof(saved));
            }
            *point = p;
            return answer;
        }
        case 1: *point = p; return REL__q_impl_local_min;
        default: *point = p; return REL__q_impl_singular;
        }
    }
    *point = p;
    return REL__q_impl_unstable;
}
