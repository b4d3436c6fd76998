// Boundary hits and corners: one sweep over the four boundaries of a
// surface's parameter box turns every hit of a boundary curve with the
// other surface into a boundary point typed by the way the intersection
// crosses the boundary there, pairs the two hits that meet at a corner and
// classifies the corner by stepping along the intersection both ways.
//
// Invariants: a hit at a corner makes at most one boundary point (the
// second hit of its pair, or the closing hit); a point's type says whether
// N1 x N2 of the frame's surfaces points into the region; every step that
// needs more than the simple treatment clears the frame's clean flag.
#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss_boundary.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BOUNDARY_HITS";

bool is_simple_kind(int type)
{
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt || type == SPHERE_nt || type == TORUS_nt;
}

// Keeps the hit's pointers, not copies of its cvec and svec: both must outlive the hit's pairing,
// which can come as late as the end of the last boundary.
ISS2_held_hit held_of(const ICS_results* hit) { return ISS2_held_hit{hit->cvec, hit->svec, hit->kind, hit->flags, nullptr}; }

// The relaxed corner branch along `step` from hit A: true when a branch
// leaves the corner into the region there.
bool branch_rel_step(const ISS2_sweep& sweep, const ISS2_held_hit& a, cvec* a_start, cvec* a_end,
                     const ISS2_held_hit& b, cvec* b_start, cvec* b_end, svec* s, vector step)
{
    ISS_stack* stack = sweep.stack;
    const double length = std::sqrt(dot(step, step));
    if (length <= 0.0) return false;
    const vector direction = (1.0 / length) * step;
    // Index 0 is the other surface, where hit A has its svec, and index 1 the swept surface. The
    // estimate and the relaxation below take the surfaces in the same order, so all of them must
    // change together.
    hvec h = GDS_bare_hvec(s->pvec);
    h.u[0] = a.svec_at->u;
    h.v[0] = a.svec_at->v;
    h.u[1] = s->u;
    h.v[1] = s->v;
    h.tangent = direction;
    REL_two_su_est_s estimate{};
    REL_su_est_from_hvec(&estimate, &h, sweep.other, sweep.surface, length, direction);
    svec on_other{}, on_boundary{};
    int status = 0;
    bool relaxed = REL_to_two_surfaces(&on_other, &on_boundary, &status, 2, &estimate) &&
                   status != REL_two_su_unstable;
    if (!relaxed) {
        REL_su_est_from_hvec(&estimate, &h, sweep.other, sweep.surface, length, direction);
        relaxed = REL_to_two_surfaces(&on_other, &on_boundary, &status, 0, &estimate) && status != REL_two_su_unstable;
    }
    // A point that relaxes back to the corner shows no branch on this side, so it counts the same
    // as a failed relaxation.
    if (!relaxed || ISS2_within(stack, on_other.pvec, a.svec_at->pvec)) return false;

    // The region test on both surfaces.
    bool valid = false;
    {
        interval u{}, v{};
        if (QSU_parameterise_svec(&on_other) != 1) {
            ISS2_surface_ranges(&u, &v, stack, sweep.other);
            if (ISS2_parms_in_ranges(on_other.u, on_other.v, u, v, sweep.other) &&
                QSU_parameterise_svec(&on_boundary) != 1) {
                ISS2_surface_ranges(&u, &v, stack, sweep.surface);
                valid = ISS2_parms_in_ranges(on_boundary.u, on_boundary.v, u, v, sweep.surface);
            }
        }
    }
    // Along one of the two boundaries of the corner.
    const bool boundaries = a.cvec_at != nullptr && b.cvec_at != nullptr && a_start != nullptr &&
                            a_start->curve != nullptr && b_start != nullptr && b_start->curve != nullptr;
    // Without the blend option the curves are tried even for a valid point, because a branch
    // running along a boundary must clear the clean flag. With it they only serve to rescue a
    // point that failed the range test.
    if (boundaries && (!sweep.blend || !valid)) {
        cvec foot{};
        const bool on_boundary_curve = COI_pvec_cvecs(&foot, on_other.pvec, a_start, a_end, NULL_DOUBLE) ||
                                       COI_pvec_cvecs(&foot, on_other.pvec, b_start, b_end, NULL_DOUBLE);
        if (on_boundary_curve) {
            valid = true;
            if (!sweep.blend) ISS2_dirty(stack);
        }
    }
    // A branch that hugs a limit of the blended edge's ranges is refused here even if the boundary
    // test has just accepted it.
    if (valid && DS_node_type(sweep.surface) == BLENDED_EDGE_nt && QSU_parameterise_svec(&on_boundary) == 0) {
        interval u{}, v{};
        ISS2_surface_ranges(&u, &v, stack, sweep.surface);
        const double a_tol = RES_angular();
        auto near = [&](double x, double edge) { return edge != NULL_DOUBLE && std::fabs(x - edge) <= a_tol; };
        if (near(on_boundary.u, u.low) || near(on_boundary.u, u.high) || near(on_boundary.v, v.low) ||
            near(on_boundary.v, v.high)) {
            ERR_report(module_name, file_label, "branch_rel_step", ERR_warning, 0,
                       "Discarding corner branch running along blended edge boundary");
            valid = false;
        }
    }
    return valid;
}

// Classifies the corner where hits A and B meet: true when a boundary point
// is to be made with `*code`.
bool process_corner(const ISS2_sweep& sweep, int* code, const ISS2_held_hit& a, cvec* a_start, cvec* a_end,
                    const ISS2_held_hit& b, cvec* b_start, cvec* b_end, svec* s)
{
    ISS_stack* stack = sweep.stack;
    // Hits are paired by their order in the sweep, so the pair is checked here to be one corner;
    // if the two lie apart, neither makes a point.
    if (!ISS2_within(stack, a.svec_at->pvec, b.svec_at->pvec)) {
        ISS2_dirty(stack);
        return false;
    }
    vector n_o{}, n_b{};
    svec other_at = *a.svec_at;
    svec boundary_at = *s;
    if (QSU_normal(&n_o, &other_at, true) != 0 || QSU_normal(&n_b, &boundary_at, true) != 0) return false;
    // For a '-' sense the normal is turned before the cross product. ISS2_append_bdry_pvec later
    // swaps codes 0 and 1 to suit the frame, so the two places belong together.
    if (ISS__sense(sweep.surface) == '-') n_b = -1.0 * n_b;
    const vector d = cross(n_o, n_b);
    const double a_tol = RES_angular();
    if (dot(d, d) > a_tol * a_tol) {
        // The cross product is tangent to the intersection. It is normalised first, so the step is
        // 100 linear tolerances whatever the angle between the surfaces: with a tolerance of 0.001
        // it is 0.1 long.
        const vector step = (100.0 * stack->linear) * MAT_normalise(d);
        // A branch ahead gives code 0, one behind code 1, both code 2 and neither code 4. A corner
        // with code 4 still makes a boundary point, since the return is true in all four cases.
        const bool forward = branch_rel_step(sweep, a, a_start, a_end, b, b_start, b_end, s, step);
        const bool backward = branch_rel_step(sweep, a, a_start, a_end, b, b_start, b_end, s, -1.0 * step);
        *code = forward && backward ? 2 : forward ? 0 : backward ? 1 : 4;
        return true;
    }
    // The surfaces touch at the corner.
    hvec estimate = GDS_bare_hvec(0.5 * (a.svec_at->pvec + s->pvec));
    estimate.u[0] = a.svec_at->u;
    estimate.v[0] = a.svec_at->v;
    estimate.u[1] = s->u;
    estimate.v[1] = s->v;
    REL_terminator_s found{};
    const int hunt = REL_terminator_hunter(&found, sweep.other, sweep.surface, estimate, NULL_DOUBLE, true,
                                           null_vector, false);
    if ((hunt == REL_hunt_found || hunt == REL_hunt_found_branch_failed) && found.n_branches > 0) {
        // The terminator was found with the other surface first, and the last argument tells
        // whether that is the reverse of the frame's order. When the swept surface is the frame's
        // second, the two orders agree and it is false.
        const bool swapped = stack->top != nullptr && s->surface == stack->top->surface_2;
        ISS__append_terminator(sweep.terminators, found.hvec, 0, found.n_branches, found.branches, nullptr,
                               !swapped);
        *code = 2;
        if (!sweep.blend) ISS2_dirty(stack);
        return true;
    }
    if (sweep.blend && hunt == REL_hunt_tangential) {
        *code = 2;
        return true;
    }
    // What is left is a touch with no usable branch. It goes to the caller's point list as a pair
    // of svecs, if there is a list, and the false return keeps it out of the boundary points.
    svec* svecs_1[1] = {s};
    svec* svecs_2[1] = {a.svec_at};
    const int side[1] = {4};
    ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, svecs_1, svecs_2, side);
    if (sweep.point_list != nullptr) ISS_add_pvec_to_list(sweep.point_list, pair);
    return false;
}
}  // namespace

svec* ISS2_new_svec(node* surface, vector p, double u, double v)
{
    auto* s = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
    *s = svec{surface, p, u, v};
    return s;
}

bool ISS2_zero_width(double low, double high, double length)
{
    // An open side is never of zero width. The limit scales with the natural length, or is 1000
    // angular tolerances when there is none: for a tolerance of 1e-11, a length of 2 allows 2e-11
    // and no length allows 1e-8.
    if (low == NULL_DOUBLE || high == NULL_DOUBLE) return false;
    const double limit = length == NULL_DOUBLE ? 1000.0 * RES_angular() : RES_angular() * std::fabs(length);
    return std::fabs(high - low) <= limit;
}

ISS2_bdry_pvec* ISS2_append_bdry_pvec(ISS2_bdry_pvec** list, ISS_stack* stack, svec* a, svec* b, int code)
{
    const ISS_frame* frame = stack->top;
    const bool a_first = frame == nullptr || a->surface == frame->surface_1;
    const char b_sense = ISS__sense(b->surface);
    // Swapping the surfaces reverses N1 x N2, and so does a '-' sense of B's surface; either one
    // alone swaps codes 0 and 1, both together cancel. With A second and B '+', code 0 is stored
    // as 1; with A second and B '-', it stays 0. The other codes are stored as given.
    if ((code == 0 || code == 1) && ((a_first && b_sense == '-') || (!a_first && b_sense != '-'))) code = 1 - code;
    auto* record = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
    record->svec_1 = a_first ? a : b;
    record->svec_2 = a_first ? b : a;
    record->type = code;
    record->done = 0;
    record->direction = null_vector;
    record->status = ISS2_bdry_status_made;
    record->owner = nullptr;
    record->next = nullptr;
    ISS2_bdry_pvec** tail = list;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
    return record;
}

// Settles before the sweep which sides are closed and which boundaries open and close the loop of
// corners. A hit at the start of boundary start_index is held until one at the end of boundary
// end_index meets it.
void ISS2_init_corner_state(ISS2_corner_state* state, node* surface, double u_lo, double u_hi, double v_lo,
                            double v_hi)
{
    *state = ISS2_corner_state{};
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double a_tol = RES_angular();
    // A periodic side is closed when its range spans the whole period to a relative tolerance: for
    // a period of 6.28 the range 0 to 6.28 is closed, 0 to 3.14 is not.
    auto closed = [&](int start_class, interval natural, double lo, double hi) {
        if (start_class != QSU_periodic || lo == NULL_DOUBLE || hi == NULL_DOUBLE) return false;
        const double period =
            natural.low == NULL_DOUBLE || natural.high == NULL_DOUBLE ? NULL_DOUBLE : natural.high - natural.low;
        const double limit = period == NULL_DOUBLE ? 1000.0 * a_tol : a_tol * std::fabs(period);
        return std::fabs((period == NULL_DOUBLE ? 0.0 : period) - (hi - lo)) <= limit;
    };
    state->u_closed = closed(space.u_start, space.u, u_lo, u_hi);
    state->v_closed = closed(space.v_start, space.v, v_lo, v_hi);
    state->start_index = space.v_start == 3 && v_lo != NULL_DOUBLE && space.v.low != NULL_DOUBLE &&
                                 std::fabs(space.v.low - v_lo) <= a_tol
                             ? 1
                             : 0;
    state->end_index = space.u_end == 3 && u_hi != NULL_DOUBLE && space.u.high != NULL_DOUBLE &&
                               std::fabs(space.u.high - u_hi) <= a_tol
                           ? 2
                           : 3;
}

// Tells a plain transversal hit from one that needs relaxing. The points on curve and surface must
// agree to a tenth of the linear tolerance, and the curve must leave the tangent plane steeply:
// for unit vectors 0.1 means an angle above about 5.7 degrees. Hits without a curve, such as those
// from ISS2_contact_line_hits, never pass.
bool ISS2_is_clean_crossing(const ISS_stack* stack, const ICS_results* hit)
{
    if (hit->cvec == nullptr || hit->cvec->curve == nullptr || hit->svec == nullptr) return false;
    const vector d = ISS__snapped(hit->cvec->pvec - hit->svec->pvec);
    const double limit = 0.1 * stack->linear;
    if (dot(d, d) >= limit * limit) return false;
    vector t{}, n{};
    cvec c = *hit->cvec;
    svec s = *hit->svec;
    if (QCU_tangent(&t, &c) != 0 || QSU_normal(&n, &s, true) != 0) return false;
    return std::fabs(dot(t, n)) > 0.1;
}

// Types a hit away from the corners: 0 or 1 for a definite direction, 2 for a touch that fits the
// side ICS reported, 3 for doubt. The derivatives are evaluated at the parameters of s, so these
// must be set before the call.
int ISS2_classify_bdry_crossing(ISS_stack* stack, const ICS_results* hit, svec* s, int index)
{
    vector d[4]{};
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, d, 1, 1, s->u, s->v, s->surface, false, true);
    if (evaluated == 1 || evaluated == 2) {
        ISS2_dirty(stack);
        return 3;
    }
    const vector su = MAT_normalise_scaled(d[1]);
    const vector sv = MAT_normalise_scaled(d[2]);
    // Inward lies in the tangent plane, square to the boundary. On boundaries 0 and 2, along
    // constant v, it is sv less its part along su; on 1 and 3 it is su less its part along sv.
    // Boundaries 1 and 2 lie at the high parameters, where the region is on the decreasing side,
    // so there the vector is turned.
    vector inward = index == 0 || index == 2 ? sv - dot(su, sv) * su : su - dot(sv, su) * sv;
    if (index == 1 || index == 2) inward = -1.0 * inward;
    vector n_o{};
    svec other = *hit->svec;
    if (QSU_normal(&n_o, &other, true) != 0) {
        ISS2_dirty(stack);
        return 3;
    }
    // This is (n_o x (su x sv)) . inward written out in dot products, so its sign tells whether
    // that direction enters the region. On boundary 0 with su = (1,0,0), sv = (0,1,0) and n_o =
    // (1,0,0), inward is (0,1,0) and t = 0 * 0 - 1 * 1 = -1, which gives type 1.
    const double t = dot(n_o, sv) * dot(inward, su) - dot(n_o, su) * dot(sv, inward);
    const double a_tol = RES_angular();
    if (std::fabs(t) > a_tol) {
        // Between the angular tolerance and 0.001 the sign is too weak to decide a direction, so
        // the crossing is typed 3.
        if (std::fabs(t) >= 0.001) return t > 0.0 ? 0 : 1;
        ISS2_dirty(stack);
        return 3;
    }
    // The intersection has no inward part here, so the normal's component towards the region is
    // compared with the side from which ICS saw the touch. Type 2 needs the two to fit and a frame
    // that is still clean; a component lost in the tolerance gives 3.
    const double length = std::sqrt(dot(inward, inward));
    double w = length > 0.0 ? dot(n_o, (1.0 / length) * inward) : 0.0;
    if (std::fabs(w) < RES_small) w = 0.0;
    const int sign = w * w > a_tol * a_tol ? (w > 0.0 ? 1 : -1) : 0;
    const bool clean = stack->top != nullptr && stack->top->clean_flag != 0;
    if (clean && ((sign == -1 && hit->kind == ICS_touch_front) || (sign == 1 && hit->kind == ICS_touch_back)))
        return 2;
    ISS2_dirty(stack);
    return 3;
}

// Turns one hit into a boundary point, a pending corner or nothing. Hits at one boundary's end and
// the next one's start are paired through the corner state, so boundaries must come in index
// order. A corner at high u and low v is first met at the end of boundary 0, and its point is made
// at the start of boundary 1.
void ISS2_process_intersection(const ISS2_sweep& sweep, ICS_results* hit, int index, cvec* start, cvec* end,
                               bool at_start, bool at_end)
{
    ISS_stack* stack = sweep.stack;
    ISS2_corner_state* corner = sweep.corner;
    svec* s = ISS2_new_svec(sweep.surface, hit->cvec->pvec, NULL_DOUBLE, NULL_DOUBLE);

    // Refinement of a doubtful hit.
    if (!ISS2_is_clean_crossing(stack, hit)) {
        // Both estimates start from the hit's point. Only when the relaxed point has moved away
        // from it is the hit replaced; if the relaxation fails or stays put, the hit goes on
        // unchanged to the tests below.
        REL_two_su_est_s estimate{};
        REL_est_parms_on_surface(&estimate.first, sweep.other, hit->cvec->pvec, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&estimate.second, sweep.surface, hit->cvec->pvec, 0, NULL_DOUBLE);
        svec on_other{}, on_boundary{};
        int status = 0;
        if (REL_to_two_surfaces(&on_other, &on_boundary, &status, 1, &estimate) && status != REL_two_su_unstable &&
            !ISS2_within(stack, on_other.pvec, hit->cvec->pvec)) {
            *hit->svec = on_other;
            *s = on_boundary;
            ISS2_dirty(stack);
            // A surface without a parameteriser (a silhouette or a blend
            // bound) has no parameters to give: only a failure counts.
            if ((QSU_parameterise_svec(hit->svec) == 2 && !ISS2_no_parm_region(sweep.other)) ||
                QSU_parameterise_svec(s) == 2) {
                ERR_report(module_name, file_label, "process_intersection", ERR_warning, 0,
                           "Discard dodgy result from ICS");
                return;
            }
            ERR_report(module_name, file_label, "process_intersection", ERR_warning, 0,
                       "Moved ICS result onto true intersection. If things get tricky remember this warning");
            ISS2_append_bdry_pvec(sweep.bdry_points, stack, hit->svec, s, 3);
            return;
        }
    }
    // The hit's svec on the other surface seeds the corner steps and the
    // pursuit with its parameters: a hit without them is dropped, but on a
    // surface without a parameteriser (a silhouette or a blend bound) none
    // can be had and the hit stands on its point alone.
    if (QCS_svec_from_cvec(s, sweep.surface, hit->cvec) == 2 || QSU_parameterise_svec(s) == 2 ||
        (QSU_parameterise_svec(hit->svec) == 2 && !ISS2_no_parm_region(sweep.other))) {
        ISS2_dirty(stack);
        ERR_report(module_name, file_label, "process_intersection", ERR_warning, 0, "Discard dodgy result from ICS");
        return;
    }

    const ISS2_held_hit this_hit = held_of(hit);
    bool make = false;
    int code = 3;
    bool closing_ready = false;
    // The first hit of a pair only waits; the second resets the count and has the corner
    // classified with the first as A. The start and end cvecs are kept by pointer until then.
    auto pair_up = [&] {
        if (corner->pair_count == 0) {
            corner->first_member = this_hit;
            corner->first_start = start;
            corner->first_end = end;
        }
        ++corner->pair_count;
        if (corner->pair_count >= 2) {
            corner->pair_count = 0;
            make = process_corner(sweep, &code, corner->first_member, corner->first_start, corner->first_end,
                                  this_hit, start, end, s);
        }
    };

    const bool end_kind = hit->kind == ICS_end_from_front || hit->kind == ICS_end_from_back;
    bool hit_at_end = end_kind || (sweep.blend ? at_end : end != nullptr && ISS2_within(stack, hit->cvec->pvec, end->pvec));
    // On a closed side this end lies on the seam, where ISS2_parm_bdry_data makes no next
    // boundary, so there is no corner to pair.
    if ((index == 1 && corner->v_closed) || (index == 2 && corner->u_closed)) hit_at_end = false;
    if (hit_at_end) {
        // The end of the last boundary closes the loop onto the held hit, unless boundary 0 lies
        // in the other surface and so already accounts for that corner.
        if (index == corner->end_index) {
            if (!corner->first_coincident) closing_ready = true;
        } else {
            pair_up();
        }
    } else {
        const bool start_kind = hit->kind == ICS_start_to_front || hit->kind == ICS_start_to_back;
        const bool hit_at_start =
            start_kind || (sweep.blend ? at_start : start != nullptr && ISS2_within(stack, hit->cvec->pvec, start->pvec));
        if (hit_at_start) {
            if (index == corner->start_index) {
                // The first corner of the loop cannot be judged until the closing boundary arrives
                // at it, so its hit waits in the corner state and makes no point yet.
                corner->corner_held = 1;
                corner->held = this_hit;
                corner->held_start = start;
                corner->held_end = end;
                return;
            }
            // A start hit after a coincident boundary is dropped, as that boundary's piece already
            // ends at this corner.
            if (!corner->previous_coincident) pair_up();
        } else if ((index == 0 && corner->v_closed) || (index == 1 && corner->u_closed)) {
            // The boundary of a closed side is a seam with the region on both sides, so a crossing
            // there neither enters nor leaves it.
            code = stack->top != nullptr && stack->top->clean_flag ? 2 : 3;
            make = true;
        } else if (hit->kind == ICS_touch_front || hit->kind == ICS_front_to_back ||
                   hit->kind == ICS_back_to_front || hit->kind == ICS_touch_back) {
            code = ISS2_classify_bdry_crossing(stack, hit, s, index);
            make = true;
        } else {
            code = 3;
            ISS2_dirty(stack);
            make = true;
        }
    }
    if (corner->corner_held && closing_ready)
        make = process_corner(sweep, &code, this_hit, start, end, corner->held, corner->held_start, corner->held_end,
                              s);
    if (make) ISS2_append_bdry_pvec(sweep.bdry_points, stack, hit->svec, s, code);
}

bool ISS2_process_bdry_hits(const ISS2_sweep& sweep, int code, ICS_results* hits, int index, cvec* start,
                            cvec* end)
{
    ISS_stack* stack = sweep.stack;
    ISS2_corner_state* corner = sweep.corner;
    if (code == ICS_intersections) {
        const bool has_start = start != nullptr && !vector_is_null(start->pvec);
        const bool has_end = end != nullptr && !vector_is_null(end->pvec);
        // Hits at the boundary's start first, then the others, each pass in
        // list order.
        for (int pass = 0; pass < 2; ++pass) {
            // A start hit must complete the pair left open by the previous boundary before an end
            // hit opens the next one. In the other order the end hit would be paired with a hit
            // from a different corner.
            for (ICS_results* hit = hits; hit != nullptr; hit = hit->next) {
                if (hit->cvec == nullptr || hit->svec == nullptr) continue;
                const bool near_start = has_start && ISS2_within(stack, hit->cvec->pvec, start->pvec);
                if ((pass == 0) != near_start) continue;
                const bool near_end = has_end && ISS2_within(stack, hit->cvec->pvec, end->pvec);
                ISS2_process_intersection(sweep, hit, index, start, end, near_start, near_end);
            }
        }
    } else if (code == ICS_coincidence && start != nullptr && start->curve != nullptr) {
        const bool even = index % 2 == 0;
        const interval range = even ? sweep.u_range : sweep.v_range;
        ISS2_append_bdry_curve(sweep.bdry_curves, sweep.terminators, stack, start, end, sweep.surface, range.low,
                               range.high, even);
        corner->pair_count = 0;
        corner->first_coincident = index == 0;
        corner->second_coincident = index == 1;
    }
    corner->previous_coincident = code == ICS_coincidence;
    return code == ICS_coincidence;
}

// Narrows the search before calling ICS: the region is the overlap of the caller's box and the
// curve's box, or whichever of them exists. Boxes that do not overlap answer at once that there is
// no intersection.
int ISS2_intersect_with_other(ICS_results* hits, cvec* start, cvec* end, node* other, box b, int extend,
                              const interval* u_range, const interval* v_range)
{
    box region = b;
    box curve_box{};
    if (QCU_box(&curve_box, start, end, false) == 0) {
        if (!interval_is_null(b.x)) {
            if (!MAT_box_intersect(region, curve_box, b)) return ICS_nointersection;
        } else {
            region = curve_box;
        }
    }
    if (!interval_is_null(region.x) && is_simple_kind(DS_node_type(other)) &&
        COI_surface_box(other, region, NULL_DOUBLE) == 2)
        return ICS_nointersection;
    return ICS_intersect(hits, start, end, other, region, 0, extend, u_range, v_range, 0, nullptr);
}

namespace {
bounded_curve make_iso(ISS_stack* stack, node* surface, int direction, double constant, double from, double to,
                       cvec* start, cvec* end)
{
    // A NULL_DOUBLE constant is a side without a bound, which has no boundary curve. A failed
    // construction gives the same null pair, so callers need only test start.
    if (constant == NULL_DOUBLE) return bounded_curve{nullptr, nullptr};
    bounded_curve out{nullptr, nullptr};
    const int storage = stack->top != nullptr ? stack->top->result_storage : DS_temporary;
    if (QCS_parameter_curve(&out, surface, direction, constant, from, to, storage == 2 ? 2 : DS_temporary, start,
                            end) != 0)
        return bounded_curve{nullptr, nullptr};
    return out;
}

// Turns a boundary round so that it runs from the high parameter to the low one. A null pair
// passes through, as it has no curve to flip.
bounded_curve reversed(bounded_curve b)
{
    if (b.start == nullptr) return b;
    void* pair[2] = {const_cast<cvec*>(b.start), const_cast<cvec*>(b.end)};
    GDS_flip_and_swap(pair);
    return bounded_curve{static_cast<cvec*>(pair[0]), static_cast<cvec*>(pair[1])};
}
}  // namespace

bounded_curve ISS2_bdry_curve_const_v(ISS_stack* stack, node* surface, double u_lo, double u_hi, double v,
                                      cvec* start, cvec* end)
{
    return make_iso(stack, surface, 1, v, u_lo, u_hi, start, end);
}

bounded_curve ISS2_bdry_curve_const_u(ISS_stack* stack, node* surface, double u, double v_lo, double v_hi,
                                      cvec* start, cvec* end)
{
    return make_iso(stack, surface, 0, u, v_lo, v_hi, start, end);
}

bounded_curve ISS2_reversed_bdry_curve_const_v(ISS_stack* stack, node* surface, double u_lo, double u_hi, double v,
                                               cvec* start, cvec* end, bool skip)
{
    // With skip set no curve node is made at all, so the caller has nothing to delete.
    if (skip) return bounded_curve{nullptr, nullptr};
    return reversed(make_iso(stack, surface, 1, v, u_lo, u_hi, start, end));
}

bounded_curve ISS2_reversed_bdry_curve_const_u(ISS_stack* stack, node* surface, double u, double v_lo,
                                               double v_hi, cvec* start, cvec* end, bool skip)
{
    if (skip) return bounded_curve{nullptr, nullptr};
    return reversed(make_iso(stack, surface, 0, u, v_lo, v_hi, start, end));
}
