// BLE_VRB_UTILS: where a law-driven face blend (variable radius, disc,
// isoparameter, or a side held by a tangent-hold line) crosses a halfedge
// of one of its two faces. The halfedge's curve is marched; at each point
// the ball that touches this face there with the law's radius is found and
// its signed distance d from touching the other face measured. Sign
// changes of d are refined to roots, entries into and exits from the band
// |d| <= t are recorded, and each record becomes a crossing of the caller's
// list (`BLE_vrb_crossing`), with its entry kind and spine direction.
//
// Invariants:
// - the caller's first crossing record is cleared on entry; later records
//   are chained after it in the order the march meets them;
// - a failed evaluation only loses its sample and a failed refinement its
//   crossing; a missing spine or law is the one severe report and unwinds;
// - every march is bounded by the march controller's own step cap.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_VRB_UTILS";
constexpr double relative_tolerance = 1.5987211554602254e-14;
// Upper clamp on the step the march may ask for; it is also the step the march starts with.
constexpr double largest_step = 10.0;

// Kinds of law the march follows.
constexpr int law_vrb = 5;
constexpr int law_thl = 7;
constexpr int law_disc = 10;
constexpr int law_iso = 11;

// The band is closed: a value exactly at +band or -band counts as 0, so with a band of 0.01 the
// inputs 0.01, 0.02 and -0.02 give 0, 1 and -1.
int sign_band(double v, double band)
{
    if (v > band) return 1;
    if (v < -band) return -1;
    return 0;
}

bool is_set(double v) { return v != NULL_DOUBLE; }

// The difference is compared with the larger magnitude, so nothing nonzero is close to zero here:
// 0 and 1e-30 differ by a ratio of 1 and are unequal, while 1 and 1 + 1e-15 are equal.
bool relatively_equal(double a, double b)
{
    if (a == b) return true;
    const double m = std::max(std::fabs(a), std::fabs(b));
    return m == 0.0 || std::fabs(a - b) / m <= relative_tolerance;
}

// +1 when the face's reversal agrees with the side's sense byte, else -1.
double orientation_sign(const BLE_face_pair* fp, int side)
{
    // A forward face with sense 0 and a reversed face with a nonzero sense both give +1; the two
    // mixed cases give -1. The sign turns an unsigned law radius into one measured along the
    // surface's own normal.
    return BLE_face_reversed(fp->face[side]) == (fp->sense[side] != 0) ? 1.0 : -1.0;
}

// The law coordinate of a side: x for side 0, y for side 1.
double law_coordinate(vector v, int side) { return side == 0 ? v.x : v.y; }

double norm(vector v) { return std::sqrt(dot(v, v)); }

// A zero-length vector comes back as null_vector instead of being normalised, so callers test the
// result with vector_is_null before they use it as a direction.
vector unit_or_null(vector v) { return dot(v, v) > 0.0 ? MAT_normalise_scaled(v) : null_vector; }

// The foot of `point` on the curve with its parameter; false when it does
// not relax (a nonzero code fails when `strict`).
bool relax_to_curve(cvec* foot, node* curve, vector point, bool strict)
{
    if (curve == nullptr) return false;
    // The point itself seeds the relaxation, so the foot found is the one this estimate leads to.
    // The parameter is worked out separately only when the relaxation left it null, because the
    // callers go on to evaluate other geometry at foot->t.
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = 0;
    if (!REL_to_curve(foot, &code, 0, &estimate, 0)) return false;
    if (strict && code != 0) return false;
    if (foot->t == NULL_DOUBLE) QCU_parameterise_cvec(foot, 0);
    return foot->t != NULL_DOUBLE;
}

// The unit normal of the surface at the point.
bool unit_normal_at(vector* n, node* surface, vector point)
{
    if (surface == nullptr) return false;
    svec X{};
    QCU_set_svec(&X, surface, point, NULL_DOUBLE, NULL_DOUBLE);
    return QSU_normal(n, &X, false) == 0 && !vector_is_null(*n);
}

// The distance of the point from the model box of an entity (null when
// the entity has no box).
double box_distance(node* entity, vector point)
{
    box b = null_box;
    // NULL_DOUBLE stands for a missing entity, a failed box and an empty box alike, so callers
    // test the answer before using it as a length.
    if (entity == nullptr || BOX_topol_item(&b, entity, 0) != 0 || !is_set(b.x.high)) return NULL_DOUBLE;
    return MAT_point_box_distance(point, b);
}

// The bounded curve of a halfedge, with whether it runs with the halfedge.
struct halfedge_curve {
    // The end vectors are held by value here, and `ok` stays false until a curve has been found,
    // so a default-constructed record reads as a failure.
    cvec start{};
    cvec end{};
    bool with = true;
    bool ok = false;
};

void curve_of_halfedge(halfedge_curve* out, HALFEDGE_s* he)
{
    if (he == nullptr || he->edge == nullptr) return;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&out->with, &out->start, &out->end, he, true);
    out->ok = bc.start != nullptr && out->start.curve != nullptr;
}

// The march's record.
struct vrb_march {
    // True while the samples from the first one on have been within tol. One sample outside the
    // band or one lost sample clears it for the rest of the march, and the entry function turns it
    // into the answer 1.
    bool all_on = false;
    bool first_on = false;
    // Set by the first callback even when its evaluation fails, so a march whose first point is
    // lost does not take the next point for a start.
    bool started = false;
    // False until a sample has been evaluated, and again after a lost one; the previous_*
    // distance, slope and point are compared with a new sample only while it is true.
    bool have_previous = false;
    // One repeat step has been asked for after a failed evaluation. It stops a second request for
    // the same gap, so the march moves on.
    bool retry_pending = false;
    double previous_d = NULL_DOUBLE;
    double previous_slope = NULL_DOUBLE;
    double previous_t = NULL_DOUBLE;
    vector previous_point = null_vector;
    // Sign of the previous d under RES_linear, except that a first sample inside the tol band is
    // stored as 0. It is the "before" value from which the entry kind is chosen.
    int previous_sign = 0;
    // The remembered sample: the band entry, or the root of a crossing.
    vector kept_point = null_vector;
    vector kept_other = null_vector;
    vector kept_centre = null_vector;
    double kept_spine = NULL_DOUBLE;

    BLE_vrb_crossing* crossings = nullptr;
    bool on_face_0 = true;
    int side = 0;       // the halfedge's side
    int direction = 1;  // +1 or -1 by the sense of the halfedge's curve
    // Half-width of the band |d| <= t. It also sets the offset used for the slope and, through
    // min_step, the shortest step.
    double tol = 0.0;
    double min_step = 0.0;
    double max_step = largest_step;
    BLE_face_pair* fp = nullptr;
    BLE_face_blend* fb = nullptr;
    node* curve = nullptr;
    node* surface = nullptr;  // of the halfedge's face
    vector end_point = null_vector;

    // Fixed before the march starts. It decides which law function runs, and whether `spine` and
    // `law` or `thl_curve` must be present.
    int kind = law_vrb;
    node* law = nullptr;
    node* spine = nullptr;
    // For a tangent-hold line these two describe the parameters of the hold curve, not those of a
    // spine.
    interval spine_interval = null_interval;
    double spine_period = NULL_DOUBLE;
    node* thl_curve = nullptr;
    bool thl_with = true;  // the tangent-hold-line bounded curve runs with its halfedge

    // The spine parameter for which iso_points was computed: contact on side 0, contact on side 1,
    // then centre. iso_bb_distance reuses the points while the parameter stays within RES_angular
    // of it.
    double iso_spine = NULL_DOUBLE;
    vector iso_points[3] = {null_vector, null_vector, null_vector};

    // The last sample of `law_distance` through `evaluate_at`.
    vector sample_point = null_vector;
    vector sample_other = null_vector;
    vector sample_centre = null_vector;
    double sample_spine = NULL_DOUBLE;
    double sample_half_radius = NULL_DOUBLE;
};

// For these two kinds a small d is not enough to record a crossing; the contact points are
// recomputed even when |d| is within RES_linear.
bool confirm_always(const vrb_march* m) { return m->kind == law_disc || m->kind == law_thl; }

// ---------------------------------------------------------------------------
// The ball centre of a variable-radius blend
// ---------------------------------------------------------------------------

struct centre_context {
    // The members down to spine_period are inputs fixed for one solve. The last three are outputs
    // that each successful evaluation overwrites, so after a solve they belong to the point
    // evaluated last.
    vector P;
    vector n;
    double g_other;  // orientation sign of the face the point lies on
    int side;        // the law coordinate of this side drives the ball
    node* spine;
    node* law;
    interval spine_interval;
    double spine_period;
    vector spine_point;
    vector law_point;
    double parameter;
};

// One equation for the ball centre X: its height over the tangent plane at P must equal the signed
// law radius at the spine parameter of X's foot. The radius depends on X, which is why this is
// iterated and not solved directly.
REL_external vrb_centre_eval(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    auto* c = static_cast<centre_context*>(relation_data);
    const vector X{x, y, z};
    cvec foot{};
    if (!relax_to_curve(&foot, c->spine, X, false)) return REL_fail;
    double u = NULL_DOUBLE;
    // The law is evaluated at the same parameter as the spine, so the foot's parameter is first
    // brought into the spine's interval by its period. A foot beyond an open spine's end fails the
    // evaluation.
    if (!BLE__parm_in_interval(&u, foot.t, c->spine_interval.low, c->spine_interval.high, c->spine_period))
        return REL_fail;
    cvec on_spine{};
    vector sd[2]{};
    // A spine derivative no longer than RES_linear is refused because its squared length is a
    // divisor below.
    if (QCU_cvec_at_parm(&on_spine, sd, 1, u, c->spine) > 3 || !(norm(sd[1]) > RES_linear())) return REL_fail;
    cvec on_law{};
    vector ld[2]{};
    if (QCU_cvec_at_parm(&on_law, ld, 1, u, c->law) > 3) return REL_fail;
    vector K{};
    if (QCU_curvature(&K, &on_spine) != 0 || vector_is_null(K)) return REL_fail;
    const double r = law_coordinate(on_law.pvec, c->side);
    const double r1 = law_coordinate(ld[1], c->side);
    const vector S = on_spine.pvec;
    const double w = (1.0 - dot(X - S, K)) * c->g_other * r1;
    // With P at the origin, n = (0,0,1), g_other = 1 and a law radius of 2, a trial X at height 2
    // gives 0 and one at height 3 gives 1. With g_other = -1 the root lies at height -2.
    data->f_1 = dot(X - c->P, c->n) - c->g_other * r;
    data->G_1 = c->n;
    data->grad_1 = c->n - (w / dot(sd[1], sd[1])) * sd[1];
    // These are kept for BLE__vrb_distance, which reads the law point and the parameter once the
    // centre is known.
    c->spine_point = S;
    c->law_point = on_law.pvec;
    c->parameter = u;
    return REL_proceed_normally;
}

// The distance D of the point from side m with the unit direction to it:
// by the side's halfedge curve for a cliff side, else by its surface. On
// failure D is the distance to the side's box (when there is one) and the
// answer is false.
bool distance_from_side(double* D, vector* u, vector X, int m, const BLE_face_pair* fp, double g)
{
    *D = NULL_DOUBLE;
    *u = null_vector;
    // On a cliff side the ball rests on the edge's curve, so the distance to the curve replaces
    // the distance to the surface. The sign g goes into both D and u and cancels in X - D * u: for
    // X = (3,0,0), a foot at the origin and g = -1, D = -3 and u = (-1,0,0) lead back to the
    // origin.
    if (fp->special[m] == 1) {
        halfedge_curve hc;
        curve_of_halfedge(&hc, fp->halfedge[m]);
        cvec foot{};
        if (hc.ok && relax_to_curve(&foot, hc.start.curve, X, false)) {
            *D = g * norm(X - foot.pvec);
            *u = unit_or_null(g * (X - foot.pvec));
            // When X lies on the curve there is no direction, but a distance of zero still counts
            // as success.
            return !vector_is_null(*u) || *D == 0.0;
        }
        *D = fp->halfedge[m] != nullptr ? box_distance(reinterpret_cast<node*>(fp->halfedge[m]->edge), X)
                                        : NULL_DOUBLE;
        // The box distance is left in D although the answer is false: it gives no crossing, but it
        // reaches the step control, which uses it to choose the next step length.
        return false;
    }
    FACE_s* face = fp->face[m];
    if (face != nullptr && face->surface != nullptr) {
        char exact = 0;
        double d = NULL_DOUBLE;
        vector grad = null_vector;
        // The surface distance is already signed by the surface's own normal, so g is not applied
        // here, unlike in the cliff branch. Callers compare it with g * r.
        if (QSU_distance(&exact, &d, &grad, nullptr, face->surface, X, 1, 0.0) == 1 && is_set(d) &&
            !vector_is_null(grad)) {
            *D = d;
            *u = unit_or_null(grad);
            return true;
        }
    }
    *D = box_distance(reinterpret_cast<node*>(face), X);
    return false;
}

// ---------------------------------------------------------------------------
// Law distances
// ---------------------------------------------------------------------------

struct law_sample {
    // On failure d and half_radius may still be set. The step control reads them as hints for a
    // step length and takes the sample as valid only when the law function answered true.
    double d = NULL_DOUBLE;
    double half_radius = NULL_DOUBLE;
    vector contact = null_vector;
    vector centre = null_vector;
    double spine_parameter = NULL_DOUBLE;
};

// The disc law works in the plane square to the spine through the foot of P. The centre is P moved
// along the in-plane normal by the radius of P's own side, and the other side is then measured
// from that centre within the same plane.
bool disc_distance(law_sample* out, svec* X, int m, vrb_march* mr)
{
    const BLE_face_pair* fp = mr->fp;
    const double g = orientation_sign(fp, m), g_other = orientation_sign(fp, 1 - m);
    const vector P = X->pvec;
    cvec foot{};
    if (!relax_to_curve(&foot, mr->spine, P, true)) return false;
    vector T{};
    if (QCU_tangent(&T, &foot) != 0 || vector_is_null(T)) return false;
    T = MAT_normalise_scaled(T);
    vector n{};
    if (QSU_normal(&n, X, false) != 0 || vector_is_null(n)) return false;
    // Removing the part along T keeps the offset in the disc's plane: n = (0.6,0,0.8) with T =
    // (0,0,1) becomes (1,0,0). A normal parallel to the spine leaves nothing, and the sample
    // fails.
    n = unit_or_null(n - dot(n, T) * T);
    if (vector_is_null(n)) return false;
    double u = NULL_DOUBLE;
    if (!BLE__parm_in_interval(&u, foot.t, mr->spine_interval.low, mr->spine_interval.high, mr->spine_period))
        return false;
    cvec on_law{};
    if (QCU_cvec_at_parm(&on_law, nullptr, 0, u, mr->law) > 3) return false;
    // The two sides may have different radii: with m = 1 and a law point (2,3), the centre is
    // offset by 2 from P and the other side is compared with 3.
    const double r_other = law_coordinate(on_law.pvec, 1 - m), r = law_coordinate(on_law.pvec, m);

    CNS_temporary_geometry plane(GDS_create_plane(foot.pvec, T, DS_temporary, null_vector));
    if (plane.get() == nullptr) return false;
    // P minus its foot is square to T, and n is too, so C lies in the plane through the foot.
    const vector C = P + (g_other * r_other) * n;
    double D = NULL_DOUBLE;
    vector dir = null_vector;
    bool ok = true;
    if (fp->special[m] == 1) {
        halfedge_curve hc;
        curve_of_halfedge(&hc, fp->halfedge[m]);
        cvec on_curve{};
        svec on_plane{};
        bool found = false;
        if (hc.ok) {
            REL_cu_est_s ce{};
            REL_est_parm_on_curve(&ce, hc.start.curve, C);
            REL_su_est_s se{};
            REL_est_parms_on_surface(&se, plane.get(), C, 0, NULL_DOUBLE);
            int code = 0;
            if (REL_to_curve_and_surface(&on_curve, &on_plane, &code, &ce, &se, 0)) {
                // The relaxation returns one point on the curve and one on the plane, which agree
                // only within tolerance; their midpoint is taken as the contact.
                const vector M = 0.5 * (on_curve.pvec + on_plane.pvec);
                D = g * norm(C - M);
                dir = unit_or_null(g * (C - M));
                found = true;
            } else if (relax_to_curve(&on_curve, hc.start.curve, C, false)) {
                // When the curve and plane do not relax together, the foot of C on the curve alone
                // is used. It need not lie in the disc's plane.
                D = g * norm(C - on_curve.pvec);
                dir = unit_or_null(g * (C - on_curve.pvec));
                found = true;
            }
        }
        if (!found) {
            D = fp->halfedge[m] != nullptr ? box_distance(reinterpret_cast<node*>(fp->halfedge[m]->edge), C)
                                           : NULL_DOUBLE;
            ok = false;
        }
    } else {
        FACE_s* face = fp->face[m];
        bool found = false;
        if (face != nullptr && face->surface != nullptr) {
            // Both estimates start from C, so the point found on the plane and the side's surface
            // is the one the relaxation reaches from the ball centre.
            REL_two_su_est_s estimate{};
            REL_est_parms_on_surface(&estimate.first, plane.get(), C, 0, NULL_DOUBLE);
            REL_est_parms_on_surface(&estimate.second, face->surface, C, 0, NULL_DOUBLE);
            svec a{}, b{};
            int status = -1;
            vector nm{};
            if (REL_to_two_surfaces(&a, &b, &status, 0, &estimate) && status == 0 &&
                QSU_normal(&nm, &b, false) == 0 && !vector_is_null(nm)) {
                const vector M = 0.5 * (a.pvec + b.pvec);
                dir = unit_or_null(nm - dot(nm, T) * T);
                D = norm(C - M);
                // D starts as a plain length and takes its sign from the side of the surface C is
                // on: 2 units off the surface on the side dir points to gives +2, on the other
                // side -2. A D within RES_linear keeps its value, because C - M is then too short
                // to give a direction.
                if (D > RES_linear() && !vector_is_null(dir)) D *= sign_band(dot(unit_or_null(C - M), dir), RES_linear());
                found = !vector_is_null(dir);
            }
            if (!found) {
                char exact = 0;
                double d = NULL_DOUBLE;
                vector grad = null_vector;
                // If the plane and surface do not relax to a common point, the spatial distance
                // from the surface stands in for the in-plane one.
                if (QSU_distance(&exact, &d, &grad, nullptr, face->surface, C, 1, 0.0) == 1 && is_set(d) &&
                    !vector_is_null(grad)) {
                    D = d;
                    dir = unit_or_null(grad);
                    found = true;
                }
            }
        }
        if (!found) {
            D = box_distance(reinterpret_cast<node*>(face), C);
            ok = false;
        }
    }
    // This is set before the failure return so that a box distance still yields a d for the step
    // control.
    if (is_set(D)) out->d = D - g * r;
    if (!ok) return false;
    out->contact = C - D * dir;
    out->centre = C;
    out->half_radius = std::fabs(r) / 2.0;
    out->spine_parameter = u;
    return true;
}

// Here the radius is not given by a law: it is whatever makes one ball touch both surfaces, so the
// context holds the two signs and the measured surface but no radius.
struct thl_context {
    vector P;
    vector n;
    double g_here;   // sign of the face the start point lies on
    double g_other;  // sign of the face measured
    node* surface;   // of the face measured
};

REL_external thl_centre_eval(REL_iteration_data* data, double x, double y, double z, void* relation_data)
{
    const auto* c = static_cast<const thl_context*>(relation_data);
    const vector Y{x, y, z};
    char exact = 0;
    double d = NULL_DOUBLE;
    vector grad = null_vector;
    if (QSU_distance(&exact, &d, &grad, nullptr, c->surface, Y, 1, 0.0) != 1 || !is_set(d) || vector_is_null(grad))
        return REL_fail;
    // Both terms are signed radii, one from the tangent plane at P and one from the measured
    // surface, and they agree when the ball touches both. At the start, Y = P, the first term is 0
    // and the residual is just the second.
    data->f_1 = c->g_here * dot(Y - c->P, c->n) - c->g_other * d;
    data->G_1 = c->n;
    data->grad_1 = c->g_here * c->n - c->g_other * grad;
    return REL_proceed_normally;
}

// The centre Y of the ball that touches the start point's surface at P
// (normal n) and the measured surface; r the signed radius, X the contact
// point on the measured surface.
bool thl_centre(vector* Y, double* r, vector* X, vector P, vector n, double g_here, double g_other, node* surface)
{
    if (surface == nullptr) return false;
    thl_context c{P, n, g_here, g_other, surface};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    vector found = null_vector;
    const int answer = REL_iterate_with_halving(&found, &iteration, P, thl_centre_eval, &c);
    // Answer 2 is accepted only if the last residual is within RES_linear. On a refusal Y, r and X
    // are left unwritten, so callers must test the result first.
    if (vector_is_null(found) || !(answer == 0 || (answer == 2 && std::fabs(iteration.f_1) <= RES_linear())))
        return false;
    char exact = 0;
    double d = NULL_DOUBLE;
    vector grad = null_vector;
    if (QSU_distance(&exact, &d, &grad, nullptr, surface, found, 1, 0.0) != 1 || !is_set(d) || vector_is_null(grad))
        return false;
    *Y = found;
    *r = g_other * d;
    *X = found - d * MAT_normalise_scaled(grad);
    return true;
}

// Finds the ball touching this face at S and the measured face at X, then measures how far X lies
// to one side of the hold line within the measured surface. So d is zero when the ball touches
// exactly on the line, and it is not a gap between ball and face.
bool thl_distance(law_sample* out, svec* S, int m, vrb_march* mr)
{
    const BLE_face_pair* fp = mr->fp;
    FACE_s* measured = fp->face[m];
    FACE_s* here = fp->face[1 - m];
    if (measured == nullptr || measured->surface == nullptr || here == nullptr || mr->thl_curve == nullptr)
        return false;
    const double g = orientation_sign(fp, m), g_here = orientation_sign(fp, 1 - m);
    vector n{};
    if (QSU_normal(&n, S, false) != 0 || vector_is_null(n)) return false;
    vector Y{}, X{};
    double r = NULL_DOUBLE;
    if (!thl_centre(&Y, &r, &X, S->pvec, n, g_here, g, measured->surface)) return false;

    cvec Q{};
    if (!relax_to_curve(&Q, mr->thl_curve, X, false)) return false;
    vector T{};
    if (QCU_tangent(&T, &Q) != 0 || vector_is_null(T)) return false;
    T = MAT_normalise_scaled(T);
    vector nQ{};
    if (!unit_normal_at(&nQ, measured->surface, Q.pvec)) return false;
    double q = NULL_DOUBLE;
    // The hold curve's own parameter serves as the spine parameter for this kind, brought into the
    // one-period interval made for it by the entry function.
    if (!BLE__parm_in_interval(&q, Q.t, mr->spine_interval.low, mr->spine_interval.high, mr->spine_period))
        return false;
    // cross(nQ, T) points sideways from the line in the surface. With nQ = (0,0,1), T = (1,0,0), Q
    // = (5,0,0) and X = (5,-2,0) it is (0,1,0) and d = 2; with X on the other side, d = -2.
    double d = dot(cross(nQ, T), Q.pvec - X);
    // T follows the curve, not the halfedge, so d is turned when the two run oppositely, and again
    // for a nonzero sense byte. If both apply, the sign is unchanged.
    if (!mr->thl_with) d = -d;
    if (fp->sense[m] != 0) d = -d;
    out->d = d;
    out->contact = X;
    out->centre = Y;
    out->spine_parameter = q;
    out->half_radius = std::fabs(r) / 2.0;
    vector Y2{}, X2{};
    double r2 = NULL_DOUBLE;
    // The ball is solved once more from the hold line back to this face, with the signs and
    // surfaces swapped, to get the radius at the line itself. If that fails, the radius from the
    // first ball remains.
    if (here->surface != nullptr && thl_centre(&Y2, &r2, &X2, Q.pvec, nQ, g, g_here, here->surface))
        out->half_radius = std::fabs(r2) / 2.0;
    return true;
}

// Takes the isoparameter curve through X on its surface, solves for the spine parameter that goes
// with it, gets the blend's contact points there, and measures X against side 0's contact point.
bool iso_bb_distance(law_sample* out, svec* X, int m, vrb_march* mr)
{
    BLE_face_pair* fp = mr->fp;
    // X needs its u and v here because one of them is the constant that picks the isoparameter
    // curve.
    if (QSU_parameterise_svec(X) == 2) return false;
    const auto* iso = static_cast<const BLE_iso_record*>(fp->iso);
    if (fp->type != BLE_isoparameter || iso == nullptr || (iso->status != 2 && iso->status != 3)) {
        ERR_report(module_name, file_label, "iso_bb_distance", ERR_mild_internal, 0, "HAVEN'T FILLED IN ISOPARM!!");
        return false;
    }
    FACE_s* face_0 = fp->face[0];
    const double flip = BLE_face_reversed(face_0) != (fp->sense[0] != 0) ? -1.0 : 1.0;
    const int direction = iso->status == 2 ? 0 : 1;
    const double fixed = direction == 0 ? X->u : X->v;
    bounded_curve piece{};
    cvec cs{}, ce{};
    if (QCS_parameter_curve(&piece, X->surface, direction, fixed, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, &cs, &ce) !=
            0 ||
        cs.curve == nullptr)
        return false;
    CNS_temporary_geometry iso_curve(cs.curve);
    vector n{};
    if (QSU_normal(&n, X, false) != 0 || vector_is_null(n)) return false;
    n = flip * n;

    vector S = X->pvec;
    double spine_parameter = NULL_DOUBLE;
    // The solve is made at most twice. If the first foot A lies below the solved point F along the
    // oriented normal, the start is moved to the same distance above F and the solve repeated; the
    // second result is kept without this test.
    for (int attempt = 0; attempt < 2; ++attempt) {
        cvec A{};
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, iso_curve.get(), S);
        int code = 0;
        if (!REL_to_curve(&A, &code, 0, &estimate, 0) || (code != 0 && code != 5)) return false;
        if (A.t == NULL_DOUBLE) QCU_parameterise_cvec(&A, 0);
        cvec on_spine{};
        if (A.t == NULL_DOUBLE || !relax_to_curve(&on_spine, mr->spine, A.pvec, false)) return false;
        REL_eval_set set{};
        REL_gen_header header{};
        if (!REL_gen_setup_external(&set, &header, REL_rel_cu_su_ruled)) return false;
        node* geometry[REL_max_entities] = {mr->spine, iso_curve.get(), X->surface};
        // The first two unknowns are the parameters on the spine and on the isoparameter curve, in
        // the order of `geometry`. They are read back below as unknowns[0] and unknowns[1], so the
        // order must not change.
        const double starts[REL_max_unknowns] = {on_spine.t, A.t, 0.0, 0.0, 0.0, 0.0};
        REL_cu_parm_data parms;
        node* curves[2] = {mr->spine, iso_curve.get()};
        REL_init_cu_parm_data(&parms, starts, nullptr, 0, 2, curves, true, true);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        double unknowns[REL_max_unknowns] = {on_spine.t, A.t, 0.0, 0.0, 0.0, 0.0};
        cvec solved{};
        svec ruled{};
        int general = REL_gen_fail;
        if (!REL_general(&solved, &ruled, &general, unknowns, &ws, &header, starts, geometry, &parms, nullptr, &set, 0,
                         REL_iteration_cap, false))
            return false;
        spine_parameter = unknowns[0];
        cvec F{};
        if (QCU_cvec_at_parm(&F, nullptr, 0, unknowns[1], iso_curve.get()) > 3) return false;
        vector nF{};
        if (!unit_normal_at(&nF, X->surface, F.pvec)) return false;
        nF = flip * nF;
        if (dot(A.pvec - F.pvec, nF) < -RES_linear() && attempt == 0) {
            S = F.pvec + norm(A.pvec - F.pvec) * nF;
            continue;
        }
        break;
    }
    if (!is_set(spine_parameter)) return false;
    // Contact points are recomputed only when the spine parameter has moved by more than
    // RES_angular. Because the cache lives in the march record, neighbouring samples, such as the
    // pair taken for a slope, can share it.
    if (!is_set(mr->iso_spine) || std::fabs(mr->iso_spine - spine_parameter) > RES_angular()) {
        vector points[3];
        int spine_dir = 0;
        if (!contact_points(points, &spine_dir, fp, mr->fb, X->pvec, spine_parameter, fp->type)) return false;
        mr->iso_spine = spine_parameter;
        for (int k = 0; k < 3; ++k) mr->iso_points[k] = points[k];
    }
    const vector P0 = mr->iso_points[0], P1 = mr->iso_points[1], C = mr->iso_points[2];
    vector w = P1 - C;
    // With a radius near zero P1 and the centre coincide and give no direction, so one is built
    // from the surface normal at P1.
    if (norm(w) <= RES_linear()) {
        FACE_s* face = fp->face[m == 0 ? 0 : 1];
        vector nP{};
        if (face == nullptr || !unit_normal_at(&nP, face->surface, P1)) return false;
        w = -1.0 * nP;
        if (flip < 0) w = -1.0 * w;
    }
    // The length is that from X to side 0's contact, and its sign says whether the contact lies
    // along w: X at the origin, P0 = (3,0,0) and w = (1,0,0) give 3, while w = (-1,0,0) gives -3.
    out->d = norm(P0 - X->pvec) * sign_band(dot(P0 - X->pvec, w), RES_linear());
    out->contact = P1;
    out->centre = C;
    out->spine_parameter = mr->iso_spine;
    out->half_radius = norm(C - P1) / 2.0;
    return true;
}

// X lies on the face of side 1 - m and m is the side measured. The false answer may come with
// out->d set, so callers must look at both.
bool law_distance(law_sample* out, svec* X, int m, vrb_march* mr)
{
    switch (mr->kind) {
    case law_vrb:
        return BLE__vrb_distance(&out->d, &out->half_radius, &out->contact, &out->centre, &out->spine_parameter, X, m,
                                 mr->fp, mr->law, mr->spine, mr->spine_interval, mr->spine_period);
    case law_thl: return thl_distance(out, X, m, mr);
    case law_disc: return disc_distance(out, X, m, mr);
    case law_iso: return iso_bb_distance(out, X, m, mr);
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// The march
// ---------------------------------------------------------------------------

// The law distance of the halfedge's curve point at parameter t; the sample
// is kept in the march record.
bool evaluate_at(law_sample* out, double t, vrb_march* m, vector* point)
{
    cvec c{};
    // Codes above 3 from the curve evaluation count as failure throughout this code; lower nonzero
    // codes are accepted.
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, m->curve) > 3) return false;
    svec X{};
    if (QCS_svec_from_cvec(&X, m->surface, &c) == 2) return false;
    *point = c.pvec;
    return law_distance(out, &X, 1 - m->side, m);
}

// Callback for the root finder, where a nonzero answer means the value could not be found. The
// sample fields are written only on success, so they describe the last parameter that evaluated.
int crossing_eval(double* value, double t, void* data)
{
    auto* m = static_cast<vrb_march*>(data);
    law_sample s;
    vector point{};
    if (!evaluate_at(&s, t, m, &point) || !is_set(s.d)) return 1;
    *value = s.d;
    m->sample_point = point;
    m->sample_other = s.contact;
    m->sample_centre = s.centre;
    m->sample_spine = s.spine_parameter;
    return 0;
}

// A is the point on the halfedge's own face and B the contact on the other. They are stored by
// face number, not by role, so left_pv belongs to face 0 whichever face is marched.
void add_vrb_crossing(vrb_march* m, vector A, vector B, vector C, double spine_parameter, int after, int before)
{
    BLE_vrb_crossing* record = m->crossings;
    // The entry kind marks whether the caller's own record is still free. The first crossing fills
    // it in place, and later ones are allocated and linked at the tail; nothing here releases
    // them.
    if (record->entry != BLE_unset) {
        int n = 0;
        while (record->next != nullptr && ++n < (1 << 20)) record = record->next;
        auto* added = static_cast<BLE_vrb_crossing*>(DS_alloc(sizeof(BLE_vrb_crossing), 2, nullptr));
        *added = BLE_vrb_crossing{null_vector, null_vector, null_vector, NULL_DOUBLE, BLE_unset, 0, nullptr};
        record->next = added;
        record = added;
    }
    record->left_pv = m->on_face_0 ? A : B;
    record->right_pv = m->on_face_0 ? B : A;
    record->spine_point = C;
    record->parameter = spine_parameter;
    // The kind follows the change of d in the march's direction: from -1 to 1 is BLE_leave, from 1
    // to -1 or from 1 to 0 is BLE_enter, and equal signs are BLE_touch.
    record->entry = before == after ? BLE_touch : (before < after ? BLE_leave : BLE_enter);

    const BLE_face_pair* fp = m->fp;
    vector u = null_vector, v = null_vector;
    bool anomalous = false;
    // When the two contacts coincide within tol, directions to the centre would be mostly rounding
    // error, so the oriented face normals take their place. An edge contact has no single normal,
    // hence the cliff cases stay anomalous.
    if (!vector_is_null(B) && norm(A - B) <= m->tol) {
        if (fp->special[0] == 1 || fp->special[1] == 1 || fp->type == BLE_cliff_edge) anomalous = true;
        for (int k = 0; k < 2 && !anomalous; ++k) {
            vector n{};
            const vector at = k == 0 ? record->left_pv : record->right_pv;
            if (fp->face[k] == nullptr || !unit_normal_at(&n, fp->face[k]->surface, at)) {
                anomalous = true;
                break;
            }
            if ((fp->sense[k] != 0) != BLE_face_reversed(fp->face[k])) n = -1.0 * n;
            (k == 0 ? u : v) = n;
        }
    } else {
        u = unit_or_null(C - record->left_pv);
        v = unit_or_null(C - record->right_pv);
        anomalous = vector_is_null(u) || vector_is_null(v);
    }
    // This is written before the early returns, so a record whose direction cannot be worked out
    // still holds a definite value.
    record->spine_dir = BLE_sp_dir_anomolous;
    if (anomalous) return;
    // A tangent-hold march has no spine in its record, so the hold curve gives the direction
    // there.
    node* reference = m->kind == law_thl ? m->thl_curve : m->spine;
    cvec at{};
    vector derivatives[2]{};
    if (reference == nullptr || !is_set(spine_parameter) ||
        QCU_cvec_at_parm(&at, derivatives, 1, spine_parameter, reference) > 3 || vector_is_null(derivatives[1]) ||
        !(dot(derivatives[1], derivatives[1]) > 0.0))
        return;
    vector T = MAT_normalise_scaled(derivatives[1]);
    if (vrb_sense_negative(reference)) T = -1.0 * T;
    // For u = (1,0,0), v = (0,1,0) and T = (0,0,1) the product is 1 and the direction is
    // "against"; swapping u and v gives -1 and "with". Parallel u and v give a value within the
    // band and leave the record anomalous.
    const double D = dot(cross(u, v), T);
    if (D > RES_linear()) record->spine_dir = BLE_sp_dir_against;
    else if (D < -RES_linear()) record->spine_dir = BLE_sp_dir_with;
}

// Confirms a sample: its contact points recomputed at its centre and spine
// parameter must put this side's point back on the curve point.
bool confirm(vrb_march* m, vector point, vector* other, vector* centre, double spine_parameter)
{
    // On a hold line that is an intersection curve, a contact for which COI_pvec_curve answers
    // false is accepted as it stands, without recomputing the contact points.
    if (m->kind == law_thl && m->thl_curve != nullptr && DS_node_type(m->thl_curve) == INTERSECTION_nt) {
        cvec on{};
        if (!COI_pvec_curve(&on, *other, m->thl_curve, NULL_DOUBLE)) return true;
    }
    vector points[3];
    int spine_dir = 0;
    if (!contact_points(points, &spine_dir, m->fp, m->fb, *centre, spine_parameter, m->fp->type)) return false;
    // Only this side's point is compared with the curve. On success the caller's other contact and
    // centre are replaced by the recomputed ones; on failure they keep their values.
    if (norm(points[m->side] - point) > RES_linear()) return false;
    *other = points[1 - m->side];
    *centre = points[2];
    return true;
}

// Samples within RES_linear are recorded directly unless the kind asks for confirmation. `made` is
// only ever set to true, so the caller must start it at false.
void record_sample(vrb_march* m, vector point, vector other, vector centre, double spine_parameter, double d,
                   int after, int before, bool* made = nullptr)
{
    if ((std::fabs(d) > RES_linear() || confirm_always(m)) && !confirm(m, point, &other, &centre, spine_parameter))
        return;
    add_vrb_crossing(m, point, other, centre, spine_parameter, after, before);
    if (made != nullptr) *made = true;
}

// Compares the new sample with the previous one and settles the first case that fits: a change of
// sign, an exit from the band, an entry into it, or a halfedge that stayed in it to the end. It
// reads the previous_* fields, so they must still hold the old sample.
void resolve_crossing(vrb_march* m, double d, double s, double t, const law_sample& sample, vector point, bool at_end)
{
    const double lin = RES_linear();
    const double pd = m->previous_d;
    const int before = sign_band(pd, lin), after = sign_band(d, lin);
    // Signs are judged here by RES_linear, not by tol, so a step from one side to the other is
    // refined even if both ends lie inside the wider tol band.
    if (before != 0 && after != 0 && before != after) {
        double low = m->previous_t, high = t;
        double f_low = pd, f_high = d;
        // The march may run towards falling parameters, while the root finder is given an ordered
        // interval; the end values are swapped along with the ends.
        if (low > high) {
            std::swap(low, high);
            std::swap(f_low, f_high);
        }
        const double scale = std::fabs(m->previous_slope == NULL_DOUBLE ? 0.0 : m->previous_slope) + std::fabs(s);
        double root = NULL_DOUBLE;
        if (REL_two_point(&root, low, high, scale, m->tol, crossing_eval, &f_low, &f_high, true, m) != 0) return;
        double value = NULL_DOUBLE;
        // The root finder's last evaluation need not have been at the root, so the root is
        // evaluated again to make the sample fields match it.
        if (crossing_eval(&value, root, m) != 0) return;
        // The root replaces the remembered sample, even if confirmation fails below. If the new
        // point is still inside the tol band, the later exit from the band then records this root
        // and not an older sample.
        m->kept_point = m->sample_point;
        m->kept_other = m->sample_other;
        m->kept_centre = m->sample_centre;
        m->kept_spine = m->sample_spine;
        vector other = m->sample_other, centre = m->sample_centre;
        if (confirm_always(m) && !confirm(m, m->sample_point, &other, &centre, m->sample_spine)) return;
        // previous_sign and not `before` is passed on: a march that began inside the band has 0
        // there, so a step from such a start to d < 0 is an entry from 0 to -1.
        add_vrb_crossing(m, m->sample_point, other, centre, m->sample_spine, after, m->previous_sign);
        return;
    }
    const bool was_in = std::fabs(pd) <= m->tol, is_in = std::fabs(d) <= m->tol;
    // The exit is recorded at the remembered entry point, not at the last point inside the band,
    // so a stretch spent within tol gives one record with the signs from just before the exit and
    // after it.
    if (was_in && !is_in) {
        record_sample(m, m->kept_point, m->kept_other, m->kept_centre, m->kept_spine, pd, after, m->previous_sign);
        return;
    }
    if (!was_in && is_in) {
        // An entry is only remembered for now, since its kind depends on how the band is left. At
        // the end of the halfedge no exit can follow, so it is recorded at once with an "after" of
        // 0.
        if (!at_end) {
            m->kept_point = point;
            m->kept_other = sample.contact;
            m->kept_centre = sample.centre;
            m->kept_spine = sample.spine_parameter;
            return;
        }
        record_sample(m, point, sample.contact, sample.centre, sample.spine_parameter, d, 0, m->previous_sign);
        return;
    }
    const int slope_before = sign_band(m->previous_slope, m->tol), slope_now = sign_band(s, m->tol);
    if (slope_before != 0 && slope_now != 0 && slope_before != slope_now && !was_in &&
        slope_before == -sign_band(pd, m->tol))
        return;
    // The whole halfedge lay in the band, so its two ends are recorded as an entry (from 1 to 0)
    // and an exit (from 0 to 1). The exit is added only if the entry was, so an exit does not
    // stand alone.
    if (at_end && m->all_on) {
        bool made = false;
        record_sample(m, m->kept_point, m->kept_other, m->kept_centre, m->kept_spine, pd, 0, 1, &made);
        if (made) record_sample(m, point, sample.contact, sample.centre, sample.spine_parameter, d, 1, 0);
    }
}

// Two slopes of the same sign while d moved the other way mean that d turned between the samples:
// slopes of -1 and -1 with d going from 0.1 to 0.4, for instance. Changes of d within tol are
// ignored as noise.
bool slope_disagrees(const vrb_march* m, double d, double s)
{
    const int now = sign_band(s, m->tol), before = sign_band(m->previous_slope, m->tol);
    if (now == 0 || now != before) return false;
    if (std::fabs(d - m->previous_d) <= m->tol) return false;
    return (d > m->previous_d && s < 0) || (d < m->previous_d && s > 0);
}

// std::clamp requires min_step <= max_step. With 20 * tol and 10 as the limits, this holds for tol
// up to 0.5.
double clamp_step(const vrb_march* m, double step) { return std::clamp(step, m->min_step, m->max_step); }

// Called by the march controller for each step, with the newest in ring[0]. It samples d and its
// slope there, hands the pair of samples to resolve_crossing, and sets the next step length; its
// answer accepts the step, repeats it or halves it.
int vrb_step_control(MAR_controls* controls, MAR_step** ring, void* data)
{
    auto* m = static_cast<vrb_march*>(data);
    MAR_step* step = ring[0];
    cvec* c = step->cvec;
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 0);
    const bool first = !m->started;
    const double current_step = controls->max_step;
    // The previous distance is a guide to how far the curve can go before something changes, so it
    // is the length tried if this point cannot be evaluated.
    const double requested = clamp_step(m, m->have_previous ? std::fabs(m->previous_d) : current_step);
    const double t = c->t;

    law_sample sample, offset;
    bool evaluated = false;
    vector point = null_vector;
    double s = NULL_DOUBLE;
    if (t != NULL_DOUBLE) {
        cvec at{};
        vector derivatives[2]{};
        if (QCU_cvec_at_parm(&at, derivatives, 1, t, m->curve) <= 3 && norm(derivatives[1]) > RES_linear()) {
            // This is the parameter change that moves about tol along the curve: tol 0.01 and a
            // derivative of length 2 give 0.005. The first point looks ahead and later ones look
            // back, towards the part already marched.
            double delta = (m->tol / norm(derivatives[1])) * m->direction;
            if (!first) delta = -delta;
            cvec beside{};
            if (QCU_cvec_at_parm(&beside, nullptr, 0, t + delta, m->curve) > 3) {
                delta = -delta;
                if (QCU_cvec_at_parm(&beside, nullptr, 0, t + delta, m->curve) > 3) beside.curve = nullptr;
            }
            svec here{}, there{};
            if (beside.curve != nullptr && QCS_svec_from_cvec(&here, m->surface, &at) != 2 &&
                QCS_svec_from_cvec(&there, m->surface, &beside) != 2) {
                // The second evaluation is skipped when the first fails, but sample.d may then
                // still hold a box distance, which the failure branch uses.
                const bool ok = law_distance(&sample, &here, 1 - m->side, m) &&
                                law_distance(&offset, &there, 1 - m->side, m);
                if (ok && is_set(sample.d) && is_set(offset.d)) {
                    evaluated = true;
                    point = at.pvec;
                    // Dividing by the signed delta makes the slope the same whichever side was
                    // probed: with direction 1, a change of 0.02 over 0.01 and one of -0.02 over
                    // -0.01 both give 2.
                    s = (offset.d - sample.d) * m->direction / delta;
                }
            }
        }
    }
    m->started = true;

    if (!evaluated) {
        // A failed point is tried once more with a step taken from the last known distance, but
        // only if that step really differs from the current one; otherwise the same point would
        // fail again.
        if (!first && !m->retry_pending && m->have_previous && std::fabs(requested - current_step) > RES_linear()) {
            controls->max_step = requested;
            controls->changed = 1;
            m->retry_pending = true;
            return MAR_restep;
        }
        const bool had_previous = m->have_previous;
        const bool retry = m->retry_pending;
        // Dropping the previous sample keeps the next good point from being compared across the
        // gap, where a change of sign could come from the failure and not from a crossing.
        m->have_previous = false;
        m->previous_d = NULL_DOUBLE;
        m->previous_slope = NULL_DOUBLE;
        m->previous_t = t;
        m->all_on = m->first_on = false;
        m->retry_pending = false;
        const bool d_found = is_set(sample.d), r_found = is_set(sample.half_radius);
        const bool radius_fits = r_found && had_previous && sample.half_radius <= current_step;
        // The step is changed only after a failed retry, or if the radius hint fits in the current
        // step. With d = 4 and a half radius of 1.5 the next step is 4; with neither known it
        // stays as it was, within the clamp.
        if (retry || radius_fits) {
            double next = current_step;
            if (d_found && r_found) next = std::max(std::fabs(sample.d), sample.half_radius);
            else if (d_found) next = std::fabs(sample.d);
            else if (r_found) next = sample.half_radius;
            controls->max_step = clamp_step(m, next);
            controls->changed = 1;
        }
        return MAR_accept;
    }

    const double d = sample.d;
    // The end is recognised by position and not by parameter, within RES_linear of the halfedge's
    // end point.
    const bool at_end = norm(point - m->end_point) <= RES_linear();
    if (first) {
        m->have_previous = true;
        m->previous_d = d;
        m->previous_sign = sign_band(d, RES_linear());
        m->previous_slope = s;
        m->previous_t = t;
        m->previous_point = point;
        // A start inside the band is remembered as if the band had just been entered, so a later
        // exit has a point to record. Its sign is forced to 0 even when d is beyond RES_linear.
        m->all_on = m->first_on = std::fabs(d) <= m->tol;
        if (m->all_on) {
            m->kept_point = point;
            m->kept_other = sample.contact;
            m->kept_centre = sample.centre;
            m->kept_spine = sample.spine_parameter;
            m->previous_sign = 0;
        }
    } else if (!m->have_previous) {
        // After a gap this sample only becomes the new base for comparison; no crossing is looked
        // for between it and the points before the gap.
        m->have_previous = true;
        m->retry_pending = false;
        m->previous_d = d;
        m->previous_slope = s;
        m->previous_t = t;
        m->previous_point = point;
    } else {
        const double last_step = vector_is_null(m->previous_point) ? 0.0 : norm(point - m->previous_point);
        // Halving is allowed only above twice min_step, so it does not bring the step below
        // min_step. It returns before the previous_* fields change, so the shorter step is
        // compared with the same earlier sample.
        if (last_step > 2.0 * m->min_step && slope_disagrees(m, d, s)) return MAR_halve;
        // This must come before resolve_crossing, which reads all_on at the end of the halfedge.
        if (std::fabs(d) > m->tol) m->all_on = false;
        resolve_crossing(m, d, s, t, sample, point, at_end);
        m->previous_d = d;
        m->previous_sign = sign_band(d, RES_linear());
        m->previous_slope = s;
        m->previous_t = t;
        m->previous_point = point;
        m->retry_pending = false;
    }
    const double radius = is_set(sample.half_radius) ? sample.half_radius : 0.0;
    // Far from the other face the distance sets the step, close to it the half radius: d = 0.02
    // and a half radius of 1.5 give 1.5. A d and radius near zero fall back to min_step, so the
    // march still advances.
    controls->max_step = clamp_step(m, std::max(std::fabs(d), radius));
    controls->changed = 1;
    return MAR_accept;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

bool BLE__parm_in_interval(double* out, double t, double low, double high, double period)
{
    *out = NULL_DOUBLE;
    if (t == NULL_DOUBLE) return false;
    // A null, zero or negative period switches shifting off, so the parameter is then tested as it
    // stands.
    const bool positive = period != NULL_DOUBLE && period > RES_linear();
    bool below = false;
    if (low != NULL_DOUBLE) {
        // One period at most is added: for the interval 1 to 7 with period 6, t = 0.5 becomes 6.5
        // and is accepted, while t = -6 becomes 0 and is refused. A null end leaves that side
        // unlimited.
        if (t < low && positive) t += period;
        below = !(low < t || relatively_equal(t, low));
    }
    // The same interval brings t = 7.5 down to 1.5.
    if (high != NULL_DOUBLE && high < t && positive) t -= period;
    if (below) return false;
    if (high == NULL_DOUBLE || t < high || relatively_equal(t, high)) {
        *out = t;
        return true;
    }
    return false;
}

void BLE__bcurve_period_interval(interval* out, double* period, bounded_curve curve)
{
    *out = null_interval;
    *period = 0.0;
    if (curve.start == nullptr || curve.end == nullptr || curve.start->curve == nullptr) return;
    QCU_p_space_class space{};
    // The value is preset so that a classification that writes nothing fails the test below. The
    // outputs then stay at a null interval and period 0, and BLE__parm_in_interval does no
    // shifting.
    space.start = -1;
    QCU_classify_p_space(&space, curve.start->curve);
    if (space.start != 0) return;
    cvec start = *curve.start, end = *curve.end;
    const interval ends = QCU_parameterise_b_curve(&start, &end);
    if (ends.low == NULL_DOUBLE || ends.high == NULL_DOUBLE) return;
    *period = space.range.high - space.range.low;
    // The interval spans one full period centred on the bounded piece: ends 5 and 7 with a period
    // of 6 give 3 to 9. That keeps the piece's parameters away from the ends, so points just
    // outside the piece do not jump by a period.
    const double mean = 0.5 * (ends.low + ends.high);
    *out = {mean - 0.5 * *period, mean + 0.5 * *period};
}

// Solves for the centre of the ball that touches X's face with the law radius of X's own side,
// then measures the side asked for from that centre. The results are filled in as they are found,
// so a false answer may still leave d, the half radius and the centre set.
bool BLE__vrb_distance(double* d, double* half_radius, vector* contact, vector* centre, double* spine_parameter,
                       svec* X, int side, BLE_face_pair* pair, node* law, node* spine, interval spine_interval,
                       double spine_period)
{
    *d = NULL_DOUBLE;
    const int m = side;
    if (pair == nullptr || pair->face[m] == nullptr || pair->face[1 - m] == nullptr || law == nullptr ||
        spine == nullptr)
        return false;
    const double g = orientation_sign(pair, m), g_other = orientation_sign(pair, 1 - m);
    vector n{};
    if (QSU_normal(&n, X, false) != 0 || vector_is_null(n)) return false;
    // The law coordinate and sign that drive the centre are those of side 1 - m, where X lies;
    // side m enters only in the final comparison.
    centre_context c{X->pvec, n, g_other, 1 - m, spine, law, spine_interval, spine_period,
                     null_vector, null_vector, NULL_DOUBLE};
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    vector C = null_vector;
    const int answer = REL_iterate_with_halving(&C, &iteration, X->pvec, vrb_centre_eval, &c);
    if (vector_is_null(C) || !(answer == 0 || (answer == 2 && std::fabs(iteration.f_1) <= RES_linear()))) return false;
    // The iteration's last evaluation may not have been at C, so the equation is evaluated there
    // once more to make the law point and parameter in the context belong to C.
    if (vrb_centre_eval(&iteration, C.x, C.y, C.z, &c) != REL_proceed_normally) return false;
    const double r = law_coordinate(c.law_point, m);
    *half_radius = std::fabs(r) / 2.0;
    *spine_parameter = c.parameter;
    *centre = C;
    double D = NULL_DOUBLE;
    vector u = null_vector;
    const bool ok = distance_from_side(&D, &u, C, m, pair, g);
    // The centre's signed distance less the signed radius is the gap: D = 2.5, g = 1 and r = 2
    // give 0.5, and D = 2 gives 0, where the ball just touches.
    if (D != NULL_DOUBLE) *d = D - g * r;
    if (!ok) return false;
    *contact = C - D * u;
    return true;
}

// Answers 0 when the input is incomplete or the march fails, 1 when crossings were found and the
// whole halfedge lay in the band, 2 when crossings were found otherwise, and 3 when there are
// none. The list may already hold crossings when a march that stopped early answers 0.
int BLE__get_vrb_intersections(BLE_vrb_crossing* crossings, BLE_face_pair* pair, HALFEDGE_s* he,
                               BLE_face_blend* blend, const box* region)
{
    *crossings = BLE_vrb_crossing{null_vector, null_vector, null_vector, NULL_DOUBLE, BLE_unset, 0, nullptr};
    if (pair == nullptr || he == nullptr || blend == nullptr || blend->data == nullptr || he->loop == nullptr)
        return 0;
    halfedge_curve hc;
    curve_of_halfedge(&hc, he);
    if (!hc.ok) return 0;
    box curve_box = null_box;
    if (QCU_box(&curve_box, &hc.start, &hc.end, false) != 0) return 0;

    const BLE_face_blend_data* data = blend->data;
    const double edge_tol = he->edge->tolerance != NULL_DOUBLE ? he->edge->tolerance : 0.5 * RES_session_linear();
    const double blend_tol = pair->vrb != nullptr ? pair->vrb->tolerance : data->tolerance;
    box meet = null_box;
    const box grown_region = region != nullptr ? BLE_box_grown(*region, blend_tol != NULL_DOUBLE ? blend_tol : 0.0) : null_box;
    // Both boxes are grown by their tolerances before the test, so a curve that only comes near
    // the region is still marched. Without a region the test is skipped.
    if (region != nullptr && !MAT_box_intersect(meet, BLE_box_grown(curve_box, edge_tol), grown_region)) return 3;

    vrb_march m;
    m.crossings = crossings;
    m.fp = pair;
    m.fb = blend;
    FACE_s* face = he->loop->face;
    m.on_face_0 = face == pair->face[0];
    m.side = m.on_face_0 ? 0 : 1;
    m.curve = hc.start.curve;
    m.surface = face != nullptr ? face->surface : nullptr;
    m.end_point = hc.end.pvec;
    m.direction = vrb_sense_negative(m.curve) ? -1 : 1;
    // The widest tolerance wins: an edge tolerance of 0.01 and a blend tolerance of 0.002 give
    // 0.005, if the session value is smaller, and a min_step of 0.1.
    m.tol = std::max({0.5 * edge_tol, blend_tol != NULL_DOUBLE ? blend_tol : 0.0, RES_session_linear()});
    m.min_step = 20.0 * m.tol;
    m.max_step = largest_step;
    const int other = 1 - m.side;
    // The side opposite the marched halfedge decides: a hold line there overrides the blend's
    // type, and spine and law stay null for the whole march.
    if (pair->special[other] == 3) {
        m.kind = law_thl;
        halfedge_curve thl;
        curve_of_halfedge(&thl, pair->halfedge[other]);
        if (thl.ok) {
            m.thl_curve = thl.start.curve;
            m.thl_with = thl.with;
            BLE__bcurve_period_interval(&m.spine_interval, &m.spine_period,
                                        bounded_curve{&thl.start, &thl.end});
        }
    } else {
        // A record in pair->vrb takes precedence over the blend's own data for the spine, law,
        // interval and period together, so the four come from one source.
        m.kind = pair->type == BLE_disc ? law_disc : pair->type == BLE_isoparameter ? law_iso : law_vrb;
        m.spine = pair->vrb != nullptr ? pair->vrb->spine : data->spine;
        m.law = pair->vrb != nullptr ? pair->vrb->law : data->law;
        m.spine_interval = pair->vrb != nullptr ? pair->vrb->spine_interval : data->spine_interval;
        m.spine_period = pair->vrb != nullptr ? pair->vrb->spine_period : data->spine_period;
    }
    // What follows relies on this report not returning: the law functions need a spine and law, or
    // a hold curve, to work with.
    if ((m.kind != law_thl && (m.spine == nullptr || m.law == nullptr)) || (m.kind == law_thl && m.thl_curve == nullptr))
        ERR_report(module_name, file_label, "BLE__get_vrb_intersections", ERR_severe, 0, "law/parm not found");
    if (m.surface == nullptr) return 0;

    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, m.max_step, 0, 0};
    MAR_step_request request{};
    request.history = 0;
    request.parameter = 1;
    MAR_result result{};
    cvec from = hc.start, to = hc.end;
    MAR_control(&result, &from, &to, &controls, nullptr, &request, vrb_step_control, &m);
    // A march that stopped at the end or by this callback's side counts as complete; any other
    // status gives 0, whatever was recorded on the way.
    if (result.status != MAR_stopped_at_end && result.status != MAR_stopped_by_external) return 0;
    if (crossings->entry != BLE_unset) return m.all_on ? 1 : 2;
    return 3;
}
