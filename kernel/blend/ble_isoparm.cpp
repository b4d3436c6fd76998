// BLE_ISOPARM: the direction of an isoparameter face blend. Its spine is
// bounded to the stretch that lies over face 0 (by the face's halfedges
// that run along it, else by intersecting the face with the whole spine),
// the stretch is sampled nine times, and each sample votes for the surface
// parameter of face 0 whose derivative follows the spine more closely. The
// pair's `iso` status is then 2 (u), 3 (v) or 1 (no choice).
//
// Also the point search over the second face of an isoparameter pair, for
// a caller whose record carries the face pair.
//
// Every report here returns (classes 2 and 5); the caller sees a failure
// through the status 1 or the missing pairs.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_ISOPARM";
// This value is set before any work and stays for every early return and for a tied vote, while 2
// and 3 serve both as a sample's vote and as the final status.
constexpr int iso_failed = 1;
constexpr int iso_along_u = 2;
constexpr int iso_along_v = 3;
// The samples sit at the low bound plus 0 to 8 steps of a ninth of the stretch, so a stretch from
// 0 to 9 is sampled at 0, 1 and so on up to 8, and its high end is not sampled.
constexpr int iso_samples = 9;

void mild(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

bool is_set(double v) { return v != NULL_DOUBLE; }

// Computes the parameter on first use and leaves it in the cvec. The result can still be
// NULL_DOUBLE, so callers test it before doing arithmetic.
double parameter_of(cvec* c)
{
    if (c->t == NULL_DOUBLE) QCU_parameterise_cvec(c, 0);
    return c->t;
}

// The spine parameters of the halfedge's two ends, lower first; with a
// period, ordered through the parameter of the halfedge's middle.
bool coincident_range(interval* range, const BLE_coi_bounds* d, tol_bounded_curve* piece, double t)
{
    // A tolerant halfedge may stray from its curve by its own tolerance, so that is added to the
    // search distance when set.
    const double reach = t + (is_set(piece->mid_tol) ? piece->mid_tol : 0.0);
    cvec a{}, b{};
    if (!COI_pvec_curve_apprx(&a, piece->start->pvec, d->spine, reach, true) ||
        !COI_pvec_curve_apprx(&b, piece->end->pvec, d->spine, reach, true))
        return false;
    double low = parameter_of(&a), high = parameter_of(&b);
    if (!is_set(low) || !is_set(high)) return false;
    const double angular = RES_angular();
    // Two points on a periodic curve bound two different arcs, and the middle tells which one the
    // halfedge covers. If it cannot be found on the spine it stays unset, and the ends are merely
    // sorted as on a curve without period.
    double middle = NULL_DOUBLE;
    if (is_set(d->period)) {
        cvec s{piece->start->curve, piece->start->pvec, piece->start->t};
        cvec e{piece->end->curve, piece->end->pvec, piece->end->t};
        cvec mid{}, on_spine{};
        if (QCU_mid_cvec(&mid, &s, &e, 0) != 4 && COI_pvec_curve_apprx(&on_spine, mid.pvec, d->spine, reach, true))
            middle = parameter_of(&on_spine);
    }
    if (is_set(middle)) {
        const double p = d->period;
        // Ends that meet at one parameter count as a full turn: 2 and 2 with period 10 become 2 to
        // 12.
        if (std::fabs(high - low) <= angular) high = low + p;
        if (low > high) std::swap(low, high);
        // The middle must lie between the ends: otherwise the range runs
        // the other way round the period.
        if (!(middle >= low - angular && middle <= high + angular)) {
            // With period 10, ends 1 and 9 and middle 0.5, the middle is outside 1 to 9, so the
            // range becomes 9 to 11, across the seam.
            const double shifted = low + p;
            low = high;
            high = shifted;
        }
    } else if (low > high + angular) {
        std::swap(low, high);
    }
    *range = {low, high};
    return true;
}

// The spine bounds from intersecting face 0 with the whole spine; false
// (reported) when they cannot be had.
bool bounds_from_face(interval* bounds, FACE_s* face, node* spine, double tolerance, interval natural)
{
    const char* routine = "choose_isoparm";
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, spine);
    IFA_i* result = nullptr;
    const IFA_result_t answer = IFA_face_x_curve(&result, face, &start, &end, IFA_no_singular_points, nullptr,
                                                 is_set(tolerance) ? tolerance : 0.0, nullptr, nullptr, false,
                                                 NULL_DOUBLE, NULL_DOUBLE);
    const char* failure = nullptr;
    if (answer == IFA_no_intersection) failure = "Parm spine not in tol of face";
    else if (answer == IFA_failure) failure = "IFA failed interset face & spine";
    else if (answer > IFA_failure) failure = "Unknown return from IFA";
    if (failure != nullptr) {
        mild(routine, failure);
        mild(routine, "Couldn't bound parm interval of spine!!");
        return false;
    }
    // Grows to the hull of the pieces, gaps included: pieces over 1 to 3 and 6 to 8 give 1 to 8.
    // With no usable piece it stays null, which the caller tests for even though the result is
    // true.
    interval found = null_interval;
    int guard = 0;
    for (IFA_i* i = result; i != nullptr && guard < 100000; i = i->next, ++guard) {
        if (i->lower == nullptr || i->upper == nullptr) continue;
        const double low = parameter_of(&i->lower->curve_cvec), high = parameter_of(&i->upper->curve_cvec);
        const vector gap = i->upper->curve_cvec.pvec - i->lower->curve_cvec.pvec;
        const bool ring = i->lower->ring != 0 || i->upper->ring != 0;
        // When a piece's ends coincide, its two parameters say nothing about its extent, so a ring
        // or closed piece yields the spine's whole natural range and ends the walk.
        const bool closed = std::sqrt(dot(gap, gap)) <= RES_linear();
        if (ring || closed) {
            if (i->next != nullptr) mild(routine, ring ? "ring has next int?!" : "closed interval has next int?!");
            *bounds = natural;
            return true;
        }
        if (!is_set(low) || !is_set(high)) continue;
        if (!is_set(found.low) || low < found.low) found.low = low;
        if (!is_set(found.high) || high > found.high) found.high = high;
    }
    *bounds = found;
    return true;
}

// One sample's vote: 2 for u, 3 for v, 0 when the sample cannot vote.
int sample_vote(node* spine, node* surface, double t)
{
    // The sample point on the spine is carried to the surface by an estimate that is then refined
    // to an svec. Failure at a step only costs this sample its vote.
    cvec on{};
    vector d[2]{};
    if (QCU_cvec_at_parm(&on, d, 1, t, spine) > 3) return 0;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, on.pvec, 0, NULL_DOUBLE);
    svec at{};
    int status = 0;
    if (!REL_to_surface(&at, &status, 0, &estimate)) return 0;
    if (QSU_parameterise_svec(&at) == 2) return 0;
    vector sd[4]{};
    svec evaluated{};
    const int code = QSU_svec_at_parms(&evaluated, sd, 1, 1, at.u, at.v, surface, false, false);
    if (code == 1 || code == 2) return 0;
    // Absolute values make a derivative running against the spine count like one running with it.
    const double a = std::fabs(dot(d[1], sd[1])), b = std::fabs(dot(d[1], sd[2]));
    // u needs a clear lead: 0.5 against 0.2 votes u, but two values within the linear precision of
    // each other vote v.
    return std::fabs(a - b) > RES_linear() && a >= b ? iso_along_u : iso_along_v;
}

}  // namespace

// Callback for each halfedge of face 0; it returns 0 on every path and passes its findings back
// through the bounds and last halfedge in the data record.
int find_coi_bounds(node* halfedge, void* data)
{
    const char* routine = "find_coi_bounds";
    auto* d = static_cast<BLE_coi_bounds*>(data);
    auto* he = reinterpret_cast<HALFEDGE_s*>(halfedge);
    if (he == nullptr || he->edge == nullptr || d->spine == nullptr) return 0;
    bool sense = true;
    tol_cvec start{}, end{};
    tol_bounded_curve piece{};
    if (QTP_tol_bcurve_of_halfedge(&piece, &sense, &start, &end, he, true) == nullptr || piece.start == nullptr ||
        piece.start->curve == nullptr)
        return 0;
    const double base = d->context != nullptr && d->context->data != nullptr ? d->context->data->tolerance : NULL_DOUBLE;
    // Five times the blend's tolerance, or 2.5 times the session precision when none is set.
    const double t = 5.0 * (is_set(base) ? base : 0.5 * RES_session_linear());
    const int coincidence = COI_bcurve_curve_apprx(&piece, d->spine, t);
    // Answers 2 and 3 drop the halfedge silently, and only 0 and 1 go on to the bounds.
    if (coincidence == 2 || coincidence == 3) return 0;
    if (coincidence == 4) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "coi failed, but what the hell");
        return 0;
    }
    if (coincidence > 4 || coincidence < 0) {
        mild(routine, "Unrecognised enum!");
        return 0;
    }
    interval range = null_interval;
    if (coincident_range(&range, d, &piece, t)) {
        const double angular = RES_angular();
        // The bounds start as the natural range and are only cut down: 0 to 10 met by a halfedge
        // over 2 to 6 becomes 2 to 6. The angular margin ignores differences that are mere noise.
        if (!is_set(d->bounds.low) || d->bounds.low < range.low - angular) d->bounds.low = range.low;
        if (!is_set(d->bounds.high) || d->bounds.high > range.high + angular) d->bounds.high = range.high;
    }
    // Set even when no range was obtained, since a coincident halfedge is enough to keep
    // choose_isoparm from intersecting the face.
    d->last = he;
    return 0;
}

void choose_isoparm(BLE_face_pair* fp, BLE_face_blend* fb)
{
    const char* routine = "choose_isoparm";
    auto* iso = static_cast<BLE_iso_record*>(fp->iso);
    if (iso == nullptr) return;
    iso->status = iso_failed;
    const BLE_face_blend_data* data = fb != nullptr ? fb->data : nullptr;
    if (data == nullptr || fp->face[0] == nullptr || fp->face[0]->surface == nullptr) return;
    // A variable radius pair uses the spine of its own record when it has one; other pairs share
    // the blend's spine.
    node* spine = fp->type == BLE_var_rad && fp->vrb != nullptr && fp->vrb->spine != nullptr ? fp->vrb->spine
                                                                                              : data->spine;
    if (spine == nullptr) {
        mild(routine, "Couldn't bound parm interval of spine!!");
        return;
    }
    QCU_p_space_class space{};
    space.start = -1;
    space.range = null_interval;
    QCU_classify_p_space(&space, spine);
    const interval natural = space.range;
    const bool periodic = space.start == 0 && is_set(natural.low) && is_set(natural.high);

    // The period is passed only for a spine classed as periodic with both limits known; otherwise
    // it is null and coincident_range does no wrapping.
    BLE_coi_bounds visit{fp, fb, spine, natural, periodic ? natural.high - natural.low : NULL_DOUBLE, nullptr};
    QTP_visit_face_halfedges(fp->face[0], find_coi_bounds, &visit);
    interval bounds = visit.bounds;
    // The intersection is the fallback for a face without a halfedge along the spine, and it
    // reports its own failure, so nothing is added here.
    if (visit.last == nullptr && !bounds_from_face(&bounds, fp->face[0], spine, data->tolerance, natural)) return;
    if (!is_set(bounds.low) || !is_set(bounds.high)) {
        mild(routine, "Couldn't bound parm interval of spine!!");
        return;
    }
    // The stretch is recorded before the vote, so it is there even if the status ends as 1.
    iso->real_1 = bounds.low;
    iso->real_2 = bounds.high;
    const double step = std::fabs(bounds.high - bounds.low) / iso_samples;
    int u_votes = 0, v_votes = 0;
    for (int k = 0; k < iso_samples; ++k) {
        const int vote = sample_vote(spine, fp->face[0]->surface, bounds.low + k * step);
        if (vote == iso_along_u) ++u_votes;
        if (vote == iso_along_v) ++v_votes;
    }
    // Samples that could not vote are left out of the count. A tie such as 4 to 4 keeps status 1
    // without a report; only a vote with no votes at all is reported.
    if (u_votes > v_votes) iso->status = iso_along_u;
    else if (v_votes > u_votes) iso->status = iso_along_v;
    else if (u_votes == 0) mild(routine, "Failed utterly");
}

// Needs a caller record with its face pair, and does nothing without one. The blend must be filled
// by face_pair_blend before the halfedges of face 1 are visited, because find_points receives it
// through the search record.
void BLE__find_isoparm_rhs(BLE_isoparm_caller* caller, BLE_face_blend* context)
{
    if (caller == nullptr || caller->pair == nullptr) return;
    BLE_face_pair* fp = caller->pair;
    auto* blend = static_cast<BLE_fp_blend*>(DS_alloc(sizeof(BLE_fp_blend), 2, nullptr));
    BLE_fp_search search{fp, blend, context, caller, LIS_create(LIS_pointer_type, LIS_temporary)};
    if (face_pair_blend(blend, fp, context)) QTP_visit_face_halfedges(fp->face[1], find_points, &search);
    else mild("BLE__find_isoparm_rhs", "Failed to get blend on rhs of isoparm!!");
    // The list and the blend belong to this call and are released on both paths, so nothing may
    // keep a pointer to them after the visit.
    LIS_free(search.coincident);
    DS_free(blend);
}
