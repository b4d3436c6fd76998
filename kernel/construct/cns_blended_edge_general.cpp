// The general blended-edge construction: the ball's centre path (the
// spine) is the intersection of the two side offsets, found between the
// given start and end points or as the whole branch through the help
// point; on it the blend is an exact cylinder or torus (line or circle
// spine), a chamfer surface, or a "BLENDED_EDGE" (file "CNS_BLENDED_EDGE").
//
// Invariants:
//  - nothing reports or unwinds here: a failure is status 1 and null (6 and
//    a temporary construction surface for a chamfer);
//  - the spine is temporary construction geometry and is deleted unless a
//    "BLENDED_EDGE" answer holds it (made permanent for permanence 2);
//  - the offset of a side blend's pipe serves only its trimming and is
//    deleted after it (what it shares with the pipe stays);
//  - a null box means no bound and is never shrunk to a point;
//  - "T" limits are made only with an end parameter strictly beyond the
//    start by the angular precision, reached in one step.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool near(vector a, vector b) { return !vector_is_null(a) && !vector_is_null(b) && distance_between(a, b) <= RES_linear(); }

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

char sense_of(node* geometry) { return reinterpret_cast<PLANE_s*>(geometry)->sense; }

// A range measured along the surface's natural normal.
double natural_range(double range, node* surface) { return sense_of(surface) == '-' ? -range : range; }

// The box of the whole curve enlarged three times about its centre; the
// null box when it cannot be found.
box enlarged_box_of(node* curve)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    box b = null_box;
    if (QCU_box(&b, &start, &end, false) != 0) return null_box;
    MAT_box_enlarge(b, 3.0);
    return b;
}

// Where a side is itself a blend whose own pipes the new ball reaches, the
// side blend's spine is cut to where the ball touches them (and the side's
// record given the cut spine).
void trim_side_blends(CNS_blend_offsets* offsets, CNS_blend_sides* sides, vector spine_point, const vector* target,
                      int permanence)
{
    for (int i = 0; i < 2; ++i) {
        node* offset = offsets->surface[i];
        GDS_blend_side* side = sides->side[i];
        if (offset == nullptr || DS_node_type(offset) != BLENDED_EDGE_nt) continue;
        auto* offset_blend = reinterpret_cast<BLENDED_EDGE_s*>(offset);
        if (offset_blend->spine == nullptr || DS_node_type(offset_blend->spine) != INTERSECTION_nt) continue;
        if (side->surface == nullptr || DS_node_type(side->surface) != BLENDED_EDGE_nt) continue;
        const double range = natural_range(side->range, side->surface);
        if (range <= RES_linear()) continue;
        auto* side_blend = reinterpret_cast<BLENDED_EDGE_s*>(side->surface);
        for (int j = 0; j < 2; ++j) {
            node* under = side_blend->surface[j];
            if (under == nullptr) continue;
            const int type = DS_node_type(under);
            if (type != CYLINDER_nt && type != TORUS_nt && type != BLENDED_EDGE_nt) continue;
            const double range_j = natural_range(side_blend->range[j], side->surface);
            if (range_j <= RES_linear()) continue;
            const double pipe = CNS_pipe_radius(under);
            if (pipe != NULL_DOUBLE && std::fabs(pipe) > RES_linear() && range / pipe - 1.0 < -RES_linear()) continue;
            node* under_offset = nullptr;
            if (CNS_offset_surface(&under_offset, under, side_blend->range[j], permanence, 0, 0) != CNS_offset_done)
                continue;
            GDS_blend_side* other = sides->side[1 - i];
            const bool trimmed = trim_to_cliff(offset_blend, under_offset, j, spine_point, other->surface,
                                               other->range, side->range + std::fabs(side_blend->range[j]), target,
                                               permanence);
            // The pipe served only the trimming: nothing holds it after.
            CNS__delete_made_surface(under_offset, under);
            if (!trimmed) continue;
            if (DS_node_type(side->surface) != BLENDED_EDGE_nt) continue;
            auto* copy = reinterpret_cast<BLENDED_EDGE_s*>(GDS_plagiarize(side->surface, permanence));
            copy->spine = offset_blend->spine;
            side->surface = as_node(copy);
        }
    }
}

// The end parameters of a "T" limit from the ends of the between-points
// result: false when they cannot be had.
bool terminator_hvecs(hvec* start, hvec* end, const ISS_segment& found, node* spine, bool opposite)
{
    cvec from = *found.start;
    cvec to = *found.end;
    from.curve = to.curve = spine;
    QCU_parameterise_cvec(&from, 1);
    QCU_parameterise_cvec(&to, 1);
    if (opposite) std::swap(from, to);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    if (interval_is_null(space.range)) return false;
    double t0 = from.t;
    double t1 = to.t;
    const double period = space.range.high - space.range.low;
    if (!raise_limit_parameters(&t0, &t1, period, sense_of(spine) != '-')) return false;
    *start = GDS_bare_hvec(from.pvec);
    *end = GDS_bare_hvec(to.pvec);
    start->t = t0;
    end->t = t1;
    return true;
}

}  // namespace

bool raise_limit_parameters(double* start_t, double* end_t, double period, bool forward)
{
    if (*start_t == NULL_DOUBLE || *end_t == NULL_DOUBLE || period == NULL_DOUBLE || !(period > RES_angular()))
        return false;
    double& raised = forward ? *end_t : *start_t;
    const double other = forward ? *start_t : *end_t;
    const double gap = other + RES_angular() - raised;
    if (gap >= 0.0) {
        const double periods = std::floor(gap / period) + 1.0;
        if (!std::isfinite(periods)) return false;
        raised += periods * period;
    }
    return true;
}

bool relax_to_offsets(unsigned char* flag, svec* on_first, svec* on_second, node* first, node* second, vector point)
{
    if (first == nullptr || second == nullptr || vector_is_null(point)) return false;
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, first, point, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, second, point, 0, NULL_DOUBLE) == nullptr)
        return false;
    int code = REL_two_su_fail;
    if (REL_to_two_surfaces(on_first, on_second, &code, REL_orthogonal, &estimate)) return true;
    *flag = 1;
    if (REL_to_two_surfaces(on_first, on_second, &code, REL_quadratic, &estimate)) return true;
    return REL_to_two_surfaces(on_first, on_second, &code, REL_loose, &estimate);
}

int pipe_of_spine(node** surface, int* status, double radius, node* spine, int permanence)
{
    if (spine == nullptr) return 1;
    switch (DS_node_type(spine)) {
    case LINE_nt: {
        auto* line = reinterpret_cast<LINE_s*>(spine);
        *surface = as_node(GDS_create_cylinder(line->pvec, line->direction, radius, '+', permanence, null_vector));
        break;
    }
    case CIRCLE_nt: {
        auto* circle = reinterpret_cast<CIRCLE_s*>(spine);
        *surface = as_node(
            GDS_create_torus(circle->centre, circle->normal, circle->radius, radius, '+', permanence, null_vector));
        break;
    }
    default: return 1;
    }
    *status = 0;
    return 0;
}

node* make_blended_edge(int* status, unsigned char* relaxed, CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                        vector help_point, box* within, int permanence, vector start, vector end)
{
    *status = 1;
    *relaxed = 0;
    node* offset_0 = offsets->surface[0];
    node* offset_1 = offsets->surface[1];
    if (offset_0 == nullptr || offset_1 == nullptr) return nullptr;
    GDS_blend_side* side_0 = sides->side[0];
    GDS_blend_side* side_1 = sides->side[1];

    // 1, 2: the spine point.
    svec start_pair[2]{}, end_pair[2]{}, help_pair[2]{};
    bool both_ends = false;
    if (!vector_is_null(start) && !vector_is_null(end)) {
        // Both are relaxed, whatever the first gives: either may raise the
        // caller's flag.
        const bool start_relaxed = relax_to_offsets(relaxed, &start_pair[0], &start_pair[1], offset_0, offset_1, start);
        const bool end_relaxed = relax_to_offsets(relaxed, &end_pair[0], &end_pair[1], offset_0, offset_1, end);
        both_ends = start_relaxed && end_relaxed;
    }
    enum { chose_start, chose_end, chose_help } chosen = chose_help;
    bool help_relaxed = false;
    if (both_ends && near(start, help_point)) {
        chosen = chose_start;
    } else if (both_ends && near(end, help_point)) {
        chosen = chose_end;
    } else {
        unsigned char own = 0;
        help_relaxed = relax_to_offsets(&own, &help_pair[0], &help_pair[1], offset_0, offset_1, help_point);
        if (!help_relaxed) return nullptr;
    }
    svec* pair = chosen == chose_start ? start_pair : chosen == chose_end ? end_pair : help_pair;
    const vector spine_point = 0.5 * (pair[0].pvec + pair[1].pvec);
    box b = within != nullptr ? *within : null_box;
    if (!interval_is_null(b.x)) MAT_box_add_point(b, spine_point);

    // 3: side blends.
    const vector* target = chosen == chose_start ? &end : chosen == chose_end ? &start : nullptr;
    trim_side_blends(offsets, sides, spine_point, target, permanence);

    // 4, 5: the spine.
    node* spine = nullptr;
    ISS_segment between{};
    bool ends_flagged = false;
    bool through_help = !both_ends;
    if (both_ends) {
        const bool via = distance_between(help_point, start) > RES_linear();
        const int code = ISS_intersect_between_pvecs(&between, &start_pair[0], &start_pair[1], &end_pair[0], &end_pair[1],
                                                     via ? &pair[0] : nullptr, via ? &pair[1] : nullptr, 0,
                                                     DS_temporary);
        if (code != 0 || between.start == nullptr || between.end == nullptr || between.start->curve == nullptr)
            return nullptr;
        spine = between.start->curve;
        ends_flagged = between.start_at_terminator && between.end_at_terminator;
        if (DS_node_type(spine) == INTERSECTION_nt) {
            b = enlarged_box_of(spine);
            MAR_extend_intersection(reinterpret_cast<INTERSECTION_s*>(spine), b, 10, 10, nullptr, nullptr);
        } else if (side_0->blend_type == 'R' && !ends_flagged &&
                   distance_between(between.start->pvec, between.end->pvec) > RES_linear()) {
            if (within == nullptr || interval_is_null(within->x)) {
                if (QCU_box(&b, between.start, between.end, false) != 0) b = RES_size_box();
            }
            if (!help_relaxed) {
                unsigned char own = 0;
                help_relaxed = relax_to_offsets(&own, &help_pair[0], &help_pair[1], offset_0, offset_1, help_point);
            }
            if (help_relaxed) {
                through_help = true;
                pair = help_pair;
            }
        }
    }
    if (through_help) {
        ISS_segment found{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        const int code = ISS_intersect_at_pvec(&found, &isolated, &terminators, &pair[0], &pair[1], b, DS_temporary);
        if (spine != nullptr) GDS_delete_node(spine);
        spine = nullptr;
        ends_flagged = false;
        if (code != ISS_code_curves || found.start == nullptr || found.start->curve == nullptr) return nullptr;
        spine = found.start->curve;
    }

    // 6: the seam of a closed spine half a period from the spine point.
    if (DS_node_type(spine) == INTERSECTION_nt && QCU_classify_curve(spine) == QCU_periodic) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, spine);
        cvec at{spine, spine_point, NULL_DOUBLE};
        CNS__rotate_chart(reinterpret_cast<INTERSECTION_s*>(spine), &at, space.range.low, space.range.high);
    }

    // 7: the spine runs so that the blend's u follows side 0.
    const bool opposite = side_0->range * side_1->range < 0.0;
    if (opposite) spine = GDS_reverse(spine, false, DS_temporary);

    // 8: chamfers.
    node* result = nullptr;
    bool sign_changed = false;
    if (side_0->blend_type == 'C') {
        const int type = DS_node_type(spine);
        if (type == LINE_nt || type == CIRCLE_nt)
            result = chamfer_surface(status, &sign_changed, side_0, side_1, offset_0, offset_1, spine, help_point,
                                     &pair[0], &pair[1], permanence);
        if (*status == 6 || (type != LINE_nt && type != CIRCLE_nt)) {
            result = as_node(GDS_create_blended_edge(*side_0, *side_1, spine, '_', nullptr, nullptr, '+', DS_temporary));
            *status = 6;
            return result;
        }
    } else if (pipe_of_spine(&result, status, std::fabs(side_0->range), spine, permanence) != 0) {
        // 9.3: a "BLENDED_EDGE" on the spine.
        char limit_type = '_';
        hvec limits[2]{};
        if (side_0->blend_type == 'R' && ends_flagged && QCU_classify_curve(spine) == QCU_periodic) {
            if (!terminator_hvecs(&limits[0], &limits[1], between, spine, opposite)) {
                GDS_delete_node(spine);
                *status = 1;
                return nullptr;
            }
            limit_type = 'T';
        }
        if (permanence == DS_permanent) GDS_make_permanent(spine);
        result = as_node(GDS_create_blended_edge(*side_0, *side_1, spine, limit_type,
                                                 limit_type == 'T' ? &limits[0] : nullptr,
                                                 limit_type == 'T' ? &limits[1] : nullptr, '+', permanence));
        *status = 0;
        return result;
    }

    // 10: an exact surface faces away from the ball's centre (towards it
    // for a chamfer whose distances changed sign).
    if (*status != 0 || result == nullptr) {
        GDS_delete_node(spine);
        *status = 1;
        return nullptr;
    }
    double value = NULL_DOUBLE;
    const int field = QSU_function(&value, nullptr, nullptr, result, spine_point, 0, NULL_DOUBLE);
    if (field != 3 && value != NULL_DOUBLE) {
        const bool positive = value > 0.0;
        if (positive != sign_changed) GDS_flip_sense(result);
    }
    GDS_delete_node(spine);
    return result;
}
