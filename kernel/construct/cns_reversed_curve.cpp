// Reversed curves: a new permanent curve along the same points as a given
// one, running against its defining direction, with sense "+". The
// representation is rebuilt (direction or normal negated, chart and limits
// reversed, B-spline data reversed) rather than the sense changed; the
// Euler layer calls this when an edge's curve must turn round in its data.
//
// Invariants:
//  - the given curve is never changed; a failed reversal leaves nothing
//    behind and gives null;
//  - an intersection hvec reverses in itself: the (u, v) pair of the first
//    surface trades places with that of the second (the surfaces of the new
//    curve are exchanged too, so each pair still lies on its surface), the
//    tangent is negated when set and the curve parameter becomes null;
//  - a chart whose `chart_count` its hvec array does not hold is refused.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/mod.h"
#include "kernel/solve/mar.h"

#include <utility>
#include <vector>

namespace {

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The hvec reversed in itself.
hvec reversed_hvec(hvec h)
{
    MAR__swap_hvec_surfaces(&h);
    if (!vector_is_null(h.tangent)) h.tangent = -h.tangent;
    h.t = NULL_DOUBLE;
    return h;
}

// A permanent chart with the chart's base parameter, base scale, counts and
// errors, its hvecs in reverse order and each reversed; null for a null
// chart. `*refused` is set for a chart whose count its array does not hold.
CHART_s* reversed_chart(CHART_s* chart, bool* refused)
{
    *refused = false;
    if (chart == nullptr) return nullptr;
    const int count = CNS__checked_chart_count(chart);
    if (count < 0) {
        *refused = true;
        return nullptr;
    }
    // The surfaces trade places, and so do their parameter errors.
    const double parameter_error[2] = {chart->parameter_error[1], chart->parameter_error[0]};
    CHART_s* reversed = GDS_create_chart(count, chart->chordal_error, chart->angular_error, parameter_error,
                                         chart->base_parameter, chart->base_scale, DS_permanent);
    const hvec* from = GDS_hvecs(chart->hvec);
    hvec* to = GDS_hvecs(reversed->hvec);
    for (int i = 0; i < count; ++i) to[i] = reversed_hvec(from[count - 1 - i]);
    return reversed;
}

// The limit's hvecs (one, two for "T" and "O"), each reversed.
std::vector<hvec> reversed_limit_hvecs(const LIMIT_s* limit)
{
    const int held = DS_variable_length(limit);
    const int wanted = limit->type == 'T' || limit->type == 'O' ? 2 : 1;
    std::vector<hvec> out;
    for (int k = 0; k < wanted && k < held; ++k) {
        hvec h = GDS_hvecs(const_cast<DS_hvec_data*>(limit->hvec))[k];
        MAR__swap_hvec_surfaces(&h);
        h.t = NULL_DOUBLE;
        out.push_back(h);
    }
    return out;
}

// The tangents of the new limit turned round: `MAR__reverse_limit_tangents`
// for its first hvec (and a "T" limit's second); an "O" limit's second hvec
// likewise.
void reverse_tangents(LIMIT_s* limit)
{
    if (limit == nullptr) return;
    MAR__reverse_limit_tangents(limit);
    if (limit->type == 'O' && DS_variable_length(limit) >= 2) {
        hvec& second = GDS_hvecs(limit->hvec)[1];
        if (!vector_is_null(second.tangent)) second.tangent = -second.tangent;
    }
}

node* reversed_intersection(INTERSECTION_s* curve)
{
    const LIMIT_s* start = curve->start;
    const LIMIT_s* end = curve->end;
    // An "H" start is the one limit of a closed curve: it stays the start,
    // and whatever end record the curve also holds is dropped.
    const bool shared = start != nullptr && start->type == 'H';
    // The new start is the given end, or the shared "H" limit itself.
    const LIMIT_s* new_start = shared ? start : end;
    const LIMIT_s* new_end = shared ? nullptr : start;
    if (new_start == nullptr || DS_variable_length(new_start) < 1 ||
        (new_end != nullptr && DS_variable_length(new_end) < 1))
        return nullptr;
    bool refused = false;
    CHART_s* chart = reversed_chart(curve->chart, &refused);
    if (refused) return nullptr;
    const std::vector<hvec> start_hvecs = reversed_limit_hvecs(new_start);
    const std::vector<hvec> end_hvecs = new_end != nullptr ? reversed_limit_hvecs(new_end) : std::vector<hvec>{};
    INTERSECTION_s* reversed = GDS_create_intersection(
        curve->surface[1], curve->surface[0], new_start->type, start_hvecs.data(),
        new_end != nullptr ? new_end->type : '_', new_end != nullptr ? end_hvecs.data() : nullptr, DS_permanent);
    reverse_tangents(reversed->start);
    if (reversed->end != reversed->start) reverse_tangents(reversed->end);
    DS_log_if_old(as_node(reversed));
    reversed->chart = chart;
    return as_node(reversed);
}

// A permanent B-curve over a reversed copy of the B-curve's NURBS data, or
// null.
B_CURVE_s* reversed_b_curve(B_CURVE_s* curve)
{
    if (curve == nullptr || curve->nurbs == nullptr) return nullptr;
    auto* copy = reinterpret_cast<B_CURVE_s*>(GDS_plagiarize(as_node(curve), DS_temporary));
    NURBS_CURVE_s* nurbs = copy->nurbs;
    copy->nurbs = nullptr;
    GDS_delete_node(as_node(copy));
    if (nurbs == nullptr || BCU_reverse(nurbs) != 0) {
        if (nurbs != nullptr) DS_free(nurbs);
        return nullptr;
    }
    B_CURVE_s* reversed = nullptr;
    if (CNS_b_curve_from_nurbs(&reversed, nurbs, true, true, true, true, false) != CNS_b_curve_made) {
        if (reversed != nullptr) GDS_delete_node(as_node(reversed));
        return nullptr;
    }
    GDS_make_permanent(as_node(reversed));
    return reversed;
}

// Links the new curve where the given one lives: an intersection or
// SP-curve of a part into that part, anything else into the given curve's
// partition when it has one.
void attach_like(node* reversed, node* curve)
{
    const int type = DS_node_type(curve);
    if (type == INTERSECTION_nt || type == SP_CURVE_nt) {
        if (node* part = MOD_part_of_entity(curve)) {
            MOD_attach_geometry(part, reversed, 3);
            return;
        }
    }
    if (DS_node_permanence(curve) != DS_permanent) return;
    if (PARTITION_s* partition = MOD_partition_of_node(curve)) MOD_attach_to_partition(reversed, partition);
}

}  // namespace

node* CNS_reversed_curve(node* curve)
{
    node* reversed = nullptr;
    switch (DS_node_type(curve)) {
    case LINE_nt: {
        auto* line = reinterpret_cast<LINE_s*>(curve);
        reversed = as_node(GDS_create_line(line->pvec, -line->direction, DS_permanent));
        break;
    }
    case CIRCLE_nt: {
        auto* circle = reinterpret_cast<CIRCLE_s*>(curve);
        reversed = as_node(GDS_create_circle(circle->centre, -circle->normal, circle->radius, DS_permanent,
                                             circle->x_axis));
        break;
    }
    case ELLIPSE_nt: {
        auto* ellipse = reinterpret_cast<ELLIPSE_s*>(curve);
        reversed = as_node(GDS_create_ellipse(ellipse->centre, -ellipse->normal, ellipse->major_radius,
                                              ellipse->x_axis, ellipse->minor_radius, DS_permanent));
        break;
    }
    case INTERSECTION_nt: reversed = reversed_intersection(reinterpret_cast<INTERSECTION_s*>(curve)); break;
    case B_CURVE_nt: reversed = as_node(reversed_b_curve(reinterpret_cast<B_CURVE_s*>(curve))); break;
    case SP_CURVE_nt: {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curve);
        if (B_CURVE_s* b = reversed_b_curve(sp->b_curve))
            reversed = as_node(GDS_create_sp_curve(b, sp->surface, DS_permanent));
        break;
    }
    default: return nullptr;
    }
    if (reversed == nullptr) return nullptr;
    const int sense_at = DS_field_offset(DS_node_type(reversed), "sense");
    if (sense_at >= 0) {
        DS_log_if_old(reversed);
        reinterpret_cast<char*>(reversed)[sense_at] = '+';
    }
    attach_like(reversed, curve);
    return reversed;
}
