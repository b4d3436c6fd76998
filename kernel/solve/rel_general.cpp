// The driver of the general relaxation solver: one solve, one more after
// slow convergence, the result mapped onto the driver's codes and the
// relation's checker, which builds the caller's answer.
//
// Invariant: the checker runs only after convergence (with the caller's
// control), slow convergence or a boundary hit (with 0), and its answer is
// the driver's; every other outcome answers no.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

#include <algorithm>

namespace {

int driver_code(int parm_code)
{
    switch (parm_code) {
    case REL_gen_parm_converged_normally: return REL_gen_converged_normally;
    case REL_gen_parm_slow_convergence: return REL_gen_slow_convergence;
    case REL_gen_parm_singular: return REL_gen_singular;
    case REL_gen_parm_unstable: return REL_gen_unstable;
    case REL_gen_parm_stopped_by_ext: return REL_gen_stopped_by_ext;
    case REL_gen_parm_hit_boundary: return REL_gen_hit_boundary;
    case REL_gen_parm_left_region: return REL_gen_left_region;
    case REL_gen_parm_fail: return REL_gen_fail;
    default:
        ERR_report("REL", "REL_GENERAL", "REL_general", ERR_mild_internal, 0, "invalid return $d", parm_code);
        return REL_gen_fail;
    }
}

}  // namespace

bool REL_general(void* first_output, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                 REL_gen_header* header, const double* starts, node** geometry, REL_cu_parm_data* parms,
                 void* relation_data, REL_eval_set* set, int control, int cap, bool clamp)
{
    int code = REL_gen_parm(unknowns, ws, header, starts, geometry, parms, relation_data, set, cap);
    if (code == REL_gen_parm_slow_convergence) {
        double restart[REL_max_unknowns];
        std::copy(unknowns, unknowns + header->unknowns, restart);
        code = REL_gen_parm(unknowns, ws, header, restart, geometry, parms, relation_data, set, cap);
    }
    *result = driver_code(code);

    if (set->check == nullptr) return false;
    switch (*result) {
    case REL_gen_converged_normally:
        return set->check(first_output, second_output, result, unknowns, ws, geometry, relation_data, control);
    case REL_gen_slow_convergence:
        return set->check(first_output, second_output, result, unknowns, ws, geometry, relation_data, 0);
    case REL_gen_hit_boundary:
        if (clamp) REL_clamp_parms(unknowns, unknowns, header, parms);
        return set->check(first_output, second_output, result, unknowns, ws, geometry, relation_data, 0);
    default: return false;
    }
}
