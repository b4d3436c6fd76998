// A line against a cone, in closed form over the whole line: the roots of
// the quadratic of the double cone, those on the nappe in use kept; hits at
// the piece's ends take the kinds of the ends.
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Compares squared lengths, so no root is taken; a distance equal to the tolerance still counts as
// within.
bool within(vector a, vector b, double tolerance)
{
    const vector d = MAT_snap_small_components(a - b);
    return dot(d, d) <= tolerance * tolerance;
}

}  // namespace

ICS_intersect_t ICS__line_cone(ICS_results* results, cvec* start, cvec* end, node* cone_node)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    auto* cone = reinterpret_cast<CONE_s*>(cone_node);
    const double L = RES_linear(), eps = RES_angular();
    const vector d = line->direction, a = cone->axis, A0 = cone->pvec;
    const double rho = cone->radius, sn = cone->sin_half_angle, cs = cone->cos_half_angle;
    // F is the foot of A0 on the line, so W is perpendicular to d. The quadratic in s below relies
    // on this: it has no W·d term.
    const vector F = MAT_project_point_on_line(A0, line->pvec, d);
    const vector W = F - A0;
    const double q = dot(W, a), c = dot(d, a), k = rho * sn * cs;
    const double ww = dot(W, W);
    const bool steep = std::fabs(c) > cs;
    const bool same = line->sense == cone->sense;
    const vector apex = A0 - (rho * cs / sn) * a;
    // The nappe in use runs from the apex, at axial distance -rho*cs/sn from A0, along the axis.
    // The second test keeps a point that rounding puts just past the apex.
    const auto on_used_nappe = [&](vector p) {
        return !(dot(p - A0, a) < -rho * cs / sn) || within(p, apex, L);
    };

    ICS_result_writer writer = ICS__writer(results);
    const auto append = [&](vector p, ICS_crossing_t kind, int flags) {
        ICS__append_point(&writer, start->curve, cone_node, p, NULL_DOUBLE, kind, flags);
    };

    if (std::fabs(std::fabs(c) - cs) > eps) {
        const double A = c * c - cs * cs;
        // The stationary point of the quadratic, midway between its roots when it has two. Its
        // distance from the cone separates two hits from a touch.
        const double s_star = -(q + k) * c / A;
        const vector Q = F + s_star * d;
        char exact = 0;
        double delta = 0;
        // Without the distance of the quadratic's extremum the hits cannot be
        // told from a touch: the general road decides the line.
        if (QSU_distance(&exact, &delta, nullptr, nullptr, cone_node, Q, 0, 0.0) > 2) return ICS_failure;
        if (std::fabs(delta) > L) {
            const bool outside = cone->sense == '-' ? delta <= 0 : delta >= 0;
            if (!steep && outside) return ICS_nointersection;
            double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
            // Example: radius 1, half angle 45 degrees, a line along the axis at distance 2. Then
            // A = 0.5, k = 0.5 and the roots are 1 and -3. The apex lies at -1, so only s = 1 is
            // kept, where the cone's radius is 2.
            const int found =
                MAT_quadratic_roots(roots, A, 2 * c * (q + k), (q + 2 * k) * q + (rho * rho - ww) * cs * cs);
            if (found == MAT_two_roots) {
                if (roots[1] < roots[0]) std::swap(roots[0], roots[1]);
                const double middle = 0.5 * (roots[0] + roots[1]);
                bool flag = same;
                for (double s : roots) {
                    const vector p = F + s * d;
                    if (!on_used_nappe(p)) continue;
                    // Between its roots a steep line is outside the cone, a shallow one inside, so
                    // the rule for entering and leaving turns round.
                    if (steep) flag = !flag;
                    const ICS_crossing_t kind = flag ? (s <= middle ? ICS_front_to_back : ICS_back_to_front)
                                                     : (s >= middle ? ICS_front_to_back : ICS_back_to_front);
                    append(p, kind, 0);
                }
            }
        } else if (steep) {
            const ICS_crossing_t kind = c <= 0 ? (same ? ICS_back_to_front : ICS_front_to_back)
                                               : (same ? ICS_front_to_back : ICS_back_to_front);
            append(Q, kind, ICS_flag_singular);
        } else {
            append(Q, cone->sense == '+' ? ICS_touch_front : ICS_touch_back, within(Q, apex, L) ? ICS_flag_singular : 0);
        }
    } else {
        // Parallel to a generator the squared term vanishes and one root is left. This test keeps
        // its divisor away from zero. Example: radius 1, 45 degrees, ww = 2, q = 1, c = cs gives s
        // = -1.5 / 2.12 = -0.707.
        if (std::fabs((q + k) / sn) <= L) return ICS_nointersection;
        const double s = ((ww - rho * rho) * cs * cs - (q + 2 * k) * q) / (2 * c * (q + k));
        const vector p = F + s * d;
        if (on_used_nappe(p))
            append(p, (c < 0 && !same) || (c > 0 && same) ? ICS_front_to_back : ICS_back_to_front, 0);
    }

    // An end has only one side on the piece: front to back becomes "to back" at the start but
    // "from front" at the end. The start is tested first, so it wins where both ends coincide. A
    // null end leaves only the start to test.
    for (ICS_results* r = results; writer.code == ICS_intersections && r != nullptr; r = r->next) {
        const int k0 = r->kind;
        if (within(r->cvec->pvec, start->pvec, L)) {
            if (k0 == ICS_touch_front || k0 == ICS_back_to_front) r->kind = ICS_start_to_front;
            if (k0 == ICS_front_to_back || k0 == ICS_touch_back) r->kind = ICS_start_to_back;
        } else if (end != nullptr && within(r->cvec->pvec, end->pvec, L)) {
            if (k0 == ICS_touch_front || k0 == ICS_front_to_back) r->kind = ICS_end_from_front;
            if (k0 == ICS_back_to_front || k0 == ICS_touch_back) r->kind = ICS_end_from_back;
        }
    }
    return writer.code;
}
