// Closed-form algebra of circles and ellipses for the curve/curve cases.
// Two conics in one plane meet where a degenerate member of the pencil of
// their matrices (a pair of lines) meets both of them; a conic in space is
// written as centre + a cos t + b sin t and cut with a plane.
//
// Invariants: no routine allocates or unwinds; the only report is the
// warning for a pencil whose both matrices are singular, after which the
// first (or second) matrix itself is factored. Points handed back by
// `ICC_conic_pair_points` are model-space points, touching points first.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

// Finds where two coplanar conics touch or cross, and where a conic in space crosses a plane, by
// closed formulas. For a coplanar pair, both conics become symmetric 3x3 matrices in one planar
// frame, a singular combination of them is split into two lines, and each line is then cut with
// both conics. Matrices act as homogeneous forms: a point is (x, y, 1), a direction (x, y, 0), a
// line a x + b y + c = 0. Lines are not normalised, so tolerance tests on them must carry the
// factor a^2 + b^2.
constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_CONIC_SUPPORT";

// The determinant of A with row `row` taken from B.
double det_with_row(const double* a, const double* b, int row)
{
    // Storage is row-major, row r starting at 3r. Summed over the three rows, these determinants
    // give a middle coefficient of the cubic det(A + lambda B).
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = a[i];
    for (int j = 0; j < 3; ++j) m[3 * row + j] = b[3 * row + j];
    return MAT_determinant(m);
}

// With x = y = (x, y, 1) this is the conic's own equation: zero on the curve and, for the matrices
// built here, negative at the centre of a proper circle or ellipse.
double quadratic_form(const double* m, const double* x, const double* y)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += x[i] * m[3 * i + j] * y[j];
    return s;
}

double squared_gap_2d(const double* p, const double* q)
{
    const double dx = p[0] - q[0], dy = p[1] - q[1];
    return dx * dx + dy * dy;
}

void mid_2d(double* out, const double* p, const double* q)
{
    out[0] = 0.5 * (p[0] + q[0]);
    out[1] = 0.5 * (p[1] + q[1]);
}

// Compares the line's squared distance from the frame origin with ten_size squared, without
// dividing by a^2 + b^2. A line with a = b = 0 also passes the test, which is what lets
// ICC_line_conic_points divide by a^2 + b^2 afterwards.
bool beyond_modelling_space(const double* line)
{
    const double ten_size = RES_ten_size();
    return line[2] * line[2] / (ten_size * ten_size) >= line[0] * line[0] + line[1] * line[1];
}

vector frame_point(const ICC_frame& frame, const double* p)
{
    return frame.origin + p[0] * frame.x_axis + p[1] * frame.y_axis;
}

}  // namespace

// Builds small^2 (x.u)^2 + big^2 (x.v)^2 - big^2 small^2 = 0, with x taken from the centre, u the
// major direction and v its perpendicular. Nothing is divided by a radius. The ellipse must lie in
// the frame's plane and the frame axes must be orthonormal, since only the in-plane components are
// kept.
void ICC_ellipse_matrix(double* m, node* ellipse, const ICC_frame& frame)
{
    const auto* e = reinterpret_cast<const ELLIPSE_s*>(ellipse);
    const vector offset = e->centre - frame.origin;
    const double c[2] = {dot(offset, frame.x_axis), dot(offset, frame.y_axis)};
    const double u[2] = {dot(e->x_axis, frame.x_axis), dot(e->x_axis, frame.y_axis)};
    const double big = e->major_radius, small = e->minor_radius;
    const double p[2] = {small * u[0], small * u[1]};
    const double q[2] = {big * u[1], -big * u[0]};
    const double pc = p[0] * c[0] + p[1] * c[1];
    const double qc = q[0] * c[0] + q[1] * c[1];
    // The matrix is the sum of two squared linear forms less a constant. For radii 2 and 1,
    // centred and aligned, p = (1, 0) and q = (0, -2), giving diag(1, 4, -4), that is x^2 + 4 y^2
    // = 4.
    m[0] = p[0] * p[0] + q[0] * q[0];
    m[1] = m[3] = p[0] * p[1] + q[0] * q[1];
    m[4] = p[1] * p[1] + q[1] * q[1];
    m[2] = m[6] = -(p[0] * pc + q[0] * qc);
    m[5] = m[7] = -(p[1] * pc + q[1] * qc);
    m[8] = pc * pc + qc * qc - big * big * small * small;
}

// Eliminates t from centre + a cos t + b sin t after projection on the two axes: crossing x - c
// with g and with h leaves sin t and cos t times gh, and the sum of their squares is gh^2. The
// vectors a and b need not be perpendicular. Coordinates are measured from the model origin, not
// from a frame origin.
void ICC_conic_matrix_of_vectors(double* m, vector centre, vector a, vector b, vector x_axis, vector y_axis)
{
    const double g[2] = {dot(a, x_axis), dot(a, y_axis)};
    const double h[2] = {dot(b, x_axis), dot(b, y_axis)};
    const double c[2] = {dot(centre, x_axis), dot(centre, y_axis)};
    auto cross2 = [](const double* s, const double* t) { return s[0] * t[1] - s[1] * t[0]; };
    const double gm = cross2(g, c), hm = cross2(h, c), gh = cross2(g, h);
    m[0] = g[1] * g[1] + h[1] * h[1];
    m[4] = g[0] * g[0] + h[0] * h[0];
    m[1] = m[3] = -(g[0] * g[1] + h[0] * h[1]);
    m[2] = m[6] = g[1] * gm + h[1] * hm;
    m[5] = m[7] = -g[0] * gm - h[0] * hm;
    m[8] = gm * gm + hm * hm - gh * gh;
}

bool ICC_factor_two_matrices(double* line_1, double* line_2, const double* a, const double* b)
{
    // Expanding by rows gives det(A + lambda B) = det A + c1 lambda + c2 lambda^2 + det B
    // lambda^3, where c1 has one row from B and c2 one row from A.
    const double det_a = MAT_determinant(a), det_b = MAT_determinant(b);
    double c1 = 0.0, c2 = 0.0;
    for (int row = 0; row < 3; ++row) {
        c1 += det_with_row(a, b, row);
        c2 += det_with_row(b, a, row);
    }
    // The member is A + lambda B, or mu A + B when A has the larger
    // determinant; a divisor negligible beside the other coefficients is
    // refused and the root 0 taken (the member is then A, or B).
    const bool a_plus_lambda_b = std::fabs(det_a) <= std::fabs(det_b);
    double roots[3] = {0.0, 0.0, 0.0};
    int n_roots = 1;
    const double divisor = a_plus_lambda_b ? det_b : det_a;
    const double largest = a_plus_lambda_b ? std::fmax(std::fabs(det_a), std::fmax(std::fabs(c1), std::fabs(c2)))
                                           : std::fmax(std::fabs(det_b), std::fmax(std::fabs(c1), std::fabs(c2)));
    // A divisor above 1 in size is accepted whatever the other coefficients are. When every
    // coefficient is zero the test still holds, as 0 <= 0, so nothing is divided by zero.
    if (std::fabs(divisor) <= 1.0 && std::fabs(divisor) * RES_huge <= largest) {
        ERR_report(module_name, file_label, "ICC_factor_two_matrices", ERR_warning, 0,
                   "Both martrices have zero determinant");
    } else if (a_plus_lambda_b) {
        n_roots = MAT_cubic_roots(roots, c2 / det_b, c1 / det_b, det_a / det_b);
    } else {
        n_roots = MAT_cubic_roots(roots, c1 / det_a, c2 / det_a, det_b / det_a);
    }

    // Of three roots the one outside the closest pair is tried first.
    int first = 0;
    // Where conics touch, two roots coincide and the remaining one gives the common tangent as one
    // of the lines, which the touch test needs. The circle diag(1, 1, -1) and the ellipse diag(1,
    // 4, -4) touch at (0, 1) and (0, -1); their roots are -1, -1/4, -1/4. Root -1 yields the
    // tangents y = 1 and y = -1, whereas -1/4 yields the double line x = 0.
    if (n_roots == 3) {
        const double d01 = std::fabs(roots[0] - roots[1]), d12 = std::fabs(roots[1] - roots[2]);
        const double d02 = std::fabs(roots[0] - roots[2]);
        first = 2;
        double distance = d01;
        if (d01 >= d12) {
            first = 0;
            distance = d12;
        }
        if (d02 <= distance) first = 1;
    }
    double m[9];
    double s = 0.0;
    for (int tried = 0; tried < (n_roots == 3 ? 3 : 1); ++tried) {
        const double root = roots[(first + tried) % 3];
        double scaled[9];
        if (a_plus_lambda_b) {
            MAT_scale_matrix(scaled, b, root);
            MAT_add_matrices(m, a, scaled);
        } else {
            MAT_scale_matrix(scaled, a, root);
            MAT_add_matrices(m, scaled, b);
        }
        // For a singular symmetric matrix s is minus the product of its two other eigenvalues:
        // positive for two real lines, zero for a double line, negative for a complex pair. If no
        // root gives s >= 0, m keeps the last member tried.
        s = (m[1] * m[1] - m[0] * m[4]) + (m[2] * m[2] - m[0] * m[8]) + (m[5] * m[5] - m[4] * m[8]);
        if (s >= 0.0) break;
    }
    const double trace = m[0] + m[4] + m[8];
    // s is quadratic in the entries of m, so the tolerance scales with the trace squared.
    const double t = trace * trace * RES_relative;
    if (s < -t) return false;
    if (std::fabs(s) <= t) {
        // A double line has the matrix l l^T, whose rows are multiples of l. The row with the
        // largest diagonal entry is taken because another row could be zero.
        int row = 0;
        if (std::fabs(m[4]) <= std::fabs(m[8])) {
            row = std::fabs(m[0]) <= std::fabs(m[8]) ? 2 : 0;
        } else {
            row = std::fabs(m[0]) <= std::fabs(m[4]) ? 1 : 0;
        }
        for (int j = 0; j < 3; ++j) line_1[j] = line_2[j] = m[3 * row + j];
        return true;
    }
    const double m01 = m[1] * m[1] - m[0] * m[4];
    const double m12 = m[5] * m[5] - m[4] * m[8];
    const double m02 = m[2] * m[2] - m[0] * m[8];
    // The largest of the three minors is positive here, since their sum s exceeds t, so k is not
    // zero. Parallel lines have m01 = 0 and are therefore split by one of the other two branches.
    if (m01 >= m12 && m01 >= m02) {
        // Giving k the sign of the entry it is added to prevents cancellation in g, which is a
        // divisor below.
        const double k = std::copysign(AGA_sqrt(m01), m[1]);
        const double g = k + m[1];
        line_1[0] = 1.0;
        line_1[1] = m[4] / g;
        line_1[2] = (m[5] - m[2] * m[4] / g) / k;
        line_2[0] = m[0];
        line_2[1] = g;
        line_2[2] = -(m[5] * m[0] - m[2] * g) / k;
    } else if (m02 >= m12) {
        // For the pair x^2 - 1 = 0, m = diag(1, 0, -1): m02 = 1 and k = g = 1, so the lines come
        // out as x + 1 = 0 and x - 1 = 0.
        const double k = std::copysign(AGA_sqrt(m02), m[6]);
        const double g = k + m[6];
        line_1[0] = m[0] / g;
        line_1[1] = (m[1] - m[7] * m[0] / g) / k;
        line_1[2] = 1.0;
        line_2[0] = g;
        line_2[1] = -(m[1] * m[8] - m[7] * g) / k;
        line_2[2] = m[8];
    } else {
        const double k = std::copysign(AGA_sqrt(m12), m[5]);
        const double g = k + m[5];
        line_1[0] = (m[6] - m[3] * m[8] / g) / k;
        line_1[1] = 1.0;
        line_1[2] = m[8] / g;
        line_2[0] = -(m[6] * m[4] - m[3] * g) / k;
        line_2[1] = m[4];
        line_2[2] = g;
    }
    return true;
}

void ICC_line_conic_points(int* count, double* p1, double* p2, const double* line, const double* m)
{
    *count = 0;
    if (beyond_modelling_space(line)) return;
    const double a = line[0], b = line[1], c = line[2];
    const double n2 = a * a + b * b;
    // The line is run through from the foot of the perpendicular from the origin. For x = 3 and a
    // circle of radius 5 the foot is (3, 0), the direction (0, -1), and the quadratic t^2 - 16 = 0
    // gives (3, -4) and (3, 4).
    const double foot[3] = {-c / n2 * a, -c / n2 * b, 1.0};
    const double direction[3] = {b, -a, 0.0};
    double roots[2];
    const int code = MAT_quadratic_roots(roots, quadratic_form(m, direction, direction),
                                         2.0 * quadratic_form(m, direction, foot), quadratic_form(m, foot, foot));
    if (code == MAT_two_roots) {
        p1[0] = foot[0] + roots[0] * direction[0];
        p1[1] = foot[1] + roots[0] * direction[1];
        *count = 1;
        if (roots[1] != roots[0]) {
            p2[0] = foot[0] + roots[1] * direction[0];
            p2[1] = foot[1] + roots[1] * direction[1];
            *count = 2;
        }
    } else if (code == MAT_linear_root) {
        p1[0] = foot[0] + roots[0] * direction[0];
        p1[1] = foot[1] + roots[0] * direction[1];
        *count = 1;
    }
}

bool ICC_conic_tangent_point(double* p, const double* m, const double* line)
{
    const double a = line[0], b = line[1];
    // M times the line's direction (b, -a, 0) is the diameter conjugate to it; it meets the conic
    // where the tangent is parallel to the line.
    const double diameter[3] = {m[0] * b - m[1] * a, m[3] * b - m[4] * a, m[6] * b - m[7] * a};
    int count = 0;
    double q1[2], q2[2];
    ICC_line_conic_points(&count, q1, q2, diameter, m);
    if (count == 0) {
        // The point is still filled in on failure, so the return value must be tested before p is
        // used.
        p[0] = p[1] = RES_size();
        return false;
    }
    const double* chosen = q1;
    if (count == 2) {
        // Neither distance is divided by the line's length factor; both refer to the same line, so
        // the comparison holds.
        const double d1 = std::fabs(a * q1[0] + b * q1[1] + line[2]);
        const double d2 = std::fabs(a * q2[0] + b * q2[1] + line[2]);
        if (d2 < d1) chosen = q2;
    }
    p[0] = chosen[0];
    p[1] = chosen[1];
    return true;
}

bool ICC_point_on_line(const double* point, const double* line)
{
    const double value = line[0] * point[0] + line[1] * point[1] + line[2];
    const double linear = RES_linear();
    return value * value < (line[0] * line[0] + line[1] * line[1]) * linear * linear;
}

// Returns false when the two conics disagree along the line, in which case the outputs are not a
// result. On success touch and crossings are not both non-zero: a touch is in p1, crossings are in
// p1 and p2.
bool ICC_line_conics_points(int* crossings, int* touch, double* p1, double* p2, const double* m1, const double* m2,
                            const double* line)
{
    *crossings = 0;
    *touch = 0;
    p1[0] = p1[1] = p2[0] = p2[1] = NULL_DOUBLE;
    if (beyond_modelling_space(line)) return true;
    const double linear_squared = RES_linear_squared();

    double t1[2], t2[2];
    // If the points whose tangents are parallel to the line coincide within tolerance, the conics
    // touch there. When that point is off the line the crossings are still looked for; should the
    // line miss both conics, the touch stands.
    if (ICC_conic_tangent_point(t1, m1, line) && ICC_conic_tangent_point(t2, m2, line) &&
        squared_gap_2d(t1, t2) < linear_squared) {
        *touch = 1;
        mid_2d(p1, t1, t2);
        if (ICC_point_on_line(p1, line)) return true;
    }

    int count_1 = 0, count_2 = 0;
    double a1[2], a2[2], b1[2], b2[2];
    ICC_line_conic_points(&count_1, a1, a2, line, m1);
    ICC_line_conic_points(&count_2, b1, b2, line, m2);
    if (count_1 != count_2) return false;
    if (count_1 == 0) return true;
    // The roots may come in a different order for each conic, so the second pair is matched to the
    // first by distance before midpoints are taken.
    if (count_1 == 2 && squared_gap_2d(a1, b2) < squared_gap_2d(a1, b1)) std::swap(b1[0], b2[0]), std::swap(b1[1], b2[1]);
    bool ok = true;
    mid_2d(p1, a1, b1);
    if (squared_gap_2d(a1, b1) > linear_squared) ok = false;
    if (count_1 == 2) {
        mid_2d(p2, a2, b2);
        if (squared_gap_2d(a2, b2) > linear_squared) ok = false;
    }
    *touch = 0;
    *crossings = count_1;
    return ok;
}

// Expects coplanar conics of which at most one is a circle, because the one that does not supply
// the frame is read as an ellipse. The array must have room for four points, two from each line.
int ICC_conic_pair_points(int* touches, int* crossings, vector* points, node* conic_1, node* conic_2)
{
    *touches = 0;
    *crossings = 0;
    // The frame of the circle when there is one, else of the first ellipse.
    node* framing = DS_node_type(conic_2) == CIRCLE_nt ? conic_2 : conic_1;
    ICC_frame frame{};
    double frame_matrix[9];
    double other_matrix[9];
    node* other = framing == conic_1 ? conic_2 : conic_1;
    if (DS_node_type(framing) == CIRCLE_nt) {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(framing);
        frame = {c->centre, c->x_axis, cross(c->normal, c->x_axis)};
        MAT_zero_matrix(frame_matrix);
        frame_matrix[0] = frame_matrix[4] = 1.0;
        // With the frame origin at the centre a circle is simply x^2 + y^2 - r^2 = 0.
        frame_matrix[8] = -c->radius * c->radius;
    } else {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(framing);
        frame = {e->centre, e->x_axis, cross(e->normal, e->x_axis)};
        ICC_ellipse_matrix(frame_matrix, framing, frame);
    }
    ICC_ellipse_matrix(other_matrix, other, frame);
    const double* m1 = framing == conic_1 ? frame_matrix : other_matrix;
    const double* m2 = framing == conic_1 ? other_matrix : frame_matrix;

    double line_1[3], line_2[3];
    if (!ICC_factor_two_matrices(line_1, line_2, m1, m2)) return ICC_conic_undecided;

    int cross_1 = 0, touch_1 = 0, cross_2 = 0, touch_2 = 0;
    double q1[2], q2[2], r1[2], r2[2];
    if (!ICC_line_conics_points(&cross_1, &touch_1, q1, q2, m1, m2, line_1)) return ICC_conic_undecided;
    if (!ICC_line_conics_points(&cross_2, &touch_2, r1, r2, m1, m2, line_2)) return ICC_conic_undecided;

    double found[4][2];
    int n = 0;
    auto add = [&](const double* p) {
        found[n][0] = p[0];
        found[n][1] = p[1];
        ++n;
    };
    if (touch_1 == 1) {
        add(q1);
        // Both lines can be the same tangent, as with a double line; its touching point is then
        // counted once.
        if (touch_2 == 1 && squared_gap_2d(q1, r1) <= RES_linear_squared()) {
            *touches = 1;
            *crossings = cross_2;
            if (cross_2 >= 1) add(r1);
            if (cross_2 == 2) add(r2);
        } else {
            *touches = 1 + touch_2;
            *crossings = cross_2;
            if (touch_2 == 1 || cross_2 >= 1) add(r1);
            if (cross_2 == 2) add(r2);
        }
    } else {
        // The second line's touch goes in ahead of the first line's crossings to keep touching
        // points at the front.
        if (touch_2 == 1) add(r1);
        if (cross_1 >= 1) add(q1);
        if (cross_1 == 2) add(q2);
        if (touch_2 != 1) {
            if (cross_2 >= 1) add(r1);
            if (cross_2 == 2) add(r2);
        }
        *touches = touch_2;
        *crossings = cross_1 + cross_2;
    }
    if (n == 0) return ICC_conic_none;
    for (int i = 0; i < n; ++i) points[i] = frame_point(frame, found[i]);
    return ICC_conic_points;
}

// Since b is built from cross(x_axis, normal), t runs against the positive turn about the normal:
// with x along (1, 0, 0) and normal (0, 0, 1), t = 90 degrees lies on the -y side.
void ICC_conic_vectors(vector* centre, vector* a, vector* b, node* conic)
{
    if (DS_node_type(conic) == CIRCLE_nt) {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(conic);
        *centre = c->centre;
        *a = c->radius * c->x_axis;
        *b = c->radius * cross(c->x_axis, c->normal);
    } else {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(conic);
        *centre = e->centre;
        *a = e->major_radius * e->x_axis;
        *b = e->minor_radius * cross(e->x_axis, e->normal);
    }
}

void ICC_conic_plane_points(vector* nearest, int* count, vector* points, vector centre, vector a, vector b,
                            vector normal, double d)
{
    const double alpha = dot(normal, b), beta = dot(normal, a);
    // Put into the plane equation, the conic gives gamma + beta cos t + alpha sin t = 0, whose
    // varying part has amplitude k.
    const double gamma = dot(normal, centre) + d;
    const double k2 = alpha * alpha + beta * beta;
    const double k = std::sqrt(k2);
    if (k >= RES_relative) {
        // The sign of k is set against gamma, which selects the extreme point towards the plane.
        // That is the nearest point when the plane misses the conic, but not when it cuts it.
        const double signed_k = gamma > 0.0 ? -k : k;
        *nearest = centre + (beta / signed_k) * a + (alpha / signed_k) * b;
    } else {
        *nearest = centre + beta * a + b;
    }
    *count = 0;
    // A conic whose plane is parallel to the cutting plane has no crossing
    // points; in the plane itself the division below would have no value.
    if (k2 <= RES_tiny || k2 - gamma * gamma < 0.0) return;
    // A tangent plane gives s = 0 and two equal points, still counted as two. For a = (5, 0, 0), b
    // = (0, 5, 0), centre at the origin and the plane x = 3, beta = 5, gamma = -3 and s = 4,
    // giving (3, -4, 0) and (3, 4, 0).
    const double s = std::sqrt(k2 - gamma * gamma);
    points[0] = centre + ((alpha * s - gamma * beta) / k2) * a + ((-gamma * alpha - beta * s) / k2) * b;
    points[1] = centre + ((-gamma * beta - alpha * s) / k2) * a + ((beta * s - gamma * alpha) / k2) * b;
    *count = 2;
}
