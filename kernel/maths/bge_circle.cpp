// Recognition of circular arcs in rational Bezier spans: closed-form tests
// for the quadratic and cubic forms the kernel writes itself, and for orders
// 5 to 10 a circle through three points checked against the whole rational
// polynomial.
//
// Every test answers 0 (circular: centre, normal and radius set) or 1 (not
// circular: all three null). Nothing is reported and nothing allocated.
// Spans with a weight that is not positive are never circular here, so no
// test divides by a zero weight or takes a root of a negative product.
#include "kernel/maths/bge.h"

#include "kernel/facet/ren.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector small_as_zero(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0;
    if (std::fabs(v.y) < RES_small) v.y = 0;
    if (std::fabs(v.z) < RES_small) v.z = 0;
    return v;
}

vector cartesian(const double* p) { return {p[0] / p[3], p[1] / p[3], p[2] / p[3]}; }

bool parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

// The mid-point of the closest points of two lines, when they are not
// parallel and meet within the linear resolution.
bool meeting_point(vector* out, vector root1, vector dir1, vector root2, vector dir2)
{
    vector a, b;
    if (!MAT_closest_points_on_lines(a, b, root1, dir1, root2, dir2)) return false;
    const vector gap = small_as_zero(a - b);
    if (length_of(gap) > RES_linear()) return false;
    *out = 0.5 * (a + b);
    return true;
}

int quadratic_test(vector* centre, vector* normal, double* radius, const double* points)
{
    const vector p0 = cartesian(points), p1 = cartesian(points + 4), p2 = cartesian(points + 8);
    const double w0 = points[3], w1 = points[7], w2 = points[11];
    const vector d1 = small_as_zero(p1 - p0), d2 = small_as_zero(p2 - p1);
    const vector n = small_as_zero(cross(d1, d2));
    if (dot(n, n) <= dot(d1, d1) * dot(d2, d2) * RES_angular_squared()) return 1;
    if (std::fabs(length_of(d1) - length_of(d2)) > RES_linear()) return 1;
    const vector N = MAT_normalise_scaled(n);
    vector c;
    if (!meeting_point(&c, p0, MAT_normalise_scaled(cross(N, d1)), p2, MAT_normalise_scaled(cross(N, d2))))
        return 1;
    const double r0 = length_of(p0 - c), r2 = length_of(p2 - c);
    const double limit = RES_ten_size();
    if (r0 > limit || r2 > limit || std::fabs(r0 - r2) > RES_linear()) return 1;
    const double k = w1 / std::sqrt(w0 * w2);
    const vector m = (1.0 / (1.0 + k)) * (0.5 * (p0 + p2) + k * p1);
    const double rm = length_of(m - c);
    if (rm > limit || std::fabs(rm - r0) > RES_linear() || std::fabs(rm - r2) > RES_linear()) return 1;
    *centre = c;
    *normal = N;
    *radius = (r0 + r2 + rm) / 3.0;
    return 0;
}

int cubic_test(vector* centre, vector* normal, double* radius, const double* points)
{
    const vector p0 = cartesian(points), p1 = cartesian(points + 4), p2 = cartesian(points + 8),
                 p3 = cartesian(points + 12);
    const double w0 = points[3], w1 = points[7], w2 = points[11], w3 = points[15];
    // Standard weights by the real power 1/3 (the weights are positive here).
    const double W1 = w1 / AGA_exponent(w0 * w0 * w3, 1.0 / 3.0);
    const double W2 = w2 / AGA_exponent(w0 * w3 * w3, 1.0 / 3.0);
    const double inner[8] = {W1 * p1.x, W1 * p1.y, W1 * p1.z, W1, W2 * p2.x, W2 * p2.y, W2 * p2.z, W2};
    if (!REN_weights_equal(inner, 2)) return 1;
    const vector t0 = small_as_zero(p1 - p0), t3 = small_as_zero(p3 - p2);
    const double l0 = length_of(t0), l3 = length_of(t3);
    if (std::fabs(l0 - l3) > RES_linear() || l0 == 0.0) return 1;
    // The start tangent must lead toward the far end: inner points mirrored
    // behind the ends give the same lines and angles but no arc.
    if (dot(t0, p3 - p0) < -RES_linear() * l0) return 1;
    vector c, N;
    double r;
    if (parallel(t0, t3)) {
        const vector chord = MAT_normalise_scaled(p3 - p0);
        if (std::fabs(dot(t0, chord)) > RES_linear()) return 1;
        c = 0.5 * (p0 + p3);
        r = 0.5 * length_of(p3 - p0);
        N = MAT_normalise_scaled(cross(t0, p2 - p1));
    } else {
        N = MAT_normalise_scaled(cross(t0, t3));
        if (!meeting_point(&c, p0, MAT_normalise_scaled(cross(t0, N)), p3, MAT_normalise_scaled(cross(t3, N))))
            return 1;
        const double r0 = length_of(p0 - c), r3 = length_of(p3 - c);
        if (std::fabs(r0 - r3) > RES_linear()) return 1;
        r = 0.5 * (r0 + r3);
    }
    const double e = dot(MAT_normalise_scaled(t0), MAT_normalise_scaled(t3));
    double cos_half, sin_half;
    if (std::fabs(1 - e) <= RES_linear()) {
        cos_half = 1, sin_half = 0;
    } else if (std::fabs(e + 1) <= RES_linear()) {
        cos_half = 0, sin_half = 1;
    } else {
        cos_half = std::sqrt((e + 1) / 2), sin_half = std::sqrt((1 - e) / 2);
    }
    const double g = (2 * cos_half + 1) / 3;
    if (std::fabs(g - W1) > RES_angular() || std::fabs(g - W2) > RES_angular()) return 1;
    const double factor = 2 * sin_half * r / (3 * 0.5 * (l0 + l3));
    if (std::fabs(factor - g) > RES_linear()) return 1;
    *centre = c;
    *normal = N;
    *radius = r;
    return 0;
}

// Horner evaluation of the numerator and weight power forms at t.
vector power_point(const vector* N, const double* w, int n, double t)
{
    vector num = N[n];
    double den = w[n];
    for (int k = n - 1; k >= 0; --k) {
        num = t * num + N[k];
        den = t * den + w[k];
    }
    return (1.0 / den) * num;
}

int general_test(vector* centre, vector* normal, double* radius, int order, const double* points)
{
    const int n = order - 1;
    const double* binomials = BCU_binomial_table(BCU_binomials_get, n);
    double matrix[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(matrix, n, 0.0, 1.0, false, binomials);
    vector N[BGE_power_matrix_size];
    double w[BGE_power_matrix_size];
    for (int i = 0; i <= n; ++i) {
        N[i] = {0, 0, 0};
        w[i] = 0;
        for (int j = 0; j <= n; ++j) {
            const double f = matrix[i][j] * binomials[n * (n + 1) / 2 + j];
            const double* p = points + 4 * j;
            N[i] = N[i] + f * vector{p[0], p[1], p[2]};
            w[i] += f * p[3];
        }
    }
    vector start = power_point(N, w, n, 0.0), middle = power_point(N, w, n, 0.5), end = power_point(N, w, n, 1.0);
    if (length_of(end - start) <= RES_linear()) {
        middle = power_point(N, w, n, 0.25);
        end = power_point(N, w, n, 0.5);
    }
    const vector a = MAT_normalise_scaled(middle - start), b = MAT_normalise_scaled(end - middle);
    if (length_of(cross(a, b)) <= RES_linear()) return 1;
    const vector nrm = MAT_normalise_scaled(cross(a, b));
    const double A[9] = {a.x, a.y, a.z, b.x, b.y, b.z, nrm.x, nrm.y, nrm.z};
    const double B[3] = {dot(a, 0.5 * (start + middle)), dot(b, 0.5 * (middle + end)), dot(nrm, start)};
    double x[3];
    if (!MAT_solve_linear_system(x, A, B, 3, 1)) return 1;
    const vector c{x[0], x[1], x[2]};
    const double r = length_of(c - start);
    double coefficients[2 * BGE_power_matrix_size - 1] = {};
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            coefficients[i + j] += dot(N[i] - w[i] * c, N[j] - w[j] * c) - w[i] * w[j] * r * r;
    double sum = 0;
    for (int k = 0; k <= 2 * n; ++k) sum += std::fabs(coefficients[k]);
    if (100 * sum > RES_linear()) return 1;
    *centre = c;
    *normal = nrm;
    *radius = r;
    return 0;
}

} // namespace

int BGE_circle_of_span(vector* centre, vector* normal, double* radius, int order, const double* points)
{
    *centre = null_vector;
    *normal = null_vector;
    *radius = NULL_DOUBLE;
    if (order < 3 || order > 10) return 1;
    for (int k = 0; k < order; ++k)
        if (!(points[4 * k + 3] > 0.0)) return 1;
    vector c, n;
    double r = 0;
    int result;
    if (order == 3)
        result = quadratic_test(&c, &n, &r, points);
    else if (order == 4)
        result = cubic_test(&c, &n, &r, points);
    else
        result = general_test(&c, &n, &r, order, points);
    if (result != 0 || r > RES_ten_size()) return 1;
    *centre = c;
    *normal = n;
    *radius = r;
    return 0;
}
