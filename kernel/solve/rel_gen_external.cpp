// One evaluation and one judged step of the general relaxation solver, and
// the region, boundary and bounding-sphere tests after each step.
//
// Invariants:
// - a step is taken only from unknowns that lie within their region and
//   boundaries; unknowns outside end the solve as left region or hit
//   boundary instead;
// - on convergence each entity's point is copied into its previous point,
//   which the checkers read.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

namespace {

constexpr const char* file_label = "REL_GEN_EXTERNAL";

// When the region test fails, result already holds REL_left_region or REL_hit_boundary, and that
// answer ends the step before anything is computed.
REL_external take_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                       REL_cu_parm_data* parms, void* relation_data, bool last, REL_evals_fn evals)
{
    REL_external result = REL_proceed_normally;
    if (!REL__check_region(&result, unknowns, ws, header, parms)) return result;
    return REL__compute_step(ws, header, unknowns, geometry, parms, relation_data, last, evals);
}

bool has_previous_step(const REL_gen_workspace* ws) { return ws->previous_step[0] != NULL_DOUBLE; }

}  // namespace

// Modes 0 and 1 just evaluate. Mode 2 judges the residues already in the workspace, so an
// evaluation must have come before it; mode 3 does both in one call.
REL_external REL_gen_external(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                              REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set, int mode)
{
    switch (mode) {
    case 0: return set->evals(ws, header, unknowns, geometry, relation_data, REL_function);
    case 1: return set->evals(ws, header, unknowns, geometry, relation_data, REL_first);
    case 2: return process_step(ws, header, unknowns, geometry, parms, relation_data, set);
    case 3:
        // Whatever the evaluator answers other than REL_proceed_normally is passed on as REL_fail.
        if (set->evals(ws, header, unknowns, geometry, relation_data, REL_first) != REL_proceed_normally)
            return REL_fail;
        return process_step(ws, header, unknowns, geometry, parms, relation_data, set);
    default:
        ERR_report("REL", file_label, "REL_gen_external", ERR_mild_internal, 0, "default");
        return REL_proceed_normally;
    }
}

// The residue judge picks the branch. A branch either converges, takes a step, or ends with a
// reason for stopping, and the code after the switch turns that into the final answer. Results
// other than convergence leave before the points are remembered.
REL_external process_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                          REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set)
{
    REL_external result = REL_fail;
    bool converged = false;
    switch (set->simple_residue(ws, header, unknowns, parms, relation_data)) {
    case REL_residue::REL_converged:
        result = REL_converged;
        converged = true;
        break;
    case REL_residue::REL_stalled:
        result = REL_stalled;
        // The returned flag is ignored because the test rewrites result itself: a stall outside
        // the limits is reported as left region or hit boundary, a stall inside stays REL_stalled.
        REL__check_region(&result, unknowns, ws, header, parms);
        break;
    case REL_residue::REL_last_step:
        result = take_step(ws, header, unknowns, geometry, parms, relation_data, true, set->evals);
        break;
    case REL_residue::REL_proceed:
        result = take_step(ws, header, unknowns, geometry, parms, relation_data, false, set->evals);
        break;
    case REL_residue::REL_recover: {
        const REL_external answer =
            ws->no_recovery ? REL_fail
                            : set->recover(ws, header, unknowns, geometry, parms, relation_data, set->evals);
        // This comes before the answer is looked at: a recovery that brought the sum to exactly
        // zero has found the solution, whatever it returned.
        if (ws->current_sum == 0.0) {
            result = REL_converged;
            converged = true;
            break;
        }
        result = answer == REL_proceed_normally
                     ? take_step(ws, header, unknowns, geometry, parms, relation_data, false, set->evals)
                     : answer;
        if (result != REL_fail) break;
        // A failed recovery is sorted by its cause. A huge or singular step asks for function
        // values only; otherwise a solve not marked slow fails at once, and a slow one is first
        // tested for having run out of its limits.
        if (ws->huge || ws->singular) {
            result = REL_function_only;
            break;
        }
        if (!ws->slow) return REL_fail;
        REL__check_region(&result, unknowns, ws, header, parms);
        break;
    }
    case REL_residue::REL_fail:
        result = REL_fail;
        REL__check_region(&result, unknowns, ws, header, parms);
        break;
    default:
        ERR_report("REL", file_label, "process_step", ERR_mild_internal, 0, "UNKNOWN return from simple_residue");
        result = REL_fail;
        break;
    }

    if (!converged) {
        if (result == REL_function_only && ws->huge) {
            // Without a previous step the start values are tested in place of the current
            // unknowns. If they hit a boundary they are copied back as the answer; if they pass
            // the tests, at_start is still REL_function_only.
            if (has_previous_step(ws)) return REL_function_only;
            double starts[REL_max_unknowns];
            for (int i = 0; i < header->unknowns; ++i) starts[i] = parms->parm[i].start;
            REL_external at_start = REL_function_only;
            REL__check_region(&at_start, starts, ws, header, parms);
            if (at_start == REL_hit_boundary) {
                for (int i = 0; i < header->unknowns; ++i) unknowns[i] = starts[i];
                return REL_hit_boundary;
            }
            return at_start;
        }
        if (result != REL_converged) return result;
    }

    result = REL_converged;
    // A converged solution may still lie outside its limits, in which case result changes to the
    // matching reason. The points are remembered either way, from the slots as last evaluated.
    REL__check_region(&result, unknowns, ws, header, parms);
    REL__remember_points(ws, header);
    return result;
}

// Three tests run in order: region, boundaries, spheres. A later one can replace the reason set by
// an earlier one, so an unknown outside both its region and its boundary gives REL_hit_boundary
// when no sphere is set. A result that comes in as REL_left_region skips the region and sphere
// tests, so the returned flag covers just the tests that ran.
bool REL__check_region(REL_external* result, const double* unknowns, REL_gen_workspace* ws,
                       REL_gen_header* header, REL_cu_parm_data* parms)
{
    bool inside = true;
    bool below = false;
    const int n = header->unknowns;
    if (*result != REL_left_region && parms->region_flag && parms->region != nullptr) {
        for (int i = 0; i < n; ++i) {
            const interval r = parms->region[i];
            if (REL_parm_outside_range(&below, unknowns[i], r.low, r.high)) {
                *result = REL_left_region;
                inside = false;
                break;
            }
        }
    }
    if (*result != REL_hit_boundary) {
        for (int i = 0; i < n; ++i) {
            const REL_parm_entry& e = parms->parm[i];
            if (!e.boundary_given) continue;
            if (REL_parm_outside_range(&below, unknowns[i], e.boundary.low, e.boundary.high)) {
                *result = REL_hit_boundary;
                inside = false;
                break;
            }
        }
    }
    // A null first centre switches the sphere test off for the whole relation, while a later null
    // centre skips just its own entity. The comparison is strict: with radius 2 the stored square
    // is 4, and a point at distance 2 is still inside.
    if (*result != REL_left_region && header->radius_squared != NULL_DOUBLE &&
        !vector_is_null(header->centres[0])) {
        for (int e = 0; e < header->entities && e < REL_max_entities; ++e) {
            if (vector_is_null(header->centres[e])) continue;
            const vector d = ws->slots[e][0] - header->centres[e];
            if (dot(d, d) > header->radius_squared) {
                *result = REL_left_region;
                inside = false;
                break;
            }
        }
    }
    return inside;
}
