// REL_SPECIAL_SU_UTILS: the special relaxations onto surfaces that are not
// parametric in the solver's sense: implicit surfaces by a point iteration
// on their signed distance, and swept and spun surfaces by a one-unknown
// solve on their generating curve.
//
// Invariants:
// - an implicit relaxation asked for a control other than loose or
//   orthogonal, or refusing a flagged residue too big, answers false with
//   the caller's code as it was; otherwise its code is the iteration's
//   (`REL_su_fail` where the iteration failed) and its answer the
//   acceptance of the point;
// - an implicit result has null parameters; a generated result has both
//   parameters, the second worked out by the relation's checker;
// - a target on a spin axis has a whole circle of nearest points: its
//   result is one of them with `REL_su_soln_not_unique`.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_SPECIAL_SU_UTILS";

vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

bool within_linear(vector d)
{
    const vector z = zeroed(d);
    return dot(z, z) <= RES_linear_squared();
}

// The surface's signed distance at (x, y, z) as the function to zero, its
// gradient both as the function's gradient and as the direction to step
// along. Each evaluation is counted in `status_1`.
REL_external distance_evals(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    ++data->status_1;
    char exact = 0;
    double f = NULL_DOUBLE;
    vector g = null_vector;
    const int got = QSU_distance(&exact, &f, &g, nullptr, static_cast<node*>(relation_data), {x, y, z}, 1,
                                 NULL_DOUBLE);
    if (got == 3) return REL_fail;
    data->f_1 = f;
    if (got < 1 || vector_is_null(g)) return REL_stop;
    data->grad_1 = g;
    data->G_1 = g;
    return REL_proceed_normally;
}

// Steps through the point along the gradient at each new point, so that on
// a Euclidean distance the iteration lands on the foot of the normal.
REL_external orthogonal_evals(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    return distance_evals(data, x, y, z, relation_data);
}

node* generated_of(node* surface)
{
    if (DS_node_type(surface) == OFFSET_SURF_nt)
        return reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return surface;
}

}  // namespace

bool REL__to_implicit_surf(svec* out, int* code, node* surface, vector point, int control)
{
    REL_iteration_data data;
    REL_init_iteration_data(&data);
    data.status_1 = 0;
    vector result = null_vector;
    int answer;
    if (control == REL_loose) {
        answer = REL_iterate_with_halving(&result, &data, point, distance_evals, surface);
    } else if (control == REL_orthogonal) {
        answer = REL_iterate_with_halving(&result, &data, point, orthogonal_evals, surface);
    } else {
        // Not a control this relaxation knows: the answer alone says so.
        return false;
    }
    if (answer == REL_impl_fail || data.status_1 < 0 || vector_is_null(result)) {
        *code = REL_su_fail;
        return false;
    }
    const double f = std::fabs(data.f_1);
    bool accepted;
    if (control == REL_loose) {
        accepted = f <= RES_linear();
    } else if (data.side_1 != 0) {
        // A flagged residue too big is refused with the code as it was.
        accepted = f <= RES_linear();
        if (!accepted) return false;
    } else if (data.status_1 == 0) {
        *code = REL_su_fail;
        return false;
    } else {
        const vector d = result - point;
        const vector g = data.grad_1;
        const vector c = cross(d, g);
        accepted = f <= RES_linear() && dot(c, c) <= RES_linear_squared() * dot(g, g);
    }
    switch (answer) {
    case REL_impl_converged_normally: *code = REL_su_converged_normally; break;
    case REL_impl_singular:
    case REL_impl_stopped_by_ext: *code = REL_su_singular; break;
    case REL_impl_unstable: *code = REL_su_unstable; break;
    default: break;
    }
    if (accepted) QCU_set_svec(out, surface, result, NULL_DOUBLE, NULL_DOUBLE);
    return accepted;
}

bool REL__to_gen_surf(svec* out, int* code, node* surface, vector point, double u, double v, int control)
{
    if (control == REL_loose) {
        *code = REL_su_converged_normally;
        vector position[1] = {null_vector};
        const int status = QSU_svec_at_parms(out, position, 0, 0, u, v, surface, false, false);
        if (status != 0 && status != 2) {
            ERR_report("REL", file_label, "REL__to_gen_surf", ERR_mild_internal, 0, "Failure in QSU_svec_at_parms");
            *code = REL_su_fail;
            return false;
        }
        if (vector_is_null(out->pvec)) QCU_set_svec(out, surface, position[0], u, v);
        return true;
    }

    node* generated = generated_of(surface);
    REL_su_est_s record;
    REL_eval_set set{};
    node* curve = nullptr;
    bool on_axis = false;
    if (DS_node_type(generated) == SWEPT_SURF_nt) {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(generated);
        curve = reinterpret_cast<node*>(swept->section);
        // The sweep as a direction: its length is the v scale, not a direction.
        const vector sweep = swept->sweep;
        const double length = std::sqrt(dot(sweep, sweep));
        const vector D = length > 0.0 ? (1.0 / length) * sweep : sweep;
        REL_init_su_est(&record, surface, point, point, u, v, D, false);
        REL_init_externals(&set, REL_su_swept_evals, REL_su_simple_residue, nullptr, REL_su_swept_check);
    } else {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(generated);
        curve = reinterpret_cast<node*>(spun->profile);
        const vector foot = MAT_project_point_on_line(point, spun->base, spun->axis);
        on_axis = within_linear(point - foot);
        if (on_axis) {
            REL_init_su_est(&record, surface, point, point, u, v, null_vector, false);
            REL_init_externals(&set, REL_su_spun_axis_evals, REL_su_simple_residue, nullptr, REL_su_spun_axis_check);
        } else {
            const vector radial = point - foot;
            const vector W = (1.0 / std::sqrt(dot(radial, radial))) * radial;
            REL_init_su_est(&record, surface, point, point, u, v, W, false);
            REL_init_externals(&set, REL_su_spun_evals, REL_su_simple_residue, nullptr, REL_su_spun_check);
        }
    }

    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 1, 1, NULL_DOUBLE);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    const double starts[2] = {u, v};
    node* surfaces[1] = {surface};
    REL_su_parm_data parms;
    REL_init_su_parm_data(&parms, starts, nullptr, 0, 1, surfaces, false, DS_node_type(curve) == PE_CURVE_nt, true);
    node* geometry[REL_max_entities] = {curve, nullptr, nullptr};
    double unknowns[REL_max_unknowns] = {u, v};
    int general = REL_gen_fail;
    const bool found = REL_general(nullptr, out, &general, unknowns, &ws, &header, starts, geometry, &parms, &record,
                                   &set, control, REL_iteration_cap, true);
    *code = REL_su_code_of_general(general, file_label, "REL__to_gen_surf");
    if (on_axis && *code == REL_su_converged_normally) *code = REL_su_soln_not_unique;
    return found;
}
