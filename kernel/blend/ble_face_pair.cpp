// BLE_FACE_PAIR: blend face pairs, the unit in which a face blend asks
// where one blend, rolled between two faces, enters and leaves them. A pair
// is looked up in the request context's list (same faces, halfedges,
// specials and flips) or evaluated: its blend is described, the points are
// found where the blend meets each bounding halfedge and every halfedge of
// an unbounded side, one-sided pairs are completed between two blend faces,
// and each bounded side is cleaned of pairs whose crossing direction does
// not suit it. Also the sections of a blend through a point of a bounding
// curve (variable-radius and constant-radius) and the end test of a spine
// section.
//
// Invariants:
// - an evaluated pair whose blend could be described is at the head of the
//   context's `pairs` until a newer one is made; a pair refused after that
//   stays in the list, its caller given null;
// - the sub-pairs, blend descriptions and variable-radius records made for
//   one bounding side are freed before that side's step ends, on every way
//   out;
// - nothing here reports; refusals are result codes.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

// Given to CNS_init_vrb_data as the direction argument by the two special-2 and tangent-hold
// branches; the general branch of sub_pair_vrb_data passes 0 or 1 there instead.
constexpr int unset_iso_direction = -32764;
// Bounds each walk over a linked list here, so a list that loops back on itself ends the walk
// instead of hanging it. A longer list is cut short without any sign to the caller.
constexpr int list_walk_limit = 100000;
constexpr double relative_tolerance = 1.5987211554602254e-14;

// Counts the runs of make_face_pair, refused ones included. Lookups answered from the context's
// list don't add to it. It is one plain counter for the whole process and nothing here resets it.
int evaluations = 0;

bool is_set(double v) { return v != NULL_DOUBLE; }

// True when exactly one of the two reversals holds: the blend's sense on this side, or the face's
// own reversal against its surface. With both set they cancel and the result is false. Every
// signed range and record built here takes its sign from this.
bool side_reversed(const BLE_face_pair* fp, int side)
{
    return (fp->sense[side] != 0) != BLE_face_reversed(fp->face[side]);
}

// The stored range carries no knowledge of the side's orientation; this puts it on the surface
// normal's scale. A range of 2 on a reversed side becomes -2, so offsets and contact points go the
// other way along the normal.
double signed_range(const BLE_face_pair* fp, const BLE_face_blend_data* d, int side)
{
    return side_reversed(fp, side) ? -d->range[side] : d->range[side];
}

// Clears rounding dust, so that a component such as 3e-19 can't lend a direction to a vector that
// is really zero. The comparison is strict: a component of exactly 1e-18 is kept.
vector snapped(vector v)
{
    const auto snap = [](double c) { return std::fabs(c) < 1e-18 ? 0.0 : c; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

// Compares an absolute length, not a relative one, so it also applies to derivatives whose size
// depends on the curve's parameterisation. A length equal to RES_linear counts as negligible.
bool negligible(vector v)
{
    const vector s = snapped(v);
    return std::sqrt(dot(s, s)) <= RES_linear();
}

// A zero vector has no direction and gives null_vector instead of a division by zero length.
// Callers that can't go on without a direction test the result with vector_is_null.
vector unit_or_null(vector v) { return dot(v, v) > 0.0 ? MAT_normalise_scaled(v) : null_vector; }

// With no halfedge or no edge the three outputs keep what the caller put in them, so callers
// initialise them first. Otherwise they are written even when the curve itself turns out null.
node* halfedge_curve(HALFEDGE_s* he, bool* with = nullptr, cvec* start = nullptr, cvec* end = nullptr)
{
    if (he == nullptr || he->edge == nullptr) return nullptr;
    bool w = true;
    cvec s{}, e{};
    QTP_bcurve_of_halfedge(&w, &s, &e, he, true);
    if (with != nullptr) *with = w;
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    return s.curve;
}

// The spine window of a side: one period about its bounded curve.
struct side_window {
    // Filled by make_face_pair for sides of special 2 or 3 whose curve can be had. For the others
    // it stays null.
    interval window = null_interval;
    // NULL_DOUBLE stands for a curve that isn't periodic; make_face_pair turns a period of 0.0
    // into it before use.
    double period = NULL_DOUBLE;
};

// Entries are compared as pointers, by identity. A null list holds nothing, so the optional lists
// of the blend data can be passed without a test.
bool in_list(LIST_s* list, const void* value)
{
    return list != nullptr && LIS_index_of_entry(list, 1, &value) != NULL_INT;
}

// Frees, when the step ends, what one bounding side made.
class side_step_scope {
public:
    side_step_scope() = default;
    // The points go before the pair, because they are reached through it. Points that
    // file_kept_pair has taken over were unlinked from this pair first, so they survive; whatever
    // is still linked was rejected and dies here.
    ~side_step_scope()
    {
        if (vrb_ != nullptr) CNS_free_vrb_data(vrb_);
        if (pair_ != nullptr) {
            BLE__free_face_pair_points(pair_);
            DS_free(pair_);
        }
        if (blend_ != nullptr) DS_free(blend_);
    }
    // A copy would free the same three blocks a second time.
    side_step_scope(const side_step_scope&) = delete;
    side_step_scope& operator=(const side_step_scope&) = delete;

    BLE_face_pair* pair_ = nullptr;
    BLE_fp_blend* blend_ = nullptr;
    CNS_vrb_data* vrb_ = nullptr;
};

// Frees the evaluation's search record, blend description and list.
class search_scope {
public:
    explicit search_scope(BLE_fp_search* s) : s_(s) {}
    // The record is freed last, since the list and the blend description are reached through its
    // fields. The face pair it points to is not freed: that belongs to the context's list or to
    // the caller.
    ~search_scope()
    {
        if (s_->coincident != nullptr) LIS_free(s_->coincident);
        if (s_->blend != nullptr) DS_free(s_->blend);
        DS_free(s_);
    }
    search_scope(const search_scope&) = delete;
    search_scope& operator=(const search_scope&) = delete;

private:
    BLE_fp_search* s_;
};

// ---------------------------------------------------------------------------
// The variable-radius record of a bounding side's sub-pair
// ---------------------------------------------------------------------------

CNS_vrb_data* sub_pair_vrb_data(const BLE_face_pair* fp, const BLE_face_blend_data* d, int j)
{
    const int k = 1 - j;
    // A variable-radius record carried by the pair itself takes precedence over the context's
    // spine and law. end_section_at makes the same choice, and the two must agree, or parameters
    // found on one spine would be evaluated on another.
    node* spine = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
    node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
    node* curve_j = halfedge_curve(fp->halfedge[j]);
    node* curve_k = halfedge_curve(fp->halfedge[k]);
    const bool both_2 = fp->special[0] == 2 && fp->special[1] == 2;
    // At most one side can be 3 here, because refused_specials turns away 3 against 3 before any
    // record is made. -1 means neither side is.
    const int thl = fp->special[0] == 3 ? 0 : fp->special[1] == 3 ? 1 : -1;
    if (both_2) {
        // The faces are given in the order j, k, not 0, 1. On side 1 the section's first point
        // therefore lies on side 1, and treat_end swaps the points back. Changing the order here
        // means changing it there and in end_section_at too.
        node* const surfaces[2] = {fp->face[j]->surface, fp->face[k]->surface};
        node* const sides[2] = {curve_j, curve_k};
        const int kinds[2] = {2, 2};
        node* curves[2] = {spine, law};
        int mode = 3, option = d->project_normals ? 1 : 0;
        if (fp->type != BLE_curv_cts) {
            mode = 1;
            // Without projected normals the bounding curve of side j is itself the spine, so a
            // parameter on that curve is directly a section parameter. No law is passed in this
            // mode.
            curves[0] = d->project_normals ? spine : curve_j;
            curves[1] = nullptr;
        }
        return CNS_init_vrb_data(3, surfaces[0], surfaces[1], side_reversed(fp, j), side_reversed(fp, k), false, curves,
                                 mode, option, nullptr, sides, kinds, 0, true, unset_iso_direction);
    }
    node* const surfaces[2] = {fp->face[0]->surface, fp->face[1]->surface};
    if (thl >= 0) {
        // The held side's curve plays two parts, as the spine in `curves` and as the side's own
        // boundary in `sides`. The opposite side contributes a curve only when its special is 1;
        // with special 0 it is left as a bare surface.
        node* curves[2] = {nullptr, nullptr};
        node* sides[2] = {nullptr, nullptr};
        int kinds[2] = {0, 0};
        curves[thl] = sides[thl] = halfedge_curve(fp->halfedge[thl]);
        kinds[thl] = 3;
        if (fp->special[1 - thl] == 1) {
            sides[1 - thl] = halfedge_curve(fp->halfedge[1 - thl]);
            kinds[1 - thl] = 1;
        }
        return CNS_init_vrb_data(2, surfaces[0], surfaces[1], side_reversed(fp, 0), side_reversed(fp, 1), false, curves,
                                 1, 0, nullptr, sides, kinds, 0, true, unset_iso_direction);
    }
    // In the general case the faces keep their 0, 1 order, so the section's points match the
    // pair's sides directly. Side j is always given its curve; the other side gets one only when
    // it is bounded by a special of its own.
    node* sides[2] = {nullptr, nullptr};
    int kinds[2] = {0, 0};
    sides[j] = curve_j;
    kinds[j] = BLE__convert_special_type(fp->special[j]);
    if (fp->special[k] != 0) {
        sides[k] = curve_k;
        kinds[k] = BLE__convert_special_type(fp->special[k]);
    }
    node* const curves[2] = {spine, law};
    const int option = fp->type == BLE_isoparameter ? 2 : fp->type == BLE_disc ? 1 : 0;
    const auto* iso = static_cast<const BLE_iso_record*>(fp->iso);
    // Direction 0 needs an isoparameter record whose status is 2. A missing record, or another
    // status, gives 1.
    const int iso_direction = iso != nullptr && iso->status == 2 ? 0 : 1;
    return CNS_init_vrb_data(1, surfaces[0], surfaces[1], side_reversed(fp, 0), side_reversed(fp, 1), false, curves,
                             d->vrb_mode_2 ? 2 : 1, option, nullptr, sides, kinds, 0, true, iso_direction);
}

// The spine direction from the unit tangent and the two contact-to-centre
// directions: 3 against, 2 with, 1 within `RES_linear`.
int spine_direction(vector T, vector e, vector f)
{
    // All three vectors are made unit length, so the tolerance is compared with a pure number and
    // the blend's size has no influence. For T = (0,0,1), e = (1,0,0), f = (0,1,0) the product is
    // 1, which is against; exchanging e and f gives -1, which is with.
    const double D = dot(unit_or_null(T), cross(unit_or_null(e), unit_or_null(f)));
    if (std::fabs(D) <= RES_linear()) return BLE_sp_dir_anomolous;
    return D > 0 ? BLE_sp_dir_against : BLE_sp_dir_with;
}

// ---------------------------------------------------------------------------
// Sections through a point of a bounding curve
// ---------------------------------------------------------------------------

struct vrb_section_context {
    vector X;        // the point the section must pass through
    vector tangent;  // of the bounding curve at X
    node* spine;
    // The spine parameter is brought into this range, by whole periods where `period` is set,
    // before a section is evaluated.
    interval window;
    double period;
    CNS_vrb_data* data;
    // The parameter of the previous call, kept so that the residual can tell when the iteration
    // has stopped moving. NULL_DOUBLE means there was no previous call.
    double last_parameter;
    // Written together with `points` by the last evaluation that succeeded, so the two describe
    // the same section once the residual has returned without failing.
    double parameter;
    vector points[CNS_vrb_n_section_points];
};

// Callback for REL_iterate_with_halving. The trial point is relaxed onto the spine, its parameter
// brought into the window and the section evaluated there; the residual is how far X lies from the
// plane through the spine point and normal to the spine. Any step that fails ends the iteration
// with REL_fail.
REL_external vrb_section_residual(REL_iteration_data* it, double x, double y, double z, void* record)
{
    auto* c = static_cast<vrb_section_context*>(record);
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, c->spine, vector{x, y, z});
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return REL_fail;
    if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
    double u = NULL_DOUBLE;
    if (!BLE__parm_in_interval(&u, on.t, c->window.low, c->window.high, c->period)) return REL_fail;
    // Must be worked out before last_parameter is overwritten on the next line. The floor of 1.0
    // makes the test absolute for small parameters: at u = 0.5 the plain tolerance applies, at u =
    // 2000 it is 2000 times as wide.
    const bool settled = is_set(c->last_parameter) &&
                         std::fabs(u - c->last_parameter) <= relative_tolerance * std::fmax(1.0, std::fabs(u));
    c->last_parameter = u;
    vector T = null_vector, n0 = null_vector, n1 = null_vector;
    if (CNS_eval_vrb_points(c->points, &T, &n0, &n1, nullptr, c->data, u, nullptr, NULL_DOUBLE, null_vector) != 0)
        return REL_fail;
    c->parameter = u;
    const vector t = unit_or_null(T);
    if (vector_is_null(t)) return REL_fail;
    // Measures the residual along the bounding curve's sense even where the spine runs the other
    // way. A zero product counts as the same sense.
    const double sign = dot(c->tangent, t) < 0.0 ? -1.0 : 1.0;
    const vector S = on.pvec;
    // With X = (5,0,0), spine point S = (3,0,0), t = (1,0,0) and the curve running the same way,
    // f_1 is 2 and grad_1 is (-1,0,0): moving the spine point 2 along t brings the residual to
    // zero.
    it->f_1 = sign * dot(c->X - S, t);
    it->G_1 = t;
    it->grad_1 = -sign * t;
    return settled ? REL_stop : REL_proceed_normally;
}

struct rb_section_context {
    vector X;
    vector tangent;
    // Each side's surface offset by its signed range. The ball's centre lies where the two meet.
    node* offsets[2];
    node* surface;  // side j's surface
    double range;   // side j's signed range
    node* curve;    // the bounding curve
    // This and `contact` are results, left by the latest successful residual call.
    // rb_section_through_point reads both, and starts its iteration from the centre.
    vector centre;
    vector contact;
};

// The constant-radius counterpart of vrb_section_residual. There is no spine, so the trial point
// is relaxed onto both offset surfaces at once to get the ball's centre, and the residual is the
// distance from the contact on side j to X, measured along the bounding curve's tangent.
REL_external rb_section_residual(REL_iteration_data* it, double x, double y, double z, void* record)
{
    auto* c = static_cast<rb_section_context*>(record);
    const vector Y{x, y, z};
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, c->offsets[0], Y, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimate.second, c->offsets[1], Y, 0, NULL_DOUBLE);
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 0, &estimate)) return REL_fail;
    // The two relaxed points agree only to tolerance; their midpoint favours neither side.
    const vector C = 0.5 * (a.pvec + b.pvec);
    svec on{};
    QCU_set_svec(&on, c->surface, C, NULL_DOUBLE, NULL_DOUBLE);
    vector n{};
    if (QSU_normal(&n, &on, false) != 0 || vector_is_null(n)) return REL_fail;
    // Steps back from the centre along the surface normal by the signed range. With normal
    // (0,0,1), range 2 and centre (0,0,2) the contact is the origin; a range of -2 would put it at
    // (0,0,4).
    vector P = C - c->range * unit_or_null(n);
    const vector t = unit_or_null(c->tangent);
    if (vector_is_null(t)) return REL_fail;
    // From the centre, the section across the bounding curve: its point on
    // the curve and the centre of its ball there.
    vector settled = null_vector, centre = C;
    // Only an answer of 2 replaces the contact by a point settled on the bounding curve. With
    // other answers the foot on the surface stands, while the centre is taken from `centre`, which
    // starts out as C.
    if (CNS_vrb_cliff_contact(&settled, &centre, C, t, c->curve, c->surface, c->range) == 2) P = settled;
    c->centre = centre;
    c->contact = P;
    it->f_1 = dot(c->X - P, t);
    it->G_1 = t;
    it->grad_1 = -1.0 * t;
    return REL_proceed_normally;
}

}  // namespace

// Finds the spine parameter whose section passes through X. The residual is tried at X first, and
// no iteration is run if that is already within RES_linear. On failure *parameter is null and
// `points` is untouched; on success `points` receives CNS_vrb_n_section_points entries.
bool vrb_section_through_point(double* parameter, vector* points, vector X, vector tangent, node* spine,
                               interval window, double period, CNS_vrb_data* data)
{
    *parameter = NULL_DOUBLE;
    if (spine == nullptr || data == nullptr) return false;
    vrb_section_context c{X, tangent, spine, window, period, data, NULL_DOUBLE, NULL_DOUBLE, {}};
    REL_iteration_data it;
    REL_init_iteration_data(&it);
    const REL_external first = vrb_section_residual(&it, X.x, X.y, X.z, &c);
    if (first == REL_fail) return false;
    if (std::fabs(it.f_1) > RES_linear()) {
        // The trial at X has left its parameter here. The iteration starts again at X and would
        // find the same parameter, take itself for settled and stop at the first step, so the
        // memory is cleared.
        c.last_parameter = NULL_DOUBLE;
        REL_init_iteration_data(&it);
        vector Y = null_vector;
        const int answer = REL_iterate_with_halving(&Y, &it, X, vrb_section_residual, &c);
        if (vector_is_null(Y) || answer == 5) return false;
        // The last trial of the iteration need not have been at Y, so the section is evaluated
        // once more there. This also proves the answer: the residual can stop because its
        // parameter has stopped moving, without f_1 being small.
        if (vrb_section_residual(&it, Y.x, Y.y, Y.z, &c) == REL_fail || std::fabs(it.f_1) > RES_linear())
            return false;
    }
    *parameter = c.parameter;
    for (int k = 0; k < CNS_vrb_n_section_points; ++k) points[k] = c.points[k];
    return true;
}

// Finds the constant-radius section that touches side `side` at X. The results are placed by face:
// points[0] and points[1] are the contacts on sides 0 and 1, points[2] is the centre. They are
// written together at the end, so a failure leaves them as they were.
bool rb_section_through_point(vector points[3], int side, vector X, vector tangent, BLE_face_pair* fp,
                              BLE_face_blend* fb)
{
    const BLE_face_blend_data* d = fb->data;
    node* offsets[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k)
        if (CNS_offset_surface(&offsets[k], fp->face[k]->surface, signed_range(fp, d, k), DS_temporary, 0, 0) !=
                CNS_offset_done ||
            offsets[k] == nullptr)
            return false;
    rb_section_context c{X,     tangent, {offsets[0], offsets[1]}, fp->face[side]->surface, signed_range(fp, d, side),
                         halfedge_curve(fp->halfedge[side]), null_vector, null_vector};
    REL_iteration_data it;
    REL_init_iteration_data(&it);
    if (rb_section_residual(&it, X.x, X.y, X.z, &c) == REL_fail) return false;
    // The iteration starts from the centre found by the first trial, which already lies near both
    // offset surfaces, and not from X on the face. No memory has to be cleared, as this residual
    // keeps none.
    if (std::fabs(it.f_1) > RES_linear()) {
        REL_init_iteration_data(&it);
        vector Y = null_vector;
        const int answer = REL_iterate_with_halving(&Y, &it, c.centre, rb_section_residual, &c);
        if (vector_is_null(Y) || answer == 5) return false;
        if (rb_section_residual(&it, Y.x, Y.y, Y.z, &c) == REL_fail || std::fabs(it.f_1) > RES_linear()) return false;
    }
    // The other contact point: the centre's foot on the other face's surface.
    const int other = 1 - side;
    svec on{};
    QCU_set_svec(&on, fp->face[other]->surface, c.centre, NULL_DOUBLE, NULL_DOUBLE);
    vector n{};
    if (QSU_normal(&n, &on, false) != 0 || vector_is_null(n)) return false;
    points[side] = c.contact;
    points[other] = c.centre - signed_range(fp, d, other) * unit_or_null(n);
    points[2] = c.centre;
    return true;
}

// Decides whether a section at a bounding curve's end can be used. The point must lie on the
// surface. Then either the law has all but vanished at this parameter, or `a` and `b` must be
// perpendicular within angular tolerance.
bool section_end_ok(double parameter, vector point, vector a, vector b, node* surface, node* law)
{
    svec on{};
    if (surface == nullptr || !COI_pvec_surface(&on, point, surface)) return false;
    if (is_set(parameter) && law != nullptr) {
        cvec at{};
        // The law's x and y are averaged by magnitude, so opposite signs can't cancel. Passing
        // here makes the perpendicularity test unnecessary. A failed evaluation falls through to
        // that test and doesn't refuse the end.
        if (QCU_cvec_at_parm(&at, nullptr, 0, parameter, law) <= 3 &&
            0.5 * (std::fabs(at.pvec.x) + std::fabs(at.pvec.y)) <= RES_linear())
            return true;
    }
    const vector A = snapped(a), B = snapped(b);
    const double ab = dot(A, B);
    // The squared cosine test, written without root or division so that a zero vector can't divide
    // by zero; it passes, as 0 <= 0. For a = (0,0,1) and b = (1,0,0) the left side is 0 and
    // passes; for a = b it equals the full product and fails.
    return ab * ab <= dot(A, A) * dot(B, B) * RES_angular_squared();
}

// True when a ball of this range can't roll on the inside of the face's curvature. It applies only
// to a side without a bounding halfedge, and a face whose radius can't be determined is let
// through.
bool range_beyond_face(FACE_s* face, HALFEDGE_s* he, double range, bool negate)
{
    if (he != nullptr || !is_set(range) || face == nullptr || face->surface == nullptr) return false;
    const bool sphere = DS_node_type(face->surface) == SPHERE_nt;
    double radius = NULL_DOUBLE;
    if (sphere) {
        // A sphere gives its radius directly, with the sign of its sense. For other surfaces the
        // radius is asked for at the first halfedge of the face's first loop.
        const auto* s = reinterpret_cast<const SPHERE_s*>(face->surface);
        radius = s->sense == '-' ? -s->radius : s->radius;
    } else {
        if (face->loop == nullptr || face->loop->halfedge == nullptr ||
            !BLE_he_face_radius(&radius, face->loop->halfedge))
            return false;
    }
    if (!is_set(radius) || radius == 0.0) return false;
    radius = -radius;
    if (BLE_face_reversed(face)) radius = -radius;
    if (negate) radius = -radius;
    // The sign decides which side the curvature is on. A sphere of radius 5, sense not '-', face
    // not reversed and `negate` set gives radius 5: range 6 makes q = 0.2 and is refused. Without
    // `negate` the radius is -5, q = -2.2, and the range passes.
    const double q = range / radius - 1.0;
    if (q > RES_linear()) return true;
    // A range equal to the radius is refused on a sphere, where the ball's centre would fall on
    // the sphere's own centre for every contact. On other surfaces equality is let through.
    return sphere && std::fabs(q) <= RES_linear();
}

bool side_excluded(const BLE_face_pair* fp, const BLE_face_blend_data* d)
{
    for (int side = 0; side < 2; ++side) {
        const int special = fp->special[side];
        if (special != 2 && special != 3) continue;
        HALFEDGE_s* he = fp->halfedge[side];
        if (he == nullptr || he->edge == nullptr) continue;
        // For types outside BLE_thl to BLE_curv_cts under restriction, an edge is looked up only
        // if the face across it is excluded, or if both its faces belong to this side's list.
        // Edges without a face across are passed over. In the other cases the edge is looked up
        // unconditionally.
        if (!(fp->type >= BLE_thl && fp->type <= BLE_curv_cts) && d->restrict_to_faces != 0) {
            if (he->loop == nullptr || he->other == nullptr || he->other->loop == nullptr) continue;
            FACE_s* across = he->other->loop->face;
            const bool tested = in_list(d->excluded, across) ||
                                (in_list(d->side_faces[side], he->loop->face) && in_list(d->side_faces[side], across));
            if (!tested) continue;
        }
        // The lists run side by side, special 2 before 3, flip clear before set.
        const int index = side * 4 + (special - 2) * 2 + (fp->flip[side] != 0 ? 1 : 0);
        // The index runs from 0 to 7. Side 0, special 2, flip clear is 0 + 0 + 0 = 0; side 1,
        // special 3, flip set is 4 + 2 + 1 = 7.
        if (in_list(d->excluded_edges[index], he->edge)) return true;
    }
    return false;
}

// Relies on the enumerators from BLE_thl to BLE_curv_cts forming one unbroken run. side_excluded
// and clean_side make the same range test in place, so a type added inside the run changes all
// three.
bool surface_blend_type(const BLE_face_pair* fp) { return fp->type < BLE_thl || fp->type > BLE_curv_cts; }

int BLE__face_pair_evaluations() { return evaluations; }

namespace {

// ---------------------------------------------------------------------------
// Points at a bounding halfedge
// ---------------------------------------------------------------------------

bool refused_specials(const BLE_face_pair* fp, int j)
{
    // Special 3 goes only with 0 or 1 opposite, and 1 and 2 can't face each other; 1 with 1 and 2
    // with 2 pass. The rule is symmetric, so a pair bounded on both sides is refused at side 0,
    // before any points are sought.
    const int k = 1 - j;
    const int sj = fp->special[j], sk = fp->special[k];
    if (sj == 3 && sk != 0 && sk != 1) return true;
    if (sk == 3 && sj != 0 && sj != 1) return true;
    return (sj == 1 && sk == 2) || (sj == 2 && sk == 1);
}

// Takes ownership of p, which must already be unlinked from its old list. If the pair holds an
// equal point pair, p is merged into it and freed, so the caller must not touch p afterwards.
void file_kept_pair(BLE_face_pair* fp, BLE_he_point_pair* p)
{
    p->next = p->previous = nullptr;
    if (BLE_he_point_pair* same = BLE__find_he_pair(fp->first_pair, p); same != nullptr) {
        BLE__merge_he_pairs(same, p, false);
        BLE__free_he_pair(p);
        return;
    }
    p->next = fp->first_pair;
    if (fp->first_pair != nullptr) fp->first_pair->previous = p;
    fp->first_pair = p;
}

// The section at a spine parameter: the contact points and the centre
// (by the kind of record) with the unit spine tangent and the third and
// fourth outputs.
struct end_section {
    vector points[3];
    vector T;
    vector a;
    vector b;
};

bool evaluate_section(end_section* out, CNS_vrb_data* data, double u, bool curvature_continuous)
{
    vector all[CNS_vrb_n_section_points];
    vector T = null_vector, a = null_vector, b = null_vector;
    if (data == nullptr || CNS_eval_vrb_points(all, &T, &a, &b, nullptr, data, u, nullptr, NULL_DOUBLE, null_vector) != 0)
        return false;
    out->points[0] = all[0];
    // A curvature-continuous section has its second contact and its centre at entries 7 and 8 of
    // the evaluated points; the other types have them at 1 and 2. The first contact is entry 0 in
    // both.
    out->points[1] = curvature_continuous ? all[7] : all[1];
    out->points[2] = curvature_continuous ? all[8] : all[2];
    out->T = T;
    out->a = a;
    out->b = b;
    return true;
}

// What one bounding side's step shares among its helpers. It owns nothing: the record in `vrb`
// belongs to the step's side_step_scope.
struct bounded_side {
    BLE_face_pair* fp;
    BLE_face_blend* fb;
    int j;
    HALFEDGE_s* he;
    cvec start;
    cvec end;
    bool with;
    // Both sides' windows are kept, because a tangent-hold curve on the opposite side may be the
    // one that drives the section.
    side_window window[2];
    // Null for a constant-radius pair that needs no such record, and then evaluate_section returns
    // false.
    CNS_vrb_data* vrb;
};

// Settles a special-3 pair onto its bounding curve and re-evaluates it there.
void settle_on_thl_curve(BLE_he_point_pair* p, const bounded_side& s)
{
    const BLE_face_blend_data* d = s.fb->data;
    const double tolerance = s.fp->vrb != nullptr ? s.fp->vrb->tolerance : d->tolerance;
    cvec on{};
    // The exact test comes first; the looser one, with the blend's tolerance, is tried only if
    // that fails and a tolerance is set.
    bool found = COI_pvec_curve(&on, p->pv[s.j], s.start.curve, RES_linear());
    if (!found && is_set(tolerance)) found = COI_pvec_curve_apprx(&on, p->pv[s.j], s.start.curve, tolerance, true);
    if (!found) {
        // The point pair is kept with its points as found, but with no parameter and no spine
        // direction.
        p->parameter = NULL_DOUBLE;
        p->spine_dir = BLE_sp_dir_unset;
        return;
    }
    if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
    double u = NULL_DOUBLE;
    end_section e{};
    if (!BLE__parm_in_interval(&u, on.t, s.window[s.j].window.low, s.window[s.j].window.high,
                               s.window[s.j].period) ||
        !evaluate_section(&e, s.vrb, u, false)) {
        p->parameter = u;
        p->spine_dir = BLE_sp_dir_unset;
        return;
    }
    p->parameter = u;
    // Both contacts and the centre are replaced by the section's own, so that the points and the
    // parameter describe the same position. The record here was made with the faces in 0, 1 order,
    // so no swap is needed.
    p->pv[0] = e.points[0];
    p->pv[1] = e.points[1];
    p->spine_point = e.points[2];
    p->spine_dir = spine_direction(e.T, e.points[2] - e.points[0], e.points[2] - e.points[1]);
}

// The section at one end of the bounding halfedge; false when it cannot
// be had.
bool end_section_at(end_section* e, double* parameter, const bounded_side& s, const cvec& end_cvec)
{
    // Four routes lead to the section: both sides special 2, constant radius with special 2,
    // constant radius with special 1, and the rest, which look for a spine parameter. The
    // constant-radius routes leave *parameter null. A false answer means the end contributes no
    // point pair.
    BLE_face_pair* fp = s.fp;
    const BLE_face_blend_data* d = s.fb->data;
    const int j = s.j, k = 1 - j;
    const vector X = end_cvec.pvec;
    *parameter = NULL_DOUBLE;
    cvec at = end_cvec;
    vector derivatives[2]{};
    if (at.t == NULL_DOUBLE) QCU_parameterise_cvec(&at, 0);
    if (at.t == NULL_DOUBLE || QCU_cvec_at_parm(&at, derivatives, 1, at.t, at.curve) > 3) return false;
    const vector tangent = derivatives[1];
    const bool curvature_continuous = fp->type == BLE_curv_cts;

    if (fp->special[0] == 2 && fp->special[1] == 2) {
        double u = NULL_DOUBLE;
        if (!d->project_normals) {
            if (!BLE__parm_in_interval(&u, at.t, s.window[j].window.low, s.window[j].window.high, s.window[j].period) ||
                !evaluate_section(e, s.vrb, u, curvature_continuous))
                return false;
            // A section whose spine tangent is negligible is accepted as it is, and the parameter
            // stays the one on side j's own curve.
            if (!negligible(e->T)) {
                // The parameter is that of side 0's bounding curve: on side 1
                // the section (spined on side 1's curve, so its first point
                // lies there) reaches side 0's curve at its second point,
                // which is parameterised on it.
                cvec on0 = at;
                if (j == 1) {
                    node* curve0 = halfedge_curve(fp->halfedge[0]);
                    if (curve0 == nullptr || !COI_pvec_curve_apprx(&on0, e->points[1], curve0, RES_linear(), true))
                        return false;
                    if (on0.t == NULL_DOUBLE) QCU_parameterise_cvec(&on0, 0);
                }
                // The derivative is evaluated only to make sure that curve 0 doesn't stall at this
                // parameter; the point itself isn't used.
                vector d0[2]{};
                cvec tangent_at{};
                if (on0.t == NULL_DOUBLE ||
                    !BLE__parm_in_interval(&u, on0.t, s.window[0].window.low, s.window[0].window.high,
                                           s.window[0].period) ||
                    QCU_cvec_at_parm(&tangent_at, d0, 1, on0.t, on0.curve) > 3 || negligible(d0[1]))
                    return false;
            }
            *parameter = u;
            return true;
        }
        node* spine = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
        const interval window = fp->vrb != nullptr ? fp->vrb->spine_interval : d->spine_interval;
        const double period = fp->vrb != nullptr ? fp->vrb->spine_period : d->spine_period;
        if (spine == nullptr) return false;
        // With projected normals the section is driven by the spine, so the end point is relaxed
        // onto it to get a parameter. Here, unlike above, a negligible tangent refuses the end.
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, spine, X);
        cvec on{};
        int code = 0;
        if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return false;
        if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
        if (!BLE__parm_in_interval(&u, on.t, window.low, window.high, period) ||
            !evaluate_section(e, s.vrb, u, curvature_continuous) || negligible(e->T))
            return false;
        *parameter = u;
        return true;
    }
    if (fp->type == BLE_exact_rb && fp->special[j] == 2) {
        if (!rb_section_through_point(e->points, j, X, tangent, fp, s.fb)) return false;
        // No spine is involved, so there are no directions to report. treat_end sees the null
        // tangent and leaves the spine direction anomalous.
        e->T = e->a = e->b = null_vector;
        return BLE__check_he_pair_side(e->points[j], e->points[k], e->points[2], NULL_DOUBLE, j, fp, s.fb, nullptr);
    }
    if (fp->type == BLE_exact_rb && fp->special[j] == 1 && fp->special[k] != 3) {
        vector P = X;
        bool moved = false;
        // The end point is first brought onto both surfaces within RES_linear, because the section
        // is built at a point they share.
        if (!BLE_settle_end_point(&P, &moved, RES_linear(), fp->face[0]->surface, fp->face[1]->surface, nullptr, false))
            return false;
        cvec section[2]{};
        vector C = null_vector;
        if (!BLE_blend_section_at_point(section, &C, fp->face[j], fp->face[k], P, signed_range(fp, d, j),
                                        signed_range(fp, d, k), BLE__side_curve(fp, j, nullptr),
                                        BLE__side_curve(fp, k, nullptr)))
            return false;
        // The section was asked for with faces j and k in that order, so its entries are put back
        // by side.
        e->points[j] = section[0].pvec;
        e->points[k] = section[1].pvec;
        e->points[2] = C;
        e->T = e->a = e->b = null_vector;
        return true;
    }
    // Spine types and the rest.
    double values[2];
    vector gradient = null_vector;
    for (int side = 0; side < 2; ++side) {
        vector g = null_vector;
        // Both surfaces are evaluated at the end point and failure of either refuses the end,
        // though only side k's gradient is used further on.
        if (QSU_function(&values[side], &g, nullptr, fp->face[side]->surface, X, 1, 0.0) > 2) return false;
        if (side == k) gradient = g;
    }
    if (negligible(tangent)) return false;
    // A tangent-hold-line pair is driven along its bounded side's curve,
    // whichever side that is.
    const int thl = fp->special[k] == 3 ? k : fp->special[j] == 3 ? j : -1;
    node* spine = thl >= 0 ? halfedge_curve(fp->halfedge[thl]) : fp->vrb != nullptr ? fp->vrb->spine : d->spine;
    const interval window = thl >= 0 ? s.window[thl].window
                            : fp->vrb != nullptr ? fp->vrb->spine_interval
                                                 : d->spine_interval;
    const double period = thl >= 0 ? s.window[thl].period
                          : fp->vrb != nullptr ? fp->vrb->spine_period
                                               : d->spine_period;
    if (spine == nullptr) return false;
    double u = NULL_DOUBLE;
    if (fp->type == BLE_var_rad && fp->special[j] == 1) {
        vector all[CNS_vrb_n_section_points];
        // The radius varies along the spine, so the section through X can't be reached by one
        // offset; it is found by iteration. Its points are dropped here, since the evaluation
        // below supplies them again with the tangent and the two directions.
        if (!vrb_section_through_point(&u, all, X, tangent, spine, window, period, s.vrb)) return false;
    } else {
        // Without a radius on the other side (a tangent-hold line) the end
        // point itself is relaxed onto the spine.
        const double radius = BLE__max_side_radius(s.fb, k);
        const double signed_radius = !is_set(radius) ? 0.0 : side_reversed(fp, k) ? -radius : radius;
        // Steps from the end point towards the ball's centre along side k's normal, then relaxes
        // that onto the spine. With X at the origin, unit gradient (0,0,1), radius 2 and side k
        // reversed, the estimate starts from (0,0,-2).
        const vector moved = X + signed_radius * unit_or_null(gradient);
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, spine, moved);
        cvec on{};
        int code = 0;
        if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return false;
        if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
        if (!BLE__parm_in_interval(&u, on.t, window.low, window.high, period)) return false;
        node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
        // Relaxing onto the spine finds a nearest position whether or not the section there suits
        // the end, so the end is tested: side k's gradient has to be square to the bounding curve,
        // unless the law has vanished.
        if (!section_end_ok(u, X, gradient, tangent, fp->face[j]->surface, law)) return false;
    }
    if (!evaluate_section(e, s.vrb, u, curvature_continuous)) return false;
    *parameter = u;
    return true;
}

// Files the point pair for one end of the bounding halfedge. Which vertex that is depends on
// whether the halfedge runs with its curve: running with it, the curve's end is the halfedge's own
// vertex and the start is its partner's; running against it, the two change places.
void treat_end(const bounded_side& s, bool at_start, bool ring)
{
    BLE_face_pair* fp = s.fp;
    const int j = s.j, k = 1 - j;
    // The end lies at the halfedge's own vertex (its end) or its partner's.
    const bool own_vertex = s.with != at_start;
    const cvec& end_cvec = at_start ? s.start : s.end;
    end_section e{};
    double parameter = NULL_DOUBLE;
    if (!end_section_at(&e, &parameter, s, end_cvec)) return;
    // On a ring the start and end are one point, where the blend neither enters nor leaves.
    int entry = ring ? BLE_unset : own_vertex ? BLE_enter : BLE_leave;
    const BLE_face_blend_data* d = s.fb->data;
    // The entry is reversed on side 1 when both senses agree, and once more when the side is
    // flipped, so the two can cancel.
    if (j == 1 && d->sense[0] == d->sense[1]) entry = reverse_entry(entry);
    if (fp->flip[j] != 0) entry = reverse_entry(entry);
    int spine_dir = BLE_sp_dir_anomolous;
    // When the contacts coincide the gap gives no direction to orient by, and without a tangent
    // there is nothing to compare with. The spine direction then stays anomalous.
    const vector gap = e.points[0] - e.points[1];
    if (std::sqrt(dot(gap, gap)) > RES_linear() && !vector_is_null(e.T)) {
        vector m = cross(unit_or_null(e.a), unit_or_null(e.b));
        const vector D = e.points[0] - e.points[1];
        // The two tests are alternatives, so the gap turns m at most once. With a = (1,0,0), b =
        // (0,1,0) and D = (-1,1,0) m stays (0,0,1), and for T = (0,0,1) on side 0 the result is
        // against. Reversing D makes the first test hold and the result with.
        if (dot(e.a, D) > RES_linear()) m = -1.0 * m;
        else if (dot(e.b, D) < -RES_linear()) m = -1.0 * m;
        if (j == 1) m = -1.0 * m;
        const double v = dot(m, unit_or_null(e.T));
        spine_dir = std::fabs(v) <= RES_linear() ? BLE_sp_dir_anomolous : v > 0 ? BLE_sp_dir_against : BLE_sp_dir_with;
    }
    // At the halfedge's own vertex the pair goes on its forward neighbour,
    // at its partner's on its backward one; a ring has neither.
    VERTEX_s* vertex = own_vertex ? s.he->vertex : s.he->other != nullptr ? s.he->other->vertex : nullptr;
    HALFEDGE_s* neighbour = ring ? nullptr : own_vertex ? s.he->forward : s.he->backward;
    // The pair's points go by the face they lie on. With both sides of
    // special type 2 the section's record is made with side j's face first,
    // so its first point lies on side j.
    const bool side_1_first = j == 1 && fp->special[0] == 2 && fp->special[1] == 2;
    const vector on_side[2] = {side_1_first ? e.points[1] : e.points[0], side_1_first ? e.points[0] : e.points[1]};
    BLE__fill_he_pair(neighbour, on_side[j], on_side[k], parameter, entry, spine_dir, j, fp, s.fb, 0, nullptr,
                      ring ? nullptr : vertex, e.points[2], true);
}

// Finds the points where the blend meets side j's bounding halfedge.
void points_at_bounding_halfedge(BLE_face_pair* fp, BLE_face_blend* fb, int j, const side_window windows[2])
{
    const BLE_face_blend_data* d = fb->data;
    const int k = 1 - j;
    side_step_scope scope;
    // The sub-pair is a copy of the face pair with side j left unbounded: its halfedge, special
    // and flip stay clear. The blend over it runs on across side j's halfedge, so the ordinary
    // search can find the crossings there.
    auto* sub = static_cast<BLE_face_pair*>(DS_alloc(sizeof(BLE_face_pair), 2, nullptr));
    // Handed to the scope at once, so that each return below frees it.
    scope.pair_ = sub;
    *sub = BLE_face_pair{};
    sub->type = fp->type;
    sub->face[0] = fp->face[0];
    sub->face[1] = fp->face[1];
    sub->sense[0] = fp->sense[0];
    sub->sense[1] = fp->sense[1];
    sub->halfedge[k] = fp->halfedge[k];
    sub->special[k] = fp->special[k];
    sub->flip[k] = fp->flip[k];
    // Shared with the face pair, not copied. The scope frees the sub-pair's points and its own
    // block, never these records.
    sub->vrb = fp->vrb;
    sub->iso = fp->iso;
    scope.blend_ = static_cast<BLE_fp_blend*>(DS_alloc(sizeof(BLE_fp_blend), 2, nullptr));
    // Such a pair has no variable-radius record. Its ends are sectioned by the constant-radius
    // routes of end_section_at instead.
    const bool plain_rb = fp->type == BLE_exact_rb && fp->special[0] != 3 && fp->special[1] != 3 &&
                          !(fp->special[0] == 2 && fp->special[1] == 2);
    if (!plain_rb) scope.vrb_ = sub_pair_vrb_data(fp, d, j);

    bounded_side s{fp, fb, j, fp->halfedge[j], {}, {}, true, {windows[0], windows[1]}, scope.vrb_};
    if (halfedge_curve(s.he, &s.with, &s.start, &s.end) == nullptr) return;

    bool coincident = false;
    bool kept_one = false;
    if (face_pair_blend(scope.blend_, sub, fb)) {
        // No list of coincident halfedges is given; coincidence with this halfedge is read from
        // the point pairs below.
        BLE_fp_search search{sub, scope.blend_, fb, nullptr, nullptr};
        find_points(reinterpret_cast<node*>(s.he), &search);
        int guard = 0;
        for (BLE_he_point_pair* p = sub->first_pair; p != nullptr && guard < list_walk_limit; ++guard) {
            // Taken before the body runs, because p may be relinked into another list or freed by
            // a merge.
            BLE_he_point_pair* next = p->next;
            // The blend runs along the halfedge instead of crossing it. The point pair stays in
            // the sub-pair, to be freed with it, and the ends are left alone too.
            if (p->type[j] != nullptr && p->type[j]->coi == s.he) {
                coincident = true;
                p = next;
                continue;
            }
            // Hits on other halfedges, and those whose entry is outside BLE_enter to BLE_touch,
            // are left behind for the scope to free.
            if (p->he[j] != s.he || p->type[j] == nullptr || p->type[j]->entry < BLE_enter ||
                p->type[j]->entry > BLE_touch) {
                p = next;
                continue;
            }
            const int ej = p->type[j]->entry;
            const int ek = p->type[k] != nullptr ? p->type[k]->entry : BLE_unset;
            // The entries of both sides are read before side j's is overwritten. Equal entries on
            // the two sides make the pair as a whole a touch; otherwise it takes the reverse of
            // side j's.
            p->entry = ej == ek ? BLE_touch : reverse_entry(ej);
            p->type[j]->entry = reverse_entry(ej);
            if (fp->special[j] == 3) settle_on_thl_curve(p, s);
            if (fp->special[j] == 1 &&
                !BLE__check_he_pair_side(p->pv[j], p->pv[k], p->spine_point, p->parameter, j, fp, fb, nullptr)) {
                p = next;
                continue;
            }
            // Unlink from the sub-pair and file in the face pair.
            if (p->previous != nullptr) p->previous->next = p->next;
            else sub->first_pair = p->next;
            if (p->next != nullptr) p->next->previous = p->previous;
            file_kept_pair(fp, p);
            kept_one = true;
            p = next;
        }
    } else if (!(fp->type == BLE_double_chl || fp->type == BLE_curv_cts ||
                 (fp->type == BLE_thl && fp->special[j] == 3))) {
        // When the blend over the unbounded side can't be described, only three kinds go on to try
        // the ends: double cliff-edge, curvature-continuous, and tangent-hold pairs held on this
        // side.
        return;
    }
    if (coincident) return;
    const bool ring = s.he->forward == s.he;
    if (ring) {
        // A ring's start is tried only when the search kept nothing, and only once, as its start
        // and end coincide. An open halfedge has both ends tried whatever was kept.
        if (!kept_one) treat_end(s, true, true);
        return;
    }
    treat_end(s, true, false);
    treat_end(s, false, false);
}

// ---------------------------------------------------------------------------
// Cleaning
// ---------------------------------------------------------------------------

struct clean_request {
    bool allow_flip[2];
    bool allow_cliff_flip;
};

// Removes the point pairs that don't suit side j and returns whether any went. It may also turn
// the side's flip, which changes fp for whatever is done afterwards. A side with a halfedge but
// special 0 has no preferred crossing direction and is skipped.
bool clean_side(BLE_face_pair* fp, BLE_face_blend* fb, int j, const clean_request& r)
{
    const BLE_face_blend_data* d = fb->data;
    const int k = 1 - j;
    const int special = fp->special[j];
    const bool bounded = fp->halfedge[j] != nullptr;
    if (bounded && special == 0) return false;
    bool removed_any = false;
    bool flipped = false;
    // Two passes: the linked list, then the guide point's pair, which stands alone and is not
    // followed through `next`.
    BLE_he_point_pair* pass[2] = {fp->first_pair, fp->current_pair};
    // Set once for both passes, so only the very first point pair examined may turn the flip.
    // Later ones are judged against the flip it has settled.
    bool first_of_pass = true;
    for (int list = 0; list < 2; ++list) {
        int guard = 0;
        for (BLE_he_point_pair* p = pass[list]; p != nullptr && guard < list_walk_limit; ++guard) {
            BLE_he_point_pair* next = list == 0 ? p->next : nullptr;
            const bool first = first_of_pass;
            first_of_pass = false;
            bool remove = false;
            const int entry_j = p->type[j] != nullptr ? p->type[j]->entry : BLE_unset;
            if (bounded && entry_j == BLE_touch) {
                remove = true;
            } else if (special != 0) {
                const int direction =
                    BLE__crossing_direction(p->pv[j], p->pv[k], p->spine_point, p->parameter, fp, j, fb, nullptr);
                if (direction == 2) {
                    // A wrong crossing direction may turn the side instead of losing the pair,
                    // provided the blend is restricted to faces and the caller allows it. Cliff
                    // sides of surface blends need allow_cliff_flip as well.
                    const bool may_flip = first && d->restrict_to_faces != 0 && r.allow_flip[j] &&
                                          ((fp->type >= BLE_thl && fp->type <= BLE_curv_cts) ||
                                           (special == 1 && r.allow_cliff_flip));
                    if (!may_flip) {
                        remove = true;
                    } else {
                        fp->flip[j] = fp->flip[j] != 0 ? 0 : 1;
                        // The check is made with the flip already turned. If it fails, the flip is
                        // put back and the pair removed, so a pair that is thrown away leaves no
                        // trace on the side.
                        if (special == 1 && !BLE__check_he_pair_side(p->pv[j], p->pv[k], p->spine_point,
                                                                     p->parameter, j, fp, fb, nullptr)) {
                            fp->flip[j] = fp->flip[j] != 0 ? 0 : 1;
                            remove = true;
                        } else {
                            flipped = true;
                        }
                    }
                } else if (direction != 1) {
                    remove = true;
                }
            }
            if (!remove && special == 1 &&
                !BLE__check_he_pair_side(p->pv[j], p->pv[k], p->spine_point, p->parameter, j, fp, fb, nullptr))
                remove = true;
            // Once the side has turned, the entry of each kept pair has to turn with it, and on a
            // tangent-hold side the opposite entry too. The combined entry comes last because it
            // depends on both.
            if (!remove && flipped) {
                if (p->type[j] != nullptr) p->type[j]->entry = reverse_entry(p->type[j]->entry);
                if (special == 3 && p->type[k] != nullptr) p->type[k]->entry = reverse_entry(p->type[k]->entry);
                p->entry = combine_entries(p->type[0] != nullptr ? p->type[0]->entry : BLE_unset,
                                           p->type[1] != nullptr ? p->type[1]->entry : BLE_unset);
            }
            if (remove) {
                removed_any = true;
                if (list == 0) {
                    if (p->previous != nullptr) p->previous->next = p->next;
                    else fp->first_pair = p->next;
                    if (p->next != nullptr) p->next->previous = p->previous;
                }
                // The removed pair may be the guide pair; clearing the pointer keeps fp from
                // holding freed memory.
                if (fp->current_pair == p) fp->current_pair = nullptr;
                BLE__free_he_pair(p);
            }
            p = next;
        }
    }
    return removed_any;
}

void mark_coincident(BLE_he_point_pair* p, LIST_s* coincident)
{
    for (int side = 0; side < 2; ++side)
        if (p->he[side] != nullptr && p->type[side] != nullptr && in_list(coincident, p->he[side]))
            p->type[side]->coi = p->he[side];
}

struct pair_request {
    FACE_s* face[2];
    HALFEDGE_s* halfedge[2];
    int special[2];
    char flip[2];
    bool allow_flip[2];
    bool allow_cliff_flip;
};

// Flips are left out of the comparison on purpose of the callers, which apply different rules to
// them.
bool same_pair(const BLE_face_pair* p, const pair_request& r)
{
    for (int k = 0; k < 2; ++k)
        if (p->face[k] != r.face[k] || p->halfedge[k] != r.halfedge[k] || p->special[k] != r.special[k]) return false;
    return true;
}

// 0 means there are crossings, 3 that only the guide point's pair exists, and 1 that there are no
// points at all.
int result_of(const BLE_face_pair* p)
{
    if (p->first_pair != nullptr) return 0;
    if (p->current_pair != nullptr) return 3;
    return 1;
}

// Evaluates a request from scratch. The stages depend on their order: boundary crossings, then
// face halfedges, completion, coincidence marks, cleaning, and last the guide point. Result 2
// comes with a null pair; 0, 1 and 3 come with the pair.
int make_face_pair(BLE_face_pair** out, const pair_request& r, BLE_face_blend* fb)
{
    ++evaluations;
    *out = nullptr;
    const BLE_face_blend_data* d = fb->data;
    auto* search = static_cast<BLE_fp_search*>(DS_alloc(sizeof(BLE_fp_search), 2, nullptr));
    *search = BLE_fp_search{nullptr, nullptr, fb, nullptr, nullptr};
    const search_scope freed(search);
    search->blend = static_cast<BLE_fp_blend*>(DS_alloc(sizeof(BLE_fp_blend), 2, nullptr));
    search->coincident = LIS_create(LIS_pointer_type, LIS_temporary);

    auto* fp = static_cast<BLE_face_pair*>(DS_alloc(sizeof(BLE_face_pair), 2, nullptr));
    *fp = BLE_face_pair{};
    fp->type = d->type;
    for (int k = 0; k < 2; ++k) {
        fp->face[k] = r.face[k];
        fp->halfedge[k] = r.halfedge[k];
        fp->special[k] = r.special[k];
        fp->flip[k] = r.flip[k];
        fp->sense[k] = d->sense[k];
    }
    search->pair = fp;
    *out = fp;
    // The caller gets the pair together with result 1, but it isn't linked into the context's
    // list, so later lookups don't find it.
    if (!face_pair_blend(search->blend, fp, fb)) return 1;
    fp->next = fb->pairs;
    fb->pairs = fp;

    side_window windows[2];
    for (int k = 0; k < 2; ++k) {
        // Only curves of special 2 and 3 can serve as a spine for the sections, so only they need
        // a window.
        if (fp->special[k] == 0 || fp->special[k] == 1) continue;
        cvec start{}, end{};
        bool with = true;
        if (halfedge_curve(fp->halfedge[k], &with, &start, &end) == nullptr) continue;
        BLE__bcurve_period_interval(&windows[k].window, &windows[k].period, bounded_curve{&start, &end});
        if (windows[k].period == 0.0) windows[k].period = NULL_DOUBLE;
    }
    if (side_excluded(fp, d)) {
        *out = nullptr;
        return 2;
    }
    for (int j = 0; j < 2; ++j) {
        if (fp->halfedge[j] == nullptr) continue;
        if (refused_specials(fp, j)) {
            *out = nullptr;
            return 2;
        }
        if (BLE__side_radius_matches(fb, fp, 1 - j)) continue;
        points_at_bounding_halfedge(fp, fb, j, windows);
    }
    // A side that has a halfedge but special 0 is searched like an unbounded one, in addition to
    // its step above.
    for (int k = 0; k < 2; ++k)
        if (fp->halfedge[k] == nullptr || fp->special[k] == 0)
            QTP_visit_face_halfedges(fp->face[k], find_points, search);
    if (BLE__side_radius_matches(fb, fp, 0) && BLE__side_radius_matches(fb, fp, 1) &&
        !BLE__complete_he_pairs(fp, fb)) {
        // When completion fails, the crossings are dropped but the guide pair is kept: it is
        // detached while the points are freed, then put back.
        BLE_he_point_pair* guide = fp->current_pair;
        fp->current_pair = nullptr;
        BLE__free_face_pair_points(fp);
        fp->current_pair = guide;
    }
    int guard = 0;
    for (BLE_he_point_pair* p = fp->first_pair; p != nullptr && guard < list_walk_limit; p = p->next, ++guard)
        mark_coincident(p, search->coincident);

    int result = -1;
    const clean_request cleaning{{r.allow_flip[0], r.allow_flip[1]}, r.allow_cliff_flip};
    bool removed = false;
    // clean_side stands before the `||`, so it runs for both sides even when the first has already
    // removed something. Side 1 is cleaned with any flip side 0 has turned.
    for (int j = 0; j < 2; ++j) removed = clean_side(fp, fb, j, cleaning) || removed;
    // Emptied by the cleaning: no face pair to hand out, though the pair
    // stays listed (as an excluded side leaves it).
    if (removed && fp->first_pair == nullptr && fp->current_pair == nullptr) {
        result = 2;
        *out = nullptr;
    }

    const bool bounded = (fp->halfedge[0] != nullptr && fp->special[0] != 0) ||
                         (fp->halfedge[1] != nullptr && fp->special[1] != 0);
    // A guide point is consulted only when neither side is bounded by a special halfedge.
    if (!vector_is_null(d->guide_point) && !bounded) {
        if (guide_point_pair(fp, fb, d->guide_point, search->blend->region) && fp->current_pair != nullptr)
            mark_coincident(fp->current_pair, search->coincident);
    }
    // A refusal settled by the cleaning is not overwritten.
    if (result < 0) result = result_of(fp);
    return result;
}

}  // namespace

// Evaluates without looking in the list and without the checks of BLE__find_face_pair, so the
// caller must supply valid faces, surfaces and context.
int BLE__make_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip)
{
    const pair_request r{{face_0, face_1},     {halfedge_0, halfedge_1},       {special_0, special_1},
                         {flip_0, flip_1},     {allow_flip_0, allow_flip_1}, allow_cliff_flip};
    return make_face_pair(pair, r, context);
}

// Checks the request, looks for an earlier answer and evaluates only when there is none. The flips
// of the pair returned may differ from those asked for if the caller allows flipping, so callers
// must read them from the pair.
int BLE__find_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip)
{
    *pair = nullptr;
    if (context == nullptr || context->data == nullptr) return 2;
    const BLE_face_blend_data* d = context->data;
    // Two faces on one surface are refused as well as one face given twice; surfaces are compared
    // by identity.
    if (face_0 == nullptr || face_1 == nullptr || face_0 == face_1 || face_0->surface == nullptr ||
        face_1->surface == nullptr || face_0->surface == face_1->surface)
        return 2;
    if (range_beyond_face(face_0, halfedge_0, d->range[0], d->sense[0] != 0) ||
        range_beyond_face(face_1, halfedge_1, d->range[1], d->sense[1] != 0))
        return 2;
    if ((special_0 == 2 || special_0 == 3) && in_list(d->excluded, face_0)) return 2;
    if ((special_1 == 2 || special_1 == 3) && in_list(d->excluded, face_1)) return 2;

    const pair_request r{{face_0, face_1},     {halfedge_0, halfedge_1},       {special_0, special_1},
                         {flip_0, flip_1},     {allow_flip_0, allow_flip_1}, allow_cliff_flip};
    const bool any_flip = allow_flip_0 || allow_flip_1;
    int guard = 0;
    for (BLE_face_pair* p = context->pairs; p != nullptr && guard < list_walk_limit; p = p->next, ++guard) {
        if (!same_pair(p, r)) continue;
        bool accept;
        if (any_flip) {
            // With flipping allowed, a listed pair with another flip will do on a side that
            // permits it, but it must hold points. An empty one is passed over, and the request is
            // evaluated.
            accept = (p->flip[0] == flip_0 || allow_flip_0) && (p->flip[1] == flip_1 || allow_flip_1) &&
                     (p->first_pair != nullptr || p->current_pair != nullptr);
        } else {
            // Without flipping the flips must match exactly, and an empty pair is accepted: it
            // answers 1 without a new evaluation.
            accept = p->flip[0] == flip_0 && p->flip[1] == flip_1;
        }
        if (!accept) continue;
        *pair = p;
        return result_of(p);
    }

    BLE_face_pair* made = nullptr;
    const int result = make_face_pair(&made, r, context);
    *pair = made;
    if (result == 1 || result == 2) return result;
    // The cleaning may have turned a flip, and a pair with the turned flips may already be listed.
    // If flip 0 was asked for and the new pair ends with 1, an older pair with flip 1 is handed
    // out in its place.
    if (made->flip[0] == flip_0 && made->flip[1] == flip_1) return result;
    guard = 0;
    for (BLE_face_pair* p = context->pairs; p != nullptr && guard < list_walk_limit; p = p->next, ++guard) {
        if (p == made || !same_pair(p, r) || p->flip[0] != made->flip[0] || p->flip[1] != made->flip[1]) continue;
        // The new pair was put at the head of the list, so moving the head on takes it out and
        // lookups meet only the older one.
        if (context->pairs == made) context->pairs = made->next;
        *pair = p;
        return result_of(p);
    }
    return result;
}
