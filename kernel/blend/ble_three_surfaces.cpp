// Points where three surfaces meet, and points on the intersection of two:
// the relaxation of a blend end point onto three surfaces with its two
// fall-backs (a tangential meeting solved by intersecting the surfaces
// pairwise, a point already on all three accepted), the unit gradient of a
// surface's distance, and the middle of two common points of two surfaces.
//
// Kept true: `BLE__relax_to_3_sf` changes its point only when it answers
// 0; the tangent fall-back works inside a box about the relaxed point
// whose half-width grows with the square root of `RES_linear` times the
// modelling size, read at the call; only the warning of an accepted
// failure is reported, every other failure is an answer.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_THREE_SURFACES";

BLE_relax_3_sf_fn relax_3_sf_seam = nullptr;

bool relax_to_three_surfaces(svec* x1, svec* x2, svec* x3, int* code, const REL_su_est_s* estimates)
{
    if (relax_3_sf_seam != nullptr) return relax_3_sf_seam(x1, x2, x3, code, estimates, 0);
    return REL_to_three_surfaces(x1, x2, x3, code, estimates, 0);
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

box box_about(vector p, double w) { return box{{p.x - w, p.x + w}, {p.y - w, p.y + w}, {p.z - w, p.z + w}}; }

vector unit_normal_or_default(svec* s)
{
    vector n{};
    if (QSU_normal(&n, s, true) != 0) return vector{1, 1, 1};
    return n;
}

bool has_kind(const node* surface, std::initializer_list<int> kinds)
{
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    for (int k : kinds)
        if (type == k) return true;
    return false;
}

bool is_round_or_blend(const node* surface) { return has_kind(surface, {CYLINDER_nt, PIPE_nt, BLENDED_EDGE_nt}); }
bool is_blended_edge(const node* surface) { return has_kind(surface, {BLENDED_EDGE_nt}); }

bool usable_end_class(int c) { return c == 1 || c == 2 || c == 8; }

// The class of a common point of two surfaces as the blend code counts it:
// 0 unusable (singular, isolated, coincident surfaces, or the analysis
// failed), 2 on a tangent curve, 1 any other usable point. The
// intersector's own classes count an ordinary point as 0, which here is
// a usable end like a crossing.
int end_class(const svec* a, const svec* b)
{
    const int c = ISS_classify_pvec(a, b);
    if (c == ISS_pvec_ordinary || c == ISS_pvec_crossing) return 1;
    if (c == ISS_pvec_tangent_curve) return 2;
    return 0;
}

// Steps 3 and 4 of the middle point: the intersection curve through the
// relaxed point (or through the first end) within the box of the ends,
// the middle relaxed onto it. 1 done (A and B filled), 0 give up with
// false, 2 go on to the fall-back.
int middle_on_intersection_curve(svec* A, svec* B, const svec* A1, const svec* B1, const svec* A2, bool ok,
                                 vector M)
{
    box region = null_box;
    MAT_box_add_point(region, A1->pvec);
    MAT_box_add_point(region, A2->pvec);
    if (ok) MAT_box_add_point(region, A->pvec);
    svec through_1 = ok ? *A : *A1;
    svec through_2 = ok ? *B : *B1;
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    if (ISS_intersect_at_pvec(&pieces, &isolated, &terminators, &through_1, &through_2, region, 3) != 0 ||
        pieces.start == nullptr)
        return 2;
    node* curve = pieces.start->curve;
    cvec on{};
    if (!COI_pvec_curve(&on, A1->pvec, curve, NULL_DOUBLE) || !COI_pvec_curve(&on, A2->pvec, curve, NULL_DOUBLE))
        return 2;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, M);
    cvec relaxed{};
    int code = 0;
    if (!REL_to_curve(&relaxed, &code, 0, &estimate, 0)) return 2;
    if (!COI_pvec_surface(A, relaxed.pvec, A1->surface) || !COI_pvec_surface(B, relaxed.pvec, B1->surface)) return 0;
    return 1;
}

}  // namespace

void BLE__set_relax_3_sf_seam(BLE_relax_3_sf_fn fn) { relax_3_sf_seam = fn; }

int BLE__relax_to_3_sf(vector* P, node* surface_1, node* surface_2, node* surface_3, HALFEDGE_s* he,
                       bool tangent_fall_back)
{
    (void)he;
    node* const surfaces[3] = {surface_1, surface_2, surface_3};
    REL_su_est_s estimates[3]{};
    for (int i = 0; i < 3; ++i) REL_est_parms_on_surface(&estimates[i], surfaces[i], *P, 0, NULL_DOUBLE);
    svec x1{}, x2{}, x3{};
    int code = 0;
    if (relax_to_three_surfaces(&x1, &x2, &x3, &code, estimates)) {
        if (code == 0 || code == 3) {
            *P = x1.pvec;
            return 0;
        }
        if (code == 4 && tangent_fall_back) {
            vector found{};
            if (BLE_three_surface_tangent_point(&found, &x1, &x2, &x3)) {
                *P = found;
                return 0;
            }
        }
        return 1;
    }
    if (code == 5) return 2;
    for (node* s : surfaces) {
        svec on{};
        if (!COI_pvec_surface(&on, *P, s)) return 1;
    }
    ERR_report(module_name, file_label, "BLE__relax_to_3_sf", ERR_warning, 0,
               "Relaxation to 3 surfaces failed.\nAll 3 are COI with given point, say we succeeded and hope.");
    return 0;
}

bool BLE_three_surface_tangent_point(vector* P, svec* X1, svec* X2, svec* X3)
{
    *P = null_vector;
    bool found = false;
    svec* const x[3] = {X1, X2, X3};
    const vector n1 = unit_normal_or_default(X1);
    const vector n2 = unit_normal_or_default(X2);
    const vector n3 = unit_normal_or_default(X3);
    const double a = std::fabs(dot(n1, n2));
    const double b = std::fabs(dot(n1, n3));
    const double c = std::fabs(dot(n2, n3));
    const double m = std::fmin(a, b);
    const int partner = b <= a ? 2 : 1;  // index of surface 1's partner
    int first = 0, second = partner, third = partner == 2 ? 1 : 2;
    if (m >= c) {
        first = 1;
        second = 2;
        third = 0;
    }
    const double w = std::sqrt(2.0 * RES_linear() * RES_ten_size());
    const box region = box_about(X1->pvec, w);

    DS_temp_scope work;
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect(&pieces, &isolated, &terminators, x[first]->surface, x[second]->surface, region, 3,
                                   nullptr, nullptr);
    if (code != ISS_code_curves && code != ISS_code_curves_points) return false;
    double nearest = 0.0;
    for (ISS_segment* piece = &pieces; piece != nullptr && piece->start != nullptr; piece = piece->next) {
        ICS_results hits{};
        if (ICS_intersect(&hits, piece->start, piece->end, x[third]->surface, region, 0, 2, nullptr, nullptr, 1,
                          nullptr) != ICS_intersections)
            continue;
        for (ICS_results* hit = &hits; hit != nullptr && hit->cvec != nullptr; hit = hit->next) {
            const double d = distance(hit->cvec->pvec, X1->pvec);
            if (!found || d < nearest) {
                *P = hit->cvec->pvec;
                nearest = d;
                found = true;
            }
        }
    }
    return found;
}

int BLE_unit_distance_gradient(BLE_distance_gradient* data)
{
    char exact = 0;
    double d = NULL_DOUBLE;
    vector gradient{};
    if (QSU_distance(&exact, &d, &gradient, nullptr, data->surface, data->point, 1, NULL_DOUBLE) != 1) return 2;
    const double length = std::sqrt(dot(gradient, gradient));
    if (!(length > 0.0)) return 2;
    data->gradient = (1.0 / length) * gradient;
    return 1;
}

bool BLE_mid_point_on_two_surfaces(svec* A, svec* B, const svec* A1, const svec* B1, const svec* A2, const svec* B2)
{
    const int c1 = end_class(A1, B1);
    const int c2 = end_class(A2, B2);
    if (c1 == 0 || c2 == 0) return false;

    const vector M = 0.5 * (A1->pvec + A2->pvec);
    REL_two_su_est_s estimates{};
    REL_est_parms_on_surface(&estimates.first, A1->surface, M, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates.second, B1->surface, M, 0, NULL_DOUBLE);
    int code = 0;
    bool ok = REL_to_two_surfaces(A, B, &code, 3, &estimates);
    if (!ok) ok = REL_to_two_surfaces(A, B, &code, 0, &estimates);

    bool settled = false;
    if (usable_end_class(c1) && usable_end_class(c2)) {
        if (ok && end_class(A, B) != 2) {
            settled = true;
        } else if (!ok && !(c1 == 2 && c2 == 2)) {
            return false;
        } else {
            const int on_curve = middle_on_intersection_curve(A, B, A1, B1, A2, ok, M);
            if (on_curve == 0) return false;
            settled = on_curve == 1;
        }
    }
    if (!settled && !ok) return false;

    const double linear = RES_linear();
    if (distance(A->pvec, A1->pvec) > linear && distance(A->pvec, A2->pvec) > linear) return true;

    // The middle fell onto an end: take it at mid-v on a blended edge.
    svec a1 = *A1, a2 = *A2, b1 = *B1, b2 = *B2;
    bool result = false;
    if (is_round_or_blend(A1->surface))
        result = is_blended_edge(B1->surface) && BLE_mid_v_point_on_surface(B, A, &b1, &b2, &a1);
    if (is_round_or_blend(B1->surface) && is_blended_edge(A1->surface)) {
        a1 = *A1;
        b1 = *B1;
        return BLE_mid_v_point_on_surface(A, B, &a1, &a2, &b1);
    }
    return result;
}

bool BLE_mid_v_point_on_surface(svec* out, svec* coincident, svec* S1, svec* S2, svec* T)
{
    if (QSU_parameterise_svec(S1) != 0 || QSU_parameterise_svec(S2) != 0) return false;
    const int evaluated =
        QSU_svec_at_parms(out, nullptr, 0, 0, S1->u, 0.5 * (S1->v + S2->v), S1->surface, false, false);
    if (evaluated != 0 && evaluated != 3) return false;
    return COI_pvec_surface(coincident, out->pvec, T->surface);
}
