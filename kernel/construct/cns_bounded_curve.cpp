// Bounded curves: the kernel's name for a piece of a curve, the cvecs at
// which it starts and ends, and the bounded curve covering a whole curve of
// any kind, with the small enquiries on swept and spun surfaces built on it.
//
// Invariants: a bounded curve made here runs along its curve's sense (for
// sense '-' the start carries the higher parameter); a closed curve bounded
// whole gives two distinct cvecs with equal contents; nothing here owns or
// allocates the cvecs.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Finds the two end cvecs of a whole curve by switching on its node type, then answers two
// questions about swept and spun surfaces with the same routine. The caller supplies both cvec
// buffers. CNS_bound_whole_curve names them low and high by the curve's sense, and the helpers
// fill them by parameter, so most need not look at the sense themselves. A silhouette without
// limits calls back into the dispatcher for its spine, under a depth guard. Some paths return
// without writing the buffers, so a caller that must notice this has to initialise them first.
constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BOUND_WHOLE_CURVE";
constexpr const char* routine_name = "CNS_bound_whole_curve";

// The field is found by name at run time, so one routine serves every curve type; a type without a
// sense field counts as '+'.
char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Compares squared lengths, which saves a root; differences below RES_small are zeroed before
// squaring.
bool within_linear(vector p, vector q)
{
    const double dx = snapped(p.x - q.x), dy = snapped(p.y - q.y), dz = snapped(p.z - q.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

// Accepts null, so callers can pass an absent limit straight in; a true answer is what permits
// reading element 0 of the hvec array.
bool has_hvec(const LIMIT_s* limit) { return limit != nullptr && DS_variable_length(limit) >= 1; }

void point_at(cvec* out, node* curve, double t) { QCU_cvec_at_parm(out, nullptr, 0, t, curve); }

void bound_line(cvec* start, cvec* end, cvec* low, cvec* high, node* curve)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    // The call is given start and end in curve order, while the adjustments below work on low and
    // high, which are the same two buffers under other names.
    const int clipped = CNS_boxed_curve({start, end, curve, RES_size_box(), nullptr, 1});
    if (clipped == 0) return;
    if (clipped == 3) {
        // This branch relies on the call having filled both cvecs. Each end moves outwards by one
        // direction vector and its parameter by 1, so two ends both at t = 5 become 4 and 6.
        QCU_set_cvec(low, curve, low->pvec - line->direction, low->t - 1.0);
        QCU_set_cvec(high, curve, high->pvec + line->direction, high->t + 1.0);
        return;
    }
    // Any other code falls back to the unit piece from the line's base point, t = 0 to t = 1,
    // overwriting whatever the buffers held.
    QCU_set_cvec(low, curve, line->pvec, 0.0);
    QCU_set_cvec(high, curve, line->pvec + line->direction, 1.0);
}

void bound_intersection(cvec* low, cvec* high, node* curve)
{
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    // The chart is made when it can be; the interval needs it only for a
    // limit without its parameter (and then raises its own failure).
    QCU_ensure_chart(intersection);
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, intersection);
    const LIMIT_s* start = intersection->start;
    const LIMIT_s* end = intersection->end;
    // Received limits without their hvec leave the buffers as they were. An
    // "H" start is the one limit of a closed curve: it needs no end limit.
    if (!has_hvec(start)) return;
    const vector s = GDS_hvecs(const_cast<LIMIT_s*>(start)->hvec)[0].pvec;
    if (start->type == 'H') {
        // Both ends take range.low as well as the same point, so their contents are equal;
        // range.high is not used here.
        QCU_set_cvec(low, curve, s, range.low);
        QCU_set_cvec(high, curve, s, range.low);
        return;
    }
    if (!has_hvec(end)) return;
    const vector e = GDS_hvecs(const_cast<LIMIT_s*>(end)->hvec)[0].pvec;
    QCU_set_cvec(low, curve, s, range.low);
    // Two 'T' limits within linear tolerance share the start's exact position, so the ends meet
    // without a gap, yet the parameters still differ (range.low and range.high).
    if (start->type == 'T' && end->type == 'T' && within_linear(s, e))
        QCU_set_cvec(high, curve, s, range.high);
    else
        QCU_set_cvec(high, curve, e, range.high);
}

void bound_silhouette(cvec* low, cvec* high, node* curve)
{
    const auto* silhouette = reinterpret_cast<const SILHOUETTE_s*>(curve);
    if (silhouette->start != nullptr) {
        // Both limits are tested before either buffer is written, so a missing one cannot leave a
        // half-filled pair.
        if (!has_hvec(silhouette->start) || !has_hvec(silhouette->end)) return;
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        QCU_set_cvec(low, curve, GDS_hvecs(silhouette->start->hvec)[0].pvec, space.range.low);
        QCU_set_cvec(high, curve, GDS_hvecs(silhouette->end->hvec)[0].pvec, space.range.high);
        return;
    }
    if (silhouette->surface != nullptr && DS_node_type(silhouette->surface) == TORUS_nt) {
        point_at(low, curve, 0.0);
        *high = *low;
        return;
    }
    // A spine may itself be derived geometry: the chain is followed only so
    // deep.
    QSU_depth_guard depth;
    if (!depth.entered) return;
    cvec spine_start{}, spine_end{};
    CNS_bound_whole_curve(&spine_start, &spine_end, CNS_spine(silhouette->surface));
    // A spine of sense '-' comes back with its higher parameter at the start, for example 1 then
    // 0; min and max restore the rising order that low and high expect.
    point_at(low, curve, std::min(spine_start.t, spine_end.t));
    point_at(high, curve, std::max(spine_start.t, spine_end.t));
}

void bound_parametric(cvec* low, cvec* high, node* curve)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    point_at(low, curve, space.range.low);
    // Copying low, not evaluating at range.high, makes the two ends identical, parameter included.
    // Both codes must be 0 for this.
    if (QCU_classify_curve(curve) == 0 && space.start == 0)
        *high = *low;
    else
        point_at(high, curve, space.range.high);
}

void bound_sp_curve(cvec* low, cvec* high, node* curve)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    const cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};
    // Status 4 clears both ends, here and at the high end below, so a failure at one end also
    // discards a good point at the other and the caller sees null curves.
    if (QCU_cvec_at_parm(low, nullptr, 0, space.range.low, curve) == 4) {
        *low = null_cvec;
        *high = null_cvec;
        return;
    }
    if (space.start == 0) {
        *high = *low;
        return;
    }
    if (QCU_cvec_at_parm(high, nullptr, 0, space.range.high, curve) == 4) {
        *low = null_cvec;
        *high = null_cvec;
    }
}

}  // namespace

// The result refers to the caller's cvecs, so they must outlive it.
bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end) { return {start, end}; }

tol_bounded_curve* CNS_tol_bcurve_of_tol_cvecs(tol_bounded_curve* out, tol_cvec* start, tol_cvec* end,
                                               double mid_tol)
{
    out->start = start;
    out->end = end;
    out->mid_tol = mid_tol;
    return out;
}

bounded_curve CNS_bound_whole_curve(cvec* start, cvec* end, node* curve)
{
    if (curve == nullptr) ERR_report(module_name, file_label, routine_name, ERR_exception, 0, "curve is null");
    // For sense '-' the names swap: a line given the unit piece then has t = 1 in start and t = 0
    // in end.
    cvec* low = sense_of(curve) == '+' ? start : end;
    cvec* high = low == start ? end : start;
    switch (DS_node_type(curve)) {
    case LINE_nt: bound_line(start, end, low, high, curve); break;
    case CIRCLE_nt: {
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
        // The point at t = 0 lies on the x axis, and the copy gives both ends t = 0. The
        // parameters therefore do not span a full turn, and end.t - start.t is 0.
        QCU_set_cvec(low, curve, circle->centre + circle->radius * circle->x_axis, 0.0);
        *high = *low;
        break;
    }
    case ELLIPSE_nt: {
        const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
        QCU_set_cvec(low, curve, ellipse->centre + ellipse->major_radius * ellipse->x_axis, 0.0);
        *high = *low;
        break;
    }
    case PARACURVE_nt: {
        const auto* paracurve = reinterpret_cast<const PARACURVE_s*>(curve);
        const BEZIER_CURVE_s* bezier = paracurve->cpc == nullptr ? nullptr : paracurve->cpc->bezier;
        // The segment index is received data: it must name a held segment.
        if (bezier == nullptr || paracurve->seg < 0 || paracurve->seg >= DS_variable_length(bezier)) break;
        node* tree = bezier->segment[paracurve->seg];
        vector first, last;
        QCU_segment_tree_start_point(&first, tree, bezier->vertex_dimension);
        QCU_segment_tree_end_point(&last, tree, bezier->vertex_dimension, bezier->order);
        QCU_set_cvec(low, curve, first, 0.0);
        QCU_set_cvec(high, curve, last, 1.0);
        break;
    }
    case CPC_nt: {
        const BEZIER_CURVE_s* bezier = reinterpret_cast<const CPC_s*>(curve)->bezier;
        if (bezier == nullptr) break;
        // The smaller of the stated and held counts keeps the index count - 1 inside the segment
        // array.
        const int count = std::min<int>(bezier->segment_count, DS_variable_length(bezier));
        if (count < 1) break;
        vector first, last;
        QCU_segment_tree_start_point(&first, bezier->segment[0], bezier->vertex_dimension);
        QCU_segment_tree_end_point(&last, bezier->segment[count - 1], bezier->vertex_dimension, bezier->order);
        QCU_set_cvec(low, curve, first, 0.0);
        // Each segment takes one unit of parameter, so four segments run from 0 to 4.
        QCU_set_cvec(high, curve, last, bezier->segment_count);
        break;
    }
    case INTERSECTION_nt: bound_intersection(low, high, curve); break;
    case SILHOUETTE_nt: bound_silhouette(low, high, curve); break;
    case TRIMMED_CURVE_nt:
        if (sense_of(curve) == '-')
            ERR_report(module_name, file_label, routine_name, ERR_mild_internal, 0, "not supported for -ve sense tc's");
        QCU_trimmed_curve_bcurve(low, high, reinterpret_cast<TRIMMED_CURVE_s*>(curve));
        break;
    case PE_CURVE_nt:
    case B_CURVE_nt: bound_parametric(low, high, curve); break;
    case SP_CURVE_nt: bound_sp_curve(low, high, curve); break;
    default: break;
    }
    return CNS_bcurve_of_cvecs(start, end);
}

// True when the sweep direction is parallel to the normal of the section's plane, in either
// direction; a section that is not planar gives false.
bool CNS_sweep_normal_to_profile(const SWEPT_SURF_s* swept)
{
    cvec start{}, end{};
    const bounded_curve section = CNS_bound_whole_curve(&start, &end, swept->section);
    vector point{}, normal{};
    if (!REN_curve_is_planar(&point, &normal, &section)) return false;
    const vector s{snapped(swept->sweep.x), snapped(swept->sweep.y), snapped(swept->sweep.z)};
    const double precision_squared = RES_angular_squared();
    if (!vector_is_null(normal)) {
        const vector n{snapped(normal.x), snapped(normal.y), snapped(normal.z)};
        const vector c0 = cross(n, s);
        const vector c{snapped(c0.x), snapped(c0.y), snapped(c0.z)};
        // The cross product vanishes for parallel vectors: n = (0,0,-1) and s = (0,0,1) give 0 and
        // pass. The test is not scaled by the lengths of n and s.
        return dot(c, c) <= precision_squared;
    }
    // With a null normal there is no plane to compare, so the chord between the section's ends
    // must be perpendicular to the sweep instead.
    const vector d0 = end.pvec - start.pvec;
    const vector d{snapped(d0.x), snapped(d0.y), snapped(d0.z)};
    const double along = dot(d, s);
    // Scaling by both squared lengths makes this a test of angle. With s = (0,0,1), the chord
    // (2,0,0) gives 0 and passes, while (1,0,1) gives 1 against twice the squared tolerance and
    // fails.
    return along * along <= precision_squared * dot(d, d) * dot(s, s);
}

bounded_curve CNS_spun_profile_bcurve(cvec* start, cvec* end, const SPUN_SURF_s* spun)
{
    // A null curve marks an end as not yet found; this must be set before evaluate runs, since it
    // returns early on a missing parameter.
    start->curve = nullptr;
    end->curve = nullptr;
    const auto evaluate = [&](cvec* out, double t) {
        if (t == NULL_DOUBLE) return;
        const int status = QCU_cvec_at_parm(out, nullptr, 0, t, spun->profile);
        // The evaluation may have written the cvec before reporting 3 or 4, so the mark is put
        // back.
        if (status == 3 || status == 4) out->curve = nullptr;
    };
    evaluate(start, spun->start_param);
    evaluate(end, spun->end_param);
    const bool have_start = start->curve != nullptr;
    const bool have_end = end->curve != nullptr;
    if (!have_start && !have_end) return CNS_bound_whole_curve(start, end, spun->profile);
    if (have_start && !have_end) {
        // The scratch cvec takes the end that is already known, so bounding the whole profile does
        // not overwrite it. With start_param 0.5 and no end_param, start stays at 0.5 and end
        // comes from the whole profile.
        cvec scratch{};
        CNS_bound_whole_curve(&scratch, end, spun->profile);
    } else if (!have_start && have_end) {
        cvec scratch{};
        CNS_bound_whole_curve(start, &scratch, spun->profile);
    }
    return CNS_bcurve_of_cvecs(start, end);
}

