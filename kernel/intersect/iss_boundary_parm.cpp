// Parametric boundary data: the four isoparameter curves bounding a
// surface's parameter region are intersected with the other surface, and
// their hits become boundary points, boundaries lying in the other surface
// boundary pieces. A blended edge whose contact line has no isoparameter
// curve finds that line's hits from its spine against a fake blend bound.
//
// Invariants: every boundary curve node and every fake node made here is
// deleted before return, also when a service unwinds; a node that was not
// made here (a supporting surface that an offset by nothing hands back) is
// never deleted.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/iss_boundary.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOUNDARY_PARM";

// One level of offset is looked through: an offset of an offset surface does not count, even over
// a B-surface. The cast in extension_option relies on this.
bool is_b_surface_like(node* surface)
{
    const int type = DS_node_type(surface);
    if (type == B_SURFACE_nt) return true;
    if (type != OFFSET_SURF_nt) return false;
    node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return under != nullptr && DS_node_type(under) == B_SURFACE_nt;
}

// The extension option of the boundary intersections: 0 for a B-surface
// (or an offset of one) whose intervals were changed, else 2.
int extension_option(node* other)
{
    if (!is_b_surface_like(other)) return 2;
    node* b = DS_node_type(other) == B_SURFACE_nt ? other : reinterpret_cast<OFFSET_SURF_s*>(other)->surface;
    return QSU_b_surface_intervals(reinterpret_cast<B_SURFACE_s*>(b)) ? 0 : 2;
}

// The straight parameter-space line along constant v of a blended edge,
// bounded whole, in place of an isoparameter curve that cannot be made.
bounded_curve blend_v_line(ISS_stack* stack, node* surface, double v, double from, double to, cvec* start, cvec* end)
{
    const int storage = stack->top != nullptr && stack->top->result_storage == 2 ? 2 : DS_temporary;
    node* line = CNS_sp_curve_uv_line(surface, v, from, to, false, storage);
    if (line == nullptr) return bounded_curve{nullptr, nullptr};
    return CNS_bound_whole_curve(start, end, line);
}

}  // namespace

// Finds where the contact line, v = 0 for b = 0 and v = 1 for b = 2, meets the other surface
// without a curve for the line. The spine stands in for it: its hits with a bound of a fake blend
// between the offset support and the other surface give spine parameters, and each is carried to
// the blended edge at that u.
int ISS2_contact_line_hits(ICS_results* hits, cvec* start, cvec* end, BLENDED_EDGE_s* blend, node* other, int b,
                          double u_lo, double u_hi, box region_box)
{
    ISS2_node_deleter made;
    const int l = b / 2;
    if (blend->spine == nullptr) return ICS_nointersection;
    // The sense may be flipped below, so the work is done on a temporary node and the model's
    // spine keeps its own sense.
    node* spine = GDS_plagiarize(blend->spine, DS_temporary);
    made.add(spine);
    const bool positive = ISS__sense(spine) != '-';
    // A '-' spine swaps the two sides. For b = 2, l is 1: a positive spine gives v_side = 1 and
    // takes support and range from index 0, a '-' spine gives v_side = 0 and takes them from index
    // 1.
    const int v_side = positive ? l : 1 - l;
    node* support = blend->surface[1 - v_side];
    const double r = blend->range[1 - v_side];

    node* offset = nullptr;
    if (CNS_offset_surface(&offset, support, r, DS_temporary, 0, 0) != CNS_offset_done || offset == nullptr)
        return ICS_nointersection;
    // An offset by nothing is the supporting surface itself, a node of the
    // model: only an offset made here is ours to delete.
    if (offset != support) made.add(offset);

    // The support has already been offset by r, so its side of the fake blend takes -r to undo
    // that; the other surface takes part with no offset.
    const GDS_blend_side side_0{offset, -r, 1.0, 'R'};
    const GDS_blend_side side_1{other, 0.0, 1.0, 'R'};
    node* fake = ISS__node(GDS_create_blended_edge(side_0, side_1, nullptr, '_', nullptr, nullptr, '+', DS_temporary));
    made.add(fake);
    node* bound = ISS__node(GDS_create_blend_bound(fake, 1, '+', DS_temporary));
    made.add(bound);

    cvec at_lo{}, at_hi{};
    // The end points are taken before any flip, while u_lo and u_hi still count along the spine's
    // own direction.
    if (QCU_cvec_at_parm(&at_lo, nullptr, 0, u_lo, spine) > 2 || QCU_cvec_at_parm(&at_hi, nullptr, 0, u_hi, spine) > 2)
        return ICS_nointersection;
    if ((b == 0 && !positive) || (b == 2 && positive)) GDS_flip_sense(spine);
    // Boundary 0 runs from u_lo to u_hi and boundary 2 back again. The points stay valid through
    // the flip, but the parameters may not, so they are cleared.
    cvec piece_start = b == 0 ? at_lo : at_hi;
    cvec piece_end = b == 0 ? at_hi : at_lo;
    piece_start.curve = piece_end.curve = spine;
    piece_start.t = piece_end.t = NULL_DOUBLE;

    // The corners of the contact line, in sweep order.
    node* edge = ISS__node(blend);
    svec corner{};
    const double corner_u[2] = {b == 0 ? u_lo : u_hi, b == 0 ? u_hi : u_lo};
    cvec* corner_cvecs[2] = {start, end};
    // If a corner cannot be evaluated, its cvec keeps the null vector set by ISS2_parm_bdry_data,
    // which reads that as an end not known.
    for (int i = 0; i < 2; ++i) {
        if (QSU_svec_at_parms(&corner, nullptr, 0, 0, corner_u[i], double(l), edge, false, false) == 0)
            QCU_set_cvec(corner_cvecs[i], nullptr, corner.pvec, NULL_DOUBLE);
    }

    box region = region_box;
    box spine_box{};
    if (QCU_box(&spine_box, &piece_start, &piece_end, false) == 0) {
        if (!interval_is_null(region_box.x)) {
            if (!MAT_box_intersect(region, spine_box, region_box)) return ICS_nointersection;
        } else {
            region = spine_box;
        }
    }
    const int code = ICS_intersect(hits, &piece_start, &piece_end, bound, region, 0, 2, nullptr, nullptr, 0, nullptr);
    if (code == ICS_coincidence) {
        ERR_report(module_name, file_label, "ISS2_parm_bdry_data", ERR_warning, 0,
                   "ICS finds spine COI with fake blend bound, discard for now");
        // A code other than ICS_coincidence keeps the caller from making a boundary piece, for
        // which this line has no curve to offer.
        return 5;
    }
    if (code != ICS_intersections) return code;
    for (ICS_results* hit = hits; hit != nullptr; hit = hit->next) {
        if (hit->cvec == nullptr) continue;
        QCU_parameterise_cvec(hit->cvec, 1);
        svec on_blend{};
        if (hit->cvec->t == NULL_DOUBLE ||
            QSU_svec_at_parms(&on_blend, nullptr, 0, 0, hit->cvec->t, double(l), edge, false, false) != 0) {
            // Its svec lies on the fake blend bound, deleted on return: the
            // hit is dropped (a hit without svec is skipped).
            hit->svec = nullptr;
            continue;
        }
        // The hit is moved to the blended edge's point, and its cvec drops the spine, which is
        // deleted on return. Without a curve the hit is no clean crossing, so
        // ISS2_process_intersection first tries to relax it onto both surfaces.
        if (hit->svec == nullptr) hit->svec = ISS2_new_svec(other, on_blend.pvec, NULL_DOUBLE, NULL_DOUBLE);
        *hit->svec = svec{other, on_blend.pvec, NULL_DOUBLE, NULL_DOUBLE};
        QSU_parameterise_svec(hit->svec);
        *hit->cvec = cvec{nullptr, on_blend.pvec, NULL_DOUBLE};
    }
    return code;
}

// Makes the boundary curves first and then sweeps them in index order round the region, since the
// corner state carries pending hits from each boundary to the next. Returns null when no boundary
// point was made.
ISS2_bdry_pvec* ISS2_parm_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                    ISS_stack* stack, node* surface, double u_lo, double u_hi, double v_lo,
                                    double v_hi, node* other, const interval* other_u, const interval* other_v,
                                    box b)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    ISS2_corner_state corner{};
    ISS2_init_corner_state(&corner, surface, u_lo, u_hi, v_lo, v_hi);
    auto length = [](interval i) {
        return i.low == NULL_DOUBLE || i.high == NULL_DOUBLE ? NULL_DOUBLE : i.high - i.low;
    };
    const bool u_zero = space.u_start != QSU_periodic && ISS2_zero_width(u_lo, u_hi, length(space.u));
    const bool v_zero = space.v_start != QSU_periodic && ISS2_zero_width(v_lo, v_hi, length(space.v));
    corner.u_zero_width = u_zero;
    corner.v_zero_width = v_zero;
    const int extend = extension_option(other);
    const bool blend = DS_node_type(surface) == BLENDED_EDGE_nt;
    const double linear = stack->linear;

    // The four boundaries, each on cvecs of its own.
    cvec ends[8]{};
    bounded_curve boundary[4]{};
    ISS2_node_deleter made;
    boundary[0] = ISS2_bdry_curve_const_v(stack, surface, u_lo, u_hi, v_lo, &ends[0], &ends[4]);
    // A blended edge cut short of its contact line, say at v_lo = 0.25, gets the straight
    // parameter line. At v_lo = 0 the boundary stays empty and the loop below turns to
    // ISS2_contact_line_hits. The high side does the same about v = 1.
    if (boundary[0].start == nullptr && blend && v_lo != NULL_DOUBLE && std::fabs(v_lo) > linear)
        boundary[0] = blend_v_line(stack, surface, v_lo, u_lo, u_hi, &ends[0], &ends[4]);
    boundary[1] = ISS2_bdry_curve_const_u(stack, surface, u_hi, v_lo, v_hi, &ends[1], &ends[5]);
    // On a closed or zero-width side the far boundary would lie on the near one and give its hits
    // twice.
    if (!corner.v_closed && !v_zero) {
        boundary[2] = ISS2_bdry_curve_const_v(stack, surface, u_lo, u_hi, v_hi, &ends[2], &ends[6]);
        if (boundary[2].start == nullptr && blend && v_hi != NULL_DOUBLE && std::fabs(v_hi - 1.0) > linear)
            boundary[2] = blend_v_line(stack, surface, v_hi, u_lo, u_hi, &ends[2], &ends[6]);
    }
    if (!corner.u_closed && !u_zero)
        boundary[3] = ISS2_bdry_curve_const_u(stack, surface, u_lo, v_lo, v_hi, &ends[3], &ends[7]);
    // The last two boundaries are turned so that each one ends where the next begins: along v_lo
    // to u_hi, up to v_hi, back to u_lo and down again. The corner pairing depends on this.
    for (int k = 2; k < 4; ++k) {
        if (boundary[k].start == nullptr) continue;
        void* pair[2] = {const_cast<cvec*>(boundary[k].start), const_cast<cvec*>(boundary[k].end)};
        GDS_flip_and_swap(pair);
        boundary[k] = bounded_curve{static_cast<cvec*>(pair[0]), static_cast<cvec*>(pair[1])};
    }
    for (int k = 0; k < 4; ++k) {
        if (boundary[k].start == nullptr) continue;
        node* curve = boundary[k].start->curve;
        node* simpler = CNS_simplified_curve(curve, DS_node_permanence(curve));
        if (simpler != nullptr && simpler != curve) {
            // Both cvecs must move to the new curve before the old one is used again, and their
            // parameters belonged to the old curve. The curve is registered after this step, so
            // the deleter holds the survivor only.
            GDS_delete_node(curve);
            curve = simpler;
            auto* s = const_cast<cvec*>(boundary[k].start);
            auto* e = const_cast<cvec*>(boundary[k].end);
            s->curve = e->curve = curve;
            s->t = e->t = NULL_DOUBLE;
        }
        made.add(curve);
    }

    ISS2_bdry_pvec* result = nullptr;
    ISS2_sweep sweep{&result, curves, points, terminators, &corner, stack, surface, other, false,
                     interval{u_lo, u_hi}, interval{v_lo, v_hi}};
    for (int k = 0; k < 4; ++k) {
        auto* start = const_cast<cvec*>(boundary[k].start);
        auto* end = const_cast<cvec*>(boundary[k].end);
        ICS_results hits{};
        int code = ICS_nointersection;
        bool present = start != nullptr;
        bool contact_line = false;
        cvec corner_start{}, corner_end{};
        if (present) {
            code = ISS2_intersect_with_other(&hits, start, end, other, b, extend, other_u, other_v);
        } else if (blend && (k == 0 || k == 2)) {
            contact_line = true;
            corner_start = cvec{nullptr, null_vector, NULL_DOUBLE};
            corner_end = cvec{nullptr, null_vector, NULL_DOUBLE};
            code = ISS2_contact_line_hits(&hits, &corner_start, &corner_end, reinterpret_cast<BLENDED_EDGE_s*>(surface),
                                         other, k, u_lo, u_hi, b);
            start = &corner_start;
            end = &corner_end;
        }
        if (code == ICS_intersections) {
            for (int pass = 0; pass < 2; ++pass) {
                for (ICS_results* hit = &hits; hit != nullptr; hit = hit->next) {
                    if (hit->cvec == nullptr || hit->svec == nullptr) continue;
                    const bool near_start =
                        start != nullptr && !vector_is_null(start->pvec) && ISS2_within(stack, hit->cvec->pvec, start->pvec);
                    if ((pass == 0) != near_start) continue;
                    // Both flags may be false because this sweep is built without the blend
                    // option, and ISS2_process_intersection then measures the distance to the ends
                    // itself.
                    ISS2_process_intersection(sweep, hit, k, start, end, false, false);
                }
            }
        } else if (code == ICS_coincidence && present) {
            const bool even = k % 2 == 0;
            const interval range = even ? sweep.u_range : sweep.v_range;
            ISS2_append_bdry_curve(curves, terminators, stack, start, end, surface, range.low, range.high, even);
            corner.first_coincident = k == 0;
            corner.second_coincident = k == 1;
            corner.pair_count = 0;
        }
        // A side left out because it is closed repeats boundary 0 or 1. If that one was
        // coincident, this one counts as coincident too and a pending hit is dropped; otherwise
        // the corner state stays as the previous boundary left it.
        if (present || contact_line) {
            corner.previous_coincident = code == ICS_coincidence;
        } else if ((k == 2 && corner.v_closed && corner.first_coincident) ||
                   (k == 3 && corner.u_closed && corner.second_coincident)) {
            corner.pair_count = 0;
            corner.previous_coincident = 1;
        }
    }
    return result;
}
