// REL_IMPL_IMPL: points onto the intersection of two implicit surfaces,
// iterating on the point itself with the two surfaces' implicit functions
// as equations and a third condition by control.
//
// Invariants:
// - the code is not preset: a failed iteration writes `REL_two_su_fail`,
//   an expected answer its own code, and an answer the iteration should
//   not give is reported and leaves the caller's code;
// - a result is handed back only when both values lie within the
//   tolerance (and, for the orthogonal control, the offset is square to
//   the intersection), whatever the iteration answered.
#include "kernel/solve/rel.h"

#include "kernel/construct/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_IMPL_IMPL";

bool within(const REL_iteration_data* data, double tolerance)
{
    return std::fabs(data->f_1) <= tolerance && std::fabs(data->f_2) <= tolerance;
}

// The code of a halving or three-equation answer; an answer the iteration
// should not give is reported and leaves the code as it was.
void code_of_iteration(int* code, int answer, bool loose)
{
    switch (answer) {
    case REL_impl_converged_normally: *code = REL_two_su_converged_normally; return;
    case REL_impl_singular: *code = REL_two_su_singular; return;
    case REL_impl_stopped_by_ext:
        if (loose) break;
        *code = REL_two_su_singular;
        return;
    case REL_impl_unstable: *code = REL_two_su_unstable; return;
    case REL_impl_left_region: *code = REL_two_su_left_region; return;
    default: break;
    }
    ERR_report("REL", file_label, "REL__impl_impl", ERR_mild_internal, 0, "Unexpected enum $REL_implicit", answer);
}

// The orthogonal case's test of the offset from P to the result: square to
// the intersection where the surfaces cross, along both normals where they
// touch, or within the tolerance.
bool offset_is_orthogonal(const REL_iteration_data* data, vector P, vector result, double tolerance)
{
    const double rr = RES_linear_squared();
    const vector g1 = data->grad_1, g2 = data->grad_2;
    const vector T = cross(g1, g2);
    const vector d = REL__zeroed(P - result);
    if (dot(d, d) <= tolerance * tolerance) return true;
    if (dot(T, T) > tolerance * tolerance) return dot(d, T) * dot(d, T) <= rr * dot(T, T);
    const vector c1 = cross(d, g1), c2 = cross(d, g2);
    return dot(c1, c1) <= rr * dot(g1, g1) && dot(c2, c2) <= rr * dot(g2, g2);
}

}  // namespace

bool REL__impl_impl_accept(int* code, int answer, const REL_iteration_data* data, vector P, vector point, int control,
                           double tolerance)
{
    if (control == REL_quadratic) {
        if (answer == REL__q_impl_fail || data->status_1 < 1 || data->status_2 < 1) {
            *code = REL_two_su_fail;
            return false;
        }
        switch (answer) {
        case REL__q_impl_local_min: {
            const double sigma = dot(data->grad_1, data->grad_2) >= 0.0 ? 1.0 : -1.0;
            *code = REL_q_two_su_tangent;
            return within(data, tolerance) && std::fabs(data->f_1 - sigma * data->f_2) <= tolerance;
        }
        case REL__q_impl_single_root: *code = REL_two_su_converged_normally; break;
        case REL__q_impl_singular:
        case REL__q_impl_stopped_by_ext: *code = REL_two_su_singular; break;
        case REL__q_impl_unstable: *code = REL_two_su_unstable; break;
        default:
            ERR_report("REL", file_label, "REL__impl_impl", ERR_mild_internal, 0, "Unexpected enum $REL__q_implicit",
                       answer);
            break;
        }
        return within(data, tolerance);
    }
    // The three-equation solver gives a gradient with every value; the
    // halving iteration may stop at values alone.
    const int least = control == REL_orthogonal ? 1 : 0;
    if (answer == REL_impl_fail || data->status_1 < least || data->status_2 < least) {
        *code = REL_two_su_fail;
        return false;
    }
    code_of_iteration(code, answer, control == REL_loose);
    if (!within(data, tolerance)) return false;
    return control != REL_orthogonal || offset_is_orthogonal(data, P, point, tolerance);
}

bool REL__impl_impl(svec* first, svec* second, int* code, node* first_surface, node* second_surface, vector P,
                    double sq_radius, vector E, vector N, int control, double tolerance)
{
    REL_impl_impl_data context{{first_surface, second_surface}, {null_vector, null_vector}, P, sq_radius};
    REL_iteration_data data;
    REL_init_iteration_data(&data);
    vector point = null_vector;
    int answer = REL_impl_fail;

    switch (control) {
    case REL_loose:
    case REL_in_plane: {
        REL_point_eval_fn fn = REL_impl_impl_sphere_point;
        if (control == REL_in_plane) {
            const vector e1 = MAT_perpendicular(N);
            context.vectors[0] = e1;
            context.vectors[1] = cross(e1, N);
            fn = REL_impl_impl_vec_point;
        }
        answer = REL_iterate_two_with_halving(&point, &data, E, fn, &context);
        break;
    }
    case REL_orthogonal: answer = REL_to_three_equations(&point, &data, E, REL_impl_impl_triple_point, &context); break;
    case REL_quadratic: answer = REL__q_two_eqns(&point, &data, E, REL_impl_impl_second_point, &context); break;
    default:
        ERR_report("REL", file_label, "REL__impl_impl", ERR_mild_internal, 0, "unrecognised enum $REL_control",
                   control);
        return false;
    }
    if (!REL__impl_impl_accept(code, answer, &data, P, point, control, tolerance)) return false;
    QCU_set_svec(first, first_surface, point, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(second, second_surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return true;
}
