// Convexity services at the end of a blended halfedge: the convexity of an
// edge at a point, the tolerance within which two end points count as one,
// the test that two blend ends are the contact points of one rolling ball,
// and the split of a halfedge's last segment pair where its convexity
// changes.
//
// Kept true: a split leaves the two chains paired (the new segment last of
// this halfedge's chain and first of its partner's, partners of each
// other); the circle test compares strictly, so a zero radius never
// passes. Failures answer false or the default; only the circle test's
// normals report (class 2).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_CONVEXITY";


// A missing face or surface answers false, so it counts as not planar and BLE_convexity_tolerance
// still lets the neighbour on that side raise the tolerance.
bool face_on_plane(const HALFEDGE_s* h)
{
    const FACE_s* face = BLE__he_face(h);
    return face != nullptr && face->surface != nullptr && DS_node_type(face->surface) == PLANE_nt;
}

// A variable-radius neighbour's tolerance when larger than t.
double raised_by_variable_neighbour(double t, HALFEDGE_s* neighbour)
{
    // The result is never below t: a null neighbour, parameters that cannot be read, a blend of
    // another type or a null tolerance all leave t as it came.
    if (neighbour == nullptr) return t;
    BLE_parameters params{};
    if (BLE_he_blend_parameters(&params, neighbour) != BLE_fp_ok) return t;
    if (params.type == BLE_var_rad && params.tolerance != NULL_DOUBLE && params.tolerance > t) return params.tolerance;
    return t;
}

node* face_surface(const HALFEDGE_s* h)
{
    const FACE_s* face = BLE__he_face(h);
    return face != nullptr ? face->surface : nullptr;
}

// Signs are dropped before comparing, so ranges of -5 and 5 count as equal; circle_test uses the
// signed values later.
bool equal_magnitudes(double a, double b) { return std::fabs(std::fabs(a) - std::fabs(b)) <= RES_linear(); }

}  // namespace

// A and B, already within t of each other, are each offset along their own surface normal by a
// signed radius to give two candidate ball centres. The points pass when each centre lies at the
// right distance from the opposite surface and the two centres nearly coincide.
bool circle_test(vector A, vector B, node* SA, node* SB, double rA, double rB, double t)
{
    if (BLE__snapped_length(B - A) > t) return false;
    svec on_a{SA, A, NULL_DOUBLE, NULL_DOUBLE}, on_b{SB, B, NULL_DOUBLE, NULL_DOUBLE};
    vector nA{}, nB{};
    if (const int code = QSU_normal(&nA, &on_a, true); code != 0) {
        ERR_report(module_name, file_label, "circle_test", ERR_mild_internal, 0, "failed to find normal $d at point $v",
                   code, A);
        return false;
    }
    if (const int code = QSU_normal(&nB, &on_b, true); code != 0) {
        ERR_report(module_name, file_label, "circle_test", ERR_mild_internal, 0, "failed to find normal $d at  $v", code,
                   B);
        return false;
    }
    const vector CA = A + rA * nA;
    const vector CB = B + rB * nB;
    char exact = 0;
    double dA = NULL_DOUBLE, dB = NULL_DOUBLE;
    // Each centre is measured against the other point's surface, since its distance from its own
    // surface follows from the way it was built. Answer 3 leaves no usable distance and fails the
    // test.
    if (QSU_distance(&exact, &dA, nullptr, nullptr, SA, CB, 0, NULL_DOUBLE) == 3 ||
        QSU_distance(&exact, &dB, nullptr, nullptr, SB, CA, 0, NULL_DOUBLE) == 3)
        return false;
    // The radius keeps its sign here: with rA = -5 a distance of 5 is off by 10, not 0.
    if (std::fabs(dA - rA) >= t || std::fabs(dB - rB) >= t) return false;
    // The allowed gap between centres scales with the radius: for rA = 5 they must be less than
    // 0.5 apart.
    return BLE__snapped_length(CA - CB) < 0.1 * std::fabs(rA);
}

double BLE_convexity_tolerance(HALFEDGE_s* h, HALFEDGE_s* own_side, HALFEDGE_s* across)
{
    // Without a halfedge the tolerance starts from 0 and its faces count as
    // not planar, so the neighbours may still raise it.
    double t = h != nullptr ? 2.0 * BLE__edge_test_tolerance(h) : 0.0;
    // Each neighbour counts only when the face on its side is not a plane. The second call starts
    // from the first one's result, so the largest value wins: 0.002 raised to 0.01 by own_side
    // stays 0.01 if across offers 0.005.
    if (h == nullptr || !face_on_plane(h)) t = raised_by_variable_neighbour(t, own_side);
    if (h == nullptr || h->other == nullptr || !face_on_plane(h->other)) t = raised_by_variable_neighbour(t, across);
    return t;
}

bool BLE_he_pair_circle_test(HALFEDGE_s* const halfedges[2], HALFEDGE_s* const neighbours[2], const vector E[2],
                             const vector F[2], const BLE_parameters parameters[2])
{
    HALFEDGE_s* H0 = halfedges[0];
    HALFEDGE_s* H1 = halfedges[1];
    HALFEDGE_s* N0 = neighbours[0];
    HALFEDGE_s* N1 = neighbours[1];
    if (H0 == nullptr || H1 == nullptr || N0 == nullptr || N1 == nullptr || H0->other == nullptr ||
        H1->other == nullptr || N0->other == nullptr || N1->other == nullptr)
        return false;
    // Each end has its own tolerance, and the looser one governs both the point comparisons and
    // the two circle tests.
    const double t = std::fmax(BLE_convexity_tolerance(N0, H1->other, H0), BLE_convexity_tolerance(N1, H0->other, H1));
    double a[2], b[2];
    for (int i = 0; i < 2; ++i) {
        a[i] = BLE_he_side_range(&parameters[i], halfedges[i], false, nullptr);
        b[i] = BLE_he_side_range(&parameters[i], halfedges[i]->other, true, nullptr);
    }
    // Together the three comparisons tie all four ranges to one magnitude, within the linear
    // resolution for each comparison.
    if (!equal_magnitudes(a[0], b[1]) || !equal_magnitudes(a[1], b[0]) || !equal_magnitudes(a[0], b[0])) return false;
    // The points match crosswise, F of one blend with E of the other. The circle tests below use
    // the same pairing, so swapping an index in one place requires the same swap in the other.
    if (BLE__snapped_length(F[0] - E[1]) > t || BLE__snapped_length(F[1] - E[0]) > t) return false;
    return circle_test(E[0], F[1], face_surface(N0->other), face_surface(N0), a[0], b[1], t) &&
           circle_test(F[0], E[1], face_surface(N1), face_surface(N1->other), b[0], a[1], t);
}

// Answers d whenever the convexity cannot be settled: no curve ends, a missing face, X off either
// surface or the curve, or an unlisted code.
int BLE_convexity_at_point(int d, vector X, HALFEDGE_s* h, bool strict)
{
    const double tolerance = BLE__edge_test_tolerance(h) + 0.5 * RES_linear();
    BLE_cvec start{}, end{};
    if (!BLE_he_bcurve_ends(&start, &end, h)) return d;
    const FACE_s* face = BLE__he_face(h);
    const FACE_s* other_face = BLE__he_face(h->other);
    if (face == nullptr || other_face == nullptr) return d;
    svec on_face{}, on_other{};
    cvec on_curve{};
    if (!COI_pvec_surface_apprx(&on_face, X, face->surface, tolerance, true) ||
        !COI_pvec_surface_apprx(&on_other, X, other_face->surface, tolerance, true) ||
        !COI_pvec_curve_apprx(&on_curve, X, start.curve, tolerance, true))
        return d;
    const int r = QCU_convexity(&on_face, BLE_face_reversed(face), &on_other, BLE_face_reversed(other_face), &on_curve,
                                strict ? 1 : 2, NULL_DOUBLE);
    // Codes 2 and 3 count only under strict: code 3 gives BLE_concave with it and d without it.
    switch (r) {
    case 0: return BLE_convex;
    case 1: return BLE_concave;
    case 2: return strict ? BLE_convex : d;
    case 3: return strict ? BLE_concave : d;
    default: return d;
    }
}

bool BLE_split_last_segment(HALFEDGE_s* he, int convexity)
{
    BLE_he_data* record = BLE__he_record(he);
    if (record == nullptr || record->last == nullptr || record->last->other == nullptr || record->other == nullptr)
        return false;
    BLE_segment* L = record->last;
    BLE_segment* P = L->other;
    if (L->bcurve.start == nullptr || L->bcurve.end == nullptr || P->bcurve.start == nullptr) return false;
    cvec middle{};
    if (QCU_mid_cvec(&middle, L->bcurve.start, L->bcurve.end, 0) == 4) return false;
    cvec on_partner{};
    node* partner_curve = P->bcurve.start->curve;
    // Without an edge tolerance the middle point serves on the partner curve as it is, with its
    // parameter left null. With one, the partner curve may run slightly apart, so the point is
    // solved for on that curve from an estimate.
    if (he->edge == nullptr || he->edge->tolerance == NULL_DOUBLE) {
        on_partner = cvec{partner_curve, middle.pvec, NULL_DOUBLE};
    } else {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, partner_curve, middle.pvec);
        int code = 0;
        if (!REL_to_curve(&on_partner, &code, 0, &estimate, 0)) return false;
    }
    BLE_cvec* m = QCU_new_cvec(middle.curve, middle.pvec, middle.t);
    BLE_cvec* q = QCU_new_cvec(on_partner.curve, on_partner.pvec, on_partner.t);
    BLE_segment* H = BLE_create_segment(convexity, m, L->bcurve.end);
    H->face_he = L->face_he;
    BLE_segment* I = BLE_create_segment(convexity, P->bcurve.start, q);
    I->face_he = P->face_he;
    // L and P get fresh copies of m and q, so that no two segments share one curve point.
    L->bcurve.end = QCU_new_cvec(m->curve, m->pvec, m->t);
    P->bcurve.start = QCU_new_cvec(q->curve, q->pvec, q->t);
    BLE_insert_segment_pair(H, I, record, record->other, L, nullptr);
    return true;
}

bool BLE__tangents_parallel(vector TA, vector TB, double size, bool same_sense)
{
    const double linear = RES_linear();
    double factor = 1000.0;
    // A larger size demands closer alignment: size 5 gives factor 50, so the sine of the angle may
    // reach about a fiftieth of the linear resolution. Sizes within the resolution of zero, or
    // from 100 up, keep 1000.
    if (std::fabs(size) > linear && std::fabs(size) < 100.0) factor = std::fmax(10.0 * std::fabs(size), 0.0001);
    const double la = std::sqrt(dot(TA, TA));
    const double lb = std::sqrt(dot(TB, TB));
    // A zero tangent is left as it is; its cross product passes the next test, but its zero dot
    // product is then refused.
    const vector ua = la > 0.0 ? (1.0 / la) * TA : TA;
    const vector ub = lb > 0.0 ? (1.0 / lb) * TB : TB;
    if (BLE__snapped_length(cross(ua, ub)) * factor > linear) return false;
    const double d = dot(ua, ub);
    if (std::fabs(d) <= linear) return false;
    return d > 0.0 ? same_sense : !same_sense;
}

bool BLE_he_tangents_parallel(HALFEDGE_s* A, HALFEDGE_s* B, double size, bool same_sense)
{
    vector TA{}, TB{};
    BLE_cvec a_start{}, a_end{}, b_start{}, b_end{};
    // If the curve ends cannot be read, the tangent stays zero and the comparison answers false.
    if (BLE_he_bcurve_ends(&a_start, &a_end, A)) QCU_handed_tangent(&TA, &a_end, false);
    if (BLE_he_bcurve_ends(&b_start, &b_end, B)) QCU_handed_tangent(&TB, &b_end, false);
    if (A->vertex != B->vertex) return false;
    return BLE__tangents_parallel(TA, TB, size, same_sense);
}
