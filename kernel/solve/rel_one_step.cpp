// A single Newton iteration of a relation for callers that want one step
// only, answered in `REL_parametric` values.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

// Copies the starting values into `unknowns`, evaluates the relation there once, lets the region
// check revise the answer, and translates the result into a `REL_parametric` code. There is no
// loop, so iterating is left to the caller.
int REL__one_NR_iter(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, const double* starts,
                     node** geometry, REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set)
{
    for (int i = 0; i < header->unknowns; ++i) unknowns[i] = starts[i];
    REL_external answer = REL_gen_external(ws, header, unknowns, geometry, parms, relation_data, set, 3);
    // Takes the answer by address and so must run before the switch, which then sees any region or
    // boundary verdict.
    REL__check_region(&answer, unknowns, ws, header, parms);
    switch (answer) {
    case REL_converged: return REL_parm_converged_normally;
    case REL_proceed_normally:
        // Normal convergence here means only that the step was not classed as huge, not that a
        // root was reached.
        return REL__classify_step(ws->step, parms, header->unknowns) == huge_step ? REL_parm_singular
                                                                                  : REL_parm_converged_normally;
    case REL_function_only: return REL_parm_singular;
    case REL_left_region: return REL_parm_left_region;
    case REL_hit_boundary: return REL_parm_hit_boundary;
    case REL_stop: return REL_parm_stopped_by_ext;
    case REL_fail: return REL_parm_fail;
    default:
        ERR_report("REL", "REL_ONE_STEP", "REL__one_NR_iter", ERR_mild_internal, 0, "Unrecognised enum");
        return REL_parm_fail;
    }
}
