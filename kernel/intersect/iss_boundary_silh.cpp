// Silhouette boundary data: against a silhouette surface the intersection
// is the silhouette curve set on the other surface, so only that surface's
// region has boundaries. Each edge of its parameter box is searched for the
// points where the surface's normal is at right angles to the view, and
// these become boundary points; an edge lying in the silhouette becomes
// boundary pieces.
//
// Invariants: the boundary curves made here are deleted before return; an
// edge over which the normals keep clear of the view plane is not built;
// a corner makes at most one boundary point, as for parametric boundaries.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss_boundary.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOUNDARY_SILH";

// What stays fixed while one surface's edges are searched, passed by reference to the helpers. The
// corner state it points to does change from hit to hit, and `bdry_points` is the address of the
// list head, so hits can be added directly.
struct silh_sweep {
    ISS2_bdry_pvec** bdry_points;
    ISS_svec_pair** point_list;
    ISS_supp_data* terminators;
    ISS2_corner_state* corner;
    ISS_stack* stack;
    node* surface;
    node* silhouette;
};

// A tangency point together with the ends of the edge it was found on, so that a corner can be
// judged later with the data of both its edges.
struct silh_hit {
    ISS_silh_point* point;
    cvec* start;
    cvec* end;
};

// The relaxed corner branch along `step` from point A.
bool silh_branch_rel_step(const silh_sweep& sweep, const silh_hit& a, const silh_hit& b, svec* s, vector step)
{
    ISS_stack* stack = sweep.stack;
    const double length = std::sqrt(dot(step, step));
    // A step without length has no direction, and leaving here also avoids the division by zero
    // below.
    if (length <= 0.0) return false;
    const vector direction = (1.0 / length) * step;
    const svec* at = a.point->svec_at;
    // Index 0 holds the silhouette's parameters and index 1 the surface's, the same order in which
    // the two surfaces are passed to the estimate.
    hvec h = GDS_bare_hvec(at->pvec);
    h.u[0] = s->u;
    h.v[0] = s->v;
    h.u[1] = at->u;
    h.v[1] = at->v;
    h.tangent = direction;
    REL_two_su_est_s estimate{};
    REL_su_est_from_hvec(&estimate, &h, sweep.silhouette, sweep.surface, length, direction);
    svec on_silh{}, on_surface{};
    int status = 0;
    bool relaxed =
        REL_to_two_surfaces(&on_silh, &on_surface, &status, 2, &estimate) && status != REL_two_su_unstable;
    if (!relaxed) {
        // The first attempt was given the estimate by address, so it is built afresh before the
        // second one, which differs only in its fourth argument.
        REL_su_est_from_hvec(&estimate, &h, sweep.silhouette, sweep.surface, length, direction);
        relaxed = REL_to_two_surfaces(&on_silh, &on_surface, &status, 0, &estimate) && status != REL_two_su_unstable;
    }
    // A point that relaxes back onto the corner shows no branch in this direction.
    if (!relaxed || ISS2_within(stack, on_surface.pvec, at->pvec)) return false;
    if (QSU_parameterise_svec(&on_surface) != 1) {
        interval u{}, v{};
        ISS2_surface_ranges(&u, &v, stack, sweep.surface);
        if (ISS2_parms_in_ranges(on_surface.u, on_surface.v, u, v, sweep.surface)) return true;
    }
    // Outside the region the answer is false either way. This block only warns when the relaxed
    // point still lies on one of the two edge curves, which disagrees with its parameters being
    // out of range. The second hit is used for nothing else.
    if (a.point->cvec_at != nullptr && b.point != nullptr && b.point->cvec_at != nullptr && a.start != nullptr &&
        b.start != nullptr) {
        cvec foot{};
        if (COI_pvec_curve(&foot, on_surface.pvec, a.start->curve, NULL_DOUBLE) ||
            COI_pvec_curve(&foot, on_surface.pvec, b.start->curve, NULL_DOUBLE))
            ERR_report(module_name, file_label, "silh_branch_rel_step", ERR_warning, 0,
                       "Relaxed to silh bdry curve but parms $f, $f not in range", on_surface.u, on_surface.v);
    }
    return false;
}

// Returns true when a boundary point is to be made, with its code set. False means there is none:
// the surface is singular there, the silhouette normal is missing, or the normals are parallel and
// no branch was found, in which case the corner goes to the list of isolated points.
bool process_silh_corner(const silh_sweep& sweep, int* code, const silh_hit& a, const silh_hit& b, svec* s)
{
    ISS_stack* stack = sweep.stack;
    const ISS_silh_point* p = a.point;
    if (QSU_svec_is_singular(p->svec_at) != 0) return false;
    if (vector_is_null(p->silh_normal)) {
        ERR_report(module_name, file_label, "process_silh_corner", ERR_warning, 0, "Failed to get silh surf normal");
        return false;
    }
    // The two surfaces' curve runs along the cross product of their normals. If that is shorter
    // than the angular tolerance the normals are as good as parallel, it gives no direction, and
    // the terminator hunt below takes over.
    const vector d = cross(p->silh_normal, p->surface_normal);
    const double a_tol = RES_angular();
    if (dot(d, d) > a_tol * a_tol) {
        vector direction = MAT_normalise(d);
        if (ISS__sense(sweep.surface) == '-') direction = -1.0 * direction;
        const vector step = (100.0 * stack->linear) * direction;
        const bool forward = silh_branch_rel_step(sweep, a, b, s, step);
        // One step is tried each way along the curve, and the code records which steps stay in the
        // region: both give 2, forward only 0, backward only 1, neither 4. The step is 100 times
        // the linear tolerance, so a tolerance of 1e-8 would give 1e-6.
        const bool backward = silh_branch_rel_step(sweep, a, b, s, -1.0 * step);
        *code = forward && backward ? 2 : forward ? 0 : backward ? 1 : 4;
        return true;
    }
    hvec estimate = GDS_bare_hvec(0.5 * (s->pvec + p->svec_at->pvec));
    estimate.u[0] = s->u;
    estimate.v[0] = s->v;
    estimate.u[1] = p->svec_at->u;
    estimate.v[1] = p->svec_at->v;
    REL_terminator_s found{};
    const int hunt = REL_terminator_hunter(&found, sweep.silhouette, sweep.surface, estimate, NULL_DOUBLE, true,
                                           null_vector, false);
    // A hunt whose branches partly failed is still accepted, as long as it returned at least one.
    if ((hunt == REL_hunt_found || hunt == REL_hunt_found_branch_failed) && found.n_branches > 0) {
        // The hunt was run with the silhouette as its first surface. If the silhouette is not the
        // frame's surface_1, the terminator is recorded as swapped.
        const bool swapped = stack->top != nullptr && s->surface != stack->top->surface_1;
        ISS__append_terminator(sweep.terminators, found.hvec, 0, found.n_branches, found.branches, nullptr, swapped);
        *code = 2;
        return true;
    }
    svec* svecs_1[1] = {s};
    svec* svecs_2[1] = {p->svec_at};
    const int side[1] = {4};
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, side);
    if (sweep.point_list != nullptr) ISS_add_pvec_to_list(sweep.point_list, pair);
    return false;
}

}  // namespace

bool ISS2_process_silh_corner(int* code, ISS2_bdry_pvec** points, ISS_svec_pair** point_list,
                              ISS_supp_data* terminators, ISS2_corner_state* corner, ISS_stack* stack, node* surface,
                              node* silhouette, ISS_silh_point* a, cvec* a_start, cvec* a_end, ISS_silh_point* b,
                              cvec* b_start, cvec* b_end, svec* s)
{
    // Filled by position, so these arguments must follow the field order of silh_sweep.
    const silh_sweep sweep{points, point_list, terminators, corner, stack, surface, silhouette};
    return process_silh_corner(sweep, code, silh_hit{a, a_start, a_end}, silh_hit{b, b_start, b_end}, s);
}

namespace {
// Tells which way the curve crosses an edge: 0 into the region, 1 out of it, 2 along the edge
// within the angular tolerance, 3 when the derivatives or the silhouette normal cannot be had.
int classify_silh_crossing(const ISS_silh_point* p, int index)
{
    vector d[4]{};
    svec at{};
    const svec* s = p->svec_at;
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, false, true);
    if (evaluated == 1 || evaluated == 2 || vector_is_null(p->silh_normal)) return 3;
    const vector su = MAT_normalise_scaled(d[1]);
    const vector sv = MAT_normalise_scaled(d[2]);
    // The part of one derivative at right angles to the edge. Edges 0 and 2 run in u and use sv,
    // edges 1 and 3 run in v and use su. At the upper bounds, edges 1 and 2, it is then turned
    // round so that it points into the region.
    vector inward = index == 0 || index == 2 ? sv - dot(su, sv) * su : su - dot(sv, su) * sv;
    if (index == 1 || index == 2) inward = -1.0 * inward;
    const vector n = p->silh_normal;
    // This equals the inward vector dotted with n × (su × sv), the curve's direction, without
    // forming the products. Example on edge 0: with su = x, sv = y, inward = y and n = x, t = 0·0
    // - 1·1 = -1, so the curve leaves and 1 is returned.
    const double t = dot(n, sv) * dot(inward, su) - dot(n, su) * dot(sv, inward);
    const double a_tol = RES_angular();
    if (t > a_tol) return 0;
    if (t < -a_tol) return 1;
    return 2;
}

void process_silh_hit(const silh_sweep& sweep, ISS_silh_point* point, int index, cvec* start, cvec* end)
{
    ISS_stack* stack = sweep.stack;
    ISS2_corner_state* corner = sweep.corner;
    svec* s = ISS2_new_svec(sweep.silhouette, point->cvec_at->pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QCS_svec_from_cvec(s, sweep.silhouette, point->cvec_at) == 2) return;
    const silh_hit this_hit{point, start, end};
    bool make = false;
    int code = 3;
    bool closing_ready = false;
    auto pair_up = [&] {
        // A corner is met from two edges. The first hit is only stored; the second resets the
        // count and has the corner judged once from both.
        if (corner->pair_count == 0) {
            corner->first_member.silh = point;
            corner->first_start = start;
            corner->first_end = end;
        }
        ++corner->pair_count;
        if (corner->pair_count >= 2) {
            corner->pair_count = 0;
            const silh_hit first{corner->first_member.silh, corner->first_start, corner->first_end};
            make = process_silh_corner(sweep, &code, first, this_hit, s);
        }
    };
    bool at_end = end != nullptr && !vector_is_null(end->pvec) && ISS2_within(stack, point->cvec_at->pvec, end->pvec);
    // On a closed or zero-width direction the end of this edge is no real corner, so a hit there
    // is treated like one in the middle of the edge.
    if ((index == 1 && (corner->v_closed || corner->v_zero_width)) ||
        (index == 2 && (corner->u_closed || corner->u_zero_width)))
        at_end = false;
    if (at_end) {
        if (index == corner->end_index) {
            if (!corner->first_coincident) closing_ready = true;
        } else {
            pair_up();
        }
    } else {
        const bool at_start =
            start != nullptr && !vector_is_null(start->pvec) && ISS2_within(stack, point->cvec_at->pvec, start->pvec);
        if (at_start) {
            if (index == corner->start_index) {
                // The other edge at this corner comes last in the round, so the hit is held back
                // and no point is made yet. The closing edge picks it up further down.
                corner->corner_held = 1;
                corner->held.silh = point;
                corner->held_start = start;
                corner->held_end = end;
                return;
            }
            // If the edge before lies in the silhouette, its pieces already reach this corner, so
            // the hit is not paired.
            if (!corner->previous_coincident) pair_up();
        } else if ((index == 0 && (corner->v_closed || corner->v_zero_width)) ||
                   (index == 1 && (corner->u_closed || corner->u_zero_width))) {
            // This edge is a seam or has no width, so crossing it does not lead out of the region
            // and no direction is worked out.
            code = stack->top != nullptr && stack->top->clean_flag ? 2 : 3;
            make = true;
        } else {
            code = classify_silh_crossing(point, index);
            make = true;
        }
    }
    if (corner->corner_held && closing_ready) {
        const silh_hit held{corner->held.silh, corner->held_start, corner->held_end};
        make = process_silh_corner(sweep, &code, this_hit, held, s);
    }
    if (make) ISS2_append_bdry_pvec(sweep.bdry_points, stack, s, point->svec_at, code);
}
}  // namespace

// Returns false only if the bounds show that no normal on the strip can be at right angles to the
// view; when a bound is not to be had the answer is true, which costs a search but loses no point.
// The edges call it with one range shrunk to a single value.
bool silh_possible_on_strip(node* silhouette, double u_lo, double u_hi, double v_lo, double v_hi, box b)
{
    auto* silh = reinterpret_cast<SILH_SURF_s*>(silhouette);
    QSU_region region{};
    QSU_init_region(&region);
    box normals{};
    const int bounded = QSU_reg_normal_bound(&normals, &region, silh->surface, interval{u_lo, u_hi},
                                             interval{v_lo, v_hi}, 0);
    QSU_free_region(&region);
    if (bounded != 0) return true;
    interval i{};
    if (silh->from_infinity) {
        i = AGA_box_dot_vector(normals, silh->eye);
    } else {
        if (interval_is_null(b.x)) return true;
        // For an eye at a finite place the view direction varies, so the box of all rays from the
        // eye to points of b is used.
        const box rays{{b.x.low - silh->eye.x, b.x.high - silh->eye.x},
                       {b.y.low - silh->eye.y, b.y.high - silh->eye.y},
                       {b.z.low - silh->eye.z, b.z.high - silh->eye.z}};
        i = AGA_box_dot_box(normals, rays);
    }
    const double a_tol = RES_angular();
    // The range must reach zero within tolerance. A range of 0.2 to 0.9 rules the strip out, while
    // -0.1 to 0.3 keeps it.
    return i.low < a_tol && i.high > -a_tol;
}

ISS2_bdry_pvec* ISS2_silh_bdry_data(ISS2_bdry_curve** curves, ISS_svec_pair** points, ISS_supp_data* terminators,
                                    ISS_stack* stack, node* surface, double u_lo, double u_hi, double v_lo,
                                    double v_hi, node* silhouette, box b)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    ISS2_corner_state corner{};
    ISS2_init_corner_state(&corner, surface, u_lo, u_hi, v_lo, v_hi);
    auto length = [](interval i) {
        return i.low == NULL_DOUBLE || i.high == NULL_DOUBLE ? NULL_DOUBLE : i.high - i.low;
    };
    corner.u_zero_width = ISS2_zero_width(u_lo, u_hi, length(space.u));
    corner.v_zero_width = ISS2_zero_width(v_lo, v_hi, length(space.v));
    const int storage = stack->top != nullptr && stack->top->result_storage == 2 ? 2 : DS_temporary;
    auto* silh = reinterpret_cast<SILH_SURF_s*>(silhouette);

    // Boundary k: constant, from and to of the running parameter.
    struct edge {
        double u0, v0, u1, v1;
        bool constant_set;
        bool reverse;
        bool suppressed;
    };
    // Edges 0 to 3 are low v, high u, high v and low u. The last two are reversed so that the four
    // run round the box, each ending where the next begins, which the pairing of corners depends
    // on. On a closed direction the upper-v or lower-u edge is left out, since its partner is the
    // same curve in space.
    const edge edges[4] = {
        {u_lo, v_lo, u_hi, v_lo, v_lo != NULL_DOUBLE, false, false},
        {u_hi, v_lo, u_hi, v_hi, u_hi != NULL_DOUBLE, false, false},
        {u_lo, v_hi, u_hi, v_hi, v_hi != NULL_DOUBLE, true, corner.v_closed != 0},
        {u_lo, v_lo, u_lo, v_hi, u_lo != NULL_DOUBLE, true, corner.u_closed != 0},
    };
    bounded_curve boundary[4]{};
    node* made[4]{};
    for (int k = 0; k < 4; ++k) {
        const edge& e = edges[k];
        if (!e.constant_set || e.suppressed) continue;
        const bool strip = k % 2 == 0 ? silh_possible_on_strip(silhouette, u_lo, u_hi, e.v0, e.v0, b)
                                      : silh_possible_on_strip(silhouette, e.u0, e.u0, v_lo, v_hi, b);
        if (!strip) continue;
        boundary[k] = ISS2_bounded_sp_line(e.u0, e.v0, e.u1, e.v1, surface, storage);
        if (boundary[k].start == nullptr) continue;
        made[k] = boundary[k].start->curve;
        if (e.reverse) {
            void* pair[2] = {const_cast<cvec*>(boundary[k].start), const_cast<cvec*>(boundary[k].end)};
            GDS_flip_and_swap(pair);
            boundary[k] = bounded_curve{static_cast<cvec*>(pair[0]), static_cast<cvec*>(pair[1])};
        }
    }

    ISS2_bdry_pvec* result = nullptr;
    const silh_sweep sweep{&result, points, terminators, &corner, stack, surface, silhouette};
    const ISS_view view{static_cast<unsigned char>(silh->from_infinity ? 1 : 0), silh->eye};
    for (int k = 0; k < 4; ++k) {
        auto* start = const_cast<cvec*>(boundary[k].start);
        auto* end = const_cast<cvec*>(boundary[k].end);
        // An edge that was not built normally leaves the corner state alone. A suppressed seam
        // whose partner lies in the silhouette counts as lying in it too.
        if (start == nullptr) {
            if ((k == 2 && corner.v_closed && corner.first_coincident) ||
                (k == 3 && corner.u_closed && corner.second_coincident)) {
                corner.pair_count = 0;
                corner.previous_coincident = 1;
            }
            continue;
        }
        box curve_box{}, clipped{};
        int found = 1;
        // The search is skipped only if both boxes are known and do not meet; `found` then stays
        // 1, meaning nothing on this edge.
        if (!(QCU_box(&curve_box, start, end, false) == 0 && !interval_is_null(b.x) &&
              !MAT_box_intersect(clipped, curve_box, b))) {
            ISS_silh_point* list = nullptr;
            found = ISS__view_tangency_points(&list, start, end, surface, silhouette, &view, 0);
            if (found == 0) {
                for (int pass = 0; pass < 2; ++pass) {
                    for (ISS_silh_point* p = list; p != nullptr; p = p->next) {
                        const bool near_start = ISS2_within(stack, p->cvec_at->pvec, start->pvec);
                        // The first pass takes points near the start and the second takes the
                        // rest. A hit at the start thus meets the one left by the previous edge's
                        // end before this edge's own end stores another.
                        if ((pass == 0) == near_start) process_silh_hit(sweep, p, k, start, end);
                    }
                }
            } else if (found == 2) {
                const bool even = k % 2 == 0;
                // Even edges run in u and odd ones in v, so that range is passed. An unfinished
                // corner pair is dropped below, as the pieces cover the edge.
                ISS2_append_bdry_curve(curves, terminators, stack, start, end, surface, even ? u_lo : v_lo,
                                       even ? u_hi : v_hi, even);
                corner.first_coincident = k == 0;
                corner.second_coincident = k == 1;
                corner.pair_count = 0;
            }
        }
        corner.previous_coincident = found == 2;
    }
    // Deleted only after the whole round, because the corner state keeps pointers to the ends of
    // earlier edges until the closing corner has been judged.
    for (node* curve : made)
        if (curve != nullptr) GDS_delete_node(curve);
    return result;
}
