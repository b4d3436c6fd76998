// The spine search of a rolling-ball blend against another surface: the
// ball of radius r touches the other surface exactly where its centre, on
// the spine, lies at distance r from it, that is where the spine meets one
// of the two offsets of the other surface by +r and -r. The hits of the
// spine piece with those offsets give the boundary points where the blend
// meets the other surface and tell how much boundary data phase 2 still
// needs; between two passes of the spine through an offset the ball cuts
// into the other surface, and a halving search along the spine looks for a
// contact circle there.
//
// Invariants: the offsets, contact circles and spine cvecs made here are
// temporary; every walk along the spine is bounded (the halving search
// stops when the middle parameter no longer differs from an end, and after
// 200 halvings at most).
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
// Finds where a rolling-ball blend meets another surface by intersecting its spine with that
// surface offset by the ball's radius to both sides. ISS2__find_pvecs_be_surf drives the work: it
// fixes the spine piece, builds the offsets, intersects the nearer one first and passes the hits
// to process_spine_hits. That walk merges both hit lists in spine order, adds boundary points and
// calls find_closed_curve where a contact may hide between hits. On a plane it also shortens the
// spine piece and the blend's u range, which the driver reads again before it turns the boundary
// flags into an outcome kind.
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SPINE_SEARCH";

// The halving search never needs more steps than doubles have bits to
// tell apart; this bound also ends it on a damaged spine.
constexpr int most_halvings = 200;

bool is_kind(node* s, int type) { return s != nullptr && DS_node_type(s) == type; }

bool set(double x) { return x != NULL_DOUBLE; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

node* base_of(node* s)
{
    return is_kind(s, OFFSET_SURF_nt) ? reinterpret_cast<OFFSET_SURF_s*>(s)->surface : s;
}

// The unit normal Su x Sv of the surface at (u, v), or the null vector.
vector parametric_normal(node* surface, double u, double v)
{
    svec at{};
    vector d[4] = {};
    // The partial derivatives arrive in d[1] and d[2]. Their cross product is not scaled, so it
    // vanishes where they line up, and a caller must test its length before normalising.
    const int status = QSU_svec_at_parms(&at, d, 1, 1, u, v, surface, false, false);
    if (status != 0 && status != 3) return null_vector;
    return cross(d[1], d[2]);
}

bool offset_pair(node** plus, node** minus, unsigned char* plus_reversed, unsigned char* minus_reversed,
                 ISS_stack* stack, node* other, double r, node* blend, interval other_v)
{
    // Simple surfaces get an offset of their own kind, the others an offset surface. If either one
    // is refused the whole search fails, as both are needed to tell where the ball lies.
    const int type = DS_node_type(other);
    *plus = *minus = nullptr;
    switch (type) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
        return ISS2__offset_simple_surface(plus, plus_reversed, stack, other, r, blend, other_v) &&
               ISS2__offset_simple_surface(minus, minus_reversed, stack, other, -r, blend, other_v);
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(other);
        node* base = offset->surface;
        const double linear = RES_linear();
        auto make = [&](double distance) -> node* {
            // Distances are added on the common base instead of nesting offsets. If other lies 3
            // from its base and r is 3, plus lies at 6 and minus at 0, so the base itself is
            // returned: an existing node, not a temporary one.
            if (std::fabs(distance) <= linear) return base;
            return ISS__node(GDS_create_offset_surf(base, distance, ISS__sense(base), DS_temporary));
        };
        *plus = make(offset->offset + r);
        *minus = make(offset->offset - r);
        break;
    }
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt:
        *plus = ISS__node(GDS_create_offset_surf(other, r, ISS__sense(other), DS_temporary));
        *minus = ISS__node(GDS_create_offset_surf(other, -r, ISS__sense(other), DS_temporary));
        break;
    default:
        return false;
    }
    *plus_reversed = *minus_reversed = 1;
    // An offset shares the parameters of its base, so one sample point is enough to compare
    // normals. Both flags start as reversed and are cleared where the offset's normal still points
    // the same way as the surface's.
    svec any{};
    if (QSU_any_svec(&any, other) != 0) return false;
    const vector n0 = parametric_normal(other, any.u, any.v);
    if (length_of(n0) == 0.0) return false;
    const vector unit_0 = MAT_normalise(n0);
    const double linear = RES_linear();
    for (int k = 0; k < 2; ++k) {
        node* s = k == 0 ? *plus : *minus;
        const vector n = parametric_normal(s, any.u, any.v);
        // At a centre of curvature the offset's normal vanishes and its direction would be noise.
        if (length_of(n) < linear) return false;
        const vector unit = MAT_normalise(n);
        if (ISS__directions_parallel(unit, unit_0) && dot(unit, unit_0) > 0)
            (k == 0 ? *plus_reversed : *minus_reversed) = 0;
    }
    return true;
}

bool spine_piece_in_range(ISS_outcome_surface* record, node* spine, interval u)
{
    if (QCU_cvec_at_parm(&record->spine_cvecs[0], nullptr, 0, u.low, spine) == 4) return false;
    if (QCU_cvec_at_parm(&record->spine_cvecs[1], nullptr, 0, u.high, spine) == 4) return false;
    const bool positive = ISS__sense(spine) != '-';
    // Start and end follow the spine's sense, so on a reversed spine the start is the high
    // parameter. Both point into the record's own array: the record must stay in place while they
    // are used, and process_spine_hits overwrites the ends through them.
    record->spine_start = &record->spine_cvecs[positive ? 0 : 1];
    record->spine_end = &record->spine_cvecs[positive ? 1 : 0];
    return true;
}

bool other_parm_box(interval* u_box, interval* v_box, node* other, const QSU_p_space_class& space, interval other_u,
                    interval other_v)
{
    *u_box = other_u;
    *v_box = other_v;
    node* base = base_of(other);
    const bool b_curve_sweep =
        (is_kind(base, SWEPT_SURF_nt) && is_kind(reinterpret_cast<SWEPT_SURF_s*>(base)->section, B_CURVE_nt)) ||
        (is_kind(base, SPUN_SURF_nt) && is_kind(reinterpret_cast<SPUN_SURF_s*>(base)->profile, B_CURVE_nt));
    // B-surfaces and sweeps or spins of B-curves get a parameter box, also beneath an offset. For
    // the rest the driver passes null boxes.
    if (!(is_kind(base, B_SURFACE_nt) || b_curve_sweep)) return false;
    if (!set(other_u.low) || !set(other_u.high) || !set(other_v.low) || !set(other_v.high)) return false;
    // A periodic or degenerate end moves to the natural limit, a bounded one goes a tenth of the
    // given range past it, and other classes keep the given value. A given u range of 0 to 2 on a
    // surface bounded at 0 and 5 becomes -0.2 to 5.2.
    auto widen = [](double* end, int end_class, double natural, double margin) {
        if (end_class == QSU_periodic || end_class == QSU_degenerate)
            *end = natural;
        else if (end_class == QSU_bounded)
            *end = natural + margin;
    };
    const double du = 0.1 * (other_u.high - other_u.low), dv = 0.1 * (other_v.high - other_v.low);
    widen(&u_box->low, space.u_start, space.u.low, -du);
    widen(&u_box->high, space.u_end, space.u.high, du);
    widen(&v_box->low, space.v_start, space.v.low, -dv);
    widen(&v_box->high, space.v_end, space.v.high, dv);
    return true;
}

// The ball's contact circle at the spine point (centre, unit tangent).
CIRCLE_s* contact_circle(const BLENDED_EDGE_s* blend, vector centre, vector tangent)
{
    return GDS_create_circle(centre, tangent, std::fabs(blend->range[0]), DS_temporary, null_vector);
}

// Whether the contact circle at spine parameter t meets the other surface.
bool circle_meets(const BLENDED_EDGE_s* blend, node* other, double t)
{
    cvec at{};
    vector d[2] = {};
    // Without a tangent the contact circle has no plane, so the answer is no.
    if (QCU_cvec_at_parm(&at, d, 1, t, blend->spine) == 4 || length_of(d[1]) == 0.0) return false;
    CIRCLE_s* circle = contact_circle(blend, at.pvec, MAT_normalise(d[1]));
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, ISS__node(circle));
    ICS_results hits{};
    const int code = ICS_intersect(&hits, &s, &e, other, RES_size_box(), 0, 0, nullptr, nullptr, 0, nullptr);
    GDS_delete_node(ISS__node(circle));
    return code == ICS_intersections;
}

// A boundary point of code 3 where the blend, at the point of the other
// surface's svec, lies in its valid region.
void append_contact(ISS2_bdry_pvec** points, ISS_stack* stack, node* blend, svec* on_other)
{
    // The blend gets its own svec at the same position. The pair is dropped silently if that
    // position cannot be parameterised on the blend or lies outside its valid region, so a spine
    // hit need not lead to a boundary point.
    svec* on_blend = QCU_new_svec(blend, on_other->pvec, NULL_DOUBLE, NULL_DOUBLE);
    if (QSU_parameterise_svec(on_blend) != 0 || !COI_svec_valid_region(on_blend)) return;
    ISS2_append_bdry_pvec(points, stack, on_other, on_blend, 3);
}

struct hit_walk {
    ICS_results* item;
    int list;  // 0 near, 1 far
};

double parameter_of(ICS_results* hit)
{
    // The parameter is filled in on first use and kept in the hit; callers still have to allow for
    // a null one.
    if (hit->cvec->t == NULL_DOUBLE) QCU_parameterise_cvec(hit->cvec, 1);
    return hit->cvec->t;
}

bool process_spine_hits(ISS2_bdry_pvec** points, interval* blend_u, ICS_results* near_hits, ICS_results* far_hits,
                        ISS_outcome_surface* other_record, ISS_stack* stack, int near_code, int far_code,
                        node* other, BLENDED_EDGE_s* blend, cvec* spine_start, cvec* spine_end, bool increasing,
                        bool between)
{
    node* spine = blend->spine;
    bool plane = is_kind(other, PLANE_nt);
    QCU_p_space_class spine_space{};
    QCU_classify_p_space(&spine_space, spine);
    const double angular = RES_angular();
    const double period = spine_space.range.high - spine_space.range.low;
    ICS_results* lists[2] = {near_code == ICS_intersections ? near_hits : nullptr,
                             far_code == ICS_intersections ? far_hits : nullptr};
    for (ICS_results* list : lists)
        for (ICS_results* h = list; h != nullptr; h = h->next) {
            const double t = parameter_of(h);
            if (spine_space.start != QCU_periodic || t == NULL_DOUBLE) continue;
            // The blend's range may run past the spine's base period. With a range of 6 to 7 and a
            // period of 6.283, a hit at 0.2 becomes 6.483 and takes its right place in the order.
            if (t < blend_u->low - angular) h->cvec->t = t + period;
            else if (t > blend_u->high + angular) h->cvec->t = t - period;
        }
    // The merge below compares just the heads of the two lists, so both must already be in spine
    // order.
    for (int k = 0; k < 2; ++k)
        if (lists[k] != nullptr &&
            !ICS_order_results_on_bcurve(lists[k], ICS_intersections, spine_start, spine_end, false))
            return false;

    bool circle_contact = false;
    double current = NULL_DOUBLE;
    cvec current_cvec{};
    // A start between the offsets means the ball already cuts into the surface. The walk then
    // begins at the spine start, and the circle test there decides whether the stretch up to the
    // first hit needs a search.
    if (between) {
        if (spine_start->t == NULL_DOUBLE) QCU_parameterise_cvec(spine_start, 1);
        circle_contact = spine_start->t != NULL_DOUBLE && circle_meets(blend, other, spine_start->t);
        current = spine_start->t;
        current_cvec = *spine_start;
    } else if (lists[0] != nullptr) {
        current = parameter_of(lists[0]);
        current_cvec = *lists[0]->cvec;
    }
    bool inside = between;
    int last_touch_list = -1;
    bool pending = false;
    bool first_processed = false;
    double first_t = NULL_DOUBLE;
    cvec first_cvec{};
    int crossings = 0, touches[2] = {0, 0};
    bool ok = true;
    ICS_results* next[2] = {lists[0], lists[1]};
    const double radius = std::fabs(blend->range[0]);
    for (int guard = 0; ok && (next[0] != nullptr || next[1] != nullptr) && guard < 100000; ++guard) {
        int which = 0;
        if (next[0] == nullptr)
            which = 1;
        else if (next[1] != nullptr) {
            const double a = parameter_of(next[0]), b = parameter_of(next[1]);
            // The earlier hit in the walking direction is taken; at equal parameters the near list
            // goes first.
            which = increasing ? (b < a ? 1 : 0) : (b > a ? 1 : 0);
        }
        ICS_results* h = next[which];
        next[which] = h->next;
        const double t = parameter_of(h);
        // Shortening the spine piece at the end needs hits that lie exactly one radius from the
        // plane. A single doubtful distance switches it off for the rest of the walk.
        if (plane) {
            char exact = 0;
            double d = 0;
            vector g{};
            if (QSU_distance(&exact, &d, &g, nullptr, other, h->cvec->pvec, 0, 0.0) == 3 || !exact ||
                std::fabs(std::fabs(d) - radius) > stack->linear)
                plane = false;
        }
        switch (h->kind) {
        case 0:
        case 5: {
            ++crossings;
            svec* on_other = QCU_new_svec(other, h->cvec->pvec, NULL_DOUBLE, NULL_DOUBLE);
            bool placed = false;
            if (is_kind(other, PLANE_nt) || is_kind(other, CYLINDER_nt) || is_kind(other, CONE_nt) ||
                is_kind(other, SPHERE_nt) || is_kind(other, TORUS_nt)) {
                QSU_analytic_list minima{};
                // For simple surfaces the contact is taken directly as the nearest point to the
                // ball's centre, with no need for the offset's parameters.
                if (QSU_analytic_distance(&minima, nullptr, nullptr, nullptr, h->cvec->pvec, other) == 0 &&
                    minima.count > 0 && minima.entries[0] != nullptr) {
                    *on_other = *minima.entries[0];
                    placed = true;
                }
            }
            // The hit's svec lies on the offset, whose parameters are those
            // of the other surface: evaluated there they give the contact.
            // A contact that cannot be placed on the other surface makes no
            // point (the hit's own svec is on the offset, its point on the
            // spine).
            if (!placed && h->svec != nullptr && h->svec->u != NULL_DOUBLE && h->svec->v != NULL_DOUBLE) {
                const int evaluated =
                    QSU_svec_at_parms(on_other, nullptr, 0, 0, h->svec->u, h->svec->v, other, false, false);
                placed = evaluated == 0 || evaluated == 3;
            }
            if (placed) append_contact(points, stack, ISS__node(blend), on_other);
            break;
        }
        case 1:
        case 4: {
            // These kinds add no point of their own but flip inside, which records whether the
            // spine is between the offsets.
            ++touches[which];
            const bool same_list = last_touch_list == which;
            // Entering and leaving through the same offset can hide a contact circle in between,
            // as can a start between the offsets without contact. With near hits of kind 1 at 1
            // and 2 and no far hits, the first sets inside and the second searches from 1 to 2.
            if ((!first_processed && between && !circle_contact) || (inside && same_list)) {
                if (!find_closed_curve(points, stack, other, ISS__node(blend), current, t)) ok = false;
            } else if (!inside && same_list) {
                // The spine goes back in through the offset it last passed. The stretch may have
                // no closing hit, so the decision waits until the walk is over.
                pending = true;
            }
            inside = !inside;
            last_touch_list = which;
            break;
        }
        default:
            ok = false;
            break;
        }
        if (!first_processed) {
            first_processed = true;
            first_t = t;
            first_cvec = *h->cvec;
        }
        current = t;
        current_cvec = *h->cvec;
    }
    // The stretch after the last hit is searched up to the spine end, unless the contact circle at
    // that hit already meets the surface.
    if (ok && pending && spine_end->t != NULL_DOUBLE && current != NULL_DOUBLE && !circle_meets(blend, other, current))
        ok = find_closed_curve(points, stack, other, ISS__node(blend), current, spine_end->t);
    if (ok && plane) {
        const bool positive = ISS__sense(spine) != '-';
        // If the spine is still inside, the piece keeps its old end. Otherwise it stops at the
        // last hit, and the flag for the end side is set: index 1 on a forward spine, 0 on a
        // reversed one.
        if (inside) {
            current = spine_end->t;
            current_cvec = *spine_end;
        } else {
            other_record->boundary_flags[positive ? 1 : 0] = 1;
        }
        if (first_t != NULL_DOUBLE && current != NULL_DOUBLE) {
            // The spine piece (held in the blend's record) runs between the
            // contacts found. On a periodic spine the hits were moved towards
            // the blend's u range; the piece goes back into the base period
            // as a whole (both ends by the same whole periods), so that it
            // keeps its length and never turns into its complement.
            if (spine_space.start == QCU_periodic && period > 0.0) {
                // Hits at 6.0 and 6.5 with a base period of 0 to 6.283 stay as they are, since the
                // lower one is already inside. Pulling 6.5 back alone would give 0.217 to 6.0, the
                // complement.
                const double low = std::fmin(first_t, current);
                double pulled = low;
                if (RES_pull_parm_into_zeroth(pulled, spine_space.range.low, period)) {
                    const double shift = pulled - low;
                    first_t += shift;
                    current += shift;
                    first_cvec.t = first_t;
                    current_cvec.t = current;
                }
            }
            const cvec last = current_cvec;
            *spine_start = first_cvec;
            *spine_end = last;
            blend_u->low = std::fmin(first_t, current);
            blend_u->high = std::fmax(first_t, current);
        }
    }
    // This needs the totals of the whole walk: one hit of kind 1 or 4 on each offset and none of
    // kind 0 or 5.
    if (ok && crossings == 0 && touches[0] == 1 && touches[1] == 1) stack->top->seed_flag = 0;
    return ok;
}

}  // namespace

bool ISS2__offset_simple_surface(node** out, unsigned char* reversed, ISS_stack* stack, node* surface, double d,
                                 node* test_surface, interval region_v)
{
    const double tolerance = stack->linear;
    *out = nullptr;
    *reversed = 0;
    switch (DS_node_type(surface)) {
    case PLANE_nt: {
        const auto* plane = reinterpret_cast<PLANE_s*>(surface);
        const vector n = MAT_normalise(plane->normal);
        // The distance runs along the stored normal whatever the sense, which is copied over
        // unchanged.
        PLANE_s* moved = GDS_create_plane(plane->pvec + d * n, plane->normal, DS_temporary, plane->x_axis);
        moved->sense = plane->sense;
        *out = ISS__node(moved);
        return true;
    }
    case CYLINDER_nt: {
        const auto* cylinder = reinterpret_cast<CYLINDER_s*>(surface);
        // A radius that passes zero turns the surface inside out: radius 2 moved by -5 gives -3,
        // built as radius 3 with reversed set. Near zero no cylinder is left. Spheres follow the
        // same rule.
        const double r = d + cylinder->radius;
        if (std::fabs(r) <= tolerance) return false;
        *out = ISS__node(GDS_create_cylinder(cylinder->pvec, cylinder->axis, std::fabs(r), cylinder->sense,
                                             DS_temporary, cylinder->x_axis));
        *reversed = r < 0 ? 1 : 0;
        return true;
    }
    case CONE_nt: {
        const auto* cone = reinterpret_cast<CONE_s*>(surface);
        if (cone->sin_half_angle == 0.0) return false;
        const vector apex = cone->pvec - (cone->radius * cone->cos_half_angle / cone->sin_half_angle) * cone->axis;
        svec on{};
        // An apex on the test surface rules the offset out; a null test surface skips the check.
        // offset_pair passes the blend here.
        if (test_surface != nullptr && COI_pvec_surface(&on, apex, test_surface)) return false;
        node* result = nullptr;
        if (CNS_offset_surface(&result, surface, d, DS_temporary, 0, 0) != 0 || result == nullptr) return false;
        *out = result;
        return true;
    }
    case SPHERE_nt: {
        const auto* sphere = reinterpret_cast<SPHERE_s*>(surface);
        const double r = d + sphere->radius;
        if (std::fabs(r) <= tolerance) return false;
        *out = ISS__node(
            GDS_create_sphere(sphere->centre, std::fabs(r), sphere->sense, DS_temporary, sphere->axis, sphere->x_axis));
        *reversed = r < 0 ? 1 : 0;
        return true;
    }
    case TORUS_nt: {
        const auto* torus = reinterpret_cast<TORUS_s*>(surface);
        const double m = d + torus->minor_radius;
        // The tube radius may pass zero like a cylinder's, but it must not vanish. The sum also
        // guards against a negative major radius: -3 with a tube of 2 gives -1 and is refused.
        if (!(std::fabs(m) > tolerance && torus->major_radius + std::fabs(m) > 0 &&
              torus->major_radius + std::fabs(m) > tolerance))
            return false;
        TORUS_s* t = GDS_create_torus(torus->centre, torus->axis, torus->major_radius, std::fabs(m), torus->sense,
                                      DS_temporary, torus->x_axis);
        interval u{}, v{};
        QSU_extended_p_range(&u, &v, ISS__node(t));
        const double angular = RES_angular();
        const double two_pi = 2.0 * M_PI;
        // If the new torus does not span a full turn in v, it is accepted just when the region in
        // use fits inside its range. A region with an unset end counts as not fitting.
        if (!(set(v.low) && set(v.high) && v.high - v.low >= two_pi - angular)) {
            const bool inside = set(region_v.low) && set(region_v.high) && set(v.low) && set(v.high) &&
                                region_v.low >= v.low - angular && region_v.high <= v.high + angular;
            if (!inside) {
                // The caller's pointer is not set yet, so nobody else could delete this torus.
                GDS_delete_node(ISS__node(t));
                return false;
            }
        }
        *out = ISS__node(t);
        *reversed = m < 0 ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

bool find_closed_curve(ISS2_bdry_pvec** points, ISS_stack* stack, node* other, node* blend_node, double from,
                       double to)
{
    const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(blend_node);
    double lower = std::fmin(from, to), upper = std::fmax(from, to);
    const double angular = RES_angular();
    for (int halvings = 0; upper - lower > angular && halvings < most_halvings; ++halvings) {
        const double middle = 0.5 * (lower + upper);
        // Beyond about 1e5 neighbouring doubles lie further apart than the
        // angular precision: the interval cannot shrink any more.
        if (middle <= lower || middle >= upper) break;
        cvec at{};
        vector d[2] = {};
        // True means that no error stops the walk, not that a contact was found: a failed
        // evaluation, an unexpected intersection code and an exhausted interval end this way too.
        if (QCU_cvec_at_parm(&at, d, 1, middle, blend->spine) == 4 || length_of(d[1]) == 0.0) return true;
        const vector tangent = MAT_normalise(d[1]);
        CIRCLE_s* circle = contact_circle(blend, at.pvec, tangent);
        cvec s{}, e{};
        CNS_bound_whole_curve(&s, &e, ISS__node(circle));
        ICS_results hits{};
        const int code = ICS_intersect(&hits, &s, &e, other, RES_size_box(), 0, 0, nullptr, nullptr, 0, nullptr);
        if (code == ICS_intersections) {
            if (hits.svec != nullptr && hits.cvec != nullptr) {
                svec* on_other = hits.svec;
                if (QSU_parameterise_svec(on_other) == 0) append_contact(points, stack, blend_node, on_other);
            }
            return true;
        }
        if (code != ICS_nointersection) return true;
        char exact = 0;
        double distance = 0;
        vector gradient{};
        // A field answers with its gradient (1 or 2), with the value alone
        // (0), or fails (3): only a gradient steers the halving.
        const int field = QSU_distance(&exact, &distance, &gradient, nullptr, other, at.pvec, 1, 0.0);
        if (field != 1 && field != 2) {
            ERR_report(module_name, file_label, "find_closed_curve", ERR_mild_internal, 0,
                       "Failed to compute surface distance");
            return false;
        }
        // The product has the sign of the slope of the squared distance along the spine. A
        // distance of 0.5 with a slope of 0.3 gives 0.15, so the surface is nearer at lower
        // parameters and the upper half is dropped. The search closes in on one low point of the
        // distance; where there are several, the others can be passed over.
        if (dot(gradient, tangent) * distance >= 0)
            upper = middle;
        else
            lower = middle;
    }
    return true;
}

int ISS2__find_pvecs_be_surf(ISS2_bdry_pvec** points, interval* blend_u, interval*, interval other_u,
                             interval other_v, ISS_special_outcome* outcome, ISS_stack* stack, node* blend_node,
                             node* other, ISS_outcome_surface* blend_record, ISS_outcome_surface* other_record)
{
    // 3 is the normal answer, 0 says that the spine meets neither offset, and 1 reports a failure
    // together with outcome kind 0.
    int result = 3;
    for (int i = 0; i < 4; ++i) blend_record->boundary_flags[i] = other_record->boundary_flags[i] = 0;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(blend_node);
    bool failed = false;
    QSU_p_space_class space{};
    if (blend->spine == nullptr) {
        ERR_report(module_name, file_label, "ISS2__find_pvecs_be_surf", ERR_warning, 0,
                   "spine of blended edge is null");
        failed = true;
    } else {
        QSU_classify_p_space(&space, other);
    }
    node* plus = nullptr;
    node* minus = nullptr;
    unsigned char plus_reversed = 0, minus_reversed = 0;
    const double linear = RES_linear();
    const double r = blend->range[0];
    // The test of failed comes first so that a null spine is not evaluated. The spine ends are
    // fixed here too, before distances are measured from the start.
    if (!failed && (!spine_piece_in_range(blend_record, blend->spine, *blend_u) ||
                    !offset_pair(&plus, &minus, &plus_reversed, &minus_reversed, stack, other, r, blend_node,
                                 other_v)))
        failed = true;
    char exact_plus = 0, exact_minus = 0;
    double d_plus = 0, d_minus = 0;
    vector g{};
    if (!failed) {
        const vector start = blend_record->spine_start->pvec;
        failed = QSU_distance(&exact_plus, &d_plus, &g, nullptr, plus, start, 0, 0.0) == 3 ||
                 QSU_distance(&exact_minus, &d_minus, &g, nullptr, minus, start, 0, 0.0) == 3;
    }
    if (!failed) {
        const bool plus_near = std::fabs(d_plus) <= std::fabs(d_minus);
        node* near = plus_near ? plus : minus;
        node* far = plus_near ? minus : plus;
        const bool near_reversed = (plus_near ? plus_reversed : minus_reversed) != 0;
        // Distances of opposite sign put the start between the offsets. On an offset, to within
        // the tolerance, the sign means nothing, and the hit at the start settles the matter
        // below.
        bool between = std::fabs(d_plus) > linear && std::fabs(d_minus) > linear && d_plus * d_minus < 0;
        const bool on_offset = !(std::fabs(d_plus) > linear && std::fabs(d_minus) > linear);
        const bool positive = ISS__sense(blend->spine) != '-';
        if (!between && exact_plus && exact_minus) other_record->boundary_flags[positive ? 0 : 1] = 1;
        interval u_box{}, v_box{};
        const bool boxes = other_parm_box(&u_box, &v_box, other, space, other_u, other_v);
        const box size_box = RES_size_box();
        cvec* s = blend_record->spine_start;
        cvec* e = blend_record->spine_end;
        ICS_results near_hits{};
        int near_code = ICS_intersect(&near_hits, s, e, near, size_box, 0, 2, boxes ? &u_box : nullptr,
                                      boxes ? &v_box : nullptr, 0, nullptr);
        // A start on the near offset can come back as a hit of its own. It is taken out of the
        // list so that the walk does not count it as a pass, and its kind decides between instead.
        if (near_code == ICS_intersections && on_offset) {
            for (ICS_results* h = &near_hits; h != nullptr; h = h->next) {
                if ((h->kind != 1 && h->kind != 4) || !ISS__points_coincide(h->cvec->pvec, s->pvec, linear)) continue;
                const bool kind_rule = h->kind == 1 ? plus_near : !plus_near;
                // With r > 0 and plus near and not reversed, kind 1 gives true and kind 4 false.
                // Changing the sign of r, the near offset or its reversal turns the answer round.
                between = ((r > 0) != !near_reversed) != kind_rule;
                // The head is a local object, so it is removed by copying its successor over it; a
                // lone head leaves an empty list, which the code must then report. The loop ends
                // here because its links have changed.
                if (h == &near_hits) {
                    if (h->next == nullptr)
                        near_code = ICS_nointersection;
                    else
                        near_hits = *h->next;
                } else {
                    ICS_results* previous = &near_hits;
                    while (previous->next != h) previous = previous->next;
                    previous->next = h->next;
                }
                break;
            }
        }
        ICS_results far_hits{};
        // From outside the band the spine has to pass the near offset before it can reach the far
        // one, so with no near hit the far one matters just for a start between them.
        if (near_code == ICS_intersections || (near_code == ICS_nointersection && between)) {
            const int far_code = ICS_intersect(&far_hits, s, e, far, size_box, 0, 2, boxes ? &u_box : nullptr,
                                               boxes ? &v_box : nullptr, 0, nullptr);
            if (far_code != ICS_nointersection && far_code != ICS_intersections)
                failed = true;
            else if ((near_code == ICS_intersections || far_code == ICS_intersections) &&
                     !process_spine_hits(points, blend_u, &near_hits, &far_hits, other_record, stack, near_code,
                                         far_code, other, blend, s, e, positive, between))
                failed = true;
        } else if (near_code == ICS_nointersection) {
            // Neither offset is met and the start lies outside the band. Flags on both records are
            // set unless the near offset is reversed.
            result = 0;
            if (!near_reversed)
                for (int i = 0; i < 4; ++i) blend_record->boundary_flags[i] = other_record->boundary_flags[i] = 1;
        } else {
            failed = true;
        }
    }
    if (!failed) {
        // The flags stand for u start, u end, v start and v end, in that order. A bounded end of
        // the other surface loses its flag, whatever was set before.
        const int end_class[4] = {space.u_start, space.u_end, space.v_start, space.v_end};
        for (int i = 0; i < 4; ++i)
            if (end_class[i] == QSU_bounded) other_record->boundary_flags[i] = 0;
    }
    if (failed) {
        outcome->kind = 0;
        return 1;
    }
    // The walk may have shrunk the range to nothing. This must follow the clearing above, so that
    // an empty spine piece keeps all four flags even at bounded ends.
    if (std::fabs(blend_u->high - blend_u->low) <= RES_angular())
        for (int i = 0; i < 4; ++i) other_record->boundary_flags[i] = 1;
    int flags_set = 0;
    for (int i = 0; i < 4; ++i) flags_set += other_record->boundary_flags[i] != 0;
    // Four flags give kind 5, one to three give kind 6 and none gives kind 7.
    outcome->kind = flags_set == 4 ? 5 : flags_set > 0 ? 6 : 7;
    return result;
}
