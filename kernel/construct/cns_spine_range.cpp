// The usable run of a rolling-ball blend's spine. Beyond some point of an
// intersection spine the ball is wider than the spine's radius of curvature
// (the blend folds through itself) or a contact leaves a side blend; the
// run about a help point (or between given parameters) is found on the
// spine's chart, each end is narrowed by four halvings of its chart
// interval, and a copy of the spine is cut to it.
//
// Invariants:
//  - the chart's count is checked against its hvec array before any index
//    is formed, and every index used lies in [0, count - 1] (on a closed
//    chart the last hvec repeats the first, and indices wrap over the
//    distinct ones);
//  - the validity of each chart hvec is worked out at most once per call;
//  - the spine and the blend are never changed: the new spine is a copy of
//    the caller's permanence, and a copy that does not run between the
//    wanted points is deleted before false is answered;
//  - every walk over the chart is bounded by its count.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// The hvecs that the chart's array holds of those its count claims: -1
// when the count is below 1 or beyond the array.
int held_count(const CHART_s* chart)
{
    if (chart == nullptr) return -1;
    const int count = chart->chart_count;
    if (count < 1 || count > DS_variable_length(chart)) return -1;
    return count;
}

// The spine of a blend, its chart and the shape of its parameter space.
struct charted_spine {
    INTERSECTION_s* spine = nullptr;
    CHART_s* chart = nullptr;
    int count = 0;        // hvecs of the chart
    int ring = 0;         // distinct hvecs: on a closed chart the last repeats the first
    bool periodic = false;
    double period = 0.0;
    interval natural{NULL_DOUBLE, NULL_DOUBLE};
};

bool chart_spine(charted_spine* out, INTERSECTION_s* spine)
{
    out->spine = spine;
    out->chart = QCU_ensure_chart(spine);
    out->count = held_count(out->chart);
    if (out->count < 1) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, reinterpret_cast<node*>(spine));
    out->natural = space.range;
    out->periodic = space.start == 0 && space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE &&
                    space.range.high - space.range.low > RES_angular();
    out->period = out->periodic ? space.range.high - space.range.low : 0.0;
    const hvec* h = GDS_hvecs(out->chart->hvec);
    out->ring = out->count;
    if (out->periodic && out->count > 1 &&
        distance_between(h[0].pvec, h[out->count - 1].pvec) <= RES_linear())
        --out->ring;
    return true;
}

// The index an offset from `base` comes to on the chart (wrapped over the
// ring of a periodic spine), and the parameter it has, raised or lowered by
// a period for each wrap, so that parameters rise with the offset.
int index_at(const charted_spine& s, int k)
{
    if (!s.periodic) return std::clamp(k, 0, s.count - 1);
    const int m = ((k % s.ring) + s.ring) % s.ring;
    return m;
}

double parameter_at(const charted_spine& s, int k)
{
    const double t = QCU_chart_index_to_parameter(index_at(s, k), s.chart);
    if (!s.periodic || t == NULL_DOUBLE) return t;
    const int wraps = k >= 0 ? k / s.ring : -((-k + s.ring - 1) / s.ring);
    return t + wraps * s.period;
}

// The chart index of t: that of the hvec it falls on, else the next one
// up; -1 past the last hvec of an open spine (a periodic one wraps to 0).
int index_of_parameter(const charted_spine& s, double t)
{
    double offset = 0.0;
    int i = QCU_chart_parameter_to_index(&offset, t, s.chart);
    if (offset == NULL_DOUBLE) return -1;
    i = std::clamp(i, 0, s.count - 1);
    if (std::fabs(offset) <= RES_angular() || offset < 0.0) return index_at(s, i);
    if (i + 1 <= s.count - 1) return index_at(s, i + 1);
    return s.periodic ? 0 : -1;
}

// Validity of the blend at each chart hvec, worked out once.
class validity_at_hvecs {
public:
    validity_at_hvecs(BLENDED_EDGE_s* blend, const charted_spine& s, bool contact_test)
        : blend_(blend), spine_(s), contact_test_(contact_test), known_(static_cast<size_t>(s.count), -1)
    {
    }
    bool at(int k)
    {
        const int i = index_at(spine_, k);
        signed char& known = known_[static_cast<size_t>(i)];
        if (known < 0)
            known = blend_valid_at_parm(blend_, QCU_chart_index_to_parameter(i, spine_.chart), i, contact_test_) ? 1
                                                                                                                 : 0;
        return known == 1;
    }
    bool at_parameter(double t)
    {
        if (spine_.periodic) RES_pull_parm_into_zeroth(t, spine_.natural.low, spine_.period);
        return blend_valid_at_parm(blend_, t, NULL_INT, contact_test_);
    }

private:
    BLENDED_EDGE_s* blend_;
    const charted_spine& spine_;
    bool contact_test_;
    std::vector<signed char> known_;
};

// Four halvings of [valid, invalid], keeping the half whose ends differ in
// validity; the valid end is answered.
double narrowed_end(validity_at_hvecs& valid, double valid_end, double invalid_end)
{
    for (int halving = 0; halving < 4; ++halving) {
        if (std::fabs(valid_end - invalid_end) <= RES_angular()) break;
        const double middle = 0.5 * (valid_end + invalid_end);
        if (valid.at_parameter(middle)) valid_end = middle;
        else invalid_end = middle;
    }
    return valid_end;
}

// Which of the spine's surfaces carries the side surface: itself or an
// offset of it; else the side's own index.
int spine_surface_of_side(const INTERSECTION_s* spine, node* side, int i)
{
    for (int k = 0; k < 2; ++k) {
        node* s = spine->surface[k];
        if (s == side) return k;
        if (s != nullptr && DS_node_type(s) == OFFSET_SURF_nt && reinterpret_cast<OFFSET_SURF_s*>(s)->surface == side)
            return k;
    }
    return i;
}

// The contact test of one side blend at spine parameter t of the blend.
bool side_blend_regular(BLENDED_EDGE_s* blend, int i, double t, int index)
{
    node* side = blend->surface[i];
    double w = NULL_DOUBLE;
    interval cross{NULL_DOUBLE, NULL_DOUBLE};
    node* spine = blend->spine;
    charted_spine s;
    if (spine != nullptr && DS_node_type(spine) == INTERSECTION_nt &&
        chart_spine(&s, reinterpret_cast<INTERSECTION_s*>(spine))) {
        const int k = spine_surface_of_side(s.spine, side, i);
        double offset = 0.0;
        int at = QCU_chart_parameter_to_index(&offset, t, s.chart);
        if (offset != NULL_DOUBLE) {
            at = std::clamp(at, 0, s.count - 1);
            const int from = std::fabs(offset) <= RES_angular() ? at - 1 : at;
            for (int j = from; j <= at + 1; ++j) {
                if (!s.periodic && (j < 0 || j > s.count - 1)) continue;
                const int idx = index_at(s, j);
                const hvec& h = GDS_hvecs(s.chart->hvec)[idx];
                svec on_side{side, h.pvec, h.u[k], h.v[k]};
                if (QSU_parameterise_svec(&on_side) == 2 || on_side.v == NULL_DOUBLE) continue;
                cross.low = cross.low == NULL_DOUBLE ? on_side.v : std::min(cross.low, on_side.v);
                cross.high = cross.high == NULL_DOUBLE ? on_side.v : std::max(cross.high, on_side.v);
                if (idx == index) w = on_side.u;
            }
        }
    }
    if (w == NULL_DOUBLE && spine != nullptr) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, spine) != 4) {
            svec on_side{};
            if (QCS_svec_from_cvec(&on_side, side, &at) == 0) w = on_side.u;
        }
    }
    if (w == NULL_DOUBLE) return false;
    const double eps = RES_angular();
    if (cross.low != NULL_DOUBLE) {
        if (cross.low < -eps && cross.high <= eps) cross.high = 0.0;
        if (cross.high > 1.0 + eps && cross.low >= 1.0 - eps) cross.low = 1.0;
    }
    return QSU_blend_regular_at(side, w, NULL_INT, true, cross.low == NULL_DOUBLE ? nullptr : &cross);
}

// The spine evaluated at t (a periodic parameter beyond the natural end is
// evaluated a period back and keeps its own value): true when found.
bool spine_cvec(cvec* out, const charted_spine& s, double t)
{
    double at = t;
    if (s.periodic) RES_pull_parm_into_zeroth(at, s.natural.low, s.period);
    if (QCU_cvec_at_parm(out, nullptr, 0, at, reinterpret_cast<node*>(s.spine)) == 4) return false;
    out->curve = reinterpret_cast<node*>(s.spine);
    out->t = t;
    return true;
}

}  // namespace

bool blend_valid_at_parm(BLENDED_EDGE_s* blend, double t, int index, bool contact_test)
{
    if (blend == nullptr || t == NULL_DOUBLE) return false;
    if (!contact_test) return QSU_blend_regular_at(reinterpret_cast<node*>(blend), t, index, false, nullptr);
    for (int i = 0; i < 2; ++i) {
        node* side = blend->surface[i];
        if (side == nullptr || DS_node_type(side) != BLENDED_EDGE_nt) continue;
        if (!side_blend_regular(blend, i, t, index)) return false;
    }
    return true;
}

bool spine_range(node** new_spine, bool* nothing_to_cut, BLENDED_EDGE_s* blend, vector help_point, double start,
                 double end, bool contact_test, int permanence)
{
    *new_spine = nullptr;
    *nothing_to_cut = false;
    node* curve = blend == nullptr ? nullptr : blend->spine;
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) {
        *nothing_to_cut = true;
        return false;
    }
    charted_spine s;
    if (!chart_spine(&s, reinterpret_cast<INTERSECTION_s*>(curve))) return false;
    const bool given = start != NULL_DOUBLE;
    if (given && end == NULL_DOUBLE) return false;
    if (given && s.periodic) {
        RES_pull_parm_into_zeroth(start, s.natural.low, s.period);
        RES_pull_parm_into_zeroth(end, s.natural.low, s.period);
    }
    validity_at_hvecs valid(blend, s, contact_test);

    // The starting index, and the run's offsets from it.
    int base = 0;
    int low = 0, high = 0;
    if (given) {
        const int from = index_of_parameter(s, start);
        const int to = index_of_parameter(s, end);
        if (from < 0 || to < 0 || !valid.at(from) || !valid.at(to)) return false;
        base = from;
        high = to - from;
        if (high < 0) {
            if (!s.periodic) return false;
            high += s.ring;
        }
    } else {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, curve, help_point);
        cvec relaxed{curve, null_vector, NULL_DOUBLE};
        int code = REL_cu_fail;
        if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) return false;
        if (relaxed.t == NULL_DOUBLE) {
            relaxed.curve = curve;
            QCU_parameterise_cvec(&relaxed, 1);
        }
        double t = relaxed.t;
        if (t == NULL_DOUBLE) return false;
        if (s.periodic) RES_pull_parm_into_zeroth(t, s.natural.low, s.period);
        const bool on_blend =
            std::fabs(distance_between(help_point, relaxed.pvec) - std::fabs(blend->range[0])) <= RES_linear() &&
            blend_valid_at_parm(blend, t, NULL_INT, contact_test);
        int at = index_of_parameter(s, t);
        if (at < 0) at = s.count - 1;
        const int top = s.periodic ? s.ring - 1 : s.count - 1;
        if (valid.at(at)) {
            base = at;
        } else {
            int below = -1, above = -1;
            if (!on_blend)
                for (int k = at - 1; k >= 0; --k)
                    if (valid.at(k)) {
                        below = k;
                        break;
                    }
            if (on_blend) {
                if (at + 1 <= top && valid.at(at + 1)) above = at + 1;
            } else {
                for (int k = at + 1; k <= top; ++k)
                    if (valid.at(k)) {
                        above = k;
                        break;
                    }
            }
            if (below < 0 && above < 0) return false;
            // A chart index is no curve parameter: the two candidates are
            // compared by the parameters of their hvecs, the upper on a tie
            // (within the angular precision).
            if (below >= 0 && above >= 0)
                base = std::fabs(parameter_at(s, above) - t) <= std::fabs(parameter_at(s, below) - t) + RES_angular()
                           ? above
                           : below;
            else
                base = above >= 0 ? above : below;
        }
    }

    // Widen the run both ways to the first invalid hvec (a neighbour already
    // found invalid stops it at once).
    const int limit = s.periodic ? s.ring : s.count;
    if (s.periodic) {
        while (high - low + 1 < limit && valid.at(base + low - 1)) --low;
        while (high - low + 1 < limit && valid.at(base + high + 1)) ++high;
        if (high - low + 1 >= limit) {
            *nothing_to_cut = true;
            return false;
        }
    } else {
        while (base + low - 1 >= 0 && valid.at(base + low - 1)) --low;
        while (base + high + 1 <= s.count - 1 && valid.at(base + high + 1)) ++high;
        if (base + low == 0 && base + high == s.count - 1) {
            *nothing_to_cut = true;
            return false;
        }
    }
    const bool wrapped = s.periodic && base + low < 0;

    // Bracket and narrow each end.
    double new_start, new_end;
    if (!s.periodic && base + low == 0)
        new_start = s.natural.low != NULL_DOUBLE ? s.natural.low : parameter_at(s, 0);
    else
        new_start = narrowed_end(valid, parameter_at(s, base + low), parameter_at(s, base + low - 1));
    if (!s.periodic && base + high == s.count - 1)
        new_end = s.natural.high != NULL_DOUBLE ? s.natural.high : parameter_at(s, s.count - 1);
    else
        new_end = narrowed_end(valid, parameter_at(s, base + high), parameter_at(s, base + high + 1));
    if (new_start == NULL_DOUBLE || new_end == NULL_DOUBLE) return false;
    if (s.periodic) {
        RES_pull_parm_into_zeroth(new_start, s.natural.low, s.period);
        RES_pull_parm_into_zeroth(new_end, s.natural.low, s.period);
        if (new_end < new_start) new_end += s.period;
    }

    if (given) {
        if (s.periodic) {
            if (start > end) end += s.period;
            if (new_start > end) new_start -= s.period;
            if (start > new_end) new_end += s.period;
        }
        if (new_start > start + RES_angular() || new_end < end - RES_angular()) return false;
    }

    cvec from{}, to{};
    if (!spine_cvec(&from, s, new_start) || !spine_cvec(&to, s, new_end)) return false;
    if (!cut_spine(new_spine, &from, &to, wrapped, permanence)) {
        *new_spine = nullptr;
        return false;
    }
    return true;
}

bool CNS_blend_spine_range(node** new_spine, node* surface, vector help_point, double start, double end,
                           int permanence)
{
    *new_spine = nullptr;
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt) return false;
    bool nothing_to_cut = false;
    return spine_range(new_spine, &nothing_to_cut, reinterpret_cast<BLENDED_EDGE_s*>(surface), help_point, start,
                       end, false, permanence);
}

bool cut_spine(node** new_spine, cvec* start, cvec* end, bool wrapped, int permanence)
{
    *new_spine = nullptr;
    node* spine = start->curve;
    if (spine == nullptr || DS_node_type(spine) != INTERSECTION_nt) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    const bool periodic = space.start == 0 && space.range.low != NULL_DOUBLE && space.range.high != NULL_DOUBLE;

    cvec whole_start{}, whole_end{};
    CNS_bound_whole_curve(&whole_start, &whole_end, spine);
    box within{};
    if (QCU_box(&within, &whole_start, &whole_end, false) != 0) within = RES_size_box();

    cvec from = *start, to = *end;
    from.curve = to.curve = spine;
    if (from.t == NULL_DOUBLE) QCU_parameterise_cvec(&from, 1);
    if (to.t == NULL_DOUBLE) QCU_parameterise_cvec(&to, 1);
    if (from.t == NULL_DOUBLE || to.t == NULL_DOUBLE) return false;
    if (periodic && to.t < from.t - RES_angular()) {
        cvec& moved = wrapped ? from : to;
        const double natural = wrapped ? space.range.low : space.range.high;
        if (QCU_cvec_at_parm(&moved, nullptr, 0, natural, spine) == 4) return false;
        moved.curve = spine;
    }

    auto* copy = reinterpret_cast<INTERSECTION_s*>(GDS_plagiarize(spine, permanence));
    node* made = reinterpret_cast<node*>(copy);
    cvec on_copy_start = from, on_copy_end = to;
    on_copy_start.curve = on_copy_end.curve = made;
    // A piece that runs past the natural end of a closed spine crosses its
    // seam: the copy's seam is moved half a period away from the piece's
    // middle, and the ends are found afresh on the rotated chart.
    if (periodic && to.t > space.range.high + RES_angular()) {
        double middle = 0.5 * (from.t + to.t);
        RES_pull_parm_into_zeroth(middle, space.range.low, space.range.high - space.range.low);
        cvec centre{};
        if (QCU_cvec_at_parm(&centre, nullptr, 0, middle, made) == 4 ||
            !CNS__rotate_chart(copy, &centre, space.range.low, space.range.high)) {
            GDS_delete_node(made);
            return false;
        }
        on_copy_start.t = on_copy_end.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&on_copy_start, 1);
        QCU_parameterise_cvec(&on_copy_end, 1);
    }
    const int trimmed = CNS_trim_intersection_chart(copy, &on_copy_start, &on_copy_end, 1);
    if (trimmed == 3) {
        node* piece = nullptr;
        const bool reversed = copy->sense == '-';
        const bool found = trim_spine(&piece, reversed ? to.pvec : from.pvec, reversed ? from.pvec : to.pvec, made);
        GDS_delete_node(made);
        made = found ? piece : nullptr;
    } else {
        MAR_extend_intersection(copy, within, 0, 0, &from.pvec, &to.pvec);
    }
    if (made == nullptr) return false;

    // The new spine must run from the start point to the end point (its
    // natural ends taken along its sense).
    cvec made_start{made, null_vector, NULL_DOUBLE}, made_end{made, null_vector, NULL_DOUBLE};
    CNS_bound_whole_curve(&made_start, &made_end, made);
    const bool reversed = DS_node_type(made) == INTERSECTION_nt && reinterpret_cast<INTERSECTION_s*>(made)->sense == '-';
    const vector wanted_start = reversed ? to.pvec : from.pvec;
    const vector wanted_end = reversed ? from.pvec : to.pvec;
    const bool runs_between = !vector_is_null(made_start.pvec) && !vector_is_null(made_end.pvec) &&
                              distance_between(made_start.pvec, wanted_start) <= RES_linear() &&
                              distance_between(made_end.pvec, wanted_end) <= RES_linear();
    if (!runs_between) {
        GDS_delete_node(made);
        return false;
    }
    *new_spine = made;
    return true;
}

bool spine_leaves_spine(node* first, node* second)
{
    if (first == nullptr || second == nullptr) return false;
    QCU_p_space_class one{}, two{};
    QCU_classify_p_space(&one, first);
    if (one.start == 0) return false;
    QCU_classify_p_space(&two, second);
    if (two.start == 0) return true;
    for (const double t : {two.range.low, two.range.high}) {
        if (t == NULL_DOUBLE) continue;
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, second) == 4) continue;
        cvec on{};
        if (!COI_pvec_curve(&on, at.pvec, first, NULL_DOUBLE)) return true;
    }
    return false;
}

bool blend_end_invalid(node* surface, box b)
{
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt) return false;
    node* curve = reinterpret_cast<BLENDED_EDGE_s*>(surface)->spine;
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return false;
    auto* spine = reinterpret_cast<INTERSECTION_s*>(curve);
    for (int k = 0; k < 2; ++k) {
        node* side = spine->surface[k];
        if (side == nullptr || DS_node_type(side) != BLENDED_EDGE_nt) continue;
        node* side_spine = reinterpret_cast<BLENDED_EDGE_s*>(side)->spine;
        if (side_spine == nullptr || DS_node_type(side_spine) != INTERSECTION_nt) continue;
        for (LIMIT_s* limit : {spine->start, spine->end}) {
            if (limit == nullptr || limit->type != 'L' || DS_variable_length(limit) < 1) continue;
            if (limit == spine->end && spine->end == spine->start) continue;
            const hvec& h = GDS_hvecs(limit->hvec)[0];
            if (!COI_pvec_in_box(h.pvec, b, RES_linear())) continue;
            svec on_side{side, h.pvec, h.u[k], h.v[k]};
            if (QSU_parameterise_svec(&on_side) == 2) return true;
            if (!QSU_blend_regular_at(side, on_side.u, NULL_INT, true, nullptr)) return true;
        }
    }
    return false;
}
