// REL_GEN_TWO_CU_EXT: the apparent intersection of two curves, seen along
// a view direction or from an eye point (relation 3).
//
// Invariant: the residues vanish exactly where the two curve points lie on
// one line of sight; the Jacobian (3 rows of 2) is their exact derivative.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

REL_external REL_cu_cu_view_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                  void* relation_data, int)
{
    ws->derivative_order[0] = 1;
    ws->derivative_order[1] = 1;
    if (!REL__calc_cu_derivs(ws, unknowns, 0, geometry, 0) || !REL__calc_cu_derivs(ws, unknowns, 1, geometry, 1)) {
        ERR_report("REL", "REL_GEN_TWO_CU_EXT", "REL_cu_cu_view_evals", ERR_mild_internal, 0,
                   "Failure in QCU_cvec_at_parms");
        return REL_fail;
    }
    const auto* view = static_cast<const REL_cu_cu_view_data*>(relation_data);
    const vector C1 = ws->slots[0][0], T1 = ws->slots[0][1];
    const vector C2 = ws->slots[1][0], T2 = ws->slots[1][1];
    vector r{}, a{}, b{};
    if (view->parallel) {
        const vector V = view->V;
        r = cross(C1 - C2, V);
        a = cross(T1, V);
        b = -cross(T2, V);
    } else {
        const vector A1 = C1 - view->V;
        const vector A2 = C2 - view->V;
        r = cross(A1, A2);
        a = cross(T1, A2);
        b = cross(A1, T2);
    }
    ws->residues[0] = r.x;
    ws->residues[1] = r.y;
    ws->residues[2] = r.z;
    header->free_unknowns = header->unknowns;
    double* J = ws->jacobian;
    J[0] = a.x, J[1] = b.x;
    J[2] = a.y, J[3] = b.y;
    J[4] = a.z, J[5] = b.z;
    return REL_proceed_normally;
}
