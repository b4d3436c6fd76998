// The surface relations of the general relaxation solver: the orthogonal
// projection of a target point onto a surface (and onto the ruled and skew
// offset surfaces derived from a curve or a surface), the coincidence of a
// point with a surface, their checkers, and the wrapper that holds one
// unknown on a parameter boundary.
//
// Invariants:
// - residues are lengths and the Jacobian holds their derivatives with
//   respect to the free unknowns, so that the solver's step (subtracted
//   from the unknowns) moves towards the solution;
// - an unknown whose tangent is degenerate is held (F drops by one) unless
//   both are, in which case nothing is held;
// - a checker fills the caller's svec (and cvec) from the solution and
//   answers yes only for a point it accepts.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* file_label = "REL_GEN_SU_EXT";

// The offset is looked up by node type because `sense` need not sit at the same place in each kind
// of node. The node must be of a type that has such a field.
char sense_of(node* geometry)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return *(reinterpret_cast<const char*>(geometry) + offset);
}

vector target_of(void* relation_data) { return static_cast<REL_su_est_s*>(relation_data)->relax_pvec; }

// The projection residues already contain first derivatives, so their Jacobian needs one order
// more than the degree asked for. A degree outside the range gives order 0.
int ortho_order(int degree) { return degree >= REL_function && degree <= REL_second ? degree + 1 : 0; }

// The index of S_v in a triangular slot of order n.
int v_index(int n) { return n + 1; }

// Writes a derived surface's point and derivatives into a slot of order n
// (1 or 2): P, P_a, [P_aa], P_b, [P_ab, P_bb].
void write_slot(vector* slot, int n, vector p, vector pa, vector pb, vector paa, vector pab, vector pbb)
{
    // The point is stored whatever the order; for an order other than 1 or 2 the remaining entries
    // keep their old contents. Note that P_b moves from index 2 to index 3 between the orders,
    // which is why readers go through `v_index`.
    slot[0] = p;
    if (n < 1 || n > 2) return;
    slot[1] = pa;
    if (n == 1) {
        slot[2] = pb;
        return;
    }
    slot[2] = paa;
    slot[3] = pb;
    slot[4] = pab;
    slot[5] = pbb;
}

using slot_filler = bool (*)(REL_gen_workspace* ws, const double* unknowns, node** geometry);

// The orthogonal projection onto the surface in entity 0's slot: residues
// (R . S_u)/|S_u| and (R . S_v)/|S_v| with R = T - S, and their Jacobian.
REL_external ortho_core(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                        void* relation_data, int degree, slot_filler fill, const char* failure, const char* routine,
                        bool pe_rule)
{
    const int n = ortho_order(degree);
    // The order must be set before `fill` runs, since the fillers read it to decide how many
    // derivatives to compute and where to put them.
    ws->derivative_order[0] = n;
    if (!fill(ws, unknowns, geometry)) {
        ERR_report("REL", file_label, routine, ERR_mild_internal, 0, failure);
        return REL_fail;
    }
    const vector* slot = ws->slots[0];
    const vector S = slot[0];
    const vector Su = slot[1];
    const vector Sv = slot[v_index(n)];
    const vector R = target_of(relation_data) - S;
    // A vanished tangent gets the divisor 1 instead of its own squared length. Its residue then
    // stays close to zero rather than becoming a division by zero.
    const double a = REL__short_vector(Su) ? 1.0 : dot(Su, Su);
    const double b = REL__short_vector(Sv) ? 1.0 : dot(Sv, Sv);
    const double A = std::sqrt(a);
    const double B = std::sqrt(b);
    ws->residues[0] = dot(R, Su) / A;
    ws->residues[1] = dot(R, Sv) / B;
    // A function-only evaluation stops here: the slot holds no second derivatives, and the
    // header's hold state stays that of the previous evaluation.
    if (degree == REL_function) return REL_proceed_normally;

    // The hold state is rebuilt on each evaluation, because a tangent that was degenerate at the
    // last point may be proper at this one. If both unknowns end up held the solver would have
    // nothing to move, so both are released.
    header->free_unknowns = header->unknowns;
    header->some_held = false;
    REL__hold_if_degenerate(header, Su, 0);
    REL__hold_if_degenerate(header, Sv, 1);
    if (header->free_unknowns == header->unknowns - 2) {
        header->some_held = false;
        for (bool& h : header->held) h = false;
        header->free_unknowns = header->unknowns;
    }

    // In the triangular layout the entries without v come first (n + 1 of them), then those with
    // one v (n of them). S_uv is therefore at n + 2 and S_vv at 2n + 1, which for order 2 gives 4
    // and 5.
    const vector Suu = slot[2];
    const vector Suv = slot[n + 2];
    const vector Svv = slot[2 * n + 1];
    // These four factors come from differentiating the divisors |S_u| and |S_v|; without them the
    // Jacobian would treat the tangent lengths as constant.
    const double p = dot(Su, Suu) / a;
    const double q = dot(Su, Suv) / a;
    const double q2 = dot(Sv, Suv) / b;
    const double p2 = dot(Sv, Svv) / b;
    const double uv = dot(Su, Sv);
    // For the plane S = (u, v, 0), target (3, 4, 0) and start (0, 0), the residues are 3 and 4 and
    // the Jacobian is minus the identity. The step is (-3, -4), and subtracting it lands on (3, 4)
    // at once.
    const double f0u = (dot(R, Suu - p * Su) - a) / A;
    const double f0v = (dot(R, Suv - q * Su) - uv) / A;
    const double f1u = (dot(R, Suv - q2 * Sv) - uv) / B;
    const double f1v = (dot(R, Svv - p2 * Sv) - b) / B;

    double* J = ws->jacobian;
    if (header->held[0]) {
        J[0] = f1u;
        J[1] = f1v;
    } else if (header->held[1]) {
        J[0] = f0u;
        J[1] = f0v;
    } else {
        // With parallel tangents and a small R the full matrix has determinant near |S_u||S_v| -
        // |S_u||S_v| = 0. Dropping the off-diagonal entries leaves two independent equations, each
        // with its own divisor. The squared cross product is compared so that the test depends on
        // the angle and not on the tangent lengths.
        bool parallel = false;
        if (pe_rule && DS_node_type(geometry[0]) == PE_SURF_nt) {
            const vector zu = REL__zeroed(Su);
            const vector zv = REL__zeroed(Sv);
            const vector X = REL__zeroed(cross(zu, zv));
            parallel = dot(X, X) <= RES_angular_squared() * dot(zu, zu) * dot(zv, zv);
        }
        J[0] = f0u;
        J[1] = parallel ? 0.0 : f0v;
        J[2] = parallel ? 0.0 : f1u;
        J[3] = f1v;
    }
    return REL_proceed_normally;
}

bool fill_surface(REL_gen_workspace* ws, const double* unknowns, node** geometry)
{
    return REL__calc_su_derivs(ws, unknowns, 0, geometry, 0);
}

bool fill_ruled(REL_gen_workspace* ws, const double* unknowns, node** geometry)
{
    return calc_ruled_derivs(ws, unknowns, 0, geometry, 0);
}

bool fill_skoff(REL_gen_workspace* ws, const double* unknowns, node** geometry)
{
    // The offset distance travels in the x coordinate of a point node, so geometry[2] must be a
    // point, and geometry[1] the plane whose normal gives the direction.
    const double distance = reinterpret_cast<POINT_s*>(geometry[2])->pvec.x;
    return REL__calc_skoff_derivs(ws, unknowns, 0, geometry, 0, geometry[1], distance);
}

// The five acceptance rules of an orthogonal foot: R = T - P short, a
// degenerate tangent, R orthogonal to both tangents within RES_linear or
// within the angular precision.
bool orthogonal_enough(vector R, vector Su, vector Sv)
{
    if (REL__short_vector(R)) return true;
    if (REL__short_vector(Su) || REL__short_vector(Sv)) return true;
    const double tol2 = RES_linear_squared();
    const double ru = dot(R, Su);
    const double rv = dot(R, Sv);
    // Comparing squares keeps the meaning "the part of R along the tangent is at most RES_linear"
    // without a root or a division.
    if (ru * ru <= tol2 * dot(Su, Su) && rv * rv <= tol2 * dot(Sv, Sv)) return true;
    const vector zr = REL__zeroed(R);
    const vector zu = REL__zeroed(Su);
    const vector zv = REL__zeroed(Sv);
    // The angular test grows with the distance to the target: for an R of length 1000 it allows a
    // tangential part of 1000 times RES_angular, where the test on lengths alone could refuse a
    // sound foot.
    const double zru = dot(zr, zu);
    const double zrv = dot(zr, zv);
    const double ang2 = RES_angular_squared();
    return zru * zru <= ang2 * dot(zr, zr) * dot(zu, zu) && zrv * zrv <= ang2 * dot(zr, zr) * dot(zv, zv);
}

bool ortho_check(void* second_output, double* unknowns, REL_gen_workspace* ws, node** geometry,
                 void* relation_data, int flag)
{
    // The output is filled before the test, so the caller has the point even when the foot is
    // refused. Any flag other than `REL_orthogonal` accepts it without looking at the tangents.
    const vector P = ws->previous_points[0];
    QCU_set_svec(static_cast<svec*>(second_output), geometry[0], P, unknowns[0], unknowns[1]);
    if (flag != REL_orthogonal) return true;
    const int n = ws->derivative_order[0];
    return orthogonal_enough(target_of(relation_data) - P, ws->slots[0][1], ws->slots[0][v_index(n)]);
}

// The unit normal N of a surface and its derivatives from the surface's
// first and second derivatives; false where no normal can be had.
bool normal_and_derivatives(vector* N, vector* Nu, vector* Nv, node* surface, const vector* d, double u, double v)
{
    // Expects the order 2 triangular layout; any other order would put S_v and S_uu in the wrong
    // places.
    const vector S = d[0], Su = d[1], Suu = d[2], Sv = d[3], Suv = d[4], Svv = d[5];
    const bool reversed = sense_of(surface) == '-';
    const bool u_degenerate = REL__short_vector(Su);
    const bool v_degenerate = REL__short_vector(Sv);
    if (u_degenerate && v_degenerate) return false;
    if (!u_degenerate && !v_degenerate) {
        const vector X = cross(Su, Sv);
        const double X2 = dot(X, X);
        // Proper but parallel tangents (a fold) have no normal either.
        if (X2 <= RES_angular_squared() * dot(Su, Su) * dot(Sv, Sv) || X2 == 0.0) return false;
        const double L = std::sqrt(X2);
        // The product rule for X = S_u x S_v. Below, the part of X_u along X is removed before
        // scaling, because a unit vector can only change at right angles to itself.
        const vector Xu = cross(Suu, Sv) + cross(Su, Suv);
        const vector Xv = cross(Suv, Sv) + cross(Su, Svv);
        *N = MAT_normalise_scaled(X);
        *Nu = (1.0 / L) * (Xu - (dot(X, Xu) / X2) * X);
        *Nv = (1.0 / L) * (Xv - (dot(X, Xv) / X2) * X);
        // A reversed surface turns the derivatives together with the normal; turning N alone would
        // make offsets and their tangents disagree.
        if (reversed) {
            *N = -*N;
            *Nu = -*Nu;
            *Nv = -*Nv;
        }
        return true;
    }
    // With one tangent gone the cross product gives no direction, so the normal is asked of
    // `QSU_normal`. Status 2 or a null vector both count as having no normal.
    svec s{};
    QCU_set_svec(&s, surface, S, u, v);
    const int status = QSU_normal(N, &s, false);
    if (status == 2 || vector_is_null(*N)) return false;
    if (v_degenerate) {
        vector K = cross(MAT_normalise(Su), Suv);
        if (reversed) K = -K;
        *Nu = K - dot(*N, K) * *N;
        *Nv = {0.0, 0.0, 0.0};
    } else {
        vector K = cross(Suu, MAT_normalise(Sv));
        if (reversed) K = -K;
        *Nu = {0.0, 0.0, 0.0};
        *Nv = K - dot(*N, K) * *N;
    }
    return true;
}

}  // namespace

REL_external REL_su_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree)
{
    return ortho_core(ws, header, unknowns, geometry, relation_data, degree, fill_surface,
                      "Failure in QSU_svec_at_parms", "REL_su_ortho_evals", true);
}

REL_external REL_su_ruled_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree)
{
    return ortho_core(ws, header, unknowns, geometry, relation_data, degree, fill_ruled,
                      "Failure in calc_ruled_derivs", "REL_su_ruled_evals", false);
}

REL_external REL_su_skoff_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree)
{
    return ortho_core(ws, header, unknowns, geometry, relation_data, degree, fill_skoff,
                      "Failure in REL__calc_skoff_derivs", "REL_su_skoff_evals", false);
}

REL_external REL_su_coi_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                              void* relation_data, int degree)
{
    // The order equals the degree here, one less than for a projection, because the residue is the
    // plain difference T - S and contains no derivative.
    const int n = degree >= REL_function && degree <= REL_second ? degree : 0;
    ws->derivative_order[0] = n;
    if (!REL__calc_su_derivs(ws, unknowns, 0, geometry, 0)) {
        ERR_report("REL", file_label, "REL_su_coi_evals", ERR_mild_internal, 0, "Failure in QSU_svec_at_parms");
        return REL_fail;
    }
    const vector* slot = ws->slots[0];
    const vector R = target_of(relation_data) - slot[0];
    ws->residues[0] = R.x;
    ws->residues[1] = R.y;
    ws->residues[2] = R.z;
    if (degree == REL_first || degree == REL_second) {
        header->free_unknowns = header->unknowns;
        const vector Su = slot[1];
        const vector Sv = slot[v_index(n)];
        double* J = ws->jacobian;
        // Three rows of two columns, one row for each coordinate. The signs are negative because
        // the surface point is subtracted from the target.
        J[0] = -Su.x, J[1] = -Sv.x;
        J[2] = -Su.y, J[3] = -Sv.y;
        J[4] = -Su.z, J[5] = -Sv.z;
    }
    return REL_proceed_normally;
}

// Runs the wrapped relation first and then overwrites one equation with "this unknown does not
// move". It relies on two unknowns and two equations, since the matrix indices are written out for
// two columns.
REL_external REL_bdry_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                            void* relation_data, int degree)
{
    auto* data = static_cast<REL_bdry_rel_data*>(relation_data);
    const REL_external result =
        data->callbacks->evals(ws, header, unknowns, geometry, data->relation_data, degree);
    const int c = data->held_index;
    double* r = ws->residues;
    double* J = ws->jacobian;  // two columns
    // A zero residue with a unit row makes the step of the held unknown exactly 0. Outside mode 0
    // the off-diagonal entries are cleared too, which leaves one equation in the other unknown. In
    // mode 0 the second row is always the one replaced, and the selector picks the unknown.
    const auto hold = [&] {
        if (data->mode == 0) {
            r[1] = 0.0;
            J[2] = data->selector[0];
            J[3] = data->selector[1];
        } else if (c == 0) {
            r[0] = 0.0;
            J[0] = 1.0, J[1] = 0.0, J[2] = 0.0;
        } else {
            r[1] = 0.0;
            J[3] = 1.0, J[1] = 0.0, J[2] = 0.0;
        }
    };

    if (header->held[c]) {
        // The wrapped relation had dropped the very unknown that the boundary holds. Counting it
        // as free again restores the two-column matrix that `hold` writes into.
        ++header->free_unknowns;
        // The holding equation now pins the unknown itself, so its column
        // is free again.
        header->held[c] = false;
        if (header->free_unknowns >= header->unknowns) header->some_held = false;
        // With one column the second row's entry is J[1]; with two columns its place is J[3]. It
        // must be moved before `hold` clears J[1], or the remaining equation would be lost.
        if (data->mode != 0 && c == 0) J[3] = J[1];
        // The remaining case below, with `some_held` set, is the other unknown being degenerate
        // while this one sits on its bound. No movement is left, so both residues and the
        // one-column matrix are cleared.
        hold();
    } else if (header->some_held) {
        r[0] = 0.0;
        r[1] = 0.0;
        J[0] = 0.0;
        J[1] = 0.0;
    } else {
        hold();
    }
    return result;
}

bool REL_su_coi_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws, node** geometry,
                      void* relation_data, int)
{
    // The distance is measured from the solver's recorded point, and the flag plays no part: a
    // coincidence is accepted only when that point meets the target.
    const vector P = ws->previous_points[0];
    QCU_set_svec(static_cast<svec*>(second_output), geometry[0], P, unknowns[0], unknowns[1]);
    return REL__short_vector(target_of(relation_data) - P);
}

bool REL_su_ortho_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                        node** geometry, void* relation_data, int flag)
{
    return ortho_check(second_output, unknowns, ws, geometry, relation_data, flag);
}

bool REL_su_skoff_check(void*, void* second_output, int*, double* unknowns, REL_gen_workspace* ws,
                        node** geometry, void* relation_data, int flag)
{
    return ortho_check(second_output, unknowns, ws, geometry, relation_data, flag);
}

bool REL_su_ruled_check(void* first_output, void* second_output, int* result, double* unknowns,
                        REL_gen_workspace* ws, node** geometry, void* relation_data, int flag)
{
    auto* c = static_cast<cvec*>(first_output);
    auto* s = static_cast<svec*>(second_output);
    const int status = QCU_cvec_at_parm(c, nullptr, 0, unknowns[0], geometry[0]);
    // The chain must run in this order: curve point, then its point on the surface, then that
    // point's parameters. The surface output thus describes the base surface, while the
    // orthogonality test below uses the point of the derived ruled surface.
    const bool found = (status == 0 || status == 3) && QCS_svec_from_cvec(s, geometry[1], c) != 2 &&
                       QSU_parameterise_svec(s) != 2;
    if (!found) return test_initial_ruled(c, s, nullptr, result, relation_data, geometry);
    if (flag != REL_orthogonal) return true;
    const int n = ws->derivative_order[0];
    return orthogonal_enough(target_of(relation_data) - ws->previous_points[0], ws->slots[0][1],
                             ws->slots[0][v_index(n)]);
}

bool test_initial_ruled(cvec* c, svec* s, void*, int* result, void* relation_data, node** geometry)
{
    // Reads the estimate as it was given, not the unknowns of the failed solve. The outputs are
    // overwritten even when the rescue fails; the result code changes only on success.
    const auto* estimate = static_cast<const REL_su_est_s*>(relation_data);
    const int status = QCU_cvec_at_parm(c, nullptr, 0, estimate->parms[0], geometry[0]);
    if (status != 0 && status != 3) return false;
    if (QCS_svec_from_cvec(s, geometry[1], c) == 2) return false;
    if (QSU_parameterise_svec(s) == 2) return false;
    // Only an estimate that is itself a solution rescues the failed solve.
    if (!REL__short_vector(estimate->relax_pvec - s->pvec)) return false;
    ERR_report("REL", file_label, "test_initial_ruled", ERR_warning, 0,
               "REL failed but estimate parms give valid solution");
    *result = REL_gen_converged_normally;
    return true;
}

bool calc_ruled_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity)
{
    const int n = ws->derivative_order[entity];
    node* curve = geometry[entity];
    node* surface = geometry[entity + 1];
    const double t = unknowns[index];
    const double s = unknowns[index + 1];

    cvec c{};
    vector C[4] = {null_vector, null_vector, null_vector, null_vector};
    // No more than the third derivative is asked for, as `C` has room for the point and three
    // derivatives.
    const int curve_order = n < 3 ? n : 3;
    int status = QCU_cvec_at_parm(&c, C, curve_order, t, curve);
    if ((status != 0 && status != 3) || vector_is_null(C[0])) {
        // A solver step can carry t past the end of the curve. For an end classed 2 the curve is
        // then evaluated at that end: with a range of 0 to 1 and t = 1.2 it is taken at 1. The
        // failed call is repeated only in this case; otherwise the evaluation fails.
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        double end = NULL_DOUBLE;
        if (space.start == 2 && t < space.range.low)
            end = space.range.low;
        else if (space.end == 2 && t > space.range.high)
            end = space.range.high;
        if (end == NULL_DOUBLE) return false;
        status = QCU_cvec_at_parm(&c, C, curve_order, end, curve);
        if ((status != 0 && status != 3) || vector_is_null(C[0])) return false;
    }

    // Even a bare point needs the gradient G, as it is the direction of the ruling; the matrix H
    // is needed only for derivatives. `QSU_distance` must deliver exactly the order asked for.
    const int asked = n != 0 ? 2 : 1;
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector G = null_vector;
    double H[9];
    if (QSU_distance(&exact, &distance, &G, asked == 2 ? H : nullptr, surface, C[0], asked, NULL_DOUBLE) != asked)
        return false;

    // The surface is ruled: t runs along the curve and s along the distance gradient. If C(t) =
    // (1, 0, 0), G = (0, 0, 1) and s = 2, the point is (1, 0, 2).
    const vector P = C[0] + s * G;
    if (n == 0 || n > 2) {
        ws->slots[entity][0] = P;
        return true;
    }
    // H is the derivative of G, so G changes along the curve by H C'. That vector is also the
    // mixed derivative, and the second derivative in s is zero because P is linear in s.
    const vector HC1 = MAT_matrix_times_vector(H, C[1]);
    const vector Pt = C[1] + s * HC1;
    if (n == 1) {
        write_slot(ws->slots[entity], 1, P, Pt, G, {}, {}, {});
        return true;
    }
    // H is taken as constant along the curve here, so no third derivatives of the distance are
    // needed.
    const vector Ptt = C[2] + s * MAT_matrix_times_vector(H, C[2]);
    write_slot(ws->slots[entity], 2, P, Pt, G, Ptt, HC1, {0.0, 0.0, 0.0});
    return true;
}

bool REL__calc_skoff_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity,
                            node* direction, double distance)
{
    const int n = ws->derivative_order[entity];
    node* surface = geometry[entity];
    const double u = unknowns[index];
    const double v = unknowns[index + 1];
    svec sv{};
    vector d[6];
    for (vector& x : d) x = null_vector;
    // Second derivatives are always requested, even for a bare point, because
    // `normal_and_derivatives` reads the whole order 2 array.
    const int status = QSU_svec_at_parms(&sv, d, 2, 2, u, v, surface, true, false);
    if ((status != 0 && status != 2) || vector_is_null(d[0])) return false;

    vector N{}, Nu{}, Nv{};
    if (!normal_and_derivatives(&N, &Nu, &Nv, surface, d, u, v)) return false;

    const vector D = reinterpret_cast<PLANE_s*>(direction)->normal;
    // The offset direction is the surface normal flattened into the plane at right angles to D,
    // which must be a unit vector. With N = (0.6, 0, 0.8) and D = (0, 0, 1), Q is (0.6, 0, 0), and
    // a distance of 2 moves the point by (2, 0, 0).
    const vector Q = N - dot(N, D) * D;
    const vector Qu = Nu - dot(Nu, D) * D;
    const vector Qv = Nv - dot(Nv, D) * D;
    // Where the normal runs along D the flattened vector vanishes and there is no direction to
    // offset in. Stopping here also keeps the divisions by L below away from zero.
    if (REL__short_vector(Q)) return false;
    const double L = std::sqrt(dot(Q, Q));
    const vector Qh = (1.0 / L) * Q;
    const vector Qhu = (1.0 / L) * (Qu - dot(Qh, Qu) * Qh);
    const vector Qhv = (1.0 / L) * (Qv - dot(Qh, Qv) * Qh);

    const vector P = d[0] + distance * Qh;
    if (n == 0 || n > 2) {
        ws->slots[entity][0] = P;
        return true;
    }
    const vector Pu = d[1] + distance * Qhu;
    const vector Pv = d[3] + distance * Qhv;
    if (n == 1) {
        write_slot(ws->slots[entity], 1, P, Pu, Pv, {}, {}, {});
        return true;
    }
    const double a = dot(Q, Qu);
    const double b = dot(Q, Qv);
    const double L2 = L * L;
    const double k = distance / (L2 * L);
    // Only Q and its first derivatives enter; the second derivatives of Q would call for third
    // derivatives of the surface.
    const vector Puu = d[2] + k * ((3.0 * a * a / L2 - dot(Qu, Qu)) * Q - 2.0 * a * Qu);
    const vector Puv = d[4] + k * ((3.0 * a * b / L2 - dot(Qu, Qv)) * Q - b * Qu - a * Qv);
    const vector Pvv = d[5] + k * ((3.0 * b * b / L2 - dot(Qv, Qv)) * Q - 2.0 * b * Qv);
    write_slot(ws->slots[entity], 2, P, Pu, Pv, Puu, Puv, Pvv);
    return true;
}

// ---------------------------------------------------------------------------
// Projections onto swept and spun surfaces: one equation in the generating
// curve's parameter t; the checkers work out the second surface parameter
// (distance along the sweep, angle about the axis) into the second unknown.
// ---------------------------------------------------------------------------

namespace {

const REL_su_est_s* generated_request(void* relation_data) { return static_cast<const REL_su_est_s*>(relation_data); }

// Strips one offset so that the swept or spun data below can be read. The evaluations in the
// checkers still use the request's own surface, so the offset counts in the accepted point.
node* generated_surface_of(node* surface)
{
    if (DS_node_type(surface) == OFFSET_SURF_nt)
        return reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    return surface;
}

// Evaluates the generating curve into entity 0's slot to the order the
// degree needs; false (reported) on failure.
bool fill_generating_curve(REL_gen_workspace* ws, const double* unknowns, node** geometry, int degree,
                           const char* routine)
{
    // One order above the degree, as in the surface projections: the equation contains C', so its
    // derivative needs C''.
    ws->derivative_order[0] = ortho_order(degree);
    if (REL__calc_cu_derivs(ws, unknowns, 0, geometry, 0)) return true;
    ERR_report("REL", file_label, routine, ERR_mild_internal, 0, "Failure in QSU_svec_at_parms");
    return false;
}

REL_external one_equation(REL_gen_workspace* ws, REL_gen_header* header, int degree, double f, double df)
{
    ws->residues[0] = f;
    if (degree != REL_function) {
        header->free_unknowns = 1;
        header->some_held = false;
        // The single unknown is never held, and flags left from an earlier relation are cleared.
        // The Jacobian is then the one number df.
        header->held[0] = false;
        ws->jacobian[0] = df;
    }
    return REL_proceed_normally;
}

vector across(vector a, vector D) { return a - dot(a, D) * D; }

// The surface at (u, v) with first derivatives into the output svec; the
// derivatives in `d` (point, S_u, S_v).
bool evaluate_generated(svec* out, vector d[3], const REL_su_est_s* request, double u, double v)
{
    return REL__get_svec(out, d, request->surface, u, v, 1, false);
}

bool feet_test(vector R, vector Su, vector Sv)
{
    // A target on the surface passes at once. Otherwise a vanished tangent passes its own test as
    // 0 <= 0, so it neither blocks nor proves the foot.
    if (REL__short_vector(R)) return true;
    const double tol2 = RES_linear_squared();
    const double ru = dot(R, Su), rv = dot(R, Sv);
    return ru * ru <= tol2 * dot(Su, Su) && rv * rv <= tol2 * dot(Sv, Sv);
}

// Checks of the swept and on-axis relations once v is known.
bool check_at(void* second_output, int* result, double* unknowns, void* relation_data, int flag)
{
    const REL_su_est_s* request = generated_request(relation_data);
    auto* s = static_cast<svec*>(second_output);
    vector d[3];
    if (!evaluate_generated(s, d, request, unknowns[0], unknowns[1])) {
        *result = REL_gen_fail;
        // The failure code is set first and stays unless the starting parameters themselves solve
        // the problem, in which case the helper replaces it.
        return test_initial_parms(s, nullptr, result, relation_data, 0);
    }
    if (flag != REL_orthogonal) return true;
    return feet_test(request->relax_pvec - s->pvec, d[1], d[2]);
}

}  // namespace

REL_external REL_su_swept_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                void* relation_data, int degree)
{
    if (!fill_generating_curve(ws, unknowns, geometry, degree, "REL_su_swept_evals")) return REL_fail;
    const REL_su_est_s* request = generated_request(relation_data);
    const vector D = request->plane_normal;
    const vector* C = ws->slots[0];
    // Both vectors are flattened along D, so the distance along the sweep drops out and t alone
    // decides. For C = (t, 0, 0), D = (0, 0, 1), target (3, 5, 7) and t = 0, f is 3 and df is -1,
    // so the step leads to t = 3.
    const vector W = across(request->relax_pvec - C[0], D);
    const vector V = across(C[1], D);
    const double f = dot(W, V);
    const double df = degree == REL_function ? 0.0 : dot(W, across(C[2], D)) - dot(V, V);
    return one_equation(ws, header, degree, f, df);
}

REL_external REL_su_spun_axis_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                    node** geometry, void* relation_data, int degree)
{
    if (!fill_generating_curve(ws, unknowns, geometry, degree, "REL_su_spun_axis_evals")) return REL_fail;
    const vector* C = ws->slots[0];
    const vector R = generated_request(relation_data)->relax_pvec - C[0];
    // The plain foot of the target on the curve: neither axis nor angle enters, and the matching
    // checker sets the angle to zero.
    const double f = dot(R, C[1]);
    const double df = degree == REL_function ? 0.0 : dot(R, C[2]) - dot(C[1], C[1]);
    return one_equation(ws, header, degree, f, df);
}

REL_external REL_su_spun_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                               void* relation_data, int degree)
{
    if (!fill_generating_curve(ws, unknowns, geometry, degree, "REL_su_spun_evals")) return REL_fail;
    const REL_su_est_s* request = generated_request(relation_data);
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(generated_surface_of(request->surface));
    const vector T = request->relax_pvec;
    const vector W = request->plane_normal;
    const vector D = spun->axis;
    const vector* C = ws->slots[0];
    const bool second = degree != REL_function;
    const vector FC = MAT_project_point_on_line(C[0], spun->base, D);
    const vector rho = C[0] - FC;
    const double r = std::sqrt(dot(rho, rho));
    const vector Ca = dot(C[1], D) * D;
    // Splits the curve tangent into its parts along and across the axis. The foot FC moves by the
    // first part and rho by the second, so the radius changes only through `Cp`.
    const vector Cp = C[1] - Ca;
    const vector Cpp = second ? across(C[2], D) : null_vector;
    const double C2D = second ? dot(C[2], D) : 0.0;
    if (r > RES_linear()) {
        // Turns the curve point about the axis into the half-plane of W, which must be a unit
        // vector at right angles to D. A rho of (3, 4, 0) becomes 5 W, so the spin angle leaves
        // the equation.
        const vector Q = FC + r * W;
        const double rc = dot(rho, Cp);
        const vector Q1 = (rc / r) * W + Ca;
        const double f = dot(T - Q, Q1);
        double df = 0.0;
        if (second) {
            // The second derivative of the radius r. With rho = (3, 4, 0), Cp = (1, 0, 0) and no
            // curvature, r' is 0.6 and k is (1 - 9/25) / 5 = 0.128.
            const double k = (dot(Cp, Cp) + dot(rho, Cpp) - rc * rc / (r * r)) / r;
            const vector Q2 = k * W + C2D * D;
            df = dot(T - Q, Q2) - dot(Q1, Q1);
        }
        return one_equation(ws, header, degree, f, df);
    }
    // The profile point is on the axis: its radial direction comes from the
    // profile's sense, reversed at the end_param contact.
    node* profile = reinterpret_cast<node*>(spun->profile);
    double sigma = profile != nullptr && sense_of(profile) == '-' ? -1.0 : 1.0;
    // On the axis rho / r is undefined, so the radius gets the slope of size |Cp| with a chosen
    // sign. With contacts at 0 and 10, t = 9.9 is nearer the end and flips the sign; a tie keeps
    // it.
    const double t = unknowns[0];
    if (spun->start_param == NULL_DOUBLE) {
        sigma = -sigma;
    } else if (spun->end_param != NULL_DOUBLE &&
               std::fabs(t - spun->start_param) > std::fabs(t - spun->end_param)) {
        sigma = -sigma;
    }
    const double cp = std::sqrt(dot(Cp, Cp));
    const vector Q1 = sigma * cp * W + Ca;
    const double f = dot(T - FC, Q1);
    double df = 0.0;
    // The split on `cp` keeps the division away from a vanishing radial speed.
    if (second) {
        const vector Q2 = cp > RES_linear() ? C2D * D + (sigma * dot(Cpp, Cp) / cp) * W
                                            : C2D * D + (sigma * std::fabs(C2D)) * W;
        df = dot(T - FC, Q2) - dot(Q1, Q1);
    }
    return one_equation(ws, header, degree, f, df);
}

bool REL_su_swept_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws, node**,
                        void* relation_data, int flag)
{
    const REL_su_est_s* request = generated_request(relation_data);
    const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(generated_surface_of(request->surface));
    // The surface point is C(u) + v sweep: v is the offset along the sweep
    // over the sweep's squared length (the signed distance for a unit sweep).
    const vector S = swept->sweep;
    // For a sweep of (0, 0, 2) and an offset of (0, 0, 6) this gives 12 / 4 = 3. A zero sweep
    // gives v = 0 instead of a division by zero. The solver had one unknown, but the array must
    // have room for this second one.
    const double SS = dot(S, S);
    unknowns[1] = SS > 0.0 ? dot(request->relax_pvec - ws->previous_points[0], S) / SS : 0.0;
    return check_at(second_output, result, unknowns, relation_data, flag);
}

bool REL_su_spun_axis_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace*, node**,
                            void* relation_data, int flag)
{
    // A point on the axis is equally far from each turned copy of the curve point, so the angle is
    // free and zero serves.
    unknowns[1] = 0.0;
    return check_at(second_output, result, unknowns, relation_data, flag);
}

bool REL_su_spun_check(void*, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws, node**,
                       void* relation_data, int flag)
{
    const REL_su_est_s* request = generated_request(relation_data);
    const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(generated_surface_of(request->surface));
    const vector D = spun->axis;
    const vector W = request->plane_normal;
    const vector P = ws->previous_points[0];
    const vector rho = P - MAT_project_point_on_line(P, spun->base, D);
    auto* s = static_cast<svec*>(second_output);
    const bool off_axis = !REL__short_vector(rho);
    double v = 0.0;
    if (off_axis) {
        // The angle that turns rho onto W about the axis. With D = (0, 0, 1), rho = (1, 0, 0) and
        // W = (0, 1, 0) the arguments are 1 and 0, a quarter turn.
        v = std::atan2(dot(cross(D, rho), W), dot(rho, W));
    } else {
        svec at{};
        vector N;
        if (REL__get_svec(&at, nullptr, request->surface, unknowns[0], 0.0, 0, false) && QSU_normal(&N, &at, false) != 2) {
            // Without a radius, the part of the normal across the axis takes the place of rho: (D
            // x N) x D is exactly that part. If N runs along the axis the angle stays 0.
            const vector X = cross(D, N);
            if (!REL__short_vector(X)) v = std::atan2(dot(X, W), dot(cross(X, D), W));
        }
    }
    // Brings negative angles into the first full turn, so -pi/2 becomes 3 pi/2. Angles within
    // RES_angular of zero are left alone, as otherwise rounding noise just below zero would jump
    // to a full turn.
    if (std::fabs(v) > RES_angular() && v <= 0.0) v += 6.283185307179586;
    unknowns[1] = v;
    vector d[3];
    if (!evaluate_generated(s, d, request, unknowns[0], v)) {
        *result = REL_gen_fail;
        return test_initial_parms(s, nullptr, result, relation_data, 0);
    }
    if (flag != REL_orthogonal) return true;
    const vector R = request->relax_pvec - s->pvec;
    // Off the axis both tangents are tested. On the axis turning does not move the profile point,
    // so R must instead run along the normal: |R x N| / |N| is its sideways part, held to
    // RES_linear.
    if (off_axis) return feet_test(R, d[1], d[2]);
    vector N;
    if (QSU_normal(&N, s, false) == 2) return false;
    if (REL__short_vector(R)) return true;
    const vector c = cross(R, N);
    return dot(c, c) <= RES_linear_squared() * dot(N, N);
}

bool test_initial_parms(svec* s, void*, int* result, void* relation_data, int)
{
    const REL_su_est_s* request = generated_request(relation_data);
    // The point is evaluated into the caller's output before the distance test, so after a false
    // answer `s` may hold the starting point and must not be used.
    if (!REL__get_svec(s, nullptr, request->surface, request->parms[0], request->parms[1], 0, false)) return false;
    if (!REL__short_vector(request->relax_pvec - s->pvec)) return false;
    ERR_report("REL", file_label, "test_initial_parms", ERR_warning, 0,
               "REL failed but estimate parms give valid solution");
    *result = REL_gen_converged_normally;
    return true;
}
