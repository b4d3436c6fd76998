// One solve of the general relaxation solver and its companions on the
// unknowns: the iteration `REL_gen_parm`, the pull of periodic unknowns into
// their zeroth period, the clamp onto boundaries and the solve held on a
// boundary.
//
// Invariants:
// - a solve allocates nothing: every array lives in the caller's records;
// - after a failed evaluation inside the iteration every unknown is null;
// - a result other than a failure leaves each periodic unknown in its
//   zeroth period (else the result becomes a failure);
// - after the cap, a last evaluation that does not lower the residue sum
//   undoes the last step, so slow convergence carries the better point.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

namespace {

constexpr const char* file_label = "REL_GEN_PARM";
constexpr int pull_shift_limit = 1000;

void null_unknowns(double* unknowns, int n)
{
    for (int i = 0; i < n; ++i) unknowns[i] = NULL_DOUBLE;
}

// Undoes the last step and empties the convergence record.
void undo_last_step(double* unknowns, REL_gen_workspace* ws, int n)
{
    for (int i = 0; i < n; ++i) unknowns[i] += ws->step[i];
    ws->current_sum = NULL_DOUBLE;
    ws->previous_sum = NULL_DOUBLE;
    ws->stalled_once = 0;
    ws->slow = false;
    ws->updates = 0;
    ws->updated = false;
}

int pulled(int result, double* unknowns, REL_gen_header* header, REL_cu_parm_data* parms)
{
    return pull_parms_into_zeroth(unknowns, header, parms) ? result : REL_gen_parm_fail;
}

// The last evaluation after the cap: keeps the unknowns only when it lowers
// the sum (or there is none to compare with).
void settle_after_cap(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, node** geometry,
                      void* relation_data, REL_eval_set* set)
{
    const REL_external answer = set->evals(ws, header, unknowns, geometry, relation_data, REL_first);
    if (answer == REL_proceed_normally) {
        const double sum = REL__sum_of_squares(ws->residues, header->equations);
        const REL_sum_change change = REL__sum_change(sum, ws->current_sum);
        if (change == REL_sum_change::zero || change == REL_sum_change::decreased) return;
    }
    undo_last_step(unknowns, ws, header->unknowns);
}

void fill_boundary_outputs(svec* outputs, const REL_gen_workspace& ws, const double* unknowns,
                           const REL_bdry_output_list* list)
{
    int out = 0;
    int pair = 0;
    for (int e = list->first_output; e <= list->last_output && e < REL_max_entities; ++e, ++out) {
        if (e < list->first_with_unknowns) {
            QCU_set_svec(&outputs[out], list->geometry[e], ws.previous_points[e], NULL_DOUBLE, NULL_DOUBLE);
        } else {
            QCU_set_svec(&outputs[out], list->geometry[e], ws.previous_points[e], unknowns[2 * pair],
                         unknowns[2 * pair + 1]);
            ++pair;
        }
    }
}

}  // namespace

int REL_gen_parm(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, const double* starts,
                 node** geometry, REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set, int cap)
{
    const int n = header->unknowns;
    for (int i = 0; i < n; ++i) unknowns[i] = starts[i];

    for (int iteration = 0; iteration < cap; ++iteration) {
        const REL_external answer = REL_gen_external(ws, header, unknowns, geometry, parms, relation_data, set, 3);
        switch (answer) {
        case REL_soln_not_unique:
        case REL_proceed_normally: continue;
        case REL_converged: return pulled(REL_gen_parm_converged_normally, unknowns, header, parms);
        case REL_function_only: return pulled(REL_gen_parm_singular, unknowns, header, parms);
        case REL_left_region: return pulled(REL_gen_parm_left_region, unknowns, header, parms);
        case REL_hit_boundary: return pulled(REL_gen_parm_hit_boundary, unknowns, header, parms);
        case REL_stop: return pulled(REL_gen_parm_stopped_by_ext, unknowns, header, parms);
        case REL_stalled: return REL_gen_parm_fail;
        case REL_fail:
        default: null_unknowns(unknowns, n); return REL_gen_parm_fail;
        }
    }

    if (ws->stalled_once != 0) return REL_gen_parm_fail;
    settle_after_cap(unknowns, ws, header, geometry, relation_data, set);
    return pulled(REL_gen_parm_slow_convergence, unknowns, header, parms);
}

bool pull_parms_into_zeroth(double* unknowns, REL_gen_header* header, REL_cu_parm_data* parms)
{
    int shifts = 0;
    for (int i = 0; i < header->unknowns; ++i) {
        const REL_parm_entry& e = parms->parm[i];
        if (!e.periodic || unknowns[i] == NULL_DOUBLE) continue;
        const double low = e.range.low;
        const double high = e.range.high;
        const double period = e.period;
        double& value = unknowns[i];
        while (value >= high || value < low) {
            if (++shifts > pull_shift_limit) {
                ERR_report("REL", file_label, "pull_parms_into_zeroth", ERR_mild_internal, 0,
                           "$f invalid, too far from zeroth", value);
                return false;
            }
            value += value >= high ? -period : period;
        }
    }
    return true;
}

int REL_clamp_parms(double* out, const double* in, REL_gen_header* header, REL_cu_parm_data* parms)
{
    int last = NULL_INT;
    for (int i = 0; i < header->unknowns; ++i) {
        out[i] = in[i];
        const REL_parm_entry& e = parms->parm[i];
        if (!e.boundary_given) continue;
        if (REL_clamp_parm(&out[i], e.boundary.low, e.boundary.high)) last = i;
    }
    return last;
}

int REL_gen_parm_on_boundary(svec* outputs, double* unknowns, const double* starts, REL_gen_header* header,
                             REL_cu_parm_data* parms, REL_eval_set* set, REL_bdry_rel_data* data,
                             const REL_bdry_output_list* list)
{
    const int n = header->unknowns;
    double start[REL_max_unknowns];
    int held = REL_clamp_parms(start, starts, header, parms);
    if (held == NULL_INT) return REL_gen_parm_fail;

    int previous_held = NULL_INT;
    int passes = 0;
    int result = REL_gen_parm_fail;
    // A solution that needs no further clamp (held == NULL_INT) ends the
    // passes as well as one whose clamp is the unknown already held.
    while (held != NULL_INT && held != previous_held && passes < 2 * n) {
        ++passes;
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        data->held_index = held;
        for (int i = 0; i < REL_max_unknowns; ++i) data->selector[i] = i == held ? 1.0 : 0.0;

        const int equations = header->equations;
        result = REL_gen_parm(unknowns, &ws, header, start, list->geometry, parms, data, set, REL_iteration_cap);
        header->equations = equations;
        if (result != REL_gen_parm_converged_normally) return result;

        previous_held = held;
        held = REL_clamp_parms(start, unknowns, header, parms);

        const REL_eval_set* held_set = data->callbacks;
        if (held_set != nullptr && held_set->check != nullptr) {
            int code = REL_gen_converged_normally;
            if (!held_set->check(outputs, outputs, &code, unknowns, &ws, list->geometry, data->relation_data, 0))
                return REL_gen_parm_fail;
        } else {
            fill_boundary_outputs(outputs, ws, unknowns, list);
        }
    }
    if (passes >= 2 * n && held != NULL_INT && held != previous_held) return REL_gen_parm_unstable;
    return result;
}
