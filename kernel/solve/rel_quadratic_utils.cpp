// REL_QUADRATIC_UTILS: the steps of the quadratic two-equation solver. Both
// equations are rescaled to unit gradients and recombined into a sum and a
// difference function; where the gradients are nearly parallel (touching
// surfaces) the difference function's curvature across the common normal
// decides the step.
//
// Invariants:
// - a step is written only with an answer of 0 or 3;
// - no step longer than ten times the modelling size is answered 3.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_QUADRATIC_UTILS";

double length(vector v) { return std::sqrt(dot(v, v)); }

// 0 converged, 2 too long, 3 take it.
int classify(vector step)
{
    const double linear = RES_linear();
    if (dot(step, step) <= 0.25 * linear * linear) return 0;
    if (length(step) > RES_ten_size()) return 2;
    return 3;
}

// Adds e·S so that the sum function vanishes to second order along the
// step, unless the step is already below RES_linear while the difference
// dominates.
void correct_sum(vector* step, double a, double d, vector S, const double* Hs)
{
    if (REL__short_vector(*step) && std::fabs(a) < std::fabs(d)) return;
    const double e = -(a + 0.5 * dot(*step, MAT_matrix_times_vector(Hs, *step))) / dot(S, S);
    *step = *step + e * S;
}

}  // namespace

bool REL__q_singular(const REL_iteration_data* data, int which)
{
    const int state = which == 1 ? data->status_1 : data->status_2;
    const vector g = which == 1 ? data->grad_1 : data->grad_2;
    return state < 2 || !(length(g) > RES_angular());
}

int single_eqn_step(vector* step, double f, vector g)
{
    const double gg = dot(g, g);
    const double linear = RES_linear();
    const double L = RES_ten_size();
    if (f * f < 0.25 * linear * linear * gg) {
        *step = -(f / gg) * g;
        return 0;
    }
    if (f * f >= L * L * gg) return 2;
    *step = -(f / gg) * g;
    return 3;
}

int tangency_step(vector* v, double d, vector D, const double* Hd, vector S)
{
    *v = null_vector;
    const double angular = RES_angular();
    const double flat = RES_ten_size_inverse();
    const vector n = (1.0 / length(S)) * S;
    double k1 = 0.0, k2 = 0.0;
    vector e1{}, e2{};
    MAT_eigenvectors_in_plane(k1, e1, k2, e2, Hd, n);
    const double a1 = dot(D, e1), a2 = dot(D, e2);

    if (std::fabs(k1) <= flat) {
        if (std::fabs(a1) <= angular && std::fabs(a2) <= angular) return 5;
        const vector step = (-d / (a1 * a1 + a2 * a2)) * (a1 * e1 + a2 * e2);
        if (length(step) >= RES_ten_size()) return 5;
        *v = step;
        return 1;
    }
    if (std::fabs(k2) > flat) {
        *v = -(a1 / k1) * e1 - (a2 / k2) * e2;
        return 4;
    }
    if (std::fabs(a2) < angular) {
        const double delta = a1 * a1 - 2.0 * k1 * d;
        if (2.0 * RES_linear() * std::fabs(k1) < delta) {
            const double s = a1 >= 0.0 ? 1.0 : -1.0;
            *v = (-2.0 * d / (a1 + s * AGA_sqrt(delta))) * e1;
            return 2;
        }
        *v = -(a1 / k1) * e1;
        return 0;
    }
    *v = -(a1 / k1) * e1;
    return 3;
}

int non_singular_step(vector* step, bool* tangent, bool* no_descent, const REL_iteration_data* data)
{
    const double n1 = length(data->grad_1), n2 = length(data->grad_2);
    const double sigma = dot(data->grad_1, data->grad_2) >= 0.0 ? 1.0 : -1.0;
    const vector N1 = (1.0 / n1) * data->grad_1;
    const vector N2 = (sigma / n2) * data->grad_2;
    const double a = data->f_1 / n1 + sigma * data->f_2 / n2;
    const double d = data->f_1 / n1 - sigma * data->f_2 / n2;
    const vector S = N1 + N2;
    const vector D = N1 - N2;
    double Hs[9], Hd[9];
    for (int i = 0; i < 9; ++i) {
        Hs[i] = data->H_1[i] / n1 + sigma * data->H_2[i] / n2;
        Hd[i] = data->H_1[i] / n1 - sigma * data->H_2[i] / n2;
    }
    const double linear = RES_linear();
    vector delta{};

    if (length(D) > RES_angular()) {
        // The surfaces cross: the root of the difference function along D
        // nearer to the point.
        const double h = 0.5 * dot(D, D);
        const double w = 0.5 * dot(D, MAT_matrix_times_vector(Hd, D));
        const double discriminant = h * h - w * d;
        if (linear * std::fabs(w) < discriminant) {
            delta = -(d / (h + AGA_sqrt(discriminant))) * D;
        } else {
            *tangent = *no_descent = true;
            vector v{};
            switch (tangency_step(&v, d, D, Hd, S)) {
            case 0: delta = -(h / w) * D; break;
            case 1:
            case 2:
                delta = v;
                *tangent = *no_descent = false;
                break;
            case 3:
            case 4: delta = v; break;
            default: return 2;
            }
        }
        correct_sum(&delta, a, d, S, Hs);
        *step = delta;
        return classify(delta);
    }

    // Parallel normals: the surfaces touch or nearly so.
    *tangent = true;
    if (std::fabs(a) >= std::fabs(d) && std::fabs(a) > linear) {
        delta = -(a / dot(S, S)) * S;
        *step = delta;
        return classify(delta);
    }
    if (std::fabs(d) <= linear) return 1;
    double k1 = 0.0, k2 = 0.0;
    vector e1{}, e2{};
    MAT_eigenvectors_in_plane(k1, e1, k2, e2, Hd, (1.0 / length(S)) * S);
    const double flat = RES_ten_size_inverse();
    if (k1 * d <= 0.0 && std::fabs(k1) > flat)
        delta = AGA_sqrt(-2.0 * d / k1) * e1;
    else if (k2 * d <= 0.0 && std::fabs(k2) > flat)
        delta = AGA_sqrt(-2.0 * d / k2) * e2;
    else
        return 1;
    correct_sum(&delta, a, d, S, Hs);
    *step = delta;
    return classify(delta);
}

int REL__q_calc_step(vector* step, bool* tangent, bool* no_descent, const REL_iteration_data* data)
{
    *tangent = *no_descent = false;
    const bool singular_1 = REL__q_singular(data, 1);
    const bool singular_2 = REL__q_singular(data, 2);
    if (!singular_1 && !singular_2) return non_singular_step(step, tangent, no_descent, data);
    if (singular_1 && !singular_2) return single_eqn_step(step, data->f_2, data->grad_2);
    if (!singular_1) return single_eqn_step(step, data->f_1, data->grad_1);
    ERR_report("REL", file_label, "REL__q_calc_step", ERR_mild_internal, 0,
               "Both eqns singular - ext fn should have returned REL_function_only");
    return 1;
}
