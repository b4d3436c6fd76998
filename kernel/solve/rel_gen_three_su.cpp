// REL_GEN_THREE_SU: the common point of three surfaces by the general
// method. The method chooser classifies the surfaces and orders them; three
// implicit surfaces are solved as three equations in space, every other
// combination by the general solver with a three-surface relation in the
// parameters of the parametric surfaces.
//
// Invariant: the caller's outputs, estimates and parameter boxes are
// always taken through the chooser's permutation and handed back through
// it, so output i belongs to the caller's surface i.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"

namespace {

constexpr const char* file_label = "REL_GEN_THREE_SU";

int code_of_general(int general)
{
    switch (general) {
    case REL_gen_converged_normally: return REL_three_su_converged_normally;
    case REL_gen_converged_loosely: return REL_three_su_converged_loosely;
    case REL_gen_slow_convergence:
    case REL_gen_unstable: return REL_three_su_unstable;
    case REL_gen_singular: return REL_three_su_singular;
    case REL_gen_left_region: return REL_three_su_left_region;
    case REL_gen_hit_boundary: return REL_three_su_hit_boundary;
    case REL_gen_loose_failed: return REL_three_su_loose_failed;
    case REL_gen_stopped_by_ext:
    case REL_gen_fail: return REL_three_su_fail;
    default:
        ERR_report("REL", file_label, "REL__gen_three_su", ERR_mild_internal, 0, "invalid return $d", general);
        return REL_three_su_fail;
    }
}

// The relation of a general method: its callbacks and header, and how many
// of the surfaces (the last ones in slot order) are parametric.
struct general_method {
    int relation;  // a relation type, or -1 for a member installed here
    REL_evals_fn evals;
    REL_check_fn check;
    int equations;
    int unknowns;
    int parametric;
    bool parm_data_flag;
};

bool general_method_of(general_method* out, int method)
{
    switch (method) {
    case impl_impl_parm:
    case silh_impl_parm: *out = {REL_rel_impl_impl_parm, nullptr, nullptr, 2, 2, 1, false}; return true;
    case impl_parm_parm:
    case silh_parm_parm: *out = {REL_rel_impl_parm_parm, nullptr, nullptr, 4, 4, 2, false}; return true;
    case parm_parm_parm: *out = {REL_rel_parm_parm_parm, nullptr, nullptr, 6, 6, 3, false}; return true;
    case impl_silh_parm: *out = {REL_rel_impl_silh_parm, nullptr, nullptr, 2, 2, 1, true}; return true;
    case impl_bb_parm: *out = {-1, REL_impl_bb_parm_evals, REL_impl_impl_parm_check, 2, 2, 1, false}; return true;
    case bb_bb_parm: *out = {-1, REL_bb_bb_parm_evals, REL_impl_impl_parm_check, 2, 2, 1, false}; return true;
    case bb_parm_parm: *out = {-1, REL_bb_parm_parm_evals, REL_impl_parm_parm_check, 4, 4, 2, false}; return true;
    default: return false;
    }
}

vector start_point_of(const REL_su_est_s* estimate)
{
    return vector_is_null(estimate->estimate_pvec) ? estimate->relax_pvec : estimate->estimate_pvec;
}

}  // namespace

bool REL__gen_three_su(svec* first, svec* second, svec* third, int* code, const interval* region,
                       const REL_su_est_s* estimates, int flag)
{
    node* const surfaces[3] = {estimates[0].surface, estimates[1].surface, estimates[2].surface};
    int permutation[3] = {0, 1, 2};
    const int method = REL_choose_three_su_method(permutation, surfaces);
    return REL__three_su_by_method(first, second, third, code, region, estimates, flag, method, permutation);
}

bool REL__three_su_by_method(svec* first, svec* second, svec* third, int* code, const interval* region,
                             const REL_su_est_s* estimates, int flag, int method, const int permutation[3])
{
    svec* const outputs[3] = {first, second, third};
    node* slot_surfaces[3];
    const REL_su_est_s* slot_estimates[3];
    svec local[3];
    for (int i = 0; i < 3; ++i) {
        slot_estimates[i] = &estimates[permutation[i]];
        slot_surfaces[i] = slot_estimates[i]->surface;
        QCU_set_svec(&local[i], slot_surfaces[i], null_vector, NULL_DOUBLE, NULL_DOUBLE);
    }
    const auto hand_back = [&] {
        for (int i = 0; i < 3; ++i)
            if (outputs[permutation[i]] != nullptr) *outputs[permutation[i]] = local[i];
    };

    *code = REL_three_su_fail;
    if (method == impl_impl_impl || method == silh_impl_impl) {
        const vector start = start_point_of(slot_estimates[0]);
        const bool found = method == impl_impl_impl ? REL_three_impl_point(local, code, slot_surfaces, start)
                                                    : REL_impl_impl_silh_point(local, code, slot_surfaces, start);
        if (found) hand_back();
        return found;
    }

    general_method m{};
    if (!general_method_of(&m, method)) {
        ERR_report("REL", file_label, "REL__gen_three_su", ERR_mild_internal, 0, "unknown method $d", method);
        return false;
    }
    REL_eval_set set{};
    REL_gen_header header{};
    if (m.relation >= 0) {
        if (!REL_gen_setup_external(&set, &header, m.relation)) return false;
    } else {
        REL_init_externals(&set, m.evals, REL_three_su_simple_residue, nullptr, m.check);
        REL_init_gen_header(&header, m.equations, 3, m.unknowns, NULL_DOUBLE);
    }

    // The parametric surfaces are the last ones in slot order; their (u, v)
    // are the unknowns and their boxes the boundaries, in that order.
    const int first_parametric = 3 - m.parametric;
    double starts[REL_max_unknowns];
    interval boxes[REL_max_unknowns];
    node* parametric[3];
    for (int k = 0; k < m.parametric; ++k) {
        const int slot = first_parametric + k;
        parametric[k] = slot_surfaces[slot];
        starts[2 * k] = slot_estimates[slot]->parms[0];
        starts[2 * k + 1] = slot_estimates[slot]->parms[1];
        if (region != nullptr) {
            boxes[2 * k] = region[2 * permutation[slot]];
            boxes[2 * k + 1] = region[2 * permutation[slot] + 1];
        }
    }
    REL_su_parm_data parms;
    REL_init_su_parm_data(&parms, starts, nullptr, 0, 2 * m.parametric, parametric, m.parm_data_flag, false, true);
    if (region != nullptr) REL_bound_by_boxes(&parms, boxes, 2 * m.parametric);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    ws.no_recovery = flag != 0;

    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    const bool found = REL_general(nullptr, local, &general, unknowns, &ws, &header, starts, slot_surfaces, &parms,
                                   nullptr, &set, 0, REL_iteration_cap, false);
    *code = code_of_general(general);
    hand_back();
    return found;
}
