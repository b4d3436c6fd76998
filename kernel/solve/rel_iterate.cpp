// The halving point iteration: Newton steps of one scalar function along a
// direction the callback chooses, halved back towards the previous point
// whenever the residue grows; and its work record.
//
// Invariants:
// - the point handed back is the last accepted point (null after a
//   callback failure);
// - no step longer than ten times the modelling size is taken.
#include "kernel/solve/rel.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int iteration_limit = 20;
constexpr int halving_limit = 10;

double residue_of(const REL_iteration_data* data)
{
    return std::fabs(data->f_1) > RES_large ? RES_huge : data->f_1 * data->f_1;
}

REL_external evaluate(REL_point_eval_fn fn, REL_iteration_data* data, vector p, void* relation_data)
{
    return fn(data, p.x, p.y, p.z, relation_data);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

int REL_init_iteration_data(REL_iteration_data* data)
{
    std::memset(static_cast<void*>(data), 0, sizeof(*data));
    data->first = 0.0;
    data->second = 1.0;
    for (double& d : data->spare1) d = NULL_DOUBLE;
    data->G_1 = null_vector;
    data->G_2 = null_vector;
    for (double& d : data->spare2) d = NULL_DOUBLE;
    for (double& d : data->spare3) d = NULL_DOUBLE;
    data->grad_1 = data->grad_2 = data->grad_3 = null_vector;
    for (double& d : data->H_1) d = NULL_DOUBLE;
    for (double& d : data->H_2) d = NULL_DOUBLE;
    for (double& d : data->spare4) d = NULL_DOUBLE;
    data->centre = {0.0, 0.0, 0.0};
    data->f_1 = data->f_2 = data->f_3 = NULL_DOUBLE;
    for (double& d : data->spare5) d = NULL_DOUBLE;
    return 1;
}

int REL_iterate_with_halving(vector* point, REL_iteration_data* data, vector start, REL_point_eval_fn fn,
                             void* relation_data)
{
    vector p = start;
    vector previous = start;
    double previous_residue = NULL_DOUBLE;
    for (int iteration = 0; iteration < iteration_limit; ++iteration) {
        REL_external status = evaluate(fn, data, p, relation_data);
        if (status == REL_proceed_normally) {
            double residue = residue_of(data);
            // Halving goes back towards the last accepted point: there is
            // none (and no residue to exceed) until a step has been taken.
            if (iteration > 0 && previous_residue != NULL_DOUBLE && residue > previous_residue) {
                int halvings = 0;
                bool function_only = false;
                while (residue > previous_residue && halvings < halving_limit) {
                    ++halvings;
                    p = 0.5 * (previous + p);
                    status = evaluate(fn, data, p, relation_data);
                    if (status == REL_stop) {
                        *point = p;
                        return 4;
                    }
                    if (status == REL_fail) {
                        *point = null_vector;
                        return 5;
                    }
                    if (status == REL_proceed_normally || status == REL_function_only) residue = residue_of(data);
                    // Only the last halving's answer says whether the value
                    // came alone: an earlier one is outdated by those after.
                    function_only = status == REL_function_only;
                }
                if (function_only) {
                    *point = p;
                    return 2;
                }
                if (residue > previous_residue) {
                    *point = previous;
                    return 3;
                }
            }
            const double d = dot(data->grad_1, data->G_1);
            const double L = std::fabs(data->f_1) * length(data->G_1);
            if (0.5 * RES_linear() * std::fabs(d) <= L) {
                if (L < std::fabs(d) * RES_ten_size()) {
                    previous = p;
                    previous_residue = residue;
                    p = p - (data->f_1 / d) * data->G_1;
                    continue;
                }
                *point = p;
                return 2;
            }
            // Converged: one last trial step, kept only when it lowers the residue.
            REL_iteration_data saved;
            std::memcpy(static_cast<void*>(&saved), data, sizeof(saved));
            const vector trial = p - (data->f_1 / d) * data->G_1;
            const REL_external last = evaluate(fn, data, trial, relation_data);
            const double trial_residue = residue_of(data);
            int result = 0;
            bool keep = false;
            if (last == REL_proceed_normally) {
                keep = trial_residue < residue;
            } else if (last == REL_function_only) {
                keep = trial_residue < residue;
                if (keep) result = 2;
            }
            if (keep)
                p = trial;
            else
                std::memcpy(static_cast<void*>(data), &saved, sizeof(saved));
            *point = p;
            return result;
        }
        if (status == REL_function_only) {
            *point = p;
            return 2;
        }
        if (status == REL_stop) {
            *point = p;
            return 4;
        }
        if (status == REL_fail) {
            *point = null_vector;
            return 5;
        }
    }
    *point = p;
    return 3;
}

namespace {

// One slot of the evaluation record: function k's value, gradient, second
// derivatives (none for the third), side and state.
struct slot {
    double* f;
    vector* grad;
    double* H;
    unsigned char* side;
    int* status;
};

slot slot_of(REL_iteration_data* data, int k)
{
    if (k == 1) return {&data->f_1, &data->grad_1, data->H_1, &data->side_1, &data->status_1};
    if (k == 2) return {&data->f_2, &data->grad_2, data->H_2, &data->side_2, &data->status_2};
    return {&data->f_3, &data->grad_3, nullptr, &data->side_3, &data->status_3};
}

// The verdict on a slot whose surface gave `answer` derivatives of the
// `wanted`: all of them go on (the state is the answer); fewer give the
// function only, except that no value at all from the leading slot (the
// one asked for second derivatives) fails; an answer out of range fails
// with the state left unset.
REL_external slot_verdict(int* status, int answer, int wanted)
{
    if (answer < 0 || answer > wanted) return REL_fail;
    *status = answer;
    if (answer == wanted) return REL_proceed_normally;
    return answer == 0 && wanted == 2 ? REL_fail : REL_function_only;
}

// Slot k as the signed distance from an implicit surface, with `wanted`
// derivatives (2: second derivatives too, the leading slot). `side` is the
// evaluation's running side flag: a surface kind that does not set it
// leaves the one before.
REL_external implicit_slot(REL_iteration_data* data, int k, node* surface, vector p, int wanted, char* side)
{
    const slot s = slot_of(data, k);
    const int answer = QSU_distance(side, s.f, s.grad, wanted == 2 ? s.H : nullptr, surface, p, wanted, NULL_DOUBLE);
    *s.side = static_cast<unsigned char>(*side);
    return slot_verdict(s.status, answer, wanted);
}

// Slot k as the silhouette function of a surface, with its gradient.
REL_external silhouette_slot(REL_iteration_data* data, int k, node* surface, vector p)
{
    const slot s = slot_of(data, k);
    return slot_verdict(s.status, QSU_silh_surf_distance(s.f, s.grad, nullptr, surface, p, 1, nullptr), 1);
}

// The leading implicit slot k, then the silhouette slot j.
REL_external implicit_then_silhouette(REL_iteration_data* data, node** surfaces, int k, int j, vector p, char* side)
{
    data->status_1 = data->status_2 = data->status_3 = -1;
    const REL_external leading = implicit_slot(data, k, surfaces[k - 1], p, 2, side);
    if (leading != REL_proceed_normally) return leading;
    return silhouette_slot(data, j, surfaces[j - 1], p);
}

}  // namespace

REL_external REL_eval_impl_silh_along(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    char side = 0;
    const REL_external verdict =
        implicit_then_silhouette(data, static_cast<node**>(relation_data), 1, 2, {x, y, z}, &side);
    if (verdict != REL_proceed_normally) return verdict;
    const auto* along = static_cast<const REL_impl_silh_data*>(relation_data);
    data->G_1 = along->directions[0];
    data->G_2 = along->directions[1];
    return REL_proceed_normally;
}

REL_external REL_eval_impl_silh(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    char side = 0;
    const REL_external verdict =
        implicit_then_silhouette(data, static_cast<node**>(relation_data), 1, 2, {x, y, z}, &side);
    if (verdict != REL_proceed_normally) return verdict;
    data->G_1 = data->grad_1;
    data->G_2 = data->grad_2;
    return REL_proceed_normally;
}

REL_external REL_eval_silh_impl_impl(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    auto** surfaces = static_cast<node**>(relation_data);
    const vector p{x, y, z};
    char side = 0;
    const REL_external verdict = implicit_then_silhouette(data, surfaces, 2, 1, p, &side);
    if (verdict != REL_proceed_normally) return verdict;
    return implicit_slot(data, 3, surfaces[2], p, 1, &side);
}
