// Intersection curves of older files that run off their composite surfaces
// (file label "MOD_CONVERT_B_GEOM"): the receive looks for curves whose
// limits or chart lie outside the natural box of a composite they lie on.
// A part without such curves passes unchanged; bounding such a curve and
// growing its composites is not built yet.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

// Offsets of offsets are followed this deep at most.
constexpr int offset_depth_limit = 16;

node* without_offsets(node* s)
{
    for (int depth = 0; s != nullptr && type_of(s) == OFFSET_SURF_nt; ++depth) {
        if (depth == offset_depth_limit) return nullptr;
        s = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
    }
    return s;
}

bool below_or_above(double x, int start_class, interval natural)
{
    if (x == NULL_DOUBLE || start_class == QSU_periodic) return false;
    const double angular = RES_angular();
    return (natural.low != NULL_DOUBLE && x < natural.low - angular) ||
           (natural.high != NULL_DOUBLE && x > natural.high + angular);
}

}  // namespace

bool MOD__uv_outside_box(double u, double v, const QSU_p_space_class& space)
{
    return below_or_above(u, space.u_start, space.u) || below_or_above(v, space.v_start, space.v);
}

bool MOD__intersection_runs_outside(INTERSECTION_s* curve)
{
    bool outside = false;
    for (int s = 0; s < 2 && !outside; ++s) {
        node* surface = without_offsets(curve->surface[s]);
        if (surface == nullptr) continue;
        const int t = type_of(surface);
        if (t == BLEND_BOUND_nt) {
            node* blend = reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
            const int b = reinterpret_cast<BLEND_BOUND_s*>(surface)->boundary;
            if (type_of(blend) != BLENDED_EDGE_nt || b < 0 || b > 1) continue;
            node* side = without_offsets(reinterpret_cast<BLENDED_EDGE_s*>(blend)->surface[b]);
            const int st = type_of(side);
            if (st == CPS_nt || st == PARASURF_nt || st == BLENDED_EDGE_nt) ERR_not_available_yet("parms_on_surf");
            continue;
        }
        if (t != BLENDED_EDGE_nt && t != PARASURF_nt && t != CPS_nt) continue;
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        auto test = [&](DS_hvec_data* field, int n) {
            hvec* h = GDS_hvecs(field);
            for (int k = 0; k < n && !outside; ++k) outside = MOD__uv_outside_box(h[k].u[s], h[k].v[s], space);
        };
        for (LIMIT_s* limit : {curve->start, curve->end}) {
            if (limit == nullptr) continue;
            const int n = std::min(limit->type == 'T' ? 2 : 1, DS_variable_length(limit));
            test(limit->hvec, n);
        }
        if (CHART_s* chart = curve->chart; chart != nullptr)
            test(chart->hvec, std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart)));
    }
    return outside;
}

void MOD__add_to_blend_interval(interval* blend, interval added, double period)
{
    if (blend->low == NULL_DOUBLE) {
        *blend = added;
        return;
    }
    if (period > 0 && std::isfinite(period)) {
        auto union_length = [&](double shift) {
            return std::max(blend->high, added.high + shift) - std::min(blend->low, added.low + shift);
        };
        const double none = union_length(0), up = union_length(period), down = union_length(-period);
        double shift = 0;
        if (up < none && up < down) shift = period;
        else if (down < none && down < up) shift = -period;
        added.low += shift;
        added.high += shift;
    }
    blend->low = std::min(blend->low, added.low);
    blend->high = std::max(blend->high, added.high);
}

bool MOD__spine_high_past_low(double* high, double low, double period)
{
    if (!(period > 0) || !std::isfinite(period) || !std::isfinite(*high) || !std::isfinite(low)) return false;
    const double angular = RES_angular();
    if (*high > low + angular) return true;
    // The whole periods that bring the high end past the low one, in one
    // step: a gap of many periods takes no longer than one of a few.
    double n = std::floor((low + angular - *high) / period) + 1;
    double moved = *high + n * period;
    if (!(moved > low + angular)) moved += period;  // rounding at the boundary
    if (!std::isfinite(moved)) return false;
    *high = moved;
    return true;
}

void MOD__rcv_bound_intersections(node* part, bool all_good)
{
    std::vector<node*> curves;
    if (type_of(part) == BODY_nt) {
        curves = geometry_chain(reinterpret_cast<BODY_s*>(part)->curve);
        for (node* g : geometry_chain(reinterpret_cast<BODY_s*>(part)->boundary_curve)) curves.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        curves = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->curve);
    }
    if (type_of(part) != ASSEMBLY_nt && !all_good && MOD__part_has_bad_fg(part, part)) return;
    for (node* g : curves)
        if (type_of(g) == INTERSECTION_nt && MOD__intersection_runs_outside(reinterpret_cast<INTERSECTION_s*>(g)))
            ERR_not_available_yet("clean_intersection");
}
