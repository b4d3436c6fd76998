// A lower bound on the distance from a point to a rolling-ball blend whose
// spine is an intersection curve, found without relaxation.
//
// The blend lies within its ball radius of the spine, and the spine lies
// within each chart segment's end-tangent deviation of that segment, so the
// blend is held by a union of capsules (segments with a radius) about the
// chart polyline and the limit segments beyond its ends; the distance to the
// nearest capsule bounds the distance to the blend.
//
// Invariants: nothing is made, changed or cached; hvec counts of the chart
// and its limits come from files and are checked against the nodes' lengths
// before any hvec is read. An answer of false means only that no bound is
// known, and always comes with the bound 0.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_DISTANCE_BOUND";

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The squared distance from `point` to the line through `origin` along
// `direction`; that to `origin` itself when the direction has no length.
double squared_distance_from_line(vector point, vector origin, vector direction)
{
    const vector d = point - origin;
    const double along = vector_is_null(direction) ? 0.0 : dot(direction, direction);
    if (along == 0.0) return dot(d, d);
    const vector c = cross(d, direction);
    return dot(c, c) / along;
}

// How far the chart segment from a to b may stray from the spine: the
// larger distance of either end from the other end's tangent line.
double chart_segment_deviation(const hvec& a, const hvec& b)
{
    return std::sqrt(std::max(squared_distance_from_line(a.pvec, b.pvec, b.tangent),
                              squared_distance_from_line(b.pvec, a.pvec, a.tangent)));
}

// True when P lies inside the capsule of radius `radius` about the segment
// from s0 to s1, and then the bound becomes 0; otherwise the bound is
// lowered to P's distance from the capsule (`tolerance` is `RES_linear`).
bool capsule_bound(double* bound, vector p, vector s0, vector s1, double radius, double tolerance)
{
    const vector axis = s1 - s0;
    const double length_squared = dot(axis, axis);
    vector foot = s0;
    if (length_squared > 0.0) foot = s0 + (dot(p - s0, axis) / length_squared) * axis;
    vector nearest = foot;
    if (dot(foot - s0, axis) < -tolerance)
        nearest = s0;
    else if (dot(s1 - foot, axis) < -tolerance)
        nearest = s1;
    const vector d = p - nearest;
    const double d_squared = dot(d, d);
    if (tolerance * tolerance + radius * radius >= d_squared) {
        *bound = 0.0;
        return true;
    }
    // Outside, |D| > radius: |D| - radius improves the bound only when
    // |D| < bound + radius, so the root is taken only then.
    const double reach = *bound + radius;
    if (d_squared < reach * reach) *bound = std::min(*bound, std::sqrt(d_squared) - radius);
    return false;
}

// The end segment of a limit that carries one ('T' or 'O'): true when P
// lies inside its capsule, or when the limit is too short to hold the
// segment it claims (no bound can then be trusted).
bool inside_limit_capsule(double* bound, LIMIT_s* limit, vector p, double widening)
{
    if (limit == nullptr || (limit->type != 'T' && limit->type != 'O')) return false;
    if (DS_variable_length(limit) < 2) return true;
    const hvec* h = GDS_hvecs(limit->hvec);
    const double radius = length_of(h[1].pvec - h[0].pvec) + widening;
    return capsule_bound(bound, p, h[0].pvec, h[1].pvec, radius, RES_linear());
}

bool bound_from_spine(double* bound, BLENDED_EDGE_s* blend, vector p, double x)
{
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    CHART_s* chart = QCU_ensure_chart(spine);
    if (chart == nullptr)
        ERR_report(module_name, file_label, "bound_from_spine", ERR_severe, 0, "Failed to calculate chart");
    const double linear = RES_linear();
    const double chordal = std::max(chart->chordal_error, linear);
    const double ball = std::max(std::fabs(blend->range[0]), std::fabs(blend->range[1]));
    const double widening = chordal + ball + x;

    *bound = RES_ten_size();
    if (inside_limit_capsule(bound, spine->start, p, widening) ||
        inside_limit_capsule(bound, spine->end, p, widening)) {
        *bound = 0.0;
        return false;
    }

    const int count = chart->chart_count;
    if (count < 0 || count > DS_variable_length(chart)) {
        *bound = 0.0;
        return false;
    }
    const hvec* h = GDS_hvecs(chart->hvec);
    for (int i = 0; i + 1 < count; ++i) {
        const double radius = x + std::max(chart_segment_deviation(h[i], h[i + 1]), linear) + ball;
        if (capsule_bound(bound, p, h[i].pvec, h[i + 1].pvec, radius, linear)) return false;
    }
    *bound += x;
    return true;
}

}  // namespace

bool QSU_blend_distance_bound(double* bound, node* surface, vector p, double offset)
{
    *bound = 0.0;
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt) return false;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    if (blend->spine == nullptr || DS_node_type(blend->spine) != INTERSECTION_nt) return false;
    return bound_from_spine(bound, blend, p, offset == NULL_DOUBLE ? 0.0 : offset);
}
