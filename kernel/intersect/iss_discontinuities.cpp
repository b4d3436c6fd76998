// Tangent discontinuities: parameter lines of a surface along which its
// normal jumps (a double knot of a B-surface, a corner of a swept or spun
// surface's profile). Whether a surface may carry them at all is asked
// before a test that samples a surface and would be misled by a kink. Where
// such a line crosses a blend bound or a silhouette, the intersection curve
// has a kink that marching cannot pass: the point is a terminator with two
// branches, one each way. Phase 2 asks for all of them before it pursues its
// boundary data; the conic analysis asks about one given point.
//
// Invariants: the enquiry reads the nodes only; the walk through offset and
// blend bound bases is bounded by the geometry depth limit, beyond which
// the answer is the cautious true. A terminator made here owns copies of
// its svecs and its two-branch array, taken before the search's own
// temporaries, which are all cleared before return.
#include "kernel/intersect/iss.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

// A profile whose parameter space ends at its second end may end in a
// corner against the next piece of the model; periodic and unbounded
// profiles do not.
bool profile_ends(node* profile)
{
    if (profile == nullptr) return true;
    QCU_p_space_class space{-1, -1, {NULL_DOUBLE, NULL_DOUBLE}, false};
    QCU_classify_p_space(&space, profile);
    return space.end == 1 || space.end == 2;
}

}  // namespace

bool ISS_may_be_discontinuous(node* surface)
{
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case PE_SURF_nt: return true;
    case SWEPT_SURF_nt: return profile_ends(reinterpret_cast<SWEPT_SURF_s*>(surface)->section);
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (spun->start_param != NULL_DOUBLE && spun->end_param != NULL_DOUBLE) return false;
        return profile_ends(spun->profile);
    }
    case BLEND_BOUND_nt:
    case OFFSET_SURF_nt: {
        QSU_depth_guard depth;
        if (!depth.entered) return true;
        node* base = DS_node_type(surface) == OFFSET_SURF_nt ? reinterpret_cast<OFFSET_SURF_s*>(surface)->surface
                                                               : reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
        return ISS_may_be_discontinuous(base);
    }
    case BLENDED_EDGE_nt: {
        node* spine = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
        return spine == nullptr || QCU_classify_curve(spine) == QCU_open;
    }
    case CPS_nt: {
        const QSU_cps_closure closure = QSU_patch_corner_normal(reinterpret_cast<CPS_s*>(surface));
        return !(closure.closed_u && closure.closed_v);
    }
    default: return false;
    }
}

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_DISCONTINUITIES";

int type_of(node* n) { return n == nullptr ? -1 : DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// A B-surface, or a swept or spun surface whose profile is missing or is
// not a line, circle or ellipse (looking through offsets).
bool surface_may_kink(node* surface)
{
    for (int depth = 0; depth < 8 && type_of(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    node* profile = nullptr;
    switch (type_of(surface)) {
    case B_SURFACE_nt: return true;
    case SWEPT_SURF_nt: profile = reinterpret_cast<SWEPT_SURF_s*>(surface)->section; break;
    case SPUN_SURF_nt: profile = reinterpret_cast<SPUN_SURF_s*>(surface)->profile; break;
    default: return false;
    }
    const int t = type_of(profile);
    return profile == nullptr || (t != LINE_nt && t != CIRCLE_nt && t != ELLIPSE_nt);
}

// T = unit(N1 x N2) of the two unit normals; false when either normal
// cannot be had or they are parallel.
bool tangent_from_svecs(svec* svec_1, svec* svec_2, vector* direction)
{
    vector normals[2]{};
    svec* svecs[2] = {svec_1, svec_2};
    for (int k = 0; k < 2; ++k) {
        const int result = QSU_normal(&normals[k], svecs[k], true);
        if (result == 0 || result == 1) {
            const double l = length(normals[k]);
            if (l <= 0.0) return false;
            normals[k] = (1.0 / l) * normals[k];
        } else if (result == 2) {
            return false;
        } else {
            ERR_report(module_name, file_label, "tangent_from_svecs", ERR_warning, 0,
                       "Unrecognised return from QSU_normal");
        }
    }
    const vector t = cross(normals[0], normals[1]);
    const double l = length(t);
    if (l <= 0.0) return false;
    *direction = (1.0 / l) * t;
    return true;
}

// Both svecs moved by `step` along the direction and relaxed back onto both
// surfaces from estimates near them.
bool relax_offset_svecs(svec* out_1, svec* out_2, const svec* svec_1, const svec* svec_2, vector displacement)
{
    REL_two_su_est_s estimate{};
    if (REL_est_parms_near_svec(&estimate.first, svec_1, displacement) == nullptr ||
        REL_est_parms_near_svec(&estimate.second, svec_2, displacement) == nullptr)
        return false;
    int status = 0;
    return REL_to_two_surfaces(out_1, out_2, &status, 0, &estimate);
}

// The branch hvec one step along +T (forward) or -T from the point.
bool step_branch_hvec(const svec* svec_1, const svec* svec_2, vector t, bool forward, bool no_retries, double factor,
                      hvec* out)
{
    const double linear = RES_linear();
    const double steps[5] = {6.0 * linear * factor, 8.0 * linear, 10.0 * linear, 4.0 * linear, 2.0 * linear};
    const vector along = forward ? t : -t;
    const int tries = no_retries ? 1 : 5;
    for (int i = 0; i < tries; ++i) {
        svec a{}, b{};
        if (!relax_offset_svecs(&a, &b, svec_1, svec_2, steps[i] * along)) continue;
        vector direction{};
        if (!tangent_from_svecs(&a, &b, &direction)) return false;
        hvec h = GDS_bare_hvec(0.5 * (a.pvec + b.pvec));
        h.u[0] = a.u;
        h.v[0] = a.v;
        h.u[1] = b.u;
        h.v[1] = b.v;
        h.tangent = direction;
        h.t = NULL_DOUBLE;
        *out = h;
        return true;
    }
    return false;
}

// Whether the two branches, projected into the surface's tangent plane at
// a branch point, turn away from T by more than the threshold together.
// Near a kink T runs along one side of it, and so does a branch on that
// side: projected into that side's plane both branches would run along T.
// The plane at each branch point is tried, so that the answer does not
// depend on which side the first branch lies. Each plane is taken at the
// branch's own parameters on the surface (`side` says which of the hvec's
// two parameter pairs they are): a point a few steps off the corner would
// otherwise be parameterised across it, onto the other side's plane.
bool branches_kink(const hvec& first, const hvec& second, vector t, node* surface, int side, double threshold)
{
    for (const hvec* plane_at : {&first, &second}) {
        vector n{};
        svec at{surface, plane_at->pvec, plane_at->u[side], plane_at->v[side]};
        if (at.u == NULL_DOUBLE || at.v == NULL_DOUBLE) at.u = at.v = NULL_DOUBLE;
        if (QSU_normal(&n, &at, true) > 1 || length(n) <= 0.0) continue;
        n = (1.0 / length(n)) * n;
        double turn = 0.0;
        bool projected = true;
        for (const hvec* h : {&first, &second}) {
            vector w = h->tangent - dot(h->tangent, n) * n;
            const double l = length(w);
            if (l <= 0.0) {
                projected = false;
                break;
            }
            w = (1.0 / l) * w;
            turn += length(cross(w, t));
        }
        if (projected && turn > threshold) return true;
    }
    return false;
}

// The terminator at the point with its two branches; svec copies and the
// branch array in work memory.
void fill_terminator(ISS_terminator* out, const svec* svec_1, const svec* svec_2, const hvec& forward,
                     const hvec& backward)
{
    auto* branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * 2, 2, nullptr));
    branches[0] = forward;
    branches[1] = backward;
    out->svec_1 = QCU_new_svec(svec_1->surface, svec_1->pvec, svec_1->u, svec_1->v);
    out->svec_2 = QCU_new_svec(svec_2->surface, svec_2->pvec, svec_2->u, svec_2->v);
    out->branches = branches;
    out->branch_count = 2;
    out->next = nullptr;
}

// How the parameter box round the point meets the surface's discontinuity:
// 1 a discontinuity in that direction (u 0, v 1) at `*value`, 0 none found
// (direction unknown), -1 no discontinuity can pass the point.
int discontinuity_through_point(int* direction, double* value, const svec& at, const hvec& forward,
                                const hvec& backward, int index)
{
    node* d = at.surface;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, d);
    const double angular = RES_angular();
    double low[2] = {at.u, at.v}, high[2] = {at.u, at.v};
    const double parms[2][2] = {{forward.u[index], forward.v[index]}, {backward.u[index], backward.v[index]}};
    for (int k = 0; k < 2; ++k) {
        const interval natural = k == 0 ? space.u : space.v;
        const int start_class = k == 0 ? space.u_start : space.v_start;
        for (const auto& p : parms) {
            const double x = p[k];
            if (x == NULL_DOUBLE) continue;
            low[k] = std::fmin(low[k], x);
            high[k] = std::fmax(high[k], x);
        }
        if (start_class == QSU_periodic && natural.low != NULL_DOUBLE && natural.high != NULL_DOUBLE) {
            const double period = natural.high - natural.low;
            if (high[k] - low[k] > 0.5 * period) std::swap(low[k], high[k]), high[k] += period;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const int start_class = k == 0 ? space.u_start : space.v_start;
        if (start_class != QSU_bounded && start_class != QSU_degenerate) continue;
        const interval natural = k == 0 ? space.u : space.v;
        for (const double end : {natural.low, natural.high}) {
            if (end == NULL_DOUBLE) continue;
            const bool reaches = low[k] <= end + angular && high[k] >= end - angular;
            if (!reaches) continue;
            const bool overlaps = high[k] > natural.low + angular && low[k] < natural.high - angular;
            if (!overlaps) return -1;
            *direction = k;
            *value = end;
            return 1;
        }
    }
    QSU_discontinuity_list list{};
    const int answer = QSU_reg_discontinuities(&list, d, 0, 1, interval{low[0], high[0]}, interval{low[1], high[1]},
                                               1.0, 0);
    int found = 0;
    if (answer == 0 && list.head != nullptr) {
        const QSU_discontinuity_t* first = list.head;
        *direction = first->direction == 1 ? 0 : 1;
        *value = first->direction == 1 ? first->start_u : first->start_v;
        found = 1;
    }
    QSU_free_discontinuities(list);
    return found;
}

// The blend's u at a point of its bound: a blend bound has no parameters of
// its own, and its points lie off the blend, so the u is the spine's
// parameter at the foot of the point; false when there is none.
bool blend_u_at(double* u, node* blend, vector point)
{
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine;
    if (spine == nullptr) return false;
    REL_cu_est_s estimate{};
    cvec foot{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, spine, point) == nullptr ||
        !REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0))
        return false;
    if (foot.t == NULL_DOUBLE) QCU_parameterise_cvec(&foot, 0);
    if (foot.t == NULL_DOUBLE) return false;
    *u = foot.t;
    return true;
}

// Whether a point of the bound lies within the blend's u interval (open
// where an end is null), by the spine's parameter at its foot; a point
// without a foot is kept. A periodic blend's u is taken round into the
// interval, which may run past the end of the period.
bool within_search_interval(node* bound, vector point, interval range)
{
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(bound)->blend;
    double u = NULL_DOUBLE;
    if (!blend_u_at(&u, blend, point)) return true;
    const double angular = RES_angular();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    if (space.u_start == QSU_periodic && space.u.low != NULL_DOUBLE && space.u.high != NULL_DOUBLE &&
        range.low != NULL_DOUBLE) {
        const double period = space.u.high - space.u.low;
        if (period > 0.0 && u < range.low - angular) u += period * std::ceil((range.low - angular - u) / period);
    }
    return (range.low == NULL_DOUBLE || u >= range.low - angular) &&
           (range.high == NULL_DOUBLE || u <= range.high + angular);
}

// A terminator found by the search, held by value until the search's
// temporaries are cleared.
struct found_terminator {
    svec svec_1;
    svec svec_2;
    hvec forward;
    hvec backward;
};

// Whether the point of either svec is already a terminator of the phase, or
// lies on a branch or at a branch point of one.
bool already_known(ISS_supp_data* supp, ISS_pvec_pair* pair)
{
    if (supp == nullptr) return false;
    int index = 0;
    return ISS_terminator_at_pvec(supp, pair->svec_1->pvec) != nullptr ||
           ISS_terminator_at_pvec(supp, pair->svec_2->pvec) != nullptr ||
           ISS_terminator_with_branch(&index, supp, pair, 2) != nullptr ||
           ISS_terminator_with_branch_point(&index, supp, pair->svec_1->pvec) != nullptr ||
           ISS_terminator_with_branch_point(&index, supp, pair->svec_2->pvec) != nullptr;
}

// The crossings of a discontinuity curve of D with the blend bound inside
// the region (and the bound's u interval, when given), each made a
// terminator with its two branches; with `kink_test` the branches must turn
// on D.
void crossings_with_bound(std::vector<found_terminator>* found, ISS_supp_data* supp, node* d, node* bound, node* curve,
                          box region, const interval* u_range, bool kink_test, bool bound_first)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    ICS_results first{};
    if (ICS_intersect(&first, &start, &end, bound, region, 0, 0, u_range, nullptr, 0, nullptr) != ICS_intersections)
        return;
    const bool boxed = !interval_is_null(region.x);
    int guard = 0;
    for (ICS_results* hit = &first; hit != nullptr && hit->svec != nullptr && guard < 1000; hit = hit->next, ++guard) {
        if (boxed && !COI_pvec_in_box(hit->cvec->pvec, region, NULL_DOUBLE)) continue;
        if (u_range != nullptr && !within_search_interval(bound, hit->svec->pvec, *u_range)) continue;
        svec on_d{};
        if (QCS_svec_from_cvec(&on_d, d, hit->cvec) != 0) continue;
        svec on_b = *hit->svec;
        ISS_pvec_pair pair{bound_first ? &on_b : &on_d, bound_first ? &on_d : &on_b};
        if (already_known(supp, &pair)) continue;
        vector t{};
        if (!tangent_from_svecs(pair.svec_1, pair.svec_2, &t)) continue;
        hvec forward{}, backward{};
        if (!step_branch_hvec(pair.svec_1, pair.svec_2, t, true, false, 1.0, &forward) ||
            !step_branch_hvec(pair.svec_1, pair.svec_2, t, false, false, 1.0, &backward))
            continue;
        if (kink_test && !branches_kink(forward, backward, t, d, bound_first ? 1 : 0, 0.01)) continue;
        found->push_back(found_terminator{*pair.svec_1, *pair.svec_2, forward, backward});
    }
}

// The crossing of the discontinuity line of D through the point with the
// blend bound inside a small box round it, as a terminator.
bool crossing_through_point(ISS_terminator* out, ISS_supp_data* supp, node* d, node* bound, int direction,
                            double value, vector point, bool bound_first)
{
    const double reach = 40.0 * RES_linear();
    const box around{{point.x - reach, point.x + reach}, {point.y - reach, point.y + reach},
                     {point.z - reach, point.z + reach}};
    node* curve = CNS_extracted_curve(d, direction, value, false, false, DS_temporary);
    if (curve == nullptr) return false;
    std::vector<found_terminator> found;
    crossings_with_bound(&found, supp, d, bound, curve, around, nullptr, false, bound_first);
    if (found.empty()) return false;
    fill_terminator(out, &found[0].svec_1, &found[0].svec_2, found[0].forward, found[0].backward);
    return true;
}

// Whether the listed terminator already accounts for the point: it stands
// there, or the point lies on one of its branches.
bool terminator_covers_point(ISS_terminator* t, svec* svec_1, svec* svec_2)
{
    if (length(t->svec_1->pvec - svec_1->pvec) <= RES_linear()) return true;
    if (t->branches == nullptr || t->branch_count <= 0 || t->branch_count > 64) return false;
    int states[64]{};
    ISS_supp_terminator as_supp{};
    ISS_hvec_of_svec_pair(&as_supp.point, t->svec_1, t->svec_2);
    as_supp.branch_count = t->branch_count;
    as_supp.branches = t->branches;
    as_supp.states = states;
    const ISS_pvec_pair point{svec_1, svec_2};
    int index = 0;
    return ISS_branch_of_terminator(&index, &point, &as_supp, 2, t->svec_1->surface, t->svec_2->surface);
}

// Whether a terminator of the list lies on the same discontinuity line of
// D (its svec on D at the same parameter in that direction) and already
// accounts for the point.
bool list_covers_point(ISS_terminator* list, node* d, int direction, double value, svec* svec_1, svec* svec_2)
{
    const double angular = RES_angular();
    int guard = 0;
    for (ISS_terminator* t = list; t != nullptr && guard < 100000; t = t->next, ++guard) {
        if (t->svec_1 == nullptr || t->svec_2 == nullptr) continue;
        svec on_d = t->svec_1->surface == d ? *t->svec_1 : *t->svec_2;
        if (on_d.surface != d) continue;
        if ((on_d.u == NULL_DOUBLE || on_d.v == NULL_DOUBLE) && QSU_parameterise_svec(&on_d) == 2) continue;
        const double parameter = direction == 0 ? on_d.u : on_d.v;
        if (std::fabs(parameter - value) > angular) continue;
        if (terminator_covers_point(t, svec_1, svec_2)) return true;
    }
    return false;
}

// The terminator at a given point common to a blend bound and the surface
// D when the point lies on a tangent discontinuity of D.
bool point_at_discontinuity(ISS_terminator* out, ISS_supp_data* supp, svec* svec_1, svec* svec_2,
                            ISS_terminator* list)
{
    const bool bound_first = type_of(svec_1->surface) == BLEND_BOUND_nt;
    svec* on_d = bound_first ? svec_2 : svec_1;
    node* d = on_d->surface;
    node* bound = bound_first ? svec_1->surface : svec_2->surface;
    vector t{};
    if (!tangent_from_svecs(svec_1, svec_2, &t)) return false;
    hvec forward{}, backward{};
    if (!step_branch_hvec(svec_1, svec_2, t, true, false, 1.0, &forward) ||
        !step_branch_hvec(svec_1, svec_2, t, false, false, 1.0, &backward))
        return false;
    if (!branches_kink(forward, backward, t, d, bound_first ? 1 : 0, 200.0 * RES_linear())) return false;
    svec at = *on_d;
    if (QSU_parameterise_svec(&at) == 2) return false;
    int direction = -1;
    double value = NULL_DOUBLE;
    const int found = discontinuity_through_point(&direction, &value, at, forward, backward, bound_first ? 1 : 0);
    if (found < 0) return false;
    if (found == 1 && list_covers_point(list, d, direction, value, svec_1, svec_2)) return false;
    if (found == 0) {
        fill_terminator(out, svec_1, svec_2, forward, backward);
        return true;
    }
    return crossing_through_point(out, supp, d, bound, direction, value, on_d->pvec, bound_first);
}

}  // namespace

bool ISS1__given_point_kink(ISS_terminator* terminator, ISS_supp_data* supp, ISS_stack*, svec* svec_1, svec* svec_2)
{
    const int t1 = type_of(svec_1->surface), t2 = type_of(svec_2->surface);
    const bool applies = (t1 == BLEND_BOUND_nt && surface_may_kink(svec_2->surface)) ||
                         (t2 == BLEND_BOUND_nt && surface_may_kink(svec_1->surface));
    if (!applies) return false;
    // The terminator's svecs and branches are taken before this mark, so
    // that clearing the search frees only its lists, curves and crossings.
    ISS_terminator found{};
    auto* kept_1 = QCU_new_svec(nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    auto* kept_2 = QCU_new_svec(nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    auto* kept_branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * 2, 2, nullptr));
    bool made = false;
    {
        DS_temp_scope search;
        made = point_at_discontinuity(&found, supp, svec_1, svec_2, nullptr);
        if (made) {
            *kept_1 = *found.svec_1;
            *kept_2 = *found.svec_2;
            kept_branches[0] = found.branches[0];
            kept_branches[1] = found.branches[1];
        }
    }
    if (!made) {
        DS_free(kept_branches);
        DS_free(kept_2);
        DS_free(kept_1);
        return false;
    }
    *terminator = ISS_terminator{kept_1, kept_2, kept_branches, 2, nullptr};
    return true;
}

namespace {

// One discontinuity line of a surface: constant u (direction 0) or
// constant v (direction 1) at `value`, across the working range of the
// other parameter.
struct discontinuity_line {
    int direction;
    double value;
    interval across;
};

// Looking through offsets, whether the surface's type may carry
// discontinuity lines that the search follows.
bool follows_discontinuities(node* surface)
{
    for (int depth = 0; depth < 8 && type_of(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    const int t = type_of(surface);
    return t == SWEPT_SURF_nt || t == SPUN_SURF_nt || t == B_SURFACE_nt;
}

interval filled(interval working, interval natural)
{
    return interval{working.low == NULL_DOUBLE ? natural.low : working.low,
                    working.high == NULL_DOUBLE ? natural.high : working.high};
}

bool at_range_end(double parameter, interval range)
{
    const double angular = RES_angular();
    return (range.low != NULL_DOUBLE && std::fabs(parameter - range.low) <= angular) ||
           (range.high != NULL_DOUBLE && std::fabs(parameter - range.high) <= angular);
}

// The discontinuity lines of the surface over its natural ranges, at the
// tolerance that the size `x` of the partner asks; those at an end of the
// working range are left out unless `keep_ends`.
std::vector<discontinuity_line> discontinuity_lines(ISS_stack* stack, node* surface, double x, bool keep_ends)
{
    std::vector<discontinuity_line> lines;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double k = 1.0 / (10.0 * RES_size());
    // A partner of no size cannot set a tolerance: take the plain one.
    const double tolerance = k * x > 0.0 ? 0.01 / (k * x) : 1.0;
    QSU_discontinuity_list list{};
    if (QSU_reg_discontinuities(&list, surface, 0, 2, space.u, space.v, tolerance, 0) != 0) {
        QSU_free_discontinuities(list);
        return lines;
    }
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, stack, surface);
    u = filled(u, space.u);
    v = filled(v, space.v);
    int guard = 0;
    for (const QSU_discontinuity_t* d = list.head; d != nullptr && guard < 10000; d = d->next, ++guard) {
        const bool along_u = d->direction == 1;
        const double value = along_u ? d->start_u : d->start_v;
        if (!keep_ends && at_range_end(value, along_u ? u : v)) continue;
        lines.push_back(discontinuity_line{along_u ? 0 : 1, value, along_u ? v : u});
    }
    QSU_free_discontinuities(list);
    return lines;
}

// The unit direction of the silhouette line on D just on one side of a
// discontinuity through `on_d`: D taken 10 angular precisions back in u
// and in v, where its derivatives are those of the lower side, and the
// silhouette's tangent there, signed as the intersection of the pair in
// the given order. False when D cannot be evaluated there or the
// silhouette has no direction.
bool silhouette_direction(vector* direction, const svec& on_d, node* silhouette, bool silhouette_first)
{
    if (on_d.u == NULL_DOUBLE || on_d.v == NULL_DOUBLE) return false;
    const double back = 10.0 * RES_angular();
    svec side{};
    const int evaluated =
        QSU_svec_at_parms(&side, nullptr, 0, 0, on_d.u - back, on_d.v - back, on_d.surface, false, false);
    if (evaluated != 0 && evaluated != 3) return false;
    side.surface = on_d.surface;
    side.u = on_d.u - back;
    side.v = on_d.v - back;
    svec on_s{silhouette, side.pvec, NULL_DOUBLE, NULL_DOUBLE};
    vector d{};
    const int found = silhouette_first ? QSU_intersection_derivs(&d, nullptr, &on_s, &side, 1)
                                       : QSU_intersection_derivs(&d, nullptr, &side, &on_s, 1);
    if (found != 0 || length(d) <= 0.0) return false;
    *direction = (1.0 / length(d)) * d;
    return true;
}

// The crossings of the surface's discontinuity lines with the silhouette:
// the step along each branch is lengthened where the silhouette line on the
// surface runs against T, and made along the silhouette line itself where T
// fails.
void crossings_with_silhouette(std::vector<found_terminator>* found, ISS_supp_data* supp, node* d, node* silhouette,
                               const discontinuity_line& line, bool silhouette_first)
{
    const double u0 = line.direction == 0 ? line.value : line.across.low;
    const double u1 = line.direction == 0 ? line.value : line.across.high;
    const double v0 = line.direction == 0 ? line.across.low : line.value;
    const double v1 = line.direction == 0 ? line.across.high : line.value;
    if (u0 == NULL_DOUBLE || u1 == NULL_DOUBLE || v0 == NULL_DOUBLE || v1 == NULL_DOUBLE) return;
    const bounded_curve curve = ISS2_bounded_sp_line(u0, v0, u1, v1, d, DS_temporary);
    if (curve.start == nullptr || curve.end == nullptr) return;
    auto* silh = reinterpret_cast<SILH_SURF_s*>(silhouette);
    const ISS_view view{static_cast<unsigned char>(silh->from_infinity ? 1 : 0), silh->eye};
    ISS_silh_point* points = nullptr;
    if (ISS__view_tangency_points(&points, const_cast<cvec*>(curve.start), const_cast<cvec*>(curve.end), d, silhouette,
                                  &view, 0) != 0)
        return;
    int guard = 0;
    for (ISS_silh_point* p = points; p != nullptr && guard < 1000; p = p->next, ++guard) {
        if (p->svec_at == nullptr) continue;
        svec on_d = *p->svec_at;
        svec on_s{silhouette, on_d.pvec, on_d.u, on_d.v};
        if (QSU_parameterise_svec(&on_s) == 2) continue;
        ISS_pvec_pair pair{silhouette_first ? &on_s : &on_d, silhouette_first ? &on_d : &on_s};
        if (already_known(supp, &pair)) continue;
        vector along{};
        const bool have_d = silhouette_direction(&along, on_d, silhouette, silhouette_first);
        vector t{};
        double factor = 1.0;
        bool have_t = tangent_from_svecs(pair.svec_1, pair.svec_2, &t);
        if (have_t && have_d) {
            const double td = dot(t, along);
            if (td < 0.0) factor = 1.0 + td < 0.001 ? 1000.0 : 1.0 / (1.0 + td);
        }
        hvec forward{}, backward{};
        bool stepped = have_t && step_branch_hvec(pair.svec_1, pair.svec_2, t, true, true, factor, &forward) &&
                       step_branch_hvec(pair.svec_1, pair.svec_2, t, false, true, factor, &backward);
        if (!stepped && have_d) {
            t = along;
            stepped = step_branch_hvec(pair.svec_1, pair.svec_2, t, true, true, 1.0, &forward) &&
                      step_branch_hvec(pair.svec_1, pair.svec_2, t, false, true, 1.0, &backward);
        }
        if (!stepped || !branches_kink(forward, backward, t, d, silhouette_first ? 1 : 0, 0.01)) continue;
        found->push_back(found_terminator{*pair.svec_1, *pair.svec_2, forward, backward});
    }
}

// Whether the intersection runs with the spine at the pair's point: T of
// the pair against the spine's derivative at the blend's u there.
bool runs_with_spine(ISS_svec_pair* pair, node* blend, double u)
{
    vector t{};
    if (!tangent_from_svecs(pair->svec_1, pair->svec_2, &t)) return true;
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine;
    cvec at{};
    vector derivatives[2]{};
    if (spine == nullptr || QCU_cvec_at_parm(&at, derivatives, 1, u, spine) > 2) return true;
    return dot(t, derivatives[1]) >= 0.0;
}

// The u interval of the blend searched against its bound: the blend's
// natural u range, narrowed for a between request to the stretch between
// the given points. Across the seam of a periodic blend the stretch runs
// from the start to the end when the intersection runs with the spine at
// the start (at the middle point when one is given), else the other way.
interval bound_search_interval(ISS_stack* stack, node* bound, int caller, ISS_svec_pair* first_pair,
                               ISS_svec_pair* second_pair)
{
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(bound)->blend;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    const interval u = space.u;
    const bool between = caller == ISS_caller_between_pvecs || caller == ISS_caller_between_svecs;
    if (!between || first_pair == nullptr || second_pair == nullptr) return u;
    svec* ends[2]{};
    ISS_svec_pair* pairs[2] = {first_pair, second_pair};
    for (int k = 0; k < 2; ++k)
        ends[k] = pairs[k]->svec_1 != nullptr && pairs[k]->svec_1->surface == bound ? pairs[k]->svec_1
                                                                                    : pairs[k]->svec_2;
    if (ends[0] == nullptr || ends[1] == nullptr) return u;
    if (length(ends[0]->pvec - ends[1]->pvec) <= RES_linear()) return u;
    double a = NULL_DOUBLE, b = NULL_DOUBLE;
    if (!blend_u_at(&a, blend, ends[0]->pvec) || !blend_u_at(&b, blend, ends[1]->pvec)) return u;
    if (space.u_start != QSU_periodic || interval_is_null(u) || u.high == NULL_DOUBLE)
        return interval{std::fmin(a, b), std::fmax(a, b)};
    // The direction is judged at the middle point of the request when it
    // has one.
    ISS_svec_pair via{};
    ISS_svec_pair* judged = first_pair;
    double at = a;
    const ISS_frame* frame = stack != nullptr ? stack->top : nullptr;
    if (frame != nullptr && frame->via_pair != nullptr && frame->via_pair->svec_1 != nullptr &&
        frame->via_pair->svec_2 != nullptr) {
        via = ISS_svec_pair{frame->via_pair->svec_1, frame->via_pair->svec_2, nullptr, 0};
        svec* on_bound = via.svec_1->surface == bound ? via.svec_1 : via.svec_2;
        double m = NULL_DOUBLE;
        if (blend_u_at(&m, blend, on_bound->pvec)) {
            judged = &via;
            at = m;
        }
    }
    const double period = u.high - u.low;
    // A periodic range of no length cannot carry the stretch across its
    // seam: the stretch is taken between the points as they stand.
    if (!(period > 0.0)) return interval{std::fmin(a, b), std::fmax(a, b)};
    double from = a, to = b;
    if (!runs_with_spine(judged, blend, at)) std::swap(from, to);
    // Whole periods in one step: a period tiny against the gap would
    // otherwise take without end.
    if (to < from - period) to += period * std::floor((from - to) / period);
    while (to < from) to += period;
    return interval{from, to};
}

// Whether a terminator of the list already stands at the point.
bool listed(ISS_terminator* list, vector point)
{
    int guard = 0;
    for (ISS_terminator* t = list; t != nullptr && guard < 100000; t = t->next, ++guard)
        if (t->svec_1 != nullptr && length(t->svec_1->pvec - point) <= RES_linear()) return true;
    return false;
}

int list_length(ISS_terminator* list)
{
    int n = 0;
    for (ISS_terminator* t = list; t != nullptr && n < 100000; t = t->next) ++n;
    return n;
}

}  // namespace

bool ISS1__discontinuity_terminators(ISS_given_data* given_data, ISS_supp_data* terminators, ISS_stack* stack,
                                     node* surface_1, node* surface_2, box b, ISS_svec_pair* first_pair,
                                     ISS_svec_pair* second_pair)
{
    if (given_data == nullptr || surface_1 == nullptr || surface_2 == nullptr) return false;
    const int caller = stack != nullptr && stack->top != nullptr ? stack->top->caller : ISS_caller_whole;
    const bool at_given = caller == ISS_caller_at_pvec || caller == ISS_caller_between_svecs;
    std::vector<found_terminator> found;
    {
        DS_temp_scope search;
        // Surface 2's lines against surface 1 first, then surface 1's
        // against surface 2.
        node* surfaces[2] = {surface_2, surface_1};
        node* partners[2] = {surface_1, surface_2};
        for (int k = 0; k < 2; ++k) {
            node* d = surfaces[k];
            node* other = partners[k];
            if (!follows_discontinuities(d)) continue;
            const bool other_first = k == 0;
            if (type_of(other) == BLEND_BOUND_nt) {
                node* blend = reinterpret_cast<BLEND_BOUND_s*>(other)->blend;
                if (type_of(blend) != BLENDED_EDGE_nt || reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine == nullptr)
                    continue;
                const double x = std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(blend)->range[0]);
                const interval u = bound_search_interval(stack, other, caller, first_pair, second_pair);
                for (const discontinuity_line& line : discontinuity_lines(stack, d, x, at_given)) {
                    DS_temp_scope per_curve;
                    node* curve = CNS_extracted_curve(d, line.direction, line.value, false, false, DS_temporary);
                    if (curve == nullptr) continue;
                    crossings_with_bound(&found, terminators, d, other, curve, b, interval_is_null(u) ? nullptr : &u,
                                         true, other_first);
                }
            } else if (type_of(other) == SILH_SURF_nt) {
                for (const discontinuity_line& line : discontinuity_lines(stack, d, 0.1, false)) {
                    DS_temp_scope per_curve;
                    crossings_with_silhouette(&found, terminators, d, other, line, other_first);
                }
            }
        }
        // The given points of point and between requests, where a blend
        // bound meets a surface that may kink.
        const bool kink_pair = (type_of(surface_1) == BLEND_BOUND_nt && surface_may_kink(surface_2)) ||
                               (type_of(surface_2) == BLEND_BOUND_nt && surface_may_kink(surface_1));
        if (kink_pair) {
            for (ISS_svec_pair* pair : {first_pair, second_pair}) {
                if (pair == nullptr || pair->svec_1 == nullptr || pair->svec_2 == nullptr) continue;
                if (listed(given_data->known_terminators, pair->svec_1->pvec)) continue;
                ISS_terminator made{};
                ISS_terminator* listed_ones = given_data->known_terminators;
                if (!point_at_discontinuity(&made, terminators, pair->svec_1, pair->svec_2, listed_ones)) continue;
                found.push_back(found_terminator{*made.svec_1, *made.svec_2, made.branches[0], made.branches[1]});
            }
        }
    }
    // The terminators outlive the search: made after its temporaries are gone.
    const int before = list_length(given_data->known_terminators);
    for (const found_terminator& f : found) {
        if (listed(given_data->known_terminators, f.svec_1.pvec)) continue;
        auto* branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * 2, 2, nullptr));
        branches[0] = f.forward;
        branches[1] = f.backward;
        auto* terminator = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
        *terminator = ISS_terminator{QCU_new_svec(f.svec_1.surface, f.svec_1.pvec, f.svec_1.u, f.svec_1.v),
                                     QCU_new_svec(f.svec_2.surface, f.svec_2.pvec, f.svec_2.u, f.svec_2.v), branches, 2,
                                     nullptr};
        ISS_add_terminator_to_list(&given_data->known_terminators, terminator);
    }
    return list_length(given_data->known_terminators) > before;
}

