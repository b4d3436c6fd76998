// BLE_VARIABLE: variable-radius and chamfer blend surfaces of segments.
// The extent of a variable blend along its spine is found by solving, in
// the spine parameter t, for the cross-section whose boundary reaches a
// neighbouring edge (`rel_external`) or whose ball touches a cliff point
// (`cliff_rel_external`); `find_parm` brackets and solves these.
//
// Kept true: the relation evaluators change only the offset, plane and
// cylinder nodes of their own data record (logged first) and never report
// an evaluation failure: they answer 2 and clear `valid`. Every search and
// stepping loop is bounded by a fixed count. Working records, law copies and
// spine copies are released on every way out, an unwind included.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/construct/std.h"
#include "kernel/data/lis.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/model/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_VARIABLE";

node* as_node(void* p) { return reinterpret_cast<node*>(p); }
// The null double is a sentinel value compared exactly, so a parameter must be left untouched
// while it is null. Arithmetic on an unset parameter would give an ordinary-looking number that
// passes this test.
bool is_set(double d) { return d != NULL_DOUBLE; }
// Looks at x alone, so a vector has to be set or made null as a whole. One whose y or z alone is
// null counts as set here.
bool is_set(vector v) { return v.x != NULL_DOUBLE; }
bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }
node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

// The spine's point and first derivative at t.
bool spine_at(vector* P, vector* T, node* spine, double t)
{
    // The outputs are written only when the evaluation succeeds, so a caller keeps its old values
    // on failure. T is optional, and is the raw derivative rather than a unit vector: its length
    // is the speed of the curve at t, which the callers divide by or use as a scale.
    cvec c{};
    vector d[2];
    if (QCU_cvec_at_parm(&c, d, 1, t, spine) == 4) return false;
    *P = c.pvec;
    if (T != nullptr) *T = d[1];
    return true;
}

bool law_at(vector* L, node* law, double t)
{
    // A law is stored as a curve whose point is read as three numbers: x is the size on the first
    // side, y the size on the second and z the shape of the cross-section. A missing law is
    // treated like a failed evaluation.
    cvec c{};
    if (law == nullptr || QCU_cvec_at_parm(&c, nullptr, 0, t, law) == 4) return false;
    *L = c.pvec;
    return true;
}

// The offset of `surface` (of its own base when it is an offset itself),
// its distance rewritten at every evaluation.
OFFSET_SURF_s* new_offset_of(node* surface)
{
    // An offset of an offset is avoided by going down to the base surface. This works only
    // together with set_offset, which adds the skipped distance back: for a surface that is itself
    // an offset by 3, a request for 2 gives one offset by 5 from the base.
    node* base = is_type(surface, OFFSET_SURF_nt) ? reinterpret_cast<OFFSET_SURF_s*>(surface)->surface : surface;
    return GDS_create_offset_surf(base, 0.0, '+', DS_temporary);
}

void set_offset(OFFSET_SURF_s* offset, node* surface, double distance)
{
    // The node must be logged before its distance is changed, since the change is made directly in
    // the node. The new distance is worked out afresh from the surface and the request, not added
    // to the previous one, so repeated evaluations don't accumulate.
    DS_log_if_old(as_node(offset));
    if (is_type(surface, OFFSET_SURF_nt)) distance += reinterpret_cast<OFFSET_SURF_s*>(surface)->offset;
    offset->offset = distance;
}

void report_find_parm(const char* message)
{
    ERR_report(module_name, file_label, "find_parm", ERR_warning, 0, message);
}

// Puts a nearby point on the curve in two stages, an estimate of the parameter and then a
// relaxation from it. It succeeds only with a usable parameter; a solution with a nonzero code
// counts as a failure. On false, the contents of out should not be used.
bool relax_onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    int code = 0;
    if (!REL_to_curve(out, &code, 0, &estimate, 0) || code != 0) return false;
    // The relaxation gives the point; callers step and compare along the
    // curve by its parameter.
    if (!is_set(out->t)) QCU_parameterise_cvec(out, 1);
    return is_set(out->t);
}

// Means a period only for a periodic spine that BLE__init_vrb_spine has set up, where the two
// limits are one period apart. For other spines the limits may be null, and the callers test the
// periodic flag first.
double period_of(const BLE_vrb_spine* s) { return s->t_high - s->t_low; }

}  // namespace

// ---------------------------------------------------------------------------
// The spine record
// ---------------------------------------------------------------------------

void BLE__init_vrb_spine(BLE_vrb_spine* s)
{
    // Works out the parameter interval in which the rest of the code handles this spine. The
    // curve, the law and the optional end records must be filled in before the call. It has to be
    // called again when the curve's range changes, as BLE__extend_vrb_spine does after extending.
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, s->curve);
    s->periodic = space.start == QCU_periodic;
    const double period = space.range.high - space.range.low;
    s->sense = vrb_sense_negative(s->curve) ? -1 : 1;
    if (s->start != nullptr) QCU_parameterise_cvec(s->start, 1);
    if (s->end != nullptr) QCU_parameterise_cvec(s->end, 1);
    s->seam = null_vector;
    // An open spine takes its natural range as the limits. For the two spline-like curve types the
    // limits are made null instead, and the later range checks, which test for null first, then
    // place no bound on how far an end may be moved.
    if (!s->periodic) {
        s->t_low = space.range.low;
        s->t_high = space.range.high;
        if (is_type(s->curve, B_CURVE_nt) || is_type(s->curve, SP_CURVE_nt)) s->t_low = s->t_high = NULL_DOUBLE;
        return;
    }
    // m2 holds twice the middle of the wanted interval, that is the sum of its two ends, so the
    // halving is done once, when the limits are set.
    double m2 = NULL_DOUBLE;
    bool from_law = false;
    // A periodic law decides which period of the spine is used, because law and spine are
    // evaluated at the same parameter. If the spine were centred elsewhere, its parameters could
    // fall outside the interval the law was made on.
    if (s->law != nullptr) {
        QCU_p_space_class law_space{};
        QCU_classify_p_space(&law_space, s->law);
        if (law_space.start == QCU_periodic) {
            m2 = law_space.range.low + law_space.range.high;
            from_law = true;
        }
    }
    if (!from_law) {
        if (s->start == nullptr || s->end == nullptr || !is_set(s->start->t) || !is_set(s->end->t)) {
            m2 = space.range.low + space.range.high;
        } else {
            // Makes the end follow the start along the sense before the middle is taken.
            // Coincident ends mean a full turn, not an empty run. With period 6.28, sense 1, start
            // 5 and end 1, the end becomes 7.28, m2 is 12.28, and the interval runs from 3 to
            // 9.28, holding both ends without a wrap.
            if (BLE__coincide(s->start->pvec, s->end->pvec, RES_linear()))
                s->end->t = s->start->t + s->sense * period;
            else if (s->sense * (s->end->t - s->start->t) < 0)
                s->end->t += s->sense * period;
            m2 = s->start->t + s->end->t;
        }
    }
    s->t_low = 0.5 * m2 - 0.5 * period;
    s->t_high = 0.5 * m2 + 0.5 * period;
    // The seam is the point where the interval closes on itself. It is stored so that
    // BLE__pull_spine_cvec can recognise a point there, whose parameter could equally be the low
    // or the high limit. If the evaluation fails the seam stays null and that test is skipped.
    vector P{};
    if (spine_at(&P, nullptr, s->curve, s->t_low)) s->seam = P;
    // With the interval taken from the law, the ends have not been matched to it yet, so they are
    // pulled in here. In the other case the interval was built around the ends, and they need no
    // change.
    if (from_law) {
        if (s->start != nullptr) BLE__pull_spine_cvec(s->start, s, false);
        if (s->end != nullptr) BLE__pull_spine_cvec(s->end, s, true);
    }
}

// Gives a point on the spine a parameter within the working interval. A missing parameter is
// computed first; on an open spine nothing more is done. The flag at_end matters only at the seam,
// where it tells whether the point closes the run or opens it.
void BLE__pull_spine_cvec(cvec* c, const BLE_vrb_spine* s, bool at_end)
{
    c->curve = s->curve;
    if (!is_set(c->t)) QCU_parameterise_cvec(c, 1);
    if (!s->periodic || !is_set(c->t)) return;
    // At the seam both limits describe the same point, so the role of the point decides. With
    // sense 1 a start takes the low limit and an end the high one; with sense -1 it is the
    // reverse. Otherwise a full turn could collapse to a run of zero length.
    if (is_set(s->seam) && BLE__coincide(c->pvec, s->seam, RES_linear())) {
        const int sense = at_end ? -s->sense : s->sense;
        c->t = sense == 1 ? s->t_low : s->t_high;
        return;
    }
    // One period at most is added or taken away, which is enough for a parameter less than a
    // period outside the interval. With limits 3 and 9.28, a parameter of 1 becomes 7.28.
    const double period = period_of(s);
    if (c->t < s->t_low)
        c->t += period;
    else if (c->t > s->t_high)
        c->t -= period;
}

// Lengthens an intersection curve so that it covers the two faces with room for the blend, and
// also a given point. Answers 1 on success and 9 otherwise. The curve node itself is extended, so
// other holders of the same node see the change, while the limits are refreshed only in the record
// passed in.
int BLE__extend_vrb_spine(cvec* result, BLE_vrb_spine* s, HALFEDGE_s* he, const vector* point)
{
    if (!is_type(s->curve, INTERSECTION_nt)) return 9;
    auto* spine = reinterpret_cast<INTERSECTION_s*>(s->curve);
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, he);
    // The margin is twice the larger of the two side ranges, taken by absolute value because the
    // ranges may be signed. With ranges 2 and -5 the box of the faces grows by 10 on each side.
    const double d = 2.0 * std::max(std::fabs(BLE_he_side_range(&p, he, false, nullptr)),
                                    std::fabs(BLE_he_side_range(&p, he->other, true, nullptr)));
    box faces[2];
    for (int i = 0; i < 2; ++i) {
        FACE_s* f = BLE__he_face(i == 0 ? he : he->other);
        if (f == nullptr || BOX_topol_item(&faces[i], as_node(f), 0) != 0) return 9;
    }
    // The box starts as the null box, is set to hold both faces and is then widened by the margin.
    // The point is united afterwards, so it adds no margin of its own.
    box b = null_box;
    MAT_box_of_boxes(b, faces, 2);
    b.x.low -= d, b.y.low -= d, b.z.low -= d;
    b.x.high += d, b.y.high += d, b.z.high += d;
    // The point may lie off both surfaces, so it is first relaxed onto the pair and the middle of
    // the two results is added to the box. If that relaxation fails the extension goes on with the
    // box of the faces, and the last test below decides whether the point was reached.
    if (point != nullptr) {
        REL_two_su_est_s estimates{};
        REL_est_parms_on_surface(&estimates.first, spine->surface[0], *point, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimates.second, spine->surface[1], *point, 0, NULL_DOUBLE);
        svec a{}, c{};
        int code = 0;
        if (REL_to_two_surfaces(&a, &c, &code, 1, &estimates)) {
            const vector m = 0.5 * (a.pvec + c.pvec);
            const box at{{m.x, m.x}, {m.y, m.y}, {m.z, m.z}};
            MAT_box_unite(b, at);
        }
    }
    // The order matters: the curve is extended first and the record is then set up again, since
    // the limits and the seam were taken from the old range. The relaxation of the point comes
    // last because it needs the extended curve.
    MAR_extend_intersection(spine, b, 0, 0, nullptr, nullptr);
    BLE__init_vrb_spine(s);
    if (point != nullptr) {
        cvec on{};
        // Failing here returns 9 although the curve has already been extended and the record
        // refreshed. The result is written only on success, so a caller's earlier value survives.
        if (!relax_onto_curve(&on, s->curve, *point)) return 9;
        if (result != nullptr) *result = on;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The relations
// ---------------------------------------------------------------------------

void BLE__init_rel_external_data(BLE_rel_external_data* data, BLE_segment* seg, const BLE_vrb_spine* spine,
                                 node* target, int side, int sign_1, int sign_2)
{
    *data = BLE_rel_external_data{};
    // Surface 1 belongs to the segment passed in and surface 2 to its partner, and the law's x and
    // y are read in the same order. The caller therefore has to pass the segment on the first
    // side, as find_parm arranges.
    data->surface_1 = face_surface(BLE_seg_face(seg));
    data->surface_2 = face_surface(BLE_seg_face(seg->other));
    data->spine = spine->curve;
    // The law may be kept on either segment of the pair, so the partner's is taken when this one
    // has none. The record only refers to the law, the spine and the target; it owns the two
    // offsets and the plane.
    data->law = seg->law != nullptr ? seg->law : seg->other->law;
    data->target = target;
    data->offset_1 = new_offset_of(data->surface_1);
    data->offset_2 = new_offset_of(data->surface_2);
    data->sign_1 = sign_1;
    data->sign_2 = sign_2;
    // The origin and axis are placeholders. rel_external moves the plane to the spine point and
    // turns it along the tangent before using it, just as it sets the distances of the two
    // offsets, which start at zero.
    data->normal_plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    data->valid = 1;
    data->side = side;
}

void BLE__init_cliff_rel_external_data(BLE_cliff_rel_external_data* data, BLE_segment* seg,
                                       const BLE_vrb_spine* spine, vector origin, vector axis, vector normal,
                                       int sign_1, int sign_2)
{
    *data = BLE_cliff_rel_external_data{};
    // The ball rests on the cliff edge on one side and on a surface on the other. When this
    // segment holds the cliff, the surface is the partner's, the radius is the law's y and the
    // surface sign is sign_2; otherwise the segment's own surface goes with x and sign_1. The
    // direction from the cliff point takes the remaining sign.
    data->second = seg->cliff != nullptr;
    data->surface = face_surface(BLE_seg_face(data->second ? seg->other : seg));
    data->spine = spine->curve;
    data->law = seg->law;
    data->origin = origin;
    data->axis = axis;
    data->direction = static_cast<double>(data->second ? sign_1 : sign_2) * normal;
    data->scale = data->second ? sign_2 : sign_1;
    // Plane, offset surface and cylinder together fix the ball's centre: in the plane through the
    // cliff point across the edge, at the radius from the surface, and at the radius from the
    // edge's tangent line. The plane stays as made, while the other two are resized by
    // cliff_rel_external at each evaluation.
    data->plane = GDS_create_plane(origin, axis, DS_temporary, null_vector);
    data->offset_surface = new_offset_of(data->surface);
    data->cylinder = GDS_create_cylinder(origin, axis, 0.0, '+', DS_temporary, null_vector);
    data->valid = 1;
}

// Deletes the nodes the record owns and clears the pointers, so a second call, or a call on a
// record that was never filled in, does nothing. The borrowed spine, law and target are left
// alone.
void BLE__free_rel_external_data(BLE_rel_external_data* data)
{
    for (node* n : {as_node(data->offset_1), as_node(data->offset_2), as_node(data->normal_plane)})
        if (n != nullptr) GDS_delete_node(n);
    data->offset_1 = data->offset_2 = nullptr;
    data->normal_plane = nullptr;
}

// The counterpart for the cliff record, with the same rule: null nodes are skipped and the
// pointers are cleared afterwards. search_data calls both releases although a search fills in only
// one of the records.
void BLE__free_cliff_rel_external_data(BLE_cliff_rel_external_data* data)
{
    for (node* n : {as_node(data->plane), as_node(data->offset_surface), as_node(data->cylinder)})
        if (n != nullptr) GDS_delete_node(n);
    data->plane = nullptr;
    data->offset_surface = nullptr;
    data->cylinder = nullptr;
}

// Finds the ball's centre at t as the meeting point of the two offset surfaces and the plane
// across the spine, steps back to the contact point on one side, and measures how far the target
// edge lies from it along the spine. The value is zero where the boundary of the blend reaches the
// edge, and its sign tells on which side that happens.
int rel_external(double* value, double t, void* untyped)
{
    auto* data = static_cast<BLE_rel_external_data*>(untyped);
    if (data->law == nullptr)
        ERR_report(module_name, file_label, "rel_external", ERR_severe, 0, "No law curve!!");
    vector P{}, T{}, L{};
    if (!spine_at(&P, &T, data->spine, t) || !law_at(&L, data->law, t)) {
        data->valid = 0;
        return 2;
    }
    // The law gives sizes and the signs tell on which side of each surface the ball lies. The
    // signed values are reused below for the step from the centre back to the contact point, so
    // both must come from the same law value.
    const double r1 = data->sign_1 * L.x;
    const double r2 = data->sign_2 * L.y;
    set_offset(data->offset_1, data->surface_1, r1);
    set_offset(data->offset_2, data->surface_2, r2);
    DS_log_if_old(as_node(data->normal_plane));
    data->normal_plane->pvec = P;
    data->normal_plane->normal = MAT_normalise(T);

    REL_su_est_s estimates[3]{};
    // All three estimates start from the spine point, so the relaxation looks for the centre near
    // the spine. The normal plane passes exactly through that point; the offset surfaces are
    // merely expected to pass near it.
    REL_est_parms_on_surface(&estimates[0], as_node(data->offset_1), P, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], as_node(data->offset_2), P, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], as_node(data->normal_plane), P, 0, NULL_DOUBLE);
    svec on[3]{};
    int code = 0;
    vector N{};
    if (!REL_to_three_surfaces(&on[0], &on[1], &on[2], &code, estimates, 0) ||
        QSU_normal(&N, &on[data->side == 1 ? 1 : 0], true) != 0) {
        data->valid = 0;
        return 2;
    }
    // The three solutions describe one common point, so the first serves as the centre. An offset
    // surface has its base's normal direction, so moving back by the signed size lands on the
    // base. With the centre at height 5 over a flat face, an upward normal and size 5, the contact
    // point is at height 0.
    const vector C = on[0].pvec;
    const double r_side = data->side == 1 ? r2 : r1;
    const vector X = C - r_side * N;
    cvec E{};
    if (!relax_onto_curve(&E, data->target, X)) {
        data->valid = 0;
        return 2;
    }
    const vector D = E.pvec - X;
    // Dividing by the tangent's length makes the value a distance in model units whatever the
    // curve's parametrisation, so it can be compared with the linear resolution. A zero tangent
    // gives 0 instead of a division by zero.
    const double length_T = std::sqrt(dot(T, T));
    *value = length_T > 0 ? dot(D, T) / length_T : 0.0;
    const double distance = std::sqrt(dot(D, D));
    data->valid = 1;
    // A target point far off to the side gives a small value that would look like a solution, so
    // it is refused. With both sizes 4, a distance of 6 and a value of 0.5, 6 exceeds 4 and 5 is
    // below 6. The return code is still 0 here; the refusal shows in the null value and the
    // cleared flag, which relation::at passes on as null.
    if (distance > 0.5 * (std::fabs(L.x) + std::fabs(L.y)) && 10.0 * std::fabs(*value) < distance) {
        data->valid = 0;
        *value = NULL_DOUBLE;
    }
    return 0;
}

// Finds the centre of the ball that touches both the cliff point and the opposite surface, with
// the size the law gives at t, and measures how far it lies ahead of the spine point along the
// tangent. At the root the ball centred at that place on the spine is the one that touches the
// cliff point.
int cliff_rel_external(double* value, double t, void* untyped)
{
    auto* data = static_cast<BLE_cliff_rel_external_data*>(untyped);
    if (data->law == nullptr)
        ERR_report(module_name, file_label, "cliff_rel_external", ERR_severe, 0, "No law curve!!");
    vector P{}, T{}, L{};
    if (!spine_at(&P, &T, data->spine, t) || !law_at(&L, data->law, t)) {
        data->valid = 0;
        return 2;
    }
    // The size without a sign goes to the cylinder as its radius and to the starting guess; the
    // offset surface takes the signed product. Mixing the two would put the centre on the wrong
    // side of the surface.
    const double rho = data->second ? L.y : L.x;
    set_offset(data->offset_surface, data->surface, rho * data->scale);
    DS_log_if_old(as_node(data->cylinder));
    data->cylinder->radius = rho;
    // The guess lies on the cylinder and in the plane already, because it leaves the cliff point
    // at the radius along the given direction. The relaxation then has to bring it onto the offset
    // surface.
    const vector Q = data->origin + rho * data->direction;
    REL_su_est_s estimates[3]{};
    REL_est_parms_on_surface(&estimates[0], as_node(data->offset_surface), Q, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], as_node(data->cylinder), Q, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], as_node(data->plane), Q, 0, NULL_DOUBLE);
    svec on[3]{};
    int code = 0;
    if (!REL_to_three_surfaces(&on[0], &on[1], &on[2], &code, estimates, 0)) {
        data->valid = 0;
        return 2;
    }
    // The three solutions agree only within tolerance, so their mean is used as the centre. The
    // component along the unit tangent is again a length, comparable with the value of
    // rel_external.
    const vector M = (1.0 / 3.0) * (on[0].pvec + on[1].pvec + on[2].pvec);
    const double length_T = std::sqrt(dot(T, T));
    *value = length_T > 0 ? dot(M - P, T) / length_T : 0.0;
    data->valid = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

namespace {

// The relation of a search, plain or at a cliff.
struct relation {
    // Exactly one of the two pointers is expected to be set, and the cliff record wins if both
    // are. Code that searches can then be written once and need not know which relation it solves.
    BLE_rel_external_data* plain;
    BLE_cliff_rel_external_data* cliff;
    // The value at t, null when the evaluation failed or is not trusted.
    double at(double t) const
    {
        // Merges the two ways of failing, a nonzero code and a refused value, into a single null,
        // so callers need just one test before using the result.
        double v = NULL_DOUBLE;
        const int code = cliff != nullptr ? cliff_rel_external(&v, t, cliff) : rel_external(&v, t, plain);
        return code == 0 ? v : NULL_DOUBLE;
    }
    // The function and the data pointer below must come from the same choice: each relation casts
    // the untyped pointer to its own record type, and a mismatched pair would read the wrong
    // record.
    REL_two_point_fn fn() const { return cliff != nullptr ? cliff_rel_external : rel_external; }
    void* data() const { return cliff != nullptr ? static_cast<void*>(cliff) : static_cast<void*>(plain); }
};

// The spine point at t as a cvec.
bool spine_cvec(cvec* out, node* spine, double t)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, spine) == 4) return false;
    *out = cvec{spine, c.pvec, t};
    return true;
}

}  // namespace

// Looks for a place where the relation can be evaluated by halving the stretch between a valid end
// and an invalid one. The flag names the end that moves, which should be the invalid one. Both a
// and b are working copies that get overwritten, and work holds the point tried last.
bool BLE__find_valid_trial_point(cvec* work, double* value, cvec* a, cvec* b, bool move_a,
                                 BLE_cliff_rel_external_data* cliff, BLE_rel_external_data* plain)
{
    const relation rel{plain, cliff};
    *value = NULL_DOUBLE;
    // The moving end follows the midpoint after each trial, so the trials close in on the fixed
    // end. If the relation works from 5 upward, a is at 0 and b at 8, midpoints by parameter are
    // 4, which fails, and 6, which is kept. Ten passes, or ends that coincide, stop a search that
    // finds nothing.
    for (int pass = 0; pass < 10 && !is_set(*value); ++pass) {
        if (QCU_mid_cvec(work, a, b, 0) == 4) break;
        QCU_parameterise_cvec(work, 1);
        if (is_set(work->t)) *value = rel.at(work->t);
        if (move_a)
            *a = *work;
        else
            *b = *work;
        if (BLE__coincide(a->pvec, b->pvec, RES_linear())) break;
    }
    return is_set(*value);
}

namespace {

// The point of the neighbour's boundary nearest the segment, put on the
// spine: from the `next` segment's first interval, else the `previous`
// one's last.
bool neighbour_trial_point(cvec* out, const BLE_segment* seg, node* spine)
{
    // The next segment's boundary is tried before the previous one's, and in both cases the end of
    // the boundary that faces this segment is taken. Without a neighbour that already has a
    // boundary there is no trial point and the search gives up.
    const BLE_segment* n = nullptr;
    vector point = null_vector;
    if (seg->next != nullptr && seg->next->fbb != nullptr && seg->next->fbb->first != nullptr) {
        n = seg->next;
        point = n->fbb->first->start.pvec;
    } else if (seg->previous != nullptr && seg->previous->fbb != nullptr && seg->previous->fbb->last != nullptr) {
        n = seg->previous;
        point = n->fbb->last->end.pvec;
    }
    if (n == nullptr) return false;
    // A neighbour still without a tolerance of its own (null, as made) is an
    // exact one: its boundary point is near enough the spine to be relaxed
    // onto it directly.
    if (n->tolerance == NULL_DOUBLE || n->tolerance <= 0.5 * RES_linear()) return relax_onto_curve(out, spine, point);
    // The neighbour's own tolerance is too loose to trust its point near the spine, so the point
    // is put on the neighbour's blend surface first. That surface may be recorded on either
    // segment of the pair.
    node* blend = n->blend != nullptr ? n->blend : n->other != nullptr ? n->other->blend : nullptr;
    if (blend == nullptr) return false;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, blend, point, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    // The u parameter on the blend is taken directly as the spine parameter. This relies on the
    // blend surface being parametrised in u along the spine.
    if (!REL_to_surface(&on, &status, 0, &estimate) || QSU_parameterise_svec(&on) != 0 || !is_set(on.u)) return false;
    return spine_cvec(out, spine, on.u);
}

// The relation data of a search, freed on every way out.
struct search_data {
    // Both records start out zeroed, so the destructor can release both without knowing which was
    // used. Early returns in find_parm need no clean-up of their own for this reason.
    BLE_rel_external_data plain{};
    BLE_cliff_rel_external_data cliff{};
    bool at_cliff = false;
    ~search_data()
    {
        BLE__free_rel_external_data(&plain);
        BLE__free_cliff_rel_external_data(&cliff);
    }
};

}  // namespace

// Solves for the spine parameter at which the blend meets the target. It first needs two ends
// where the relation has trusted values, then tries to make those values differ in sign, and
// finally solves between them. The result is written only on success; the given trial points are
// copied, not changed.
bool find_parm(BLE_find_parm_args* args)
{
    // The halfedge's sense picks the segment to work on, not the caller directly. A caller that
    // wants a particular segment must pass its partner for a '-' halfedge, as
    // BLE__vrb_corner_by_search does.
    BLE_segment* seg = args->he->sense == '+' ? args->segment : args->segment->other;
    // A reference, so an extension of the spine later in the search updates the limits used by the
    // steps that follow it.
    BLE_vrb_spine& spine = args->spine;
    bool along = false;
    cvec target_start{}, target_end{};
    QTP_bcurve_of_halfedge(&along, &target_start, &target_end, args->target, true);
    node* target = target_start.curve;
    if (target == nullptr) {
        report_find_parm("failed to evaluate at trial point");
        return false;
    }
    // Without given trial points the search starts from the segment's own ends. Their parameters
    // are left null on purpose; the pull onto the spine below computes them on the spine's curve
    // and in its interval.
    cvec S0{}, S1{};
    if (args->trial_0 != nullptr)
        S0 = *args->trial_0;
    else
        S0 = cvec{spine.curve, seg->bcurve.start->pvec, NULL_DOUBLE};
    if (args->trial_1 != nullptr)
        S1 = *args->trial_1;
    else
        S1 = cvec{spine.curve, seg->bcurve.end->pvec, NULL_DOUBLE};

    search_data data;
    if (is_set(args->cliff_point)) {
        cvec on_target{};
        svec on_face{};
        vector axis{}, normal{};
        // The cliff may be recorded on either segment of the pair. The normal is taken on the face
        // of the segment that holds it, whereas the tangent comes from the target curve at the
        // cliff point.
        BLE_segment* holder = seg->cliff != nullptr ? seg : seg->other;
        node* surface = face_surface(BLE_seg_face(holder));
        QCU_set_cvec(&on_target, target, args->cliff_point, NULL_DOUBLE);
        QCU_parameterise_cvec(&on_target, 1);
        QCU_set_svec(&on_face, surface, args->cliff_point, NULL_DOUBLE, NULL_DOUBLE);
        // The law is kept on one segment of the pair: worked from the other,
        // the relation at the cliff has none, and the search fails here
        // rather than as an internal error inside the relation.
        if (surface == nullptr || seg->law == nullptr || !is_set(on_target.t) ||
            QCU_tangent(&axis, &on_target) != 0 || QSU_normal(&normal, &on_face, true) != 0) {
            report_find_parm("failed to initialise cliff_rel_external data");
            return false;
        }
        BLE__init_cliff_rel_external_data(&data.cliff, seg, &spine, args->cliff_point, MAT_normalise(axis), normal,
                                          args->sign_1, args->sign_2);
        data.at_cliff = true;
    } else {
        // Tells rel_external which contact point to compare with the target: 0 for the edge's own
        // halfedge and its first law size, 1 for the partner halfedge and the second.
        const int side = args->he->edge != nullptr && args->he->edge->halfedge != args->he ? 1 : 0;
        // Surface 1 and the law's first radius belong to the side of the
        // edge's own halfedge.
        BLE_segment* own = seg;
        if (seg->eph != nullptr && args->he->edge != nullptr && seg->eph->he != args->he->edge->halfedge)
            own = seg->other;
        BLE__init_rel_external_data(&data.plain, own, &spine, target, side, args->sign_1, args->sign_2);
    }
    const relation rel{data.at_cliff ? nullptr : &data.plain, data.at_cliff ? &data.cliff : nullptr};

    // 3: the values at the ends.
    BLE__pull_spine_cvec(&S0, &spine, false);
    // The second point is pulled as an end and the first as a start, so that on a closed spine two
    // points at the seam get different limits and the search covers the whole period.
    BLE__pull_spine_cvec(&S1, &spine, true);
    double f0 = is_set(S0.t) ? rel.at(S0.t) : NULL_DOUBLE;
    double f1 = is_set(S1.t) ? rel.at(S1.t) : NULL_DOUBLE;

    // 4: one end invalid: halve towards the valid one.
    if (is_set(f0) != is_set(f1)) {
        // Works on copies, so S0 and S1 stay as they were until a valid point is found. The end
        // without a value is then replaced by that point and its value, which shortens the stretch
        // searched.
        cvec a = S0, b = S1, work{};
        double v = NULL_DOUBLE;
        const bool move_a = !is_set(f0);
        if (!BLE__find_valid_trial_point(&work, &v, &a, &b, move_a, rel.cliff, rel.plain)) {
            report_find_parm("failed to evaluate at trial point");
            return false;
        }
        if (move_a) {
            S0 = work;
            f0 = v;
        } else {
            S1 = work;
            f1 = v;
        }
    } else if (!is_set(f0)) {
        // 5: both invalid: a trial point from a neighbour.
        cvec trial{};
        if (!neighbour_trial_point(&trial, seg, spine.curve) || !is_set(trial.t)) {
            report_find_parm("failed to evaluate at trial point");
            return false;
        }
        const double fT = rel.at(trial.t);
        if (!is_set(fT)) {
            report_find_parm("failed to evaluate at trial point");
            return false;
        }
        // Each half between an end and the trial point is searched for a valid place, with the
        // trial point as the fixed end. The results of the two calls are not tested here because
        // an unsuccessful one leaves its value null, which the choice below checks.
        cvec a = S0, b = trial, work_a{}, work_b{};
        double fA = NULL_DOUBLE, fB = NULL_DOUBLE;
        BLE__find_valid_trial_point(&work_a, &fA, &a, &b, true, rel.cliff, rel.plain);
        cvec c = trial, d = S1;
        BLE__find_valid_trial_point(&work_b, &fB, &c, &d, false, rel.cliff, rel.plain);
        // A half is accepted only if its two values differ in sign, so it encloses a root. With -2
        // at the first place and 1 at the trial point the first half is taken; if both halves
        // qualify the first one wins.
        if (is_set(fA) && (fA > 0) != (fT > 0)) {
            S0 = work_a;
            f0 = fA;
            S1 = trial;
            f1 = fT;
        } else if (is_set(fB) && (fB > 0) != (fT > 0)) {
            S0 = trial;
            f0 = fT;
            S1 = work_b;
            f1 = fB;
        } else {
            report_find_parm("failed to evaluate at trial point");
            return false;
        }
    }

    // 6: bracketing by secant steps.
    const double tol = RES_linear();
    // True when both values are known, neither is a root within tolerance, and they have the same
    // sign, so that no root is enclosed. A null value makes it false, and that is why the callers
    // test for null separately.
    const auto same_sign_outside = [tol](double a, double b) {
        return is_set(a) && is_set(b) && std::fabs(a) > tol && std::fabs(b) > tol && (a > 0) == (b > 0);
    };
    // Kept because the secant steps may leave an end at a new place without enclosing a root. The
    // stepping on an extended spine starts again from these.
    const cvec S0_before = S0, S1_before = S1;
    const double f0_before = f0, f1_before = f1;
    // The end with the smaller value is probably nearer the root, so that one is moved and the
    // other stays fixed. References are used, so the steps change S0 or S1 and its value in place.
    if (same_sign_outside(f0, f1)) {
        const bool move_first = std::fabs(f0) <= std::fabs(f1);
        cvec& Sa = move_first ? S0 : S1;
        double& fa = move_first ? f0 : f1;
        const double ta0 = Sa.t, tb = move_first ? S1.t : S0.t, fb = move_first ? f1 : f0;
        const double fa0 = fa;
        // Equal end values (a symmetric relation) give no secant step.
        if (std::fabs(fb - fa0) > RES_relative * std::max(std::fabs(fa0), std::fabs(fb))) {
            // The step from the moved end to where a straight line through the two values is zero.
            // With value 1 at 0 and 3 at 10 it is -5. The first trial goes 2.5 times as far, to
            // -12.5, where the line gives -1.5: overshooting on purpose makes a change of sign
            // more likely than landing just short.
            const double delta = fa0 * (ta0 - tb) / (fb - fa0);
            double k = 1.5, t = ta0;
            bool failed_before = false;
            for (int step = 0; step < 5; ++step) {
                const double trial = t + (k + 1.0) * delta;
                const double v = rel.at(trial);
                // A failed trial probably went too far, so the factor is halved and the step is
                // repeated from the same place: 2.5 steps become 1.75. The flag remembers it, and
                // a later trial that works but encloses nothing then ends the loop.
                if (!is_set(v)) {
                    k *= 0.5;
                    failed_before = true;
                    continue;
                }
                // A root within tolerance or a change of sign against the fixed end completes the
                // bracket. The end is moved only if the spine point can be computed, so that
                // point, parameter and value stay together.
                if (std::fabs(v) <= tol || (v > 0) != (fb > 0)) {
                    cvec moved{};
                    if (spine_cvec(&moved, spine.curve, trial)) {
                        Sa = moved;
                        fa = v;
                    }
                    break;
                }
                // Values growing beyond the starting one mean the steps lead away from the root,
                // and after a failure there is little room left to go on. Otherwise the end is
                // moved to the trial and the next step is taken from there with the same delta.
                if (std::fabs(v) > std::fabs(fa0) || failed_before) break;
                t = trial;
                fa = v;
                Sa.t = trial;
                spine_cvec(&Sa, spine.curve, trial);
            }
        }
    }
    // Extending is the second resort, used when the bracket is still missing and the spine is an
    // intersection curve. The relation data hold the same curve node, so they see the longer curve
    // without being set up again.
    if ((same_sign_outside(f0, f1) || !is_set(f0) || !is_set(f1)) && is_type(spine.curve, INTERSECTION_nt) &&
        BLE__extend_vrb_spine(nullptr, &spine, args->he, nullptr) == 1) {
        // Stepping outward along the extended spine from the ends as they
        // were before the secant steps.
        S0 = S0_before;
        S1 = S1_before;
        f0 = f0_before;
        f1 = f1_before;
        // Again the end with the smaller value is moved, S0 towards lower parameters and S1
        // towards higher ones. The starting place and value are kept apart from the running ones,
        // for the fallback after a failure and for the sign test.
        if (is_set(f0) && is_set(f1)) {
            const bool move_first = std::fabs(f0) <= std::fabs(f1);
            const double t_start = move_first ? S0.t : S1.t;
            const double f_start = move_first ? f0 : f1;
            const double direction = move_first ? -1.0 : 1.0;
            double s = 1.5, t = t_start, f = f_start;
            for (int step = 0; step < 3; ++step) {
                // The step is made from the value itself, since that measures how far away the
                // target is. From 0 with a value of 2 the first trial is 2.5 times 2 away, at -5
                // for S0. The trial is then held within the limits of the extended spine where
                // those are known.
                double trial = t + direction * (1.0 + s) * std::fabs(f);
                if (move_first && is_set(spine.t_low)) trial = std::max(trial, spine.t_low);
                if (!move_first && is_set(spine.t_high)) trial = std::min(trial, spine.t_high);
                const double v = rel.at(trial);
                // After a failure the factor drops to a third and the stepping starts over from
                // the original end, so the next trial in the example is at -3 instead of -5.
                if (!is_set(v)) {
                    s /= 3.0;
                    t = t_start;
                    f = f_start;
                    continue;
                }
                if (std::fabs(v) <= tol || (v > 0) != (f_start > 0)) {
                    // The bracket is made of the trial and the starting place of the same end,
                    // which is shorter than one reaching to the far end. Both points are computed
                    // before either end is replaced, so a failure leaves the old pair intact.
                    cvec moved{}, before{};
                    if (spine_cvec(&moved, spine.curve, trial) && spine_cvec(&before, spine.curve, t_start)) {
                        if (move_first) {
                            S0 = moved;
                            f0 = v;
                            S1 = before;
                            f1 = f_start;
                        } else {
                            S1 = moved;
                            f1 = v;
                            S0 = before;
                            f0 = f_start;
                        }
                    }
                    break;
                }
                t = trial;
                f = v;
            }
        }
    }

    // 7: solving.
    if (!is_set(f0) || !is_set(f1)) {
        report_find_parm("failed to evaluate at trial point");
        return false;
    }
    cvec found{};
    // An end whose value is within the linear resolution is already the answer. Taking it directly
    // avoids calling the solver on values too small to have a reliable sign.
    if (std::fabs(f0) <= tol) {
        found = S0;
    } else if (std::fabs(f1) <= tol) {
        found = S1;
    } else {
        vector P{}, T0{}, T1{};
        if (!spine_at(&P, &T0, spine.curve, S0.t) || !spine_at(&P, &T1, spine.curve, S1.t)) return false;
        // The mean speed of the spine at the two ends tells the solver how a change of parameter
        // relates to a length, since the relation's value is a length. The point from spine_at is
        // not needed here, only the derivatives.
        const double scale = 0.5 * (std::sqrt(dot(T0, T0)) + std::sqrt(dot(T1, T1)));
        double root = NULL_DOUBLE;
        if (REL_two_point(&root, S0.t, S1.t, scale, NULL_DOUBLE, rel.fn(), &f0, &f1, true, rel.data()) != 0)
            return false;
        if (!spine_cvec(&found, spine.curve, root)) return false;
    }
    if (args->result != nullptr) *args->result = found;
    return true;
}

// ---------------------------------------------------------------------------
// Variable-radius and chamfer blend surfaces
// ---------------------------------------------------------------------------

namespace {

// The shape value of a circular cross-section, 1/(sqrt(2) + 1).
constexpr double circular_shape = 0.41421356237309503;

// p starts as a fraction of the edge, 0 at its start and 1 at its end, and is moved to a spine
// parameter by place_law_on_spine. v holds the first size, the second size and the shape value.
struct law_point {
    double p;
    vector v;
};

// -1 on a convex segment, +1 otherwise, negated when its face is reversed.
int side_sign(const BLE_segment* s)
{
    // The two conditions cancel each other: a convex segment gives -1 on an ordinary face and 1 on
    // a reversed one. The sign depends on the face, so it has to be worked out again when the
    // segment is moved to another face.
    int sign = s->convexity == BLE_convex ? -1 : 1;
    const FACE_s* face = BLE_seg_face(s);
    if (face != nullptr && BLE_face_reversed(face)) sign = -sign;
    return sign;
}

// The law points of the edge's request: read from fields 2 and 3, or, with
// none or exactly two, made from the ranges. False without an attribute.
bool read_law_points(std::vector<law_point>* law, bool* from_attribute, EDGE_s* edge, HALFEDGE_s* H,
                     const BLE_parameters* p, bool circular)
{
    law->clear();
    *from_attribute = false;
    const ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(BLE_blend_attrib_type);
    if (definition == nullptr) return false;
    const ATTRIBUTE_s* attribute = ASS_find_attrib(as_node(edge), definition);
    if (attribute == nullptr) return false;
    const int n_parms = ASS_field_length(attribute, 2);
    const int n_vectors = ASS_field_length(attribute, 3);
    // The stored points are used when there are one, three or more parameters and at least as many
    // vectors. Vectors beyond the number of parameters are read but not used.
    if (n_parms > 0 && n_parms != 2 && n_vectors >= n_parms) {
        std::vector<double> parms(static_cast<std::size_t>(n_parms));
        std::vector<double> values(static_cast<std::size_t>(3 * n_vectors));
        int count = 0;
        ASS_read_field(&count, attribute, 2, parms.data());
        ASS_read_field(&count, attribute, 3, values.data());
        for (int i = 0; i < n_parms; ++i) {
            // The vectors lie in the field as consecutive triples, so the third point starts at
            // value 6. For a circular section the stored shape is replaced, because a circle has a
            // fixed one.
            vector v{values[3 * i], values[3 * i + 1], values[3 * i + 2]};
            if (circular) v.z = circular_shape;
            law->push_back({parms[i], v});
        }
        *from_attribute = true;
        return true;
    }
    // The two halfedges run in opposite directions along the edge, so at one place the start of
    // one is the end of the other. That is why the flags differ within each point and are
    // exchanged between the points at 0 and 1.
    law->push_back({0.0,
                    {std::fabs(BLE_he_side_range(p, H, true, nullptr)),
                     std::fabs(BLE_he_side_range(p, H->other, false, nullptr)), circular_shape}});
    law->push_back({1.0,
                    {std::fabs(BLE_he_side_range(p, H, false, nullptr)),
                     std::fabs(BLE_he_side_range(p, H->other, true, nullptr)), circular_shape}});
    return true;
}

// Splits the points into the two arrays the curve constructor takes, in the order given. The
// parameters should therefore be sorted already when the law has been placed on the spine.
node* law_curve_through(const std::vector<law_point>& law, bool closed, bool flat_start, bool flat_end)
{
    std::vector<vector> points;
    std::vector<double> parms;
    for (const law_point& l : law) {
        points.push_back(l.v);
        parms.push_back(l.p);
    }
    return BLE_curve_through_points(static_cast<int>(law.size()), points.data(), parms.data(), closed, flat_start,
                                    flat_end);
}

// Whether a is later than b along the spine's sense.
bool later(const cvec& a, const cvec& b, int sense) { return (a.t - b.t) * sense > 0; }

// Releases the records and temporary geometry of one construction on every
// way out.
struct vrb_work {
    // Holds what a construction must give back. The finished surface is not entered here, since it
    // is handed to the caller.
    std::vector<node*> geometry;
    CNS_vrb_data* data = nullptr;
    BLE_segment* restored = nullptr;
    ~vrb_work()
    {
        // The fitting data go first, because they were made from curves that are in the geometry
        // list and should not outlive them.
        if (data != nullptr) CNS_free_vrb_data(data);
        for (node* n : geometry)
            if (n != nullptr) GDS_delete_node(n);
    }
    // Returns the node it was given, so a creation call can be wrapped in it directly. A null
    // result is also entered and skipped on release, so the caller can test it afterwards.
    node* keep(node* n)
    {
        geometry.push_back(n);
        return n;
    }
};

}  // namespace

// A Shell sort of the indices that leaves the parameters in place. Differences within the relative
// resolution count as equal and cause no exchange. For parameters 3, 1, 2 the indices 0, 1, 2 end
// as 1, 2, 0.
void BLE__sort_law_indices(int* indices, int count, const double* parms)
{
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0; j -= gap) {
                const double a = parms[indices[j]], b = parms[indices[j + gap]];
                if (a - b <= RES_relative) break;
                std::swap(indices[j], indices[j + gap]);
            }
}

// The exact construction needs a circular section rolling between two planes. A cliff on either
// side rules it out, since the blend then rests on an edge instead of on the plane.
bool BLE__exact_circular_case(node* surface_1, node* surface_2, bool circular, bool cliff_1, bool cliff_2)
{
    return circular && is_type(surface_1, PLANE_nt) && is_type(surface_2, PLANE_nt) && !cliff_1 && !cliff_2;
}

bool BLE__chamfer_spine_point(cvec* result, node* spine, cvec* edge_point)
{
    *result = cvec{spine, null_vector, NULL_DOUBLE};
    // The spine point that belongs to an edge point is where the spine crosses the plane through
    // that point, across the edge. On failure the result keeps the spine curve but has a null
    // point and parameter, which make_spine replaces by a fallback.
    vector T{};
    if (edge_point->curve == nullptr || QCU_tangent(&T, edge_point) != 0) return false;
    PLANE_s* plane = GDS_create_plane(edge_point->pvec, MAT_normalise(T), DS_temporary, null_vector);
    CNS_temporary_geometry plane_guard(plane);
    REL_cu_est_s curve_estimate{};
    REL_su_est_s surface_estimate{};
    REL_est_parm_on_curve(&curve_estimate, spine, edge_point->pvec);
    REL_est_parms_on_surface(&surface_estimate, as_node(plane), edge_point->pvec, 0, NULL_DOUBLE);
    cvec on_curve{};
    svec on_plane{};
    int code = 0;
    if (!REL_to_curve_and_surface(&on_curve, &on_plane, &code, &curve_estimate, &surface_estimate, 0)) return false;
    *result = on_curve;
    result->curve = spine;
    return true;
}

// Chooses how far an end may really be moved from t by the wanted step. The step is first held
// within the spine's limits, then cut where the spine begins to turn back, and finally shortened
// until the blend can be evaluated. A negative step moves towards lower parameters.
double BLE__refine_vrb_end_parm(double t, double step, const BLE_vrb_spine* spine, CNS_vrb_data* data, bool fixed)
{
    // The range is the spine's natural interval, or the period centred on
    // the run of a periodic spine: an end is not moved out of either.
    if (!fixed) {
        // With t at 1, a step of -3 and a low limit of 0, the step becomes -1. If t is already
        // below the limit the minimum with 0 gives no step at all, so the end is not pushed
        // inwards.
        if (step < 0 && is_set(spine->t_low) && t + step < spine->t_low) step = std::min(0.0, spine->t_low - t);
        if (step > 0 && is_set(spine->t_high) && t + step > spine->t_high) step = std::max(0.0, spine->t_high - t);
    }
    if (std::fabs(step) <= RES_angular()) return t;
    vector P{}, T0{}, T1{};
    double c = t + step;
    // A component of the tangent that changes sign means the spine turns back in that direction
    // somewhere along the step. The zero is estimated linearly: from 1 to -3 over a step of 2 it
    // lies 0.5 from t. The nearest zero of the three components becomes the new end.
    if (spine_at(&P, &T0, spine->curve, t) && spine_at(&P, &T1, spine->curve, t + step)) {
        double nearest = NULL_DOUBLE;
        const double a[3] = {T0.x, T0.y, T0.z}, b[3] = {T1.x, T1.y, T1.z};
        for (int k = 0; k < 3; ++k) {
            if (a[k] * b[k] >= -RES_relative) continue;
            const double zero = t + step * a[k] / (a[k] - b[k]);
            if (!is_set(nearest) || std::fabs(zero - t) < std::fabs(nearest - t)) nearest = zero;
        }
        if (is_set(nearest)) c = nearest;
    }
    if (data == nullptr) return c;
    vector points[12], tangent{}, n0{}, n1{};
    unsigned char flag = 0;
    // Tests the wanted end c and the middle m between it and t. If c fails, it is halved towards
    // t; if c works but m fails, c goes to a quarter of the distance. With t at 0 and c at 8
    // failing, the next pass tests 4 and 2, and if both work the answer is 2. After five passes c
    // is returned as it stands.
    for (int pass = 0; pass < 5; ++pass) {
        double m = 0.5 * (t + c);
        const bool last = std::fabs(t - c) <= RES_angular();
        // When c has come within the angular resolution of t there is nothing left to halve, so t
        // itself is tested and this pass is the last.
        if (last) c = m = t;
        if (CNS_eval_vrb_points(points, &tangent, &n0, &n1, &flag, data, c, nullptr, 0.0, null_vector) != 0) {
            c = m;
            if (last) break;
            continue;
        }
        if (CNS_eval_vrb_points(points, &tangent, &n0, &n1, &flag, data, m, nullptr, 0.0, null_vector) == 0)
            return pass == 0 ? c : m;
        c = 0.5 * (m + t);
        if (last) break;
    }
    return c;
}

// Gives the last segment of a blended neighbour edge its side bounds, which the vertex cases relax
// against. BLE__clear_neighbour_bounds is the counterpart and must follow once the corners are
// found. False means that nothing was set.
bool BLE__make_neighbour_bounds(HALFEDGE_s* n)
{
    if (n == nullptr || n->edge == nullptr || !BLE_he_is_blended(n)) return false;
    BLE_parameters p{};
    if (BLE_he_blend_parameters(&p, n) != BLE_fp_ok) return false;
    const BLE_he_data* rec = BLE__he_record(n);
    if (rec == nullptr || rec->last == nullptr || rec->last->other == nullptr) return false;
    BLE_segment* last = rec->last;
    node* existing = nullptr;
    bool concave = false;
    // An edge that already has a blend or a bound is given new bounds only if it is a
    // variable-radius one whose range is still null. In the other cases what is there belongs to
    // the neighbour and is kept.
    if (BLE__extract_blended_edge(&existing, &concave, last, false) || last->bound != nullptr) {
        if (BLE_seg_blend_type(p.type, last) != BLE_var_rad || last->range != NULL_DOUBLE) return false;
    }
    // Each segment's bound is the one on its own face, as the vertex cases
    // read it (relaxing onto the face's surface and the bound): the two
    // are the bounds of one rolling ball, the partner's taken from its end
    // of the pair.
    last->bound = BLE_he_blend_bound(p, n, false, last);
    last->other->bound = BLE_he_blend_bound(p, n->other, true, last->other);
    return true;
}

void BLE__clear_neighbour_bounds(HALFEDGE_s* n)
{
    const BLE_he_data* rec = n != nullptr ? BLE__he_record(n) : nullptr;
    if (rec == nullptr || rec->last == nullptr || rec->last->other == nullptr) return;
    BLE_segment* last = rec->last;
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, n);
    node* existing = nullptr;
    bool concave = false;
    // A neighbour already blended with another type than variable radius was passed over when the
    // bounds were made, so what it has is its own and must not be cleared.
    if (BLE_seg_blend_type(p.type, last) != BLE_var_rad && BLE__extract_blended_edge(&existing, &concave, last, false))
        return;
    last->bound = nullptr;
    last->other->bound = nullptr;
}

// Finds a corner either from the boundary the neighbour already has or by solving with find_parm.
// Answers 1 or 9. The spine record is passed by value, so limits changed by an extension stay in
// this call's copy, although the curve node itself may have been extended.
int BLE__vrb_corner_by_search(cvec* corner, HALFEDGE_s* H, BLE_segment* S, BLE_segment* N, BLE_vrb_spine spine,
                              int s1, int s2, bool at_start)
{
    *corner = cvec{spine.curve, null_vector, NULL_DOUBLE};
    // A segment still on its halfedge's own face and without a cliff needs no search. The answer
    // is 1 but the corner stays null, so callers test the point before they use it.
    if (BLE_seg_face(S) == BLE__he_face(H) && S->cliff == nullptr) return 1;
    HALFEDGE_s* end_he = nullptr;
    bool found = false;
    const BLE_interval* shared = nullptr;
    if (N != nullptr && N->fbb != nullptr) shared = at_start ? N->fbb->last : N->fbb->first;
    if (shared != nullptr) {
        // The end of the neighbour's boundary that touches this segment is used: the end of its
        // last interval at the start, the start of its first at the end. Both blends then stop at
        // the same place on the spine.
        const vector point = at_start ? shared->end.pvec : shared->start.pvec;
        // An exact neighbour (tolerance null, as made) lies on the spine's
        // blend closely enough to be relaxed onto the spine directly.
        if (N->tolerance == NULL_DOUBLE || N->tolerance <= 0.5 * RES_linear()) {
            found = relax_onto_curve(corner, spine.curve, point);
        } else {
            node* blend = N->blend != nullptr ? N->blend : N->other != nullptr ? N->other->blend : nullptr;
            REL_su_est_s estimate{};
            svec on{};
            int status = 0;
            if (blend != nullptr) {
                REL_est_parms_on_surface(&estimate, blend, point, 0, NULL_DOUBLE);
                found = REL_to_surface(&on, &status, 0, &estimate) && QSU_parameterise_svec(&on) == 0 &&
                        is_set(on.u) && spine_cvec(corner, spine.curve, on.u);
            }
        }
        const BLE_seg_end* record = at_start ? N->end : N->start;
        if (record != nullptr && record->he != nullptr) end_he = record->he->other;
    } else {
        if (S->face_he == nullptr) return 9;
        HALFEDGE_s* target = at_start ? BLE_previous_he(S->face_he) : BLE_next_he(S->face_he);
        vector cliff_point = null_vector;
        // When the segment rests on a cliff, and a neighbour, if there is one, does too, the
        // target is the cliff edge itself, and the search looks for the ball touching the vertex
        // at this end. Without a vertex point the cliff point stays null and the plain relation is
        // used with the cliff as target.
        if (S->cliff != nullptr && (N == nullptr || N->cliff != nullptr)) {
            target = S->cliff;
            const VERTEX_s* v = at_start ? S->cliff->vertex : S->cliff->other->vertex;
            if (v != nullptr && v->point != nullptr) cliff_point = v->point->pvec;
        }
        if (target == nullptr) return 9;
        // find_parm works on the segment its halfedge's sense selects: S.
        BLE_segment* passed = H->sense == '+' ? S : S->other;
        BLE_find_parm_args args{corner, passed, H, target, spine, s1, s2, cliff_point, nullptr, nullptr};
        found = find_parm(&args);
        if (!is_set(cliff_point)) end_he = target;
    }
    if (!found) return 9;
    // Records where the segment stops and on which halfedge, with the segment's tolerance or, if
    // it has none yet, half the linear resolution. No record is made at a cliff point, since the
    // blend does not cross a halfedge there.
    if (end_he != nullptr)
        BLE_set_seg_end(S, end_he, corner->pvec, S->tolerance != NULL_DOUBLE ? S->tolerance : 0.5 * RES_linear(),
                        at_start);
    return 1;
}

// Takes the corner from the general vertex cases and carries it over to the spine. Those cases
// give a point on the boundary, while the spine runs through the ball centres, so the point has to
// be moved to its centre first. Another status than 1 is passed on unchanged.
int BLE__vrb_corner_at_vertex(cvec* corner, HALFEDGE_s** face_he, HALFEDGE_s** cliff, HALFEDGE_s* H, BLE_segment* S,
                              int vertex_type, const BLE_parameters* p, BLE_vrb_spine* spine, bool at_start)
{
    *corner = cvec{spine->curve, null_vector, NULL_DOUBLE};
    *face_he = nullptr;
    *cliff = nullptr;
    // The segment's state is saved before the vertex cases run, as they may change it. The faces
    // and cliffs they found are copied to the outputs before the destructor puts the old values
    // back, and adopt_corner_faces later decides whether to keep them.
    HALFEDGE_s* own_face_he = S->face_he;
    HALFEDGE_s* own_cliff = S->cliff;
    LIST_s* own_whole = S->whole_edge_hes;
    // The fbb end cases may move the segment; it is put back on every way out.
    struct restore_segment {
        BLE_segment* s;
        HALFEDGE_s* face_he;
        HALFEDGE_s* cliff;
        LIST_s* whole;
        ~restore_segment()
        {
            s->face_he = face_he;
            s->cliff = cliff;
            s->whole_edge_hes = whole;
            s->part_edge_hes = nullptr;
        }
    } restore{S, own_face_he, own_cliff, own_whole};

    vector point = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tolerance = NULL_DOUBLE;
    const int status = at_start ? BLE__fbb_start(&point, &end_he, &tolerance, H, S, vertex_type, *p, nullptr,
                                                 S->bound == nullptr, false)
                                : BLE__fbb_end(&point, &end_he, &tolerance, H, S, vertex_type, *p, nullptr,
                                               S->bound == nullptr, false);
    if (status != 1) return status;
    vector on_spine_from = point;
    // On a cliff the contact point gives no usable face normal for reaching the centre, so the
    // whole cross-section is made and its centre read. Each side takes its own cliff curve and
    // range.
    if (S->cliff != nullptr) {
        FACE_s* F1 = BLE_seg_face(S);
        FACE_s* F2 = BLE_seg_face(S->other);
        node* cliff_1 = BLE__ed_cliff_curve(S);
        node* cliff_2 = BLE__ed_cliff_curve(S->other);
        vector Q = null_vector;
        node* cross = nullptr;
        // The end section through the point: its cross circle, whose centre
        // is the point taken onto the spine.
        if (!BLE_make_cross_curve(&cross, &Q, F1, F2, point, false, true, BLE_he_side_range(p, H, false, S),
                                  BLE_he_side_range(p, H->other, false, S->other), false, true, cliff_1, cliff_2))
            return 9;
        // Only a circle has the centre needed here. Another kind of curve is deleted before giving
        // up, and the centre is copied before the circle itself is deleted.
        if (!is_type(cross, CIRCLE_nt)) {
            if (cross != nullptr) GDS_delete_node(cross);
            return 9;
        }
        on_spine_from = reinterpret_cast<const CIRCLE_s*>(cross)->centre;
        GDS_delete_node(cross);
    } else {
        vector relaxed = point;
        bool moved = false;
        // The point is made exact on both the face's surface and the side bound before the normal
        // is taken. The missing bound is tested first, so the relaxation is not called without
        // one.
        if (S->bound == nullptr ||
            !BLE_relax_to_2_sf(&relaxed, &moved, BLE__edge_test_tolerance(H), face_surface(BLE_seg_face(S)), S->bound,
                               nullptr, false))
            return 9;
        vector N{};
        if (QTP_face_normal_at_pvec(&N, relaxed, as_node(BLE_seg_face(S))) != 1) return 9;
        // The signed range along the face normal leads from the contact point to the centre. With
        // range 3, an upward normal and a point at height 0, the centre is at height 3.
        on_spine_from = relaxed + BLE_he_side_range(p, H, false, S) * N;
    }
    // A centre beyond the end of the spine can't be relaxed onto it, so the spine is extended to
    // reach it and the corner is taken from that. Here the caller's record is changed, and later
    // corners see the new limits.
    if (!relax_onto_curve(corner, spine->curve, on_spine_from)) {
        if (BLE__extend_vrb_spine(corner, spine, H, &on_spine_from) != 1) return 9;
    }
    *face_he = S->face_he;
    if (own_cliff != nullptr) *cliff = S->cliff;
    return 1;
}

// Gives the cross-section at one end of an edge's blend as a parameter curve of constant u on the
// blend surface. Without a given segment, the first or last one of the halfedge's record is used,
// as the flag asks.
bool BLE__blend_edge_param_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (seg == nullptr) seg = rec == nullptr ? nullptr : at_first ? rec->first : rec->last;
    if (seg == nullptr || he->edge == nullptr) return false;
    node* surface = nullptr;
    bool concave = false;
    if (BLE__get_blended_edge(&surface, &concave, he, seg) != 1 || surface == nullptr) return false;
    HALFEDGE_s* H = he->edge->halfedge;
    BLE_cvec first{}, last{};
    if (!BLE_he_bcurve_ends(&first, &last, H)) return false;
    QCU_parameterise_cvec(&first, 1);
    QCU_parameterise_cvec(&last, 1);
    if (!is_set(first.t) || !is_set(last.t)) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const interval u_range = space.u;
    if (!is_set(u_range.low) || !is_set(u_range.high)) return false;
    // The u direction follows the edge's curve, so the end that is wanted depends on the curve's
    // sense and on which halfedge is asked for. Two reversals cancel: a negative curve seen from
    // the partner halfedge gives the low end again.
    bool high = vrb_sense_negative(first.curve);
    if (he != H) high = !high;
    const double u = high ? u_range.high : u_range.low;
    if (QCS_parameter_curve(out, surface, 0, u, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0)
        return false;
    // At the high end the curve is turned round. The end points and parameters are exchanged and
    // the sense of the curve is flipped together, since doing one without the other would make the
    // ends disagree with the curve's direction.
    if (high && out->start != nullptr && out->end != nullptr) {
        auto* s = const_cast<cvec*>(out->start);
        auto* e = const_cast<cvec*>(out->end);
        std::swap(s->pvec, e->pvec);
        std::swap(s->t, e->t);
        GDS_flip_sense(s->curve);
    }
    return true;
}

// Lengthens the step at one end when the law grows outward and is larger there than the
// neighbour's range, so that the blend reaches far enough to meet the neighbour. If a condition or
// a search fails, the step is left as it was; it is never shortened.
void BLE__extend_vrb_end_for_law(double* step, BLE_segment* seg, HALFEDGE_s* H, HALFEDGE_s* neighbour,
                                  HALFEDGE_s* target, BLE_vrb_spine* spine, double t, bool at_start, double margin,
                                  int s1, int s2)
{
    if (neighbour == nullptr || target == nullptr || spine->law == nullptr) return;
    BLE_parameters p{};
    if (BLE_he_blend_parameters(&p, neighbour) != BLE_fp_ok) return;
    const double r = std::fabs(BLE_he_side_range(&p, neighbour, false, nullptr));
    cvec L{}, P{};
    vector law_d[2], spine_d[2];
    if (QCU_cvec_at_parm(&L, law_d, 1, t, spine->law) == 4 || QCU_cvec_at_parm(&P, spine_d, 1, t, spine->curve) == 4)
        return;
    const double biggest = std::max(L.pvec.x, L.pvec.y);
    const bool trend = law_d[1].x > RES_linear();
    // The larger law size must exceed the range clearly and the first size must grow outward:
    // falling along the parameter at a start, rising at an end. With a size of 10 a range of 6
    // passes, but one of 9.5 is too close and nothing is done.
    if (!(biggest > r + RES_linear()) || !(r < 0.9 * biggest) || at_start == trend) return;
    const double length = BLE__snapped_length(spine_d[1]);
    if (length == 0.0) return;
    const double outward = at_start ? -1.0 : 1.0;
    // The first guess moves outward along the tangent by the difference in size, 4 in that
    // example. The derivative is divided by its length so that the move is a true distance.
    const vector moved_point = P.pvec + (outward * (biggest - r) / length) * spine_d[1];
    cvec moved{};
    if (!relax_onto_curve(&moved, spine->curve, moved_point) &&
        BLE__extend_vrb_spine(&moved, spine, H, &moved_point) != 1)
        return;
    // The search runs between the present end and the guess. As in BLE__vrb_corner_by_search, the
    // segment passed is chosen so that the halfedge's sense leads find_parm back to the segment
    // wanted.
    cvec from = cvec{spine->curve, P.pvec, t};
    cvec found{};
    BLE_segment* passed = H->sense == '+' ? seg : seg->other;
    BLE_find_parm_args args{&found, passed, H, target, *spine, s1, s2, null_vector, &from, &moved};
    if (!find_parm(&args) || !is_set(found.t)) return;
    // The result counts only as far as it lies outward. With a step of 0.1, a root 0.5 beyond the
    // end and a margin of 0.1, the step becomes 0.6; a root inside the present step changes
    // nothing.
    const double beyond = (found.t - t) * outward;
    if (beyond > std::fabs(*step)) *step = outward * (beyond + margin);
}

BLE_external_point* BLE_create_external_point(node* entity)
{
    // The memory comes raw from DS_alloc, so the record is assigned as a whole and no field is
    // left undefined. Nothing here releases it.
    auto* record = static_cast<BLE_external_point*>(DS_alloc(static_cast<int>(sizeof(BLE_external_point)), 2, nullptr));
    *record = BLE_external_point{entity, 1, NULL_DOUBLE, 6, 0, null_vector, NULL_DOUBLE, {0, 0}};
    return record;
}

namespace {

// The corners of one end of the blend, on G's side and on P's.
struct end_corners {
    // Index 0 is G's side and 1 is P's. A side marked as found may still have a null parameter,
    // because a search can succeed without producing a corner; pick_corner therefore checks both.
    cvec c[2] = {};
    bool found[2] = {false, false};
    HALFEDGE_s* face_he[2] = {nullptr, nullptr};  // reported by the vertex cases
    HALFEDGE_s* cliff[2] = {nullptr, nullptr};
};

// The later (latest) of the corners that were found, or the earlier.
const cvec* pick_corner(const end_corners& e, bool want_later, int sense)
{
    // Later and earlier are judged along the spine's sense, not by the bare parameter: with sense
    // -1 the corner with the smaller parameter is the later one. The pointer returned refers into
    // the argument and is null when neither side has a usable corner.
    const cvec* best = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (!e.found[i] || !is_set(e.c[i].t)) continue;
        if (best == nullptr || later(e.c[i], *best, sense) == want_later) best = &e.c[i];
    }
    return best;
}

// A point found on the law restricted to [a, b] of the edge: each
// parameter re-scaled, the ends taking the law's values there.
void restrict_law(std::vector<law_point>* law, double a, double b)
{
    // A curve is laid through the whole law so that values exist between its points. If it can't
    // be made or evaluated at a or b, the law is left unrestricted.
    node* whole = law_curve_through(*law, false, false, false);
    if (whole == nullptr) return;
    CNS_temporary_geometry guard(whole);
    vector La{}, Lb{};
    if (!law_at(&La, whole, a) || !law_at(&Lb, whole, b)) return;
    std::vector<law_point> kept;
    for (const law_point& l : *law) {
        // The points at the ends take the law's values at a and b, points between them are
        // rescaled and points outside are dropped. With a at 0.2 and b at 0.6, a point at 0.3
        // moves to 0.25.
        if (std::fabs(l.p) < RES_linear())
            kept.push_back({0.0, La});
        else if (std::fabs(1.0 - l.p) < RES_linear())
            kept.push_back({1.0, Lb});
        else if (l.p > a && l.p < b)
            kept.push_back({(l.p - a) / (b - a), l.v});
    }
    *law = kept;
}

// The neighbouring segment at an end: previous at the start, next at the
// end, or round a closed edge's chain.
BLE_segment* neighbour_at(const BLE_segment* G, const BLE_he_data* rec, int vertex_type, bool at_start)
{
    // On a closed edge the segment before the first is the last one of the record, and the other
    // way round. A single segment would then be its own neighbour, which counts as having none.
    BLE_segment* n = at_start ? G->previous : G->next;
    if (n == nullptr && vertex_type == 22 && rec != nullptr) n = at_start ? rec->last : rec->first;
    return n == G ? nullptr : n;
}

// The exact construction between two planes: true with the surface.
bool exact_vrb(node** result, node* surface_1, node* surface_2, const BLE_vrb_spine& spine, double a, double b,
               bool flip, std::vector<law_point> law, double law_start, double law_end, int s1, int s2,
               bool closed, bool flat_start, bool flat_end, bool start_flag, bool end_flag, vrb_work& work)
{
    cvec ca{}, cb{};
    if (!spine_cvec(&ca, spine.curve, a) || !spine_cvec(&cb, spine.curve, b)) return false;
    // The surface constructor takes a cubic rational B-curve, so the piece of spine between a and
    // b is converted first. Another spine than a line or circle piece does not become one here and
    // the exact case fails.
    node* piece = work.keep(STD_convert_line_circle(&ca, &cb, NULL_INT, DS_temporary));
    if (!is_type(piece, B_CURVE_nt)) return false;
    auto* bspine = reinterpret_cast<B_CURVE_s*>(piece);
    if (flip) GDS_flip_sense(piece);
    NURBS_CURVE_s* nurbs = bspine->nurbs;
    // The degree is raised to 3 in new storage, whose size is estimated generously from the old
    // counts. For degree 2 one degree is added. The owner frees the storage if anything goes wrong
    // before release hands it to the new curve node.
    if (nurbs->degree < 3) {
        const int by = 3 - nurbs->degree;
        const int n_knots = nurbs->n_knots + 2 * nurbs->degree + 2;
        const int n_vertices = nurbs->n_vertices + 2 * nurbs->degree + n_knots * by;
        BGE_nurbs_curve_owner raised(BGE_create_nurbs_curve(n_vertices * nurbs->vertex_dim, n_knots));
        if (BCU_raise_degree(raised.get(), nurbs, by, nullptr, 0) != 0)
            ERR_report(module_name, file_label, "BLE__variable_blend", ERR_severe, 0,
                       "Failed to raise the degree of the spine");
        node* cubic = work.keep(as_node(GDS_create_b_curve_of_nurbs(raised.release())));
        // The new node is made from the raised data alone, so a reversed sense of the old one has
        // to be applied again.
        if (bspine->sense == '-') GDS_flip_sense(cubic);
        bspine = reinterpret_cast<B_CURVE_s*>(cubic);
        nurbs = bspine->nurbs;
    }
    if (!nurbs->rational) BCU_make_rational(nurbs, 1.0);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, as_node(bspine));
    const double k0 = space.range.low, k1 = space.range.high;
    std::vector<double> breaks;
    // Moves the law from its own interval to the knots of the converted spine and gives the sizes
    // their signs. With an interval from 2 to 6 and knots from 0 to 1, a point at 3 goes to 0.25.
    // The law was passed by value, so the caller's points stay unsigned.
    for (law_point& l : law) {
        l.p = k0 + (l.p - law_start) / (law_end - law_start) * (k1 - k0);
        l.v.x *= s1;
        l.v.y *= s2;
        breaks.push_back(l.p);
    }
    // The law keeps its flat ends wherever they were asked for; only the
    // constructor's own hold is limited to the ends without a neighbour.
    node* law_curve = work.keep(law_curve_through(law, closed, flat_start, flat_end));
    if (law_curve == nullptr) return false;
    return CNS_exact_vrb(result, reinterpret_cast<PLANE_s*>(surface_2), reinterpret_cast<PLANE_s*>(surface_1), bspine,
                         static_cast<int>(breaks.size()), breaks.data(), start_flag, end_flag, law_curve);
}

// The working state of one variable blend: the segment pair and its edge,
// the law, the spine, the corners found at both ends, the extent along the
// spine and the oriented data the surface is made from. It refers to
// itself (the spine's end records), so it is never copied.
struct variable_blend {
    // Copies the pointers out of the arguments and pairs them up: G goes with the edge's own
    // halfedge H, and P with H's partner. The caller must have checked that the edge has a
    // halfedge and that the segment exists.
    explicit variable_blend(BLE_vrb_args* a)
        : args(a), edge(a->edge), G(a->segment), H(a->edge->halfedge), P(a->segment->other), prm(*a->parameters)
    {
    }
    variable_blend(const variable_blend&) = delete;
    variable_blend& operator=(const variable_blend&) = delete;

    BLE_vrb_args* args;
    EDGE_s* edge;
    BLE_segment* G;
    HALFEDGE_s* H;
    BLE_segment* P;
    BLE_parameters& prm;

    // The kind of blend and its law.
    bool chamfer = false;
    bool plain = false;
    bool snap = false;
    bool circular = false;
    const BLE_he_data* rec = nullptr;
    int s1 = 0, s2 = 0;
    std::vector<law_point> law;
    bool from_attribute = false;
    int vxt_st = BLE_vxt_unset, vxt_nd = BLE_vxt_unset;

    // The spine.
    vrb_work work;
    cvec spine_start{}, spine_end{};
    BLE_vrb_spine spine{};
    bool spine_missing = false;
    double period = 0.0;

    // The corners and the extent.
    bool continues[2] = {false, false};
    end_corners corners[2];
    cvec start{}, end_c{}, outer_start{}, outer_end{};
    double start_limit = NULL_DOUBLE, end_limit = NULL_DOUBLE;
    double D = 0.0;

    // The law placed on the spine, oriented along it.
    double t_start = 0.0, t_end = 0.0, E = 0.0;
    // How many law points fell on each end. They are counted when the law is placed, before equal
    // points are dropped, and make_law_curve requires one of each.
    int n_start = 0, n_end = 0;
    bool closed = false;
    bool flat_start = false, flat_end = false;
    node* surface_1 = nullptr;
    node* surface_2 = nullptr;
    bool cont_start = false, cont_end = false;
    node* cliff_curve[2] = {nullptr, nullptr};
    node* law_curve = nullptr;
    double lo = 0.0, hi = 0.0;
};

// The kind of blend, its law (none for a chamfer) and the types of the
// edge's two vertices.
bool read_law_and_vertex_types(variable_blend& v)
{
    BLE_segment* G = v.G;
    HALFEDGE_s* H = v.H;

    // 1.
    v.chamfer = BLE_seg_blend_type(v.prm.type, G) == BLE_chamfer;
    v.plain = BLE_seg_on_he_faces(G, H);
    v.snap = (v.prm.smooth & 2) != 0;
    v.circular = (v.prm.smooth & 4) != 0;
    v.rec = BLE__he_record(H);
    v.s1 = side_sign(G);
    v.s2 = side_sign(v.P);

    // 2: the law.
    if (!v.chamfer && !read_law_points(&v.law, &v.from_attribute, v.edge, H, &v.prm, v.circular)) return false;

    // 3: vertex types.
    const int st = BLE__get_vx_type(&v.vxt_st, H->other, false);
    // The start vertex is classified through the partner halfedge and the end vertex through H
    // itself. Both must be classified, as the numbers steer how the corners and the extent are
    // found.
    const int nd = BLE__get_vx_type(&v.vxt_nd, H, false);
    if (st != BLE_vxe_ok || nd != BLE_vxe_ok) {
        ERR_report(module_name, file_label, "BLE__variable_blend", ERR_warning, 0,
                   "failed to classify vertices (error codes st $d, nd $d)", st, nd);
        return false;
    }
    return true;
}

// The spine with its two end points: a chamfer's given curve, ends found
// from the segment's, or a working copy of the edge's curve.
bool make_spine(variable_blend& v)
{
    BLE_segment* G = v.G;
    BLE_vrb_spine& spine = v.spine;
    cvec& spine_start = v.spine_start;
    cvec& spine_end = v.spine_end;

    // 4: the spine.
    spine.law = G->law;
    spine.t_low = spine.t_high = NULL_DOUBLE;
    spine.sense = 1;
    spine.seam = null_vector;
    spine.start = &spine_start;
    spine.end = &spine_end;
    if (v.chamfer) {
        spine.curve = v.args->spine;
        if (spine.curve == nullptr) return false;
        // The given curve is turned round in place for a concave segment, so the caller's node is
        // changed. The sense is read after this, not before.
        if (G->convexity == BLE_concave) GDS_flip_sense(spine.curve);
        // The segment's end records are copied because giving them parameters would otherwise
        // write into the segment.
        cvec gs = *G->bcurve.start, ge = *G->bcurve.end;
        QCU_parameterise_cvec(&gs, 1);
        QCU_parameterise_cvec(&ge, 1);
        const bool made_start = BLE__chamfer_spine_point(&spine_start, spine.curve, &gs);
        const bool made_end = BLE__chamfer_spine_point(&spine_end, spine.curve, &ge);
        spine.sense = vrb_sense_negative(spine.curve) ? -1 : 1;
        // An end that could not be found on the spine gets a substitute. On a periodic spine the
        // end that was found serves for both, which BLE__init_vrb_spine then reads as a full turn;
        // on an open one the limit of the range that matches the sense is taken.
        if (!made_start || !made_end) {
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, spine.curve);
            if (space.start == QCU_periodic && (made_start || made_end)) {
                if (!made_start) spine_start = spine_end;
                if (!made_end) spine_end = spine_start;
            } else {
                const double low = space.range.low, high = space.range.high;
                // A missing substitute does not stop the work here. The flag is looked at in
                // find_extent, after the corners have been dealt with.
                if (!made_start && !spine_cvec(&spine_start, spine.curve, spine.sense == 1 ? low : high))
                    v.spine_missing = true;
                if (!made_end && !spine_cvec(&spine_end, spine.curve, spine.sense == 1 ? high : low))
                    v.spine_missing = true;
            }
        }
    } else {
        // The edge's curve: a tolerant edge's boundary piece may have none.
        node* edge_curve = G->bcurve.start->curve != nullptr ? G->bcurve.start->curve : v.edge->curve;
        // A temporary copy of the edge's curve is used, because the search may extend the spine
        // and that must not change the model. The work record deletes it at the end.
        spine.curve = v.work.keep(GDS_plagiarize(edge_curve, DS_temporary));
        if (spine.curve == nullptr) return false;
        spine_start = cvec{spine.curve, G->bcurve.start->pvec, NULL_DOUBLE};
        spine_end = cvec{spine.curve, G->bcurve.end->pvec, NULL_DOUBLE};
    }
    BLE__init_vrb_spine(&spine);
    if (!is_set(spine_start.t) || !is_set(spine_end.t)) return false;
    v.period = spine.periodic ? period_of(&spine) : 0.0;
    return true;
}

// On an edge whose convexity varies, the law is cut to G's own piece.
void restrict_law_to_segment(variable_blend& v)
{
    // The law's fractions refer to the whole edge, but a segment next to one of another convexity
    // covers just a part of it. The part is found by comparing parameters on the spine.
    BLE_segment* G = v.G;
    const BLE_vrb_spine& spine = v.spine;

    // 5: the law restricted to G's piece of a variably convex edge.
    if (!v.chamfer && ((G->next != nullptr && G->next->convexity != G->convexity) ||
                       (G->previous != nullptr && G->previous->convexity != G->convexity))) {
        BLE_cvec hs{}, he_end{};
        if (BLE_he_bcurve_ends(&hs, &he_end, v.H)) {
            // The ends of the edge are moved to the spine's curve with null parameters, so that
            // the pull computes them in the same interval as G's own ends. Parameters taken from
            // elsewhere could be a period apart.
            hs.curve = he_end.curve = spine.curve;
            hs.t = he_end.t = NULL_DOUBLE;
            BLE__pull_spine_cvec(&hs, &spine, false);
            BLE__pull_spine_cvec(&he_end, &spine, true);
            double p0 = hs.t, p1 = he_end.t;
            if (is_set(p0) && is_set(p1)) {
                // Equal parameters mean a closed edge, whose run is one whole period in the
                // spine's sense. Without this the fractions would have a zero divisor.
                if (std::fabs(p1 - p0) <= RES_relative) p1 = p0 + spine.sense * v.period;
                double a = 0.0, b = 1.0;
                if (p1 != p0) {
                    // Example: with the edge running from 0 to 10 and G starting at 4, a is 0.4.
                    // An end that has no neighbour of another convexity keeps 0 or 1.
                    if (G->previous != nullptr && G->previous->convexity != G->convexity)
                        a = (v.spine_start.t - p0) / (p1 - p0);
                    if (G->next != nullptr && G->next->convexity != G->convexity)
                        b = (v.spine_end.t - p0) / (p1 - p0);
                }
                // On a closed edge G's parameters may lie in the next or previous turn, which
                // gives a fraction outside 0 to 1; one whole turn brings it back. If b still does
                // not exceed a, the law is left as it is.
                if (v.vxt_st == 22) {
                    if (a < 0) a += 1;
                    if (a > 1) a -= 1;
                    if (b < 0) b += 1;
                    if (b > 1) b -= 1;
                }
                if (b > a) restrict_law(&v.law, a, b);
            }
        }
    }
}

// The corners of both ends on G's side and on P's: by a search against the
// neighbouring segment, by the vertex cases, or the spine's own ends.
void find_corners(variable_blend& v)
{
    BLE_segment* G = v.G;
    BLE_segment* P = v.P;
    HALFEDGE_s* H = v.H;
    BLE_parameters& prm = v.prm;
    BLE_vrb_spine& spine = v.spine;
    const bool plain = v.plain;
    const bool chamfer = v.chamfer;
    bool* continues = v.continues;
    end_corners* corners = v.corners;

    // 6: corners.
    const int vxt[2] = {v.vxt_st, v.vxt_nd};
    // The four halfedges next to the edge, two on each face. Their blends are given bounds for as
    // long as the corners are sought, and the loop at the end takes them away again, so there must
    // be no early return in between.
    HALFEDGE_s* neighbours[4] = {BLE_next_he(H), BLE_previous_he(H), BLE_next_he(H->other), BLE_previous_he(H->other)};
    for (HALFEDGE_s* n : neighbours) BLE__make_neighbour_bounds(n);
    for (int end = 0; end < 2; ++end) {
        const bool at_start = end == 0;
        continues[end] = BLE_seg_end_continues(G, vxt[end], chamfer, at_start);
        const bool g_breaks = BLE_seg_end_breaks(H, G, vxt[end], at_start);
        // P's halfedge runs the other way, so the start of the edge is the end of P's side, and
        // the flag is reversed for it.
        const bool p_breaks = BLE_seg_end_breaks(H->other, P, vxt[end], !at_start);
        BLE_segment* N = neighbour_at(G, v.rec, vxt[end], at_start);
        // Whether each side's corner is sought at this end of its own.
        const bool needed[2] = {!continues[end] || g_breaks || !p_breaks, !continues[end] || (p_breaks && !g_breaks)};
        for (int side = 0; side < 2; ++side) {
            BLE_segment* S = side == 0 ? G : P;
            HALFEDGE_s* side_he = side == 0 ? H : H->other;
            // Found already by the search for the other side.
            if (corners[end].found[side]) continue;
            cvec& corner = corners[end].c[side];
            corner = cvec{spine.curve, null_vector, NULL_DOUBLE};
            // The side bounds of G and P, made again before each search,
            // each on its own segment's face.
            G->bound = BLE_he_blend_bound(prm, H, false, G);
            P->bound = BLE_he_blend_bound(prm, H->other, true, P);
            bool ok = false;
            // Beside a neighbouring segment, a blend that has left the halfedges' faces is cut by
            // a search against that neighbour. The other ends go through the vertex cases if this
            // side's corner is needed.
            if (N != nullptr && !plain && !chamfer) {
                BLE_segment* NS = side == 0 ? N : N->other;
                ok = BLE__vrb_corner_by_search(&corner, side_he, S, NS, spine, v.s1, v.s2, at_start) == 1;
            } else {
                if (!needed[side]) continue;
                const bool no_neighbour = at_start ? G->previous == nullptr : G->next == nullptr;
                const bool closed_end =
                    side == 0 && vxt[end] == 22 && (at_start || G->previous == nullptr);
                // Where the segment has no neighbour and the vertex cases have nothing to cut
                // with, the corner is simply the spine's own end.
                if (no_neighbour && (vxt[end] == 1 || closed_end)) {
                    corner = at_start ? v.spine_start : v.spine_end;
                    ok = true;
                } else if (S->bound != nullptr) {
                    HALFEDGE_s* fhe = nullptr;
                    HALFEDGE_s* fcliff = nullptr;
                    ok = BLE__vrb_corner_at_vertex(&corner, &fhe, &fcliff, side_he, S, vxt[end], &prm, &spine,
                                                   at_start) == 1;
                    if (ok) {
                        corners[end].face_he[side] = fhe;
                        corners[end].cliff[side] = fcliff;
                    } else if (!plain && !chamfer) {
                        ok = BLE__vrb_corner_by_search(&corner, side_he, S, nullptr, spine, v.s1, v.s2, at_start) ==
                             1;
                        // The other side's corner, not sought of its own at
                        // this end, is searched for as well; it stays unset
                        // when that search finds nothing.
                        const int other = 1 - side;
                        // A search after failed vertex cases often concerns both sides, so the
                        // side that would otherwise be skipped is tried as well. Marking it as
                        // found keeps the loop from doing it a second time.
                        if (!needed[other]) {
                            cvec other_corner{spine.curve, null_vector, NULL_DOUBLE};
                            if (BLE__vrb_corner_by_search(&other_corner, side == 0 ? H->other : H, side == 0 ? P : G,
                                                          nullptr, spine, v.s1, v.s2, at_start) == 1 &&
                                is_set(other_corner.pvec)) {
                                if (spine.periodic) BLE__pull_spine_cvec(&other_corner, &spine, !at_start);
                                corners[end].c[other] = other_corner;
                                corners[end].found[other] = true;
                            }
                        }
                    }
                }
            }
            // A side that was sought without success falls back to the spine's end, so it is
            // marked as found too. The pull that follows is skipped for a null point, which a
            // search may leave behind even when it succeeds.
            if (!ok) corner = at_start ? v.spine_start : v.spine_end;
            corners[end].found[side] = true;
            if (spine.periodic && is_set(corner.pvec)) BLE__pull_spine_cvec(&corner, &spine, !at_start);
        }
    }
    for (HALFEDGE_s* n : neighbours) BLE__clear_neighbour_bounds(n);
}

// A face halfedge or a cliff the vertex cases found at both ends of a side
// becomes that side's own; end records left on another face are cleared.
void adopt_corner_faces(variable_blend& v)
{
    // Segments moved by the vertex cases at both ends.
    double smallest_h_range = std::min(std::fabs(BLE_he_side_range(&v.prm, v.H, true, nullptr)),
                                       std::fabs(BLE_he_side_range(&v.prm, v.H, false, nullptr)));
    // A law read from the edge's attribute may be smaller somewhere than the ranges on H's side. A
    // cliff found at the two ends need not then hold in between, so it is not adopted.
    bool law_below_range = false;
    if (v.from_attribute)
        for (const law_point& l : v.law)
            if (std::fabs(l.v.x) < smallest_h_range - RES_linear()) law_below_range = true;
    for (int side = 0; side < 2; ++side) {
        BLE_segment* S = side == 0 ? v.G : v.P;
        HALFEDGE_s* f0 = v.corners[0].face_he[side];
        HALFEDGE_s* f1 = v.corners[1].face_he[side];
        HALFEDGE_s* c0 = v.corners[0].cliff[side];
        HALFEDGE_s* c1 = v.corners[1].cliff[side];
        // A face is taken over when both ends agree on it and it differs from the present one. The
        // sign is worked out again because the new face may be reversed, and the list of halfedges
        // is replaced by one holding just this one.
        if (f0 != nullptr && f0 == f1 && f0 != S->face_he) {
            S->face_he = f0;
            (side == 0 ? v.s1 : v.s2) = side_sign(S);
            LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(list, f0);
            S->whole_edge_hes = list;
        } else if (c0 != nullptr && c0 == c1 && c0 != S->cliff && !law_below_range) {
            // A cliff found at both ends other than the side's own becomes
            // its cliff, on P's side by the same rule as on G's.
            S->cliff = c0;
        }
        // Runs after the face may have changed, since a record is judged against the segment's
        // present face. One that lies on another face is cleared.
        for (int end = 0; end < 2; ++end) {
            BLE_seg_end* record = end == 0 ? S->start : S->end;
            if (record == nullptr || record->he == nullptr) continue;
            if (BLE__he_face(record->he) != BLE_seg_face(S))
                BLE_set_seg_end(S, nullptr, null_vector, NULL_DOUBLE, end == 0);
        }
    }
}

// The blend's extent along the spine from the corners: the inner ends, the
// outer ends and the limits an end may not pass; false without a spine end.
bool find_extent(variable_blend& v)
{
    const end_corners* corners = v.corners;
    const bool* continues = v.continues;
    const cvec& spine_start = v.spine_start;
    const cvec& spine_end = v.spine_end;
    cvec& start = v.start;
    cvec& end_c = v.end_c;
    cvec& outer_start = v.outer_start;
    cvec& outer_end = v.outer_end;

    // 7: the extent along the spine.
    const int sense = v.spine.sense;
    start = spine_start;
    end_c = spine_end;
    outer_start = spine_start;
    outer_end = spine_end;
    v.start_limit = NULL_DOUBLE;
    v.end_limit = NULL_DOUBLE;
    // Tells which vertex types let the two sides stop at different places, with a narrower choice
    // for a chamfer. The inner end is then where both sides are still present and the outer end
    // where the last one stops.
    const auto meet_type = [chamfer = v.chamfer](int t) { return chamfer ? t == 5 : (t == 9 || t == 27); };
    {
        const cvec* earlier = pick_corner(corners[0], false, sense);
        const cvec* later_c = pick_corner(corners[0], true, sense);
        if (continues[0]) {
            // At an end that continues into a neighbour the two sides share one place, so a single
            // corner is used, G's if it has a parameter and P's otherwise.
            const cvec* c = corners[0].found[0] && is_set(corners[0].c[0].t) ? &corners[0].c[0] : &corners[0].c[1];
            if (is_set(c->t)) start = outer_start = *c;
        } else if (meet_type(v.vxt_st) && later_c != nullptr) {
            start = *later_c;
            outer_start = *earlier;
        } else {
            start = spine_start;
            // With sense 1 and the spine starting at 0, corners at 2 and 3 leave the start at 0
            // and set the limit to 2, which make_fitted uses for its second attempt. Corners at -1
            // and 2 move the outer start to -1 and set no limit.
            if (earlier != nullptr && later(*earlier, spine_start, sense)) {
                v.start_limit = earlier->t;
                outer_start = spine_start;
            } else if (earlier != nullptr) {
                outer_start = *earlier;
            }
        }
    }
    {
        const cvec* earlier = pick_corner(corners[1], false, sense);
        const cvec* later_c = pick_corner(corners[1], true, sense);
        if (continues[1]) {
            const cvec* c = corners[1].found[0] && is_set(corners[1].c[0].t) ? &corners[1].c[0] : &corners[1].c[1];
            if (is_set(c->t)) end_c = outer_end = *c;
        } else if (meet_type(v.vxt_nd) && earlier != nullptr) {
            end_c = *earlier;
            outer_end = *later_c;
        } else {
            end_c = spine_end;
            // The mirror image of the start: a latest corner that falls short of the spine's end
            // becomes a limit, and one beyond it moves the outer end.
            if (later_c != nullptr && later(spine_end, *later_c, sense)) {
                v.end_limit = later_c->t;
                outer_end = spine_end;
            } else if (later_c != nullptr) {
                outer_end = *later_c;
            }
        }
    }
    if (v.spine_missing) return false;
    v.D = std::fabs(outer_end.t - outer_start.t);
    // With one end fixed by a neighbour, the inner ends may come out in the opposite order to the
    // outer ones, and the law would run backwards. The free end then takes the outer parameter;
    // only the parameter is changed, not the point.
    if (continues[0] != continues[1]) {
        const auto sign_of = [](double d) { return std::fabs(d) <= RES_linear() ? 0 : d > 0 ? 1 : -1; };
        if (sign_of(end_c.t - start.t) != sign_of(outer_end.t - outer_start.t)) {
            if (!continues[0]) start.t = outer_start.t;
            if (!continues[1]) end_c.t = outer_end.t;
        }
    }
    return true;
}

// The chamfer: a ruled blend between the two faces along the spine, a
// little past each end that stops.
bool make_chamfer(variable_blend& v)
{
    BLE_segment* G = v.G;
    BLE_segment* P = v.P;
    HALFEDGE_s* H = v.H;
    BLE_parameters& prm = v.prm;
    const BLE_vrb_spine& spine = v.spine;
    const int sense = spine.sense;

    // 8: the chamfer.
    node* f1 = face_surface(BLE_seg_face(G));
    node* f2 = face_surface(BLE_seg_face(P));
    double r1 = BLE_he_side_range(&prm, H, false, G);
    double r2 = BLE_he_side_range(&prm, H->other, false, P);
    node* edge_curve = G->bcurve.start->curve != nullptr ? G->bcurve.start->curve : v.edge->curve;
    if (edge_curve == nullptr || f1 == nullptr || f2 == nullptr) return false;
    // The faces and ranges are put in the order that belongs to the curve's own direction, and
    // must be exchanged together so that each range stays with its face.
    if (vrb_sense_negative(edge_curve)) {
        std::swap(f1, f2);
        std::swap(r1, r2);
    }
    const double tolerance = std::max(RES_linear(), prm.tolerance);
    double a = sense == 1 ? v.outer_start.t : v.outer_end.t;
    double b = sense == 1 ? v.outer_end.t : v.outer_start.t;
    // The ends are moved by a twentieth of the extent, so by 1 for an extent of 20. On an open
    // spine with known limits, a move that would reach the limit is dropped, not shortened.
    const double move = 0.05 * v.D;
    if (!v.continues[0] && (spine.periodic || !is_set(spine.t_low) || a - move > spine.t_low)) a -= move;
    if (!v.continues[1] && (spine.periodic || !is_set(spine.t_high) || b + move < spine.t_high)) b += move;
    // The added moves could make a closed blend overlap itself, so the run is cut to one period.
    if (spine.periodic && std::fabs(b - a) > v.period + RES_angular()) b = a + v.period;
    G->bound = P->bound = nullptr;
    G->tolerance = P->tolerance = tolerance;
    // The ends were put in order by the spine's sense. When the spine and the edge's curve have
    // opposite senses they are exchanged, to match the faces that were ordered by the edge.
    if (vrb_sense_negative(spine.curve) != vrb_sense_negative(edge_curve)) std::swap(a, b);
    int status = 1;
    const double tolerances[2] = {tolerance, tolerance};
    node* made = CNS_ruled_blend(&status, f1, f2, spine.curve, r1, r2, a, b, DS_temporary, tolerances, false);
    if (status != 0 || made == nullptr) return false;
    *v.args->result = made;
    return true;
}

// The law's points moved from the edge's [0, 1] onto the spine's
// parameters between the blend's ends, in order along the spine.
void place_law_on_spine(variable_blend& v)
{
    std::vector<law_point>& law = v.law;

    // 9: the law on the spine.
    v.t_start = v.start.t;
    v.t_end = v.end_c.t;
    // E is signed: negative when the blend runs against the spine's parameter. Its sign later
    // decides whether the sides are exchanged.
    v.E = v.t_end - v.t_start;
    // With the snap option an end close to the outer one is moved onto it. For E of 10, a gap of
    // 0.4 is closed and one of 0.6 is left.
    if (v.snap) {
        if (std::fabs(v.outer_start.t - v.t_start) <= 0.05 * std::fabs(v.E)) v.t_start = v.outer_start.t;
        if (std::fabs(v.outer_end.t - v.t_end) <= 0.05 * std::fabs(v.E)) v.t_end = v.outer_end.t;
    }
    v.n_start = 0;
    v.n_end = 0;
    // Points at 0 and 1 take the end parameters exactly instead of through the multiplication, and
    // are counted. A point between them is placed by proportion: with a start of 4 and E of -3,
    // the fraction 0.5 goes to 2.5.
    for (law_point& l : law) {
        if (l.p < RES_linear()) {
            l.p = v.t_start;
            ++v.n_start;
        } else if (1.0 - l.p < RES_linear()) {
            l.p = v.t_end;
            ++v.n_end;
        } else {
            l.p = v.t_start + l.p * v.E;
        }
    }
    {
        std::vector<int> order(law.size());
        std::vector<double> parms(law.size());
        for (std::size_t i = 0; i < law.size(); ++i) {
            order[i] = static_cast<int>(i);
            parms[i] = law[i].p;
        }
        // Needed above all when E is negative, since the parameters then fall as the fractions
        // rise. The curve through the law and the dropping of equal end points both rely on
        // increasing order.
        BLE__sort_law_indices(order.data(), static_cast<int>(order.size()), parms.data());
        std::vector<law_point> sorted;
        for (int i : order) sorted.push_back(law[static_cast<std::size_t>(i)]);
        law = sorted;
    }
}

// The surfaces, sides, flat ends and cliff curves of the blend, swapped
// when the spine runs against the edge; equal law values at an open end
// become a flat end.
void orient_along_spine(variable_blend& v)
{
    BLE_segment* G = v.G;
    BLE_segment* P = v.P;
    std::vector<law_point>& law = v.law;

    const bool closed = v.vxt_st == 22 && G->previous == nullptr && G->next == nullptr;
    v.closed = closed;
    // A flat end is wanted where the range at that end is not zero. With the snap option it is
    // kept only where the blend continues into a neighbour, and a closed blend has no ends to
    // flatten.
    v.flat_start = !closed && std::fabs(v.prm.ranges[0]) > RES_linear() && (!v.snap || v.continues[0]);
    v.flat_end = !closed && std::fabs(v.prm.ranges[1]) > RES_linear() && (!v.snap || v.continues[1]);
    v.surface_1 = face_surface(BLE_seg_face(G));
    v.surface_2 = face_surface(BLE_seg_face(P));
    v.cont_start = v.continues[0];
    v.cont_end = v.continues[1];
    for (int i = 0; i < 2; ++i) {
        HALFEDGE_s* c = (i == 0 ? G : P)->cliff;
        if (c == nullptr) continue;
        bool along = false;
        cvec cs{}, ce{};
        QTP_bcurve_of_halfedge(&along, &cs, &ce, c, true);
        v.cliff_curve[i] = cs.curve;
    }
    // From here on start means the lower spine parameter. Everything that belongs to a side or an
    // end is exchanged in one go; the points are in order already, so only their two sizes are
    // swapped. The limits follow in make_law_curve.
    if (v.E < 0) {
        std::swap(v.surface_1, v.surface_2);
        std::swap(v.s1, v.s2);
        std::swap(v.cont_start, v.cont_end);
        std::swap(v.flat_start, v.flat_end);
        std::swap(v.cliff_curve[0], v.cliff_curve[1]);
        for (law_point& l : law) std::swap(l.v.x, l.v.y);
    }
    // Equal values at an end would make the curve wave between them, so the outermost point is
    // dropped and a flat end is asked for. Values 2, 2, 3 become 2, 3 with a flat start. At least
    // two points are kept.
    if (!closed) {
        while (law.size() > 2 && BLE__coincide(law[0].v, law[1].v, RES_linear())) {
            law.erase(law.begin());
            v.flat_start = true;
        }
        while (law.size() > 2 && BLE__coincide(law[law.size() - 1].v, law[law.size() - 2].v, RES_linear())) {
            law.pop_back();
            v.flat_end = true;
        }
    }
}

// The law curve (the segment's own when it has one, which it keeps a copy
// of otherwise) and the spine interval in increasing order; false without
// a curve or unless the law has exactly one point at each end.
bool make_law_curve(variable_blend& v)
{
    BLE_segment* G = v.G;

    // 10: the law curve.
    if (G->law != nullptr)
        v.law_curve = v.work.keep(GDS_copy_with_dependents(G->law, DS_temporary));
    else
        v.law_curve = v.work.keep(law_curve_through(v.law, v.closed, v.flat_start, v.flat_end));
    if (v.law_curve == nullptr) return false;
    // The segment keeps a copy with its own data: the working curve and its
    // data are deleted on the way out.
    if (G->law == nullptr) G->law = GDS_copy_with_dependents(v.law_curve, DS_temporary);
    // The lower and upper ends, with the limits exchanged alongside so that each stays with its
    // end. The blend ends must be in this order before they are refined.
    v.lo = v.t_start;
    v.hi = v.t_end;
    if (v.E < 0) {
        std::swap(v.lo, v.hi);
        std::swap(v.start_limit, v.end_limit);
    }
    // Checked after the segment has been given its law, so that copy stays there even when the
    // answer is false.
    return v.n_start == 1 && v.n_end == 1;
}

// Whether the blend is the exact circular one between two planes.
bool exact_case_applies(const variable_blend& v)
{
    // The edge must also be an exact one, without a tolerance of its own, as the surface made here
    // carries no fitting tolerance.
    return BLE__exact_circular_case(v.surface_1, v.surface_2, v.circular, v.cliff_curve[0] != nullptr,
                                    v.cliff_curve[1] != nullptr) &&
           v.edge->tolerance == NULL_DOUBLE;
}

// The exact case: the surface constructed between the two planes over the
// refined ends.
bool make_exact(variable_blend& v)
{
    BLE_segment* G = v.G;

    // 11: the exact case.
    double a = v.lo, b = v.hi;
    // Each free end is moved out generously, by twice the extent, because the planes go on without
    // bound. No fitting data are passed, so only the spine's limits and its turning back hold the
    // ends in.
    if (!v.cont_start) a = BLE__refine_vrb_end_parm(a, -2.0 * v.D, &v.spine, nullptr, false);
    if (!v.cont_end) b = BLE__refine_vrb_end_parm(b, 2.0 * v.D, &v.spine, nullptr, false);
    if (std::fabs(b - a) <= RES_angular()) return false;
    const bool start_flag = !(v.flat_start && G->previous == nullptr);
    const bool end_flag = !(v.flat_end && G->next == nullptr);
    node* made = nullptr;
    // The refined ends serve both as the piece of spine and as the law's interval, so the law
    // points keep their places on the longer spine. With ends refined to -2 and 8, a point at 0
    // falls a fifth of the way along.
    const bool ok = exact_vrb(&made, v.surface_1, v.surface_2, v.spine, a, b, v.E < 0, v.law, a, b, v.s1, v.s2,
                              v.closed, v.flat_start, v.flat_end, start_flag, end_flag, v.work);
    G->tolerance = v.P->tolerance = 0.0;
    if (!ok || made == nullptr) return false;
    *v.args->result = made;
    return true;
}

// The fitted case: the surface fitted over the refined ends, tried again
// within the limits found at the corners and over ends refined once more.
bool make_fitted(variable_blend& v)
{
    BLE_segment* G = v.G;
    BLE_segment* P = v.P;
    HALFEDGE_s* H = v.H;
    BLE_vrb_spine& spine = v.spine;
    vrb_work& work = v.work;
    const double lo = v.lo, hi = v.hi;
    const bool cont_start = v.cont_start, cont_end = v.cont_end;

    // 12: the fitted case.
    const double T = std::max(RES_linear(), v.prm.tolerance);
    const double margin = 0.05 * v.D;
    G->bound = P->bound = nullptr;
    node* const curves[2] = {spine.curve, v.law_curve};
    const double tolerances[2] = {T, T};
    node* const edges_of_cliffs[2] = {v.cliff_curve[0], v.cliff_curve[1]};
    const int edge_kinds[2] = {1, 1};
    const bool any_cliff = v.cliff_curve[0] != nullptr || v.cliff_curve[1] != nullptr;
    // The data belong to the work record and are reused by each attempt. The signs are passed as
    // flags, because the law curve holds unsigned sizes. The cliff arrays are passed only if there
    // is a cliff on at least one side.
    work.data = CNS_init_vrb_data(1, v.surface_1, v.surface_2, v.s1 < 0, v.s2 < 0, false, curves,
                                  v.circular ? 1 : 2, 0, tolerances, any_cliff ? edges_of_cliffs : nullptr,
                                  any_cliff ? edge_kinds : nullptr, 0, false, 0);
    // One attempt over a given interval. Only status 2 together with a surface counts; a surface
    // that comes with another status is deleted. The segments get the tolerance whether the
    // attempt works or not.
    const auto fit = [&](double a, double b) {
        node* made = nullptr;
        const int status = CNS_vrb_create(&made, nullptr, nullptr, nullptr, work.data, a, b, null_vector, null_vector,
                                          0, 0, DS_temporary, false);
        G->tolerance = P->tolerance = T;
        if (status == 2 && made != nullptr) {
            *v.args->result = made;
            return true;
        }
        if (made != nullptr) GDS_delete_node(made);
        return false;
    };
    double a = lo, b = hi;
    double step_a = -margin, step_b = margin;
    // Widening for a growing law applies with the snap option and without cliffs. It changes only
    // the wanted steps, and the refinement below may still shorten them.
    if (v.snap && !any_cliff) {
        if (!cont_start)
            BLE__extend_vrb_end_for_law(&step_a, G, H, BLE_previous_he(H), BLE_previous_he(H), &spine, lo, true,
                                        margin, v.s1, v.s2);
        if (!cont_end)
            BLE__extend_vrb_end_for_law(&step_b, G, H, BLE_next_he(H), BLE_next_he(H), &spine, hi, false, margin,
                                        v.s1, v.s2);
    }
    if (!cont_start) a = BLE__refine_vrb_end_parm(lo, step_a, &spine, work.data, false);
    if (!cont_end) b = BLE__refine_vrb_end_parm(hi, step_b, &spine, work.data, false);
    if (fit(a, b)) return true;
    // The second attempt starts from the corners that fell inside the spine's ends, which gives a
    // shorter surface. An end without a limit keeps its first starting place.
    if (is_set(v.start_limit) || is_set(v.end_limit)) {
        double la = is_set(v.start_limit) ? v.start_limit : lo, lb = is_set(v.end_limit) ? v.end_limit : hi;
        if (!cont_start) la = BLE__refine_vrb_end_parm(la, -margin, &spine, work.data, false);
        if (!cont_end) lb = BLE__refine_vrb_end_parm(lb, margin, &spine, work.data, false);
        a = la;
        b = lb;
        if (fit(a, b)) return true;
    }
    // The last attempt refines the ends of the previous one again, as steps from the law's ends.
    // It is made only if an end really moved, since the same interval would fail the same way.
    if (!cont_start || !cont_end) {
        const double na = cont_start ? a : BLE__refine_vrb_end_parm(lo, a - lo, &spine, work.data, false);
        const double nb = cont_end ? b : BLE__refine_vrb_end_parm(hi, b - hi, &spine, work.data, false);
        if ((std::fabs(na - a) > RES_angular() || std::fabs(nb - b) > RES_angular()) && fit(na, nb)) return true;
    }
    return false;
}

}  // namespace

bool BLE__variable_blend(BLE_vrb_args* args)
{
    *args->result = nullptr;
    // The result is null until a surface is made, so a false return leaves nothing behind. These
    // tests cover what the constructor of the working state reads without looking.
    EDGE_s* edge = args->edge;
    BLE_segment* G = args->segment;
    if (edge == nullptr || edge->halfedge == nullptr || G == nullptr || G->other == nullptr) return false;
    variable_blend v(args);
    // The steps depend on each other's results: the law is read before the spine is set up, the
    // corners need the spine, and the extent needs the corners and the faces adopted from them.
    // The law is cut while its points are still fractions of the edge.
    if (!read_law_and_vertex_types(v) || !make_spine(v)) return false;
    restrict_law_to_segment(v);
    find_corners(v);
    adopt_corner_faces(v);
    if (!find_extent(v)) return false;
    if (v.chamfer) return make_chamfer(v);
    // The law is placed before it is oriented, since the orientation goes by the sign of E and by
    // the sorted order. The curve comes after both. When the exact case applies its answer is
    // final, and the fitted one is not tried.
    place_law_on_spine(v);
    orient_along_spine(v);
    if (!make_law_curve(v)) return false;
    if (exact_case_applies(v)) return make_exact(v);
    return make_fitted(v);
}

bool BLE__constant_circular_law(double* radius, EDGE_s* edge, const BLE_parameters* p)
{
    *radius = NULL_DOUBLE;
    if (edge == nullptr || edge->halfedge == nullptr || edge->halfedge->other == nullptr) return false;
    std::vector<law_point> law;
    bool from_attribute = false;
    const bool circular = (p->smooth & 4) != 0;  // the circular option
    if (!read_law_points(&law, &from_attribute, edge, edge->halfedge, p, circular) || law.empty()) return false;
    // The first point's first size is the reference for both sizes of all the points, and the
    // shape must be that of a circle. Sizes 2 and 2 throughout give a radius of 2; a single 3
    // among them gives false.
    const double r = law.front().v.x;
    for (const law_point& l : law)
        if (std::fabs(l.v.x - r) > RES_linear() || std::fabs(l.v.y - r) > RES_linear() ||
            std::fabs(l.v.z - circular_shape) > RES_linear())
            return false;
    // A radius within the linear resolution is no blend at all, so it is refused and the result
    // stays null.
    if (r <= RES_linear()) return false;
    *radius = r;
    return true;
}
