// Point, segment, line and box clash tests: the cheap, conservative tests
// run before any expensive work. An answer of apart (2) is exact; may meet
// (1, or 0 for the line tests) only says the test could not exclude a
// meeting. The tests keep no state, allocate nothing and raise no error of
// their own; errors raised by the evaluators they call pass through.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_BOXES";
constexpr const char* routine_name = "COI_surface_box";

double tolerance_or_linear(double tolerance) { return tolerance == NULL_DOUBLE ? RES_linear() : tolerance; }

box grown(box b, double by)
{
    return {{b.x.low - by, b.x.high + by}, {b.y.low - by, b.y.high + by}, {b.z.low - by, b.z.high + by}};
}

double axis_of(const vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
const interval& axis_of(const box& b, int axis) { return axis == 0 ? b.x : axis == 1 ? b.y : b.z; }

double snapped(double component) { return std::fabs(component) < RES_small ? 0.0 : component; }

// The direction lies at right angles to the axis within the angular
// precision (after components below 1e-18 are set to zero).
bool perpendicular_to_axis(const vector& d, int axis)
{
    const vector s{snapped(d.x), snapped(d.y), snapped(d.z)};
    const double along = axis_of(s, axis);
    return along * along <= RES_angular_squared() * dot(s, s);
}

}  // namespace

bool COI_pvec_in_box(vector point, box b, double tolerance)
{
    if (b.x.high == NULL_DOUBLE) return false;
    const double t = tolerance_or_linear(tolerance);
    // The differences are formed first and then compared with t, axis by
    // axis in the order x, y, z.
    if (point.x - b.x.high > t || b.x.low - point.x > t) return false;
    if (point.y - b.y.high > t || b.y.low - point.y > t) return false;
    return point.z - b.z.high <= t && b.z.low - point.z <= t;
}

int COI_boxes_clash(vector first, vector second, double radius, box b, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    for (int axis = 0; axis < 3; ++axis) {
        const double bound = axis_of(b, axis).low - radius - t;
        if (axis_of(first, axis) <= bound && axis_of(second, axis) < bound) return 2;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const double bound = axis_of(b, axis).high + radius + t;
        if (axis_of(first, axis) >= bound && axis_of(second, axis) > bound) return 2;
    }
    return 1;
}

int COI_line_box_clash(vector root, vector direction, double radius, box b)
{
    const double linear = RES_linear();
    const double e = radius + linear;
    const vector centre{(b.x.low + b.x.high) / 2, (b.y.low + b.y.high) / 2, (b.z.low + b.z.high) / 2};
    const vector sizes{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    const double smallest = std::fmin(sizes.x, std::fmin(sizes.y, sizes.z));
    const double diagonal = std::sqrt(dot(sizes, sizes));

    // The balls inscribed in and circumscribed about the box settle most lines.
    const double lambda = dot(centre - root, direction);
    const vector foot = root + lambda * direction;
    const vector off = foot - centre;
    const double distance = std::sqrt(dot(off, off));
    if (distance < radius + linear + smallest / 2) return 0;
    if (distance > radius + linear + diagonal / 2) return 2;

    for (int axis = 0; axis < 3; ++axis) {
        if (!perpendicular_to_axis(direction, axis)) continue;
        const double p = axis_of(root, axis);
        const interval& range = axis_of(b, axis);
        if (p < range.low - e || p > range.high + e) return 2;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (perpendicular_to_axis(direction, axis)) continue;
        const interval& range = axis_of(b, axis);
        for (const double face : {range.low, range.high}) {
            const double at = (face - axis_of(root, axis)) / axis_of(direction, axis);
            const vector crossing = root + at * direction;
            bool inside = true;
            for (int other = 0; other < 3 && inside; ++other) {
                if (other == axis) continue;
                const double c = axis_of(crossing, other);
                const interval& bounds = axis_of(b, other);
                inside = c >= bounds.low - e && c <= bounds.high + e;
            }
            if (inside) return 0;
        }
    }
    return 2;
}

int COI_segment_box_clash(vector first, vector second, double radius, box b, double tolerance)
{
    const double t = tolerance_or_linear(tolerance);
    const vector direction = MAT_normalise(second - first);
    if (COI_line_box_clash(first, direction, radius, b) == 2) return 2;
    return COI_boxes_clash(first, second, radius, b, t);
}

int COI_curve_box_clash(node* curve, box b, double tolerance)
{
    (void)tolerance;
    if (curve == nullptr || DS_node_type(curve) != LINE_nt) return 1;
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    return COI_line_box_clash(line->pvec, line->direction, 0.0, b);
}

namespace {

// Whether a cone can pass through the box G: the directions from the apex
// to G against the half angle, through cosines for a wide cone and through
// sines for a narrow one, where cosines lose their precision.
int cone_box(const CONE_s* cone, const box& g)
{
    const double k = cone->radius * cone->cos_half_angle / cone->sin_half_angle;
    const vector apex = cone->pvec - k * cone->axis;
    const box from_apex{{g.x.low - apex.x, g.x.high - apex.x},
                        {g.y.low - apex.y, g.y.high - apex.y},
                        {g.z.low - apex.z, g.z.high - apex.z}};
    box directions{};
    MAT_normalise_box(directions, from_apex);
    if (cone->cos_half_angle < 0.95) {
        const interval along = AGA_box_dot_vector(directions, cone->axis);
        if (along.low >= cone->cos_half_angle || along.high <= cone->cos_half_angle) return 2;
        return 1;
    }
    const interval across = AGA_box_length(AGA_box_cross_vector(directions, cone->axis));
    if (across.low >= cone->sin_half_angle || across.high <= cone->sin_half_angle) return 2;
    return 1;
}

// The signed distance of the box centre against half the box diagonal;
// `quiet` leaves a failed distance unreported. 3 when the distance failed.
int distance_box(node* surface, const box& b, bool quiet)
{
    const vector centre{(b.x.low + b.x.high) / 2, (b.y.low + b.y.high) / 2, (b.z.low + b.z.high) / 2};
    const vector half{(b.x.high - b.x.low) / 2, (b.y.high - b.y.low) / 2, (b.z.high - b.z.low) / 2};
    char exact = 0;
    double distance = 0.0;
    if (QSU_distance(&exact, &distance, nullptr, nullptr, surface, centre, 0, NULL_DOUBLE) == 3) {
        if (quiet) return 3;
        ERR_report(module_name, file_label, routine_name, ERR_warning, 0,
                   "QSU_distance failed for box centre to surface, torus/blends\n");
        return 1;
    }
    return std::fabs(distance) - std::sqrt(dot(half, half)) > RES_linear() ? 2 : 1;
}

// A rolling-ball blend whose distance failed is excluded when the box grown
// by twice a side's range misses that side's surface.
int blend_underlying_box(const BLENDED_EDGE_s* blend, const box& b)
{
    const double g0 = 2 * std::fabs(blend->range[0]);
    if (COI_surface_box(blend->surface[0], grown(b, g0), NULL_DOUBLE) == 2) return 2;
    const double g1 = 2 * std::fabs(blend->range[1]);
    return COI_surface_box(blend->surface[1], grown(b, g1), NULL_DOUBLE) == 2 ? 2 : 1;
}

int blended_edge_box(node* surface, const box& b)
{
    // The spine bound excludes the ball about the box centre that holds the
    // box without a distance (blends with an intersection spine only).
    const vector centre{(b.x.low + b.x.high) / 2, (b.y.low + b.y.high) / 2, (b.z.low + b.z.high) / 2};
    const vector half{(b.x.high - b.x.low) / 2, (b.y.high - b.y.low) / 2, (b.z.high - b.z.low) / 2};
    double bound = 0.0;
    if (QSU_blend_distance_bound(&bound, surface, centre, std::sqrt(dot(half, half)))) return 2;
    const int by_distance = distance_box(surface, b, true);
    if (by_distance != 3) return by_distance;
    const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
    if (blend->blend_type != 'R') return 1;
    ERR_report(module_name, file_label, routine_name, ERR_warning, 0,
               "QSU_distance fail for box centre to surface, torus/blends\n");
    const int result = blend_underlying_box(blend, b);
    if (result == 2)
        ERR_report(module_name, file_label, routine_name, ERR_warning, 0,
                   "Underlying Surfaces test eliminated Box\n");
    return result;
}

int b_surface_box(node* surface, const box& b)
{
    box whole{};
    QSU_box(&whole, surface);
    box common{};
    return MAT_box_intersect(common, whole, b) ? 1 : 2;
}

struct pe_patch_walk {
    box b;
    int result;
};

// One basic patch of a PE surface's approximation: excluded by its box,
// then by its convex hull; the first patch that may meet the box settles it.
// A leaf that is no basic patch (a damaged tree, or no approximation at
// all) cannot be excluded either.
int pe_patch_box(node* leaf, double, double, double, double, int, int, int, void* data)
{
    auto* walk = static_cast<pe_patch_walk*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) {
        walk->result = 1;
        return 2;
    }
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    box patch_box{};
    QSU_basic_patch_box(&patch_box, patch, 3, 16);
    const double linear = RES_linear();
    for (int axis = 0; axis < 3; ++axis) {
        const interval& p = axis_of(patch_box, axis);
        const interval& q = axis_of(walk->b, axis);
        if (p.high < q.low - linear || p.low > q.high + linear) return 1;
    }
    if (CNS_box_hull_clash(walk->b, QSU_basic_patch_hull(patch, 4, 4, 3)) == 2) return 1;
    walk->result = 1;
    return 2;
}

int pe_surf_box(node* surface, const box& b)
{
    pe_patch_walk walk{b, 2};
    auto* pe = reinterpret_cast<PE_SURF_s*>(surface);
    // A walk cut short by a tree too deep to follow (reported by the walk)
    // has not excluded the patches it did not reach.
    if (QSU_all_basic_patches_do(pe->approx, 4, 4, 3, 0.0, 1.0, 0.0, 1.0, pe_patch_box, &walk) == 0) return 1;
    return walk.result;
}

}  // namespace

int COI_surface_box(node* surface, box b, double tolerance)
{
    (void)tolerance;
    const int type = surface == nullptr ? 0 : DS_node_type(surface);
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case SPHERE_nt: {
        interval value{};
        if (QSU_box_function(&value, nullptr, nullptr, surface, grown(b, RES_linear()), 0) == 3) return 5;
        return value.low > 0 || value.high < 0 ? 2 : 1;
    }
    case CONE_nt: return cone_box(reinterpret_cast<const CONE_s*>(surface), grown(b, RES_linear()));
    case TORUS_nt:
    case PIPE_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: return distance_box(surface, b, false);
    case BLENDED_EDGE_nt: {
        // The underlying surfaces of received blends and offsets may chain
        // (even loop): the test gives up as failed beyond the depth limit.
        QSU_depth_guard depth;
        if (!depth.entered) return 5;
        return blended_edge_box(surface, b);
    }
    case OFFSET_SURF_nt: {
        QSU_depth_guard depth;
        if (!depth.entered) return 5;
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        const int result = COI_surface_box(offset->surface, grown(b, std::fabs(offset->offset)), NULL_DOUBLE);
        return result == 0 ? 1 : result;
    }
    case B_SURFACE_nt: return b_surface_box(surface, b);
    case PE_SURF_nt: return pe_surf_box(surface, b);
    case BLEND_BOUND_nt:
    case SILH_SURF_nt: return 1;
    case PARASURF_nt:
        ERR_report(module_name, file_label, routine_name, ERR_mild_internal, 0,
                   "COI box / PARASURF no longer exists");
        return 5;
    case CPS_nt:
        ERR_report(module_name, file_label, routine_name, ERR_mild_internal, 0, "COI box / CPS no longer exists");
        return 5;
    default:
        ERR_report(module_name, file_label, routine_name, ERR_mild_internal, 0, "Unrecognised surface type\n");
        return 1;
    }
}
