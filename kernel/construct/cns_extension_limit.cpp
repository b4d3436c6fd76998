// Safe limits for extending a surface's parameter range: by surface type,
// the parameter beyond which the surface would degenerate, fold over or
// cross its own axis. For a B-surface the limits of all four ends are found
// once, from how the surface continues beyond its sides, and kept in its
// SURFACE_DATA as `safe_u_range` and `safe_v_range`.
//
// Invariants:
// - A limit is written exactly with codes 2 and 4; every other answer
//   leaves it null.
// - The safe ranges are computed at most once per SURFACE_DATA (a null low
//   end of `safe_u_range` means not yet) and stored after logging the node.
// - A corner of a B-surface is evaluated at most once per computation; a
//   side examination evaluates at most 17 points and tests at most 136
//   pairs of lines. Nothing is reported.
#include "kernel/construct/cns.h"

#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// |v|^2 with components below `RES_small` taken as zero.
double snapped_length_sq(vector v)
{
    const vector s = MAT_snap_small_components(v);
    return dot(s, s);
}

// Compares squared lengths, so no root is taken; a distance of exactly `tol` counts as within.
bool within(vector a, vector b, double tol) { return snapped_length_sq(a - b) <= tol * tol; }

double length(vector v) { return std::sqrt(dot(v, v)); }

// The point and first u derivative of the surface at (u, v): false when the
// evaluation fails.
bool point_and_u_derivative(vector* point, vector* du, node* surface, double u, double v)
{
    vector d[2];
    svec s{};
    // Orders 1 in u and 0 in v are asked for, so `d` needs two entries: the point, then the u
    // derivative. On failure the outputs keep whatever the caller put in them.
    if (QSU_svec_at_parms(&s, d, 1, 0, u, v, surface, false, false) != 0) return false;
    *point = d[0];
    *du = d[1];
    return true;
}

// The end parameter of the u direction (end 0 low, 1 high).
double end_parameter(const QSU_p_space_info& space, int end) { return end == 0 ? space.u.low : space.u.high; }

// The last step shared by the swept and spun limits: a periodic or
// unbounded end has no limit; a closed one (or, `degenerate_is_end`, a
// degenerate one) is its own limit; any other must not be passed.
int unexamined_end(double* limit, const QSU_p_space_info& space, int end, bool degenerate_is_end)
{
    // Callers set `*limit` to null first, so the answers 0 and 5 leave it null. The periodic and
    // unbounded test comes before the closed one, so a closed range with a periodic end still
    // answers 0.
    const int kind = end == 0 ? space.u_start : space.u_end;
    if (kind == QSU_periodic || kind == QSU_unbounded) return 0;
    if (space.u_closed || (degenerate_is_end && kind == QSU_degenerate)) {
        *limit = end_parameter(space, end);
        return 4;
    }
    return 5;
}

// Tells whether an end needs a geometric test. With `closed_flag` set, a bounded end of a closed u
// range is not examined and goes to `unexamined_end`, which makes the end its own limit; with it
// clear, the same end is tested like any other bounded one.
bool examined(const QSU_p_space_info& space, int end, bool closed_flag)
{
    const int kind = end == 0 ? space.u_start : space.u_end;
    return kind == QSU_bounded && !(closed_flag && space.u_closed);
}

// ---------------------------------------------------------------------------
// B-surface safe ranges
// ---------------------------------------------------------------------------

struct corner_record {
    bool evaluated;
    vector point;
    vector du;
    vector dv;
};

// Working state of one computation. It must start zeroed, because the `evaluated` flags mark which
// corners are already filled in.
struct safe_range_context {
    B_SURFACE_s* surface;
    double u_lo, u_hi, v_lo, v_hi;
    corner_record corner[4];
};

// Corners run round the rectangle: 0 is (u low, v low), 1 is (u high, v low), 2 is (u high, v
// high) and 3 is (u low, v high). The side tests below depend on this numbering.
void corner_parameters(const safe_range_context& c, int k, double* u, double* v)
{
    *u = k == 1 || k == 2 ? c.u_hi : c.u_lo;
    *v = k >= 2 ? c.v_hi : c.v_lo;
}

// The point and first derivatives at (u, v): false when it fails.
bool evaluate_first_order(corner_record* out, B_SURFACE_s* surface, double u, double v)
{
    vector d[4];
    svec s{};
    if (QSU_svec_at_parms(&s, d, 1, 1, u, v, reinterpret_cast<node*>(surface), false, false) != 0) return false;
    out->point = d[0];
    out->du = d[1];
    out->dv = d[2];
    return true;
}

// Each corner belongs to two sides, so its record is kept for the second one to use.
bool b_surface_corner(safe_range_context* c, int k)
{
    corner_record& r = c->corner[k];
    if (r.evaluated) return true;
    double u = 0.0;
    double v = 0.0;
    corner_parameters(*c, k, &u, &v);
    if (!evaluate_first_order(&r, c->surface, u, v)) return false;
    r.evaluated = true;
    return true;
}

// Whether the side of corners a and b lies at constant u; its outward sign.
bool constant_u_side(int a, int b) { return a + b == 3; }
// Valid only for the four adjacent pairs. The constant-u sides are 0-3 and 1-2, both summing to 3,
// while 0-1 and 2-3 sum to 1 and 5. Corner 0 lies on both low sides and on neither high one, so
// its presence gives the minus sign.
double outward_sign(int a, int b) { return a != 0 && b != 0 ? 1.0 : -1.0; }

// The result is deliberately not a unit vector: its length is the speed of the surface across the
// side, which later turns distances into parameter steps.
vector extension_direction(const corner_record& r, int a, int b)
{
    return outward_sign(a, b) * (constant_u_side(a, b) ? r.du : r.dv);
}

// Continues the surface from 17 stations along a side as straight lines and finds the smallest
// parameter step at which two of them meet, or null if none do. Both corners must already be
// evaluated.
double b_surface_side_meeting(safe_range_context* c, int a, int b)
{
    const double tol = RES_linear();
    corner_record station[17];
    bool present[17]{};
    // On side 2-3 corner a is at u high while the inner stations run from u low upwards, so the
    // stations are not in order there. This does no harm, because every pair is compared whatever
    // its position.
    station[0] = c->corner[a];
    station[16] = c->corner[b];
    present[0] = present[16] = true;
    const bool along_v = constant_u_side(a, b);
    const double lo = along_v ? c->v_lo : c->u_lo;
    const double hi = along_v ? c->v_hi : c->u_hi;
    const double fixed = along_v ? (a == 1 || a == 2 ? c->u_hi : c->u_lo) : (a >= 2 ? c->v_hi : c->v_lo);
    for (int j = 1; j < 16; ++j) {
        // The fifteen inner stations split the side into 16 equal steps: from 0 to 8, j = 4 gives
        // 2. One that fails to evaluate is left out and the rest still count.
        const double w = lo + j * (hi - lo) / 16.0;
        present[j] = along_v ? evaluate_first_order(&station[j], c->surface, fixed, w)
                             : evaluate_first_order(&station[j], c->surface, w, fixed);
    }

    vector d[17];
    vector unit[17];
    for (int i = 0; i < 17; ++i) {
        if (!present[i]) continue;
        d[i] = extension_direction(station[i], a, b);
        unit[i] = MAT_normalise_scaled(d[i]);
    }

    double best = NULL_DOUBLE;
    double backed = NULL_DOUBLE;
    vector meeting = null_vector;
    bool consistent = true;
    for (int i = 0; i < 17; ++i) {
        // A derivative this short gives no reliable direction, and its length is a divisor further
        // down.
        if (!present[i] || length(d[i]) <= tol) continue;
        for (int j = i + 1; j < 17; ++j) {
            if (!present[j] || length(d[j]) <= tol) continue;
            const vector& pi_ = station[i].point;
            const vector& pj = station[j].point;
            // Coincident stations would appear to meet at once, with no extension at all.
            if (within(pi_, pj, tol)) continue;
            vector ci{};
            vector cj{};
            if (!MAT_closest_points_on_lines(ci, cj, pi_, unit[i], pj, unit[j])) continue;
            // Only meetings ahead of both stations matter; lines that cross behind the side do not
            // restrict extending it.
            if (dot(ci - pi_, unit[i]) <= 0.0 || dot(cj - pj, unit[j]) <= 0.0) continue;
            // These lines pass without touching, so the side does not shrink to a single point.
            // That alone sets no step, but it makes the final answer use the backed-off value.
            if (length(ci - cj) > tol) {
                consistent = false;
                continue;
            }
            // Distance divided by speed gives the parameter step: a meeting 6 away with a
            // derivative of length 3 is reached after a step of 2.
            const double ti = length(ci - pi_) / length(d[i]);
            const double tj = length(cj - pj) / length(d[j]);
            const double t = std::fmin(ti, tj);
            const vector m = 0.5 * (ci + cj);
            // This must come before the test for a smaller step, so that a pair which does not
            // improve `best` can still show that the lines meet in different places.
            consistent = consistent && (vector_is_null(meeting) || within(m, meeting, tol));
            if (best != NULL_DOUBLE && t >= best) continue;
            // The same step stopped ten tolerances short of the meeting, and never below zero.
            // With a distance of 6, speed 3 and tolerance 0.001 it is 5.99 / 3, about 1.997
            // instead of 2.
            const double qi = (length(ci - pi_) - 10.0 * tol) / length(d[i]);
            const double qj = (length(cj - pj) - 10.0 * tol) / length(d[j]);
            backed = qi < 0.0 || qj < 0.0 ? 0.0 : std::fmin(qi, qj);
            best = t;
            meeting = m;
        }
    }
    // When all the meetings agree the side closes to one point, and the step may run right up to
    // it. Otherwise the backed-off step is used. `backed` and `best` are set together, so both are
    // null when no pair met.
    if (consistent) return best;
    return backed != NULL_DOUBLE ? backed : best;
}

// Screens a side by its two corner lines before paying for the full examination. Returns 0 when a
// corner cannot be evaluated, 1 with the step in `*s`, and 2 when no meeting was found and the
// default step applies.
int b_surface_side_extension(safe_range_context* c, int a, int b, double* s)
{
    const double tol = RES_linear();
    *s = 0.0;
    if (!b_surface_corner(c, a) || !b_surface_corner(c, b)) return 0;
    const corner_record& ra = c->corner[a];
    const corner_record& rb = c->corner[b];
    const vector da = extension_direction(ra, a, b);
    const vector db = extension_direction(rb, a, b);
    *s = NULL_DOUBLE;
    if (length(da) <= tol || length(db) <= tol) return 2;
    const vector ua = MAT_normalise_scaled(da);
    const vector ub = MAT_normalise_scaled(db);
    if (within(ra.point, rb.point, tol)) return 2;
    vector ca{};
    vector cb{};
    if (!MAT_closest_points_on_lines(ca, cb, ra.point, ua, rb.point, ub)) return 2;
    const double g = length(ca - cb);
    // A gap above tolerance is still accepted if it is under 1000 tolerances and under a tenth of
    // the corner distance. With tolerance 0.001 and corners 5 apart, a gap of 0.3 goes on to the
    // examination and 0.6 does not.
    if (g > tol && (g >= 1000.0 * tol || 10.0 * g >= length(ra.point - rb.point))) return 2;
    if (dot(ca - ra.point, ua) <= 0.0 || dot(cb - rb.point, ub) <= 0.0) return 2;
    const double t = b_surface_side_meeting(c, a, b);
    if (t == NULL_DOUBLE) return 2;
    *s = t;
    return 1;
}

}  // namespace

void b_surface_safe_ranges(B_SURFACE_s* surface)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(surface);
    // Every end receives a value below, so a stored low end is not null and later calls return
    // here.
    if (data->safe_u_range.low != NULL_DOUBLE) return;

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, reinterpret_cast<node*>(surface));
    safe_range_context c{};
    c.surface = surface;
    c.u_lo = space.u.low;
    c.u_hi = space.u.high;
    c.v_lo = space.v.low;
    c.v_hi = space.v.high;
    // The default step is 100 times the range: for u from 0 to 2 it is 200, giving limits of -200
    // and 202.
    const double du = 100.0 * (c.u_hi - c.u_lo);
    const double dv = 100.0 * (c.v_hi - c.v_lo);

    // Ends in the order u low, u high, v low, v high, with the corners of
    // their sides, their natural values, outward signs and default steps.
    struct end_record {
        int kind;
        double natural;
        double sign;
        double step;
        int a;
        int b;
        double value;
    };
    end_record ends[4] = {
        {space.u_start, c.u_lo, -1.0, du, 0, 3, NULL_DOUBLE},
        {space.u_end, c.u_hi, 1.0, du, 1, 2, NULL_DOUBLE},
        {space.v_start, c.v_lo, -1.0, dv, 0, 1, NULL_DOUBLE},
        {space.v_end, c.v_hi, 1.0, dv, 2, 3, NULL_DOUBLE},
    };
    // Periodic and degenerate ends are settled without evaluating anything; a degenerate side has
    // already collapsed, so its limit is the end itself.
    for (end_record& e : ends) {
        if (e.kind == QSU_periodic) e.value = e.natural + e.sign * e.step;
        else if (e.kind == QSU_degenerate) e.value = e.natural;
    }
    for (end_record& e : ends) {
        if (e.value != NULL_DOUBLE) continue;
        double s = 0.0;
        switch (b_surface_side_extension(&c, e.a, e.b, &s)) {
        case 0:
            // Without corner derivatives nothing is known beyond this side, so no extension is
            // allowed.
            e.value = e.natural;
            break;
        case 1:
            // The sign carries the step outwards: with s = 0.5, a high end at 1 becomes 1.5 and a
            // low end at 0 becomes -0.5.
            e.value = e.natural + e.sign * s;
            break;
        default:
            e.value = e.natural + e.sign * e.step;
            break;
        }
    }

    DS_log_if_old(reinterpret_cast<node*>(data));
    data->safe_u_range = {ends[0].value, ends[1].value};
    data->safe_v_range = {ends[2].value, ends[3].value};
}

int swept_extension_limit(double* limit, node* surface, int end, bool closed_flag)
{
    *limit = NULL_DOUBLE;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    if (!examined(space, end, closed_flag)) return unexamined_end(limit, space, end, false);

    // An unbounded v range has no finite middle, so the sample is taken one unit inside the finite
    // end, or at 0 if there is none: with only the start open and a high end of 5, v is 4.
    const bool start_open = space.v_start == QSU_unbounded;
    const bool end_open = space.v_end == QSU_unbounded;
    double v = 0.0;
    if (start_open && end_open) v = 0.0;
    else if (start_open) v = space.v.high - 1.0;
    else if (end_open) v = space.v.low + 1.0;
    else v = 0.5 * (space.v.low + space.v.high);

    const double u = end_parameter(space, end);
    vector point{};
    vector du{};
    if (!point_and_u_derivative(&point, &du, surface, u, v)) return 1;
    const double precision = RES_session_linear();
    // Only a vanishing u derivative makes the end a limit here; with a usable one the answer is 1
    // and the limit stays null.
    if (snapped_length_sq(du) > precision * precision) return 1;
    *limit = u;
    return 4;
}

int spun_extension_limit(double* limit, node* surface, int end, bool closed_flag)
{
    *limit = NULL_DOUBLE;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    if (!examined(space, end, closed_flag)) return unexamined_end(limit, space, end, true);

    node* spun = surface;
    if (DS_node_type(spun) == OFFSET_SURF_nt) spun = reinterpret_cast<OFFSET_SURF_s*>(spun)->surface;
    const double u = end_parameter(space, end);
    vector p{};
    vector du{};
    // The surface is symmetric about its axis, so one v is enough to examine the profile's end.
    if (!point_and_u_derivative(&p, &du, spun, u, space.v.high)) return 1;
    vector root{};
    vector axis{};
    int around = 0;
    if (QCS_surface_symmetry(&root, &axis, &around, spun) != 0) return 1;
    const vector foot = MAT_project_point_on_line(p, root, axis);

    const double precision = RES_session_linear();
    // The profile already touches the axis or has no direction at this end, so it cannot be
    // continued past it.
    if (length(du) <= precision || length(p - foot) <= precision) {
        *limit = u;
        return 4;
    }
    const double eps = RES_angular();
    const vector across = cross(du, axis);
    // A tangent parallel to the axis never reaches it. Ruling this out, together with the plane
    // test below, keeps the divisor of `t` away from zero.
    if (dot(across, across) <= eps * eps * dot(du, du) * dot(axis, axis)) return 1;
    const vector n = cross(p - root, axis);
    const double off = dot(n, du);
    // The tangent line meets the axis only if it lies in the plane through the axis and `p`, whose
    // normal is `n`.
    if (off * off > eps * eps * dot(n, n) * dot(du, du)) return 1;

    const vector to_axis = foot - p;
    // The parameter step at which the tangent line reaches the axis. With `p` 3 from the axis and
    // `du` closing 1.5 per unit of u, t = 9 / 4.5 = 2, so an end at u = 4 gives the limit 6.
    const double t = dot(to_axis, to_axis) / dot(to_axis, du);
    // Extending the low end means decreasing u, so there a crossing counts only when `t` is
    // negative.
    const bool outward = end == 1 ? t > 0.0 : t < 0.0;
    if (length(t * du) <= RES_ten_size() && outward) {
        *limit = u + t;
        return 2;
    }
    return 1;
}

// `direction` 0 means u and anything else v; `end` 0 is low. Answer 0 means no limit, 1 none
// determined, 2 a limit from continuing the surface or from the stored safe ranges, 4 a limit at a
// known singular or closed end, and 5 an end that must not be passed.
int surface_extension_limit(double* limit, node* surface, int direction, int end, bool closed_flag)
{
    *limit = NULL_DOUBLE;
    const bool in_v = direction != 0;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
        return 0;
    case CONE_nt: {
        // Only the low v end runs towards the apex, where the radius falls to zero. With radius 2,
        // cosine 0.8 and sine 0.6 the limit is -1.6 / 0.6, about -2.67.
        if (!in_v || end != 0) return 0;
        const auto* cone = reinterpret_cast<const CONE_s*>(surface);
        *limit = -(cone->cos_half_angle * cone->radius / cone->sin_half_angle);
        return 4;
    }
    case SPHERE_nt:
        if (!in_v) return 0;
        *limit = end == 0 ? -pi / 2 : pi / 2;
        return 4;
    case TORUS_nt: {
        if (!in_v) return 0;
        const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
        const double d = torus->major_radius - torus->minor_radius;
        // With equal radii the tube just touches the axis, at v = ±pi.
        if (std::fabs(d) <= RES_session_linear()) {
            *limit = end == 0 ? -pi : pi;
            return 4;
        }
        if (d > 0.0) return 0;
        // The tube crosses the axis where major + minor * cos(v) = 0. For radii 1 and 2 this is
        // acos(-0.5), about 2.094, and the two ends are symmetric about v = 0.
        const double a = AGA_acos(-torus->major_radius / torus->minor_radius);
        *limit = end == 0 ? -a : a;
        return 4;
    }
    case SWEPT_SURF_nt:
        return in_v ? 0 : swept_extension_limit(limit, surface, end, closed_flag);
    case SPUN_SURF_nt:
        return in_v ? 0 : spun_extension_limit(limit, surface, end, closed_flag);
    case OFFSET_SURF_nt: {
        node* under = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        // Swept and spun bases are handled with the offset node itself, which supplies the
        // parameter range; a B-surface base is passed on alone, since the safe ranges are kept in
        // its own data.
        switch (DS_node_type(under)) {
        case SWEPT_SURF_nt:
            return in_v ? 0 : swept_extension_limit(limit, surface, end, closed_flag);
        case SPUN_SURF_nt:
            return in_v ? 0 : spun_extension_limit(limit, surface, end, closed_flag);
        case B_SURFACE_nt:
            return surface_extension_limit(limit, under, direction, end, closed_flag);
        default:
            return 1;
        }
    }
    case B_SURFACE_nt: {
        auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
        // Must run before the ranges are read, as it fills them in on first use.
        b_surface_safe_ranges(b);
        const interval range = in_v ? b->data->safe_v_range : b->data->safe_u_range;
        const double value = end == 0 ? range.low : range.high;
        if (value == NULL_DOUBLE) return 1;
        *limit = value;
        return 2;
    }
    default:
        return 1;
    }
}
