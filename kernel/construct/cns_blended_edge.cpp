// Blended-edge surfaces: the surface swept by a ball rolling on two sides.
// The sides are offset by their ranges; two surfaces of revolution about
// one axis give a torus or sphere at once; a cliff side is first made an
// edge surface by blending it with its companion; otherwise the general
// construction intersects the offsets for the ball's centre path, with a
// re-find where side blends run past their useful part, and sides whose
// offsets collapse to a spine give a degenerate blend. `trim_spine` cuts a
// piece of a spine between two points.
//
// Invariants:
//  - a call that does not make a surface (status other than 0 and 6)
//    leaves the side and companion records as they came in, an unwind
//    included, and deletes the offsets it made;
//  - offsets survive only where the answer holds them (an intersection,
//    SP or PE spine) or for a chamfer construction surface;
//  - spines of side blends are never changed in place: copies carrying the
//    new spine are installed;
//  - the edge surface of a cliff is made by one nested call without
//    companions, so calls nest one level deep at most;
//  - `trim_spine` makes its curve with the spine's permanence and changes
//    no node it is given; a piece that cannot be made is a warning and
//    false, with nothing left behind.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_BLENDED_EDGE";

// The point as an svec on the surface, with its parameters when they can
// be found (null otherwise, for the intersector to find).
svec svec_on(node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&s) == 2) s.u = s.v = NULL_DOUBLE;
    return s;
}

// The intersection of `first` and `second` from `from` to `to`, or null.
node* intersection_between(node* first, node* second, vector from, vector to, int permanence)
{
    svec start[2] = {svec_on(first, from), svec_on(second, from)};
    svec end[2] = {svec_on(first, to), svec_on(second, to)};
    ISS_segment found{};
    if (ISS_intersect_between_pvecs(&found, &start[0], &start[1], &end[0], &end[1], nullptr, nullptr, 0,
                                    permanence) != 0)
        return nullptr;
    if (found.start == nullptr) return nullptr;
    return found.start->curve;
}

bool trim_intersection(node** new_curve, vector start, vector end, INTERSECTION_s* spine)
{
    const int permanence = DS_node_permanence(spine) == DS_permanent ? DS_permanent : DS_temporary;
    const bool reversed_spine = spine->sense == '-';
    const vector from = reversed_spine ? end : start;
    const vector to = reversed_spine ? start : end;
    bool second_attempt = false;
    node* made = intersection_between(spine->surface[0], spine->surface[1], from, to, permanence);
    if (made == nullptr) {
        second_attempt = true;
        made = intersection_between(spine->surface[1], spine->surface[0], to, from, permanence);
    }
    if (made == nullptr) {
        ERR_report(module_name, file_label, "trim_spine", ERR_warning, 0, "ISS didn't find a bounded curve.\n");
        return false;
    }
    if (reversed_spine != second_attempt) made = GDS_reverse(made, false, permanence);
    *new_curve = made;
    return made != nullptr;
}

bool trim_ellipse(node** new_curve, vector start, vector end, node* spine)
{
    cvec from{}, to{};
    QCU_set_cvec(&from, spine, start, NULL_DOUBLE);
    QCU_set_cvec(&to, spine, end, NULL_DOUBLE);
    QCU_parameterise_cvec(&from, 1);
    QCU_parameterise_cvec(&to, 1);
    if (from.t == NULL_DOUBLE || to.t == NULL_DOUBLE) return false;
    const int permanence = DS_node_permanence(spine) == DS_permanent ? DS_permanent : DS_temporary;
    *new_curve = STD_convert_line_circle(&from, &to, NULL_INT, permanence);
    return *new_curve != nullptr;
}

}  // namespace

bool trim_spine(node** new_curve, vector start, vector end, node* spine)
{
    *new_curve = nullptr;
    if (spine == nullptr) return false;
    switch (DS_node_type(spine)) {
    case INTERSECTION_nt: return trim_intersection(new_curve, start, end, reinterpret_cast<INTERSECTION_s*>(spine));
    case ELLIPSE_nt: return trim_ellipse(new_curve, start, end, spine);
    default: return false;
    }
}

namespace {

// The side records as they came in, put back when the call fails (or
// unwinds), so that a caller may retry from the same records.
class restored_records {
public:
    explicit restored_records(CNS_blend_sides* sides) : sides_(sides)
    {
        for (int i = 0; i < 2; ++i) {
            if (sides->side[i] != nullptr) side_[i] = *sides->side[i];
            if (sides->companion[i] != nullptr) companion_[i] = *sides->companion[i];
        }
    }
    ~restored_records()
    {
        if (!keep_) restore();
    }
    // Puts the records back now.
    void restore()
    {
        keep_ = true;
        for (int i = 0; i < 2; ++i) {
            if (sides_->side[i] != nullptr) *sides_->side[i] = side_[i];
            if (sides_->companion[i] != nullptr) *sides_->companion[i] = companion_[i];
        }
    }
    restored_records(const restored_records&) = delete;
    restored_records& operator=(const restored_records&) = delete;
    void keep() { keep_ = true; }

private:
    CNS_blend_sides* sides_;
    GDS_blend_side side_[2]{};
    GDS_blend_side companion_[2]{};
    bool keep_ = false;
};

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

BLENDED_EDGE_s* as_blend(node* surface)
{
    return surface != nullptr && DS_node_type(surface) == BLENDED_EDGE_nt ? reinterpret_cast<BLENDED_EDGE_s*>(surface)
                                                                          : nullptr;
}

node* spine_of(node* surface)
{
    BLENDED_EDGE_s* blend = as_blend(surface);
    return blend != nullptr ? blend->spine : nullptr;
}

bool has_intersection_spine(node* surface)
{
    node* spine = spine_of(surface);
    return spine != nullptr && DS_node_type(spine) == INTERSECTION_nt;
}

// A copy of the blend (of `permanence`) carrying `spine`.
node* blend_with_spine(node* blend, node* spine, int permanence)
{
    auto* copy = reinterpret_cast<BLENDED_EDGE_s*>(GDS_plagiarize(blend, permanence));
    copy->spine = spine;
    return as_node(copy);
}

// A side whose surface is an edge surface on its companion's own surface
// pair stands for that pair's other surface.
void unnest_edge_surface(GDS_blend_side* side, const GDS_blend_side* companion)
{
    BLENDED_EDGE_s* edge = as_blend(side->surface);
    if (edge == nullptr || edge->blend_type != 'E') return;
    for (node* under : edge->surface) {
        BLENDED_EDGE_s* nested = as_blend(under);
        if (nested == nullptr || std::fabs(nested->range[0]) > RES_linear()) continue;
        for (int k = 0; k < 2; ++k) {
            if (nested->surface[k] != companion->surface) continue;
            side->surface = nested->surface[1 - k];
            return;
        }
    }
}

int offset_of(node** offset, const GDS_blend_side* side, int permanence)
{
    *offset = nullptr;
    return CNS_offset_surface(offset, side->surface, side->range, permanence, 0, 0);
}

bool beyond_limit(int status) { return status == CNS_offset_self_intersects || status == CNS_offset_to_curve; }

// Offsets of the sides and companions; a cliff side (or companion) that
// cannot be offset by its range is offset the other way.
void offset_sides(CNS_blend_offsets* offsets, CNS_blend_sides* sides, int permanence)
{
    for (int i = 0; i < 2; ++i) {
        offsets->status[i] = offset_of(&offsets->surface[i], sides->side[i], permanence);
        GDS_blend_side* companion = sides->companion[i];
        offsets->surface[2 + i] = nullptr;
        offsets->status[2 + i] = 0;
        if (companion == nullptr) continue;
        offsets->status[2 + i] = offset_of(&offsets->surface[2 + i], companion, permanence);
        if (beyond_limit(offsets->status[i])) {
            sides->side[i]->range = -sides->side[i]->range;
            offsets->status[i] = offset_of(&offsets->surface[i], sides->side[i], permanence);
        }
        if (beyond_limit(offsets->status[2 + i])) {
            companion->range = -companion->range;
            offsets->status[2 + i] = offset_of(&offsets->surface[2 + i], companion, permanence);
        }
    }
}

// The edge surface of cliff side i: the side and its companion are blended
// on their offsets (whose spine is the cliff edge). False after the warning
// when the edge curve cannot be found; `*held` receives a copy of that
// blend, and the side's offset becomes the blend (the pipe about the edge).
bool make_edge_surface(bool* refused, node** held, CNS_blend_offsets* offsets, CNS_blend_sides* sides, int i,
                       const vector* side_help_points, const box* within, const box* side_boxes, vector help_point,
                       int permanence)
{
    *refused = false;
    GDS_blend_side* side = sides->side[i];
    GDS_blend_side* companion = sides->companion[i];
    node* side_surface = side->surface;
    node* companion_surface = companion->surface;
    side->surface = offsets->surface[i];
    companion->surface = offsets->surface[2 + i];
    side->range = -side->range;
    companion->range = -companion->range;
    side->blend_type = companion->blend_type = 'R';

    CNS_blend_sides pair{{side, companion}, {nullptr, nullptr}};
    int status = 1;
    const vector edge_help = side_help_points != nullptr ? side_help_points[i] : help_point;
    const box* edge_box = side_boxes != nullptr ? &side_boxes[i] : within;
    node* pipe = CNS_blended_edge(&status, &pair, edge_help, nullptr, edge_box, nullptr, permanence, null_vector,
                                  null_vector);
    if (status != 0 || pipe == nullptr) return false;
    *held = GDS_plagiarize(pipe, permanence);

    node* edge = nullptr;
    node* curve = nullptr;
    switch (DS_node_type(pipe)) {
    case CYLINDER_nt: {
        auto* cylinder = reinterpret_cast<CYLINDER_s*>(pipe);
        curve = as_node(GDS_create_line(cylinder->pvec, cylinder->axis, permanence));
        break;
    }
    case TORUS_nt: {
        auto* torus = reinterpret_cast<TORUS_s*>(pipe);
        curve = as_node(GDS_create_circle(torus->centre, torus->axis, torus->major_radius, permanence, null_vector));
        break;
    }
    case BLENDED_EDGE_nt: edge = GDS_plagiarize(pipe, permanence); break;
    default:
        ERR_report(module_name, file_label, "CNS_blended_edge", ERR_warning, 0, "failed to refind cliff edge curve");
        GDS_delete_node(pipe);
        *refused = true;
        return false;
    }
    if (curve != nullptr) {
        if (side->range * companion->range < 0.0) curve = GDS_reverse(curve, false, permanence);
        edge = as_node(GDS_create_blended_edge(*side, *companion, curve, '_', nullptr, nullptr, '+', permanence));
    }
    auto* edge_blend = reinterpret_cast<BLENDED_EDGE_s*>(edge);
    DS_log_if_old(edge);
    edge_blend->range[0] = edge_blend->range[1] = 0.0;
    edge_blend->surface[0] = side_surface;
    edge_blend->surface[1] = companion_surface;
    side->surface = edge;
    side->range = std::fabs(side->range);
    side->blend_type = 'E';
    offsets->surface[i] = pipe;
    offsets->status[i] = CNS_offset_done;
    return true;
}

// Cuts the side blends that R's spine runs over to the stretch of their
// spines that R uses; R's own sides, the side records and R's spine take
// copies with the cut spines.
void trim_side_blends_to(node* result, CNS_blend_sides* sides, int permanence)
{
    BLENDED_EDGE_s* blend = as_blend(result);
    if (blend == nullptr || !has_intersection_spine(result)) return;
    auto* spine = reinterpret_cast<INTERSECTION_s*>(blend->spine);
    cvec whole_start{}, whole_end{};
    CNS_bound_whole_curve(&whole_start, &whole_end, as_node(spine));
    for (int k = 0; k < 2; ++k) {
        node* side_blend = spine->surface[k];
        if (!has_intersection_spine(side_blend)) continue;
        node* side_spine = spine_of(side_blend);
        svec at_start{};
        cvec from = whole_start;
        if (QCS_svec_from_cvec(&at_start, side_blend, &from) != 0) continue;
        interval u_range = null_interval, v_range = null_interval;
        bool exact = false;
        cvec start = whole_start, end = whole_end;
        if (!QCS_bcurve_extremes(&u_range, &v_range, &exact, &at_start, &start, &end, false)) continue;
        if (interval_is_null(u_range)) continue;
        cvec low{}, high{};
        if (QCU_cvec_at_parm(&low, nullptr, 0, u_range.low, side_spine) > 2 ||
            QCU_cvec_at_parm(&high, nullptr, 0, u_range.high, side_spine) > 2)
            continue;
        node* cut = GDS_plagiarize(side_spine, permanence);
        low.curve = high.curve = cut;
        const int trimmed = CNS_trim_intersection_chart(reinterpret_cast<INTERSECTION_s*>(cut), &low, &high, 0);
        if (trimmed != 0 && trimmed != 1) {
            GDS_delete_node(cut);
            continue;
        }
        for (int j = 0; j < 2; ++j) {
            node* own = blend->surface[j];
            if (spine_of(own) == nullptr || !COI_duplicate_curve(spine_of(own), side_spine, RES_linear())) continue;
            node* copy = blend_with_spine(own, cut, permanence);
            DS_log_if_old(result);
            blend->surface[j] = copy;
            for (GDS_blend_side* side : sides->side)
                if (side->surface == own) side->surface = copy;
        }
        DS_log_if_old(as_node(spine));
        spine->surface[k] = blend_with_spine(side_blend, cut, permanence);
    }
}

// The re-find of a blend whose sides are blends with spines running past
// their useful part: the side offsets' spines are cut about the help point
// and the construction repeated; of the two results the one whose spine
// holds together is kept. Answers the chosen result with its status.
node* refind_blend(int* status, node* first, CNS_blend_offsets* offsets, CNS_blend_sides* sides, vector help_point,
                   const box* within, int permanence, vector start, vector end)
{
    bool changed[2] = {false, false};
    node* new_spine[2] = {nullptr, nullptr};
    bool stands = true;
    for (int i = 0; i < 2; ++i) {
        BLENDED_EDGE_s* offset = as_blend(offsets->surface[i]);
        if (offset == nullptr) continue;
        bool nothing_to_cut = false;
        if (spine_range(&new_spine[i], &nothing_to_cut, offset, help_point, NULL_DOUBLE, NULL_DOUBLE, false,
                        permanence)) {
            offsets->surface[i] = blend_with_spine(offsets->surface[i], new_spine[i], permanence);
            changed[i] = true;
        }
        if (!nothing_to_cut) stands = false;
    }
    if (stands) return first;

    node* remembered[2] = {sides->side[0]->surface, sides->side[1]->surface};
    for (int i = 0; i < 2; ++i)
        if (changed[i] && as_blend(sides->side[i]->surface) != nullptr)
            sides->side[i]->surface = blend_with_spine(sides->side[i]->surface, new_spine[i], permanence);
    node* second = nullptr;
    int second_status = 1;
    const bool ran = changed[0] || changed[1];
    if (ran) {
        unsigned char relaxed = 0;
        box b = within != nullptr ? *within : null_box;
        second = make_blended_edge(&second_status, &relaxed, offsets, sides, help_point, &b, permanence, start, end);
    }
    // A chamfer's construction surface (status 6) is a made result too.
    const auto made_with = [](int made_status, node* made) {
        return (made_status == 0 || made_status == 6) && made != nullptr;
    };
    const bool first_made = made_with(*status, first);
    const bool second_made = ran && made_with(second_status, second);

    auto take_second = [&]() {
        if (first != nullptr) GDS_delete_node(first);
        *status = second_made ? second_status : 1;
        return second_made ? second : nullptr;
    };
    auto keep_first = [&]() {
        if (second != nullptr) GDS_delete_node(second);
        for (int i = 0; i < 2; ++i)
            if (changed[i]) sides->side[i]->surface = remembered[i];
        trim_side_blends_to(first, sides, permanence);
        return first;
    };

    if (!first_made) return take_second();
    if (!has_intersection_spine(first)) return second_made ? take_second() : keep_first();
    node* second_spine = spine_of(second);
    const bool examine = !second_made || second_spine == nullptr || spine_leaves_spine(second_spine, spine_of(first));
    if (!examine) return take_second();
    node* cut = nullptr;
    bool nothing_to_cut = false;
    if (!spine_range(&cut, &nothing_to_cut, as_blend(first), help_point, NULL_DOUBLE, NULL_DOUBLE, false, permanence)) {
        if (nothing_to_cut || !second_made) return keep_first();
        return take_second();
    }
    if (!second_made || second_spine == nullptr || spine_leaves_spine(second_spine, cut)) {
        BLENDED_EDGE_s* blend = as_blend(first);
        node* old_spine = blend->spine;
        DS_log_if_old(first);
        blend->spine = GDS_plagiarize(cut, permanence);
        GDS_delete_node(cut);
        GDS_delete_node(old_spine);
        return keep_first();
    }
    GDS_delete_node(cut);
    return take_second();
}

// A B-surface side that is really a pipe of the side's range collapses
// like that pipe: the simpler surface takes its place in the record.
void simplify_collapsing_sides(CNS_blend_offsets* offsets, CNS_blend_sides* sides)
{
    for (int i = 0; i < 2; ++i) {
        GDS_blend_side* side = sides->side[i];
        if (sides->companion[i] != nullptr || side->surface == nullptr ||
            DS_node_type(side->surface) != B_SURFACE_nt)
            continue;
        node* simple = CNS_simplified_surface(side->surface, DS_temporary);
        if (simple == nullptr) continue;
        const int type = DS_node_type(simple);
        if (type != CYLINDER_nt && type != TORUS_nt && type != BLENDED_EDGE_nt) {
            GDS_delete_node(simple);
            continue;
        }
        node* offset = nullptr;
        offsets->status[i] = CNS_offset_surface(&offset, simple, side->range, DS_temporary, 0, 0);
        if (offset != nullptr && offset != simple) GDS_delete_node(offset);
        if (offsets->status[i] != CNS_offset_to_curve) {
            GDS_delete_node(simple);
            continue;
        }
        if (offsets->surface[i] != nullptr && offsets->surface[i] != side->surface)
            GDS_delete_node(offsets->surface[i]);
        offsets->surface[i] = nullptr;
        side->surface = simple;
    }
}

bool held_by_spine(node* result)
{
    node* spine = spine_of(result);
    if (spine == nullptr) return false;
    const int type = DS_node_type(spine);
    return type == INTERSECTION_nt || type == SP_CURVE_nt || type == PE_CURVE_nt;
}

// Deletes every offset that was made (not a record's own surface), each
// once, never the answer.
void delete_offsets(CNS_blend_offsets* offsets, CNS_blend_sides* sides, node* result)
{
    for (int k = 0; k < 4; ++k) {
        node* offset = offsets->surface[k];
        if (offset == nullptr || offset == result) continue;
        const GDS_blend_side* record = k < 2 ? sides->side[k] : sides->companion[k - 2];
        if (record != nullptr && record->surface == offset) continue;
        bool seen = false;
        for (int j = 0; j < k; ++j) seen = seen || offsets->surface[j] == offset;
        if (seen) continue;
        for (int j = k + 1; j < 4; ++j)
            if (offsets->surface[j] == offset) offsets->surface[j] = nullptr;
        GDS_delete_node(offset);
        offsets->surface[k] = nullptr;
    }
}

}  // namespace

node* CNS_blended_edge(int* status, CNS_blend_sides* sides, vector help_point, const vector* side_help_points,
                       const box* within, const box* side_boxes, int permanence, vector start, vector end)
{
    *status = 1;
    if (sides == nullptr || sides->side[0] == nullptr || sides->side[1] == nullptr) return nullptr;
    restored_records restore(sides);

    // 1: edge surfaces nested on their own companions.
    for (int i = 0; i < 2; ++i) {
        if (sides->companion[i] == nullptr) continue;
        unnest_edge_surface(sides->side[i], sides->companion[i]);
        unnest_edge_surface(sides->companion[i], sides->side[i]);
    }

    // 2, 3: offsets.
    CNS_blend_offsets offsets{};
    offset_sides(&offsets, sides, permanence);
    bool failed = false;
    for (int k = 0; k < 4; ++k) {
        if (offsets.status[k] == CNS_offset_refused) failed = true;
        if (offsets.status[k] == CNS_offset_self_intersects) {
            failed = true;
            *status = 2;
        }
    }
    const bool cliffs = sides->companion[0] != nullptr || sides->companion[1] != nullptr;

    node* result = nullptr;
    node* held[2] = {nullptr, nullptr};
    bool chamfer_kept = false;
    bool done = failed;

    // 4: both sides about one axis.
    if (offsets.status[0] != CNS_offset_to_curve && offsets.status[1] != CNS_offset_to_curve &&
        sides->side[0]->blend_type != 'C' && !cliffs) {
        int coaxial_status = 2;
        result = coaxial_blend(&coaxial_status, sides, help_point, permanence);
        if (result != nullptr) {
            *status = coaxial_status;
            done = true;
        }
    }

    if (!done) {
        // 5: cliff edges.
        for (int i = 0; i < 2; ++i) {
            if (sides->companion[i] == nullptr) continue;
            if (offsets.status[i] != CNS_offset_done || offsets.status[2 + i] != CNS_offset_done) {
                offsets.status[i] = CNS_offset_refused;
                continue;
            }
            bool refused = false;
            if (!make_edge_surface(&refused, &held[i], &offsets, sides, i, side_help_points, within, side_boxes,
                                   help_point, permanence)) {
                if (refused) {
                    *status = 1;
                    restore.restore();
                    delete_offsets(&offsets, sides, nullptr);
                    for (node* copy : held)
                        if (copy != nullptr) GDS_delete_node(copy);
                    return nullptr;
                }
                offsets.status[i] = CNS_offset_refused;
            }
        }

        // 6, 7: the general construction, and the re-find where side blends
        // run past their useful part.
        const bool sides_offset = offsets.status[0] == CNS_offset_done && offsets.status[1] == CNS_offset_done;
        if (sides_offset) {
            unsigned char relaxed = 0;
            box b = within != nullptr ? *within : null_box;
            result = make_blended_edge(status, &relaxed, &offsets, sides, help_point, &b, permanence, start, end);
            const bool both_ends = !vector_is_null(start) && !vector_is_null(end);
            const bool neither_end = vector_is_null(start) && vector_is_null(end);
            bool refind = *status == 1 || (relaxed && both_ends);
            if (!refind && (neither_end || (relaxed && !both_ends)) && result != nullptr)
                refind = blend_end_invalid(result, within != nullptr ? *within : null_box);
            if (refind) result = refind_blend(status, result, &offsets, sides, help_point, within, permanence, start, end);
        }

        // 8: completion.
        chamfer_kept = sides->side[0]->blend_type == 'C' && *status == 6 && result != nullptr;
        if (*status == 0) {
            // The cliff's pipe may lend its cut spine to the blend: its copy,
            // whose surfaces that spine lies on, then stays. A trim that
            // fails takes back all it made, so nothing rests on the copy.
            BLENDED_EDGE_s* blend = as_blend(result);
            for (int i = 0; i < 2; ++i)
                if (held[i] != nullptr && blend != nullptr && blend->blend_type == 'E') {
                    if (trim_to_cliff(blend, held[i], i, help_point, nullptr, 0.0, 0.0, nullptr, permanence))
                        held[i] = nullptr;
                }
        } else if (*status != 6) {
            // A B-surface side that is really a pipe is looked for only
            // after the general construction failed on it; a side offset
            // that already failed goes to the degenerate case as it is.
            if (sides_offset) simplify_collapsing_sides(&offsets, sides);
            const int s0 = offsets.status[0];
            const int s1 = offsets.status[1];
            const bool collapsed = s0 == CNS_offset_to_curve || s1 == CNS_offset_to_curve;
            const bool usable = (s0 == CNS_offset_done || s0 == CNS_offset_to_curve) &&
                                (s1 == CNS_offset_done || s1 == CNS_offset_to_curve);
            *status = 1;
            if (collapsed && usable) {
                const int collapsed_status[2] = {s0, s1};
                result = degenerate_blend(status, collapsed_status, &offsets, sides, help_point, permanence);
            }
        }
    }

    // 9: clean-up. A failed call leaves the records as they came in.
    const bool made = (*status == 0 || *status == 6) && result != nullptr;
    if (made)
        restore.keep();
    else
        restore.restore();
    for (node* copy : held)
        if (copy != nullptr) GDS_delete_node(copy);
    if (*status == 0 && held_by_spine(result)) return result;
    if (!chamfer_kept) delete_offsets(&offsets, sides, result);
    if (!made) {
        if (result != nullptr) GDS_delete_node(result);
        if (*status == 0 || *status == 6) *status = 1;
        return nullptr;
    }
    return result;
}
