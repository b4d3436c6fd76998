// REL_GEN_CU_EXT: the curve relations of the general relaxation solver: the
// orthogonal projection of a target point onto a curve (relation 2) with
// its checker and its own recovery, the singular foot point tried when that
// projection comes back singular, and the spine point of an iso blend
// (relation 25), whose residue is the signed distance from a skew offset of
// a second surface found by a nested relaxation.
//
// Invariants:
// - the residue of relation 2 is a length ((T - C) . C' / |C'|, divided by
//   1 where the tangent vanishes), so that its judge compares it with
//   `RES_linear`;
// - the recovery never loops: at most 10 halvings and one reduced step per
//   line search, a retreat and its reversal once per solve, one stall reset
//   per solve;
// - temporary nodes of a skew-offset distance are freed on every path.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_GEN_CU_EXT";

vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// A vector no longer than the linear resolution counts as zero. It is applied to tangents as well
// as to offsets, so a very slow parametrisation is treated as having no tangent.
bool degenerate(vector d)
{
    const vector z = zeroed(d);
    return dot(z, z) <= RES_linear_squared();
}

// Valid only where the relation data is a `REL_cu_est_s`. Relation 25 passes a different structure
// through the same pointer and must not call this.
vector target_of(void* relation_data) { return static_cast<const REL_cu_est_s*>(relation_data)->relax_pvec; }

// The curve is evaluated `extra` orders above the degree asked for, because the residue itself
// already contains derivatives of the curve. A degree outside the range gives order 0, the point
// alone.
int order_for(int degree, int extra) { return degree >= REL_function && degree <= REL_second ? degree + extra : 0; }

// Evaluates the curve into entity 0's slot: `compute` to go on, else the
// answer to give (after the report the evaluator makes of it).
enum class curve_eval { compute, function_only, fail };

// `singular` marks a call from the singular foot point. It silences the report for status 1 and
// turns a function-only answer into a failure, as that relation has no residue without the higher
// derivatives.
curve_eval evaluate_curve(REL_gen_workspace* ws, const double* unknowns, node** geometry, int order,
                          const char* routine, bool singular)
{
    // Recorded before the evaluation, so the slot's order is set even when the evaluator then
    // fails.
    ws->derivative_order[0] = order;
    cvec c{};
    const int status = QCU_cvec_at_parm(&c, ws->slots[0], order, unknowns[0], geometry[0]);
    switch (status) {
    case 0:
    case 3: return curve_eval::compute;
    case 1:
        if (!singular) ERR_report("REL", file_label, routine, ERR_warning, 0, "cvec only from QCU_cvec_at_parm");
        return curve_eval::fail;
    case 2: return singular ? curve_eval::fail : curve_eval::function_only;
    case 4:
        ERR_report("REL", file_label, routine, ERR_warning, 0, "Failure in QCU_cvec_at_parm");
        return curve_eval::fail;
    default:
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "UNKNOWN return from QCU_cvec_at_parm");
        return curve_eval::fail;
    }
}

double sum_of_squares(const REL_gen_workspace* ws, const REL_gen_header* header)
{
    return REL__sum_of_squares(ws->residues, header->equations);
}

// Makes the next sum count as the first one, since NULL_DOUBLE switches off the comparisons with
// `current_sum`. `retreated`, `reversed` and `descent_count` are left alone; clearing them here
// would allow a second retreat and the recovery could go round in circles.
void clear_convergence_record(REL_gen_workspace* ws)
{
    ws->current_sum = NULL_DOUBLE;
    ws->previous_sum = NULL_DOUBLE;
    ws->stalled_once = 0;
    ws->slow = false;
    ws->updates = 0;
    ws->updated = false;
}

// Overwrites the slots, residues and Jacobian in the workspace. Whatever is still needed from the
// old point must be copied out first, as the line search does.
bool evaluate_first(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                    void* relation_data, REL_evals_fn evals)
{
    return evals(ws, header, unknowns, geometry, relation_data, REL_first) == REL_proceed_normally;
}

}  // namespace

// ---------------------------------------------------------------------------
// Relation 2 and the singular foot point
// ---------------------------------------------------------------------------

REL_external REL_cu_ortho_evals(REL_gen_workspace* ws, REL_gen_header*, double* unknowns, node** geometry,
                                void* relation_data, int degree)
{
    // One order more than the degree: the residue contains C', so its derivative needs C''.
    const curve_eval got =
        evaluate_curve(ws, unknowns, geometry, order_for(degree, 1), "REL_cu_ortho_evals", false);
    if (got == curve_eval::fail) return REL_fail;
    const vector* C = ws->slots[0];
    const vector R = target_of(relation_data) - C[0];
    if (got == curve_eval::function_only) {
        ws->residues[0] = dot(R, C[1]);
        return REL_function_only;
    }
    // Replacing a vanishing squared tangent by 1 keeps both divisions below finite.
    const double a = degenerate(C[1]) ? 1.0 : dot(C[1], C[1]);
    const double A = std::sqrt(a);
    // The Jacobian is the quotient rule on rc / A: rc changes by R . C'' - C' . C', and A by C' .
    // C'' / A.
    const double rc = dot(R, C[1]);
    // With R = (3,4,0) and C' = (2,0,0), rc is 6 and A is 2, so the residue is 3, the part of R
    // that runs along the tangent.
    ws->residues[0] = rc / A;
    if (degree != REL_function)
        ws->jacobian[0] = (dot(R, C[2]) - dot(C[1], C[1]) - dot(C[1], C[2]) * rc / a) / A;
    return REL_proceed_normally;
}

REL_external REL_cu_singular_evals(REL_gen_workspace* ws, REL_gen_header*, double* unknowns, node** geometry,
                                   void* relation_data, int degree)
{
    // Two orders more than the degree, because the residue here already contains C''.
    if (evaluate_curve(ws, unknowns, geometry, order_for(degree, 2), "REL_cu_singular_evals", true) !=
        curve_eval::compute)
        return REL_fail;
    const vector* C = ws->slots[0];
    const vector R = target_of(relation_data) - C[0];
    const double g = dot(R, C[1]);
    // h is the derivative of g along the curve. For a circle of radius 2 run by angle, with the
    // target at its centre, R . C'' and C' . C' are both 4, so h is 0 and an ordinary Newton step
    // on g would divide by zero.
    const double h = dot(R, C[2]) - dot(C[1], C[1]);
    // The product vanishes at a foot point but also where h alone is zero, so a solution still has
    // to pass the check for orthogonality.
    ws->residues[0] = g * h;
    if (degree != REL_function) ws->jacobian[0] = h * h - g * (dot(R, C[3]) - 2.0 * dot(C[1], C[2]));
    return REL_proceed_normally;
}

// Fills the output from the remembered point before any test, so it is written even when the
// answer is false. The point must belong to `unknowns[0]`, and slot 0 must still hold the tangent
// there.
bool REL_cu_ortho_check(void* first_output, void*, int*, double* unknowns, REL_gen_workspace* ws, node** geometry,
                        void* relation_data, int flag)
{
    const vector P = ws->previous_points[0];
    QCU_set_cvec(static_cast<cvec*>(first_output), geometry[0], P, unknowns[0]);
    if (flag != REL_orthogonal) return true;
    const vector R = target_of(relation_data) - P;
    const vector T = ws->slots[0][1];
    // With the target on the curve, or without a tangent, there is no angle to measure and the
    // point stands.
    if (degenerate(R) || degenerate(T)) return true;
    const double rt = dot(R, T);
    // The first test is on length: the offset along the tangent may not exceed the linear
    // resolution. It is squared so that no division by |T| is needed.
    if (rt * rt <= RES_linear_squared() * dot(T, T)) return true;
    const vector zr = zeroed(R), zt = zeroed(T);
    const double zrt = dot(zr, zt);
    // The second test is on angle and lets far targets through: a cosine up to 1e-11 passes. For a
    // target 1e6 away this allows an offset of 1e-5 along the tangent.
    return zrt * zrt <= 1e-22 * dot(zr, zr) * dot(zt, zt);
}

// Takes the same test as the ordinary projection, which is what turns away a zero of h that is no
// foot point.
bool REL_cu_singular_check(void* first_output, void* second_output, int* result, double* unknowns,
                           REL_gen_workspace* ws, node** geometry, void* relation_data, int flag)
{
    return REL_cu_ortho_check(first_output, second_output, result, unknowns, ws, geometry, relation_data, flag);
}

// ---------------------------------------------------------------------------
// The recovery of relation 2
// ---------------------------------------------------------------------------

void REL_cu_limit_step(REL_gen_workspace* ws, REL_gen_header* header, const double* values,
                       const REL_cu_parm_data* parms, bool moved)
{
    for (int i = 0; i < header->unknowns; ++i) {
        const REL_parm_entry& e = parms->parm[i];
        // Only a step longer than its limit is changed. While no unknown has left its start, such
        // a step is cut to a tenth of the limit with its sign kept: limit 2 and step -7 give -0.2.
        if (!e.step_limited || e.step_limit == NULL_DOUBLE || std::fabs(ws->step[i]) <= e.step_limit) continue;
        if (moved)
            ws->step[i] = e.start - values[i];
        else
            ws->step[i] = std::fabs(ws->step[i]) > 1e-11 ? std::copysign(0.1 * e.step_limit, ws->step[i]) : 0.0;
    }
}

bool REL_cu_ortho_retreat(double* next, REL_gen_workspace* ws, REL_gen_header* header, const double* previous,
                          const REL_cu_parm_data* parms)
{
    const int n = header->unknowns;
    // An unknown without a start value cannot count as moved, and a shift up to 1e-11 is taken as
    // none.
    bool moved = false;
    for (int i = 0; i < n; ++i)
        if (parms->parm[i].start != NULL_DOUBLE && std::fabs(previous[i] - parms->parm[i].start) > 1e-11) moved = true;
    // The first call in a solve limits the step and keeps it in `saved_step`, the second works
    // with its negative, and a later one returns false, which ends the line search. The two flags
    // live in the workspace, so they hold across separate recoveries.
    if (!ws->retreated) {
        REL_cu_limit_step(ws, header, previous, parms, moved);
        for (int i = 0; i < n; ++i) {
            ws->saved_step[i] = ws->step[i];
            next[i] = previous[i] - ws->step[i];
        }
        ws->retreated = true;
        return true;
    }
    if (!ws->reversed) {
        for (int i = 0; i < n; ++i) {
            ws->step[i] = -ws->saved_step[i];
            next[i] -= ws->step[i];
        }
        ws->reversed = true;
        return true;
    }
    return false;
}

// Scales `ws->step` in place, so repeated calls compound: three calls with 0.5 leave an eighth of
// the step. The trial is measured from `previous` each time, which keeps next = previous - step
// true, the relation the recovery uses to find its base point again.
double REL_cu_scaled_step(double* next, REL_gen_workspace* ws, REL_gen_header* header, const double* previous,
                          double factor, node** geometry, void* relation_data, REL_evals_fn evals)
{
    for (int i = 0; i < header->unknowns; ++i) {
        ws->step[i] *= factor;
        next[i] = previous[i] - ws->step[i];
    }
    evals(ws, header, next, geometry, relation_data, REL_first);
    return sum_of_squares(ws, header);
}

bool REL_cu_ortho_line_search(double* next, bool* flag, REL_gen_workspace* ws, REL_gen_header* header,
                              const double* previous, double factor, int tries, node** geometry,
                              REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals)
{
    const int n = header->unknowns;
    // The trials below overwrite the residues, the Jacobian and the step, so the values on entry
    // are kept here for comparison.
    const double S0 = sum_of_squares(ws, header);
    const double s = ws->step[0];
    const double p = ws->previous_step[0];
    const double r0 = ws->residues[0];
    const double j0 = ws->jacobian[0];
    ++ws->descent_count;
    *flag = false;
    int k = 0;
    double S;

    // Only the first unknown decides. A previous step of 0.1 followed by -0.3 qualifies: the
    // product is negative and the new step is longer, a sign that the iteration swings wider each
    // time.
    if (p != NULL_DOUBLE && p * s < RES_relative && std::fabs(s) - std::fabs(p) > 1e-11) {
        // The steps change sign and grow: go back over the previous step.
        for (int i = 0; i < n; ++i) next[i] = previous[i] - ws->previous_step[i];
        evaluate_first(ws, header, next, geometry, relation_data, evals);
        // The sum at this trial is not to be judged against the earlier ones, so the record is
        // emptied before it is stored at the end.
        clear_convergence_record(ws);
        S = sum_of_squares(ws, header);
        // A change of sign in the residue or the Jacobian between the two points means that a root
        // or a turning point lies between them, so the trial is kept. `step` is then set to match
        // it; otherwise the search retreats.
        if (ws->residues[0] * r0 < RES_relative || ws->jacobian[0] * j0 < RES_relative) {
            for (int i = 0; i < n; ++i) ws->step[i] = ws->previous_step[i];
        } else {
            if (!REL_cu_ortho_retreat(next, ws, header, previous, parms)) return false;
            evaluate_first(ws, header, next, geometry, relation_data, evals);
            S = sum_of_squares(ws, header);
        }
    } else {
        S = REL_cu_scaled_step(next, ws, header, previous, factor, geometry, relation_data, evals);
        double reduced = factor;
        if (S0 > 0.0 && S / S0 < 1.0 && ws->current_sum != NULL_DOUBLE && ws->current_sum > 0.0) {
            // Estimates how many halvings bring the sum down to the accepted one, supposing that
            // each gains as much as the first. With S0 = 8, S = 4 and current sum 2, rho runs 4,
            // 2, 1, so `reduced` goes from 0.5 to 0.125 and k is 2. The cap of 100 matters when S
            // / S0 is just below 1.
            double rho = S0 / ws->current_sum;
            for (int repeat = 0; rho > 1.0 && repeat < 100; ++repeat) {
                rho = rho * S / S0;
                reduced /= 2.0;
                ++k;
            }
        }
        if (ws->current_sum != NULL_DOUBLE && S >= ws->current_sum) {
            // No halving was predicted to help, so shrinking further is not tried. The record is
            // cleared first, so whatever sum the retreat gives is stored as a new beginning.
            if (k == 0) {
                clear_convergence_record(ws);
                if (!REL_cu_ortho_retreat(next, ws, header, previous, parms)) return false;
                evaluate_first(ws, header, next, geometry, relation_data, evals);
                S = sum_of_squares(ws, header);
            } else {
                // The predicted cut is used in the first three searches of a solve only; the
                // counter was already raised above. It multiplies a step that `factor` has already
                // shortened, so 0.125 after 0.5 leaves a sixteenth.
                if (ws->descent_count < 4)
                    S = REL_cu_scaled_step(next, ws, header, previous, reduced, geometry, relation_data, evals);
                // Plain halving until the sum drops below the accepted one. Ten tries shrink the
                // step by a further 1024; if that is not enough the search fails.
                for (int made = 0; ws->current_sum != NULL_DOUBLE && S >= ws->current_sum && made < tries; ++made)
                    S = REL_cu_scaled_step(next, ws, header, previous, 0.5, geometry, relation_data, evals);
                if (ws->current_sum != NULL_DOUBLE && S >= ws->current_sum) return false;
            }
        }
    }
    // Once set, `slow` stays set until the record is cleared. The stall test comes before the sums
    // are shifted, while the record still describes the earlier steps.
    if (!ws->slow) ws->slow = REL__stalled(ws, S);
    ws->previous_sum = ws->current_sum;
    ws->current_sum = S;
    return true;
}

REL_external REL_cu_ortho_recover(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                  REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals)
{
    const int n = header->unknowns;
    double previous[REL_max_unknowns];
    // The step has already been applied to `unknowns`, so adding it back gives the point it was
    // taken from, the base of every trial.
    for (int i = 0; i < n; ++i) previous[i] = unknowns[i] + ws->step[i];
    if (ws->singular || ws->huge) return REL_fail;
    double next[REL_max_unknowns];
    // The search works on a copy, so a failed recovery leaves the caller's unknowns as they came
    // in.
    for (int i = 0; i < n; ++i) next[i] = unknowns[i];
    bool flag = false;
    if (!REL_cu_ortho_line_search(next, &flag, ws, header, previous, 0.5, 10, geometry, parms, relation_data, evals))
        return REL_fail;
    if (ws->slow) {
        if (ws->stalled_once) return REL_fail;
        ERR_report("REL", file_label, "REL_cu_ortho_recover", ERR_warning, 0,
                   "Recovery stalled - reset residue and try NR again from here");
        // The fields are reset one by one because `clear_convergence_record` would also zero
        // `stalled_once`, the flag that makes a second stall fail. This return skips the copy of
        // `next`, so the unknowns stay at their entry values.
        ws->current_sum = NULL_DOUBLE;
        ws->previous_sum = NULL_DOUBLE;
        ws->slow = false;
        ws->updates = 0;
        ws->updated = false;
        ws->stalled_once = 1;
        return REL_proceed_normally;
    }
    for (int i = 0; i < n; ++i) unknowns[i] = next[i];
    // Only a sum of exactly zero ends the solve here; any other sum goes back to the ordinary
    // iteration and its own tests.
    return ws->current_sum == 0.0 ? REL_converged : REL_proceed_normally;
}

// ---------------------------------------------------------------------------
// Relation 25: the spine point of an iso blend
// ---------------------------------------------------------------------------

bool REL__skoff_estimate(REL_su_est_s* out, vector point, node* surface, node* plane)
{
    // Finds a start for the skew offset by relaxing `point` onto both the surface and the plane,
    // so that the start already lies in the plane. Anything but normal convergence gives no
    // estimate.
    REL_two_su_est_s pair;
    REL_est_parms_on_surface(&pair.first, surface, point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&pair.second, plane, point, 0, NULL_DOUBLE);
    svec on_surface{}, on_plane{};
    int code = REL_two_su_fail;
    if (!REL_to_two_surfaces(&on_surface, &on_plane, &code, REL_orthogonal, &pair)) return false;
    if (code != REL_two_su_converged_normally) return false;
    // The surface parameters become the start values of the nested solve, so a point that cannot
    // be parameterised is of no use.
    if (QSU_parameterise_svec(&on_surface) == 2) return false;
    REL_init_su_est(out, surface, point, on_surface.pvec, on_surface.u, on_surface.v, null_vector, false);
    return true;
}

// Gives the distance of `point` from the surface, measured along the normal at the foot of the
// skew offset: positive on the side the normal points to. The outputs are written only when it
// returns true.
bool REL__skoff_distance(double* distance, vector* normal, double parms_out[2], node* surface, double offset,
                         vector direction, vector point)
{
    svec* foot = QCU_new_svec(surface, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    auto* plane = reinterpret_cast<node*>(GDS_create_plane(point, direction, DS_temporary, null_vector));
    // The relation takes its entities as nodes, so the offset travels as the x coordinate of a
    // temporary point.
    auto* at_distance = reinterpret_cast<node*>(EUL_create_point({offset, 0.0, 0.0}, DS_temporary));
    bool found = false;
    {
        REL_eval_set set{};
        REL_gen_header header{};
        REL_gen_setup_external(&set, &header, REL_rel_su_skoff);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        node* geometry[REL_max_entities] = {surface, plane, at_distance};
        REL_su_est_s estimate;
        if (REL__skoff_estimate(&estimate, point, surface, plane) && estimate.parms[0] != NULL_DOUBLE &&
            estimate.parms[1] != NULL_DOUBLE) {
            const double starts[2] = {estimate.parms[0], estimate.parms[1]};
            REL_su_parm_data parms;
            REL_init_su_parm_data(&parms, starts, nullptr, 0, 2, geometry, false, false, true);
            double unknowns[REL_max_unknowns];
            int code = REL_gen_fail;
            if (REL_general(nullptr, foot, &code, unknowns, &ws, &header, starts, geometry, &parms, &estimate, &set,
                            REL_orthogonal, REL_iteration_cap, false)) {
                // The normal needs both first derivatives at the solution, so the order is set to
                // 1 before the surface is evaluated again.
                ws.derivative_order[0] = 1;
                if (REL__calc_skoff_derivs(&ws, unknowns, 0, geometry, 0, plane, offset)) {
                    const vector* S = ws.slots[0];
                    const vector n = MAT_normalise_scaled(cross(S[1], S[2]));
                    *distance = dot(n, point - foot->pvec);
                    *normal = n;
                    parms_out[0] = unknowns[0];
                    parms_out[1] = unknowns[1];
                    found = true;
                }
            }
        }
    }
    // The block above has no return of its own, so control always gets here and the three nodes
    // are freed after failures too.
    DS_free(foot);
    DS_free(at_distance);
    DS_free(plane);
    return found;
}

REL_external REL_cu_iso_blend_evals(REL_gen_workspace* ws, REL_gen_header*, double* unknowns, node** geometry,
                                    void* relation_data, int degree)
{
    auto* data = static_cast<REL_cu_iso_blend_data*>(relation_data);
    const int recorded = order_for(degree, 1);
    cvec c{};
    // Evaluated to second order whatever the degree, because B' below needs C''. The order
    // recorded in the workspace is still the one that belongs to the degree.
    const int status = QCU_cvec_at_parm(&c, ws->slots[0], 2, unknowns[0], geometry[0]);
    ws->derivative_order[0] = recorded;
    auto failed = [] {
        ERR_report("REL", file_label, "REL_cu_iso_blend_evals", ERR_mild_internal, 0,
                   "Failed to get spine point for iso blend");
        return REL_fail;
    };
    if (status != 0 && status != 3) return failed();
    const vector C = ws->slots[0][0], C1 = ws->slots[0][1], C2 = ws->slots[0][2];

    // The distance from surface 1 at C with its gradient and Hessian.
    double value = NULL_DOUBLE;
    vector G = null_vector;
    double H[9];
    bool have = false;
    node* first = geometry[1];
    // On a B-surface the distance is first tried from the surface parameters of the point. If any
    // of the three calls declines, `have` stays false and the general distance routine takes over.
    if (DS_node_type(first) == B_SURFACE_nt) {
        svec s{};
        if (QCS_svec_from_cvec(&s, first, &c) != 2 && QSU_parameterise_svec(&s) != 2 &&
            QSU_para_svec_dist(&value, &G, H, &s, 2) == 2)
            have = true;
    }
    if (!have) {
        char exact = 0;
        if (QSU_distance(&exact, &value, &G, H, first, C, 2, NULL_DOUBLE) != 2) return failed();
    }
    // The Hessian times C' is the rate at which the gradient G turns along the curve. It feeds
    // both B' and Q', which is why the distance is asked for to second order.
    const vector HC1 = MAT_matrix_times_vector(H, C1);
    const vector B = cross(G, C1);
    const vector B1 = cross(HC1, C1) + cross(G, C2);
    // Q is the curve point moved by the first offset along the gradient of the distance from
    // surface 1; Q1 is its derivative along the curve.
    const vector Q = C + data->first_offset * G;
    const vector Q1 = C1 + data->first_offset * HC1;
    const vector Bhat = MAT_normalise_scaled(B);
    const double Blength = std::sqrt(dot(B, B));
    // Derivative of a unit vector: the part of B' across B, divided by |B|. For B = (2,0,0) and B'
    // = (4,6,0) it is (0,3,0). Where B vanishes it is set to zero to avoid the division.
    const vector Bhat1 = Blength > 0.0 ? (1.0 / Blength) * (B1 - dot(Bhat, B1) * Bhat) : vector{0.0, 0.0, 0.0};

    double f = NULL_DOUBLE;
    vector n = null_vector;
    double uv[2];
    // Q is measured against surface 2 in the plane through Q set by `Bhat`, so each evaluation of
    // this residue runs a complete nested solve.
    if (!REL__skoff_distance(&f, &n, uv, geometry[2], data->second_offset, Bhat, Q)) return failed();
    svec second{};
    if (QSU_svec_at_parms(&second, nullptr, 0, 0, uv[0], uv[1], geometry[2], false, false) == 1) return failed();
    ws->residues[0] = f;
    if (degree != REL_function) {
        vector N2;
        if (QSU_normal(&N2, &second, false) != 0) return REL_fail;
        // For a unit normal this equals Bhat - (N2 . Bhat) N2, the part of `Bhat` that lies in the
        // tangent plane of surface 2.
        const vector Yv = cross(N2, cross(Bhat, N2));
        ws->jacobian[0] = dot(n, Q1) - 2.0 * data->second_offset * dot(Yv, Bhat1);
    }
    // Written only after everything has succeeded, so the two points belong together and come from
    // the last successful evaluation.
    data->centre = Q;
    data->second_point = second.pvec;
    return REL_proceed_normally;
}
