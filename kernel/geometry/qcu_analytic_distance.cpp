// QCU_ANALYTIC_DISTANCE: the points of a line, circle or ellipse at which
// the distance from a given point is stationary, in closed or nearly closed
// form.
//
// An ellipse is worked in its own frame: u, v the point's coordinates along
// the major and minor axes. The axis cases have closed forms; elsewhere the
// minimum of the point's own quadrant and the maximum of the opposite one
// are found by one-dimensional searches started from the roots of a
// quartic, and a point inside the evolute has a second minimum and maximum
// between the evolute's cusps.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_ANALYTIC_DISTANCE";
constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;

double norm(vector v) { return std::sqrt(dot(v, v)); }

// Brings an angle into [0, 2π), so −π/2 becomes 3π/2. The subtracting loop must come second: a
// tiny negative angle plus 2π can round to exactly 2π, and that loop then takes it to 0.
double in_turn(double theta)
{
    while (theta < 0.0) theta += two_pi;
    while (theta >= two_pi) theta -= two_pi;
    return theta;
}

// The stationary points found so far, freed together when a search fails.
struct found_points {
    cvec* minima[2]{};
    cvec* maxima[2]{};
    int n_minima = 0;
    int n_maxima = 0;
    void free_all()
    {
        for (int i = 0; i < n_minima; ++i) DS_free(minima[i]);
        for (int i = 0; i < n_maxima; ++i) DS_free(maxima[i]);
        n_minima = n_maxima = 0;
    }
};

// X and Y must be perpendicular unit vectors in the ellipse's plane, because u and v come from
// plain dot products with them. The constructions that divide by a² − b² also rely on a being the
// larger radius.
struct ellipse_frame {
    node* curve;
    vector C, X, Y;
    double a, b;
    double u, v;
    vector at(double theta) const { return C + (a * std::cos(theta)) * X + (b * std::sin(theta)) * Y; }
    vector at_xy(double x, double y) const { return C + x * X + y * Y; }
};

// f(θ) = |P − E(θ)|² in the ellipse's plane and its derivatives, negated
// when a maximum is sought.
struct search_data {
    const ellipse_frame* e;
    double sign;
};

// Evaluator in the callback form that the bracket finder and the minimiser take. values[k] is the
// k-th derivative, filled only up to the order asked for, and status reports the highest one
// given, at most 2. The sign multiplies all of them, so a maximum of the distance becomes a
// minimum and one search serves both.
void eval_f(double* values, int* status, int order, double theta, void* data)
{
    const auto* s = static_cast<const search_data*>(data);
    const ellipse_frame& e = *s->e;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double du = e.u - e.a * c, dv = e.v - e.b * sn;
    values[0] = s->sign * (du * du + dv * dv);
    if (order >= 1) values[1] = s->sign * 2.0 * (du * e.a * sn - dv * e.b * c);
    if (order >= 2)
        values[2] = s->sign * 2.0 * (du * e.a * c + dv * e.b * sn + e.a * e.a * sn * sn + e.b * e.b * c * c);
    *status = order < 2 ? order : 2;
}

// The same slope in the form the root finder takes. It is already multiplied by the sign, so it
// rises through zero at the point sought for minima and maxima alike.
int eval_slope(double* value, double theta, void* data)
{
    double values[3];
    int status = 0;
    eval_f(values, &status, 1, theta, data);
    *value = values[1];
    return 0;
}

double f_at(const search_data& s, double theta)
{
    double values[3];
    int status = 0;
    eval_f(values, &status, 0, theta, const_cast<search_data*>(&s));
    return values[0];
}

double slope_at(const search_data& s, double theta)
{
    double value = 0.0;
    eval_slope(&value, theta, const_cast<search_data*>(&s));
    return value;
}

// One search in [lo, hi] for a minimum (sign 1) or maximum (sign −1); true
// with the angle when found.
bool search(double* angle, const ellipse_frame& e, double sign, double lo, double hi, const double* candidates,
            int n_candidates)
{
    search_data s{&e, sign};
    // The middle of the range serves as the start unless a quartic root lies strictly inside.
    // Roots on or beyond the ends belong to other stationary points, and the first one inside is
    // taken.
    double start = 0.5 * (lo + hi);
    for (int i = 0; i < n_candidates; ++i)
        if (candidates[i] > lo && candidates[i] < hi) {
            start = candidates[i];
            break;
        }
    double abscissae[3], values[3], slopes[3];
    bool derivatives = false;
    bool bracketed = SOL_find_bracket_general(abscissae, values, slopes, &derivatives, start, lo, hi, eval_f, &s) == 0;
    // When the bracket finder gives up, the start still makes a valid bracket with the two ends if
    // the function is lower there than at both of them.
    if (!bracketed) {
        const double f_start = f_at(s, start);
        if (f_start < f_at(s, lo) && f_start < f_at(s, hi)) {
            abscissae[0] = lo;
            abscissae[1] = start;
            abscissae[2] = hi;
            bracketed = true;
        }
    }
    if (bracketed) {
        double minimum = 0.0, at = 0.0;
        if (ISS_minimise_in_bracket(&minimum, &at, abscissae, eval_f, &s, 1.0) == 0) {
            *angle = at;
            return true;
        }
    }
    // A root of the slope on the side of the start where it changes sign.
    double a = lo, b = start;
    // A slope that is not positive at the start puts the minimum to the right, so the root is
    // sought in [start, hi] and the slope at hi must not be negative. Otherwise it is sought in
    // [lo, start] and the slope at lo must not be positive. Without that change of sign there is
    // no root to close in on and the search fails.
    if (slope_at(s, start) <= 0.0) {
        if (slope_at(s, hi) < 0.0) return false;
        a = start;
        b = hi;
    } else if (slope_at(s, lo) > 0.0) {
        return false;
    }
    // Length of arc per radian at angle t. The larger of the values at the two ends goes to the
    // root finder as the scale beside the linear precision, since the unknown is an angle and the
    // precision a length.
    auto speed = [&](double t) { return std::hypot(e.a * std::sin(t), e.b * std::cos(t)); };
    const double scale = std::max(speed(a), speed(b));
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, a, b, scale, RES_linear(), eval_slope, nullptr, nullptr, true, &s) != 0) return false;
    *angle = root;
    return true;
}

// The caller owns the new cvec through the list. NULL_DOUBLE as t means that no parameter has been
// worked out for the point.
void add(cvec** list, int* count, node* curve, vector point, double t)
{
    list[*count] = QCU_new_cvec(curve, point, t);
    ++*count;
}

// The distance to an unbounded line has no maximum, so a request for maxima succeeds with a count
// of 0.
int line_distance(found_points* out, bool want_minima, vector P, const LINE_s* line, node* curve)
{
    if (want_minima) add(out->minima, &out->n_minima, curve, MAT_project_point_on_line(P, line->pvec, line->direction),
                         NULL_DOUBLE);
    return 0;
}

int circle_distance(found_points* out, bool want_minima, bool want_maxima, vector P, const CIRCLE_s* circle,
                    node* curve)
{
    const vector C = circle->centre, N = circle->normal;
    const vector Q = MAT_line_foot_of_point(P, C, N);
    // On the axis of the circle every point of it is equally far away and no direction can be
    // chosen, hence the separate result 1. The test also keeps the division by the length of D
    // below away from zero.
    if (norm(Q - C) <= RES_linear()) return 1;
    vector D = Q - C;
    // Any remnant along the normal is removed before scaling, so that C + D and C − D lie in the
    // circle's plane at exactly the radius. With radius 5 and D = (0, 2, 0), the factor 2.5 gives
    // offsets (0, 5, 0) for the minimum and (0, −5, 0) for the maximum.
    D = D - dot(D, N) * N;
    D = (circle->radius / norm(D)) * D;
    if (want_minima) add(out->minima, &out->n_minima, curve, C + D, NULL_DOUBLE);
    if (want_maxima) add(out->maxima, &out->n_maxima, curve, C - D, NULL_DOUBLE);
    return 0;
}

// Signed cube root.
double cube_root(double x) { return x < 0.0 ? -AGA_exponent(-x, 1.0 / 3.0) : AGA_exponent(x, 1.0 / 3.0); }

int ellipse_distance(found_points* out, bool want_minima, bool want_maxima, const ellipse_frame& e)
{
    const double linear = RES_linear();
    const double a = e.a, b = e.b, u = e.u, v = e.v;
    const bool u0 = std::fabs(u) <= linear, v0 = std::fabs(v) <= linear;
    node* curve = e.curve;
    auto add_min = [&](vector p, double t) {
        if (want_minima) add(out->minima, &out->n_minima, curve, p, t);
    };
    auto add_max = [&](vector p, double t) {
        if (want_maxima) add(out->maxima, &out->n_maxima, curve, p, t);
    };

    // Radii that agree within the linear precision are treated as a circle. This must come before
    // anything divides by c2 = a² − b², which would be close to zero here.
    if (std::fabs(a - b) <= linear) {
        if (u0 && v0) return 1;
        const double theta = in_turn(std::atan2(v, u));
        add_min(e.at(theta), theta);
        const double opposite = in_turn(theta + pi);
        add_max(e.at(opposite), opposite);
        return 0;
    }
    const double c2 = a * a - b * b;
    // At the centre the two ends of the minor axis are the minima and the two ends of the major
    // axis the maxima.
    if (u0 && v0) {
        const double yb = v > 0.0 ? b : -b;
        add_min(e.at_xy(0.0, yb), NULL_DOUBLE);
        add_min(e.at_xy(0.0, -yb), NULL_DOUBLE);
        const double xa = u <= 0.0 ? a : -a;
        add_max(e.at_xy(xa, 0.0), NULL_DOUBLE);
        add_max(e.at_xy(-xa, 0.0), NULL_DOUBLE);
        return 0;
    }
    if (u0) {
        // k is the height of the evolute's cusp on the minor axis. From there outwards only the
        // two minor vertices are stationary; nearer the centre both are minima and a symmetric
        // pair of maxima appears. With a = 2, b = 1 the cusp is at 3, and v = 1.5 gives maxima at
        // y = −0.5, x = ±1.732. The nearer minimum is added first.
        const double k = c2 / b;
        const double yb = v > 0.0 ? b : -b;
        if (std::fabs(v) >= k - linear) {
            add_min(e.at_xy(0.0, yb), NULL_DOUBLE);
            add_max(e.at_xy(0.0, -yb), NULL_DOUBLE);
        } else {
            add_min(e.at_xy(0.0, yb), NULL_DOUBLE);
            add_min(e.at_xy(0.0, -yb), NULL_DOUBLE);
            const double y = -b * b * v / c2;
            const double x = a * AGA_sqrt(1.0 - y * y / (b * b));
            const double first = u <= 0.0 ? x : -x;
            add_max(e.at_xy(first, y), NULL_DOUBLE);
            add_max(e.at_xy(-first, y), NULL_DOUBLE);
        }
        return 0;
    }
    if (v0) {
        // The same split on the major axis, with the roles exchanged: inside the cusp the minima
        // are the symmetric pair and both major vertices are maxima, the farther one first. With a
        // = 2, b = 1 the cusp is at 1.5, and u = 0.75 gives minima at x = 1, y = ±0.866.
        const double k = c2 / a;
        const double xa = u > 0.0 ? a : -a;
        if (std::fabs(u) >= k - linear) {
            add_min(e.at_xy(xa, 0.0), NULL_DOUBLE);
            add_max(e.at_xy(-xa, 0.0), NULL_DOUBLE);
        } else {
            const double x = a * a * u / c2;
            const double y = (b / a) * AGA_sqrt((a + x) * (a - x));
            const double first = v > 0.0 ? y : -y;
            add_min(e.at_xy(x, first), NULL_DOUBLE);
            add_min(e.at_xy(x, -first), NULL_DOUBLE);
            add_max(e.at_xy(-xa, 0.0), NULL_DOUBLE);
            add_max(e.at_xy(xa, 0.0), NULL_DOUBLE);
        }
        return 0;
    }

    // General position: candidate angles from the quartic.
    double candidates[4];
    int n_candidates = 0;
    {
        // A foot of the normal satisfies X = u / (1 + (b/a)x) and Y = v / (1 + (a/b)x) for some
        // multiplier x. Putting these into the ellipse's equation and clearing the denominators
        // gives this quartic, whose leading coefficient is 1.
        const double ab = a * b;
        const double c3 = 2.0 * (a * a + b * b) / ab;
        const double cq2 = 4.0 - (v * v - b * b) / (a * a) - (u * u - a * a) / (b * b);
        const double c1 = -2.0 * ((v * v - b * b) + (u * u - a * a)) / ab;
        const double c0 = 1.0 - v * v / (b * b) - u * u / (a * a);
        double roots[4];
        const int n = MAT_quartic_roots(roots, c3, cq2, c1, c0);
        for (int i = 0; i < n && i < 4; ++i) {
            const double x = roots[i];
            const double dp = 1.0 + (b / a) * x, dq = 1.0 + (a / b) * x;
            // Written as a negated "less than" so that a vanishing denominator, an enormous
            // quotient and a NaN are all skipped.
            if (!(std::fabs(u * b) < std::fabs(dp) * 5e17 && std::fabs(a * v) < std::fabs(dq) * 5e17)) continue;
            const double p = u * b / dp, q = a * v / dq;
            const double r = std::hypot(p, q);
            // For a true foot p = ab cos θ and q = ab sin θ, so r equals ab. Roots more than one
            // per cent off are dropped; the rest only start a search, so they need not be exact.
            if (r >= 0.99 * ab && r <= 1.01 * ab) candidates[n_candidates++] = in_turn(std::atan2(q, p));
        }
    }
    double lo = 0.0;
    if (u > 0.0 && v > 0.0)
        lo = 0.0;
    else if (u <= 0.0 && v > 0.0)
        lo = 0.5 * pi;
    else if (u <= 0.0)
        lo = pi;
    else
        lo = 1.5 * pi;
    // The quadrant half a turn away, kept within one turn: a start of π/2 gives 3π/2, and 3π/2
    // gives π/2.
    const double opposite_lo = lo >= pi ? lo - pi : lo + pi;
    bool all_found = true;
    if (want_minima) {
        double theta = 0.0;
        if (search(&theta, e, 1.0, lo, lo + 0.5 * pi, candidates, n_candidates))
            add_min(e.at(theta), theta);
        else
            all_found = false;
    }
    if (want_maxima && all_found) {
        double theta = 0.0;
        if (search(&theta, e, -1.0, opposite_lo, opposite_lo + 0.5 * pi, candidates, n_candidates))
            add_max(e.at(theta), theta);
        else
            all_found = false;
    }
    // The evolute is the curve s² + t² = 1 in these variables. At a point on it, s and t are the
    // cosine and sine of the angle whose centre of curvature it is. A smaller sum means inside; a
    // point on the evolute within the relative precision counts as outside and gets no second
    // pair.
    const double s = cube_root(a * u / c2), t = cube_root(-b * v / c2);
    if (s * s + t * t - 1.0 >= -RES_relative) return all_found ? 0 : 2;
    if (!all_found) return 2;

    // Inside the evolute: the second minimum and maximum.
    const double rs = AGA_sqrt(1.0 - s * s), rt = AGA_sqrt(1.0 - t * t);
    // Both extra points lie in the quadrant on u's side and across from v. The minimum lies
    // between theta_a and the minor vertex, the maximum between theta_b and the major vertex. With
    // a = 2, b = 1, u = 0.1875, v = 0.375, s = 0.5 and t = −0.5, so the minimum is sought in
    // [270°, 300°] and the maximum in [330°, 360°].
    const double theta_a = in_turn(std::atan2(v > 0.0 ? -rs : rs, s));
    const double theta_b = in_turn(std::atan2(t, u > 0.0 ? rt : -rt));
    const double end_a = v > 0.0 ? 1.5 * pi : 0.5 * pi;
    const double end_b = u <= 0.0 ? pi : (v <= 0.0 ? 0.0 : two_pi);
    double theta_min = 0.0, theta_max = 0.0;
    // Both searches run even when only one kind is wanted, because the comparison below needs both
    // angles.
    if (!search(&theta_min, e, 1.0, std::min(theta_a, end_a), std::max(theta_a, end_a), candidates, n_candidates))
        return 2;
    if (!search(&theta_max, e, -1.0, std::min(theta_b, end_b), std::max(theta_b, end_b), candidates, n_candidates))
        return 2;
    const vector pm{a * std::cos(theta_min), b * std::sin(theta_min), 0.0};
    const vector px{a * std::cos(theta_max), b * std::sin(theta_max), 0.0};
    // Close to the evolute the second minimum and maximum run together and cancel, so a pair
    // closer than the linear precision is left out and the result is still success.
    if (norm(pm - px) <= RES_linear()) return 0;
    add_min(e.at(theta_min), theta_min);
    add_max(e.at(theta_max), theta_max);
    return 0;
}

}  // namespace

// Returns 0 on success, 1 when all points are equally distant and 2 on failure. A null list means
// that kind is not wanted, and its count is then not written. A list that is given needs room for
// two cvecs, and its count pointer must be valid.
int QCU_analytic_distance(int* n_minima, int* n_maxima, cvec** minima, cvec** maxima, vector point, node* curve)
{
    const bool want_minima = minima != nullptr, want_maxima = maxima != nullptr;
    found_points found;
    int result = 2;
    const int type = curve != nullptr ? DS_node_type(curve) : -1;
    if (type == LINE_nt) {
        result = line_distance(&found, want_minima, point, reinterpret_cast<const LINE_s*>(curve), curve);
    } else if (type == CIRCLE_nt) {
        result = circle_distance(&found, want_minima, want_maxima, point, reinterpret_cast<const CIRCLE_s*>(curve),
                                 curve);
    } else if (type == ELLIPSE_nt) {
        const auto* el = reinterpret_cast<const ELLIPSE_s*>(curve);
        ellipse_frame e{curve, el->centre, el->x_axis, cross(el->normal, el->x_axis), el->major_radius,
                        el->minor_radius, 0.0, 0.0};
        // The part of the offset normal to the plane is dropped. It adds the same amount to the
        // squared distance at every angle, so the stationary points do not move.
        e.u = dot(point - e.C, e.X);
        e.v = dot(point - e.C, e.Y);
        result = ellipse_distance(&found, want_minima, want_maxima, e);
    } else {
        ERR_report(module_name, file_label, "QCU_analytic_distance", ERR_mild_interface, 0, "*** Curve not analytic ***");
        result = 2;
    }
    // Freeing also sets the counts to zero, so after any nonzero result the caller receives empty
    // lists and owns nothing.
    if (result != 0) found.free_all();
    if (want_minima) {
        *n_minima = found.n_minima;
        for (int i = 0; i < found.n_minima; ++i) minima[i] = found.minima[i];
    }
    if (want_maxima) {
        *n_maxima = found.n_maxima;
        for (int i = 0; i < found.n_maxima; ++i) maxima[i] = found.maxima[i];
    }
    return result;
}
