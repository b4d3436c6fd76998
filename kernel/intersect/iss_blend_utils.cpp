// Helpers of the blended-edge pairs: whether two surfaces coincide once
// offsets are taken off, the boundary of a blend on an elliptic spine
// against a plane or cylinder that carries it (a closed-form ellipse), the
// point where the rolling ball touches a supporting surface, the
// terminators at the ends of a blend's spine handed with the surface and
// the blend boundary to the general method, and the marking of a frame's
// result pieces for the duplicate check.
//
// Invariants: a failure of the ellipse road makes no curve and orients
// nothing; the sense of a curve already logged for rollback is written only
// after it is logged; a problem frame pushed for the general method is
// popped on every way out.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_BLEND_UTILS";

int type_of(node* n) { return n == nullptr ? -1 : DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

// The surface under an offset, and the offset's distance (0 for another
// surface).
node* underlying(double* distance, node* surface)
{
    // One offset is taken off, not a nest: for an offset of an offset the inner offset surface is
    // returned with the outer distance.
    if (type_of(surface) == OFFSET_SURF_nt) {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        *distance = offset->offset;
        return offset->surface;
    }
    *distance = 0.0;
    return surface;
}

// The point relaxed onto the surface; false on failure or a non-zero
// status.
bool relax_onto(vector* out, node* surface, vector point)
{
    // The null tolerance and zeroed estimate leave the start of the relaxation to the estimator.
    // The output is written on success alone, so a caller's vector is untouched by a failure.
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE) == nullptr) return false;
    svec foot{};
    int status = 0;
    if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate) || status != 0) return false;
    *out = foot.pvec;
    return true;
}

// The normal at a point whose parameters are not known yet. A code above 1 or a zero vector counts
// as no normal.
bool unit_normal_at(vector* n, node* surface, vector point)
{
    svec at{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_normal(n, &at, true) > 1) return false;
    return length(*n) > 0.0;
}

void mild(const char* message)
{
    ERR_report(module_name, file_label, "ISS__surface_b_edge_ellipse", ERR_mild_internal, 0, message);
}

}  // namespace

// True means that the bases coincide, not the surfaces themselves: a plane and its offset by 2
// give true with difference 2, and offsets by 5 and 2 of one plane give 3. A caller that needs the
// surfaces to lie on each other has to look at the difference as well.
bool ISS_offset_coincidence(bool* opposite, double* difference, node* surface_a, node* surface_b)
{
    double distance_a = 0.0, distance_b = 0.0;
    node* base_a = underlying(&distance_a, surface_a);
    node* base_b = underlying(&distance_b, surface_b);
    *difference = std::fabs(distance_a - distance_b);
    // Code 0 is the same sense and code 1 the opposite one; other codes mean that the bases do not
    // coincide.
    const int coincidence = COI_surface_surface(base_a, base_b);
    *opposite = coincidence == 1;
    return coincidence == 0 || coincidence == 1;
}

// k picks the support whose range and sense place the ellipse, and the boundary used for
// orientation is the one at 1 - k unless the caller passed a boundary node. On the plane the spine
// is shifted bodily; on the other surface its major axis ends are relaxed to give the new major
// axis.
int ISS__surface_b_edge_ellipse(node** curve, node* surface, node* blend, int storage, bool attach, int k)
{
    *curve = nullptr;
    node* bound = nullptr;
    if (type_of(blend) == BLEND_BOUND_nt) {
        bound = blend;
        blend = reinterpret_cast<BLEND_BOUND_s*>(blend)->blend;
    }
    // k is checked here because it indexes the two-element surface, range and boundary arrays
    // below.
    if (type_of(blend) != BLENDED_EDGE_nt || k < 0 || k > 1) return ISS_code_failure;
    auto* b_edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    if (bound == nullptr) bound = b_edge->boundary[1 - k];
    if (type_of(b_edge->spine) != ELLIPSE_nt) return ISS_code_failure;
    const auto* spine = reinterpret_cast<ELLIPSE_s*>(b_edge->spine);
    const vector c = spine->centre, n = spine->normal, x = spine->x_axis;
    const double a = spine->major_radius, b = spine->minor_radius;
    node* support = b_edge->surface[k];
    const double range = b_edge->range[k];
    const bool support_positive = ISS__sense(support) == '+';

    ELLIPSE_s* made = nullptr;
    if (type_of(surface) == PLANE_nt) {
        const double sigma = support_positive ? 1.0 : -1.0;
        vector m = reinterpret_cast<PLANE_s*>(surface)->normal;
        // The support's own normal is preferred, since sigma is taken from the support's sense and
        // the two have to belong to the same surface.
        if (type_of(support) == PLANE_nt) m = reinterpret_cast<PLANE_s*>(support)->normal;
        // The spine ellipse keeps its axes and radii and moves by the range along m. With centre
        // (0, 0, 5), m = (0, 0, 1), range 2 and a '+' support, the new centre is (0, 0, 3); a '-'
        // support gives (0, 0, 7).
        made = GDS_create_ellipse(c - (sigma * range) * m, n, a, x, b, storage);
    } else {
        vector q1{}, q2{};
        // The two ends of the spine's major axis are dropped onto the surface; the feet are taken
        // as the ends of the new major axis.
        if (!relax_onto(&q1, surface, c + a * x) || !relax_onto(&q2, surface, c - a * x)) {
            mild("Failure to relax to cylinder");
            return ISS_code_failure;
        }
        const vector d = q1 - q2;
        const double h = 0.5 * length(d);
        // Feet that fall together give no axis direction, and the division by h below would fail.
        if (h <= RES_linear()) {
            mild("Ellipse has major radius of 0");
            return ISS_code_failure;
        }
        const vector along = (1.0 / (2.0 * h)) * d;
        // cross(n, x) is the spine's minor direction. Crossing it with the new major axis keeps
        // the new ellipse's normal perpendicular to both, so the minor direction is kept while the
        // plane tilts.
        const vector normal = cross(cross(n, x), along);
        // The minor radius shrinks or grows by the range according to the support's sense: a spine
        // minor radius of 10 with range 2 gives 8 for '+' and 12 for '-'.
        const double minor = support_positive ? b - range : b + range;
        made = GDS_create_ellipse(c, normal, h, along, minor, storage);
    }
    if (made == nullptr) return ISS_code_failure;
    node* result = ISS__node(made);
    *curve = result;
    // With attach the curve goes out with its extra data and its sense is not touched; the
    // orientation below is for callers that take the bare curve.
    if (attach) {
        ISS_attach_extra(1, 0, nullptr, result);
        return ISS_code_curves;
    }
    if (bound != nullptr) {
        const vector start = made->centre + made->major_radius * made->x_axis;
        // At the end of the major axis the ellipse runs along its minor direction, so this cross
        // product is the tangent there.
        const vector t = cross(made->normal, made->x_axis);
        vector n1{}, n2{};
        char sense = '+';
        if (unit_normal_at(&n1, bound, start) && unit_normal_at(&n2, surface, start)) {
            const bool negative = dot(cross(n1, n2), t) > RES_linear();
            const bool same = ISS__sense(surface) == ISS__sense(bound);
            // The curve is reversed when the two tests agree, both true or both false. If either
            // normal cannot be found the sense stays '+'.
            sense = same == negative ? '-' : '+';
        }
        DS_log_if_old(result);
        made->sense = sense;
    }
    return ISS_code_curves;
}

namespace {

// A value within the linear tolerance has no sign. Since 0 times anything is never -1, the sign
// tests in find_surf_pt then refuse the point.
double sign_within(double x)
{
    if (ISS__within_linear(x)) return 0.0;
    return x > 0.0 ? 1.0 : -1.0;
}

// The hvecs of a limit node (its point, then a "T" limit's branch), as
// many as it holds.
const hvec* limit_hvecs(int* count, LIMIT_s* limit)
{
    *count = limit == nullptr ? 0 : DS_variable_length(limit);
    // A null limit yields count 0 and a null pointer, so callers test the count before they read
    // an hvec.
    return limit == nullptr ? nullptr : GDS_hvecs(limit->hvec);
}

// The signed distance of the ball centre from the support that the blend
// boundary runs on.
double bound_range(node* bound)
{
    const auto* b = reinterpret_cast<BLEND_BOUND_s*>(bound);
    const auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(b->blend);
    // The boundary number and the range index are crossed: boundary 0 takes range[1], any other
    // takes range[0]. This matches ISS__b_edge_face_surf, which pairs boundary[side] with
    // surface[1 - side].
    const int side = b->boundary == 0 ? 1 : 0;
    return blend->range[side];
}

// From the spine point P, the point where the ball touches the support:
// its svec on the support and on the blend boundary.
bool find_surf_pt(svec* on_surface, svec* on_bound, node* support, node* bound, vector p, node* spine)
{
    // Three ways are tried: an orthogonal drop onto an elementary support, the spine surface's
    // parameters carried over to the support, and last a relaxation onto support and boundary
    // together. The first two are checked for distance and side, and a refusal falls through to
    // the last.
    const double r = bound_range(bound);
    const double linear = RES_linear();
    int k = -1;
    bool opposite = false;
    // An intersection spine lies on two surfaces. k is the first of them that shares its base with
    // the support, and stays -1 when neither does or the spine is of another type.
    if (type_of(spine) == INTERSECTION_nt) {
        auto* x = reinterpret_cast<INTERSECTION_s*>(spine);
        for (int i = 0; i < 2 && k < 0; ++i) {
            double difference = 0.0;
            bool reversed = false;
            if (x->surface[i] != nullptr && ISS_offset_coincidence(&reversed, &difference, x->surface[i], support)) {
                k = i;
                opposite = reversed;
            }
        }
    }
    // The touch point lies on both surfaces, so one position serves both svecs. The boundary's
    // parameters are left null because only the support's are known here.
    auto accept = [&](vector q, double u, double v) {
        QCU_set_svec(on_surface, support, q, u, v);
        QCU_set_svec(on_bound, bound, q, NULL_DOUBLE, NULL_DOUBLE);
        return true;
    };
    const int support_type = type_of(support);
    // The range test relies on the elementary surface types having consecutive node numbers from
    // PLANE_nt to TORUS_nt.
    const bool elementary = (support_type >= PLANE_nt && support_type <= TORUS_nt) || support_type == BLENDED_EDGE_nt;
    if (elementary) {
        REL_su_est_s estimate{};
        svec q{};
        int status = 0;
        if (REL_est_parms_on_surface(&estimate, support, p, 0, NULL_DOUBLE) != nullptr &&
            REL_to_surface(&q, &status, REL_orthogonal, &estimate)) {
            const vector d = ISS__snapped(q.pvec - p);
            // The foot must lie one ball radius from the spine point; the sign of the range is
            // settled separately below.
            if (std::fabs(std::fabs(r) - length(d)) <= linear) {
                vector n{};
                svec at = q;
                // Without a normal the side cannot be tested, so the matching distance alone
                // decides.
                if (QSU_normal(&n, &at, true) > 1) return accept(q.pvec, q.u, q.v);
                n = ISS__snapped(n);
                const double sr = sign_within(r);
                double sn = 0.0;
                const vector c = cross(n, d);
                // Compares squared lengths to avoid a root. sn stays 0 when d is not parallel to
                // the normal, which makes the test below fail.
                if (dot(c, c) <= dot(n, n) * dot(d, d) * RES_angular_squared()) sn = dot(n, d) > 0.0 ? 1.0 : -1.0;
                // The step from ball centre to support must run against the normal for a positive
                // range. With r = 2, n = (0, 0, 1), P at height 2 and the foot at height 0, d is
                // (0, 0, -2), sn is -1 and the point is accepted; with r = -2 it is refused.
                if (sn * sr == -1.0) return accept(q.pvec, q.u, q.v);
            }
        }
    } else if (k >= 0) {
        auto* x = reinterpret_cast<INTERSECTION_s*>(spine);
        double u = NULL_DOUBLE, v = NULL_DOUBLE;
        // When P is an end of the spine, the parameters stored in its limit are reused. Elsewhere
        // they stay null and the parameterising call below has to find them.
        for (LIMIT_s* limit : {x->start, x->end}) {
            int count = 0;
            const hvec* h = limit_hvecs(&count, limit);
            if (count < 1 || !ISS__points_coincide(p, h[0].pvec, linear)) continue;
            u = h[0].u[k];
            v = h[0].v[k];
            break;
        }
        svec on_spine_surface{x->surface[k], p, u, v};
        svec q{};
        // The spine surface and the support share a base, so the parameters of P on the first are
        // evaluated directly on the second. This spares a relaxation on surfaces that are not
        // elementary.
        if (QSU_parameterise_svec(&on_spine_surface) != 2 &&
            QSU_svec_at_parms(&q, nullptr, 0, 0, on_spine_surface.u, on_spine_surface.v, support, false, false) ==
                0) {
            const vector d = q.pvec - p;
            if (std::fabs(std::fabs(r) - length(d)) <= linear) {
                vector n{};
                svec at = q;
                if (QSU_normal(&n, &at, true) > 1) return accept(q.pvec, q.u, q.v);
                // The spine's surface faces the other way from the support, so the normal is
                // turned before the side is tested.
                if (opposite) n = -n;
                // The angle between normal and step, whichever way they point. The clamp keeps
                // rounding from pushing the argument above 1, where asin has no value, and a zero
                // step gets angle 0 to avoid dividing by it.
                const double along = length(d) > 0.0 ? std::asin(std::fmin(1.0, length(cross(n, (1.0 / length(d)) * d))))
                                                      : 0.0;
                if (sign_within(r) * sign_within(dot(n, d)) == -1.0 && along * std::fabs(r) < RES_angular())
                    return accept(q.pvec, q.u, q.v);
            }
        }
    }
    REL_two_su_est_s estimate{};
    int status = 0;
    // Last resort: both surfaces are relaxed together from P. The answer still has to pass a
    // distance test, because the relaxation can settle at another place where the two meet.
    if (REL_est_parms_on_surface(&estimate.first, support, p, 0, NULL_DOUBLE) != nullptr &&
        REL_est_parms_on_surface(&estimate.second, bound, p, 0, NULL_DOUBLE) != nullptr &&
        REL_to_two_surfaces(on_surface, on_bound, &status, 0, &estimate) && (status == 0 || status == 5)) {
        const double range_0 = std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(
                                             reinterpret_cast<BLEND_BOUND_s*>(bound)->blend)->range[0]);
        if (std::fabs(length(p - on_surface->pvec) - range_0) <= linear) return true;
    }
    // On this way out the svecs may hold the rejected point, so callers must test the return value
    // before reading them.
    ERR_report(module_name, file_label, "find_surf_pt", ERR_mild_internal, 0,
               "Cant get point on intersection of bound and surface");
    return false;
}

// The terminator of the boundary intersection at the spine end P, looking
// towards the direction point D, added to the list.
void get_term_help(ISS_lists* lists, ISS_terminator** list, ISS_stack* stack, node* spine, node* surface,
                   node* bound, vector p, vector d, bool add_point)
{
    svec* s1 = QCU_new_svec(surface, p, NULL_DOUBLE, NULL_DOUBLE);
    svec* s2 = QCU_new_svec(bound, p, NULL_DOUBLE, NULL_DOUBLE);
    const bool at_p = find_surf_pt(s1, s2, surface, bound, p, spine);
    vector direction = d - p;
    // The step keeps the distance from P to D even if the direction is replaced below. A zero step
    // leaves the direction a zero vector instead of dividing by it.
    const double step = length(direction);
    if (step > 0.0) direction = (1.0 / step) * direction;
    // The spine's own direction is kept apart, since the branches found later are sorted by it and
    // not by the refined direction.
    const vector dir = direction;
    // The pair at D is sought whether or not P's was found.
    svec d1{}, d2{};
    const bool at_d = find_surf_pt(&d1, &d2, surface, bound, d, spine);
    if (at_p && at_d) {
        // With touch points at both places, the direction between the midpoints of the two pairs
        // follows the boundary curve more closely than the spine's does.
        const vector towards = 0.5 * (d1.pvec + d2.pvec) - 0.5 * (s1->pvec + s2->pvec);
        if (length(towards) > 0.0) direction = (1.0 / length(towards)) * towards;
    }
    if (!at_p) {
        ERR_report(module_name, file_label, "get_term_help", ERR_mild_internal, 0, "Relaxation failure");
        return;
    }
    // The caller passes false for the second end of a closed spine, whose point is already listed
    // from the first.
    if (add_point) {
        int side = 0;
        ISS_add_pvec_to_list(&lists->terminator_points, ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side));
    }
    const int kind = ISS_classify_pvec(s1, s2);
    // Kind 1 goes on to the terminator hunter below. For other kinds the terminator is made
    // straight from the direction and step, and kind 2 also sets the frame's blend flag, which a
    // frame pushed later inherits.
    if (kind != 1) {
        if (kind == 2 && stack->top != nullptr) stack->top->blend_flag = 1;
        ISS__tangent_hvecs(list, direction, step, NULL_DOUBLE, &s1, &s2, 1, 1);
        return;
    }
    hvec point{};
    ISS__hvec_from_svecs(&point, s1, s2);
    REL_terminator_s found{};
    const int state = REL_terminator_hunter(&found, s1->surface, s2->surface, point, NULL_DOUBLE, true, direction, false);
    // A failed branch is tolerated because the branches are counted again below. A terminator
    // found away from the touch point belongs to another place and is not used.
    if ((state == REL_hunt_found || state == REL_hunt_found_branch_failed) &&
        ISS__points_coincide(found.hvec.pvec, point.pvec, RES_linear())) {
        int kept = 0;
        hvec* branches = nullptr;
        if (found.branches != nullptr && found.n_branches > 0) {
            // Sized for all the branches found, though the filter may keep fewer; the terminator
            // records the number kept.
            branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * found.n_branches, 2, nullptr));
            // Branches that leave towards D are kept. With dir = (1, 0, 0), one ending 0.1 ahead
            // of the point stays and one ending 0.1 behind it is dropped.
            for (int i = 0; i < found.n_branches; ++i)
                if (dot(found.branches[i].pvec - point.pvec, dir) > RES_linear()) branches[kept++] = found.branches[i];
        }
        if (found.branches != nullptr) DS_free(found.branches);
        if (kept > 0) {
            auto* t = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
            *t = ISS_terminator{s1, s2, branches, kept, nullptr};
            ISS_add_terminator_to_list(list, t);
            return;
        }
        // Nothing pointed towards D, so the copy is freed and control falls to the failure report.
        if (branches != nullptr) DS_free(branches);
    } else if (found.branches != nullptr) {
        DS_free(found.branches);
    }
    ERR_report(module_name, file_label, "get_term_help", ERR_mild_internal, 0, "Relaxation failure");
}

// Pops the problem frame pushed for the general method on every way out.
class frame_scope {
public:
    // Takes over a frame that is already pushed; it does not push one itself. Build it straight
    // after the push, and let it end before the caller's frame is used again.
    explicit frame_scope(ISS_stack* stack) : stack_(stack) {}
    ~frame_scope() { ISS__pop_frame(stack_); }
    // A copy would pop the frame a second time and remove the caller's.
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;

private:
    ISS_stack* stack_;
};

}  // namespace

// Finds the terminators at the two spine ends first and hands them to the general method as known
// data. With own_frame the search runs in a frame of its own and the results are marked
// afterwards; without it the caller's frame is used and nothing is marked.
int ISS_blend_bound_general(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, node* bound, box b,
                            int storage, bool own_frame)
{
    auto* b_edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    node* spine = b_edge->spine;
    LIMIT_s* ends[2] = {b_edge->start, b_edge->end};
    // An intersection spine carries its own limits, and they take the place of the blend's.
    if (type_of(spine) == INTERSECTION_nt) {
        ends[0] = reinterpret_cast<INTERSECTION_s*>(spine)->start;
        ends[1] = reinterpret_cast<INTERSECTION_s*>(spine)->end;
    }
    vector points[2]{null_vector, null_vector}, towards[2]{null_vector, null_vector};
    bool has_towards[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        int count = 0;
        const hvec* h = limit_hvecs(&count, ends[i]);
        // An end without a point stops the work before anything has been allocated.
        if (count < 1) return ISS_code_failure;
        points[i] = h[0].pvec;
        if (type_of(spine) == INTERSECTION_nt) {
            // A 'T' limit stores its branch point second, and that gives the direction into the
            // spine. Other limits of an intersection spine leave has_towards false and are not
            // searched from.
            if (ends[i]->type == 'T' && count >= 2) {
                towards[i] = h[1].pvec;
                has_towards[i] = true;
            }
            continue;
        }
        // Just inside the spine from each end: a hundredth of its minor
        // radius along it.
        cvec at{};
        QCU_set_cvec(&at, spine, points[i], NULL_DOUBLE);
        QCU_parameterise_cvec(&at, 0);
        vector t{};
        if (QCU_tangent(&t, &at) != 0 || length(t) <= 0.0) return ISS_code_failure;
        t = (1.0 / length(t)) * t;
        const double e = type_of(spine) == ELLIPSE_nt ? 0.01 * reinterpret_cast<ELLIPSE_s*>(spine)->minor_radius : 0.0;
        // t is a unit vector, so e is a length: a minor radius of 50 gives a step of 0.5. It is
        // added at the start and subtracted at the end so that both points fall inside the spine.
        towards[i] = i == 0 ? points[0] + e * t : points[1] - e * t;
        has_towards[i] = true;
    }

    ISS_given_data* given = ISS__new_known_terminators(0, 4);
    // Coinciding ends mean a closed spine, whose single point has to be handled once with branches
    // both ways.
    const bool open = !ISS__points_coincide(points[0], points[1], RES_linear());
    if (open) {
        // Two distinct ends: each one's touch point is listed.
        for (int i = 0; i < 2; ++i)
            if (ends[i]->type == 'T' && has_towards[i])
                get_term_help(lists, &given->known_terminators, stack, spine, surface, bound, points[i], towards[i],
                              true);
        // The kind is set only when there are terminators to go with it.
        if (given->known_terminators != nullptr) given->kind = 3;
    } else if (has_towards[0] && has_towards[1]) {
        // On a closed spine each end sees the branches on its own side. Both lists are needed to
        // make one terminator; with only one of them the general method gets no known terminator.
        ISS_terminator* at_start = nullptr;
        ISS_terminator* at_end = nullptr;
        get_term_help(lists, &at_start, stack, spine, surface, bound, points[0], towards[0], true);
        get_term_help(lists, &at_end, stack, spine, surface, bound, points[1], towards[1], false);
        if (at_start != nullptr && at_end != nullptr) {
            auto* merged = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
            ISS_merge_terminator_hvecs(merged, at_start, at_end);
            given->known_terminators = merged;
            given->kind = 3;
        }
    }
    // The general method receives null rather than an empty record when no terminator was found.
    if (given->known_terminators == nullptr) {
        DS_free(given);
        given = nullptr;
    }
    if (!own_frame) return ISS__handlers_general(lists, stack, surface, bound, b, given, storage);

    // The flags are read from the caller's frame before the push. The blend flag may have been set
    // a moment ago by get_term_help.
    const ISS_frame* top = stack->top;
    const uvbox none{null_interval, null_interval};
    // The pushed frame has no result pieces and a null box; the caller's box goes to the general
    // method as an argument.
    ISS_push_stack(stack, nullptr, 0, ISS_caller_whole, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, surface,
                   bound, null_box, none, none, 1, 0, top->whole_flag, top->blend_flag, storage);
    int code = ISS_code_failure;
    {
        // The braces end the scope before the marking below, so that the marking acts on the
        // caller's frame and not on the pushed one.
        frame_scope pushed(stack);
        code = ISS__handlers_general(lists, stack, surface, bound, b, given, storage);
    }
    ISS_mark_frame_segments(stack);
    int guard = 0;
    // The curves get the same extra data as an ellipse made with attach set, so both roads hand on
    // curves in the same form.
    for (node* c = lists->result_curves; c != nullptr && guard < 1000000; c = ISS__next_curve(c), ++guard)
        ISS_attach_extra(1, 0, nullptr, c);
    return code;
}

namespace {

// Unit normal of the surface at the point (null parameters); false when
// none.
bool normal_of_surface(vector* n, node* surface, vector point) { return unit_normal_at(n, surface, point); }

// The routine name comes from the caller so that the report names the request at fault. Callers
// have no branch of their own after this call, so they count on a severe report not returning.
void cannot_determine(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Cannot determine the intersection direction");
}

// The direction of the boundary intersection along the spine: whether the
// pair (support, bound) runs against the spine tangent at the cvec.
bool runs_against_spine(cvec* on_spine, node* support, vector on_support, node* bound, vector on_bound,
                        const char* routine)
{
    vector t{}, n1{}, n2{};
    if (QCU_tangent(&t, on_spine) != 0 || !normal_of_surface(&n1, support, on_support) ||
        !normal_of_surface(&n2, bound, on_bound))
        cannot_determine(routine);
    // The cross product of the normals, in the order support then boundary, gives the direction of
    // the intersection curve. A negative product with the tangent means the curve runs against the
    // spine.
    return dot(cross(n1, n2), t) < 0.0;
}

// Ends a road that wrote its pieces into the frame itself. results_final is set on failure too, so
// that a request such as ISS_intersect_at_pvec does not go on to filter lists that were never
// filled.
int settle_frame(ISS_stack* stack, int answer)
{
    ISS_mark_frame_segments(stack);
    stack->top->results_final = 1;
    return answer != 0 ? ISS_code_failure : ISS_code_curves;
}

// The intersection along the piece of the spine from `start` to `end`.
int use_bounded_spine(ISS_stack* stack, node* support, node* surface, node* bound, cvec* start, cvec* end,
                      int storage)
{
    // Touch points are found at the ends and middle of the spine piece, and a between request
    // joins the ends through the middle. If that fails, or an end has no touch point, the curve is
    // sought through the middle alone.
    node* spine = start->curve;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(reinterpret_cast<BLEND_BOUND_s*>(bound)->blend);
    svec start_1{}, start_2{}, end_1{}, end_2{}, mid_1{}, mid_2{};
    const bool at_start = find_surf_pt(&start_1, &start_2, support, bound, start->pvec, spine);
    const bool both_ends = at_start && find_surf_pt(&end_1, &end_2, support, bound, end->pvec, spine);
    cvec middle{};
    // Code 4 means there is no middle; any point of the spine then stands in so that the search
    // can still go on.
    if (QCU_mid_cvec(&middle, start, end, 2) == 4) {
        ERR_report(module_name, file_label, "use_bounded_spine", ERR_warning, 0, "Could not get mid cvec of spine");
        QCU_any_cvec(&middle, spine);
    }
    const bool has_middle = find_surf_pt(&mid_1, &mid_2, support, bound, middle.pvec, spine);
    int answer = 1;
    ISS_frame* frame = stack->top;
    if (both_ends) {
        const svec& m1 = has_middle ? mid_1 : start_1;
        const svec& m2 = has_middle ? mid_2 : start_2;
        if (runs_against_spine(&middle, support, m1.pvec, bound, m2.pvec, "use_bounded_spine")) {
            // Both svecs of an end are swapped together, so each pair still describes one point on
            // the two surfaces.
            std::swap(start_1, end_1);
            std::swap(start_2, end_2);
        }
        box region{};
        if (QCU_box(&region, start, end, false) == 1) {
            region = RES_size_box();
        } else {
            // The touch points lie off the spine by the ball's radius, so the spine's box alone
            // could leave them out. A side from 0 to 10 with range 2 becomes -2 to 12.
            const double grow = std::fabs(blend->range[0]);
            region.x = {region.x.low - grow, region.x.high + grow};
            region.y = {region.y.low - grow, region.y.high + grow};
            region.z = {region.z.low - grow, region.z.high + grow};
        }
        answer = ISS_intersect_between_svecs(frame->results, &start_1, &start_2, &end_1, &end_2,
                                             has_middle ? &mid_1 : nullptr, has_middle ? &mid_2 : nullptr, region,
                                             storage);
        // A closed curve cut at the spine's ends comes back in pieces that meet there. They are
        // joined for callers that want a whole curve, while a between caller keeps the ends it
        // asked for.
        if (ISS__points_coincide(start_1.pvec, end_1.pvec, RES_linear()) &&
            (frame->caller == ISS_caller_whole || frame->caller == ISS_caller_at_pvec))
            ISS_join_last_segment_to_first(frame->results);
        const int code = settle_frame(stack, answer);
        // With a middle point a failure is not final; the request through that point is tried
        // below and its answer settles the frame again.
        if (code != ISS_code_failure || !has_middle) return code;
    } else if (!has_middle) {
        return ISS_code_failure;
    }
    ERR_report(module_name, file_label, "use_bounded_spine", ERR_warning, 0,
               "Trouble finding svecs for ISS between, try ISS at pvec from $=svec, $=svec instead", &mid_1, &mid_2);
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    // This search uses the caller's box, not the region built from the spine. It also resets the
    // frame's result pieces first, so nothing remains of the failed between request.
    answer = ISS_intersect_at_pvec(frame->results, &isolated, &terminators, &mid_1, &mid_2, frame->b, storage);
    return settle_frame(stack, answer);
}

// The caller's between request along the blend boundary.
int between_request(ISS_stack* stack, node* support, node* blend, node* bound, int storage)
{
    // The curve joining the points may run either way relative to support and boundary. The
    // direction is measured at one point, corrected by where that point lies between the ends, and
    // then expressed by the order in which the surfaces are passed.
    ISS_frame* frame = stack->top;
    const ISS_pvec_pair* start = frame->start_pair;
    const ISS_pvec_pair* end = frame->end_pair;
    const ISS_pvec_pair* via = frame->via_pair;
    if (start == nullptr || end == nullptr || start->svec_1 == nullptr || end->svec_1 == nullptr)
        cannot_determine("ISS__b_edge_face_surf");
    const bool has_via = via != nullptr && via->svec_1 != nullptr;
    svec a1{support, start->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE}, a2{bound, start->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE};
    svec z1{support, end->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE}, z2{bound, end->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE};
    // Without a via point the start serves as the place where the direction is measured.
    svec m1 = a1, m2 = a2;
    if (has_via) {
        m1 = {support, via->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE};
        m2 = {bound, via->svec_1->pvec, NULL_DOUBLE, NULL_DOUBLE};
    }
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(blend)->spine;
    cvec on_spine[3]{};
    const vector points[3] = {m1.pvec, a1.pvec, z1.pvec};
    for (int i = 0; i < 3; ++i) {
        svec on_blend{blend, points[i], NULL_DOUBLE, NULL_DOUBLE};
        // The blend's u parameter is used as the spine's parameter, which carries each boundary
        // point to its place on the spine.
        if (QSU_parameterise_svec(&on_blend) == 2 || QCU_cvec_at_parm(&on_spine[i], nullptr, 0, on_blend.u, spine) > 2)
            cannot_determine("ISS__b_edge_face_surf");
    }
    bool flip = runs_against_spine(&on_spine[0], support, m1.pvec, bound, m2.pvec, "ISS__b_edge_face_surf");
    const int fault = GCH_check_handler(module_name, "ISS__b_edge_face_surf",
                                        [&] { return GCH_check_bounded_curve(on_spine[1], on_spine[2]); });
    // A fault says that start to end is not a valid piece in the spine's direction, so the wanted
    // curve runs the other way and the measured sense is turned.
    if (fault != 0) {
        flip = !flip;
    } else {
        const int outside = QCU_cvec_outside_bcurve(&on_spine[0], &on_spine[1], &on_spine[2]);
        // If the measuring point is outside the piece from start to end, the wanted curve is the
        // complementary one, which runs the other way.
        if (outside == 1) flip = !flip;
        if (outside == 2) cannot_determine("ISS__b_edge_face_surf");
    }
    // Swapping the surfaces reverses the cross product of their normals and so the curve's
    // direction. The start and end stay in the caller's order, which a swap of the ends would not
    // keep.
    svec* first[3] = {flip ? &a2 : &a1, flip ? &z2 : &z1, flip ? &m2 : &m1};
    svec* second[3] = {flip ? &a1 : &a2, flip ? &z1 : &z2, flip ? &m1 : &m2};
    const int answer = ISS_intersect_between_pvecs(frame->results, first[0], second[0], first[1], second[1],
                                                   has_via ? first[2] : nullptr, has_via ? second[2] : nullptr, 0,
                                                   storage);
    return settle_frame(stack, answer);
}

// Clears the calling thread's working ranges on the surface before a
// whole request runs its own between requests.
void clear_rel_ranges(node* surface)
{
    auto* range = static_cast<REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
    if (range == nullptr) return;
    const int thread = PTH_self();
    // A null low end means that no working range is set; the warning is given only when something
    // is really lost.
    if (range->slot[thread].u_working.low != NULL_DOUBLE)
        ERR_report(module_name, file_label, "ISS__b_edge_face_surf", ERR_warning, 0,
                   "Clear REL ranges as about to call ISS intersect between");
    // While threads run, the other slots belong to them, so only this thread's slot is emptied.
    // Otherwise the whole record can go.
    if (PTH_thread_system_running) {
        const interval none{NULL_DOUBLE, NULL_DOUBLE};
        range->slot[thread] = REL_range_slot{none, none, none, none};
    } else {
        DS_free(range);
    }
}

}  // namespace

// Results leave by two ways: the ellipse and general roads put curves in the lists, while the
// between and bounded spine roads write the frame's pieces and mark them final. The roads are
// tried from the most special to the most general data, and the first that fits gives the answer.
int ISS__b_edge_face_surf(ISS_lists* lists, ISS_stack* stack, node* surface, node* blend, box b, int side,
                          int storage)
{
    if (type_of(blend) != BLENDED_EDGE_nt || side < 0 || side > 1) return ISS_code_failure;
    auto* b_edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    const bool box_given = b.x.high != NULL_DOUBLE;
    // A blend wholly outside the box cannot meet the surface in it, so the request ends before any
    // spine work.
    if (box_given && COI_surface_box(blend, b, NULL_DOUBLE) == 2) return ISS_code_none;
    ISS_frame* frame = stack->top;
    if (frame->caller == ISS_caller_whole) clear_rel_ranges(surface);
    node* spine = b_edge->spine;
    const int spine_type = type_of(spine);
    const int surface_type = type_of(surface);
    if (spine_type == ELLIPSE_nt && (surface_type == CYLINDER_nt || surface_type == PLANE_nt)) {
        node* curve = nullptr;
        // The helper counts by support, so the side is turned round: side 0 passes k = 1, which
        // orients against boundary[0] and reads range[1].
        const int code = ISS__surface_b_edge_ellipse(&curve, surface, blend, storage, true, 1 - side);
        if (curve != nullptr) ISS_append_results(lists, curve);
        return code;
    }
    node* support = b_edge->surface[1 - side];
    node* bound = b_edge->boundary[side];
    // The blend may not hold its boundary yet; it is then made from the surface on this side and
    // the support opposite.
    if (bound == nullptr) {
        int status = 0;
        bound = CNS_blend_bound(&status, blend, b_edge->surface[side], b_edge->surface[1 - side], nullptr, storage);
        if (status != 0)
            ERR_report(module_name, file_label, "ISS__b_edge_face_surf", ERR_severe, 0,
                       "Cannot get blend boundary for surface");
    }
    if (type_of(bound) != BLEND_BOUND_nt)
        ERR_report(module_name, file_label, "ISS__b_edge_face_surf", ERR_severe, 0,
                   "Expected blend_bound to be BLEND_BOUND_nt");

    bool general = spine_type == ELLIPSE_nt && b_edge->start != nullptr && b_edge->end != nullptr;
    if (spine_type == INTERSECTION_nt) {
        auto* x = reinterpret_cast<INTERSECTION_s*>(spine);
        // One 'T' end is enough, since the curve has a terminator there that the general method
        // must be told about.
        general = (x->start != nullptr && x->start->type == 'T') || (x->end != nullptr && x->end->type == 'T');
    }
    if (general) return ISS_blend_bound_general(lists, stack, surface, blend, bound, b, storage, true);
    if (frame->caller == ISS_caller_between_pvecs) return between_request(stack, support, blend, bound, storage);

    // Along a bounded piece of the spine.
    const int option = frame->whole_flag != 0 && b_edge->blend_type != 'E' ? 1 : 0;
    box grown = b;
    if (box_given) {
        // The box is meant for the boundary curve, but it is the spine that gets cut, and the
        // spine lies off it by the ranges. Ranges of 2 and -3 widen each side by 5.
        const double grow = std::fabs(b_edge->range[0]) + std::fabs(b_edge->range[1]);
        grown.x = {b.x.low - grow, b.x.high + grow};
        grown.y = {b.y.low - grow, b.y.high + grow};
        grown.z = {b.z.low - grow, b.z.high + grow};
    }
    cvec reference{};
    bool have_reference = false;
    if (spine_type == INTERSECTION_nt && box_given) {
        // A chart point inside the grown box serves directly as the reference, so no relaxation is
        // needed.
        CHART_s* chart = QCU_ensure_chart(reinterpret_cast<INTERSECTION_s*>(spine));
        hvec h{};
        if (chart != nullptr && QCU_chart_hvec_in_box(&h, chart, grown)) {
            QCU_set_cvec(&reference, spine, h.pvec, h.t);
            have_reference = true;
        }
    }
    cvec whole_start{}, whole_end{};
    bool whole = false;
    if (!have_reference) {
        // Some point from which to relax onto the spine: the given pair's
        // midpoint, the grown box's centre, or (no box) a point of the spine
        // itself with the size box in the box's place.
        vector from{};
        if (frame->caller == ISS_caller_at_pvec && frame->svec_1 != nullptr && frame->svec_2 != nullptr) {
            from = 0.5 * (frame->svec_1->pvec + frame->svec_2->pvec);
        } else if (box_given) {
            from = {0.5 * (grown.x.low + grown.x.high), 0.5 * (grown.y.low + grown.y.high),
                    0.5 * (grown.z.low + grown.z.high)};
        } else {
            cvec any{};
            QCU_any_cvec(&any, spine);
            from = any.pvec;
            grown = RES_size_box();
        }
        REL_cu_est_s estimate{};
        int status = 0;
        if (REL_est_parm_on_curve(&estimate, spine, from) == nullptr ||
            !REL_to_curve(&reference, &status, 0, &estimate, 0) || status != 0) {
            // With no reference point the spine cannot be cut to the box, so all of it is used.
            CNS_bound_whole_curve(&whole_start, &whole_end, spine);
            whole = true;
        } else {
            have_reference = true;
            // The piece is cut around the reference, so a box that leaves the reference out is
            // exchanged for the size box.
            if (grown.x.low == NULL_DOUBLE || !COI_pvec_in_box(reference.pvec, grown, NULL_DOUBLE))
                grown = RES_size_box();
        }
    }
    cvec piece_start{}, piece_end{};
    cvec* start = &piece_start;
    cvec* end = &piece_end;
    if (whole) {
        start = &whole_start;
        end = &whole_end;
    } else {
        const int boxed = CNS_boxed_curve({&piece_start, &piece_end, spine, grown, &reference, option});
        // If no piece is found in the box, the work goes on with the whole spine instead of
        // failing.
        if (boxed != CNS_boxed_found) {
            CNS_bound_whole_curve(&whole_start, &whole_end, spine);
            start = &whole_start;
            end = &whole_end;
        }
    }
    return use_bounded_spine(stack, support, surface, bound, start, end, storage);
}

// For pieces A, B, C the walk stops at B, C is joined to A, and the list becomes A, B. Fewer than
// two pieces, or a first or last piece without a curve, leave the list as it is.
void ISS_join_last_segment_to_first(ISS_segment* list)
{
    if (list == nullptr || list->start == nullptr || list->next == nullptr) return;
    ISS_segment* before_last = list;
    int guard = 0;
    while (before_last->next->next != nullptr && guard < 1000000) {
        before_last = before_last->next;
        ++guard;
    }
    ISS_segment* last = before_last->next;
    if (last->start == nullptr) return;
    // The last piece is unlinked only after the join has succeeded; a failed join leaves both
    // pieces in the list.
    if (CNS_append_curve(list->start->curve, last->start->curve) == 0) before_last->next = nullptr;
}

// A piece with a null start ends the list even if it is the first, because an empty result is a
// piece with nothing set rather than a null pointer.
void ISS_mark_frame_segments(ISS_stack* stack)
{
    if (stack == nullptr || stack->top == nullptr) return;
    int guard = 0;
    for (ISS_segment* piece = stack->top->results; piece != nullptr && piece->start != nullptr && guard < 1000000;
         piece = piece->next, ++guard)
        piece->check_duplicates = 1;
}
