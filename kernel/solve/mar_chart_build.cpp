// Charts of intersection curves: `MAR_chart` (re)marches the chart of an
// intersection curve between its limits and checks that it reaches the end
// limit; `convert_terminators` turns ends of the older "O" form into
// terminators by intersecting the surfaces afresh.
//
// Invariants:
// - a chart belongs to its curve and has the curve's permanence when
//   `MAR_chart` returns: a chart of the wrong permanence is reported and
//   then given the curve's (made permanent, or moved into the curve's
//   temporary frame), so that it neither dangles nor leaks;
// - with the drop flag a chart that fails is freed, never left behind;
// - every change to a permanent curve, limit or chart is logged first;
// - `convert_terminators` works in a temporary frame cleared on every way
//   out, an unwind included; only the chart it adopts survives it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_CHART";

hvec* limit_hvecs(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }

bool is_old_terminator(const LIMIT_s* limit) { return limit != nullptr && limit->type == 'O'; }

bool is_terminator(const LIMIT_s* limit)
{
    return limit != nullptr && (limit->type == 'T' || limit->type == 'O') && DS_variable_length(limit) >= 2;
}

void free_chart(INTERSECTION_s* curve)
{
    if (curve->chart == nullptr) return;
    DS_log_if_old(reinterpret_cast<node*>(curve));
    CHART_s* old = curve->chart;
    curve->chart = nullptr;
    QCU_delete_chart(old);
}

// Exchanges the surface parameters of hvec 0 and, for a terminator, hvec 1.
void swap_limit_surfaces(LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(limit) < 1) return;
    DS_log_if_old(reinterpret_cast<node*>(limit));
    const int n = is_terminator(limit) ? 2 : 1;
    for (int k = 0; k < n; ++k) MAR__swap_hvec_surfaces(&limit_hvecs(limit)[k]);
}

// The old limit takes the new curve's end: an "O" or "T" end becomes a
// terminator (keeping its own terminator point unless the new end is one),
// any other end the new limit's type and point.
void take_new_end(LIMIT_s* old_limit, LIMIT_s* new_limit)
{
    if (old_limit == nullptr || new_limit == nullptr || DS_variable_length(new_limit) < 1) return;
    DS_log_if_old(reinterpret_cast<node*>(old_limit));
    hvec* old_h = limit_hvecs(old_limit);
    const hvec* new_h = limit_hvecs(new_limit);
    if (old_limit->type == 'O' || old_limit->type == 'T') {
        if (DS_variable_length(old_limit) < 2) return;
        if (is_terminator(new_limit)) {
            old_h[0] = new_h[0];
            old_h[1] = new_h[1];
        } else {
            old_h[1] = new_h[0];
        }
        old_limit->type = 'T';
        return;
    }
    old_limit->type = new_limit->type;
    old_h[0] = new_h[0];
}

}  // namespace

bool MAR__match_chart_permanence(INTERSECTION_s* curve)
{
    CHART_s* chart = curve->chart;
    if (chart == nullptr || DS_node_permanence(chart) == DS_node_permanence(curve)) return false;
    ERR_report(module_name, file_label, "MAR_chart", ERR_mild_internal, 0, "Chart has wrong permanence");
    node* as_node = reinterpret_cast<node*>(curve);
    if (DS_node_permanence(curve) == DS_permanent) {
        DS_log_if_old(as_node);
        DS_make_permanent(reinterpret_cast<node*>(chart));
        return true;
    }
    // A permanent node cannot move into a frame: a temporary copy takes
    // its place and the permanent one is freed (logged).
    auto* copy = reinterpret_cast<CHART_s*>(DS_copy_node(reinterpret_cast<node*>(chart), DS_temporary));
    DS_reincarnate(copy, 2, as_node);
    curve->chart = copy;
    DS_free(chart);
    return true;
}

void convert_terminators(INTERSECTION_s* curve)
{
    constexpr const char* routine = "convert_terminators";
    node* first = curve->surface[0];
    node* second = curve->surface[1];
    LIMIT_s* start = curve->start;
    LIMIT_s* end = curve->end;
    if (start == nullptr || end == nullptr || DS_variable_length(start) < 1 || DS_variable_length(end) < 1)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unable to convert terminator");
    LIMIT_s* guide_limit = is_old_terminator(start) ? start : end;
    if (DS_variable_length(guide_limit) < 2)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unable to convert terminator");
    svec from[2], to[2], guide[2];
    MAR__svecs_of_hvec(&from[0], &from[1], first, second, &limit_hvecs(start)[0]);
    MAR__svecs_of_hvec(&to[0], &to[1], first, second, &limit_hvecs(end)[0]);
    MAR__svecs_of_hvec(&guide[0], &guide[1], first, second, &limit_hvecs(guide_limit)[1]);

    DS_temp_scope frame;
    ISS_segment found{};
    if (ISS_intersect_between_pvecs(&found, &from[0], &from[1], &to[0], &to[1], &guide[0], &guide[1], 0, 3) != 0 ||
        found.start == nullptr || found.start->curve == nullptr)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unable to convert terminator");
    node* result = found.start->curve;
    if (DS_node_type(result) != INTERSECTION_nt)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Terminator does not lie on an intersection $node",
                   result);
    auto* made = reinterpret_cast<INTERSECTION_s*>(result);
    const bool reversed = made->sense == '-';
    const bool swapped = made->surface[0] != first;
    if (reversed || swapped) {
        QCU_reset_limit(made->start);
        if (made->end != made->start) QCU_reset_limit(made->end);
    }
    if (reversed) {
        LIMIT_s* s = made->start;
        made->start = made->end;
        made->end = s;
        MAR__reverse_limit_tangents(made->start);
        if (made->end != made->start) MAR__reverse_limit_tangents(made->end);
    }
    if (swapped) {
        swap_limit_surfaces(made->start);
        if (made->end != made->start) swap_limit_surfaces(made->end);
    }
    take_new_end(start, made->start);
    if (end != start) take_new_end(end, made->end);
    if (!reversed && !swapped && made->chart != nullptr) {
        CHART_s* chart = made->chart;
        made->chart = nullptr;
        if (DS_node_permanence(curve) == DS_permanent) DS_make_permanent(reinterpret_cast<node*>(chart));
        else DS_reincarnate(chart, 2, reinterpret_cast<node*>(curve));
        free_chart(curve);
        DS_log_if_old(reinterpret_cast<node*>(curve));
        curve->chart = chart;
    }
}

int MAR_chart(INTERSECTION_s* curve, int drop)
{
    constexpr const char* routine = "MAR_chart";
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return 0;
    free_chart(curve);
    if (is_old_terminator(curve->start) || is_old_terminator(curve->end)) convert_terminators(curve);

    LIMIT_s* end = curve->end;
    const bool has_end = end != nullptr && DS_variable_length(end) >= 1;
    hvec end_hvec{};
    if (has_end) end_hvec = limit_hvecs(end)[is_terminator(end) ? 1 : 0];

    int explored = MAR_explore_left_box;
    if (curve->chart == nullptr)
        explored = MAR_explore(explore_args{nullptr, curve, null_box, has_end ? 1 : 0, has_end ? &end_hvec : nullptr,
                                            0, 1, NULL_DOUBLE});
    if (curve->chart != nullptr) {
        MAR__complete_limit(curve->start, curve);
        if (curve->end != nullptr && curve->end != curve->start) MAR__complete_limit(curve->end, curve);
    }

    int result = 0;
    if (explored == MAR_explore_singular || explored == MAR_explore_failed || curve->chart == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Chart cannot be computed");
        result = 1;
    } else {
        CHART_s* chart = curve->chart;
        const int n = QCU_chart_count(chart);
        const hvec* last = n >= 1 && n <= DS_variable_length(chart) ? &GDS_hvecs(chart->hvec)[n - 1] : nullptr;
        const hvec* target = curve->end != nullptr ? &limit_hvecs(curve->end)[is_terminator(curve->end) ? 1 : 0]
                                                   : nullptr;
        const vector gap = last != nullptr && target != nullptr ? last->pvec - target->pvec : null_vector;
        if (last != nullptr && target != nullptr && std::sqrt(dot(gap, gap)) <= RES_linear()) {
            MAR__match_chart_permanence(curve);
        } else {
            // "$h" prints an hvec handed over whole; a missing one goes as
            // the null hvec.
            const hvec none{null_vector, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, null_vector,
                            NULL_DOUBLE};
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Chart does not reach limits\nchart end = $h end hvec = $h", last != nullptr ? *last : none,
                       target != nullptr ? *target : none);
            result = 2;
        }
    }
    if (result != 0 && drop) free_chart(curve);
    return result;
}
