// REL_SIMPLE_CASES: closest points on circles, ellipses, cylinders, spheres
// and cones in closed form, and the feet of the normals from a point to an
// ellipse.
//
// Nothing here iterates beyond a few Newton polish steps on an ellipse's
// eccentric angle. Every answer lies on the geometry; targets on an axis or
// at a centre, where a whole circle of points is equally near, answer one
// fixed representative (along the x axis) with the not-unique code.
//
// Ellipse feet: positions on the ellipse's axes are solved in closed form;
// the general position by a quartic in the half-angle substitution, then,
// when its answer fails to verify, by a second quartic and finally by a
// third in the Lagrange multiplier; the chosen foot is polished by Newton
// steps. Frame coordinates: x along x_axis, y along normal x x_axis.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_SIMPLE_CASES";
constexpr double eps = RES_relative;

// The ellipse's frame: centre, axes, radii and c² = a² − b².
struct ellipse_frame {
    vector C, X, Y, N;
    double a, b, c2;
};

ellipse_frame frame_of(const ELLIPSE_s* e)
{
    ellipse_frame f;
    f.C = e->centre;
    f.X = e->x_axis;
    f.N = e->normal;
    f.Y = cross(f.N, f.X);
    f.a = e->major_radius;
    f.b = e->minor_radius;
    f.c2 = (f.a + f.b) * (f.a - f.b);
    return f;
}

vector at(const ellipse_frame& f, double x, double y) { return f.C + x * f.X + y * f.Y; }

bool on_ellipse(double a, double b, double x, double y)
{
    const double u = x / a, v = y / b;
    return std::fabs(1.0 - u * u - v * v) < 10.0 * eps;
}

double distance(vector p, vector q)
{
    const vector d = p - q;
    return std::sqrt(dot(d, d));
}

// Whether two points lie farther apart than the tolerance, components of
// their difference below 1e-18 counting as 0.
bool apart(vector p, vector q, double tolerance)
{
    vector d = p - q;
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return dot(d, d) > tolerance * tolerance;
}

bool relatively_different(double p, double q)
{
    const double small = std::min(p, q), large = std::max(p, q);
    if (large == 0.0) return false;
    return std::fabs(1.0 - small / large) > eps;
}

// The residue of the foot condition at eccentric angle theta: the tangent
// dotted with the vector from the ellipse point to the target.
double foot_residue(const ellipse_frame& f, vector target, double theta, vector* point)
{
    const double c = std::cos(theta), s = std::sin(theta);
    *point = f.C + (f.a * c) * f.X + (f.b * s) * f.Y;
    const vector tangent = (-f.a * s) * f.X + (f.b * c) * f.Y;
    return dot(tangent, target - *point);
}

// One Newton step on the eccentric angle; the point is first moved onto the
// ellipse at its own angle. True when the step lowered the residue.
bool refine_ortho_pvec(vector* P, vector target, const ellipse_frame& f)
{
    const vector p = *P - f.C;
    const double theta = std::atan2(f.a * dot(p, f.Y), f.b * dot(p, f.X));
    vector Q;
    const double F = foot_residue(f, target, theta, &Q);
    *P = Q;
    if (std::fabs(F) <= 2.0 * RES_angular()) return false;
    const double c = std::cos(theta), s = std::sin(theta);
    const vector tangent = (-f.a * s) * f.X + (f.b * c) * f.Y;
    const double D = dot(target - Q, (-f.a * c) * f.X + (-f.b * s) * f.Y) - dot(tangent, tangent);
    if (std::fabs(D) <= 1.0 && std::fabs(F) >= RES_huge * std::fabs(D)) return false;
    vector Q2;
    const double F2 = foot_residue(f, target, theta - F / D, &Q2);
    if (std::fabs(F2) < std::fabs(F)) {
        *P = Q2;
        return true;
    }
    return false;
}

// The answer of the closed forms and general methods.
struct feet {
    int count = 0;
    vector points[4];
    int chosen = 0;
    bool unique = true;
};

// First method: the quartic in t whose roots give the frame points
// (x / (1 + b t / a), y / (1 + a t / b)). False when it cannot be trusted.
bool ortho_pvecs_first_pass(feet& out, const ellipse_frame& f, vector target, double x, double y, bool all)
{
    const double a = f.a, b = f.b;
    const double x2a2 = x * x - a * a, y2b2 = y * y - b * b;
    const double c3 = 2.0 * (b / a + a / b);
    const double c2 = 4.0 - y2b2 / (a * a) - x2a2 / (b * b);
    const double c1 = -2.0 * (x2a2 + y2b2) / (a * b);
    const double c0 = 1.0 - y * y / (b * b) - x * x / (a * a);
    double roots[4];
    int n = MAT_quartic_roots(roots, c3, c2, c1, c0);
    int chosen = -1;
    double best = 0.0;
    vector chosen_point{};
    double fx = 0.0, fy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = roots[i];
        if (b + a * t <= eps) continue;
        const double px = x / (1.0 + b * t / a), py = y / (1.0 + a * t / b);
        const vector p = at(f, px, py);
        const double d = distance(p, target);
        if (chosen < 0 || d < best) {
            chosen = i;
            best = d;
            chosen_point = p;
            fx = px;
            fy = py;
        }
    }
    if (chosen < 0 || !on_ellipse(a, b, fx, fy)) return false;
    out.count = n;
    out.unique = true;
    if (!all) {
        out.points[0] = chosen_point;
        out.chosen = 0;
        return true;
    }
    for (int i = 0; i < n; ++i) {
        const double t = roots[i];
        out.points[i] = at(f, x / (1.0 + b * t / a), y / (1.0 + a * t / b));
    }
    out.points[chosen] = chosen_point;
    // Roots whose points divide by (nearly) nothing are dropped; the last root
    // takes the dropped one's place.
    int i = 0;
    while (i < out.count) {
        const double t = roots[i];
        const double d1 = 1.0 + b * t / a, d2 = 1.0 + a * t / b;
        const bool drop = std::fabs(d1) <= eps || std::fabs(d2) <= eps ||
                          (std::fabs(d1) <= 1.0 && std::fabs(x) >= std::fabs(d1) * RES_large) ||
                          (std::fabs(d2) <= 1.0 && std::fabs(y) >= std::fabs(d2) * RES_large);
        if (!drop || i == chosen) {
            ++i;
            continue;
        }
        const int last = out.count - 1;
        roots[i] = roots[last];
        out.points[i] = out.points[last];
        if (chosen == last) chosen = i;
        --out.count;
    }
    out.chosen = chosen;
    return true;
}

// Second method: a quartic in the tangent of half the eccentric angle, and
// the axis positions within the tolerance.
void ortho_pvecs_second_pass(feet& out, const ellipse_frame& f, double x, double y, double tolerance)
{
    const double a = f.a, b = f.b, c2 = f.c2;
    out.count = 0;
    out.unique = true;
    if (std::fabs(y) > tolerance && std::fabs(x) > tolerance) {
        const double k3 = 2.0 * (c2 + a * x) / (b * y);
        const double k1 = 2.0 * (a * x - c2) / (b * y);
        double roots[4];
        const int n = MAT_quartic_roots(roots, k3, 0.0, k1, -1.0);
        for (int i = 0; i < n; ++i) {
            const double L = roots[i], q = 1.0 + L * L;
            out.points[out.count++] = at(f, a * (1.0 - L * L) / q, 2.0 * b * L / q);
        }
        return;
    }
    if (std::fabs(y) > tolerance) {
        const double s = y > 0.0 ? 1.0 : -1.0;
        out.points[0] = at(f, 0.0, s * b);
        out.points[1] = at(f, 0.0, -s * b);
        out.count = 2;
        return;
    }
    const double I = a - b * b / a;
    out.count = 2;
    if (std::fabs(x - I) <= tolerance || x > I) {
        out.points[0] = at(f, a, y);
        out.points[1] = at(f, -a, y);
    } else if (x + I > tolerance) {
        const double xf = x * a * a / c2;
        const double r = x * a / c2;
        double yf = b * std::sqrt(std::fabs(1.0 - r * r));
        if (y < 0.0) yf = -yf;
        out.points[0] = at(f, xf, yf);
        out.points[1] = at(f, xf, -yf);
        out.unique = false;
    } else {
        out.points[0] = at(f, -a, y);
        out.points[1] = at(f, a, y);
    }
}

// Third method: a quartic in the Lagrange multiplier, solved in the
// variable that keeps the larger coordinate well conditioned. Any unstable
// root makes the method fail (count 0).
void ortho_pvecs_third_pass(feet& out, const ellipse_frame& f, double x, double y, double tolerance)
{
    const double a = f.a, b = f.b, c2 = f.c2, a2 = a * a, b2 = b * b;
    out.count = 0;
    out.unique = true;
    double roots[4];
    const bool in_mu = std::fabs(y * a) < std::fabs(x * b);
    int n;
    if (in_mu)
        n = MAT_quartic_roots(roots, 2.0 * c2, -(y * y * b2 + x * x * a2 - c2 * c2), -2.0 * y * y * c2 * b2,
                              -y * y * c2 * c2 * b2);
    else
        n = MAT_quartic_roots(roots, -2.0 * c2, -(x * x * a2 + y * y * b2 - c2 * c2), 2.0 * x * x * c2 * a2,
                              -x * x * c2 * c2 * a2);
    for (int i = 0; i < n; ++i) {
        double xf, yf;
        bool unstable;
        if (in_mu) {
            const double mu = roots[i], m2 = mu + c2;
            unstable = std::fabs(mu) <= eps || std::fabs(m2) <= eps ||
                       (std::fabs(mu) <= 1.0 && std::fabs(mu) * RES_large <= std::fabs(y) * b2) ||
                       (std::fabs(m2) <= 1.0 && std::fabs(m2) * RES_large <= std::fabs(x) * a2);
            xf = unstable ? 0.0 : x * a2 / m2;
            yf = unstable ? 0.0 : y * b2 / mu;
        } else {
            const double nu = roots[i], n2 = nu - c2;
            unstable = std::fabs(nu) <= eps || std::fabs(n2) <= eps ||
                       (std::fabs(nu) <= 1.0 && std::fabs(nu) * RES_large <= std::fabs(x) * a2) ||
                       (std::fabs(n2) <= 1.0 && std::fabs(n2) * RES_large <= std::fabs(y) * b2);
            xf = unstable ? 0.0 : x * a2 / nu;
            yf = unstable ? 0.0 : y * b2 / n2;
        }
        if (!unstable) {
            if (std::fabs(xf) <= tolerance && yf * yf <= b2) {
                const double m = (a / b) * std::sqrt(b2 - yf * yf);
                xf = xf < 0.0 ? -m : m;
            } else if (std::fabs(yf) <= tolerance && xf * xf <= a2) {
                const double m = (b / a) * std::sqrt(a2 - xf * xf);
                yf = yf < 0.0 ? -m : m;
            }
            unstable = !on_ellipse(a, b, xf, yf);
        }
        if (unstable) {
            ERR_report(module_name, file_label, "ortho_pvecs_third_pass", ERR_warning, 0,
                       "Third method solution unstable, give up on this method");
            out.count = 0;
            return;
        }
        out.points[out.count++] = at(f, xf, yf);
    }
}

// The choice among the points of the second or third method. False when
// no point was chosen.
bool choose_nearest(feet& out, vector target, double tolerance)
{
    double best = RES_ten_size();
    int chosen = -1;
    bool unique = out.unique;
    for (int i = 0; i < out.count; ++i) {
        const double d = distance(out.points[i], target);
        if (!(d <= best || std::fabs(d - best) <= tolerance)) continue;
        const int previous = chosen;
        chosen = i;
        if (relatively_different(d, best)) {
            unique = true;
            best = d;
        } else if (previous >= 0 && apart(out.points[i], out.points[previous], tolerance)) {
            unique = false;
        } else {
            unique = true;
            best = d;
        }
    }
    if (chosen < 0) return false;
    out.chosen = chosen;
    out.unique = unique;
    return true;
}

// Closed forms for targets on the ellipse or on its axes; false when the
// target is in general position.
bool ortho_pvecs_on_axes(feet& out, const ellipse_frame& f, vector target, double x, double y, double z, bool all)
{
    const double a = f.a, b = f.b, c2 = f.c2;
    out.chosen = 0;
    // A target on the ellipse is its own foot, as given (its offset off the
    // plane is below the relative threshold).
    if (!all && std::fabs(z) <= eps && on_ellipse(a, b, x, y)) {
        out.count = 1;
        out.points[0] = target;
        out.unique = true;
        return true;
    }
    if (std::fabs(x) <= eps && std::fabs(y) <= eps) {
        out.count = 4;
        out.points[0] = at(f, 0.0, b);
        out.points[1] = at(f, 0.0, -b);
        out.points[2] = at(f, a, 0.0);
        out.points[3] = at(f, -a, 0.0);
        out.unique = false;
        return true;
    }
    if (std::fabs(x) <= eps) {
        const double s = y > 0.0 ? 1.0 : -1.0;
        out.count = c2 - std::fabs(y) * b <= eps ? 2 : 4;
        out.points[0] = at(f, 0.0, s * b);
        out.points[1] = at(f, 0.0, -s * b);
        if (out.count == 4) {
            const double yf = -y * b * b / c2;
            const double xf = a * std::sqrt(std::max(0.0, 1.0 - yf * yf / (b * b)));
            out.points[2] = at(f, xf, yf);
            out.points[3] = at(f, -xf, yf);
        }
        out.unique = true;
        return true;
    }
    if (std::fabs(y) <= eps) {
        const double s = x > 0.0 ? 1.0 : -1.0;
        if ((std::fabs(x) - a) * a / (b * b) + 1.0 >= -eps) {
            out.count = 2;
            out.points[0] = at(f, s * a, 0.0);
            out.points[1] = at(f, -s * a, 0.0);
            out.unique = true;
        } else {
            const double xf = x * a * a / c2;
            const double yf = (b / a) * std::sqrt(std::max(0.0, (a + xf) * (a - xf)));
            out.count = 4;
            out.points[0] = at(f, xf, yf);
            out.points[1] = at(f, xf, -yf);
            out.points[2] = at(f, s * a, 0.0);
            out.points[3] = at(f, -s * a, 0.0);
            out.unique = false;
        }
        return true;
    }
    return false;
}

}  // namespace

bool pvec_on_ellipse(const ELLIPSE_s* ellipse, vector point)
{
    const ellipse_frame f = frame_of(ellipse);
    const vector d = point - f.C;
    return on_ellipse(f.a, f.b, dot(d, f.X), dot(d, f.Y));
}

bool ortho_pvecs_on_ellipse(int* count, vector points[4], vector target, const ELLIPSE_s* ellipse, bool all,
                            double tolerance)
{
    const ellipse_frame f = frame_of(ellipse);
    const vector d = target - f.C;
    const double x = dot(d, f.X), y = dot(d, f.Y), z = dot(d, f.N);
    feet out;
    if (ortho_pvecs_on_axes(out, f, target, x, y, z, all)) {
        *count = out.count;
        std::copy(out.points, out.points + out.count, points);
        return out.unique;
    }
    bool found = ortho_pvecs_first_pass(out, f, target, x, y, all);
    if (!found) {
        ortho_pvecs_second_pass(out, f, x, y, tolerance);
        found = choose_nearest(out, target, tolerance) && pvec_on_ellipse(ellipse, out.points[out.chosen]);
        if (!found) {
            ortho_pvecs_third_pass(out, f, x, y, tolerance);
            found = choose_nearest(out, target, tolerance) && pvec_on_ellipse(ellipse, out.points[out.chosen]);
            // A third method that gave up on an unstable root has chosen
            // nothing either: that too is a solution that failed to verify.
            if (!found) {
                ERR_report(module_name, file_label, "ortho_pvecs_on_ellipse", ERR_warning, 0,
                           "Third pass: solution failed to verify");
                out.count = 0;
            }
        }
    }
    *count = out.count;
    if (out.count == 0) return out.unique;
    std::swap(out.points[0], out.points[out.chosen]);
    // Newton polish: the nearest foot alone, or every foot in order.
    const int polished = all ? out.count : 1;
    for (int sweep = 0; sweep < 10; ++sweep) {
        bool improved = false;
        for (int i = 0; i < polished; ++i) improved = refine_ortho_pvec(&out.points[i], target, f);
        if (!improved) break;
    }
    std::copy(out.points, out.points + (all ? out.count : 1), points);
    return out.unique;
}

void REL__cl_pvec_on_circle(vector* point, int* code, vector target, const CIRCLE_s* circle, double tolerance)
{
    vector nearest, farthest;
    if (QSU__circle_near_far_pvecs(&nearest, &farthest, target, circle, tolerance)) {
        *point = nearest;
        *code = REL_cu_converged_normally;
        return;
    }
    *point = circle->centre + circle->radius * circle->x_axis;
    *code = REL_cu_soln_not_unique;
}

void REL__cl_pvec_on_ellipse(vector* point, int* code, vector target, const ELLIPSE_s* ellipse, double tolerance)
{
    int count = 0;
    vector points[4];
    const bool unique = ortho_pvecs_on_ellipse(&count, points, target, ellipse, false, tolerance);
    if (count == 0) {
        *code = REL_cu_fail;
        return;
    }
    *point = points[0];
    *code = unique ? REL_cu_converged_normally : REL_cu_soln_not_unique;
}

void REL__cl_pvec_on_b_ellipse(cvec* out, int* code, vector target, const cvec* start, const cvec* end,
                               double tolerance)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(start->curve);
    double best = RES_ten_size();
    int count = 0;
    vector points[4];
    bool unique = ortho_pvecs_on_ellipse(&count, points, target, ellipse, true, tolerance);
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    bool on_arc = false;
    for (int i = 0; i < count; ++i) {
        vector candidate = points[i];
        if (!pvec_on_ellipse(ellipse, candidate)) {
            int n = 0;
            vector better[4];
            ortho_pvecs_on_ellipse(&n, better, candidate, ellipse, false, tolerance);
            if (n > 0)
                candidate = better[0];
            else
                ERR_report(module_name, file_label, "REL__cl_pvec_on_b_ellipse", ERR_warning, 0,
                           "Couldn't improve soln");
        }
        cvec c;
        QCU_set_cvec(&c, start->curve, candidate, NULL_DOUBLE);
        const double d = distance(candidate, target);
        if (d > best + tolerance) continue;
        if (QCU_cvec_outside_bcurve(&c, start, end) != 0) continue;
        if (!on_arc || relatively_different(d, best)) {
            *out = c;
            unique = true;
            best = d;
        } else if (!apart(candidate, out->pvec, tolerance)) {
            *out = c;
            unique = true;
            best = d;
        } else {
            unique = false;
        }
        on_arc = true;
    }
    if (!on_arc)
        *code = REL_b_cu_soln_outside_bdry;
    else
        *code = unique ? REL_b_cu_converged_normally : REL_b_cu_soln_not_unique;
}

void REL__cl_pvec_on_cylinder(vector* point, int* code, vector target, const CYLINDER_s* cylinder,
                              double tolerance)
{
    const vector F = MAT_project_point_on_line(target, cylinder->pvec, cylinder->axis);
    const vector w = target - F;
    const double length = std::sqrt(dot(w, w));
    if (length > tolerance) {
        *point = F + (cylinder->radius / length) * w;
        *code = REL_su_converged_normally;
    } else {
        *point = F + cylinder->radius * cylinder->x_axis;
        *code = REL_su_soln_not_unique;
    }
}

void REL__cl_pvec_on_sphere(vector* point, int* code, vector target, const SPHERE_s* sphere, double tolerance)
{
    const vector w = target - sphere->centre;
    const double length = std::sqrt(dot(w, w));
    if (length > tolerance || length >= sphere->radius * RES_angular()) {
        *point = sphere->centre + (sphere->radius / length) * w;
        *code = length > tolerance ? REL_su_converged_normally : REL_su_soln_not_unique;
    } else {
        *point = sphere->centre + vector{sphere->radius, 0.0, 0.0};
        *code = REL_su_soln_not_unique;
    }
}

void REL__cl_pvec_on_cone(vector* point, int* code, vector target, const CONE_s* cone, double tolerance)
{
    const double s = cone->sin_half_angle, c = cone->cos_half_angle, r = cone->radius;
    const vector A = cone->axis;
    const vector apex = cone->pvec - (r * c / s) * A;
    const vector w = target - apex;
    const double wl = std::sqrt(dot(w, w));
    if (wl <= tolerance || dot(w, A) / wl <= -s) {
        *point = apex;
        *code = REL_su_singular;
        return;
    }
    const vector q = target - cone->pvec;
    const double h = dot(q, A);
    const vector rho = q - h * A;
    const double rl = std::sqrt(dot(rho, rho));
    vector e;
    if (rl > tolerance) {
        e = (1.0 / rl) * rho;
    } else if (rl < (h + r * c / s) * RES_angular()) {
        const double k = h * s + r * c;
        *point = cone->pvec + (h - k * s) * A + (k * c) * cone->x_axis;
        *code = REL_su_soln_not_unique;
        return;
    } else {
        e = MAT_normalise_scaled(rho);
    }
    e = e - dot(e, A) * A;
    const double g = (rl - r) * c - h * s;
    *point = target + (g * s) * A - (g * c) * e;
    *code = REL_su_converged_normally;
}
