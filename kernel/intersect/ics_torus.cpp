// A line against a torus, in closed form over the whole line: parallel to
// the axis by the distance from it; otherwise by the stationary points and
// the real roots of the torus's quartic along the line.
#include "kernel/intersect/ics_results.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_TORUS";

// Below this many `RES_linear` the major radius is too small for the
// closed form.
constexpr double thin_major_radii = 1e4;

int sign_within(double value, double tolerance) { return std::fabs(value) <= tolerance ? 0 : (value > 0 ? 1 : -1); }

ICS_crossing_t touching(char torus_sense) { return torus_sense == '+' ? ICS_touch_front : ICS_touch_back; }

// Expects one of the two crossing kinds: for a '-' line anything but front-to-back comes out as
// front-to-back, so a touch must not be passed.
ICS_crossing_t crossing_for_line(ICS_crossing_t kind_for_plus, char line_sense)
{
    if (line_sense == '+') return kind_for_plus;
    return kind_for_plus == ICS_front_to_back ? ICS_back_to_front : ICS_front_to_back;
}

struct line_torus {
    ICS_result_writer* writer;
    node* line_node;
    node* torus_node;
    const LINE_s* line;
    const TORUS_s* torus;
    double tol;

    void append(vector p, ICS_crossing_t kind, int flags) const
    {
        ICS__append_point(writer, line_node, torus_node, p, NULL_DOUBLE, kind, flags);
    }
};

// With b the distance from the axis, the line cuts the tube's section at heights ±sqrt(r² - (b -
// R)²). For R = 10, r = 3: b = 13 and b = 7 touch, b = 12 hits at ±sqrt(5), and b below 7 passes
// through the hole.
ICS_intersect_t line_torus_parallel(const line_torus& lt)
{
    const TORUS_s* torus = lt.torus;
    const vector d = lt.line->direction, C = torus->centre;
    const double R = torus->major_radius, r = torus->minor_radius, tol = lt.tol;
    const vector F = MAT_project_point_on_line(C, lt.line->pvec, d);
    const double b = std::sqrt(dot(C - F, C - F));
    const int f = b <= tol ? ICS_flag_singular : 0;
    const double B = b - (R + r);
    if (B > tol) return ICS_nointersection;
    if (std::fabs(B) <= tol) {
        lt.append(F, touching(torus->sense), f);
        return ICS_intersections;
    }
    const double K = b - (R - r);
    if (std::fabs(K) <= tol) {
        lt.append(F, touching(torus->sense), f);
        return ICS_intersections;
    }
    if (K < -tol) return ICS_nointersection;
    // The returns above leave b - R strictly between -r and r, so the radicand is positive here.
    const double N = AGA_sqrt(r * r - (b - R) * (b - R));
    const bool same = lt.line->sense == torus->sense;
    lt.append(F + N * d, same ? ICS_back_to_front : ICS_front_to_back, f);
    lt.append(F - N * d, same ? ICS_front_to_back : ICS_back_to_front, f);
    return ICS_intersections;
}

// Compares p with the sphere of radius sqrt(r² - R²) through the two axis points. A positive R
// keeps points outside it, otherwise those inside. For R = 3, r = 5 the sphere has radius 4: a
// point 8 from the centre gives g = 48 and stays, one at distance 2 gives -12 and is dropped.
bool torus_point_beyond_inner_sphere(vector p, const TORUS_s* torus, double tol)
{
    const double R = torus->major_radius, r = torus->minor_radius;
    const vector w = p - torus->centre;
    const double g = dot(w, w) - (r * r - R * R);
    return R > 0 ? g >= tol * tol : g <= tol * tol;
}

// Appends the points where the line passes through a point at which the
// torus meets its own axis; true when one was appended.
bool line_through_torus_axis_point(const line_torus& lt, const int* signs)
{
    const TORUS_s* torus = lt.torus;
    const double R = torus->major_radius, r = torus->minor_radius;
    vector candidates[2];
    int n = 0;
    // A torus whose tube radius exceeds its major radius meets its axis at
    // two points, however close they lie to the centre.
    if (R < r) {
        const double h = std::sqrt(r * r - R * R);
        candidates[n++] = torus->centre + h * torus->axis;
        candidates[n++] = torus->centre - h * torus->axis;
    } else if (std::fabs(R - r) <= lt.tol) {
        candidates[n++] = torus->centre;
    }
    // A zero sign marks a stationary point on the surface. `first` becomes the sign just before
    // the first zero and `last` the sign just after the last one; an end whose own sign is zero
    // keeps the outside value. Signs {1, 0, -1} give first 1 and last -1, a front-to-back crossing
    // for a '+' line.
    const int outside = torus->sense == '+' ? 1 : -1;
    int first = outside, last = outside;
    for (int i = 0; i < 3 && signs[i] != 0; ++i) first = signs[i];
    for (int i = 2; i >= 0 && signs[i] != 0; --i) last = signs[i];
    ICS_crossing_t kind;
    if (first == 1 && last == 1)
        kind = ICS_touch_front;
    else if (first == -1 && last == -1)
        kind = ICS_touch_back;
    else
        kind = crossing_for_line(first == 1 ? ICS_front_to_back : ICS_back_to_front, lt.line->sense);
    bool appended = false;
    for (int i = 0; i < n; ++i) {
        cvec on_line{};
        if (!COI_pvec_curve(&on_line, candidates[i], lt.line_node, lt.tol)) continue;
        lt.append(candidates[i], kind, ICS_flag_singular);
        appended = true;
    }
    return appended;
}

// For p = F + t d, where F - C is perpendicular to d, the torus equation becomes (t² + K)² =
// 4R²(r² - (h + c t)²), which has no cubic term. Its stationary points split the line into
// stretches, and their signs tell touches from crossings and fix each crossing's direction.
ICS_intersect_t line_torus_non_parallel(const line_torus& lt)
{
    const TORUS_s* torus = lt.torus;
    const vector d = lt.line->direction, a = torus->axis, C = torus->centre;
    const double R = torus->major_radius, r = torus->minor_radius, tol = lt.tol;
    const vector F = MAT_project_point_on_line(C, lt.line->pvec, d);
    const vector W = F - C;
    const double h = dot(W, a), c = dot(d, a), K = dot(W, W) - R * R - r * r;
    const double R2 = R * R;

    double stationary[3] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    // These coefficients are a quarter of the quartic's derivative. Any root count other than 3 is
    // handled as a single stationary point.
    const int n_stationary = MAT_cubic_roots(stationary, 0.0, K + 2 * R2 * c * c, 2 * R2 * c * h) == 3 ? 3 : 1;
    std::sort(stationary, stationary + n_stationary);
    int signs[3] = {1, 1, 1};
    for (int i = 0; i < n_stationary; ++i) {
        double value = 0;
        if (QSU_function(&value, nullptr, nullptr, lt.torus_node, F + stationary[i] * d, 0, 0.0) > 2)
            ERR_report(module_name, file_label, "line_torus_non_parallel", ERR_exception, 0, " QSU function failure. ");
        signs[i] = sign_within(value, tol);
    }
    if (n_stationary == 1 && signs[0] == 0) lt.append(F + stationary[0] * d, touching(torus->sense), 0);
    if (n_stationary == 3) {
        // Axis points go first: once one is appended, the ordinary touches are skipped, so the
        // same contact is not added twice.
        if (!line_through_torus_axis_point(lt, signs)) {
            if (signs[1] != 0) {
                if (signs[0] == 0) lt.append(F + stationary[0] * d, touching(torus->sense), 0);
                if (signs[2] == 0) lt.append(F + stationary[2] * d, touching(torus->sense), 0);
            } else {
                // The middle stationary point is the local maximum between two minima, so the side
                // touched is read from the sign at a neighbouring minimum.
                lt.append(F + stationary[1] * d, signs[0] == 1 ? ICS_touch_front : ICS_touch_back, 0);
            }
        }
        const int outside = torus->sense == '+' ? 1 : -1;
        // With all three stationary points outside there is no crossing left to find; the code
        // still reports any axis point appended above.
        if (signs[0] == outside && signs[1] == outside && signs[2] == outside) return lt.writer->code;
    }

    double found[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    const int n_roots = MAT_quartic_roots(found, 0.0, 2 * K + 4 * R2 * c * c, 8 * R2 * c * h,
                                          K * K - 4 * R2 * (r * r - h * h));
    std::sort(found, found + std::clamp(n_roots, 0, 4));
    // Slots follow the stationary points: 0 lies before the first, 1 between first and second, 2
    // between second and third, 3 after the third. The rules below depend on this placing.
    double rho[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    for (int i = 0; i < std::clamp(n_roots, 0, 4); ++i) rho[i] = found[i];
    if (n_stationary == 1) {
        rho[2] = rho[3] = NULL_DOUBLE;
    } else if (n_roots == 2) {
        const double r1 = found[0], r2 = found[1];
        rho[0] = rho[1] = rho[2] = rho[3] = NULL_DOUBLE;
        if (r1 <= stationary[1] + tol) {
            rho[0] = r1;
            if (r2 <= stationary[2] + tol)
                rho[1] = r2;
            else
                rho[3] = r2;
        } else {
            rho[2] = r1, rho[3] = r2;
        }
    }
    // With one stationary point, s2 = 1 keeps slot 1 usable and s3 = 0 switches off slots 2 and 3.
    const int s1 = signs[0], s2 = n_stationary == 1 ? 1 : signs[1], s3 = n_stationary == 1 ? 0 : signs[2];
    struct root_rule {
        bool used;
        ICS_crossing_t kind;
    };
    // A root next to a stationary point of sign 0 is skipped, because that contact was already
    // appended as a touch or axis point. Kinds are for a '+' line; `crossing_for_line` swaps them
    // for '-'.
    const root_rule rules[4] = {
        {s1 != 0, s1 == -1 ? ICS_front_to_back : ICS_back_to_front},
        {s1 != 0 && s2 != 0, s1 == -1 ? ICS_back_to_front : ICS_front_to_back},
        {s2 != 0 && s3 != 0, s3 == 1 ? ICS_back_to_front : ICS_front_to_back},
        {s3 != 0, s3 == -1 ? ICS_back_to_front : ICS_front_to_back},
    };
    for (int i = 0; i < 4; ++i) {
        if (rho[i] == NULL_DOUBLE || !rules[i].used) continue;
        const vector p = F + rho[i] * d;
        if (R < r && !torus_point_beyond_inner_sphere(p, torus, tol)) continue;
        lt.append(p, crossing_for_line(rules[i].kind, lt.line->sense), 0);
    }
    return lt.writer->code;
}

}  // namespace

ICS_intersect_t ICS__line_torus(ICS_results* results, cvec* start, cvec*, node* torus_node)
{
    auto* line = reinterpret_cast<LINE_s*>(start->curve);
    auto* torus = reinterpret_cast<TORUS_s*>(torus_node);
    ICS_result_writer writer = ICS__writer(results);
    const line_torus lt{&writer, start->curve, torus_node, line, torus, RES_linear()};
    // The snapped vectors serve only the parallel test; both solvers read the unsnapped directions
    // from the records.
    const vector d = MAT_snap_small_components(line->direction), a = MAT_snap_small_components(torus->axis);
    const vector c = MAT_snap_small_components(cross(d, a));
    if (dot(c, c) <= RES_angular_squared()) return line_torus_parallel(lt);
    // Comes after the parallel case, which needs no quartic and so still handles a small major
    // radius.
    if (std::fabs(torus->major_radius) < thin_major_radii * RES_linear()) return ICS_failure;
    return line_torus_non_parallel(lt);
}
