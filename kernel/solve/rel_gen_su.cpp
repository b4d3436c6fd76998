// REL_GEN_SU: moving a point onto a parametric surface with the general
// solver on its two parameters.
//
// The relation is the point's orthogonal projection (its coincidence under
// `REL_coincidence`). A solve that leaves the parameter box is solved again
// with the passed parameter held on the bound it passed; its code stays the
// hit-boundary one. Every solver outcome maps onto one `REL_to_surface`
// code; an outcome the surface relaxation never expects is reported once
// and becomes `REL_su_fail`.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

int REL_su_code_of_general(int general, const char* file, const char* routine)
{
    switch (general) {
    case REL_gen_converged_normally: return REL_su_converged_normally;
    case REL_gen_slow_convergence:
    case REL_gen_unstable: return REL_su_unstable;
    case REL_gen_singular: return REL_su_singular;
    case REL_gen_left_region: return REL_su_left_region;
    case REL_gen_hit_boundary: return REL_su_hit_boundary;
    case REL_gen_loose_failed: return REL_su_loose_failed;
    case REL_gen_stopped_by_ext:
    case REL_gen_fail: return REL_su_fail;
    default:
        ERR_report("REL", file, routine, ERR_mild_internal, 0, "invalid return $d", general);
        return REL_su_fail;
    }
}

bool REL__gen_su(svec* out, int* code, int control, const interval* region, REL_su_est_s* record, bool confined,
                 bool on_boundary)
{
    if (record->solution) {
        QCU_set_svec(out, record->surface, record->estimate_pvec, record->parms[0], record->parms[1]);
        *code = REL_su_converged_normally;
        return true;
    }
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_setup_external(&set, &header, control == REL_coincidence ? REL_rel_su_coi : REL_rel_su_ortho);
    const double starts[2] = {record->parms[0], record->parms[1]};
    node* geometry[REL_max_entities] = {record->surface, nullptr, nullptr};
    REL_su_parm_data parms;
    REL_init_su_parm_data(&parms, starts, region, 0, 2, geometry, confined, false, true);

    if (control == REL_loose) {
        *code = REL_su_converged_normally;
        return REL__get_svec(out, nullptr, record->surface, starts[0], starts[1], 0, false);
    }

    double unknowns[REL_max_unknowns];
    int general = REL_gen_fail;
    bool found = REL_general(nullptr, out, &general, unknowns, &ws, &header, starts, geometry, &parms, record, &set,
                             control, REL_iteration_cap, false);
    if (general == REL_gen_hit_boundary && on_boundary) {
        double clamped[REL_max_unknowns];
        if (REL_clamp_parms(clamped, unknowns, &header, &parms) != NULL_INT) {
            REL_eval_set boundary{};
            REL_init_externals(&boundary, REL_bdry_evals, nullptr, nullptr, nullptr);
            REL_bdry_rel_data data{&set, record, {}, NULL_INT, 1};
            const REL_bdry_output_list list{geometry, 0, 0, 0};
            double held[REL_max_unknowns];
            // The boundary solve clamps the unknowns itself and holds the one
            // it clamped.
            found = REL_gen_parm_on_boundary(out, held, unknowns, &header, &parms, &boundary, &data, &list) ==
                    REL_gen_parm_converged_normally;
        }
    }
    *code = REL_su_code_of_general(general, "REL_GEN_SU", "REL__gen_su");
    return found;
}
