// The step of an external relation: compute the Newton step of the current
// linearisation, recover from an infinite or huge step, and either apply a
// valid step directly or apply a small step only when it does not raise
// the residue sum.
//
// Invariants:
// - a rejected small step leaves the unknowns and every entity slot and
//   derivative order exactly as they were before the trial;
// - the first step of a solve (no residue sum yet) is always accepted.
#include "kernel/solve/rel.h"

#include "kernel/maths/res.h"

#include <algorithm>

void apply_step_if_better(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                          void* relation_data, REL_evals_fn evals)
{
    REL__remember_points(ws, header);
    const int G = std::min(header->entities, REL_max_entities);
    vector saved_slots[REL_max_entities][REL_slot_vectors];
    int saved_orders[REL_max_entities];
    for (int e = 0; e < G; ++e) {
        std::copy(ws->slots[e], ws->slots[e] + REL_slot_vectors, saved_slots[e]);
        saved_orders[e] = ws->derivative_order[e];
    }

    double trial[REL_max_unknowns];
    for (int i = 0; i < header->unknowns; ++i) trial[i] = unknowns[i] - ws->step[i];
    evals(ws, header, trial, geometry, relation_data, ws->final_degree);

    const double sum = REL__sum_of_squares(ws->residues, header->equations);
    const double current = ws->current_sum;
    if (sum != 0.0 && current != NULL_DOUBLE && !RES_equal_relative(sum, current) && sum >= current) {
        for (int e = 0; e < G; ++e) {
            std::copy(saved_slots[e], saved_slots[e] + REL_slot_vectors, ws->slots[e]);
            ws->derivative_order[e] = saved_orders[e];
        }
        return;
    }
    std::copy(trial, trial + header->unknowns, unknowns);
    REL__remember_points(ws, header);
}

int take_external_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                       REL_cu_parm_data* parms, void* relation_data, bool cautious, REL_evals_fn evals)
{
    ws->singular = false;
    ws->huge = false;
    if (ws->step[0] != NULL_DOUBLE) std::copy(ws->step, ws->step + header->unknowns, ws->previous_step);

    REL_step cls = REL_gen_step(ws, header, parms);

    if (cautious) {
        if (cls == small_step || cls == valid_step)
            apply_step_if_better(ws, header, unknowns, geometry, relation_data, evals);
        else
            REL__remember_points(ws, header);
        return REL_converged;
    }

    if (cls == infinite_step)
        cls = REL__singular_recovery(ws, header, parms);
    else if (cls == huge_step)
        cls = REL__descent_fallback(ws, header, ws->jacobian, ws->residues, header->free_unknowns, parms);

    switch (cls) {
    case small_step:
        apply_step_if_better(ws, header, unknowns, geometry, relation_data, evals);
        return REL_converged;
    case infinite_step: ws->singular = true; return REL_function_only;
    case valid_step:
        for (int i = 0; i < header->unknowns; ++i) unknowns[i] -= ws->step[i];
        REL__remember_points(ws, header);
        return REL_proceed_normally;
    case huge_step: ws->huge = true; return REL_function_only;
    default: return REL_fail;
    }
}
