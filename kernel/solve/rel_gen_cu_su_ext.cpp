// REL_GEN_CU_SU_EXT: the curve/surface relations of the general solver:
// the closest points of a curve C(t) and a surface S(u, v) (or a ruled
// surface built on a second curve), and the point where a curve meets an
// implicit surface.
//
// Invariants:
// - with D = S - C the residues -D.C', D.S_u, D.S_v vanish together where
//   C - S is perpendicular to the curve and to both surface tangents, so a
//   crossing point (D = 0) is a solution;
// - the Jacobian is their exact derivative over the free unknowns.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

namespace {

constexpr const char* file_label = "REL_GEN_CU_SU_EXT";

int order_of(int degree) { return degree >= REL_function && degree <= REL_second ? degree + 1 : 0; }

using surface_filler = bool (*)(REL_gen_workspace* ws, const double* unknowns, node** geometry);

bool fill_surface(REL_gen_workspace* ws, const double* unknowns, node** geometry)
{
    return REL__calc_su_derivs(ws, unknowns, 1, geometry, 1);
}

bool fill_ruled(REL_gen_workspace* ws, const double* unknowns, node** geometry)
{
    return calc_ruled_derivs(ws, unknowns, 1, geometry, 1);
}

REL_external closest_points(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                            int degree, surface_filler fill, const char* routine)
{
    const int n = order_of(degree);
    ws->derivative_order[0] = n;
    ws->derivative_order[1] = n;
    if (!REL__calc_cu_derivs(ws, unknowns, 0, geometry, 0) || !fill(ws, unknowns, geometry)) {
        ERR_report("REL", file_label, routine, ERR_warning, 0, "Failure in QSU_svec_at_parms");
        return REL_fail;
    }
    const vector* c = ws->slots[0];
    const vector* s = ws->slots[1];
    const vector C1 = c[1];
    const vector Su = s[1];
    const vector Sv = s[n + 1];
    const vector D = s[0] - c[0];
    ws->residues[0] = -dot(D, C1);
    ws->residues[1] = dot(D, Su);
    ws->residues[2] = dot(D, Sv);
    if (degree == REL_function) return REL_proceed_normally;

    const vector derivatives[3] = {C1, Su, Sv};
    REL__apply_hold_rule(header, derivatives);

    const vector C2 = c[2];
    const vector Suu = s[2], Suv = s[n + 2], Svv = s[2 * n + 1];
    const double cu = -dot(C1, Su);
    const double cv = -dot(C1, Sv);
    const double uv = dot(Su, Sv) + dot(D, Suv);
    const double rows[3][3] = {
        {dot(C1, C1) - dot(D, C2), cu, cv},
        {cu, dot(Su, Su) + dot(D, Suu), uv},
        {cv, uv, dot(Sv, Sv) + dot(D, Svv)},
    };
    // Every equation keeps its row over the free columns, as the solver
    // reads E rows of F entries; with an unknown held the step is the
    // least-squares step of all three equations over the other two.
    for (int i = 0; i < 3; ++i) REL__write_jacobian_row(ws, header, i, rows[i]);
    return REL_proceed_normally;
}

}  // namespace

REL_external REL_cu_su_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                   node** geometry, void*, int degree)
{
    return closest_points(ws, header, unknowns, geometry, degree, fill_surface, "REL_cu_su_ortho_evals");
}

REL_external REL_cu_su_ruled_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                   node** geometry, void*, int degree)
{
    return closest_points(ws, header, unknowns, geometry, degree, fill_ruled, "REL_cu_su_ruled_evals");
}

REL_external REL_cu_su_parm_impl_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       node** geometry, void*, int degree)
{
    const char* routine = "REL_cu_su_parm_impl_evals";
    const int n = order_of(degree);
    ws->derivative_order[0] = n;
    ws->derivative_order[1] = n;
    if (degree == REL_second) {
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "Second derivative of function not implemented");
        return REL_fail;
    }
    const auto failure = [&] {
        ERR_report("REL", file_label, routine, ERR_warning, 0,
                   "Failure to deparameterise on curve / get surface distance");
        return REL_fail;
    };
    if (!REL__calc_cu_derivs(ws, unknowns, 0, geometry, 0)) return failure();
    const int asked = degree == REL_first ? 1 : 0;
    char side = 0;
    double d = NULL_DOUBLE;
    vector g = null_vector;
    const int got = QSU_distance(&side, &d, asked == 1 ? &g : nullptr, nullptr, geometry[1], ws->slots[0][0], asked,
                                 NULL_DOUBLE);
    if (got != asked) return failure();
    ws->residues[0] = d;
    if (degree == REL_first) {
        header->free_unknowns = header->unknowns;
        ws->jacobian[0] = dot(g, ws->slots[0][1]);
    }
    return REL_proceed_normally;
}

bool REL_cu_su_ortho_check(void* first_output, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                           node** geometry, void*, int)
{
    const vector* P = ws->previous_points;
    QCU_set_cvec(static_cast<cvec*>(first_output), geometry[0], P[0], unknowns[0]);
    QCU_set_svec(static_cast<svec*>(second_output), geometry[1], P[1], unknowns[1], unknowns[2]);
    return REL__close_points(P[0], P[1]);
}

bool REL_cu_su_ruled_check(void* first_output, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                           node** geometry, void*, int)
{
    const vector* P = ws->previous_points;
    QCU_set_cvec(static_cast<cvec*>(first_output), geometry[0], P[0], unknowns[0]);
    QCU_set_svec(static_cast<svec*>(second_output), nullptr, P[1], unknowns[1], unknowns[2]);
    return true;
}
