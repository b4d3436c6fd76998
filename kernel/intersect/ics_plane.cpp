// Curves against a plane: lines, circles and ellipses in closed form over
// the whole curve, B-curves by the clipping route or the general method.
//
// Invariants: the closed forms write flags 0, svecs with null parameters
// and cvecs with the curve parameter where the case computes it; they
// assume the whole curve does not lie in the plane. On the clipping route
// the thread's `RES_linear` is the session's precision and the caller's
// value is back on every way out.
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_PLANE";

// Parameters this close to 0 are 0 (72 x 2^-52).
constexpr double zero_parameter = 1.5987211554602254e-14;

// An angle from its cosine and sine in [0, 2 pi), exactly 0 near 0.
double angle_parameter(double s, double c)
{
    double t = std::atan2(s, c);
    // Snapping comes before the shift by 2 pi, so an angle of -1e-15 gives 0 and not a value just
    // under 2 pi. An angle of -pi/2 becomes 3 pi/2.
    if (std::fabs(t) <= zero_parameter) return 0.0;
    constexpr double two_pi = 6.283185307179586476925;
    if (t < 0) t += two_pi;
    if (t >= two_pi) t -= two_pi;
    return t;
}

// The touching kind at a point whose other points lie below the plane
// (towards minus its normal) or above it.
ICS_crossing_t touching_kind(bool rest_below, char plane_sense)
{
    // A '-' sense swaps the plane's front and back, so the kind depends on whether the two flags
    // agree: rest below a '+' plane, or above a '-' plane, is a touch from the back.
    const bool plus = plane_sense == '+';
    return rest_below == plus ? ICS_touch_back : ICS_touch_front;
}

}  // namespace

// The second cvec is unnamed and unread: the line counts as unbounded, so a hit may lie outside
// the caller's piece of it. The circle and ellipse cases do the same.
ICS_intersect_t ICS__line_plane(ICS_results* results, cvec* start, cvec*, node* plane_node)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    auto* plane = reinterpret_cast<PLANE_s*>(plane_node);
    const double c = dot(plane->normal, line->direction);
    // With unit vectors c is the cosine between line and normal. A line this close to parallel is
    // reported as missing, which also keeps the division by c below sound.
    if (std::fabs(c) < RES_angular()) return ICS_nointersection;
    // Height still to climb over height gained per unit of t: from height 1 to a plane at height 5
    // with c = 0.5, t = 4 / 0.5 = 8.
    const double t = dot(plane->pvec - line->pvec, plane->normal) / c;
    const vector p = line->pvec + t * line->direction;
    const bool same = line->sense == plane->sense;
    // For c > 0 the line runs along the plane's normal, from back to front. Reversing one sense
    // swaps the answer, and reversing both leaves it unchanged.
    const ICS_crossing_t kind = c > 0 ? (same ? ICS_back_to_front : ICS_front_to_back)
                                      : (same ? ICS_front_to_back : ICS_back_to_front);
    ICS_result_writer writer = ICS__writer(results);
    ICS__append_point(&writer, start->curve, plane_node, p, t, kind, 0);
    return writer.code;
}

ICS_intersect_t ICS__circle_plane(ICS_results* results, cvec* start, cvec*, node* plane_node)
{
    auto* circle = reinterpret_cast<CIRCLE_s*>(start->curve);
    auto* plane = reinterpret_cast<PLANE_s*>(plane_node);
    const vector n = plane->normal, nc = circle->normal;
    const double r = circle->radius, L = RES_linear();
    const vector w = cross(nc, n);
    // With unit normals s is the sine of the angle between the two planes, so s * r is the
    // greatest height the circle reaches above or below its centre.
    const double s = std::sqrt(dot(w, w));
    const double h = dot(circle->centre - plane->pvec, n);
    if (s * r + L < std::fabs(h)) return ICS_nointersection;
    // s is not 0 here: a circle parallel to the plane within reach lies in
    // it, which the coincidence test has claimed; guard the division all
    // the same.
    if (s == 0.0) return ICS_nointersection;
    // d is the signed distance, in the circle's plane, from the centre to the line where the
    // planes meet; e is how far that line lies inside the circle. With r = 5, s = 0.5, h = 1.5: d
    // = 3, e = 2 and the half chord a is 4.
    const double d = h / s, e = r - std::fabs(d);
    // The bracket is the part of n lying in the circle's plane. Its length is s, hence the
    // division by s squared; q is the foot of the centre on the common line.
    const vector q = circle->centre - (h / (s * s)) * (n - dot(nc, n) * nc);
    ICS_result_writer writer = ICS__writer(results);
    const bool same = circle->sense == plane->sense;
    if (std::fabs(e) > L) {
        // Still reachable after the earlier reach test: that one allows L in height, which on a
        // shallow tilt is a much longer distance, L / s, in the circle's plane.
        if (e <= 0) return ICS_nointersection;
        const vector u = MAT_normalise(w);
        const double a = AGA_sqrt(r * r - d * d);
        // Running counterclockwise about nc, the circle descends through the plane at q + a * u
        // and climbs back at q - a * u, which fixes the two opposite kinds.
        ICS__append_point(&writer, start->curve, plane_node, q + a * u, NULL_DOUBLE,
                          same ? ICS_front_to_back : ICS_back_to_front, 0);
        ICS__append_point(&writer, start->curve, plane_node, q - a * u, NULL_DOUBLE,
                          same ? ICS_back_to_front : ICS_front_to_back, 0);
    } else {
        // At a touch the rest of the circle is on the centre's side, so the sign of h decides; a
        // centre within L of the plane counts as below.
        const bool below = std::fabs(h) <= L || h <= 0;
        ICS__append_point(&writer, start->curve, plane_node, q, NULL_DOUBLE,
                          touching_kind(below, plane->sense), 0);
    }
    return writer.code;
}

ICS_intersect_t ICS__ellipse_plane(ICS_results* results, cvec* start, cvec*, node* plane_node)
{
    auto* ellipse = reinterpret_cast<ELLIPSE_s*>(start->curve);
    auto* plane = reinterpret_cast<PLANE_s*>(plane_node);
    const vector n = plane->normal, ne = ellipse->normal, x = ellipse->x_axis;
    const vector y = cross(ne, x);
    const double R = ellipse->major_radius, rho = ellipse->minor_radius, L = RES_linear();
    // The height over the plane at angle t is h + alpha cos t + beta sin t, which equals h + N
    // cos(t - t0), where c0 and s0 below are the cosine and sine of t0. The rest of the function
    // solves this for height 0.
    const double alpha = R * dot(x, n), beta = rho * dot(y, n);
    const double N = AGA_sqrt(alpha * alpha + beta * beta);
    const double h = dot(ellipse->centre - plane->pvec, n);
    const vector tilt = cross(ne, n);
    // A cheap rejection: N never exceeds the tilt's sine times the major radius.
    if (std::sqrt(dot(tilt, tilt)) * R + L < std::fabs(h)) return ICS_nointersection;
    if (N == 0.0) {
        // The ellipse's plane is parallel to the plane.
        return std::fabs(h) <= L ? ICS_coincidence : ICS_nointersection;
    }
    const double c0 = alpha / N, s0 = beta / N;
    // The highest and lowest points of the ellipse relative to the plane, at t0 and t0 + pi. Their
    // sides alone settle miss, touch, coincidence or crossing.
    const vector e_plus = ellipse->centre + (c0 * R) * x + (s0 * rho) * y;
    const vector e_minus = ellipse->centre - (c0 * R) * x - (s0 * rho) * y;
    const auto side = [&](vector p) {
        const double height = dot(p - plane->pvec, n);
        return std::fabs(height) <= L ? 0 : (height > 0 ? 1 : -1);
    };
    const int s_plus = side(e_plus), s_minus = side(e_minus);
    if (s_plus == 0 && s_minus == 0) return ICS_coincidence;
    if (s_plus * s_minus > 0) return ICS_nointersection;
    ICS_result_writer writer = ICS__writer(results);
    if (s_plus == 0 || s_minus == 0) {
        const vector at = s_plus == 0 ? e_plus : e_minus;
        const int other = s_plus == 0 ? s_minus : s_plus;
        ICS__append_point(&writer, start->curve, plane_node, at, NULL_DOUBLE,
                          touching_kind(other == -1, plane->sense), 0);
        return writer.code;
    }
    // k is the cosine of the offset from t0 at height 0. The extremes now lie strictly on opposite
    // sides, so |k| < 1 and m > 0. With h = 1, N = 2, t0 = 0: k = -0.5, giving 120 and 240
    // degrees.
    const double k = -h / N, m = AGA_sqrt(1.0 - k * k);
    const double cos_1 = k * c0 - m * s0, sin_1 = m * c0 + k * s0;
    const double cos_2 = m * s0 + k * c0, sin_2 = k * s0 - m * c0;
    const double t1 = angle_parameter(sin_1, cos_1), t2 = angle_parameter(sin_2, cos_2);
    const auto point = [&](double c, double s) { return ellipse->centre + (R * c) * x + (rho * s) * y; };
    const bool same = ellipse->sense == plane->sense;
    // The first root, t0 plus the offset, is past the highest point, so the height is falling
    // there; at the second it rises. The points are not sorted by parameter: with t0 = pi the
    // example gives 300 degrees, then 60.
    ICS__append_point(&writer, start->curve, plane_node, point(cos_1, sin_1), t1,
                      same ? ICS_front_to_back : ICS_back_to_front, 0);
    ICS__append_point(&writer, start->curve, plane_node, point(cos_2, sin_2), t2,
                      same ? ICS_back_to_front : ICS_front_to_back, 0);
    return writer.code;
}

bool ICS__b_curve_in_natural_range(cvec* start, cvec* end)
{
    node* curve = start->curve;
    const NURBS_CURVE_s* data = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    if (data == nullptr || data->rational) return false;
    const interval piece = QCU_parameterise_b_curve(start, end);
    QCU_p_space_class space{};
    // Preset to a value that no case below accepts.
    space.start = -1;
    QCU_classify_p_space(&space, curve);
    if (space.range.low == NULL_DOUBLE) return false;
    const double eps = RES_angular();
    // Kinds 1 and 2 require a known high end no more than eps past the range, kind 3 accepts any
    // high end, and other kinds refuse. With range high 1, a piece ending at 1.2 fails for kind 1
    // and passes for kind 3.
    const auto end_decides = [&] {
        switch (space.end) {
        case 1:
        case 2: return !(piece.high == NULL_DOUBLE || piece.high > space.range.high + eps);
        case 3: return true;
        default: return false;
        }
    };
    switch (space.start) {
    // Start kind 0 settles the answer alone; neither end of the piece is compared.
    case 0: return true;
    case 1:
    case 2:
        if (piece.low == NULL_DOUBLE || piece.low < space.range.low - eps) return false;
        return end_decides();
    case 3: return end_decides();
    default: return false;
    }
}

ICS_intersect_t ICS__b_curve_plane(ICS_results* results, cvec* start, cvec* end, node* plane, box region,
                                   unsigned char partial_check)
{
    constexpr const char* routine = "ICS__b_curve_plane";
    // region is a by-value copy, so the box filled in here serves the tests and routes below
    // without reaching the caller.
    if (region.x.low == NULL_DOUBLE && QCU_box(&region, start, end, false) != 0)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Boxing was unsuccessful. ");
    if (COI_surface_box(plane, region, NULL_DOUBLE) == 2) return ICS_nointersection;
    if (partial_check == 0 && ICS__b_curve_in_natural_range(start, end)) {
        // The scope must be a named local in this block, so that it outlives the call in the
        // return statement. The general route below runs at the caller's precision.
        const RES_linear_scope session(RES_session_linear());
        if (!session.accepted()) return ICS_failure;
        return ICS__b_curve_plane_sed(results, start, end, plane, region);
    }
    const ICS_intersect_t code =
        ICS__general(results, start, end, plane, region, 2, null_interval, null_interval, 1, nullptr);
    // Runs only when there are intersections to examine; the code returned stays that of the
    // general method.
    if (partial_check != 0 && code == ICS_intersections)
        ICS__partial_coi_check(results, start, end, plane, file_label);
    return code;
}
