// The parameters of a point already on a swept surface or a B-surface,
// found by firing short lines through the point and taking a hit at it.
//
// Each line runs 100 `RES_linear` either side of the point inside a box of
// that half-width; the firing answers its hits to `REL_accept_near_hit`,
// which keeps the first crossing within `RES_linear` of the point. Only an
// accepted hit ever reaches the caller's svec.
#include "kernel/solve/rel.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

double component(const vector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

const interval& side_of(const box& b, int axis) { return axis == 0 ? b.x : (axis == 1 ? b.y : b.z); }

}  // namespace

int REL_accept_near_hit(void* data, int, int, int kind, const svec* hit, double line_parameter)
{
    if (kind != 1 || std::fabs(line_parameter) > RES_linear()) return 1;
    *static_cast<svec*>(data) = *hit;
    return 2;
}

bool REL_line_meets_box(const QSU_ray_record* line, const box& region)
{
    const double grow = RES_linear();
    const double angular = RES_angular();
    const vector d = line->direction;
    const vector O = line->origin;
    const auto low = [&](int a) { return side_of(region, a).low - grow; };
    const auto high = [&](int a) { return side_of(region, a).high + grow; };
    const auto inside = [&](int a) { return component(O, a) >= low(a) && component(O, a) <= high(a); };
    const double squares[3] = {d.x * d.x, d.y * d.y, d.z * d.z};
    for (int a = 0; a < 3; ++a) {
        if (squares[(a + 1) % 3] + squares[(a + 2) % 3] > RES_angular_squared()) continue;
        // Along axis a.
        const double e0 = component(O, a) + line->start * component(d, a);
        const double e1 = component(O, a) + line->end * component(d, a);
        const double overlap = std::min(high(a), std::max(e0, e1)) - std::max(low(a), std::min(e0, e1));
        return overlap >= -grow && inside((a + 1) % 3) && inside((a + 2) % 3);
    }
    double t0 = line->start;
    double t1 = line->end;
    for (int a = 0; a < 3; ++a) {
        const double c = component(d, a);
        const double o = component(O, a);
        if (c > angular) {
            t0 = std::max(t0, (low(a) - o) / c);
            t1 = std::min(t1, (high(a) - o) / c);
        } else if (c < -grow) {
            t0 = std::max(t0, (high(a) - o) / c);
            t1 = std::min(t1, (low(a) - o) / c);
        } else if (!inside(a)) {
            return false;
        }
    }
    return t0 <= t1;
}

int REL_to_surface_fallback(const QSU_ray_hit_callback* callback, const QSU_ray_record* line, node* surface,
                            const QSU_ray_options* region)
{
    if (region != nullptr && !interval_is_null(region->region.x) && !REL_line_meets_box(line, region->region)) return 1;
    switch (DS_node_type(surface)) {
    case SWEPT_SURF_nt: {
        const REL_ray ray{line->origin, line->direction};
        double parms[2] = {NULL_DOUBLE, NULL_DOUBLE};
        if (REL_swept_parm_estimate(&ray, surface, parms) != 1) return 1;
        const svec hit{surface, line->origin, parms[0], parms[1]};
        const int answer = callback->fn(callback->data, 0, 2, 1, &hit, 0.0);
        return answer == 0 ? 0 : (answer == 2 ? 2 : 1);
    }
    case B_SURFACE_nt: return QSU_fire_b_surface(callback, line, surface, region);
    default: return 3;
    }
}

int REL_to_surface_in_box(svec* point)
{
    const double linear = RES_linear();
    const double half = 100.0 * linear;
    const vector p = point->pvec;
    QSU_ray_options options{};
    options.region = {{p.x - half, p.x + half}, {p.y - half, p.y + half}, {p.z - half, p.z + half}};
    options.tolerance = 2.0 * linear;
    options.box_tolerance = options.start_tolerance = options.end_tolerance = linear;
    options.ignore_side_1 = false;
    options.ignore_side_2 = false;
    options.ignore_touching = true;
    options.nonconverging_miss = true;
    options.unsplittable_miss = true;
    options.ignore_at_start = true;
    options.allow_at_end = true;
    svec accepted{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    const QSU_ray_hit_callback callback{REL_accept_near_hit, &accepted};
    for (const vector direction : {vector{1, 1, 1}, vector{-1, 0, 1}, vector{1, -2, 1}}) {
        const QSU_ray_record line{p, unit(direction), -half, half};
        const int answer = REL_to_surface_fallback(&callback, &line, point->surface, &options);
        if (answer == 2 || answer == 0) break;
    }
    // A firing may stop without accepting a hit: only an accepted one
    // counts as found.
    if (accepted.u == NULL_DOUBLE || accepted.v == NULL_DOUBLE) return 2;
    point->u = accepted.u;
    point->v = accepted.v;
    return 0;
}
