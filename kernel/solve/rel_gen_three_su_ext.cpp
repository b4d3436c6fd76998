// REL_GEN_THREE_SU_EXT: the three-surface relations of the general
// solver. The common point of three surfaces is found in the parameters of
// the parametric ones; an implicit surface (or a blend boundary) enters
// through its signed distance at the parametric point and keeps its foot
// point and gradient in its entity slot.
//
// Invariants:
// - residues vanish together exactly at a common point; the Jacobian holds
//   their derivatives over the free unknowns, E rows of F entries;
// - an unknown whose derivative vector is short is held unless all are;
// - a checker fills one svec per entity and answers no whenever it set
//   the result to `REL_gen_fail`.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_GEN_THREE_SU_EXT";

void report(const char* routine, const char* message)
{
    ERR_report("REL", file_label, routine, ERR_mild_internal, 0, message);
}

int v_index(int n) { return n + 1; }

// How an implicit entity answered at a point.
enum class answer { full, value_only, failed };

// How a member reads an answer other than the full one: the members with
// one parametric entity fail only on the failure code and take any other
// as the value alone; those with two take the value alone only from the
// value-only codes and fail on any other.
enum class reading { failure_code_fails, unknown_code_fails };

// The signed distance and its gradient of an implicit entity at p.
answer distance_at(double* d, vector* g, node* surface, vector p, reading r)
{
    char side = 0;
    *g = null_vector;
    const int status = QSU_distance(&side, d, g, nullptr, surface, p, 1, NULL_DOUBLE);
    if (status == 1) return answer::full;
    if (r == reading::failure_code_fails) return status == 3 ? answer::failed : answer::value_only;
    return status == 0 ? answer::value_only : answer::failed;
}

// The blend boundary's function and gradient at the parametric entity's
// point (its slot) and parameters.
answer bb_at(double* d, vector* g, node* blend_bound, node* parametric, const vector* slot, const double* uv,
             reading r)
{
    // A blend boundary of no blended edge answers 4, a failed function.
    const int code = REL__calc_bb_derivs(d, g, nullptr, blend_bound, parametric, slot, uv, 2);
    if (code == 2) return answer::full;
    if (r == reading::failure_code_fails) return code == 4 ? answer::failed : answer::value_only;
    return code == 0 || code == 1 ? answer::value_only : answer::failed;
}

// Records an implicit entity's foot point p + d e (e the unit gradient,
// `sign` -1 for the skew-offset members) and its gradient vector.
void set_foot(REL_gen_workspace* ws, int entity, vector p, double d, vector g, double sign, vector stored)
{
    ws->derivative_order[entity] = 1;
    ws->slots[entity][0] = p + (sign * d) * MAT_normalise_scaled(g);
    ws->slots[entity][1] = stored;
}

// Entities 0 and 1 implicit and entity 2 parametric, to n derivatives:
// entity 2's surface derivatives into its slots; false (reported) when they
// cannot be had.
bool parametric_third(REL_gen_workspace* ws, double* unknowns, node** geometry, int n, const char* routine)
{
    ws->derivative_order[0] = 0;
    ws->derivative_order[1] = 0;
    ws->derivative_order[2] = n;
    if (REL__calc_su_derivs(ws, unknowns, 0, geometry, 2)) return true;
    report(routine, "Failure in QSU_svec_at_parms");
    return false;
}

// The two implicit entities' part of a member whose third entity is
// parametric: their values at p as residues and, when both answered in
// full, their foot points (`sign` as for `set_foot`) and Jacobian rows
// through the surface derivatives pu and pv.
REL_external two_implicit_result(REL_gen_workspace* ws, REL_gen_header* header, int degree, const answer a[2],
                                 const double d[2], const vector g[2], vector p, vector pu, vector pv, double sign,
                                 const char* routine)
{
    if (a[0] == answer::full && a[1] == answer::full) {
        for (int k = 0; k < 2; ++k) set_foot(ws, k, p, d[k], g[k], sign, g[k]);
        ws->residues[0] = d[0];
        ws->residues[1] = d[1];
        if (degree != REL_function) {
            const vector derivatives[2] = {pu, pv};
            REL__apply_hold_rule(header, derivatives);
            for (int k = 0; k < 2; ++k) {
                const double row[2] = {dot(g[k], pu), dot(g[k], pv)};
                REL__write_jacobian_row(ws, header, k, row);
            }
        }
        return REL_proceed_normally;
    }
    if (a[0] == answer::failed || a[1] == answer::failed) {
        report(routine, "QSU failure");
        return REL_fail;
    }
    ws->residues[0] = d[0];
    ws->residues[1] = d[1];
    return REL_function_only;
}

// The residues of a member matching two parametric points: their
// difference R and the implicit value d at the midpoint.
void point_match_residues(REL_gen_workspace* ws, vector R, double d)
{
    ws->residues[0] = R.x;
    ws->residues[1] = R.y;
    ws->residues[2] = R.z;
    ws->residues[3] = d;
}

// Its Jacobian rows: the point derivatives (the second point's negated) and
// the implicit gradient g at the midpoint, after the hold rule.
void point_match_rows(REL_gen_workspace* ws, REL_gen_header* header, const vector derivatives[4], vector g)
{
    REL__apply_hold_rule(header, derivatives);
    double rows[4][4];
    for (int j = 0; j < 4; ++j) {
        const vector c = derivatives[j];
        rows[0][j] = c.x;
        rows[1][j] = c.y;
        rows[2][j] = c.z;
        rows[3][j] = 0.5 * dot(g, j < 2 ? c : -c);
    }
    for (int i = 0; i < 4; ++i) REL__write_jacobian_row(ws, header, i, rows[i]);
}

// ---------------------------------------------------------------- one parametric entity

enum class implicit_kind { distance, blend_bound };

// Types 12 and the two blend-boundary members with one parametric entity:
// entities 0 and 1 through their distance (or blend-boundary function) at
// entity 2's point.
REL_external one_parametric(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                            int degree, implicit_kind first, implicit_kind second, const char* routine)
{
    const bool bb = first == implicit_kind::blend_bound || second == implicit_kind::blend_bound;
    const int n = bb ? 2 : 1;
    if (!parametric_third(ws, unknowns, geometry, n, routine)) return REL_fail;
    const vector* slot = ws->slots[2];
    const vector P = slot[0];
    const vector Su = slot[1];
    const vector Sv = slot[v_index(n)];
    ws->slots[0][0] = null_vector;
    ws->slots[1][0] = null_vector;

    double d[2] = {NULL_DOUBLE, NULL_DOUBLE};
    vector g[2] = {null_vector, null_vector};
    answer a[2];
    const implicit_kind kinds[2] = {first, second};
    for (int k = 0; k < 2; ++k)
        a[k] = kinds[k] == implicit_kind::distance
                   ? distance_at(&d[k], &g[k], geometry[k], P, reading::failure_code_fails)
                   : bb_at(&d[k], &g[k], geometry[k], geometry[2], slot, unknowns, reading::failure_code_fails);

    return two_implicit_result(ws, header, degree, a, d, g, P, Su, Sv, 1.0, routine);
}

// ---------------------------------------------------------------- two parametric entities

// Type 13 and the blend-boundary member with two parametric entities:
// P1 - P2 and the implicit value, at M = (P1 + P2)/2 (the blend boundary
// at P1).
REL_external two_parametric(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                            int degree, implicit_kind kind, const char* routine)
{
    const bool bb = kind == implicit_kind::blend_bound;
    const int n1 = bb ? 2 : 1;
    ws->derivative_order[0] = 0;
    ws->derivative_order[1] = n1;
    ws->derivative_order[2] = 1;
    if (!REL__calc_su_derivs(ws, unknowns, 0, geometry, 1) || !REL__calc_su_derivs(ws, unknowns, 2, geometry, 2)) {
        report(routine, "Failure in QSU_svec_at_parms");
        return REL_fail;
    }
    const vector P1 = ws->slots[1][0];
    const vector P2 = ws->slots[2][0];
    const vector M = 0.5 * (P1 + P2);
    ws->slots[0][0] = null_vector;

    double d = NULL_DOUBLE;
    vector g = null_vector;
    const answer a = bb ? bb_at(&d, &g, geometry[0], geometry[1], ws->slots[1], unknowns, reading::unknown_code_fails)
                        : distance_at(&d, &g, geometry[0], M, reading::unknown_code_fails);
    if (a == answer::failed) {
        report(routine, "QSU failure");
        return REL_fail;
    }
    point_match_residues(ws, P1 - P2, d);
    if (a == answer::value_only) return REL_function_only;

    set_foot(ws, 0, P1, d, g, 1.0, g);
    if (degree != REL_function) {
        const vector derivatives[4] = {ws->slots[1][1], ws->slots[1][v_index(n1)], -ws->slots[2][1],
                                       -ws->slots[2][v_index(1)]};
        point_match_rows(ws, header, derivatives, g);
    }
    return REL_proceed_normally;
}

// ---------------------------------------------------------------- checkers

svec* outputs_of(void* second_output) { return static_cast<svec*>(second_output); }

bool any_null(const REL_gen_workspace* ws)
{
    for (const vector& p : ws->previous_points)
        if (vector_is_null(p)) return true;
    return false;
}

bool all_close(const REL_gen_workspace* ws)
{
    const vector* P = ws->previous_points;
    return REL__close_points(P[0], P[1]) && REL__close_points(P[0], P[2]) && REL__close_points(P[1], P[2]);
}

// An implicit entity whose gradient was recorded and is usable.
bool usable_gradient(const REL_gen_workspace* ws, int entity)
{
    return ws->derivative_order[entity] == 1 && !REL__short_vector(ws->slots[entity][1]);
}

// The distance of p from the surface without gradient; false (reported,
// the result set to `REL_gen_fail`) when it cannot be had.
bool checked_distance(double* d, int* result, node* surface, vector p, const char* routine)
{
    char side = 0;
    const int status = QSU_distance(&side, d, nullptr, nullptr, surface, p, 0, NULL_DOUBLE);
    if (status == 0) return true;
    report(routine, "Failure in QSU_distance");
    *result = REL_gen_fail;
    return false;
}

bool within_linear(double d) { return std::fabs(d) <= RES_linear(); }

// The tests of `REL_impl_impl_parm_check` after its outputs are filled.
bool impl_impl_parm_tests(int* result, REL_gen_workspace* ws, node** geometry, const char* routine)
{
    if (any_null(ws)) return false;
    if (usable_gradient(ws, 0) && usable_gradient(ws, 1)) return all_close(ws);
    const vector P2 = ws->previous_points[2];
    double d0 = NULL_DOUBLE, d1 = NULL_DOUBLE;
    if (!checked_distance(&d0, result, geometry[0], P2, routine)) return false;
    if (!checked_distance(&d1, result, geometry[1], P2, routine)) return false;
    return within_linear(d0) && within_linear(d1);
}

// The tests of `REL_impl_parm_parm_check` after its outputs are filled.
bool impl_parm_parm_tests(int* result, REL_gen_workspace* ws, node** geometry, const char* routine)
{
    if (any_null(ws)) return false;
    if (usable_gradient(ws, 0)) return all_close(ws);
    const vector* P = ws->previous_points;
    double d = NULL_DOUBLE;
    if (!checked_distance(&d, result, geometry[0], 0.5 * (P[1] + P[2]), routine)) return false;
    return within_linear(d) && REL__close_points(P[1], P[2]);
}

// The view vector of a silhouette surface at p.
vector view_at(node* silhouette, vector p)
{
    const auto* s = reinterpret_cast<const SILH_SURF_s*>(silhouette);
    return s->from_infinity ? s->eye : p - s->eye;
}

}  // namespace

// ---------------------------------------------------------------- evaluators

REL_external REL_impl_impl_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void*, int degree)
{
    return one_parametric(ws, header, unknowns, geometry, degree, implicit_kind::distance, implicit_kind::distance,
                          "REL_impl_impl_parm_evals");
}

REL_external REL_bb_bb_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                  void*, int degree)
{
    return one_parametric(ws, header, unknowns, geometry, degree, implicit_kind::blend_bound,
                          implicit_kind::blend_bound, "REL_bb_bb_parm_evals");
}

REL_external REL_impl_bb_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                    node** geometry, void*, int degree)
{
    return one_parametric(ws, header, unknowns, geometry, degree, implicit_kind::distance,
                          implicit_kind::blend_bound, "REL_impl_bb_parm_evals");
}

REL_external REL_impl_parm_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void*, int degree)
{
    return two_parametric(ws, header, unknowns, geometry, degree, implicit_kind::distance,
                          "REL_impl_parm_parm_evals");
}

REL_external REL_bb_parm_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                    node** geometry, void*, int degree)
{
    return two_parametric(ws, header, unknowns, geometry, degree, implicit_kind::blend_bound,
                          "REL_bb_parm_parm_evals");
}

REL_external REL_parm_parm_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void*, int degree)
{
    const int n = degree >= REL_function && degree <= REL_second ? degree + 1 : 1;
    for (int e = 0; e < 3; ++e) ws->derivative_order[e] = n;
    for (int e = 0; e < 3; ++e)
        if (!REL__calc_su_derivs(ws, unknowns, 2 * e, geometry, e)) {
            report("REL_parm_parm_parm_evals", "Failure in QSU_svec_at_parms");
            return REL_fail;
        }
    const vector P0 = ws->slots[0][0];
    const vector a = P0 - ws->slots[1][0];
    const vector b = P0 - ws->slots[2][0];
    const double residues[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    for (int i = 0; i < 6; ++i) ws->residues[i] = residues[i];
    if (degree == REL_function) return REL_proceed_normally;

    vector derivatives[6];
    for (int e = 0; e < 3; ++e) {
        derivatives[2 * e] = ws->slots[e][1];
        derivatives[2 * e + 1] = ws->slots[e][v_index(n)];
    }
    REL__apply_hold_rule(header, derivatives);
    double rows[6][6] = {};
    for (int j = 0; j < 6; ++j) {
        // Entity 0 appears in both differences, entity 1 in the first and
        // entity 2 in the second, each with a minus sign.
        const int e = j / 2;
        const vector c = e == 0 ? derivatives[j] : -derivatives[j];
        for (int half = 0; half < 2; ++half) {
            if (e == 2 - half) continue;
            rows[3 * half][j] = c.x;
            rows[3 * half + 1][j] = c.y;
            rows[3 * half + 2][j] = c.z;
        }
    }
    for (int i = 0; i < 6; ++i) REL__write_jacobian_row(ws, header, i, rows[i]);
    return REL_proceed_normally;
}

REL_external REL_impl_silh_parm_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void*, int degree)
{
    const char* routine = "REL_impl_silh_parm_evals";
    const int n = degree >= REL_function && degree <= REL_second ? degree + 1 : 1;
    if (!parametric_third(ws, unknowns, geometry, n, routine)) return REL_fail;
    const vector* slot = ws->slots[2];
    const vector P = slot[0];
    const vector Su = slot[1];
    const vector Sv = slot[v_index(n)];
    ws->slots[0][0] = null_vector;
    ws->slots[1][0] = P;

    double d = NULL_DOUBLE;
    vector g = null_vector;
    if (distance_at(&d, &g, geometry[0], P, reading::unknown_code_fails) != answer::full) {
        report(routine, "QSU_distance failure");
        return REL_fail;
    }
    set_foot(ws, 0, P, d, g, 1.0, g);
    const vector V = view_at(geometry[1], P);
    ws->residues[0] = dot(cross(Su, Sv), V);
    ws->residues[1] = d;
    if (degree == REL_function) return REL_proceed_normally;

    const vector Suu = slot[2], Suv = slot[n + 2], Svv = slot[2 * n + 1];
    double* J = ws->jacobian;
    J[0] = dot(cross(Suu, Sv) + cross(Su, Suv), V);
    J[1] = dot(cross(Suv, Sv) + cross(Su, Svv), V);
    J[2] = dot(g, Su);
    J[3] = dot(g, Sv);
    return REL_proceed_normally;
}

// ---------------------------------------------------------------- checkers

bool REL_impl_impl_parm_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                              node** geometry, void*, int)
{
    svec* out = outputs_of(second_output);
    const vector* P = ws->previous_points;
    QCU_set_svec(&out[0], geometry[0], P[0], NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[1], geometry[1], P[1], NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[2], geometry[2], P[2], unknowns[0], unknowns[1]);
    return impl_impl_parm_tests(result, ws, geometry, "REL_impl_impl_parm_check");
}

bool REL_impl_parm_parm_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                              node** geometry, void*, int)
{
    svec* out = outputs_of(second_output);
    const vector* P = ws->previous_points;
    QCU_set_svec(&out[0], geometry[0], P[0], NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[1], geometry[1], P[1], unknowns[0], unknowns[1]);
    QCU_set_svec(&out[2], geometry[2], P[2], unknowns[2], unknowns[3]);
    return impl_parm_parm_tests(result, ws, geometry, "REL_impl_parm_parm_check");
}

bool REL_parm_parm_parm_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                              node** geometry, void*, int)
{
    svec* out = outputs_of(second_output);
    for (int e = 0; e < 3; ++e)
        QCU_set_svec(&out[e], geometry[e], ws->previous_points[e], unknowns[2 * e], unknowns[2 * e + 1]);
    return all_close(ws);
}

bool REL_impl_silh_parm_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                              node** geometry, void*, int)
{
    svec* out = outputs_of(second_output);
    const vector P2 = ws->previous_points[2];
    QCU_set_svec(&out[0], geometry[0], P2, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[1], geometry[1], P2, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[2], geometry[2], P2, unknowns[0], unknowns[1]);
    if (any_null(ws)) return false;
    const int n = ws->derivative_order[2];
    const vector* slot = ws->slots[2];
    const double silhouette = dot(cross(slot[1], slot[v_index(n)]), view_at(geometry[1], P2));
    if (usable_gradient(ws, 0))
        return REL__close_points(ws->previous_points[0], P2) && within_linear(silhouette);
    double d = NULL_DOUBLE;
    char side = 0;
    const int status = QSU_distance(&side, &d, nullptr, nullptr, geometry[0], P2, 0, NULL_DOUBLE);
    if (status != 0 || !within_linear(d) || !within_linear(silhouette)) {
        *result = REL_gen_fail;
        return false;
    }
    return true;
}

// ===========================================================================
// Skew-offset members: a parametric surface replaced by its skew offset,
// the surface moved by the offset distance along the unit part of its
// normal perpendicular to the skew direction, which is the normal of
// entity 0, a plane. Foot points of implicit entities lie at minus the
// distance along the unit gradient.
// ===========================================================================

namespace {

// The skew direction can only be read from a plane.
bool skew_source(node** geometry, const char* routine)
{
    if (geometry[0] != nullptr && DS_node_type(geometry[0]) == PLANE_nt) return true;
    report(routine, "Failure in QSU_svec_at_parms");
    return false;
}

// The surface point of entity e at (u, v) into `out`; false (reported,
// the result set to `REL_gen_fail`) when the surface cannot be evaluated.
bool surface_output(svec* out, int* result, node* surface, double u, double v, const char* routine)
{
    svec s{};
    vector point = null_vector;
    const int status = u == NULL_DOUBLE || v == NULL_DOUBLE
                           ? 1
                           : QSU_svec_at_parms(&s, &point, 0, 0, u, v, surface, true, false);
    if (status == 1 || vector_is_null(point)) {
        QCU_set_svec(out, surface, null_vector, u, v);
        report(routine, "QSU failed to verify REL success");
        *result = REL_gen_fail;
        return false;
    }
    QCU_set_svec(out, surface, point, u, v);
    return true;
}

}  // namespace

REL_external REL_impl_impl_skoff_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void* relation_data, int degree)
{
    const char* routine = "REL_impl_impl_skoff_evals";
    ws->derivative_order[0] = 0;
    ws->derivative_order[1] = 0;
    ws->derivative_order[2] = 1;
    const double offset = static_cast<const double*>(relation_data)[0];
    if (!skew_source(geometry, routine)) return REL_fail;
    if (!REL__calc_skoff_derivs(ws, unknowns, 0, geometry, 2, geometry[0], offset)) {
        report(routine, "Failure in QSU_svec_at_parms");
        return REL_fail;
    }
    const vector O = ws->slots[2][0];
    const vector Ou = ws->slots[2][1];
    const vector Ov = ws->slots[2][2];
    ws->slots[0][0] = null_vector;
    ws->slots[1][0] = null_vector;

    double d[2] = {NULL_DOUBLE, NULL_DOUBLE};
    vector g[2] = {null_vector, null_vector};
    const answer a[2] = {distance_at(&d[0], &g[0], geometry[0], O, reading::failure_code_fails),
                         distance_at(&d[1], &g[1], geometry[1], O, reading::failure_code_fails)};
    return two_implicit_result(ws, header, degree, a, d, g, O, Ou, Ov, -1.0, routine);
}

REL_external REL_impl_skoff_skoff_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                        node** geometry, void* relation_data, int degree)
{
    const char* routine = "REL_impl_skoff_skoff_evals";
    const int n = degree == REL_function ? 0 : 1;
    ws->derivative_order[0] = 0;
    ws->derivative_order[1] = n;
    ws->derivative_order[2] = n;
    const double* offsets = static_cast<const double*>(relation_data);
    if (!skew_source(geometry, routine)) return REL_fail;
    if (!REL__calc_skoff_derivs(ws, unknowns, 0, geometry, 1, geometry[0], offsets[0]) ||
        !REL__calc_skoff_derivs(ws, unknowns, 2, geometry, 2, geometry[0], offsets[1])) {
        report(routine, "Failure in QSU_svec_at_parms");
        return REL_fail;
    }
    const vector O1 = ws->slots[1][0];
    const vector O2 = ws->slots[2][0];
    const vector M = 0.5 * (O1 + O2);
    ws->slots[0][0] = null_vector;

    double d = NULL_DOUBLE;
    vector g = null_vector;
    const answer a = distance_at(&d, &g, geometry[0], M, reading::unknown_code_fails);
    if (a == answer::failed) {
        report(routine, "QSU failure");
        return REL_fail;
    }
    point_match_residues(ws, O1 - O2, d);
    if (a == answer::value_only) return REL_function_only;

    set_foot(ws, 0, M, d, g, -1.0, MAT_normalise_scaled(g));
    if (degree != REL_function) {
        const vector derivatives[4] = {ws->slots[1][1], ws->slots[1][2], -ws->slots[2][1], -ws->slots[2][2]};
        point_match_rows(ws, header, derivatives, g);
    }
    return REL_proceed_normally;
}

bool REL_impl_impl_skoff_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                               node** geometry, void*, int)
{
    const char* routine = "REL_impl_impl_skoff_check";
    svec* out = outputs_of(second_output);
    const vector* P = ws->previous_points;
    QCU_set_svec(&out[0], geometry[0], P[0], NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&out[1], geometry[1], P[1], NULL_DOUBLE, NULL_DOUBLE);
    // The caller reads the surface point under the offset whatever the
    // result, so it is always filled; an answer is never yes without it.
    if (!surface_output(&out[2], result, geometry[2], unknowns[0], unknowns[1], routine)) return false;
    return impl_impl_parm_tests(result, ws, geometry, routine);
}

bool REL_impl_skoff_skoff_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                                node** geometry, void*, int)
{
    const char* routine = "REL_impl_skoff_skoff_check";
    svec* out = outputs_of(second_output);
    QCU_set_svec(&out[0], geometry[0], ws->previous_points[0], NULL_DOUBLE, NULL_DOUBLE);
    if (!surface_output(&out[1], result, geometry[1], unknowns[0], unknowns[1], routine)) {
        QCU_set_svec(&out[2], geometry[2], null_vector, unknowns[2], unknowns[3]);
        return false;
    }
    if (!surface_output(&out[2], result, geometry[2], unknowns[2], unknowns[3], routine)) return false;
    return impl_parm_parm_tests(result, ws, geometry, routine);
}
