// The relation types of the general relaxation solver and their residue
// judges: a relation type selects its evaluator, judge, recovery and
// checker and the counts of equations, entities and unknowns.
//
// Invariants:
// - every judge answers converged on exact zero residues before any step;
// - a solution settles only when every tested pair of points lies within a
//   tenth of RES_linear and every residue is at most the relative
//   precision.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// One row of the relation table: the callbacks and problem size that `REL_gen_setup_external`
// copies into a solve. A null `evals` marks a type that cannot be set up; the other three
// callbacks may be null in a usable row, as in the view relation.
struct relation_row {
    REL_evals_fn evals;
    REL_residue_fn simple_residue;
    REL_recover_fn recover;
    REL_check_fn check;
    // Equations may outnumber unknowns: the first row, surface coincidence, has three residues for
    // two parameters.
    int equations;
    int entities;
    int unknowns;
};

// Indexed by relation type; types 16, 17 and 18 have no evaluator.
const relation_row relation_table[] = {
    {REL_su_coi_evals, REL_su_simple_residue, nullptr, REL_su_coi_check, 3, 1, 2},
    {REL_su_ortho_evals, REL_su_simple_residue, nullptr, REL_su_ortho_check, 2, 1, 2},
    {REL_cu_ortho_evals, REL_cu_ortho_residue, REL_cu_ortho_recover, REL_cu_ortho_check, 1, 1, 1},
    {REL_cu_cu_view_evals, nullptr, nullptr, nullptr, 3, 2, 2},
    {REL_cu_su_ortho_evals, nullptr, nullptr, REL_cu_su_ortho_check, 3, 2, 3},
    {REL_impl_parm_ortho_evals, REL_two_su_simple_residue, nullptr, REL_impl_parm_ortho_check, 2, 2, 2},
    {REL_silh_parm_loose_evals, REL_two_su_simple_residue, nullptr, REL_silh_parm_loose_check, 2, 2, 2},
    {REL_silh_parm_ortho_evals, REL_two_su_simple_residue, nullptr, REL_silh_parm_ortho_check, 2, 2, 2},
    {REL_parm_parm_ortho_evals, REL_two_su_simple_residue, nullptr, REL_parm_parm_ortho_check, 4, 2, 4},
    {REL_impl_parm_in_plane_evals, REL_two_su_simple_residue, nullptr, REL_impl_parm_in_plane_check, 2, 2, 2},
    {REL_silh_parm_in_plane_evals, REL_two_su_simple_residue, nullptr, REL_silh_parm_in_plane_check, 2, 2, 2},
    {REL_parm_parm_in_plane_evals, REL_two_su_simple_residue, nullptr, REL_parm_parm_in_plane_check, 4, 2, 4},
    {REL_impl_impl_parm_evals, REL_three_su_simple_residue, nullptr, REL_impl_impl_parm_check, 2, 3, 2},
    {REL_impl_parm_parm_evals, REL_three_su_simple_residue, nullptr, REL_impl_parm_parm_check, 4, 3, 4},
    {REL_parm_parm_parm_evals, REL_three_su_simple_residue, nullptr, REL_parm_parm_parm_check, 6, 3, 6},
    {REL_impl_silh_parm_evals, REL_three_su_simple_residue, nullptr, REL_impl_silh_parm_check, 2, 3, 2},
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {REL_bb_parm_ortho_evals, REL_two_su_simple_residue, nullptr, REL_bb_parm_ortho_check, 2, 2, 2},
    {REL_bb_parm_in_plane_evals, REL_two_su_simple_residue, nullptr, REL_bb_parm_in_plane_check, 2, 2, 2},
    {REL_su_ruled_evals, REL_su_simple_residue, nullptr, REL_su_ruled_check, 2, 2, 2},
    {REL_impl_skoff_skoff_evals, REL_three_su_simple_residue, nullptr, REL_impl_skoff_skoff_check, 4, 3, 4},
    {REL_impl_impl_skoff_evals, REL_three_su_simple_residue, nullptr, REL_impl_impl_skoff_check, 2, 3, 2},
    {REL_su_skoff_evals, REL_su_simple_residue, nullptr, REL_su_skoff_check, 2, 1, 2},
    {REL_cu_iso_blend_evals, REL_cu_iso_blend_residue, nullptr, REL_cu_iso_blend_check, 1, 1, 1},
    {REL_cu_su_ruled_evals, nullptr, nullptr, REL_cu_su_ruled_check, 3, 2, 3},
};
// Derived from the table, so the range check follows its length. The relation type is the row
// index, so a row inserted in the middle would renumber each type after it; the empty rows keep
// later types in place.
constexpr int relation_count = sizeof(relation_table) / sizeof(relation_table[0]);

bool close_points(vector a, vector b)
{
    const vector d = a - b;
    return dot(d, d) <= 0.01 * RES_linear_squared();
}

// The comparison is exact on purpose: a tiny but nonzero residue must go through the settling test
// instead. Only the first n residues count, since later entries belong to no equation of this
// relation.
bool all_zero(const REL_gen_workspace* ws, int n)
{
    for (int i = 0; i < n; ++i)
        if (ws->residues[i] != 0.0) return false;
    return true;
}

// Each residue is tested by itself, not their sum, so one large residue cannot hide among several
// small ones. A residue equal to RES_relative still passes.
bool all_tiny(const REL_gen_workspace* ws, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::fabs(ws->residues[i]) > RES_relative) return false;
    return true;
}

// The shared rule of the family judges: exact zeros converge at once;
// otherwise the residue classification with the family's settling test.
template <class Settle>
REL_residue judge(REL_gen_workspace* ws, REL_gen_header* header, Settle&& pairs_close)
{
    const int E = header->equations;
    // The convergence record is updated with a zero sum even on this early exit, so that it does
    // not keep the sum of an earlier evaluation.
    if (all_zero(ws, E)) {
        REL__update_convergence_data(ws, 2, 0.0);
        return REL_residue::REL_converged;
    }
    // A null `current_sum` means no sum has been recorded yet, so there is no previous point to
    // compare with and the family's first-judgement test is used. The points are tested before the
    // residues; both must pass before `REL__residue` is told that the solution has settled.
    const bool settled = pairs_close(ws->current_sum == NULL_DOUBLE) && all_tiny(ws, E);
    return REL__residue(ws, E, settled);
}

// One entity against a target on the first judgement, then against its
// previous point.
REL_residue judge_one_point(REL_gen_workspace* ws, REL_gen_header* header, vector target)
{
    // From the second judgement on, the test measures how far the point moved in the last step,
    // not how far it is from the target; a projection may rightly end far from its target.
    return judge(ws, header, [&](bool first) {
        return close_points(ws->slots[0][0], first ? target : ws->previous_points[0]);
    });
}

}  // namespace

bool REL_gen_setup_external(REL_eval_set* set, REL_gen_header* header, int type)
{
    // The bounds are tested before the table is indexed, and the null `evals` test then rejects
    // the reserved rows, such as type 17. On failure neither `set` nor `header` has been touched.
    if (type < 0 || type >= relation_count || relation_table[type].evals == nullptr) {
        ERR_report("REL", "REL_GEN_SETUP_EXTERNAL", "REL_gen_setup_external", ERR_mild_internal, 0,
                   "unknown ewxternal $d", type);
        return false;
    }
    const relation_row& row = relation_table[type];
    // The callbacks are set before the header, so a false answer from the second call leaves `set`
    // filled. Callers should use the pair only when the result is true.
    if (!REL_init_externals(set, row.evals, row.simple_residue, row.recover, row.check)) return false;
    return REL_init_gen_header(header, row.equations, row.entities, row.unknowns, NULL_DOUBLE);
}

// The judge without geometry: it looks at residues alone, so it needs no entity slots or previous
// points. Unlike the family judges it leaves the convergence record as it is on exact zeros.
REL_residue REL_default_residue(REL_gen_workspace* ws, REL_gen_header* header, double*, REL_cu_parm_data*, void*)
{
    const int E = header->equations;
    if (all_zero(ws, E)) return REL_residue::REL_converged;
    // The first evaluation only records its sum, since a trend needs two values. Tiny nonzero
    // residues therefore still cost one more step here.
    if (ws->current_sum == NULL_DOUBLE) {
        ws->current_sum = REL__sum_of_squares(ws->residues, E);
        return REL_residue::REL_proceed;
    }
    return REL__residue(ws, E, all_tiny(ws, E));
}

REL_residue REL_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double*, REL_cu_parm_data*,
                                  void* relation_data)
{
    // The cast is unchecked: the caller must pass the request type that belongs to the relation,
    // because the target point is read straight from it.
    return judge_one_point(ws, header, static_cast<REL_su_est_s*>(relation_data)->relax_pvec);
}

REL_residue REL_cu_ortho_residue(REL_gen_workspace* ws, REL_gen_header* header, double*, REL_cu_parm_data*,
                                 void* relation_data)
{
    return judge_one_point(ws, header, static_cast<REL_cu_est_s*>(relation_data)->relax_pvec);
}

REL_residue REL_cu_iso_blend_residue(REL_gen_workspace* ws, REL_gen_header* header, double*, REL_cu_parm_data*,
                                     void* relation_data)
{
    return judge_one_point(ws, header, static_cast<REL_cu_iso_blend_data*>(relation_data)->relax_pvec);
}

REL_residue REL_two_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double*, REL_cu_parm_data*,
                                      void*)
{
    // The first judgement asks whether the two surface points meet; later ones ask whether each
    // point has stopped moving.
    return judge(ws, header, [&](bool first) {
        if (first) return close_points(ws->slots[0][0], ws->slots[1][0]);
        return close_points(ws->slots[0][0], ws->previous_points[0]) &&
               close_points(ws->slots[1][0], ws->previous_points[1]);
    });
}

REL_residue REL_three_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double*,
                                        REL_cu_parm_data*, void*)
{
    // All three pairs are tested because closeness does not carry over: with gaps of 0.08
    // RES_linear from first to second and second to third, first and third may be 0.16 apart, over
    // the limit of 0.1.
    return judge(ws, header, [&](bool first) {
        if (first)
            return close_points(ws->slots[0][0], ws->slots[1][0]) && close_points(ws->slots[1][0], ws->slots[2][0]) &&
                   close_points(ws->slots[2][0], ws->slots[0][0]);
        for (int e = 0; e < 3; ++e)
            if (!close_points(ws->slots[e][0], ws->previous_points[e])) return false;
        return true;
    });
}

bool REL_cu_iso_blend_check(void* first_output, void*, int*, double* unknowns, REL_gen_workspace* ws,
                            node** geometry, void* relation_data, int)
{
    auto* out = static_cast<cvec*>(first_output);
    QCU_set_cvec(out, geometry[0], ws->previous_points[0], unknowns[0]);
    const auto* data = static_cast<const REL_cu_iso_blend_data*>(relation_data);
    // Both points must have been filled in by an earlier evaluation. The curve output is already
    // written when this answers false, so a caller must go by the result and not by the output.
    if (vector_is_null(data->centre) || vector_is_null(data->second_point)) return false;
    // Offsets are signed but distances are not, hence the absolute value: an offset of -2 accepts
    // a point whose distance from the centre is 2 within RES_linear.
    const auto within = [](vector a, vector b, double distance) {
        const vector d = a - b;
        return std::fabs(std::sqrt(dot(d, d)) - std::fabs(distance)) <= RES_linear();
    };
    return within(ws->previous_points[0], data->centre, data->first_offset) &&
           within(data->second_point, data->centre, data->second_offset);
}
