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
            if (iteration > 0 && residue > previous_residue) {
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
                    if (status == REL_proceed_normally || status == REL_function_only) {
                        residue = residue_of(data);
                        function_only = status == REL_function_only;
                    }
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

REL_external REL_eval_impl_silh_along(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    auto** surfaces = static_cast<node**>(relation_data);
    data->status_1 = data->status_2 = data->status_3 = -1;
    const vector p{x, y, z};
    char side = 0;
    const int a1 = QSU_distance(&side, &data->f_1, &data->grad_1, data->H_1, surfaces[0], p, 2, NULL_DOUBLE);
    data->side_1 = static_cast<unsigned char>(side);
    if (a1 == 0) {
        data->status_1 = 0;
        return REL_fail;
    }
    if (a1 == 1) {
        data->status_1 = 1;
        return REL_function_only;
    }
    if (a1 != 2) return REL_fail;
    data->status_1 = 2;
    const int a2 = QSU_silh_surf_distance(&data->f_2, &data->grad_2, nullptr, surfaces[1], p, 1, nullptr);
    if (a2 == 0) {
        data->status_2 = 0;
        return REL_function_only;
    }
    if (a2 != 1) return REL_fail;
    data->status_2 = 1;
    const auto* along = static_cast<const REL_impl_silh_data*>(relation_data);
    data->G_1 = along->directions[0];
    data->G_2 = along->directions[1];
    return REL_proceed_normally;
}

REL_external REL_eval_impl_silh(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    auto** surfaces = static_cast<node**>(relation_data);
    data->status_1 = data->status_2 = data->status_3 = -1;
    const vector p{x, y, z};
    char side = 0;
    const int a1 = QSU_distance(&side, &data->f_1, &data->grad_1, data->H_1, surfaces[0], p, 2, NULL_DOUBLE);
    data->side_1 = static_cast<unsigned char>(side);
    if (a1 == 0) {
        data->status_1 = 0;
        return REL_fail;
    }
    if (a1 == 1) {
        data->status_1 = 1;
        return REL_function_only;
    }
    if (a1 != 2) return REL_fail;
    data->status_1 = 2;
    const int a2 = QSU_silh_surf_distance(&data->f_2, &data->grad_2, nullptr, surfaces[1], p, 1, nullptr);
    if (a2 == 0) {
        data->status_2 = 0;
        return REL_function_only;
    }
    if (a2 != 1) return REL_fail;
    data->status_2 = 1;
    data->G_1 = data->grad_1;
    data->G_2 = data->grad_2;
    return REL_proceed_normally;
}

REL_external REL_eval_silh_impl_impl(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    auto** surfaces = static_cast<node**>(relation_data);
    data->status_1 = data->status_2 = data->status_3 = -1;
    const vector p{x, y, z};
    char side = 0;
    const int a2 = QSU_distance(&side, &data->f_2, &data->grad_2, data->H_2, surfaces[1], p, 2, NULL_DOUBLE);
    data->side_2 = static_cast<unsigned char>(side);
    if (a2 == 0) {
        data->status_2 = 0;
        return REL_fail;
    }
    if (a2 == 1) {
        data->status_2 = 1;
        return REL_function_only;
    }
    if (a2 != 2) return REL_fail;
    data->status_2 = 2;
    const int a1 = QSU_silh_surf_distance(&data->f_1, &data->grad_1, nullptr, surfaces[0], p, 1, nullptr);
    if (a1 == 0) {
        data->status_1 = 0;
        return REL_function_only;
    }
    if (a1 != 1) return REL_fail;
    data->status_1 = 1;
    const int a3 = QSU_distance(&side, &data->f_3, &data->grad_3, nullptr, surfaces[2], p, 1, NULL_DOUBLE);
    data->side_3 = static_cast<unsigned char>(side);
    if (a3 == 0) {
        data->status_3 = 0;
        return REL_function_only;
    }
    if (a3 != 1) return REL_fail;
    data->status_3 = 1;
    return REL_proceed_normally;
}
