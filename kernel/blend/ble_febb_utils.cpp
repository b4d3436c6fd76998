// BLE_FEBB_UTILS: the curve of one boundary interval between two points on
// two surfaces, and the linking and checking of febb intervals.
//
// An interval curve is, in this order of preference: a point interval when
// the ends nearly coincide, an isoparameter curve of a blend surface, the
// exact intersection of the two surfaces, or paired SP-curves from the
// approximator. Kept true:
// - every curve and cvec made here is temporary data of the current frame;
// - an interval holds copies of the cvecs it is given, never the cvecs;
// - a failed curve links nothing; a linked interval stays linked whatever
//   its checks answer;
// - an exact curve handed out runs from its first point to its second: on
//   a closed intersection bounded the far way round, the near arc turned
//   round, and only when it runs the way the two surfaces meet;
// - tolerance defaults differ by routine: `RES_linear` of the thread for the
//   exact and isoparameter curves, the session precision for the choice.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FEBB_UTILS";

BLE_between_pvecs_fn between_pvecs_seam = nullptr;
BLE_intersect_approx_fn intersect_approx_seam = nullptr;

int intersect_between_pvecs(ISS_segment* results, svec* s1, svec* s2, svec* e1, svec* e2, svec* v1, svec* v2,
                            int flag, int storage)
{
    if (between_pvecs_seam != nullptr) return between_pvecs_seam(results, s1, s2, e1, e2, v1, v2, flag, storage);
    return ISS_intersect_between_pvecs(results, s1, s2, e1, e2, v1, v2, flag, storage);
}

int intersect_approx(ISS_approx_result* result, const svec* s1, const svec* s2, const svec* e1, const svec* e2,
                     const svec* m1, const svec* m2, double tol, double max_tol, int lifetime, int size_class)
{
    if (intersect_approx_seam != nullptr)
        return intersect_approx_seam(result, s1, s2, e1, e2, m1, m2, tol, max_tol, lifetime, size_class);
    return ISS_intersect_approx(result, s1, s2, e1, e2, m1, m2, tol, max_tol, lifetime, size_class);
}

// A tolerance that is null or not above half the session precision is
// replaced by the default.
double defaulted(double t, double fallback)
{
    return t == NULL_DOUBLE || RES_is_within_half_precision(t) ? fallback : t;
}

int point_type_of(int type)
{
    if (type == BLE_in_face_ext) return BLE_pnt_face_ext;
    if (type == BLE_in_blend) return BLE_pnt_blend;
    return BLE_pnt_face;
}

char& sense_of(node* geometry) { return reinterpret_cast<LINE_s*>(geometry)->sense; }

// Whether the point lies on the curve exactly, else within t with the
// answer coerced onto the curve; `found` the point on the curve.
bool end_on_curve(cvec* found, vector point, node* curve, double t)
{
    if (curve == nullptr) return false;
    if (COI_pvec_curve(found, point, curve, RES_linear())) return true;
    return COI_pvec_curve_apprx(found, point, curve, t, true);
}

void free_cvecs(BLE_cvec* start, BLE_cvec* end)
{
    if (start != nullptr && start != end) DS_free(start);
    if (end != nullptr) DS_free(end);
}

// The number of control points of the B-curve of an SP-curve; -1 when the
// curve is not an SP-curve with one.
int sp_curve_vertex_count(node* curve)
{
    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt) return -1;
    B_CURVE_s* b = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve;
    if (b == nullptr || b->nurbs == nullptr) return -1;
    return b->nurbs->n_vertices;
}

// Whether the curve closes on itself: then two arcs of it join any two of
// its points.
bool closed_curve(node* curve)
{
    if (curve == nullptr) return false;
    const int kind = QCU_classify_curve(curve);
    return kind == QCU_periodic || kind == QCU_closed;
}

// Whether the piece runs, at its middle, the way the intersection of the
// two surfaces in this order runs (the first normal crossed with the
// second).
bool runs_as_intersection(const cvec* start, const cvec* end, node* first, node* second)
{
    cvec a = *start, b = *end, middle{};
    if (QCU_mid_cvec(&middle, &a, &b, 0) == 4) return false;
    vector tangent{};
    if (QCU_tangent(&tangent, &middle) != 0) return false;
    svec on_1{}, on_2{};
    QCU_set_svec(&on_1, first, middle.pvec, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&on_2, second, middle.pvec, NULL_DOUBLE, NULL_DOUBLE);
    vector n1{}, n2{};
    if (QSU_normal(&n1, &on_1, true) != 0 || QSU_normal(&n2, &on_2, true) != 0) return false;
    const vector along = cross(n1, n2);
    if (std::sqrt(dot(along, along)) <= RES_angular()) return false;
    return dot(along, tangent) > 0.0;
}

// Two points on one closed intersection curve that passes through a point
// where the two surfaces touch (so that the intersection's direction turns
// over there): the intersector bounds the arc that the curve's own sense
// runs along from the first point to the second, which may be the far arc
// through the touching point. The near arc is bounded the other way round,
// from the second point back to the first, and turned round. It is taken
// only when it then runs from the first point to the second with the
// chord at its ends (`chord`) and the way the intersection of the surfaces
// in this order runs at its middle; a closed curve whose near arc runs
// against the surfaces' order stays refused. True with the new ends.
bool near_arc(BLE_cvec** start, BLE_cvec** end, svec* from_1, svec* from_2, svec* to_1, svec* to_2, svec* via_1,
              svec* via_2, vector chord, bool lenient)
{
    ISS_segment result{};
    if (intersect_between_pvecs(&result, from_1, from_2, to_1, to_2, via_1, via_2, 0, 3) != 0 ||
        result.start == nullptr || result.end == nullptr || result.start->curve == nullptr)
        return false;
    node* curve = GDS_plagiarize(result.start->curve, DS_temporary);
    if (curve == nullptr) return false;
    cvec a{curve, result.start->pvec, NULL_DOUBLE};
    cvec b{curve, result.end->pvec, NULL_DOUBLE};
    void* pair[2] = {&a, &b};
    GDS_flip_and_swap(pair);
    const cvec* first = static_cast<const cvec*>(pair[0]);
    const cvec* second = static_cast<const cvec*>(pair[1]);
    BLE_cvec* s = QCU_new_cvec(curve, first->pvec, NULL_DOUBLE);
    BLE_cvec* e = QCU_new_cvec(curve, second->pvec, NULL_DOUBLE);
    if (!BLE_bcurve_runs_with_chord(s, e, chord, lenient) ||
        !runs_as_intersection(s, e, from_1->surface, from_2->surface)) {
        free_cvecs(s, e);
        return false;
    }
    *start = s;
    *end = e;
    return true;
}

}  // namespace

void BLE__set_between_pvecs_seam(BLE_between_pvecs_fn fn) { between_pvecs_seam = fn; }
void BLE__set_intersect_approx_seam(BLE_intersect_approx_fn fn) { intersect_approx_seam = fn; }

BLE_interval* BLE_add_interval(BLE_boundary* boundary, const BLE_cvec* start, const BLE_cvec* end, cvec* pair_start,
                               cvec* pair_end, int type, node* other, FACE_s* face, double tolerance, bool at_head)
{
    BLE_interval* interval = BLE_create_interval();
    interval->start = *start;
    interval->end = *end;
    interval->xcurve_start = pair_start;
    interval->xcurve_end = pair_end;
    interval->type = type;
    interval->other = other;
    interval->face = face;
    interval->tolerance = tolerance;
    interval->owner = boundary;
    if (boundary->first == nullptr) {
        boundary->first = interval;
        boundary->last = interval;
    } else if (at_head) {
        interval->next = boundary->first;
        boundary->first->previous = interval;
        boundary->first = interval;
    } else {
        interval->previous = boundary->last;
        boundary->last->next = interval;
        boundary->last = interval;
    }
    return interval;
}

int BLE__create_b_curve(BLE_cvec** start, BLE_cvec** end, node* A, node* B, vector P0, vector P1, bool swap,
                        double t0, double t1, bool skip_direction, bool lenient)
{
    t0 = defaulted(t0, RES_linear());
    t1 = defaulted(t1, RES_linear());
    const vector given_0 = P0, given_1 = P1;
    bool moved = false;
    const bool start_settled = BLE_settle_end_point(&P0, &moved, t0, A, B, nullptr, false);
    const bool end_settled = BLE_settle_end_point(&P1, &moved, t1, A, B, nullptr, false);
    if (!start_settled || !end_settled) return BLE_fxbb_numerical;

    node* first = swap ? B : A;
    node* second = swap ? A : B;
    svec s1{}, s2{}, e1{}, e2{};
    QCU_set_svec(&s1, first, P0, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, second, P0, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e1, first, P1, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e2, second, P1, NULL_DOUBLE, NULL_DOUBLE);
    svec g1{}, g2{};
    const bool guided = BLE__guide_between_pvecs(&g1, &g2, &s1, &s2, &e1, &e2);

    ISS_segment result{};
    const int found = intersect_between_pvecs(&result, &s1, &s2, &e1, &e2, guided ? &g1 : nullptr,
                                              guided ? &g2 : nullptr, 0, 3);
    if (found == 5) return BLE_febb_failure;
    if (found != 0 || result.start == nullptr || result.end == nullptr) {
        ERR_report(module_name, file_label, "BLE__create_b_curve", ERR_warning, 0,
                   "ISS_intersect_between_pvecs didn't find a bounded curve.\n");
        return BLE_febb_failure;
    }
    BLE_cvec* cs = result.start;
    BLE_cvec* ce = result.end;

    bool agrees = skip_direction || BLE_bcurve_runs_with_chord(cs, ce, P1 - P0, lenient);
    if (!agrees && closed_curve(cs->curve)) {
        svec back_1 = e1, back_2 = e2, to_1 = s1, to_2 = s2;
        BLE_cvec* ns = nullptr;
        BLE_cvec* ne = nullptr;
        if (near_arc(&ns, &ne, &back_1, &back_2, &to_1, &to_2, guided ? &g1 : nullptr, guided ? &g2 : nullptr,
                     P1 - P0, lenient)) {
            free_cvecs(cs, ce);
            cs = ns;
            ce = ne;
            agrees = true;
        }
    }

    cvec on_start{}, on_end{};
    if (!end_on_curve(&on_start, P0, cs->curve, t0) || !end_on_curve(&on_end, P1, ce->curve, t1)) {
        ERR_report(module_name, file_label, "BLE__create_b_curve", ERR_warning, 0, "end points don't lie on curve\n");
        return BLE_febb_failure;
    }
    if (!agrees) return BLE_febb_reversed;

    if (!BLE__coincide(cs->pvec, on_start.pvec, RES_linear())) *cs = on_start;
    if (!BLE__coincide(ce->pvec, on_end.pvec, RES_linear())) *ce = on_end;
    if (!BLE__coincide(cs->pvec, given_0, t0) || !BLE__coincide(ce->pvec, given_1, t1)) {
        ERR_report(module_name, file_label, "BLE__create_b_curve", ERR_warning, 0,
                   "End points of curve not within tolerance of original start and end");
        return BLE_febb_failure;
    }
    *start = cs;
    *end = ce;
    return BLE_febb_ok;
}

int BLE__create_iso_curve(BLE_cvec** start, BLE_cvec** end, node* surface, vector P0, vector P1, double t0, double t1,
                          bool low_u)
{
    t0 = defaulted(t0, RES_linear());
    t1 = defaulted(t1, RES_linear());
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double u = low_u ? space.u.low : space.u.high;
    bounded_curve iso{};
    if (QCS_parameter_curve(&iso, surface, 0, u, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, nullptr, nullptr) != 0 ||
        iso.start == nullptr || iso.start->curve == nullptr)
        return BLE_febb_failure;
    node* curve = iso.start->curve;

    int result = BLE_febb_ok;
    bool moved = false;
    if (!BLE_settle_end_point(&P0, &moved, t0, nullptr, nullptr, curve, true)) result = BLE_fxbb_numerical;
    if (!BLE_settle_end_point(&P1, &moved, t1, nullptr, nullptr, curve, true)) result = BLE_fxbb_numerical;

    BLE_cvec* cs = QCU_new_cvec(curve, P0, NULL_DOUBLE);
    BLE_cvec* ce = QCU_new_cvec(curve, P1, NULL_DOUBLE);
    QCU_parameterise_cvec(cs, 0);
    QCU_parameterise_cvec(ce, 0);
    const bool falling = cs->t != NULL_DOUBLE && ce->t != NULL_DOUBLE && cs->t > ce->t;
    if (falling != (sense_of(curve) == '-')) GDS_flip_sense(curve);
    *start = cs;
    *end = ce;
    return result;
}

int approx_interval_curve(BLE_cvec** start, BLE_cvec** end, cvec** pair_start, cvec** pair_end, double* tolerance,
                          node* A, node* B, vector P0, vector P1, double tol, bool exact)
{
    if (A != nullptr && DS_node_type(A) == BLEND_BOUND_nt) A = reinterpret_cast<BLEND_BOUND_s*>(A)->blend;
    *tolerance = NULL_DOUBLE;
    svec s1{}, s2{}, e1{}, e2{};
    QCU_set_svec(&s1, B, P0, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, A, P0, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e1, B, P1, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&e2, A, P1, NULL_DOUBLE, NULL_DOUBLE);
    svec g1{}, g2{};
    const bool guided = !exact && BLE__guide_between_pvecs(&g1, &g2, &s1, &s2, &e1, &e2);

    ISS_approx_result result{};
    if (intersect_approx(&result, &s1, &s2, &e1, &e2, guided ? &g1 : nullptr, guided ? &g2 : nullptr, tol, 2 * tol, 3,
                         exact ? 0 : 2) != 0)
        return BLE_febb_failure;
    if (result.start_1 == nullptr || result.end_1 == nullptr) return BLE_febb_failure;
    if (!BLE_bcurve_runs_with_chord(result.start_1, result.end_1, P1 - P0, true) || result.next != nullptr)
        return BLE_febb_reversed;
    *start = result.start_1;
    *end = result.end_1;
    *pair_start = result.start_2;
    *pair_end = result.end_2;
    *tolerance = result.tolerance;
    return BLE_febb_ok;
}

int make_interval_curve(BLE_cvec** start, BLE_cvec** end, cvec** pair_start, cvec** pair_end, double* tolerance,
                        int* type, node* A, node* B, bool swap, vector P0, double t0, vector P1, double t1, bool iso,
                        bool skip_direction, bool approx_allowed)
{
    *start = nullptr;
    *end = nullptr;
    *pair_start = nullptr;
    *pair_end = nullptr;
    const double session = RES_session_linear();
    const double sum = defaulted(t0 + t1, session);
    t0 = defaulted(t0, session);
    t1 = defaulted(t1, session);

    if (BLE__coincide(P0, P1, sum)) {
        *type = point_type_of(*type);
        *start = QCU_new_cvec(nullptr, P0, NULL_DOUBLE);
        *end = QCU_new_cvec(nullptr, P1, NULL_DOUBLE);
        return BLE_febb_ok;
    }
    if (iso) return BLE__create_iso_curve(start, end, B, P0, P1, t0, t1, true);

    const double tol = defaulted(*tolerance, session);
    double work = tol;
    int G = BLE__create_b_curve(start, end, A, B, P0, P1, swap, t0, t1, skip_direction, true);
    if (G == BLE_fxbb_numerical) {
        work = std::max({tol, t0, t1});
        G = BLE_febb_failure;
    }
    if (!approx_allowed || G != BLE_febb_failure) return G;

    bool exact = RES_is_within_half_precision(work / 2.0);
    const double big = std::max(t0, t1);
    if (exact) work = RES_linear();

    double found = NULL_DOUBLE;
    int L = approx_interval_curve(start, end, pair_start, pair_end, &found, A, B, P0, P1, work, exact);
    if (L != BLE_febb_ok && big > work && !RES_equal_relative(big, work)) {
        exact = false;
        L = approx_interval_curve(start, end, pair_start, pair_end, &found, A, B, P0, P1, big, false);
    }
    if (L != BLE_febb_ok) return G;

    if (exact) {
        if (found > RES_linear() + RES_relative) return G;
        const double n = std::sqrt(dot(P1 - P0, P1 - P0)) / RES_linear();
        if (n < 20) {
            const double k = n > 0 ? std::ceil(n) : 0;
            if (sp_curve_vertex_count((*start)->curve) > 2 * k - 1) return G;
        }
        *pair_start = nullptr;
        *pair_end = nullptr;
        *tolerance = 0;
        return BLE_febb_ok;
    }
    *tolerance = found;
    return BLE_febb_ok;
}

int BLE__febb_interval(node** culprit, BLE_boundary* boundary, node* A, node* B, vector P0, vector P1, bool swap,
                       int type, FACE_s* face, node* other, HALFEDGE_s* he, double t0, double t1, double tolerance,
                       bool at_head, bool iso, LIST_s* list_a, LIST_s* list_b)
{
    BLE_he_data* record = BLE_get_he_data(he);
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    cvec* pair_start = nullptr;
    cvec* pair_end = nullptr;
    int status = make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, A, B, swap, P0, t0, P1,
                                     t1, iso, false, true);
    if (status != BLE_febb_ok) return status;

    BLE_interval* interval =
        BLE_add_interval(boundary, start, end, pair_start, pair_end, type, other, face, tolerance, at_head);
    if (interval->type == BLE_in_face) {
        const int crossed = BLE__ebb_intv_x_fbb(culprit, he, interval, face);
        if (crossed == 2) {
            ERR_report(module_name, file_label, "BLE__febb_interval", ERR_warning, 0, "febb overlaps fbb");
            status = BLE_febb_x_fbb;
        } else if (crossed == 4) {
            ERR_report(module_name, file_label, "BLE__febb_interval", ERR_mild_internal, 0, "bad blend found on $=node",
                       *culprit);
            status = BLE_febb_bad_ed_blend;
        } else if (crossed != 1) {
            ERR_report(module_name, file_label, "BLE__febb_interval", ERR_mild_internal, 0,
                       "fbb intersections failed $d", crossed);
            status = BLE_febb_failure;
        }
    }
    if (interval->type == BLE_in_face && interval->imp == nullptr && status == BLE_febb_ok) {
        BLE_segment* last = record != nullptr ? record->last : nullptr;
        const int split = BLE__ifa_sbb_interval(culprit, he, last, interval, list_a, list_b);
        status = split == 1 ? BLE_febb_ok : split == 4 ? BLE_febb_x_edge : BLE_febb_failure;
    }
    free_cvecs(start, end);
    return status;
}

int BLE__set_interval_b_curve(void*, BLE_interval* interval, node* A, node* B, vector P0, vector P1, bool swap,
                              int type, void*, double t0, double t1)
{
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    int status = BLE__create_b_curve(&start, &end, A, B, P0, P1, swap, t0, t1, false, false);
    if (status == BLE_fxbb_numerical) status = BLE_febb_failure;
    if (status != BLE_febb_ok) return status;
    interval->type = type;
    interval->other = nullptr;
    interval->face = nullptr;
    interval->start = *start;
    interval->end = *end;
    free_cvecs(start, end);
    return status;
}

int BLE__set_interval_curve(BLE_interval* interval, node* A, node* B, vector P0, vector P1, bool swap, int type,
                            double tolerance, double t0, double t1, bool skip_direction, bool approx_allowed)
{
    BLE_cvec* start = nullptr;
    BLE_cvec* end = nullptr;
    cvec* pair_start = nullptr;
    cvec* pair_end = nullptr;
    const int status = make_interval_curve(&start, &end, &pair_start, &pair_end, &tolerance, &type, A, B, swap, P0, t0,
                                           P1, t1, false, skip_direction, approx_allowed);
    if (status != BLE_febb_ok) return status;
    interval->type = type;
    interval->tolerance = tolerance;
    interval->start = *start;
    interval->end = *end;
    interval->xcurve_start = pair_start;
    interval->xcurve_end = pair_end;
    free_cvecs(start, end);
    return status;
}

BLE_law_record* BLE__create_law_record(node* owner, node* law, double low, double high, double value_1,
                                       double value_2)
{
    auto* record = static_cast<BLE_law_record*>(DS_alloc(static_cast<int>(sizeof(BLE_law_record)), 2, nullptr));
    *record = {owner, law, low, high, value_2, value_1};
    return record;
}

BLE_iso_record* BLE__create_iso_record()
{
    auto* record = static_cast<BLE_iso_record*>(DS_alloc(static_cast<int>(sizeof(BLE_iso_record)), 2, nullptr));
    BLE_cvec* start = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
    BLE_cvec* end = QCU_new_cvec(nullptr, null_vector, NULL_DOUBLE);
    const bounded_curve joined = CNS_bcurve_of_cvecs(start, end);
    *record = {0, {const_cast<cvec*>(joined.start), const_cast<cvec*>(joined.end)}, 0, false, NULL_DOUBLE, NULL_DOUBLE,
               0};
    return record;
}
