// BLE_SHEET_EDGE: the edge curve of a blend sheet between two known points
// of its blend surface, where the boundary runs over a face without surface
// or across a notch: the cut of the blend surface with an analytic surface
// common to the neighbouring faces when end tangents are wanted, else an
// SP-curve in the blend surface's parameter space.
//
// Kept true:
// - nothing is reported; every failure of the analytic route falls back to
//   the SP-curve, and only a point off the surface gives no curve;
// - an SP-curve runs the short way round a closed direction of a cylinder,
//   sphere or torus, and its end derivatives never carry it further than a
//   span set by the help point;
// - curves and cvecs made for the curve search are temporary; what the
//   sheet-edge attach and vertex operations give a sheet body is permanent
//   and goes through the attach and tolerance services.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/construct/fix.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
// Bounds the walk along candidate surfaces in common_analytic_surface to 65536 steps, so a chain
// that loops back on itself ends as "no surface" instead of hanging.
constexpr int chain_limit = 1 << 16;

int kind_of(const node* n) { return n != nullptr ? DS_node_type(n) : 0; }

bool is_analytic(const node* s)
{
    const int k = kind_of(s);
    return k == PLANE_nt || k == CYLINDER_nt || k == CONE_nt || k == SPHERE_nt || k == TORUS_nt;
}

node* face_surface(const HALFEDGE_s* he)
{
    FACE_s* f = BLE__he_face(he);
    return f != nullptr ? f->surface : nullptr;
}

// Places the point on the surface within t and gives it parameters.
bool place_on_surface(svec* out, vector P, node* surface, double t)
{
    // The search accepts a point up to t off the surface. The parameters must be filled in
    // afterwards, because sp_sheet_edge_curve reads u and v straight from the svec.
    if (!COI_pvec_surface_apprx(out, P, surface, t, true)) return false;
    return QSU_parameterise_svec(out) == 0;
}

// The unit tangent of the halfedge's edge curve at P (its direction along
// the halfedge, negated by the reverse byte); false when P is off the
// curve or the tangent cannot be had.
bool edge_tangent_at(vector* T, HALFEDGE_s* H, vector P, unsigned char reverse)
{
    if (H == nullptr || H->edge == nullptr) return false;
    bool with_edge = true;
    node* curve = QTP_unbounded_curve_of_edge(&with_edge, H->edge);
    if (curve == nullptr) return false;
    double t = H->edge->tolerance;
    // A set edge tolerance is doubled, so 0.01 accepts P up to 0.02 from the curve. A null one
    // stands for an exact edge and leaves only half the session precision.
    t = t == NULL_DOUBLE ? 0.5 * RES_session_linear() : 2.0 * t;
    cvec on{};
    if (!COI_pvec_curve_apprx(&on, P, curve, t, true)) return false;
    vector tangent{};
    if (QCU_tangent(&tangent, &on) != 0 || vector_is_null(tangent)) return false;
    // The three negations are independent and may cancel: a curve running against its edge, on a
    // halfedge of sense '-', gives back the curve's own tangent. Dropping one of them turns the
    // end of the blend edge round by half a turn.
    if (!with_edge) tangent = -1.0 * tangent;
    if (H->sense == '-') tangent = -1.0 * tangent;
    if (static_cast<bool>(reverse)) tangent = -1.0 * tangent;
    *T = tangent;
    return true;
}

// P relaxed onto the two surfaces together; the mean point must lie within
// t of P.
bool relax_onto_both(svec* on_a, svec* on_b, vector P, node* a, node* b, double t)
{
    // The relaxation starts from estimates of P's parameters on each surface separately, so both
    // must be had before it can run.
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, a, P, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, b, P, 0, NULL_DOUBLE) == nullptr)
        return false;
    int status = 0;
    if (!REL_to_two_surfaces(on_a, on_b, &status, 3, &estimate)) return false;
    // The relaxed pair may settle on another stretch of the intersection, far from P. Comparing
    // the mean of the two points with P turns such a solution down.
    return BLE__coincide(0.5 * (on_a->pvec + on_b->pvec), P, t);
}

// Moves q by whole turns of 2 pi towards p when they lie more than pi apart.
double towards(double q, double p)
{
    // At most one turn is applied. With p = 0.1 and q = 6.2 the difference 6.1 exceeds pi, so q
    // becomes about -0.083. The result may therefore lie outside the usual 0 to 2 pi range, which
    // is what keeps the curve continuous across the seam.
    if (q - p > pi) return q - two_pi;
    if (p - q > pi) return q + two_pi;
    return q;
}

// The parameter directions in which the distance to the help point limits the end derivatives. On
// the closed kinds these are also the directions in which parameters are moved by a turn.
struct flagged_directions {
    bool u;
    bool v;
};

flagged_directions flagged_for(const node* surface)
{
    const int k = kind_of(surface);
    // Sphere flags both directions, cylinder and B-surface flag u only, and every other kind, a
    // null surface included, flags v only.
    return {k == SPHERE_nt || k == CYLINDER_nt || k == B_SURFACE_nt, k != CYLINDER_nt && k != B_SURFACE_nt};
}

// The parameter-space derivative (du, dv) with Su du + Sv dv the tangent
// plane part of D; false when the surface derivatives vanish.
bool parameter_derivative(double* du, double* dv, vector D, vector Su, vector Sv)
{
    // Crossing D with one derivative removes that derivative's share, and the dot with N removes
    // the normal part of D. With Su = (2,0,0), Sv = (0,1,0) and D = (4,3,5), N is (0,0,2) and nn
    // is 4, so du = 8/4 = 2 and dv = 12/4 = 3; the 5 along the normal has no effect.
    const vector N = cross(Su, Sv);
    const double nn = dot(N, N);
    const double linear = RES_linear();
    // nn is the square of a product of two lengths, hence the fourth power: the test asks whether
    // the length of N exceeds the linear precision squared. Below that the division would blow up,
    // so one direction is used alone.
    if (nn > linear * linear * linear * linear) {
        *du = dot(cross(D, Sv), N) / nn;
        *dv = dot(cross(Su, D), N) / nn;
        return true;
    }
    // A degenerate point: the derivative along the direction that remains.
    if (dot(Su, Su) > linear * linear) {
        *du = dot(D, Su) / dot(Su, Su);
        *dv = 0;
        return true;
    }
    if (dot(Sv, Sv) > linear * linear) {
        *du = 0;
        *dv = dot(D, Sv) / dot(Sv, Sv);
        return true;
    }
    return false;
}

// Scales (du, dv) so that `part` of the component c keeps the end value x
// within [low, high] when moving by sign * part * c.
void keep_within(double* du, double* dv, double* c, double x, double sign, double low, double high, double part)
{
    // c points at du or dv itself, so the step must be computed before either is scaled. With x =
    // 0.9, high = 1, sign = +1, part = 1/3 and c = 0.6 the step is 0.2 but the room 0.1, so both
    // components are halved. Scaling both keeps the direction of the tangent.
    const double step = sign * part * *c;
    double room = 0;
    if (step > 0) room = high - x;
    else if (step < 0) room = x - low;
    else return;
    // An end already outside the range has no room in that direction, and the derivative is then
    // scaled to zero.
    if (room < 0) room = 0;
    if (std::fabs(step) <= room) return;
    const double scale = room / std::fabs(step);
    *du *= scale;
    *dv *= scale;
}

// The limited end derivative at one end (sign +1 at the start, -1 at the
// end, the way the curve leaves the end point); false when no tangent is
// to be used there.
bool end_derivative(double out[2], node* surface, double u, double v, double hu, double hv, vector T, double chord,
                    flagged_directions flags, int sign)
{
    svec at{};
    vector derivatives[4]{};
    const int evaluated = QSU_svec_at_parms(&at, derivatives, 1, 1, u, v, surface, false, true);
    if (evaluated == 1 || evaluated == 2) return false;
    double du = 0, dv = 0;
    // The SP-curve is parameterised from 0 to 1, so its derivative has to be about as long as the
    // whole curve. That is why the unit tangent is multiplied by the chord between the two ends.
    if (!parameter_derivative(&du, &dv, chord * T, derivatives[1], derivatives[2])) return false;
    // The span is three times the larger distance from this end to the help point, counted in
    // flagged directions only. With u = 0.5, hu = 0.6 and only u flagged it is 0.3, so a du of 0.9
    // is cut to 0.3 and dv is cut to a third with it.
    double span = 0;
    if (flags.u) span = std::max(span, std::fabs(u - hu));
    if (flags.v) span = std::max(span, std::fabs(v - hv));
    span *= 3.0;
    // A help point level with the end gives no scale to limit by, so the end is left without a
    // tangent.
    if (span <= RES_linear()) return false;
    if (flags.u && std::fabs(du) > span) {
        const double s = span / std::fabs(du);
        du *= s;
        dv *= s;
    }
    // Tests dv as the u limit has left it, so both limits hold afterwards: this step can only
    // shrink du further.
    if (flags.v && std::fabs(dv) > span) {
        const double s = span / std::fabs(dv);
        du *= s;
        dv *= s;
    }
    // Over a 0 to 1 parameter a cubic's inner control point lies a third of the end derivative
    // from its end, hence the part 1/3. Keeping that point in range stops the curve from bulging
    // out of the surface's parameter space. Blended edges are held to their u range, B-surfaces to
    // their v range widened by a tenth at each side.
    QSU_p_space_class space{};
    if (kind_of(surface) == BLENDED_EDGE_nt) {
        QSU_classify_p_space(&space, surface);
        keep_within(&du, &dv, &du, u, sign, space.u.low, space.u.high, 1.0 / 3.0);
    } else if (kind_of(surface) == B_SURFACE_nt) {
        QSU_classify_p_space(&space, surface);
        const double margin = 0.1 * (space.v.high - space.v.low);
        keep_within(&du, &dv, &dv, v, sign, space.v.low - margin, space.v.high + margin, 1.0 / 3.0);
    }
    out[0] = du;
    out[1] = dv;
    return true;
}

bool new_sp_curve(BLE_bcurve* out, node* surface, const double points[4], const double* start_derivative,
                  const double* end_derivative_)
{
    // The points are (u, v) pairs laid out flat and reached at parameters 0 and 1. A null
    // derivative leaves that end free, and with both null nothing bends the curve away from the
    // direct way between the two points.
    const double parameters[2] = {0.0, 1.0};
    const bool given_start = start_derivative != nullptr;
    const bool given_end = end_derivative_ != nullptr;
    B_CURVE_s* b = SPL_interpolate_pvecs(points, 2, start_derivative, given_start ? SPL_end_derivative : 0,
                                         end_derivative_, given_end ? SPL_end_derivative : 0, parameters, true,
                                         DS_temporary);
    if (b == nullptr) return false;
    SP_CURVE_s* sp = GDS_create_sp_curve(b, surface, DS_temporary);
    if (sp == nullptr) return false;
    // These cvecs outlive the function through out. BLE__sheet_edge_interval frees them once it
    // has added its interval.
    cvec* start = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
    cvec* end = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
    CNS_bound_whole_curve(start, end, reinterpret_cast<node*>(sp));
    out->start = start;
    out->end = end;
    return true;
}

}  // namespace

// Builds the curve in parameter space from the two placed ends. s2 is the placed help point and is
// needed only when an end tangent is wanted; with a null s2 both tangents are ignored.
bool sp_sheet_edge_curve(BLE_bcurve* out, const svec* s0, const svec* s1, const svec* s2, bool tangent_0, vector T0,
                         bool tangent_1, vector T1)
{
    node* surface = s0->surface;
    const flagged_directions flags = flagged_for(surface);
    const int k = kind_of(surface);
    const bool closed_kind = k == CYLINDER_nt || k == SPHERE_nt || k == TORUS_nt;
    const bool any_tangent = tangent_0 || tangent_1;

    double u0 = s0->u, v0 = s0->v, u1 = s1->u, v1 = s1->v;
    // When no tangent is wanted the caller may pass an s2 that was never placed, so its parameters
    // must not be read.
    double hu = any_tangent && s2 != nullptr ? s2->u : NULL_DOUBLE;
    double hv = any_tangent && s2 != nullptr ? s2->v : NULL_DOUBLE;
    if (closed_kind) {
        // The start stays put and the end moves towards it. With u0 = 6.2 and u1 = 0.1 the end
        // becomes about 6.383, and the curve runs 0.183 across the seam instead of 6.1 back round
        // the surface.
        if (flags.u) u1 = towards(u1, u0);
        if (flags.v) v1 = towards(v1, v0);
        if (any_tangent && s2 != nullptr) {
            // The help point follows the end it was made for: callers build it at the start when
            // that tangent is wanted, and at the end otherwise. This has to come after the end's
            // own move, or the help point could land a turn away and inflate the span.
            const double su = tangent_0 ? u0 : u1;
            const double sv = tangent_0 ? v0 : v1;
            if (flags.u) hu = towards(hu, su);
            if (flags.v) hv = towards(hv, sv);
        }
    }
    const double chord = BLE__snapped_length(s0->pvec - s1->pvec);
    double d0[2]{}, d1[2]{};
    const bool use_0 = tangent_0 && s2 != nullptr &&
                       end_derivative(d0, surface, u0, v0, hu, hv, T0, chord, flags, +1);
    const bool use_1 = tangent_1 && s2 != nullptr &&
                       end_derivative(d1, surface, u1, v1, hu, hv, T1, chord, flags, -1);
    const double points[4] = {u0, v0, u1, v1};
    return new_sp_curve(out, surface, points, use_0 ? d0 : nullptr, use_1 ? d1 : nullptr);
}

// Looks for a surface that holds the boundary across the gap. When both ends name the same
// halfedge, it is built from that one edge piece and its face surface; otherwise surfaces are
// fitted through both edge pieces and tried in turn.
node* common_analytic_surface(HALFEDGE_s* A, HALFEDGE_s* B)
{
    if (A == nullptr || B == nullptr || BLE_he_face_has_no_surface(A) || BLE_he_face_has_no_surface(B))
        return nullptr;
    bool sense = true;
    if (A == B) {
        cvec start{}, end{};
        const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &start, &end, A, true);
        if (piece.start == nullptr || piece.start->curve == nullptr) return nullptr;
        return CNS_intersecting_surface(face_surface(A), piece.start, piece.end, false);
    }
    cvec sa{}, ea{}, sb{}, eb{};
    const bounded_curve pieces[2] = {QTP_bcurve_of_halfedge(&sense, &sa, &ea, A, true),
                                     QTP_bcurve_of_halfedge(&sense, &sb, &eb, B, true)};
    if (pieces[0].start == nullptr || pieces[1].start == nullptr || pieces[0].start->curve == nullptr ||
        pieces[1].start->curve == nullptr)
        return nullptr;
    int status = 0;
    node* candidate = FIX_surface_to_bounded(&status, 2, pieces, NULL_DOUBLE);
    int n = 0;
    // The fit may offer several surfaces in a chain. The first analytic one whose comparison with
    // both face surfaces gives 2 or 3 is taken, so the order of the chain decides between equals.
    for (node* s = candidate; s != nullptr && n < chain_limit; s = FIX_next_of(s), ++n) {
        if (!is_analytic(s)) continue;
        const int with_a = COI_surface_surface(s, face_surface(A));
        const int with_b = COI_surface_surface(s, face_surface(B));
        if ((with_a == 2 || with_a == 3) && (with_b == 2 || with_b == 3)) return s;
    }
    return nullptr;
}

// Places the points, finds the end tangents, tries the cut with a common analytic surface and
// otherwise builds the SP-curve. On success out holds start and end cvecs; on a false return from
// placing a point both are null. P2 is read only if a tangent was asked for.
bool make_sheet_edge_curve(BLE_bcurve* out, vector P0, vector P1, node* surface, HALFEDGE_s* H0, bool want_0,
                           HALFEDGE_s* H1, bool want_1, unsigned char flip, unsigned char r0, unsigned char r1,
                           double t0, double t1, vector P2)
{
    out->start = nullptr;
    out->end = nullptr;
    // The help point is only derived, so it gets the sum of both end tolerances, and never less
    // than the linear precision when both are zero.
    const double t2 = std::max(t0 + t1, RES_linear());
    svec s0{}, s1{}, s2{};
    if (!place_on_surface(&s0, P0, surface, t0) || !place_on_surface(&s1, P1, surface, t1)) return false;
    if ((want_0 || want_1) && !place_on_surface(&s2, P2, surface, t2)) return false;

    vector T0 = null_vector, T1 = null_vector;
    // A tangent that cannot be had is not a failure: the wish is dropped and that end of the curve
    // stays free.
    if (want_0) want_0 = H0 != nullptr && edge_tangent_at(&T0, H0, P0, r0);
    if (want_1) want_1 = H1 != nullptr && edge_tangent_at(&T1, H1, P1, r1);

    // The analytic route needs a halfedge at both ends but only one usable tangent, since a single
    // tangent is enough to choose the direction of the cut.
    if ((want_0 || want_1) && H0 != nullptr && H1 != nullptr) {
        if (node* A = common_analytic_surface(H0, H1); A != nullptr) {
            svec a0{}, b0{}, a1{}, b1{};
            if (relax_onto_both(&a0, &b0, P0, A, surface, t0) && relax_onto_both(&a1, &b1, P1, A, surface, t1)) {
                // The orientation from the first end whose normals give it.
                int orientation = -1;
                const struct {
                    bool wanted;
                    svec* on_a;
                    vector P;
                    vector T;
                    HALFEDGE_s* H;
                } ends[2] = {{want_0, &a0, P0, T0, H0}, {want_1, &a1, P1, T1, H1}};
                for (const auto& e : ends) {
                    if (!e.wanted || orientation >= 0) continue;
                    vector nA{}, nF{};
                    // The normal is evaluated on a copy, so a0 and a1 reach the intersection
                    // exactly as they were relaxed.
                    svec on = *e.on_a;
                    if (QSU_normal(&nA, &on, true) != 0) continue;
                    if (QTP_face_normal_at_pvec(&nF, e.P, reinterpret_cast<node*>(BLE__he_face(e.H))) != 1) continue;
                    // The cross product of the two normals runs along the line where face and
                    // cutting surface meet. With nF = (0,0,1), nA = (1,0,0) and T = (0,1,0) it is
                    // (0,1,0), its dot with T is 1, and orientation becomes 1. Where the surfaces
                    // touch the product vanishes, the sign would be noise, and the other end is
                    // tried.
                    const vector w = cross(nF, nA);
                    if (BLE__snapped_length(w) > RES_linear()) orientation = dot(w, e.T) > 0 ? 1 : 0;
                }
                // If neither end could decide, orientation is still -1 and is treated like 0; flip
                // then inverts the choice in every case.
                bool flag = orientation == 1;
                if (static_cast<bool>(flip)) flag = !flag;
                // The order of the two surfaces carries the direction of the cut, so one flag must
                // swap the pairs at both ends alike.
                svec *first_0 = flag ? &b0 : &a0, *second_0 = flag ? &a0 : &b0;
                svec *first_1 = flag ? &b1 : &a1, *second_1 = flag ? &a1 : &b1;
                ISS_segment cut{};
                if (ISS_intersect_between_pvecs(&cut, first_0, second_0, first_1, second_1, nullptr, nullptr, 0,
                                                DS_temporary) == 0 &&
                    cut.start != nullptr && cut.end != nullptr) {
                    out->start = cut.start;
                    out->end = cut.end;
                    return true;
                }
            }
            // Reached when a common surface exists but no cut was made with it. The tangents are
            // dropped as well, so the fallback is the free SP-curve; if there was no common
            // surface at all, they are kept and shape it.
            want_0 = false;
            want_1 = false;
        }
    }
    return sp_sheet_edge_curve(out, &s0, &s1, &s2, want_0, T0, want_1, T1);
}

namespace {

// The help point near P where the ball of the segment touches the partner
// face; false when none.
bool help_point(vector* P2, HALFEDGE_s* he, BLE_segment* seg, vector P, const BLE_parameters& params)
{
    if (he == nullptr || seg == nullptr) return false;
    return BLE_opposite_contact_point(P2, he, seg, P, params, false);
}

}  // namespace

int BLE__sheet_edge_interval(BLE_boundary* boundary, node* blend, vector P0, vector P1, HALFEDGE_s* H0,
                             bool want_0, HALFEDGE_s* H1, bool want_1, HALFEDGE_s* he, BLE_he_data* record,
                             unsigned char direction, double t0, double t1, bool at_head)
{
    double t = t0 + t1;
    // Two vanishing tolerances would make the test for coincident ends too strict, so the session
    // precision takes their place.
    if (RES_is_within_half_precision(t / 2.0)) t = RES_session_linear();
    // Ends that meet give a point interval without a curve. It must be caught first, since a zero
    // chord leaves nothing to build a curve from.
    if (BLE__coincide(P0, P1, t)) {
        const BLE_cvec start{nullptr, P0, NULL_DOUBLE};
        const BLE_cvec end{nullptr, P1, NULL_DOUBLE};
        BLE_add_interval(boundary, &start, &end, nullptr, nullptr, BLE_pnt_face, nullptr, nullptr, 0.0, at_head);
        return BLE_febb_ok;
    }
    unsigned char r0 = 0, r1 = 0;
    int vertex_type = BLE_vxt_unset;
    // End tangents can only be oriented when the vertex type of he is known. Without it both
    // wishes are dropped, and the reverse flags stay clear.
    const bool known = (want_0 || want_1) && he != nullptr && BLE__get_vx_type(&vertex_type, he, false) == BLE_vxe_ok;
    if (want_0) {
        want_0 = known;
        r0 = known && vertex_type == 14;
    }
    if (want_1) {
        want_1 = known;
        r1 = known && vertex_type == 10;
    }
    BLE_parameters params{};
    if ((want_0 || want_1) && he != nullptr)
        BLE_he_blend_parameters_with_convexity(&params, he, BLE_get_he_convexity(he, false));
    BLE_segment* seg = record != nullptr ? record->last : nullptr;
    vector P2 = null_vector;
    // One help point serves both ends. It is made at P0 if that tangent is wanted, and only if
    // that wish is absent or fails is it made at P1, from the partner halfedge and partner
    // segment. When the first succeeds, want_1 stays set and shares the point.
    if (want_0 && !help_point(&P2, he, seg, P0, params)) want_0 = false;
    if (!want_0 && want_1 && !help_point(&P2, he != nullptr ? he->other : nullptr, seg != nullptr ? seg->other : nullptr,
                                         P1, params))
        want_1 = false;
    BLE_bcurve curve{};
    // The tangents are taken from the partners of H0 and H1, whereas BLE__sheet_edge_curve uses
    // the halfedges it is given.
    if (!make_sheet_edge_curve(&curve, P0, P1, blend, H0 != nullptr ? H0->other : nullptr, want_0,
                               H1 != nullptr ? H1->other : nullptr, want_1, direction, r0, r1, t0, t1, P2))
        return BLE_febb_failure;
    BLE_add_interval(boundary, curve.start, curve.end, nullptr, nullptr, BLE_in_sheet_edge, nullptr, nullptr, 0.0,
                     at_head);
    // Only the cvecs are freed here; the curve stays, since the interval refers to it. The
    // comparison keeps a cvec shared by both ends from being freed twice.
    if (curve.start != curve.end) DS_free(curve.start);
    DS_free(curve.end);
    return BLE_febb_ok;
}

// Gives just the curve, without adding an interval and without a special case for coincident ends.
// The halfedges are used as given and neither tangent is reversed; on failure *curve is null.
int BLE__sheet_edge_curve(node** curve, node* blend, vector P0, vector P1, HALFEDGE_s* H0, bool want_0,
                          HALFEDGE_s* H1, bool want_1, HALFEDGE_s* he, BLE_he_data* record, unsigned char direction,
                          double t0, double t1)
{
    *curve = nullptr;
    BLE_parameters params{};
    if ((want_0 || want_1) && he != nullptr)
        BLE_he_blend_parameters_with_convexity(&params, he, BLE_get_he_convexity(he, false));
    BLE_segment* seg = record != nullptr ? record->last : nullptr;
    vector P2 = null_vector;
    if (want_0 && !help_point(&P2, he, seg, P0, params)) want_0 = false;
    if (!want_0 && want_1 && !help_point(&P2, he, seg, P1, params)) want_1 = false;
    BLE_bcurve made{};
    if (!make_sheet_edge_curve(&made, P0, P1, blend, H0, want_0, H1, want_1, direction, 0, 0, t0, t1, P2) ||
        made.start == nullptr)
        return BLE_fxbb_numerical;
    *curve = made.start->curve;
    return BLE_febb_ok;
}

// ---------------------------------------------------------------------------
// Curves and vertex points of the sheet edges of a blend's sheet body
// ---------------------------------------------------------------------------
//
// Unlike the curves above, what these attach is permanent: the sheet body
// carries it, and every change goes through the attach and tolerance
// services, which log. The interval's own curves are never attached: the
// sheet always takes a copy.

namespace {

bool is_intersection(const node* c) { return c != nullptr && DS_node_type(c) == INTERSECTION_nt; }

// Widens the vertex's tolerance to its distance from P when that exceeds
// it (the session precision when it has none).
void widen_vertex_to(VERTEX_s* vertex, vector P)
{
    const double d = BLE__snapped_length(vertex->point->pvec - P);
    const double tol = vertex->tolerance != NULL_DOUBLE ? vertex->tolerance : RES_session_linear();
    if (d > tol) MOD_set_vertex_tol(vertex, d);
}

}  // namespace

int attach_edge_curve(HALFEDGE_s* H, BLE_sheet_pos* P, bool from_start, bool own_surfaces, bool reverse, bool trimmed)
{
    // With from_start false the xcurve pair is used, so the caller must have checked that
    // xcurve_start is set, as make_sheet_edge and complete_bln_edge do.
    const BLE_interval* C = P->intvl;
    const cvec* first = from_start ? &C->start : C->xcurve_start;
    const cvec* last = from_start ? &C->end : C->xcurve_end;
    node* basis = GDS_plagiarize(first->curve, DS_permanent);
    // An intersection curve refers to its two surfaces. When asked to, and when the interval has a
    // neighbour, those are copied too, and the loop variable is a reference so that the copies
    // replace the pointers inside the new curve.
    if (own_surfaces && C->other != nullptr && is_intersection(basis)) {
        auto* ix = reinterpret_cast<INTERSECTION_s*>(basis);
        for (node*& s : ix->surface) s = GDS_plagiarize(s, DS_permanent);
    }
    node* entity = nullptr;
    node* geometry = nullptr;
    // A trimmed curve belongs to one halfedge and carries its own end points and parameters, so
    // the two sides of an edge can each have one. An untrimmed curve goes on the edge and serves
    // both sides, and is reversed by flipping its sense.
    if (trimmed) {
        TRIMMED_CURVE_s* tc = GDS_create_trimmed_curve(basis, first->pvec, last->pvec, first->t, last->t, DS_permanent);
        if (reverse) GDS_reverse_trimmed_curve(tc);
        entity = reinterpret_cast<node*>(H);
        geometry = reinterpret_cast<node*>(tc);
    } else {
        if (reverse) GDS_flip_sense(basis);
        entity = reinterpret_cast<node*>(H->edge);
        geometry = basis;
    }
    return MOD_affix_geometry(entity, geometry, 3);
}

// start_first tells which end of the interval belongs to H's vertex. A vertex without a point gets
// one there; one that already has a point keeps it, and is only made tolerant enough to reach the
// interval when widen is set.
void set_edge_vertices(HALFEDGE_s* H, const BLE_interval* C, bool widen, bool start_first)
{
    VERTEX_s* V = H->vertex;
    if (V == nullptr) return;
    const vector near = start_first ? C->start.pvec : C->end.pvec;
    const vector far = start_first ? C->end.pvec : C->start.pvec;
    if (V->point == nullptr) {
        POINT_s* p = EUL_create_point(near, DS_permanent);
        MOD_attach_geometry(reinterpret_cast<node*>(V), reinterpret_cast<node*>(p), 3);
    } else if (widen) {
        widen_vertex_to(V, near);
    }
    VERTEX_s* W = H->other != nullptr ? H->other->vertex : nullptr;
    // The far vertex never gets a point here, only a wider tolerance if it has one already.
    if (W != nullptr && W->point != nullptr && widen) widen_vertex_to(W, far);
}

// ---------------------------------------------------------------------------
// Completing the sheet edge of an interval
// ---------------------------------------------------------------------------

namespace {

constexpr const char* sheet_edge_label = "BLE_SHEET_EDGE";
constexpr int code_sheet = 152;

bool set_and_not_vanishing(double t) { return t != NULL_DOUBLE && !RES_is_within_half_precision(t); }

// The tolerance of H's edge, half the session precision when null.
double edge_tolerance_of(const HALFEDGE_s* H)
{
    const double t = H->edge != nullptr ? H->edge->tolerance : NULL_DOUBLE;
    return t != NULL_DOUBLE ? t : 0.5 * RES_session_linear();
}

// Raises the vertex's tolerance to t when it is smaller (half the session
// precision standing for a null one).
void raise_vertex_tolerance(VERTEX_s* V, double t)
{
    if (V == nullptr) return;
    const double own = V->tolerance != NULL_DOUBLE ? V->tolerance : 0.5 * RES_session_linear();
    if (own < t) MOD_set_vertex_tol(V, t);
}

BLE_sheet_pos* new_position(const BLE_sheet_pos* from)
{
    auto* Q = static_cast<BLE_sheet_pos*>(DS_alloc(static_cast<int>(sizeof(BLE_sheet_pos)), 2, nullptr));
    *Q = *from;
    // The copy takes over everything but the link, which would otherwise tie it to the positions
    // queued behind the original.
    Q->next = nullptr;
    return Q;
}

double vertex_blend_tolerance(const HALFEDGE_s* he)
{
    if (he == nullptr || he->vertex == nullptr) return NULL_DOUBLE;
    const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(he->vertex, BLE_vertex_blend_ephemeral));
    return vb != nullptr ? vb->tolerance : NULL_DOUBLE;
}

}  // namespace

// Completes an edge where a blend's edge face meets a blended-vertex face. Outside an xbb it also
// prepares the position for the face across the edge and links the interval to it; inside an xbb
// only curve, tolerance and vertices are done. T is left untouched when the edge needs no
// tolerance.
void complete_vx_edge(double* T, BLE_sheet_pos* P, HALFEDGE_s* H, bool drawing)
{
    BLE_interval* C = P->intvl;
    int vx_type = 0;
    BLE__get_vx_type(&vx_type, P->c_he, false);
    if (!P->in_xbb) {
        const double vb = vertex_blend_tolerance(P->c_he);
        double t = std::max(vb != NULL_DOUBLE ? vb : 0.0, P->seg->tolerance != NULL_DOUBLE ? P->seg->tolerance : 0.0);
        BLE_sheet_pos* Q = new_position(P);
        Q->sbb = false;
        Q->in_xbb = false;
        Q->degen_face = true;
        // The new position is of the opposite face type. The interval keeps one halfedge per side,
        // so the missing one is filled in as the partner of the one already there. The two sides
        // also meet H's vertex at opposite ends of the interval, hence the differing last
        // argument.
        if (P->f_type == BLE_bln_edge) {
            Q->f_type = BLE_bln_vertex;
            Q->ring_topol = false;
            C->sheet_o = C->sheet != nullptr ? reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(C->sheet)->other)
                                             : nullptr;
            set_edge_vertices(H, C, drawing, true);
        } else {
            Q->f_type = BLE_bln_edge;
            Q->ring_topol = true;
            C->sheet = C->sheet_o != nullptr
                           ? reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(C->sheet_o)->other)
                           : nullptr;
            set_edge_vertices(H, C, drawing, false);
        }
        const bool many = C->type == BLE_in_many;
        // Seen from the edge face, this case puts a trimmed curve on H. Seen from the vertex face,
        // it meets neither condition and no curve is attached.
        if (many && vx_type == 29 && P->f_type == BLE_bln_edge) {
            attach_edge_curve(H, P, true, drawing, true, true);
            if (C->tolerance != NULL_DOUBLE && C->tolerance > t) t = C->tolerance;
        } else if (!many || vx_type != 29) {
            attach_edge_curve(H, P, true, drawing, P->f_type == BLE_bln_edge, false);
        }
        // The larger of the two blend tolerances is doubled before the comparison: 0.003 asks for
        // 0.006, and is passed on only if the edge does not have that much already.
        if (!RES_is_within_half_precision(t) && 2.0 * t > edge_tolerance_of(H)) *T = 2.0 * t;
        if (!drawing) BLE__queue_sheet_pos(Q);
        return;
    }
    const double v = vertex_blend_tolerance(P->c_he);
    // The trimmed curve goes on the partner halfedge here. In the other case a curve is attached
    // only if the vertex blend has a tolerance above the linear precision; otherwise just the
    // vertices are set.
    if (vx_type == 29) {
        attach_edge_curve(H->other, P, true, drawing, true, true);
        if (set_and_not_vanishing(C->tolerance)) *T = C->tolerance;
    } else if (v != NULL_DOUBLE && v > RES_linear()) {
        attach_edge_curve(H, P, true, drawing, false, false);
        *T = v;
    }
    set_edge_vertices(H, C, drawing, false);
}

// Completes an edge between two blend faces: finds the matching interval of the neighbour, queues
// a position for it, then gives the edge its curve and tolerance. When drawing, no neighbour is
// sought and Q stays null.
void complete_bln_edge(double* T, BLE_sheet_pos* P, HALFEDGE_s* H, bool drawing)
{
    const char* routine = "complete_bln_edge";
    BLE_interval* C = P->intvl;
    double t = set_and_not_vanishing(C->tolerance) ? C->tolerance : 0.0;
    // Without separate xcurves one curve stands for both sides, and the interval tolerance is
    // doubled, 0.002 becoming 0.004.
    if (C->xcurve_start == nullptr) t *= 2.0;
    BLE_sheet_pos* Q = nullptr;
    if (!drawing) {
        Q = new_position(P);
        Q->f_type = BLE_bln_edge;
        auto* other = reinterpret_cast<HALFEDGE_s*>(C->other);
        if (P->sbb && other == nullptr) {
            ERR_report("BLE", sheet_edge_label, routine, ERR_severe, code_sheet,
                       "other field in interval is not filled in ");
            return;
        }
        if (P->sbb) {
            Q->c_he = other;
            // The neighbour runs along the shared edge the other way, so its interval is looked up
            // by where this one ends. The search also fills in the segment it was found in.
            Q->intvl = BLE__find_sbb_interval(&Q->seg, other, C->end.pvec);
            Q->ring_topol = true;
            Q->sbb = true;
            Q->in_xbb = false;
            Q->degen_face = false;
        } else {
            // On the last segment the neighbour is the blend named by the interval, entered at its
            // own last segment. Otherwise it is the partner side of the next segment along the
            // same edge.
            if (P->seg->next == nullptr) {
                if (other == nullptr) {
                    ERR_report("BLE", sheet_edge_label, routine, ERR_severe, code_sheet,
                               "other field in interval is not filled in ");
                    return;
                }
                const BLE_he_data* rec = BLE__he_record(other);
                Q->c_he = other;
                Q->seg = rec != nullptr ? rec->last : nullptr;
            } else {
                Q->seg = P->seg->next->other;
                Q->c_he = P->c_he->other;
            }
            if (Q->seg == nullptr || Q->seg->ebb == nullptr) {
                ERR_report("BLE", sheet_edge_label, routine, ERR_severe, code_sheet, "failed to get ebb for $=node",
                           C->other);
                return;
            }
            Q->ring_topol = Q->sbb = Q->in_xbb = Q->degen_face = false;
            BLE_interval* common = nullptr;
            int n = 0;
            for (BLE_interval* I = Q->seg->ebb->first; I != nullptr && n < (1 << 20); I = I->next, ++n) {
                // The match is the blend interval that points back at this position's halfedge. It
                // must be the only one, as with two there would be no telling which face lies
                // across this edge.
                if (I->type != BLE_in_blend || I->other != reinterpret_cast<node*>(P->c_he)) continue;
                if (common != nullptr) {
                    ERR_report("BLE", sheet_edge_label, routine, ERR_severe, code_sheet, "more than one common intvl!!!");
                    return;
                }
                common = I;
            }
            if (common == nullptr) {
                ERR_report("BLE", sheet_edge_label, routine, ERR_severe, code_sheet, "no interval starting at $v,$BLE_ebb",
                           C->end.pvec, static_cast<const void*>(Q->seg->ebb));
                return;
            }
            Q->intvl = common;
        }
        // make_sheet_edge reads this link to learn whether the face on that side already has its
        // surface, so it is set before the position is queued.
        Q->intvl->sheet = C->sheet != nullptr ? reinterpret_cast<node*>(reinterpret_cast<HALFEDGE_s*>(C->sheet)->other)
                                              : nullptr;
        BLE__queue_sheet_pos(Q);
    }
    set_edge_vertices(H, C, drawing, true);
    // Q exists only when not drawing, so the neighbour's tolerance can be read only then.
    if (!drawing) {
        const double q = Q->seg->tolerance;
        if (set_and_not_vanishing(q) && 2.0 * q > t) t = 2.0 * q;
    }
    // The blend's own segment tolerance counts with or without a neighbour.
    const double p = P->seg->tolerance;
    if (set_and_not_vanishing(p) && p > t) t = 2.0 * p;
    // Separate xcurves give H its own trimmed curve. A tolerant edge, or drawing, takes this
    // interval's curve; an exact edge takes the neighbour's, with the opposite sense test because
    // that interval is seen from the other side. Q is never null there, since drawing is caught by
    // the branch before.
    if (C->xcurve_start != nullptr) {
        attach_edge_curve(H, P, false, drawing, false, true);
    } else if (!RES_is_within_half_precision(t) || drawing) {
        attach_edge_curve(H, P, true, drawing, H->sense == '+', false);
    } else {
        attach_edge_curve(H, Q, true, false, H->sense != '+', false);
    }
    // T stays null if the edge is already tolerant enough, and make_sheet_edge then records
    // nothing.
    if (t > edge_tolerance_of(H)) *T = t;
}

// Gives one sheet edge its curve, vertices and tolerance according to the type of its interval.
// The edge and its tolerance are added to the two lists for later use, and the vertices are raised
// at once.
void make_sheet_edge(LIST_s* edges, LIST_s* tolerances, BLE_sheet_pos* P, HALFEDGE_s* H, bool always, bool drawing)
{
    BLE_interval* C = P->intvl;
    double T = NULL_DOUBLE;
    if (C->xcurve_start == nullptr) {
        // If the face on the far side already has its surface, the edge was dealt with from there
        // and is left alone. Intervals with xcurves are not skipped, because each halfedge needs
        // its own trimmed curve.
        node* far = P->f_type == BLE_bln_edge ? C->sheet : C->sheet_o;
        const FACE_s* far_face = far != nullptr ? BLE__he_face(reinterpret_cast<HALFEDGE_s*>(far)) : nullptr;
        if (far_face != nullptr && far_face->surface != nullptr) return;
    }
    switch (C->type) {
    case BLE_in_3s:
    case BLE_in_3d:
    case BLE_in_many: complete_vx_edge(&T, P, H, drawing); break;
    case BLE_in_blend: complete_bln_edge(&T, P, H, drawing); break;
    default:
        if (P->f_type == BLE_bln_vertex && P->in_xbb) {
            complete_vx_edge(&T, P, H, drawing);
            break;
        }
        set_edge_vertices(H, C, drawing, true);
        const double seg_tol = P->seg != nullptr ? P->seg->tolerance : NULL_DOUBLE;
        // Other edges get an explicit curve only on request, when tolerant, or when the interval
        // is a sheet edge built above; the rest keep just their vertices.
        const bool wants_curve = always || set_and_not_vanishing(seg_tol) ||
                                 (C->tolerance != NULL_DOUBLE && !RES_is_within_half_precision(C->tolerance / 2.0)) ||
                                 C->type == BLE_in_sheet_edge;
        if (!wants_curve) break;
        const int got = C->xcurve_start == nullptr ? attach_edge_curve(H, P, true, drawing, true, false)
                                                   : attach_edge_curve(H, P, false, drawing, false, true);
        // A tolerance is passed on only if the attach reports 1. The interval's own tolerance then
        // goes before the segment's, and with neither set the edge stays exact.
        if (got != 1) break;
        if (C->tolerance != NULL_DOUBLE && !RES_is_within_half_precision(C->tolerance / 2.0))
            T = C->tolerance;
        else if (set_and_not_vanishing(seg_tol))
            T = seg_tol;
        break;
    }
    if (T == NULL_DOUBLE) return;
    // Edge and tolerance are added together, which keeps the two lists in step. An edge met again
    // keeps its first entry.
    if (H->edge != nullptr && !LIS_holds_pointer(edges, H->edge)) {
        LIS_append_pointer(edges, H->edge);
        LIS_put_reals(tolerances, &T, NULL_INT, 1, 1);
    }
    // Both end vertices are raised even if the edge was already listed, so that neither is left
    // with a smaller tolerance than the edge it bounds.
    if (H->vertex != nullptr) raise_vertex_tolerance(H->vertex, T);
    if (H->other != nullptr) raise_vertex_tolerance(H->other->vertex, T);
}
