// Working parameter ranges of the surfaces of a phased search, and the
// small point tests the phases use over and over.
//
// A surface's working ranges are the global ranges of the top frame when
// set, else its natural ranges with each unbounded end fixed up from the
// problem's box; ranges computed here are pushed into the frame so that
// later requests in the same frame get the same rectangle.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_RANGES";

bool is_set(double x) { return x != NULL_DOUBLE; }

// Dividing an interval by a negative number swaps its ends: [-4, 2] over -2 gives 2 and -1,
// returned as [-1, 2].
interval ordered(double a, double b) { return a <= b ? interval{a, b} : interval{b, a}; }

// The box the ranges are fixed up from: the problem's box, or the
// modelling box when the problem is unbounded.
box working_box(const box& b) { return interval_is_null(b.x) ? RES_size_box() : b; }

// (p - root) . w over the box.
interval offset_dot_box(const box& b, vector root, vector w)
{
    // The dot product over the box gives the spread of p . w; taking off root . w measures it from
    // the root. A spread of [2, 9] with root . w = 3 becomes [-1, 6].
    const interval i = AGA_vector_dot_box(w, b);
    const double r = dot(root, w);
    return {i.low - r, i.high - r};
}

// The range along the profile of a swept line; v (`along_sweep`) the range
// along its sweep.
interval swept_line_range(const SWEPT_SURF_s* swept, const box& b, bool along_sweep)
{
    // The cast holds only for a LINE section, which both callers check with line_profile first.
    const auto* line = reinterpret_cast<const LINE_s*>(swept->section);
    const vector l = MAT_normalise(line->direction);
    const vector s = MAT_normalise(swept->sweep);
    const double c = dot(l, s);
    const double big = RES_ten_size();
    // With profile and sweep parallel, k below would be close to zero and the quotient
    // meaningless, so a very wide range stands in.
    if (std::fabs(std::fabs(c) - 1.0) <= RES_linear()) return {-big, big};
    // A point is root + u l + v s with unit l and s. Dotting with s - c l removes u and leaves v
    // (1 - c * c), hence the division by k. With l = (1, 0, 0), s = (0.6, 0.8, 0), the root at the
    // origin and y in [0, 8], the dot spans [0, 6.4], k is 0.64 and v spans [0, 10].
    const double k = 1.0 - c * c;
    const interval i = offset_dot_box(b, line->pvec, along_sweep ? s - c * l : l - c * s);
    return ordered(i.low / k, i.high / k);
}

// Merges the computed interval into a range that may be half set; a half
// range that misses the computed one becomes null at both ends.
void merge_range(interval* range, interval computed)
{
    const double angular = RES_angular();
    // Against a computed [0, 10], a low end of 3 gives [3, 10], a low end of -5 gives [0, 10], and
    // 12 misses and gives null. A set low end has its high end overwritten, so the range should
    // arrive with at least one end null.
    if (is_set(range->low)) {
        if (range->low > computed.high + angular)
            *range = null_interval;
        else if (range->low > computed.low)
            range->high = computed.high;
        else
            *range = computed;
    } else if (is_set(range->high)) {
        // The mirror case: a high end of 7 against [0, 10] gives [0, 7], and one of -2 gives null.
        if (range->high < computed.low - angular)
            *range = null_interval;
        else if (range->high < computed.high)
            range->low = computed.low;
        else
            *range = computed;
    } else {
        *range = computed;
    }
}

void widen(interval* range, double by)
{
    // A null low end marks the whole range as unset; shifting NULL_DOUBLE would turn it into a
    // value that looks set.
    if (!is_set(range->low)) return;
    range->low -= by;
    range->high += by;
}

void no_rule(const char* direction, node* surface)
{
    // Only reports: the range keeps the ends it came with, so callers may still see null ends.
    if (direction[0] == 'u')
        ERR_report(module_name, file_label, "fixup_u_range", ERR_mild_internal, 0,
                   "No code to fix u range for surface $=node", surface);
    else
        ERR_report(module_name, file_label, "fixup_v_range", ERR_mild_internal, 0,
                   "No code to fix v range for surface $=node", surface);
}

bool line_profile(const node* curve) { return curve != nullptr && DS_node_type(curve) == LINE_nt; }

// Works on the type of the surface and recurses through offsets, depth counting the nesting.
// Leaving the switch by break means no rule applied and is reported; a plain return is a finished
// case, even if the range stays null.
void fix_u(interval* range, node* surface, const box& b, int depth)
{
    switch (DS_node_type(surface)) {
    // A plane keeps its null ends, and that is not an error.
    case PLANE_nt: return;
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        if (!line_profile(swept->section)) break;
        *range = swept_line_range(swept, b, false);
        return;
    }
    case SPUN_SURF_nt: {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(surface);
        if (!line_profile(spun->profile)) break;
        const auto* line = reinterpret_cast<const LINE_s*>(spun->profile);
        const vector axis = MAT_normalise(spun->axis);
        const double a = dot(MAT_normalise(line->direction), axis);
        const double big = RES_ten_size();
        interval computed{-big, big};
        // Here a is the cosine between profile and axis, so distance along the axis divided by a
        // is distance along the line: [0, 4] with a = 0.5 gives [0, 8]. A profile square to the
        // axis gives no bound this way and keeps the wide range.
        if (std::fabs(a) > RES_linear()) {
            const interval i = offset_dot_box(b, line->pvec, axis);
            computed = ordered(i.low / a, i.high / a);
        }
        // Merged rather than assigned, so that an end the profile already has is respected.
        merge_range(range, computed);
        return;
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        // The depth limit ends the recursion on a long or circular chain of offsets.
        if (offset->surface == nullptr || depth >= QSU_geometry_depth_limit) break;
        interval under = null_interval;
        fix_u(&under, offset->surface, b, depth + 1);
        // The surface beneath gave no range, as a plane does; the offset then stays unbounded too.
        if (!is_set(under.low)) return;
        // The offset surface lies |offset| away from the one beneath, so the range is widened by
        // that much: [0, 10] with offset -2 becomes [-2, 12].
        widen(&under, std::fabs(offset->offset));
        merge_range(range, under);
        return;
    }
    default: break;
    }
    no_rule("u", surface);
}

void fix_v(interval* range, node* surface, const box& b, bool other_is_cylinder, int depth)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CONE_nt: return;
    case CYLINDER_nt: {
        // A cylinder gets a finite v range only against another cylinder; otherwise its ends stay
        // null without a report.
        if (!other_is_cylinder) return;
        const auto* cyl = reinterpret_cast<const CYLINDER_s*>(surface);
        *range = offset_dot_box(b, cyl->pvec, MAT_normalise(cyl->axis));
        // The margin is the diameter on each side: an axial range of [0, 10] with radius 3 becomes
        // [-6, 16].
        widen(range, 2.0 * cyl->radius);
        return;
    }
    case SWEPT_SURF_nt: {
        const auto* swept = reinterpret_cast<const SWEPT_SURF_s*>(surface);
        if (swept->section == nullptr) break;
        if (line_profile(swept->section)) {
            *range = swept_line_range(swept, b, true);
            return;
        }
        // A curved section has no closed formula here, so its bounding box stands in for it.
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, swept->section);
        box profile_box{};
        if (QCU_box(&profile_box, &start, &end, false) != 0) break;
        const vector s = MAT_normalise(swept->sweep);
        // A point is q + v s with q on the section, so v = p . s - q . s. The widest range takes
        // opposite ends: box [0, 10] and section [2, 3] give v in [-3, 8].
        const interval a = AGA_box_dot_vector(profile_box, s);
        const interval c = AGA_vector_dot_box(s, b);
        *range = {c.low - a.high, c.high - a.low};
        return;
    }
    case OFFSET_SURF_nt: {
        const auto* offset = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        if (offset->surface == nullptr || depth >= QSU_geometry_depth_limit) break;
        interval under = null_interval;
        // The cylinder flag is not passed down, so an offset cylinder keeps its null v range
        // whatever the other surface is.
        fix_v(&under, offset->surface, b, false, depth + 1);
        widen(&under, std::fabs(offset->offset));
        if (is_set(under.low)) *range = under;
        return;
    }
    default: break;
    }
    no_rule("v", surface);
}

// Looks through one offset only; an offset of an offset of a B-surface gives false.
bool is_offset_of_b_surface(node* surface)
{
    if (DS_node_type(surface) != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return under != nullptr && DS_node_type(under) == B_SURFACE_nt;
}

bool is_cylinder(const node* surface) { return surface != nullptr && DS_node_type(surface) == CYLINDER_nt; }

// Inside [low, high] with null ends imposing nothing, by more than the
// angular precision.
bool in_range(double x, interval r, double angular)
{
    if (is_set(r.low) && x < r.low - angular) return false;
    if (is_set(r.high) && x > r.high + angular) return false;
    return true;
}

// The natural end lies in the range and the parameter is at it.
bool on_degenerate_end(double x, double end, interval r, double angular)
{
    return is_set(end) && in_range(end, r, angular) && std::fabs(x - end) <= angular;
}
}  // namespace

// A problem without a box is replaced by the modelling box here, once, before any recursion
// starts.
void fixup_u_range(interval* u_range, node* surface, const box& b) { fix_u(u_range, surface, working_box(b), 0); }

void fixup_v_range(interval* v_range, node* surface, const box& b, bool other_is_cylinder)
{
    fix_v(v_range, surface, working_box(b), other_is_cylinder, 0);
}

bool ISS2_no_parm_region(node* surface)
{
    const int type = DS_node_type(surface);
    return type == SILH_SURF_nt || type == BLEND_BOUND_nt;
}

void ISS2_surface_ranges(interval* u_range, interval* v_range, ISS_stack* stack, node* surface)
{
    *u_range = null_interval;
    *v_range = null_interval;
    // Both ranges are null at this point, and that is the answer for surfaces without a parameter
    // region.
    if (ISS2_no_parm_region(surface)) return;
    const ISS_frame* frame = stack->top;
    bool from_frame = false;
    bool other_is_cylinder = false;
    if (frame != nullptr && surface == frame->surface_1) {
        other_is_cylinder = is_cylinder(frame->surface_2);
        // The low end of u alone decides whether the frame holds ranges for this surface; u and v
        // are then taken together.
        if (is_set(frame->ranges_1.u.low)) {
            *u_range = frame->ranges_1.u;
            *v_range = frame->ranges_1.v;
            from_frame = true;
        }
    } else if (frame != nullptr && surface == frame->surface_2) {
        other_is_cylinder = is_cylinder(frame->surface_1);
        if (is_set(frame->ranges_2.u.low)) {
            *u_range = frame->ranges_2.u;
            *v_range = frame->ranges_2.v;
            from_frame = true;
        }
    }
    if (!from_frame) {
        QSU_p_space_class space{};
        // An offset of a B-surface starts from its extended parameter space, which may reach past
        // the natural one; ISS2_surface_ranges_clipped cuts it back.
        if (is_offset_of_b_surface(surface))
            QSU_classify_extended_p_space(&space, surface);
        else
            QSU_classify_p_space(&space, surface);
        *u_range = space.u;
        *v_range = space.v;
    }
    const box b = frame != nullptr ? frame->b : null_box;
    // Ranges taken from the frame pass through here too, since they may still have a null end.
    // Without a frame the box is null and the modelling box is used.
    if (!is_set(u_range->low) || !is_set(u_range->high)) fixup_u_range(u_range, surface, b);
    if (!is_set(v_range->low) || !is_set(v_range->high)) fixup_v_range(v_range, surface, b, other_is_cylinder);
    // Pushed only after the fixing up, so that the frame stores the finished rectangle; ranges
    // that came from the frame are not pushed again.
    if (!from_frame && frame != nullptr) ISS__push_global_parm_ranges(stack, *u_range, *v_range, surface);
}

void ISS2_surface_ranges_clipped(interval* u_range, interval* v_range, ISS_stack* stack, node* surface)
{
    ISS2_surface_ranges(u_range, v_range, stack, surface);
    if (!is_offset_of_b_surface(surface)) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    auto clip = [](interval* r, int start_class, interval natural) {
        // A periodic direction is left alone, as its range may rightly run past the natural
        // period.
        if (start_class == QSU_periodic) return;
        // Each end is clipped only when both values are set: [-0.5, 1.2] against a natural [0, 1]
        // becomes [0, 1].
        if (is_set(r->low) && is_set(natural.low)) r->low = std::max(r->low, natural.low);
        if (is_set(r->high) && is_set(natural.high)) r->high = std::min(r->high, natural.high);
    };
    clip(u_range, space.u_start, space.u);
    clip(v_range, space.v_start, space.v);
}

bool ISS2_parms_in_ranges(double u, double v, interval u_range, interval v_range, node* surface)
{
    const double angular = RES_angular();
    // Settles the ordinary case without classifying the surface.
    if (in_range(u, u_range, angular) && in_range(v, v_range, angular)) return true;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool u_periodic = space.u_start == QSU_periodic;
    const bool v_periodic = space.v_start == QSU_periodic;
    bool inside = false;
    if (u_periodic || v_periodic) {
        double su = u, sv = v;
        // A parameter below the range is moved up by one period: with period 6.28 and range [5,
        // 7], u = 0.5 becomes 6.78 and is inside. The original u and v stay untouched for the
        // degenerate tests below.
        if (u_periodic && is_set(u_range.low) && u_range.low > u) su += space.u.high - space.u.low;
        if (v_periodic && is_set(v_range.low) && v_range.low > v) sv += space.v.high - space.v.low;
        inside = in_range(su, u_range, angular) && in_range(sv, v_range, angular);
    }
    if (inside) return true;
    // At a degenerate end the whole boundary is a single point, so the other parameter says
    // nothing and is not tested.
    if (space.u_start == QSU_degenerate && on_degenerate_end(u, space.u.low, u_range, angular)) return true;
    if (space.u_end == QSU_degenerate && on_degenerate_end(u, space.u.high, u_range, angular)) return true;
    if (space.v_start == QSU_degenerate && on_degenerate_end(v, space.v.low, v_range, angular)) return true;
    if (space.v_end == QSU_degenerate && on_degenerate_end(v, space.v.high, v_range, angular)) return true;
    return false;
}

// Looks among the isolated points, then the terminator points, then the curve segments. Piece may
// be null; otherwise it must have room for two cvecs, and it is written only when a segment holds
// the point, so true alone does not mean it was filled.
bool ISS2_point_known(cvec* piece, const ISS_results* results, vector point)
{
    const double linear = RES_linear();
    for (const ISS_svec_pair* p = results->isolated_points; p != nullptr; p = p->next)
        if (p->svec_1 != nullptr && ISS__points_coincide(p->svec_1->pvec, point, linear)) return true;
    for (const ISS_svec_pair* p = results->terminator_points; p != nullptr; p = p->next)
        if (p->svec_1 != nullptr && ISS__points_coincide(p->svec_1->pvec, point, linear)) return true;
    // The first segment is stored inside the results, so an empty list shows as a null start, not
    // as a null pointer.
    for (const ISS_segment* s = &results->first; s != nullptr && s->start != nullptr; s = s->next) {
        cvec on{};
        if (s->end == nullptr || !COI_pvec_cvecs(&on, point, s->start, s->end, NULL_DOUBLE)) continue;
        if (piece != nullptr) {
            piece[0] = *s->start;
            piece[1] = *s->end;
        }
        return true;
    }
    return false;
}

namespace {
// Unlinks and frees every item of the list whose middle (the mean of its
// two ends) lies on the curve piece; an end shared by both is freed once.
template <class Item, class End>
bool remove_items_on_curve(Item** list, const cvec* start, const cvec* end, End* Item::*first, End* Item::*second)
{
    bool removed = false;
    // Link is the address of the pointer that leads to the current item, so removing the head
    // needs no special case. It advances only past items that stay.
    Item** link = list;
    while (*link != nullptr) {
        Item* item = *link;
        const End* a = item->*first;
        const End* b = item->*second;
        cvec on{};
        const bool lies =
            a != nullptr && b != nullptr && COI_pvec_cvecs(&on, 0.5 * (a->pvec + b->pvec), start, end, NULL_DOUBLE);
        if (!lies) {
            link = &item->next;
            continue;
        }
        *link = item->next;
        DS_free(item->*first);
        if (item->*second != item->*first) DS_free(item->*second);
        DS_free(item);
        removed = true;
    }
    return removed;
}
}  // namespace

// Frees the segments and their end cvecs, but not the curves those cvecs refer to. True when at
// least one piece was removed.
bool ISS2_remove_pieces_on_curve(ISS_segment** list, const cvec* start, const cvec* end)
{
    return remove_items_on_curve(list, start, end, &ISS_segment::start, &ISS_segment::end);
}

bool ISS2_remove_pieces_on_curve(ISS_svec_pair** list, const cvec* start, const cvec* end)
{
    return remove_items_on_curve(list, start, end, &ISS_svec_pair::svec_1, &ISS_svec_pair::svec_2);
}

namespace {
// The generator's result arrays and any pieces still in them, freed
// however the scope ends.
struct sp_result_guard {
    CNS_sp_result result{};
    sp_result_guard() = default;
    ~sp_result_guard() { CNS_free_sp_result(&result); }
    // A copy would free the same result arrays a second time.
    sp_result_guard(const sp_result_guard&) = delete;
    sp_result_guard& operator=(const sp_result_guard&) = delete;
};

}  // namespace

// Makes the curve from (u0, v0) to (u1, v1) over the parameters 0 to 1. The caller owns the
// result, or gets null on failure. Any storage other than DS_permanent is treated as temporary.
SP_CURVE_s* ISS2_sp_line(double u0, double v0, double u1, double v1, node* surface, int storage)
{
    CNS_surface_info_scope info(surface);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, 0.01, false, false, false, 0, false, CNS_uv{NULL_DOUBLE, NULL_DOUBLE},
                        CNS_uv{0.0, 0.0}, false, interval{0.0, 1.0});
    sp_result_guard made;
    // The generator's own road for a curve known to lie on the surface
    // between two given parameter points.
    CNS__sp_between_parm_points(&made.result, CNS_uv{u0, v0}, CNS_uv{u1, v1}, 0.0, 1.0, &info.info, &options,
                                storage == DS_permanent ? DS_permanent : DS_temporary);
    // Exactly one piece is acceptable; with several, the first alone would not reach the second
    // point. The guard frees whatever was made.
    if (made.result.status != CNS_sp_made || made.result.count != 1 || made.result.pieces == nullptr) return nullptr;
    SP_CURVE_s* line = made.result.pieces[0];
    made.result.pieces[0] = nullptr;  // kept: the guard frees the rest
    return line;
}

bounded_curve ISS2_bounded_sp_line(double u0, double v0, double u1, double v1, node* surface, int storage)
{
    SP_CURVE_s* line = ISS2_sp_line(u0, v0, u1, v1, surface, storage);
    // Callers recognise failure by the null start and end; no cvecs have been made yet.
    if (line == nullptr) return bounded_curve{nullptr, nullptr};
    node* curve = reinterpret_cast<node*>(line);
    // The ends begin without point or parameter, because CNS_bound_whole_curve sets them from the
    // curve.
    cvec* start = QCU_new_cvec(curve, null_vector, NULL_DOUBLE);
    cvec* end = QCU_new_cvec(curve, null_vector, NULL_DOUBLE);
    return CNS_bound_whole_curve(start, end, curve);
}
