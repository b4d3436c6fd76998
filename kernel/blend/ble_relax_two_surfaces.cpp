// Moving a blend point, within a tolerance, onto the curve where two
// surfaces meet or onto a given curve, and the bound of a blended edge
// beyond whose cross-section a point lies.
//
// Kept true: the point left is within the tolerance of where it was; a
// true answer means it lies on both surfaces (or on the curve); a null or
// tiny tolerance switches the move off; the bound made for a point beyond
// a blended edge's cross-section is deleted on every way out. Nothing
// reports.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

bool is_blended_edge(const node* s) { return s != nullptr && DS_node_type(s) == BLENDED_EDGE_nt; }

bool within(vector a, vector b, double t) { return BLE__coincide(a, b, t); }

double distance(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return std::sqrt(dot(d, d));
}

// Step 2: the point onto the curve.
bool relax_onto_curve(vector* P, node* curve, double t)
{
    cvec on{};
    if (curve != nullptr && COI_pvec_curve_apprx(&on, *P, curve, t, true)) {
        *P = on.pvec;
        return true;
    }
    if (curve == nullptr || DS_node_type(curve) != B_CURVE_nt) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    if (space.start != 1 || space.end != 1) return false;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, *P);
    cvec relaxed{};
    int code = 0;
    if (!REL_to_curve(&relaxed, &code, 0, &estimate, 0) || !within(relaxed.pvec, *P, t)) return false;
    *P = relaxed.pvec;
    return true;
}

// Step 7: the middle point corrected onto the bound of the one blended
// edge beyond whose cross-section it lies; M when there is none.
vector corrected_beyond_blend(vector P, vector M, const svec& on_1, const svec& on_2, node* s1, node* s2, double t)
{
    if (is_blended_edge(s1) == is_blended_edge(s2)) return M;
    const bool first_is_blend = is_blended_edge(s1);
    svec on_blend = first_is_blend ? on_1 : on_2;
    node* other = first_is_blend ? s2 : s1;
    BLEND_BOUND_s* bound = nullptr;
    node* support = nullptr;
    if (!BLE_bound_beyond_blend(&bound, &support, &on_blend)) return M;
    REL_su_est_s estimates[3]{};
    REL_est_parms_on_surface(&estimates[0], other, P, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], reinterpret_cast<node*>(bound), P, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], support, P, 0, NULL_DOUBLE);
    svec x1{}, x2{}, x3{};
    int code = 0;
    vector result = M;
    if (REL_to_three_surfaces(&x1, &x2, &x3, &code, estimates, 0)) {
        const vector middle = 0.5 * (x1.pvec + x2.pvec);
        if (within(middle, P, t)) result = middle;
    }
    GDS_delete_node(reinterpret_cast<node*>(bound));
    return result;
}

}  // namespace

bool BLE_relax_to_2_sf(vector* P, bool* moved, double t, node* s1, node* s2, node* curve, bool onto_curve)
{
    *moved = false;
    if (t == NULL_DOUBLE || RES_is_within_half_precision(t / 2.0)) return true;
    if (onto_curve) return relax_onto_curve(P, curve, t);
    if (curve != nullptr) return true;

    REL_terminator_s terminator{};
    const int hunt = REL_terminator_hunter(&terminator, s1, s2, GDS_bare_hvec(*P), 2.0 * t, false, null_vector, false);
    const bool at_terminator =
        (hunt == 0 || hunt == 1) && terminator.hvec.pvec.x != NULL_DOUBLE && distance(terminator.hvec.pvec, *P) < t;
    svec on_1{}, on_2{};
    vector M{};
    bool relaxed = true;
    if (at_terminator) {
        on_1 = svec{s1, terminator.hvec.pvec, NULL_DOUBLE, NULL_DOUBLE};
        on_2 = svec{s2, terminator.hvec.pvec, NULL_DOUBLE, NULL_DOUBLE};
        *moved = true;
        M = terminator.hvec.pvec;
    } else {
        REL_two_su_est_s estimates{};
        REL_est_parms_on_surface(&estimates.first, s1, *P, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates.second, s2, *P, 0, NULL_DOUBLE);
        int code = 0;
        relaxed = REL_to_two_surfaces(&on_1, &on_2, &code, 1, &estimates);
        if (relaxed) M = 0.5 * (on_1.pvec + on_2.pvec);
    }
    if (relaxed && within(M, *P, t)) {
        *P = corrected_beyond_blend(*P, M, on_1, on_2, s1, s2, t);
        return true;
    }
    svec on{};
    return COI_pvec_surface(&on, *P, s1) && COI_pvec_surface(&on, *P, s2);
}

bool BLE_bound_beyond_blend(BLEND_BOUND_s** bound, node** support, svec* X)
{
    *bound = nullptr;
    if (QSU_parameterise_svec(X) == 2 || !is_blended_edge(X->surface)) return false;
    auto* E = reinterpret_cast<BLENDED_EDGE_s*>(X->surface);
    const bool plus = E->spine == nullptr || reinterpret_cast<LINE_s*>(E->spine)->sense == '+';
    const double v = X->v;
    bool found = false;
    if (v > 1.0 && std::fabs(1.0 - v) > RES_angular()) {
        *support = E->surface[plus ? 0 : 1];
        *bound = GDS_create_blend_bound(X->surface, static_cast<short>(plus ? 1 : 0), '+', DS_temporary);
        found = true;
    }
    if (v < 0.0 && std::fabs(v) > RES_angular()) {
        if (*bound != nullptr) GDS_delete_node(reinterpret_cast<node*>(*bound));
        *support = E->surface[plus ? 1 : 0];
        *bound = GDS_create_blend_bound(X->surface, static_cast<short>(plus ? 0 : 1), '+', DS_temporary);
        found = true;
    }
    return found;
}
