// Intersection charts reshaped in place (file "CNS_APPEND_EXTEND"): a chart
// cut down to the hvecs between two points, the seam of a closed chart moved
// half a period away from a point, a blend's spine extended to cover a box;
// and the chart services the appending of curves shares with them.
//
// Invariants:
//  - every change of a chart happens with the curve's point cache blocked
//    (`QCU_cache_block`), so no point found on the old chart survives it:
//    the cache is deleted, the old chart freed, the new one installed, and
//    the cache unblocked on every way out;
//  - the curve and its limits are logged before their first change; a
//    temporary curve's new chart and limits live in its frame;
//  - `chart_count` comes from files: a count below 1 or beyond the hvec
//    array refuses the call; so do chart parameters that fall anywhere
//    (an index found among them would mean nothing), and every index taken
//    from a parameter is checked against [0, count - 1] before use; a
//    refused call changes nothing;
//  - a base scale is a parameter step over a chord longer than `RES_linear`
//    (else 1.0), never a division by a vanishing chord.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_APPEND_EXTEND";

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

hvec* hvecs_of(CHART_s* chart) { return GDS_hvecs(chart->hvec); }
hvec* limit_hvec(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }

// The index of the chart hvec at or before t, with `*offset` set to t minus
// its parameter; -1 when the index falls outside the chart.
int checked_index(double* offset, double t, CHART_s* chart, int count)
{
    const int i = QCU_chart_parameter_to_index(offset, t, chart);
    if (i < 0 || i > count - 1 || *offset == NULL_DOUBLE) return -1;
    return i;
}

// Whether no chart parameter lies below the one before it.
bool parameters_rise(CHART_s* chart, int count)
{
    double before = QCU_chart_index_to_parameter(0, chart);
    for (int i = 1; i < count; ++i) {
        const double t = QCU_chart_index_to_parameter(i, chart);
        if (t == NULL_DOUBLE || before == NULL_DOUBLE || t < before) return false;
        before = t;
    }
    return true;
}

// Makes the curve's start (or end) limit a one-hvec "L" limit holding the
// hvec: a "T" limit is replaced by a new one; a shared "H" limit is split,
// the other end getting a new "L" limit holding `other_end`.
void cut_limit(INTERSECTION_s* curve, bool at_start, const hvec& h, const hvec& other_end)
{
    LIMIT_s* limit = at_start ? curve->start : curve->end;
    if (limit != nullptr && limit->type == 'H' && curve->start == curve->end) {
        LIMIT_s* other = CNS__new_curve_limit(curve, 'L', 1);
        limit_hvec(other)[0] = other_end;
        DS_log_if_old(reinterpret_cast<node*>(curve));
        (at_start ? curve->end : curve->start) = other;
    }
    if (limit == nullptr || limit->type == 'T' || DS_variable_length(limit) < 1) {
        LIMIT_s* fresh = CNS__new_curve_limit(curve, 'L', 1);
        DS_log_if_old(reinterpret_cast<node*>(curve));
        (at_start ? curve->start : curve->end) = fresh;
        if (limit != nullptr) DS_free(limit);
        limit = fresh;
    }
    DS_log_if_old(reinterpret_cast<node*>(limit));
    limit->type = 'L';
    limit_hvec(limit)[0] = h;
}

// Extends the intersection within the box grown by `margin` on every side.
int extend_spine_to_box(INTERSECTION_s* curve, box b, double margin)
{
    for (interval* axis : {&b.x, &b.y, &b.z}) {
        axis->low -= margin;
        axis->high += margin;
    }
    const int marched = MAR_extend_intersection(curve, b, 0, 0, nullptr, nullptr);
    if (marched >= 0 && marched <= 3) return 0;
    const int kind = QCU_classify_curve(reinterpret_cast<node*>(curve));
    if (kind == QCU_periodic || kind == QCU_closed) return 1;
    switch (marched) {
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 5;
    }
}

}  // namespace

int CNS__checked_chart_count(const CHART_s* chart)
{
    if (chart == nullptr) return -1;
    const int count = chart->chart_count;
    return count >= 1 && count <= DS_variable_length(chart) ? count : -1;
}

CHART_s* CNS__new_curve_chart(INTERSECTION_s* curve, int count, double chordal_error, double angular_error,
                              const double* parameter_error, double base_parameter, double base_scale)
{
    const bool permanent = DS_node_permanence(curve) == DS_permanent;
    CHART_s* chart = GDS_create_chart(count, chordal_error, angular_error, parameter_error, base_parameter,
                                      base_scale, permanent ? DS_permanent : DS_temporary);
    if (!permanent) DS_reincarnate(chart, 2, reinterpret_cast<node*>(curve));
    return chart;
}

LIMIT_s* CNS__new_curve_limit(INTERSECTION_s* curve, char type, int hvec_count)
{
    const bool permanent = DS_node_permanence(curve) == DS_permanent;
    auto* limit = reinterpret_cast<LIMIT_s*>(
        DS_alloc_node(LIMIT_nt, hvec_count, permanent ? DS_permanent : DS_temporary,
                      permanent ? nullptr : reinterpret_cast<node*>(curve)));
    limit->type = type;
    return limit;
}

double CNS__chord_scale(CHART_s* chart, int first, int second)
{
    const int count = CNS__checked_chart_count(chart);
    if (first < 0 || second < 0 || first >= count || second >= count) return 1.0;
    const double t0 = QCU_chart_index_to_parameter(first, chart);
    const double t1 = QCU_chart_index_to_parameter(second, chart);
    const double chord = distance_between(hvecs_of(chart)[first].pvec, hvecs_of(chart)[second].pvec);
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE || !(chord > RES_linear())) return 1.0;
    return (t1 - t0) / chord;
}

void CNS__install_chart(INTERSECTION_s* curve, CHART_s* chart)
{
    QCU_delete_cache(curve);
    CHART_s* old = curve->chart;
    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->chart = chart;
    curve->scale = NULL_DOUBLE;
    if (old != nullptr && old != chart) QCU_delete_chart(old);
}

int CNS_trim_intersection_chart(INTERSECTION_s* curve, const cvec* start, const cvec* end, int inside)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt || start == nullptr || end == nullptr) return 2;
    CHART_s* chart = QCU_required_chart(curve);
    const int count = CNS__checked_chart_count(chart);
    if (count < 0) return 2;
    cvec from = *start, to = *end;
    from.curve = to.curve = reinterpret_cast<node*>(curve);
    QCU_parameterise_cvec(&from, 0);
    QCU_parameterise_cvec(&to, 0);
    const double t0 = from.t, t1 = to.t;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) return 2;
    if (std::fabs(t1 - t0) <= RES_angular() || t1 < t0) return 2;

    // An index is found by walking parameters that rise along the chart; on
    // a received chart whose parameters fall anywhere it would mean nothing.
    if (!parameters_rise(chart, count)) return 2;
    double start_offset = 0.0, end_offset = 0.0;
    int d = checked_index(&start_offset, t0, chart, count);
    int e = checked_index(&end_offset, t1, chart, count);
    if (d < 0 || e < 0) return 2;
    const bool start_between = std::fabs(start_offset) > RES_angular();
    const bool end_between = std::fabs(end_offset) > RES_angular();
    if (inside && start_between && d + 1 != count) ++d;
    bool cut_start = d > 0;
    bool cut_end = false;
    int result = 2;
    if (e != 0 || end_between) {
        if (!inside && end_between && e + 1 != count) ++e;
        if (!inside || d < e) {
            cut_end = e < count - 1;
        } else {
            cut_start = false;
            result = 3;
        }
    } else {
        e = count - 1;
    }
    if (!cut_start && !cut_end) return result;
    if (e < d) return 2;

    {
        QCU_cache_block blocked(curve);
        const double base_parameter = QCU_chart_index_to_parameter(d, chart);
        const double base_scale = d == e ? 1.0 : CNS__chord_scale(chart, d, d + 1);
        CHART_s* cut = CNS__new_curve_chart(curve, e - d + 1, chart->chordal_error, chart->angular_error,
                                            chart->parameter_error, base_parameter, base_scale);
        std::copy(hvecs_of(chart) + d, hvecs_of(chart) + e + 1, hvecs_of(cut));
        CNS__install_chart(curve, cut);
        chart = cut;
    }
    const int n = e - d + 1;
    const hvec first = hvecs_of(chart)[0], last = hvecs_of(chart)[n - 1];
    if (cut_start) cut_limit(curve, true, first, last);
    if (cut_end) cut_limit(curve, false, last, first);
    QCU_reset_limit(curve->start);
    QCU_reset_limit(curve->end);

    const bool start_on = curve->start != nullptr &&
                          distance_between(limit_hvec(curve->start)[0].pvec, start->pvec) <= RES_linear();
    const bool end_on =
        curve->end != nullptr && distance_between(limit_hvec(curve->end)[0].pvec, end->pvec) <= RES_linear();
    return start_on && end_on ? 0 : 1;
}

bool CNS__rotate_chart(INTERSECTION_s* curve, cvec* point, double natural_start, double natural_end)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt || point == nullptr) return false;
    CHART_s* chart = QCU_required_chart(curve);
    const int count = CNS__checked_chart_count(chart);
    if (count < 0) return false;
    QCU_cache_block blocked(curve);
    point->curve = reinterpret_cast<node*>(curve);
    QCU_parameterise_cvec(point, 0);
    const double t = point->t;
    const double period = natural_start == NULL_DOUBLE || natural_end == NULL_DOUBLE ? NULL_DOUBLE
                                                                                      : natural_end - natural_start;
    const double target = t == NULL_DOUBLE || period == NULL_DOUBLE ? NULL_DOUBLE : t + period / 2;
    if (t == NULL_DOUBLE || target == NULL_DOUBLE || period == NULL_DOUBLE || std::fabs(period) <= RES_linear() ||
        !std::isfinite(target)) {
        ERR_report(module_name, file_label, "CNS__rotate_chart", ERR_mild_internal, 0,
                   "Haven't got valid period or parameter - failing!");
        return false;
    }
    const double low = std::min(natural_start, natural_end);
    const double width = std::fabs(period);
    double f = target - std::floor((target - low) / width) * width;
    if (f > low + width) f = low + width;
    double offset = 0.0;
    const int i = parameters_rise(chart, count) ? checked_index(&offset, f, chart, count) : -1;
    if (i < 0) return false;

    CHART_s* rotated = CNS__new_curve_chart(curve, count, chart->chordal_error, chart->angular_error,
                                            chart->parameter_error, chart->base_parameter, NULL_DOUBLE);
    const hvec* old = hvecs_of(chart);
    hvec* h = hvecs_of(rotated);
    int k = 0;
    for (int j = i; j <= count - 2; ++j) h[k++] = old[j];
    for (int j = 0; j <= i && k < count; ++j) h[k++] = old[j];
    for (int j = 0; j < count; ++j) h[j].t = NULL_DOUBLE;
    QCU_chart_index_to_parameter(count - 1, rotated);
    rotated->base_scale = count < 2 ? 1.0 : CNS__chord_scale(rotated, 0, 1);

    if (curve->start != nullptr && DS_variable_length(curve->start) >= 1) {
        DS_log_if_old(reinterpret_cast<node*>(curve->start));
        limit_hvec(curve->start)[0] = h[0];
        limit_hvec(curve->start)[0].t = NULL_DOUBLE;
    }
    CNS__install_chart(curve, rotated);
    return true;
}

int CNS_extend_blend_spine(node* surface, box b)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt: return 0;
    case BLENDED_EDGE_nt: break;
    default: return 1;
    }
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    if (blend->blend_type == 'E' || blend->spine == nullptr) return 1;
    if (DS_node_type(blend->spine) == LINE_nt) return 0;
    if (DS_node_type(blend->spine) != INTERSECTION_nt) return 1;
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    const bool open_end = (spine->start != nullptr && spine->start->type == 'L') ||
                          (spine->end != nullptr && spine->end->type == 'L');
    if (!open_end) return 1;
    return extend_spine_to_box(spine, b, std::max(std::fabs(blend->range[0]), std::fabs(blend->range[1])));
}
