// BLE_HE_PAIR_SIDES: whether a proposed point pair of a face blend suits a
// bounded side of its face pair: a cliff side (the point must lie on the
// curve the blend follows, on the blend's side of it) or a radius side
// (the other contact point must lie on the blend side of this face, and
// the ball seen from the other side must touch this face at the point).
//
// No test reports: every failed evaluation makes its test false.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// Values within RES_linear() of zero, the limits included, give 0, so callers can tell a clear
// side from an undecided one.
int sign_of(double v)
{
    if (v > RES_linear()) return 1;
    if (v < -RES_linear()) return -1;
    return 0;
}

// The pair's own vrb takes precedence over the data shared by the blend. The result can be null,
// which oriented_normal tests before evaluating it.
node* spine_of(const BLE_face_pair* fp, const BLE_face_blend_data* d)
{
    return fp->vrb != nullptr ? fp->vrb->spine : d->spine;
}

// The oriented normal of face k at the point, projected off the spine
// tangent at the parameter when the blend asks for it.
bool oriented_normal(vector* n, const BLE_face_pair* fp, const BLE_face_blend_data* d, int k, vector point,
                     double parameter)
{
    FACE_s* face = fp->face[k];
    if (face == nullptr || face->surface == nullptr) return false;
    svec X{};
    QCU_set_svec(&X, face->surface, point, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_normal(n, &X, false) != 0) return false;
    // The normal is reversed when exactly one of the pair's sense and the face's reversal is set;
    // a set sense on a reversed face cancels out and leaves the surface normal as it is.
    if ((fp->sense[k] != 0) != BLE_face_reversed(face)) *n = -1.0 * *n;
    if (d->project_normals) {
        node* spine = spine_of(fp, d);
        if (spine == nullptr || parameter == NULL_DOUBLE) return false;
        cvec c{};
        vector derivatives[2]{};
        // Only codes above 3 count as failure here; BLE__check_he_pair_side reads the law curve by
        // the same limit.
        if (QCU_cvec_at_parm(&c, derivatives, 1, parameter, spine) > 3) return false;
        if (dot(derivatives[1], derivatives[1]) == 0) return false;
        const vector s = MAT_normalise_scaled(derivatives[1]);
        const vector p = *n - dot(*n, s) * s;
        // Nothing is left after projection when the normal runs along the spine, and a zero vector
        // could not be normalised.
        if (dot(p, p) == 0) return false;
        *n = MAT_normalise_scaled(p);
    }
    return true;
}

}  // namespace

// Answers only for a side whose special is 1. When the surface is a blended edge resting on
// another blended edge at this side, the curve is that supporting blend's spine; otherwise it is
// the curve at the start of the side's halfedge. Null makes point_on_side_curve turn to the
// tolerant curve.
node* BLE__side_curve(BLE_face_pair* fp, int side, node* surface)
{
    if (fp == nullptr || (side != 0 && side != 1) || fp->special[side] != 1) return nullptr;
    if (surface != nullptr && DS_node_type(surface) == BLENDED_EDGE_nt) {
        auto* E = reinterpret_cast<BLENDED_EDGE_s*>(surface);
        node* on_side = E->surface[side];
        if (on_side != nullptr && DS_node_type(on_side) == BLENDED_EDGE_nt)
            return reinterpret_cast<BLENDED_EDGE_s*>(on_side)->spine;
    }
    if (fp->halfedge[side] == nullptr) return nullptr;
    BLE_cvec s{}, e{};
    if (!BLE_he_bcurve_ends(&s, &e, fp->halfedge[side])) return nullptr;
    return s.curve;
}

namespace {

// P found on the curve a cliff side follows: exactly on the side curve, or
// on the side halfedge's tolerant curve (approximately, else relaxed onto
// it); `runs_with` whether that curve runs with the halfedge (true for the
// side curve).
bool point_on_side_curve(cvec* at, bool* exact, bool* runs_with, vector P, int side, BLE_face_pair* fp,
                         BLE_face_blend* fb, node* surface)
{
    *runs_with = true;
    node* curve = BLE__side_curve(fp, side, surface);
    *exact = curve != nullptr && COI_pvec_curve(at, P, curve, RES_linear());
    if (*exact) return true;
    HALFEDGE_s* h = fp->halfedge[side];
    if (h == nullptr) return false;
    tol_bounded_curve piece{};
    tol_cvec ts{}, te{};
    if (QTP_tol_bcurve_of_halfedge(&piece, runs_with, &ts, &te, h, true) == nullptr) return false;
    const double tol = fp->vrb != nullptr ? fp->vrb->tolerance : fb->data->tolerance;
    if (COI_pvec_bcurve_apprx(at, P, tol == NULL_DOUBLE ? RES_linear() : tol, &piece)) return true;
    node* c = ts.curve;
    if (c == nullptr) return false;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, c, P);
    int code = 0;
    // The last resort moves P onto the whole curve, not just the piece, so when mid_tol is a real
    // tolerance the relaxed point must still lie within it of P.
    if (!REL_to_curve(at, &code, 0, &estimate, 0)) return false;
    const double mid = piece.mid_tol;
    return mid == NULL_DOUBLE || RES_is_within_half_precision(mid) || BLE__coincide(at->pvec, P, mid);
}

}  // namespace

// Combines two signs: e tells on which side of the oriented face normal the direction from S to P
// lies, and L whether the curve tangent runs with or against r x n. Each failure returns before
// the flip is applied, so a flipped side cannot turn a failure into a pass.
bool check_edge_blend_side(vector P, vector S, int side, BLE_face_pair* fp, BLE_face_blend* fb, node* surface)
{
    if (fp == nullptr || fb == nullptr || fb->data == nullptr || fp->face[side] == nullptr) return false;
    FACE_s* face = fp->face[side];
    double g = BLE_face_reversed(face) ? 1.0 : -1.0;
    cvec at{};
    bool exact = false;
    bool runs_with = true;
    if (!point_on_side_curve(&at, &exact, &runs_with, P, side, fp, fb, surface)) return false;
    // The tangent is taken along the curve, so a tolerant curve running against its halfedge needs
    // the opposite expected sign.
    if (!exact && !runs_with) g = -g;
    vector T{};
    if (at.curve == nullptr || QCU_tangent(&T, &at) != 0) return false;
    T = MAT_normalise_scaled(T);
    // The svec from the curve point, with the surface parameters its curve
    // carries where it has them.
    svec X{};
    if (QCS_svec_from_cvec(&X, face->surface, &at) == 2) return false;
    vector n{};
    if (QSU_normal(&n, &X, false) != 0) return false;
    const vector d = P - S;
    if (dot(d, d) == 0) return false;
    const vector r = MAT_normalise_scaled(d);
    int e = sign_of(dot(n, r));
    // Same sense rule as in oriented_normal, applied to the sign instead of the vector; n itself
    // stays the raw surface normal for the triple product below.
    if (BLE_face_reversed(face) != (fp->sense[side] != 0)) e = -e;
    bool result = false;
    if (e != 1) {
        // For an unreversed face g is -1. With T = (1,0,0), r = (0,1,0) and n = (0,0,1), r x n is
        // (1,0,0), L is 1 and the side is accepted; with T reversed L is -1 and it is refused. An
        // L within tolerance of zero gives sign 0, which never equals g, so it is accepted.
        const double L = dot(T, cross(r, n));
        result = sign_of(L) != static_cast<int>(g);
    }
    if (fp->flip[side] != 0) result = !result;
    return result;
}

// Coincident contacts pass before anything else is looked at. Otherwise the ball test runs only
// when R is known, while the final test of Q against this face's normal is always needed and is
// not affected by flip.
bool check_radius_side(vector P, vector Q, double R, int side, double parameter, BLE_face_pair* fp,
                       BLE_face_blend* fb)
{
    if (BLE__coincide(P, Q, RES_linear())) return true;
    if (fp == nullptr || fb == nullptr || fb->data == nullptr) return false;
    const BLE_face_blend_data* d = fb->data;
    const int o = 1 - side;
    vector nP{}, nQ{};
    if (!oriented_normal(&nP, fp, d, side, P, parameter) || !oriented_normal(&nQ, fp, d, o, Q, parameter))
        return false;
    if (R != NULL_DOUBLE) {
        // The centre is offset from Q along the other face's oriented normal by the size of R
        // alone: Q at the origin, nQ = (0,0,1) and R = -2 give C = (0,0,2). F is then C relaxed
        // onto this side's surface.
        const vector C = Q + std::fabs(R) * nQ;
        REL_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate, fp->face[side]->surface, C, 0, NULL_DOUBLE);
        svec F{};
        int status = 0;
        bool passes = REL_to_surface(&F, &status, 0, &estimate);
        if (passes) {
            const vector pf = P - F.pvec;
            passes = dot(pf, pf) == 0 || dot(MAT_normalise_scaled(pf), nQ) <= RES_linear();
        }
        if (fp->flip[side] != 0) passes = !passes;
        if (!passes) return false;
    }
    const vector qp = Q - P;
    // Q must lie clearly on the side nP points to. With P at the origin and nP = (0,0,1), Q =
    // (3,0,4) gives 0.8 and passes, while Q = (5,0,0) gives 0 and fails.
    return dot(MAT_normalise_scaled(qp), nP) > RES_linear();
}

// S and the surface matter only to a side with special 1, Q and the parameter only to one with
// special 2; any other value is refused.
bool BLE__check_he_pair_side(vector P, vector Q, vector S, double parameter, int side, BLE_face_pair* fp,
                             BLE_face_blend* fb, node* surface)
{
    if (fp == nullptr || fb == nullptr || fb->data == nullptr || (side != 0 && side != 1)) return false;
    const BLE_face_blend_data* d = fb->data;
    switch (fp->special[side]) {
    case 1:
        return check_edge_blend_side(P, S, side, fp, fb, surface);
    case 2: {
        double R = NULL_DOUBLE;
        // For these two types R stays null, so check_radius_side leaves out the ball test and
        // judges by the normal alone.
        if (fp->type != BLE_double_chl && fp->type != BLE_curv_cts) {
            const int o = 1 - side;
            R = d->range[o];
            if (R != NULL_DOUBLE && fp->face[o] != nullptr && BLE_face_reversed(fp->face[o]) != (fp->sense[o] != 0))
                R = -R;
            node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
            if (R == NULL_DOUBLE && parameter != NULL_DOUBLE && law != nullptr) {
                cvec at{};
                // The law curve holds the range of side 0 in x and of side 1 in y. The ball is
                // built from the opposite contact, so side 0 reads y, matching d->range[o] above.
                if (QCU_cvec_at_parm(&at, nullptr, 0, parameter, law) <= 3) R = side == 0 ? at.pvec.y : at.pvec.x;
            }
        }
        return check_radius_side(P, Q, R, side, parameter, fp, fb);
    }
    default:
        return false;
    }
}

// Answers 0 when the direction cannot be evaluated, otherwise 1 or 2 by whether the halfedge's
// tangent runs with or against a reference direction w, after the sense corrections at the end.
int BLE__crossing_direction(vector P, vector Q, vector S, double parameter, BLE_face_pair* fp, int side,
                            BLE_face_blend* fb, node* surface)
{
    if (fp == nullptr || fb == nullptr || fb->data == nullptr || (side != 0 && side != 1)) return 0;
    const BLE_face_blend_data* d = fb->data;
    HALFEDGE_s* h = fp->halfedge[side];
    if (h == nullptr) return 0;
    tol_bounded_curve piece{};
    tol_cvec ts{}, te{};
    bool runs_with = true;
    if (QTP_tol_bcurve_of_halfedge(&piece, &runs_with, &ts, &te, h, true) == nullptr) return 0;
    cvec at{};
    if (fp->special[side] == 1) {
        bool exact = false;
        bool side_runs_with = true;
        if (!point_on_side_curve(&at, &exact, &side_runs_with, P, side, fp, fb, surface)) return 0;
        // An exact hit lies on the side curve, which counts as running with the halfedge, so the
        // direction reported for the tolerant curve must not be applied to it.
        if (exact) runs_with = true;
    } else {
        if (ts.curve == nullptr) return 0;
        QCU_set_cvec(&at, ts.curve, P, NULL_DOUBLE);
    }
    vector u{};
    if (QCU_tangent(&u, &at) != 0 || dot(u, u) == 0) return 0;
    u = MAT_normalise_scaled(u);

    const bool degenerate = BLE__coincide(P, S, RES_linear()) || BLE__coincide(Q, S, RES_linear());
    const double tol = fp->vrb != nullptr ? fp->vrb->tolerance : d->tolerance;
    vector w{0, 0, 0};
    if (!degenerate && !BLE__coincide(P, Q, tol == NULL_DOUBLE ? 0 : tol))
        w = cross(MAT_normalise_scaled(P - S), MAT_normalise_scaled(Q - S));
    // When P or Q coincides with S one of the directions from S vanishes, so the two face normals
    // supply w instead, as they do for a side with special 2.
    if (fp->special[side] == 2 || degenerate) {
        vector nP{}, nQ{};
        if (!oriented_normal(&nP, fp, d, side, P, parameter) || !oriented_normal(&nQ, fp, d, 1 - side, Q, parameter))
            return 0;
        w = cross(nP, nQ);
    }
    // P and Q trade places between the sides and a cross product changes sign with its order;
    // negating brings side 1 back to the order of side 0.
    if (side == 1) w = -1.0 * w;
    // Parallel directions, or P and Q coinciding away from S, leave w near zero with no direction
    // to compare, and the answer defaults to 1.
    if (std::sqrt(dot(w, w)) <= RES_linear()) return 1;
    bool b = dot(u, w) < -RES_linear();
    // Each condition from here on toggles b, so pairs of them cancel. On side 1 with both senses
    // set, this line and the next undo each other; with both clear, only this one acts.
    if (side == 1 && d->sense[0] == d->sense[1]) b = !b;
    if (d->sense[0] != 0) b = !b;
    if (!runs_with) b = !b;
    if (fp->flip[side] != 0) b = !b;
    return b ? 2 : 1;
}
