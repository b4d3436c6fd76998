// REL_GEN_IMPL_THREE_EQNS: Newton's method on a point in space for three
// implicit equations, and the point evaluators that give the equations as
// signed distances to surfaces.
//
// Invariants:
// - the point handed back is the last accepted point, or null after a
//   failed evaluation;
// - a step is taken only after an evaluation that gave all three values
//   and gradients, and no step is longer than ten times the modelling size;
// - the sum of the squared values never rises from one accepted point to
//   the next (a rise is halved back at most ten times).
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* file_label = "REL_GEN_IMPL_THREE_EQNS";
constexpr int iteration_limit = 20;
constexpr int halving_limit = 10;

double sum_of(const REL_iteration_data* data)
{
    const double values[3] = {data->f_1, data->f_2, data->f_3};
    return REL__sum_of_squares(values, 3);
}

double length(vector v) { return std::sqrt(dot(v, v)); }

// |N|: its largest component when that is enormous, else its length.
double magnitude(vector n)
{
    const double largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    return largest >= RES_large / 3.0 ? largest : length(n);
}

REL_external evaluate(REL_point_eval_fn fn, REL_iteration_data* data, vector p, void* relation_data)
{
    return fn(data, p.x, p.y, p.z, relation_data);
}

// The last small step: kept when it lowers the sum, else the workspace and
// the point are restored. The result of the solve.
int final_step(vector* point, REL_iteration_data* data, vector step, double sum, REL_point_eval_fn fn,
               void* relation_data)
{
    REL_iteration_data saved;
    std::memcpy(static_cast<void*>(&saved), data, sizeof(saved));
    const vector trial = *point - step;
    const REL_external answer = evaluate(fn, data, trial, relation_data);
    if ((answer == REL_proceed_normally || answer == REL_function_only) && sum_of(data) < sum) {
        *point = trial;
        return answer == REL_proceed_normally ? REL_impl_converged_normally : REL_impl_singular;
    }
    std::memcpy(static_cast<void*>(data), &saved, sizeof(saved));
    return REL_impl_converged_normally;
}

// The fields of equation i (0 to 2) of the point workspace.
struct equation {
    int* status;
    unsigned char* side;
    double* value;
    vector* gradient;
};

equation equation_of(REL_iteration_data* data, int i)
{
    switch (i) {
    case 0: return {&data->status_1, &data->side_1, &data->f_1, &data->grad_1};
    case 1: return {&data->status_2, &data->side_2, &data->f_2, &data->grad_2};
    default: return {&data->status_3, &data->side_3, &data->f_3, &data->grad_3};
    }
}

void clear_states(REL_iteration_data* data) { data->status_1 = data->status_2 = data->status_3 = -1; }

// The signed distance of p from the surface into equation i, with its
// gradient when `with_gradient`: 1 value and gradient, 0 value only, -1
// failure.
int distance_into(REL_iteration_data* data, int i, node* surface, vector p, bool with_gradient,
                  double* second = nullptr)
{
    const equation e = equation_of(data, i);
    char side = 0;
    const int order = with_gradient ? (second != nullptr ? 2 : 1) : 0;
    const int answer = QSU_distance(&side, e.value, with_gradient ? e.gradient : nullptr, second, surface, p, order,
                                    NULL_DOUBLE);
    *e.side = static_cast<unsigned char>(side);
    switch (answer) {
    case 0:
    case 4: *e.status = 0; return 0;
    case 1:
    case 2:
        *e.status = with_gradient ? answer : 0;
        return with_gradient ? answer : 0;
    default: return -1;
    }
}

// Distances of p from n surfaces into the first n equations: the later
// surfaces are asked for values only once one gave no gradient.
REL_external distances(REL_iteration_data* data, node* const* surfaces, int n, vector p)
{
    clear_states(data);
    bool all_gradients = true;
    for (int i = 0; i < n; ++i) {
        const int got = distance_into(data, i, surfaces[i], p, all_gradients);
        if (got < 0) return REL_fail;
        if (got == 0) all_gradients = false;
    }
    return all_gradients ? REL_proceed_normally : REL_function_only;
}

bool outside_sphere(const REL_impl_impl_data* data, vector p)
{
    if (data->radius_squared == NULL_DOUBLE) return false;
    const vector d = p - data->point;
    return dot(d, d) > data->radius_squared;
}

// One implicit surface's distance at p, its own gradient the step direction.
REL_external one_surface_point(REL_iteration_data* data, node* surface, vector p)
{
    const REL_external answer = distances(data, &surface, 1, p);
    if (answer == REL_proceed_normally) data->G_1 = data->grad_1;
    return answer;
}

// A pair's two distances at p inside its sphere; the step directions are the
// surfaces' own gradients, or the pair's fixed vectors when `fixed`.
REL_external pair_point(REL_iteration_data* data, const REL_impl_impl_data* pair, vector p, bool fixed)
{
    if (outside_sphere(pair, p)) return REL_left_region;
    const REL_external answer = distances(data, pair->surfaces, 2, p);
    if (answer == REL_proceed_normally) {
        data->G_1 = fixed ? pair->vectors[0] : data->grad_1;
        data->G_2 = fixed ? pair->vectors[1] : data->grad_2;
    }
    return answer;
}

}  // namespace

int REL_to_three_equations(vector* solution, REL_iteration_data* data, vector start, REL_point_eval_fn fn,
                           void* relation_data)
{
    vector p = start;
    vector previous = start;
    double previous_sum = NULL_DOUBLE;
    for (int iteration = 0; iteration < iteration_limit; ++iteration) {
        REL_external answer = evaluate(fn, data, p, relation_data);
        switch (answer) {
        case REL_proceed_normally: break;
        case REL_function_only: *solution = p; return REL_impl_singular;
        case REL_stop: *solution = p; return REL_impl_stopped_by_ext;
        case REL_fail: *solution = null_vector; return REL_impl_fail;
        default: continue;  // no step from here
        }
        double sum = sum_of(data);

        if (previous_sum != NULL_DOUBLE && sum > previous_sum) {
            for (int halvings = 0; sum > previous_sum && halvings < halving_limit; ++halvings) {
                p = 0.5 * (p + previous);
                answer = evaluate(fn, data, p, relation_data);
                if (answer == REL_stop) {
                    *solution = p;
                    return REL_impl_stopped_by_ext;
                }
                if (answer == REL_fail) {
                    *solution = null_vector;
                    return REL_impl_fail;
                }
                if (answer == REL_function_only) {
                    *solution = p;
                    return REL_impl_singular;
                }
                if (answer == REL_proceed_normally) sum = sum_of(data);
            }
            if (sum > previous_sum || answer != REL_proceed_normally) {
                *solution = previous;
                return REL_impl_unstable;
            }
        }

        // Cramer's rule for grad . step = value.
        const vector g1 = data->grad_1, g2 = data->grad_2, g3 = data->grad_3;
        const vector c23 = cross(g2, g3), c31 = cross(g3, g1), c12 = cross(g1, g2);
        const double D = dot(g1, c23);
        const vector N = data->f_1 * c23 + data->f_2 * c31 + data->f_3 * c12;
        const double n = magnitude(N);
        const double d = std::fabs(D);

        if (n > RES_relative || d > RES_relative) {
            if (0.5 * RES_linear() * d <= n) {
                if (n >= d * RES_ten_size()) {
                    *solution = p;
                    return REL_impl_singular;
                }
                previous_sum = sum;
                previous = p;
                p = p - (1.0 / D) * N;
                continue;
            }
            const int result = final_step(&p, data, (1.0 / D) * N, sum, fn, relation_data);
            *solution = p;
            return result;
        }

        // Degenerate gradients: move along the first gradient whose value
        // is not negligible.
        vector v = data->f_1 * g1;
        if (std::fabs(data->f_1) <= RES_relative) {
            v = data->f_2 * g2;
            if (std::fabs(data->f_2) <= RES_relative) v = data->f_3 * g3;
        }
        if (length(v) >= 0.5 * RES_linear()) {
            ERR_report("REL", file_label, "REL_to_three_equations", ERR_warning, 0, "orthogonality problem");
            previous_sum = sum;
            previous = p;
            p = p - v;
            continue;
        }
        const int result = final_step(&p, data, v, sum, fn, relation_data);
        *solution = p;
        return result;
    }
    *solution = p;
    return REL_impl_unstable;
}

REL_external REL_line_impl_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    const auto* line = static_cast<const REL_line_impl_data*>(relation_data);
    const REL_external answer = distances(data, &line->surface, 1, {x, y, z});
    if (answer == REL_proceed_normally) data->G_1 = line->direction;
    return answer;
}

REL_external REL_impl_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return one_surface_point(data, static_cast<node*>(relation_data), {x, y, z});
}

REL_external REL_impl_point_ref(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return one_surface_point(data, *static_cast<node**>(relation_data), {x, y, z});
}

REL_external REL_impl_impl_sphere_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return pair_point(data, static_cast<const REL_impl_impl_data*>(relation_data), {x, y, z}, false);
}

REL_external REL_impl_impl_vec_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return pair_point(data, static_cast<const REL_impl_impl_data*>(relation_data), {x, y, z}, true);
}

REL_external REL_impl_impl_triple_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    const auto* pair = static_cast<const REL_impl_impl_data*>(relation_data);
    const vector p{x, y, z};
    if (outside_sphere(pair, p)) return REL_left_region;
    clear_states(data);
    const int got_1 = distance_into(data, 0, pair->surfaces[0], p, true, data->H_1);
    if (got_1 < 0) return REL_fail;
    if (got_1 == 0) return REL_stop;
    const int got_2 = distance_into(data, 1, pair->surfaces[1], p, true, data->H_2);
    if (got_2 < 0) return REL_fail;
    if (got_2 == 0) return REL_stop;

    // The third equation: P, Q and the intersection's tangent g1 x g2 lie in
    // one plane.
    const vector g1 = data->grad_1, g2 = data->grad_2;
    const vector w = pair->point - p;
    const vector t = cross(g1, g2);
    data->f_3 = dot(t, w);
    if (got_1 < 2 || got_2 < 2) {
        data->status_3 = 0;
        return REL_function_only;
    }
    const vector a = cross(g2, w);
    const vector b = cross(w, g1);
    const auto times = [](const double* H, vector v) {
        return vector{H[0] * v.x + H[1] * v.y + H[2] * v.z, H[3] * v.x + H[4] * v.y + H[5] * v.z,
                      H[6] * v.x + H[7] * v.y + H[8] * v.z};
    };
    data->grad_3 = times(data->H_1, a) + times(data->H_2, b) - t;
    data->status_3 = 1;
    return REL_proceed_normally;
}

REL_external REL_three_impl_evals(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return distances(data, static_cast<node* const*>(relation_data), 3, {x, y, z});
}

REL_external REL_impl_impl_second_point(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    const auto* pair = static_cast<const REL_impl_impl_data*>(relation_data);
    const vector p{x, y, z};
    if (outside_sphere(pair, p)) return REL_left_region;
    clear_states(data);
    double* second[2] = {data->H_1, data->H_2};
    bool degenerate[2] = {true, true};
    for (int i = 0; i < 2; ++i) {
        const equation e = equation_of(data, i);
        const int order = QSU_function(e.value, e.gradient, second[i], pair->surfaces[i], p, 2, NULL_DOUBLE);
        if (order < 0 || order > 2) return REL_fail;
        *e.status = order;
        // A gradient no longer than the angular precision has no direction.
        degenerate[i] = order < 2 || length(*e.gradient) <= RES_angular();
    }
    return degenerate[0] && degenerate[1] ? REL_function_only : REL_proceed_normally;
}

namespace {

// The common tail of the two point solvers of three surfaces: the svecs
// (points only) when every value lies within RES_linear.
bool three_point_solve(svec outputs[3], int* result, node* const surfaces[3], vector start, REL_point_eval_fn fn,
                       void* relation_data)
{
    REL_iteration_data data;
    REL_init_iteration_data(&data);
    vector point = null_vector;
    const int answer = REL_to_three_equations(&point, &data, start, fn, relation_data);
    if (answer == REL_impl_fail || data.status_1 == -1 || data.status_2 == -1 || data.status_3 == -1) {
        *result = REL_three_su_fail;
        return false;
    }
    switch (answer) {
    case REL_impl_converged_normally: *result = REL_three_su_converged_normally; break;
    case REL_impl_unstable: *result = REL_three_su_unstable; break;
    default: *result = REL_three_su_singular; break;  // singular, stopped by the evaluator
    }
    const double values[3] = {data.f_1, data.f_2, data.f_3};
    for (double f : values)
        if (!(std::fabs(f) <= RES_linear())) return false;
    for (int i = 0; i < 3; ++i) QCU_set_svec(&outputs[i], surfaces[i], point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}

}  // namespace

bool REL_three_impl_point(svec outputs[3], int* result, node* const surfaces[3], vector start)
{
    node* list[3] = {surfaces[0], surfaces[1], surfaces[2]};
    return three_point_solve(outputs, result, surfaces, start, REL_three_impl_evals, list);
}

bool REL_impl_impl_silh_point(svec outputs[3], int* result, node* const surfaces[3], vector start)
{
    node* list[3] = {surfaces[0], surfaces[1], surfaces[2]};
    return three_point_solve(outputs, result, surfaces, start, REL_eval_silh_impl_impl, list);
}
