// The convergence record of the general relaxation solver and the access of
// the relation evaluators to their entities: evaluation into the entity
// slots, the blend-bound function and the holding of an unknown whose
// derivative has vanished.
//
// Invariants:
// - the current residue sum only decreases while the record is updated by
//   a judged step; an unchanged or hardly decreasing sum is a stall, and a
//   solve may stall once;
// - an unknown is held exactly when its derivative is no longer than
//   RES_linear, and F counts the unknowns not held.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_GEN_EXT_UTILS";
// Smallest relative change of the residue sum that still counts as movement: 1.0 to 0.9995 changes
// by 0.0005 and is a stall, while 1.0 to 0.99 changes by 0.01 and is not.
constexpr double stall_ratio = 0.001;

// The first stall uses up the allowance in stalled_once: a settled solve is accepted as converged,
// an unsettled one is sent to recovery. A second stall returns REL_stalled whatever settled says.
// The residue sums stay as they were.
REL_residue stall_rule(REL_gen_workspace* ws, bool settled)
{
    if (ws->stalled_once != 0) return REL_residue::REL_stalled;
    ws->stalled_once = 1;
    return settled ? REL_residue::REL_converged : REL_residue::REL_recover;
}

void report_unexpected(const char* routine)
{
    ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "unexpected enum return");
}

}  // namespace

// The order of the tests matters. Zero comes first so that an exact solution is recognised even
// when no current sum exists, and the null test keeps NULL_DOUBLE out of the numeric comparisons.
// Near-equality precedes the less-than test, so a drop within tolerance is reported as unchanged.
REL_sum_change REL__sum_change(double sum, double current)
{
    if (sum == 0.0) return REL_sum_change::zero;
    if (current == NULL_DOUBLE) return REL_sum_change::decreased;
    if (RES_equal_relative(sum, current)) return REL_sum_change::unchanged;
    return sum < current ? REL_sum_change::decreased : REL_sum_change::not_decreased;
}

void REL__remember_points(REL_gen_workspace* ws, const REL_gen_header* header)
{
    for (int e = 0; e < header->entities && e < REL_max_entities; ++e) ws->previous_points[e] = ws->slots[e][0];
}

// The record moves on for a zero sum or a real decrease; after a stall or a rise the next sum is
// still judged against the last accepted one. With current 4.0 and sum 1.0 the record becomes
// previous 4.0, current 1.0, and the answer is REL_proceed, or REL_last_step when settled. A
// relation without residues counts as solved.
REL_residue REL__residue(REL_gen_workspace* ws, int n_residues, bool settled)
{
    const double sum = n_residues > 0 ? REL__sum_of_squares(ws->residues, n_residues) : 0.0;
    const double current = ws->current_sum;
    const REL_sum_change change = n_residues <= 0 ? REL_sum_change::zero : REL__sum_change(sum, current);
    switch (change) {
    case REL_sum_change::zero:
        ws->previous_sum = current;
        ws->current_sum = sum;
        return REL_residue::REL_converged;
    case REL_sum_change::decreased:
        if (REL__stalled(ws, sum)) return stall_rule(ws, settled);
        ws->previous_sum = current;
        ws->current_sum = sum;
        return settled ? REL_residue::REL_last_step : REL_residue::REL_proceed;
    case REL_sum_change::not_decreased:
        // A rise does not use up the stall allowance.
        return settled ? REL_residue::REL_converged : REL_residue::REL_recover;
    case REL_sum_change::unchanged:
    default: return stall_rule(ws, settled);
    }
}

bool REL__stalled(REL_gen_workspace* ws, double sum)
{
    const double current = ws->current_sum;
    if (current == NULL_DOUBLE || sum == 0.0 || current == 0.0) return false;
    if (sum == NULL_DOUBLE) {
        ERR_report("REL", file_label, "REL__stalled", ERR_mild_internal, 0, "null residue");
        return false;
    }
    // Dividing by the larger sum gives the same measure in both directions: 4.0 to 3.0 and 3.0 to
    // 4.0 both give 0.25. The zero tests above keep the divisor from being zero.
    const double decrease = sum < current ? (current - sum) / current : (sum - current) / sum;
    return decrease < stall_ratio;
}

// A first value just fills current_sum, whatever the status. After that, statuses 0 and 2 shift
// current to previous, while status 1 clears updated and returns 0 without touching the sums or
// the count.
int REL__update_convergence_data(REL_gen_workspace* ws, int status, double value)
{
    if (ws->current_sum == NULL_DOUBLE) {
        ws->current_sum = value;
    } else {
        switch (status) {
        case 0:
            // Slowness is judged only while updated is clear, as it is right after a status 1. A
            // value of 1.99 against 2.0 gives 0.995 and sets the flag, which process_step reads
            // after a failed recovery.
            if (!ws->updated) ws->slow = value / ws->current_sum > 0.99;
            ws->previous_sum = ws->current_sum;
            ws->current_sum = value;
            break;
        case 1: ws->updated = false; return 0;
        case 2:
            ws->previous_sum = ws->current_sum;
            ws->current_sum = value;
            break;
        default:
            ERR_report("REL", file_label, "REL__update_convergence_data", ERR_mild_internal, 0,
                       "invalid value for status");
            return ws->updates;
        }
    }
    ++ws->updates;
    ws->updated = true;
    return ws->updates;
}

// The caller must set derivative_order[entity] first, as the evaluators do. Status 1 is good
// enough for order 0 alone and status 2 for orders below 2; asking for more makes the call fail.
bool REL__calc_cu_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity)
{
    const int order = ws->derivative_order[entity];
    cvec c{};
    const int status = QCU_cvec_at_parm(&c, ws->slots[entity], order, unknowns[index], geometry[entity]);
    switch (status) {
    case 0:
    case 3: return true;
    case 1:
        ERR_report("REL", file_label, "REL__calc_cu_derivs", ERR_mild_internal, 0, "cvec only from QCU_cvec_at_parm");
        return order == 0;
    case 2: return order < 2;
    case 4:
        ERR_report("REL", file_label, "REL__calc_cu_derivs", ERR_mild_internal, 0, "Failure in QCU_cvec_at_parm");
        return false;
    default:
        ERR_report("REL", file_label, "REL__calc_cu_derivs", ERR_mild_internal, 0,
                   "UNKNOWN return from QCU_cvec_at_parm");
        return false;
    }
}

bool REL__calc_su_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity)
{
    const int order = ws->derivative_order[entity];
    svec s{};
    // Nulling the position first lets the final test tell a point written by this call from one
    // left by an earlier evaluation.
    ws->slots[entity][0] = null_vector;
    const int status = QSU_svec_at_parms(&s, ws->slots[entity], order, order, unknowns[index], unknowns[index + 1],
                                         geometry[entity], true, false);
    return (status == 0 || status == 2) && !vector_is_null(ws->slots[entity][0]);
}

// The returned code tells what was computed: 0 or 1 the value alone, 2 also the gradient, 3 also
// the second derivatives, 4 failure. Callers must go by the code and not by the outputs, since the
// last test on exact can still turn a computed result into 4.
int REL__calc_bb_derivs(double* value, vector* gradient, double* second, node* blend_bound, node* parametric,
                        const vector* point, const double* uv, int request)
{
    if (value != nullptr) *value = NULL_DOUBLE;
    if (gradient != nullptr) *gradient = null_vector;
    if (second != nullptr)
        for (int i = 0; i < 9; ++i) second[i] = NULL_DOUBLE;
    const int order = request == 3 ? 2 : request == 2 ? 1 : 0;

    auto* bound = reinterpret_cast<BLEND_BOUND_s*>(blend_bound);
    // Only a blended edge has the supports and offsets the function reads.
    if (bound->blend == nullptr || DS_node_type(bound->blend) != BLENDED_EDGE_nt) return 4;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
    // A nonzero boundary picks side 1: the distance is then taken from support 1 with range[1] as
    // its own offset, after the point has been moved along the field by range[0].
    const int side = bound->boundary != 0 ? 1 : 0;
    const double own_offset = blend->range[side];
    const double other_offset = blend->range[1 - side];

    svec s{};
    QCU_set_svec(&s, parametric, *point, uv[0], uv[1]);
    vector field{};
    double field_matrix[9] = {};
    const int field_answer = QSU_parametric_field(&field, field_matrix, &s, *point, 2);
    if (field_answer > 4) {
        report_unexpected("REL__calc_bb_derivs");
        return 4;
    }
    if (field_answer != 1 && field_answer != 2) return 4;

    const vector moved = *point + other_offset * field;
    char exact = 0;
    double distance = NULL_DOUBLE;
    int result = 4;
    if (field_answer == 1) {
        const int answer = QSU_distance(&exact, &distance, nullptr, nullptr, blend->surface[side], moved, 0, own_offset);
        if (answer == 0) result = 0;
        else if (answer == 4) result = 1;
        else if (answer != 3) report_unexpected("REL__calc_bb_derivs");
        if (result != 4 && value != nullptr) *value = distance - own_offset;
    } else {
        vector g = null_vector;
        double h[9];
        const int answer = QSU_blend_underlying_distance(&exact, &distance, &g, order == 2 ? h : nullptr,
                                                         reinterpret_cast<node*>(blend), side, moved, order,
                                                         own_offset);
        switch (answer) {
        case 0: result = 0; break;
        case 1: result = 2; break;
        case 2: result = 3; break;
        case 4: result = 1; break;
        case 3: break;
        default: report_unexpected("REL__calc_bb_derivs"); break;
        }
        if (result != 4 && value != nullptr) *value = distance - own_offset;
        // The distance is measured at the moved point, which itself depends on the input point
        // through the field. The field_matrix term accounts for that dependence; with other_offset
        // 0 the gradient is just g.
        if ((result == 2 || result == 3) && gradient != nullptr)
            *gradient = g + other_offset * MAT_matrix_times_vector(field_matrix, g);
        if (result == 3 && second != nullptr)
            for (int i = 0; i < 9; ++i) second[i] = h[i];
    }
    if (exact == 0) return 4;
    return result;
}

// The count is only lowered and some_held only set here, so free_unknowns must be put back to the
// full number before the unknowns are tested again. Testing one degenerate unknown twice without
// that would subtract it twice.
void REL__hold_if_degenerate(REL_gen_header* header, vector derivative, int index)
{
    const double snap = RES_small;
    const vector d{std::fabs(derivative.x) < snap ? 0.0 : derivative.x,
                   std::fabs(derivative.y) < snap ? 0.0 : derivative.y,
                   std::fabs(derivative.z) < snap ? 0.0 : derivative.z};
    if (dot(d, d) <= RES_linear_squared()) {
        --header->free_unknowns;
        header->held[index] = true;
        header->some_held = true;
    } else {
        header->held[index] = false;
    }
}
