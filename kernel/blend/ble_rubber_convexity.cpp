// Convexity read from directions at the vertex where a blended halfedge
// ends: a rubber edge's (one face without a surface) from the neighbouring
// blend boundary against the normal of the face that has one, refined by
// curvature where that boundary runs tangent to the face; and whether the
// corner between a halfedge's boundary and the next one turns convexly or
// concavely about the face normal.
//
// Kept true: failures are mild reports and answer the stated failure value
// (false, `BLE_cvx_unknown` or `BLE_tangent`); nothing unwinds.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_RUBBER_CONVEXITY";

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// The start or end of h's blend boundary; false when h has none.
bool boundary_point(BLE_cvec* out, HALFEDGE_s* h, bool at_end)
{
    if (h == nullptr) return false;
    BLE_cvec start{}, end{};
    if (!BLE_he_bcurve_ends(&start, &end, h)) return false;
    *out = at_end ? end : start;
    return true;
}

// The unit tangent at P (negated with `flip`); false with a mild report
// when it cannot be found or is zero.
bool boundary_tangent(vector* t, BLE_cvec* P, bool flip, const char* routine)
{
    vector T{};
    if (QCU_tangent(&T, P) != 0 || BLE__snapped_length(T) <= RES_linear()) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "failed to find tangent, or tangent zero on edge");
        return false;
    }
    *t = flip ? -1.0 * MAT_normalise(T) : MAT_normalise(T);
    return true;
}

}  // namespace

bool BLE__get_rubber_convexity(int* convexity, int* status, HALFEDGE_s* h)
{
    constexpr const char* routine = "BLE__get_rubber_convexity";
    *convexity = BLE_cvx_rubber;
    *status = 3;
    const bool flip = BLE_he_face_has_no_surface(h);
    FACE_s* face = flip ? BLE__he_face(h->other) : BLE__he_face(h);
    HALFEDGE_s* neighbour = flip ? BLE_next_he(h) : BLE_previous_he(h->other);
    BLE_cvec P{};
    if (neighbour == nullptr || !boundary_point(&P, neighbour->other, flip)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "failed to find tangent, or tangent zero on edge");
        return false;
    }
    vector t{};
    if (!boundary_tangent(&t, &P, flip, routine)) return false;
    vector n{};
    if (QTP_face_normal_at_pvec(&n, P.pvec, as_node(face)) != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find normal");
        return false;
    }
    const double d = dot(n, t);
    if (std::fabs(d) > RES_linear()) {
        *convexity = d <= 0.0 ? BLE_convex : BLE_concave;
        return true;
    }
    // The boundary runs tangent to the face here: the next boundary along
    // from the vertex, on the halfedge after (or before) the neighbour's
    // other in its loop, tells whether it carries on or turns back.
    HALFEDGE_s* second = flip ? neighbour->other->forward : neighbour->other->backward;
    BLE_cvec Q{};
    if (second == nullptr || !boundary_point(&Q, second, !flip)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "failed to find tangent, or tangent zero on edge");
        return false;
    }
    vector t2{};
    if (!boundary_tangent(&t2, &Q, flip, routine)) return false;
    *convexity = BLE_tangent;
    *status = dot(t2, t) > RES_linear() ? 1 : 2;
    return true;
}

int BLE__tangent_rubber_convexity(HALFEDGE_s* h, bool swap)
{
    constexpr const char* routine = "BLE__tangent_rubber_convexity";
    FACE_s* face = BLE_he_face_has_no_surface(h) ? BLE__he_face(h->other) : BLE__he_face(h);
    HALFEDGE_s* next = BLE_next_he(h);
    BLE_cvec E{};
    if (next == nullptr || !boundary_point(&E, next->other, true)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find curvature and tangent");
        return BLE_cvx_unknown;
    }
    vector n{};
    if (QTP_face_normal_at_pvec(&n, E.pvec, as_node(face)) != 1) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find normal");
        return BLE_cvx_unknown;
    }
    vector k{}, T{};
    if (QCU_curvature_and_tangent(&k, &T, &E, nullptr) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find curvature and tangent");
        return BLE_cvx_unknown;
    }
    svec on_face{face->surface, E.pvec, NULL_DOUBLE, NULL_DOUBLE};
    double kn = 0.0;
    if (QSU_normal_curvature(&kn, &on_face, MAT_normalise(T)) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to find normal curvature");
        return BLE_cvx_unknown;
    }
    if (!BLE_face_reversed(face)) kn = -kn;
    const double d = dot(k, n) - kn;
    if (std::fabs(d) <= RES_linear()) return BLE_cvx_unknown;
    if (d > 0.0) return swap ? BLE_concave : BLE_convex;
    return swap ? BLE_convex : BLE_concave;
}

int BLE__vertex_convexity(HALFEDGE_s* h)
{
    constexpr const char* routine = "BLE__vertex_convexity";
    const VERTEX_s* vertex = h->vertex;
    const double tolerance =
        vertex != nullptr && vertex->tolerance != NULL_DOUBLE ? vertex->tolerance : RES_session_linear();
    HALFEDGE_s* next = BLE_next_he(h);
    BLE_cvec A_start{}, A_end{}, B_start{}, B_end{};
    if (next == nullptr || !BLE_he_bcurve_ends(&A_start, &A_end, h) || !BLE_he_bcurve_ends(&B_start, &B_end, next))
        return BLE_tangent;
    vector T1{};
    if (const int code = QCU_handed_tangent(&T1, &A_end, false); code != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "failed to find tangent at end of bwd edge, $d st $cvec", code, static_cast<const void*>(&A_end));
        return BLE_tangent;
    }
    T1 = -1.0 * T1;  // the backward tangent turned to run into the vertex
    vector T2{};
    if (const int code = QCU_handed_tangent(&T2, &B_start, true); code != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "failed to find tangent at start of fwd edge, $d st $cvec", code, static_cast<const void*>(&B_start));
        return BLE_tangent;
    }
    const vector c = cross(MAT_normalise(T1), MAT_normalise(T2));
    HALFEDGE_s* on_face = BLE_he_face_has_no_surface(h) ? next->other : h;
    vector n{};
    int code = QTP_face_normal_at_pvec(&n, B_start.pvec, as_node(BLE__he_face(on_face)));
    if (code != 1) {
        const vector retry = B_start.pvec - (10.0 * RES_linear()) * T1;
        code = QTP_face_normal_at_pvec(&n, retry, as_node(BLE__he_face(on_face)));
        if (code != 1) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "failed to find normal at end of  edge, $d st $v", code, retry);
            return BLE_tangent;
        }
    }
    const double k = dot(n, c);
    if (std::fabs(k) > tolerance) return k > 0.0 ? BLE_convex : BLE_concave;
    return BLE_tangent;
}
