// Cross curves of blends and help points near blend ends. At a point P on
// one boundary of a blend, the matching point Q on the other boundary and
// the curve across the blend between them: the rolling ball's arc, a
// chamfer's line, or a parameter line of the blend surface for B-surface
// and cliff blends. Help points start the boundary searches near a vertex,
// offset into the face by a multiple of the blend range.
//
// Kept true: where Q was to be found and cannot be, Q is left the null
// vector; the circle and law of the coaxial case and the bisecting plane
// of a relaxed end point are deleted on every exit; everything made is
// temporary. Only misuse of `BLE__ed_cliff_curve` (mild) and a face normal
// that cannot be found (warning) report.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_END_UTILS";

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A null face and a face without a surface give the same null, so callers need one test for both.
node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// False for a null node, so optional fields such as a segment's `blend` can be tested without a
// check first.
bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

bool is_small(vector v) { return BLE__snapped_length(v) <= RES_linear(); }

// Temporary geometry deleted when the scope ends.
struct temporary_geometry {
    node* n = nullptr;
    temporary_geometry() = default;
    explicit temporary_geometry(node* made) : n(made) {}
    // Copying is barred because two holders of one node would both delete it.
    temporary_geometry(const temporary_geometry&) = delete;
    temporary_geometry& operator=(const temporary_geometry&) = delete;
    ~temporary_geometry()
    {
        if (n != nullptr) GDS_delete_node(n);
    }
};

// Relaxes P onto the curve; false on failure or a non-zero result code.
bool relaxed_onto_curve(cvec* out, node* curve, vector P)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, P);
    int code = 0;
    // `code` is read only after the call itself succeeded; both must agree before `out` may be
    // used.
    return REL_to_curve(out, &code, 0, &estimate, 0) && code == 0;
}

// Whether a and b are parallel within the angular precision.
bool parallel(vector a, vector b)
{
    // Compares squared sines, |a x b|^2 against |a|^2 |b|^2 angular^2, so neither vector needs
    // unit length. Opposed vectors count as parallel, and a zero vector is parallel to everything
    // because both sides are then 0.
    const vector c = cross(a, b);
    const double angular = RES_angular();
    return dot(c, c) <= dot(a, a) * dot(b, b) * angular * angular;
}

// The third surface of a cliff blend's ball centre on face 2's side: the
// offset of s2 by r2, or the surface at distance |r2| from the cliff curve.
node* offset_or_round_cliff(node* s2, double r2, node* cliff2)
{
    if (cliff2 == nullptr) {
        node* offset = nullptr;
        if (CNS_offset_surface(&offset, s2, r2, DS_temporary, 0, 0) != 0) return nullptr;
        return offset;
    }
    // The points at distance |r2| from a line form a cylinder about it, and those round a circle a
    // torus with the circle's radius as major radius, so these two cliffs need no blend surface.
    if (is_type(cliff2, LINE_nt)) {
        const auto* line = reinterpret_cast<const LINE_s*>(cliff2);
        return as_node(GDS_create_cylinder(line->pvec, line->direction, std::fabs(r2), '+', DS_temporary, null_vector));
    }
    if (is_type(cliff2, CIRCLE_nt)) {
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(cliff2);
        return as_node(GDS_create_torus(circle->centre, circle->normal, circle->radius, std::fabs(r2), '+',
                                        DS_temporary, null_vector));
    }
    // For any other curve the tube is a blended edge with the cliff curve as its spine. The two
    // sides are separate offsets of s2 by r2, each with the opposite range -r2.
    node* first = as_node(GDS_create_offset_surf(s2, r2, '+', DS_temporary));
    node* second = as_node(GDS_create_offset_surf(s2, r2, '+', DS_temporary));
    return as_node(GDS_create_blended_edge({first, -r2, 1.0, 'R'}, {second, -r2, 1.0, 'R'}, cliff2, '_', nullptr,
                                           nullptr, '+', DS_temporary));
}

// The ball centre C of a blend whose side 1 leaves its face along cliff1:
// on the plane square to the cliff through P, at |r1| from the cliff's
// line and on the third surface. 1 found, 0 P is not on the cliff (Q
// untouched), -1 the centre is not found.
int cliff_ball_centre(vector* C, vector P, node* cliff1, node* s2, double r1, double r2, node* cliff2)
{
    cvec on_cliff{};
    // Result 0 makes `BLE_make_cross_curve` return false with Q as it was, whereas -1 makes it
    // null a Q that was to be found.
    if (!relaxed_onto_curve(&on_cliff, cliff1, P)) return 0;
    vector T{};
    if (QCU_tangent(&T, &on_cliff) != 0) return 0;
    T = MAT_normalise(T);
    // The plane and the cylinder about the tangent meet in the circle of radius |r1| round P, and
    // the third surface picks the centre on it.
    temporary_geometry plane(as_node(GDS_create_plane(P, T, DS_temporary, null_vector)));
    temporary_geometry cylinder(as_node(GDS_create_cylinder(P, T, std::fabs(r1), '+', DS_temporary, null_vector)));
    node* third = offset_or_round_cliff(s2, r2, cliff2);
    if (third == nullptr) return -1;
    temporary_geometry third_guard(third);
    // C is both input and output: it arrives as the caller's P + r1 N and the relaxation starts
    // from there, so it must be set before this call.
    return BLE__relax_to_3_sf(C, plane.n, cylinder.n, third, nullptr, true) == 0 ? 1 : -1;
}

// The coaxial case: s1 and s2 surfaces of revolution about one axis, the
// ball centre across the axis from P. Q from the variable-radius section
// through P with the two ranges as a constant law. 1 Q found, 0 not
// coaxial, -1 the evaluation failed.
int coaxial_far_point(vector* Q, node* s1, node* s2, vector P, vector C, double r1, double r2)
{
    vector p1{}, a1{}, p2{}, a2{};
    int around = 0;
    // A surface without an axis of symmetry is no error here: 0 sends the caller on to the plain
    // distance search.
    if (QCS_surface_symmetry(&p1, &a1, &around, s1) != 0 || QCS_surface_symmetry(&p2, &a2, &around, s2) != 0)
        return 0;
    if (!parallel(a1, a2)) return 0;
    if (BLE__snapped_length(p2 - p1) > RES_linear() && !parallel(p2 - p1, a1)) return 0;
    if (BLE__snapped_length(C - p1) <= RES_linear()) return 0;
    const vector a = MAT_normalise(a1);
    // Only the parts square to the axis are compared, and they must point opposite ways. With p1
    // at the origin and the axis along z, P = (5,0,2) and C = (-3,0,4) leave (5,0,0) and (-3,0,0),
    // whose product -15 passes; C = (3,0,4) gives +15 and the answer 0.
    const vector c_across = (C - p1) - dot(C - p1, a) * a;
    const vector p_across = (P - p1) - dot(P - p1, a) * a;
    if (!parallel(c_across, p_across) || dot(c_across, p_across) > 0.0) return 0;

    // The law below holds only magnitudes, so the signs of the ranges travel separately as these
    // flags. A range within `RES_linear` of zero counts as not negative.
    const bool negative_1 = std::fabs(r1) > RES_linear() && r1 <= 0.0;
    const bool negative_2 = std::fabs(r2) > RES_linear() && r2 <= 0.0;
    // O is the foot of P on the axis, so the circle is the path of P turned about it: P = (5,0,2)
    // about the z axis gives the centre (0,0,2) and radius 5.
    const vector O = p1 + dot(P - p1, a) * a;
    temporary_geometry circle(as_node(GDS_create_circle(O, a, BLE__snapped_length(P - O), DS_temporary, null_vector)));
    cvec at{};
    QCU_set_cvec(&at, circle.n, P, NULL_DOUBLE);
    QCU_parameterise_cvec(&at, 1);
    const double w = 1.0 / (1.0 + std::sqrt(2.0));
    // Both rows of three are equal, which keeps the law constant, and the knots 0 and 2 pi span
    // one turn of the circle, so P's parameter on the circle is valid on the law too.
    const double vertices[6] = {std::fabs(r1), std::fabs(r2), w, std::fabs(r1), std::fabs(r2), w};
    const double knots[2] = {0.0, 2.0 * std::numbers::pi};
    const int multiplicities[2] = {2, 2};
    B_CURVE_s* law = nullptr;
    const CNS_b_curve_result_t made = CNS_b_curve(&law, 1, 2, vertices, 2, knots, multiplicities, true, 1, false,
                                                  false, false, false, false, false, 3, false, 1, DS_temporary);
    // The guard takes the law before the result is tested, so a law that came with a failure
    // status is deleted as well.
    temporary_geometry law_guard(as_node(law));
    if (made != CNS_b_curve_made || law == nullptr || at.t == NULL_DOUBLE) return -1;
    node* const curves[2] = {circle.n, law_guard.n};
    CNS_vrb_data* data =
        CNS_init_vrb_data(1, s1, s2, negative_1, negative_2, false, curves, 1, 0, nullptr, nullptr, nullptr, 0, false, 2);
    vector points[CNS_vrb_n_section_points];
    vector tangent = null_vector, normal_0 = null_vector, normal_1 = null_vector;
    unsigned char flag = 0;
    const int evaluated =
        CNS_eval_vrb_points(points, &tangent, &normal_0, &normal_1, &flag, data, at.t, nullptr, NULL_DOUBLE, null_vector);
    // Freed before the result is looked at, so the failure return below leaves nothing behind.
    CNS_free_vrb_data(data);
    if (evaluated != 0 || points[1].x == NULL_DOUBLE) return -1;
    *Q = points[1];
    return 1;
}

// The opening factor of the corner at a help point: from the normal of the
// face across at the point against the face normal n.
double opening_factor(vector point, const FACE_s* across, vector n)
{
    vector m{};
    // 1 is the neutral factor: without a face across, or without a normal there, the offset is not
    // scaled.
    if (across == nullptr || QTP_face_normal_at_pvec(&m, point, as_node(const_cast<FACE_s*>(across))) != 1) return 1.0;
    const double c = dot(m, n);
    // For nearly opposed normals the half angle nears 90 degrees and its tangent grows without
    // bound, so this case leaves early.
    if (c + 1.0 < RES_linear()) return 1.0;
    // The factor is the tangent of half the angle between the normals, with c clamped so that
    // rounding cannot push `acos` out of its domain. Equal normals give 0, square ones (c = 0)
    // give 1, and c = -0.8 gives 3, the cap for anything sharper.
    const double f = std::fabs(std::tan(0.5 * std::acos(std::fmax(-1.0, std::fmin(1.0, c)))));
    return f > 3.0 ? 3.0 : f;
}

// Names the failure codes of `QTP_face_normal_at_pvec` for the warning text; callers deal with 1,
// success, before coming here.
const char* normal_failure_text(int code)
{
    switch (code) {
    case 2: return "QTP_nrm_rubber";
    case 3: return "QTP_nrm_singular";
    case 4: return "QTP_nrm_failure";
    default: return "FAILURE";
    }
}

}  // namespace

// Works in three steps: the ball centre C from side 1, then Q from C when `find` is set, then the
// curve from P, Q and C when `make` is set. With `make` but not `find`, `*Q` is read and must hold
// the far point already.
bool BLE_make_cross_curve(node** C_out, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make, double r1,
                          double r2, bool chamfer, bool find, node* cliff1, node* cliff2)
{
    // Without `find`, Q is the caller's own input, so a failure must not overwrite it.
    const auto not_found = [&]() {
        if (find) *Q = null_vector;
        return false;
    };
    node* s1 = face_surface(F1);
    node* s2 = face_surface(F2);
    if (s1 == nullptr || s2 == nullptr) return not_found();
    // The unit gradient of s1's distance at P serves as the surface normal, and the sign of r1
    // chooses the side: P at the origin, gradient (0,0,1) and r1 = -2 put C at (0,0,-2).
    BLE_distance_gradient gradient{null_vector, P, s1};
    if (BLE_unit_distance_gradient(&gradient) != 1) return not_found();
    vector C = P + r1 * gradient.gradient;
    if (cliff1 != nullptr) {
        const int placed = cliff_ball_centre(&C, P, cliff1, s2, r1, r2, cliff2);
        if (placed == 0) return false;
        if (placed < 0) return not_found();
    }
    if (find) {
        // A cliff on side 2 fixes Q on its curve, so it comes before the surface searches.
        // Otherwise the coaxial section is tried, and the foot of C on s2 is used only when that
        // answers 0.
        if (cliff2 != nullptr) {
            cvec on_cliff{};
            if (!relaxed_onto_curve(&on_cliff, cliff2, C)) return not_found();
            *Q = on_cliff.pvec;
        } else {
            const int coaxial = coaxial_far_point(Q, s1, s2, P, C, r1, r2);
            if (coaxial < 0) return not_found();
            if (coaxial == 0) {
                char exact = 0;
                double d = 0.0;
                vector g{};
                // Stepping back from C by the signed distance along the gradient lands on s2: C =
                // (0,0,5), d = 2 and g = (0,0,1) give Q = (0,0,3). Results 0 and 3 count as
                // failure.
                const int r = QSU_distance(&exact, &d, &g, nullptr, s2, C, 1, NULL_DOUBLE);
                if (r == 0 || r == 3) return not_found();
                *Q = C - d * g;
            }
        }
    }
    if (make) {
        if (!chamfer) {
            // The product turns from P towards Q and is reversed unless `flip` is set, so the arc
            // runs from Q to P by default, the same sense as the chamfer line below. P - C =
            // (1,0,0) and Q - C = (0,1,0) give (0,0,1), or (0,0,-1) without `flip`.
            vector m = MAT_normalise(cross(P - C, *Q - C));
            if (!flip) m = -1.0 * m;
            *C_out = as_node(GDS_create_circle(C, m, std::fabs(r1), DS_temporary, null_vector));
        } else if (!flip) {
            *C_out = as_node(GDS_create_line(*Q, MAT_normalise(P - *Q), DS_temporary));
        } else {
            *C_out = as_node(GDS_create_line(P, MAT_normalise(*Q - P), DS_temporary));
        }
    }
    return true;
}

// Puts P on an existing blend surface and takes the parameter line through it, or falls back to
// constructing the curve from the two faces. S must not be null; its partner may be.
bool BLE_seg_cross_curve(node** C_out, vector* Q, HALFEDGE_s* h, BLE_segment* S, vector P, BLE_parameters parameters,
                         bool side, bool make, bool find, double tolerance)
{
    const bool cliff = BLE_seg_is_cliff_blend(&parameters, S);
    BLE_segment* partner = S->other;
    // The blend surface may be stored on either segment of the pair; S's own is preferred.
    node* B = S->blend != nullptr ? S->blend : partner != nullptr ? partner->blend : nullptr;
    if (is_type(B, B_SURFACE_nt) || (is_type(B, BLENDED_EDGE_nt) && cliff)) {
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, B, P, 0, NULL_DOUBLE);
        svec on{};
        int status = 0;
        if (!REL_to_surface(&on, &status, 0, &estimate) || status != 0 || QSU_parameterise_svec(&on) != 0) {
            if (find) *Q = null_vector;
            return false;
        }
        const double u = on.u;
        double v = on.v;
        int direction = 0;
        double value = 0.0, far_u = u, far_v = v;
        bool flip = false;
        bool checked = true;
        // On a cliff edge the line across keeps u and runs in v. The far end is the opposite end
        // of 0 to 1 and the sense follows from the end P lies at: v = 0.02 with `side` set gives
        // far_v = 1 and a flip, v = 0.98 gives far_v = 0 and none.
        if (BLE_seg_blend_type(parameters.type, S) == BLE_cliff_edge) {
            direction = 0;
            value = u;
            far_v = v < 0.5 ? 1.0 : 0.0;
            flip = v < 0.5 ? side : !side;
        } else {
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, B);
            // Only a bounded, non-periodic v range can be overrun; there v is drawn back to the
            // nearest end before the line is taken.
            if (space.v_start != QSU_periodic && space.v_start != QSU_unbounded && space.v.low != NULL_DOUBLE &&
                (v < space.v.low || v > space.v.high)) {
                v = std::fmin(std::fmax(v, space.v.low), space.v.high);
                // The caller's tolerance comes first, then the segment's, then zero. The limit is
                // twice that value, so 0.01 allows a move of less than 0.02, and a negligible
                // tolerance gives the session precision instead.
                double t = tolerance != NULL_DOUBLE ? tolerance : S->tolerance != NULL_DOUBLE ? S->tolerance : 0.0;
                t = RES_is_within_half_precision(t) ? RES_session_linear() : 2.0 * t;
                svec clamped{};
                checked = QSU_svec_at_parms(&clamped, nullptr, 0, 0, u, v, B, false, false) == 0 &&
                          BLE__snapped_length(clamped.pvec - on.pvec) < t;
            }
            direction = 1;
            value = v;
            far_u = u < 0.5 ? 1.0 : 0.0;
            far_v = v;
            // Flips when P is at the low u end with `side` set, or at the high end without it, so
            // the line's sense depends on `side` and not on which end P happens to be at.
            flip = side == (u < 0.5);
        }
        // With `find`, Q is the far point at the v in use, drawn back or not. The distance check
        // on a drawn-back v refuses only when the caller supplies Q.
        if (find) {
            svec far{};
            if (QSU_svec_at_parms(&far, nullptr, 0, 0, far_u, far_v, B, false, false) != 0) {
                *Q = null_vector;
                return false;
            }
            *Q = far.pvec;
        } else if (!checked) {
            return false;
        }
        if (!make) return true;
        // `value` must be the parameter named by `direction`: u for 0, v for 1.
        if (QCS_parameter_curve_unb(C_out, B, direction, value, false, true, DS_temporary) != 0) return false;
        if (flip) GDS_flip_sense(*C_out);
        return true;
    }
    // Without a partner, F2 is null and the callee reports not found. The two ranges are read from
    // opposite halfedges with opposite side flags, so each belongs to the face passed with it.
    return BLE_make_cross_curve(C_out, Q, BLE_seg_face(S), partner != nullptr ? BLE_seg_face(partner) : nullptr, P,
                                !side, make, BLE_he_side_range(&parameters, h, side, S),
                                BLE_he_side_range(&parameters, h->other, !side, partner),
                                parameters.type == BLE_chamfer, find, BLE__ed_cliff_curve(S),
                                partner != nullptr ? BLE__ed_cliff_curve(partner) : nullptr);
}

// Looks first in the blend surfaces already made, then at the cliff halfedge's own curve. Nothing
// is created, so callers must not delete the result.
node* BLE__ed_cliff_curve(BLE_segment* S)
{
    constexpr const char* routine = "BLE__ed_cliff_curve";
    if (S == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Called with null seg");
        return nullptr;
    }
    const BLE_segment* partner = S->other;
    if (S->cliff != nullptr && partner != nullptr && partner->cliff != nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Double cliff on edge blend!");
        return nullptr;
    }
    // Only S's own cliff counts: a cliff on the partner alone gives null here and is found by
    // calling with the partner.
    if (S->cliff == nullptr) return nullptr;
    // The order of the sides follows the segment that holds the surface, so S is side 0 of its own
    // blend but side 1 of its partner's. A side that is itself a blended edge carries the cliff
    // curve as its spine.
    if (is_type(S->blend, BLENDED_EDGE_nt)) {
        node* first = reinterpret_cast<BLENDED_EDGE_s*>(S->blend)->surface[0];
        if (is_type(first, BLENDED_EDGE_nt)) return reinterpret_cast<BLENDED_EDGE_s*>(first)->spine;
    }
    if (partner != nullptr && is_type(partner->blend, BLENDED_EDGE_nt)) {
        node* second = reinterpret_cast<BLENDED_EDGE_s*>(partner->blend)->surface[1];
        if (is_type(second, BLENDED_EDGE_nt)) return reinterpret_cast<BLENDED_EDGE_s*>(second)->spine;
    }
    BLE_cvec start{}, end{};
    if (!BLE_he_bcurve_ends(&start, &end, S->cliff)) return nullptr;
    return start.curve;
}

// Settles a base point with tangents TA and TB, then a direction D from them and the face normal,
// and last a factor k for |x|. p and q are replaced along the way when other halfedges lie between
// them.
vector BLE__boundary_help(vector* out, HALFEDGE_s* p, HALFEDGE_s* q, double x, const cvec* given)
{
    constexpr const char* routine = "BLE__boundary_help";
    BLE_cvec A{}, B{};
    bool at_vertex = given == nullptr;
    if (given != nullptr) {
        A = B = *given;
    } else if (q != p->backward && q->loop == p->loop) {
        // Counts the steps from q to p; the bound ends the walk in a loop that never reaches p.
        int steps = 0;
        for (HALFEDGE_s* h = q; h != p && h != nullptr && steps <= 100000; h = h->forward) ++steps;
        HALFEDGE_s* middle = q;
        for (int i = 0; i < steps / 2; ++i) middle = middle->forward;
        // An odd count has a vertex in the middle: 3 steps h0 to h3 give middle h1, so q = h1 and
        // p = h2. An even count has a halfedge there: 4 steps give h2, whose mid-point is used.
        if (steps % 2 == 1) {
            q = middle;
            p = middle->forward;
        } else {
            bool sense = false;
            cvec start{}, end{};
            QTP_bcurve_of_halfedge(&sense, &start, &end, middle, true);
            cvec mid{};
            // Set before the mid-point is tried: p == q selects the single-boundary direction
            // further down, and if the mid-point fails, the vertex code below takes this
            // halfedge's own ends.
            p = q = middle;
            if (start.curve != nullptr && QCU_mid_cvec(&mid, &start, &end, 0) != 4) {
                A = B = mid;
                at_vertex = false;
            }
        }
    }
    if (at_vertex) {
        BLE_cvec unused{};
        // A is the start of p's curve and B the end of q's, which are the same vertex when q comes
        // just before p.
        BLE_he_bcurve_ends(&A, &unused, p);
        BLE_he_bcurve_ends(&unused, &B, q);
    }
    vector TA{}, TB{};
    // A tangent that cannot be evaluated becomes zero, which the `is_small` tests below turn into
    // a case of its own.
    if (QCU_tangent(&TA, &A) != 0) TA = vector{0, 0, 0};
    if (QCU_tangent(&TB, &B) != 0) TB = vector{0, 0, 0};
    vector n{};
    if (const int code = QTP_face_normal_at_pvec(&n, A.pvec, as_node(BLE__he_face(p))); code != 1) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "failed to find face normal nrm error $s st $cvec",
                   normal_failure_text(code), static_cast<const void*>(&A));
        n = vector{0, 0, 0};
    }
    const double f1 = opening_factor(A.pvec, BLE__he_face(p->other), n);
    const double f2 = opening_factor(B.pvec, BLE__he_face(q->other), n);
    const bool small_a = is_small(TA), small_b = is_small(TB), small_n = is_small(n);
    vector D{};
    double k = 1.0;
    // With both tangents lost only the normal is left; if that is zero too, the help point is A
    // itself.
    if (small_a && small_b) {
        D = n;
    } else if (small_a) {
        D = small_n ? TB : MAT_normalise(cross(TB, n));
    } else if (small_b) {
        D = small_n ? TA : MAT_normalise(cross(TA, n));
    } else if (given != nullptr || p == q) {
        // One boundary only: D is square to it in the face, for instance n = (0,0,1) and TA =
        // (1,0,0) give (0,1,0).
        D = MAT_normalise(cross(n, TA));
        // For a given point only a nearly flat opening shortens the step: an average of 0.05 gives
        // k = 0.1, and from 0.1 upwards k is 1. At a mid-point the average is used as it is.
        const double average = 0.5 * (std::fabs(f1) + std::fabs(f2));
        if (given != nullptr)
            k = average < 0.1 ? 2.0 * average : 1.0;
        else
            k = average;
    } else {
        const VERTEX_s* vertex = q->vertex;
        const double tolerance = vertex == nullptr            ? RES_linear()
                                 : vertex->tolerance != NULL_DOUBLE ? vertex->tolerance
                                                                    : 0.5 * RES_session_linear();
        // Dividing by the cosine of the half angle keeps the point at |x| from both edges. With n
        // = (0,0,1), TA = (1,0,0), TB = (0,-1,0) and both factors 1, D is (1,1,0) normalised and k
        // = 1.414, so |x| = 2 moves the point by (2,2,0). Below a cosine of 0.3, k is held at 3.
        const double cosine = dot(MAT_normalise(TA), MAT_normalise(TB));
        const double half = std::cos(0.5 * std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))));
        k = half < 0.3 ? 3.0 : 1.0 / half;
        // For opposed tangents the two in-face directions cancel and their sum could not be
        // normalised, so D follows TA instead.
        if (std::fabs(cosine + 1.0) >= tolerance)
            D = MAT_normalise(f1 * cross(n, TA) + f2 * cross(n, TB));
        else
            D = TA;
    }
    *out = A.pvec + (k * std::fabs(x)) * D;
    return *out;
}

// Relaxes a help point onto the bisecting plane, SA and SB, and for a segment with a cliff tries
// once more with the surface across the cliff in place of SA. `*out` is written only on success.
int BLE_relaxed_end_point(vector* out, BLE_parameters parameters, HALFEDGE_s* p, BLE_segment* S, HALFEDGE_s* q,
                          node* SB, node* SA, bool from_p_side)
{
    const int type = BLE_seg_blend_type(parameters.type, S);
    // One of the two is swapped for its `other`, and which one depends on the side; the far ends
    // of r and s are the two boundary ends used below.
    HALFEDGE_s* r = from_p_side ? p->other : p;
    HALFEDGE_s* s = from_p_side ? q : q->other;
    BLE_cvec r_start{}, r_end{}, s_start{}, s_end{};
    BLE_he_bcurve_ends(&r_start, &r_end, r);
    BLE_he_bcurve_ends(&s_start, &s_end, s);
    const vector M = 0.5 * (r_end.pvec + s_end.pvec);
    vector Tr{}, Ts{};
    QCU_tangent(&Tr, &r_end);
    QCU_tangent(&Ts, &s_end);
    // The difference of the tangents is the normal of the plane midway between them: Tr = (1,0,0)
    // and Ts = (0,1,0) give (1,-1,0) normalised, and the plane holds the direction (1,1,0).
    temporary_geometry plane(as_node(GDS_create_plane(M, MAT_normalise(0.5 * (Tr - Ts)), DS_temporary, null_vector)));
    const double h = BLE_he_side_range(&parameters, p->other, !from_p_side, nullptr);
    // p and q change places with the side because `BLE__boundary_help` offsets into the face of
    // its first halfedge.
    const auto help_point = [&]() {
        vector help{};
        if (from_p_side)
            BLE__boundary_help(&help, p, q, h, nullptr);
        else
            BLE__boundary_help(&help, q, p, h, nullptr);
        return help;
    };
    vector point = help_point();
    // On a cliff edge the start is drawn halfway back towards the boundary ends.
    if (type == BLE_cliff_edge) point = 0.5 * (point + M);
    const int relaxed = BLE__relax_to_3_sf(&point, plane.n, SA, SB, p, true);
    if (relaxed == 0) {
        *out = point;
        return BLE_fbb_ok;
    }
    // This status comes from the first relaxation and is also what a failed second try returns.
    const int result = relaxed == 2 ? BLE_fbb_parm_failure : BLE_fbb_numerical;
    if (S == nullptr || S->cliff == nullptr) return result;
    node* cliff_surface = face_surface(BLE__he_face(S->cliff->other));
    if (cliff_surface == nullptr) return result;
    // The help point is worked out afresh because the first relaxation was given `point` to
    // change.
    point = 0.5 * (help_point() + M);
    if (BLE__relax_to_3_sf(&point, plane.n, cliff_surface, SB, p, true) != 0) return result;
    *out = point;
    return BLE_fbb_ok;
}
