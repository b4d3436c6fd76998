// A line against a B-surface: the line is fired at the surface (or at the
// piece of it the calling thread works on) by the line/surface hit
// enumeration, and every hit becomes a result item with its crossing kind.
// The hit callback answers 1 to go on, so that every crossing is written;
// the code is the writer's (intersections once an item was appended). A
// restricted piece made for the firing is deleted on every way out.
#include "kernel/intersect/ics_results.h"

#include "kernel/construct/bsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

struct line_firing {
    ICS_result_writer writer;
    LINE_s* line;
    QSU_ray_record ray;
    node* surface;  // the surface the items name
    bool failed;    // a hit could not be classified
};

// Deletes a restricted piece when the scope ends.
class piece_owner {
public:
    piece_owner(node* piece, node* surface) : piece_(piece != surface ? piece : nullptr) {}
    ~piece_owner()
    {
        if (piece_ != nullptr) GDS_delete_node(piece_);
    }
    piece_owner(const piece_owner&) = delete;
    piece_owner& operator=(const piece_owner&) = delete;

private:
    node* piece_;
};

// The tangent class at a touching hit: 0 the line lies on the front, 5 on
// the back; -1 when the curvature cannot tell.
int tangent_kind(const svec* hit, vector direction)
{
    svec at = *hit;
    vector normal{};
    if (QSU_normal(&normal, &at, true) != 0) return -1;
    vector t = direction;
    const double along = dot(t, normal);
    if (std::fabs(along) > RES_angular()) t = MAT_normalise(t - along * normal);
    double curvature = NULL_DOUBLE;
    if (QSU_normal_curvature(&curvature, &at, t) != 0 || curvature == NULL_DOUBLE) return -1;
    if (std::fabs(curvature) <= 1.0 / (10.0 * RES_size())) return -1;
    return curvature > 0 ? ICS_touch_front : ICS_touch_back;
}

bool equal_within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

int ICS_line_b_surface_hit(void* record, int side, int position, int hit_kind, const svec* hit, double line_parameter)
{
    auto* firing = static_cast<line_firing*>(record);
    ICS_crossing_t kind;
    if (hit_kind == 1) {
        const bool to_back = side == 1;
        if (position == 1) kind = to_back ? ICS_start_to_back : ICS_start_to_front;
        else if (position == 3) kind = to_back ? ICS_end_from_front : ICS_end_from_back;
        else kind = to_back ? ICS_front_to_back : ICS_back_to_front;
    } else if (hit_kind == 2 || hit_kind == 3) {
        const int touch = tangent_kind(hit, firing->ray.direction);
        if (touch < 0) {
            firing->failed = true;
            return 0;
        }
        if (position == 1) kind = touch == ICS_touch_front ? ICS_start_to_front : ICS_start_to_back;
        else if (position == 3) kind = touch == ICS_touch_front ? ICS_end_from_front : ICS_end_from_back;
        else kind = touch;
    } else {
        firing->failed = true;
        return 0;
    }
    svec* s = QCU_new_svec(firing->surface, hit->pvec, hit->u, hit->v);
    const vector point = firing->ray.origin + line_parameter * firing->ray.direction;
    const double t = firing->line->sense == '-' ? -line_parameter : line_parameter;
    cvec* c = QCU_new_cvec(reinterpret_cast<node*>(firing->line), point, t);
    ICS__set_result(ICS__new_result(&firing->writer), c, s, kind, 0);
    return 1;
}

node* ICS__restricted_b_surface(node* surface)
{
    const auto* range = static_cast<const REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
    if (range == nullptr) return surface;
    const REL_range_slot& slot = range->slot[PTH_self()];
    const interval u = slot.u_extent;
    const interval v = slot.v_extent;
    if (interval_is_null(u) || interval_is_null(v) || u.high == NULL_DOUBLE || v.high == NULL_DOUBLE) return surface;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double tolerance = RES_angular();
    auto below = [&](double a, double b) { return a < b - tolerance; };
    if (!interval_is_null(space.u) && (below(u.low, space.u.low) || below(space.u.high, u.high))) return surface;
    if (!interval_is_null(space.v) && (below(v.low, space.v.low) || below(space.v.high, v.high))) return surface;
    if (u.high - u.low <= tolerance || v.high - v.low <= tolerance) return surface;
    if (equal_within(u.low, space.u.low, tolerance) && equal_within(u.high, space.u.high, tolerance) &&
        equal_within(v.low, space.v.low, tolerance) && equal_within(v.high, space.v.high, tolerance))
        return surface;
    const NURBS_SURF_s* data = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (data == nullptr) return surface;
    NURBS_SURF_s* piece = BSU_extract_new_region(data, u, v, true);
    if (piece == nullptr) return surface;
    return reinterpret_cast<node*>(GDS_create_b_surface(piece));
}

ICS_intersect_t ICS__line_b_surface(ICS_results* results, cvec* start, cvec* end, node* surface, box region)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    const vector direction = line->sense == '-' ? -1.0 * line->direction : line->direction;
    const double linear = RES_linear();
    line_firing firing{ICS__writer(results), line,
                       {line->pvec, direction, dot(start->pvec - line->pvec, direction),
                        dot(end->pvec - line->pvec, direction)},
                       surface, false};
    QSU_ray_options options{};
    options.region = region;
    options.tolerance = linear;
    options.box_tolerance = linear;
    options.start_tolerance = linear;
    options.end_tolerance = linear;
    options.allow_at_end = true;
    const QSU_ray_hit_callback callback{ICS_line_b_surface_hit, &firing};
    node* target = ICS__restricted_b_surface(surface);
    int answer = 3;
    {
        piece_owner owner(target, surface);
        answer = REL_to_surface_fallback(&callback, &firing.ray, target, &options);
    }
    if (!firing.failed && (answer == 0 || answer == 1)) return firing.writer.code;
    ICS__free_results(results, results);
    ICS__clear_first(results);
    return ICS_failure;
}
