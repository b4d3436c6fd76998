// Closed-form real roots of quadratics, cubics and quartics.
//
// Each solver first decides whether a small leading coefficient really makes
// the polynomial one of lower degree, scales the coefficients so that the
// numbers stay near 1, takes the numerically stable form of each formula, and
// treats near-zero discriminants and near-cancelling sums as exact zeros by
// `RES_relative`. Cubic and quartic roots are polished by Newton steps on the
// unscaled polynomial.
//
// Invariants: every entry of the roots array that holds no root holds
// NULL_DOUBLE; nothing here reports or keeps state.
#include "kernel/maths/mat.h"

#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double one_third = 0.3333333333333333;
constexpr double one_sixth = 0.16666666666666666;
constexpr double root_three = 1.7320508075688772;

// The real cube root with the sign of x (negative for x <= 0).
double signed_cube_root(double x)
{
    const double r = AGA_exponent(std::fabs(x), one_third);
    return x <= 0.0 ? -r : r;
}

// The real roots of x^2 + 2 X x + U, as -(X - k) s and -(X + k) s with
// k = sqrt(X^2 - U), each set to exactly 0 when its two terms cancel.
// Appends them to roots from index `count`; returns the new count.
int quadratic_factor_roots(double* roots, int count, double X, double U, double s)
{
    const double x2 = X * X;
    const double disc = RES_equal_relative(x2, U) ? 0.0 : x2 - U;
    if (disc < 0.0) return count;
    const double k = AGA_sqrt(disc);
    roots[count] = RES_equal_relative(k, X) ? 0.0 : -(X - k) * s;
    roots[count + 1] = RES_equal_relative(k, -X) ? 0.0 : -(X + k) * s;
    return count + 2;
}

}  // namespace

int MAT_quadratic_roots(double* roots, double a, double b, double c)
{
    roots[0] = NULL_DOUBLE;
    roots[1] = NULL_DOUBLE;
    const bool quadratic = a != 0.0 && (std::fabs(a) >= 1.0 || (std::fabs(b) <= std::fabs(a) * RES_large &&
                                                                 std::fabs(c) <= std::fabs(a) * RES_huge * 0.25));
    if (!quadratic) {
        if (b != 0.0 && (std::fabs(b) >= 1.0 || std::fabs(c) <= std::fabs(b) * RES_huge)) {
            roots[0] = -c / b;
            return MAT_linear_root;
        }
        return c == 0.0 ? MAT_every_root : MAT_no_root;
    }
    const double B = b / a;
    const double C = c / a;
    const double t = B * B;
    const double m = 4.0 * C;
    const double disc = RES_equal_relative(t, m) ? 0.0 : t - m;
    if (disc < 0.0) return MAT_no_real_root;

    double s = AGA_sqrt(disc);
    if (B < 0.0) s = -s;
    if (RES_equal_relative(-B, s)) {
        roots[0] = 0.0;
        roots[1] = 0.0;
        return MAT_two_roots;
    }
    // q = B + s adds numbers of one sign, so neither root loses digits.
    const double q = B + s;
    roots[0] = -2.0 * C / q;
    roots[1] = -q / 2.0;
    return MAT_two_roots;
}

double MAT_cubic_polish(double x, double a, double b, double c)
{
    for (int step = 0; step < 3; ++step) {
        if (std::fabs(x) >= RES_tera) break;
        const double f = x * (x * (a + x) + b) + c;
        const double slope = b + x * (3.0 * x + 2.0 * a);
        if (std::fabs(slope) <= 1.0 && std::fabs(f) >= std::fabs(slope) * RES_huge) break;
        const double next = x - f / slope;
        const double f_next = next * (next * (a + next) + b) + c;
        if (std::fabs(f_next) >= std::fabs(f)) break;
        x = next;
    }
    return x;
}

int MAT_cubic_roots(double* roots, double a, double b, double c)
{
    roots[0] = roots[1] = roots[2] = NULL_DOUBLE;

    // Scale x = s y so that the coefficients of y stay near 1.
    double s = std::fabs(a) / 3.0;
    if (std::fabs(b) / 3.0 > s * s) s = AGA_sqrt(std::fabs(b) / 3.0);
    if (s < RES_tera && s * s * s < std::fabs(c)) s = signed_cube_root(c);

    double A = a / 3.0;
    double B = b / 3.0;
    double C = c / 3.0;
    if (s != 0.0) {
        A = a / 3.0 / s;
        B = b / 3.0 / (s * s);
        C = c / 3.0 / s / (s * s);
    }
    // y^3 + 3A y^2 + 3B y + 3C, depressed by y = z - A.
    const double T = A * A;
    const double q = (A * B - C) * 1.5 - T * A;
    const double p = B - T;
    const double D = q * q + p * p * p;

    if (std::fabs(q) <= RES_relative && std::fabs(p) <= RES_relative) {
        roots[0] = roots[1] = roots[2] = -A * s;
        return 3;
    }
    if (std::fabs(D) <= RES_relative) {
        const double G = signed_cube_root(q);
        roots[0] = MAT_cubic_polish((2.0 * G - A) * s, a, b, c);
        roots[1] = roots[2] = -(G + A) * s;
        return 3;
    }
    if (-q * q <= p * p * p) {
        const double G = AGA_sqrt(D);
        roots[0] = MAT_cubic_polish((signed_cube_root(q - G) + signed_cube_root(q + G) - A) * s, a, b, c);
        return 1;
    }
    // Three distinct real roots.
    const double theta = std::atan2(AGA_sqrt(-D), q) / 3.0;
    const double G = AGA_exponent(q * q - D, one_sixth);
    const double H = G * std::cos(theta);
    const double K = G * std::sin(theta) * root_three;
    const double r0 = (2.0 * H - A) * s;
    const double r1 = (K - H - A) * s;
    const double r2 = r1 - 2.0 * K * s;
    roots[0] = MAT_cubic_polish(r0, a, b, c);
    roots[1] = MAT_cubic_polish(r1, a, b, c);
    roots[2] = MAT_cubic_polish(r2, a, b, c);
    return 3;
}

int MAT_quartic_roots(double* roots, double a, double b, double c, double d)
{
    roots[0] = roots[1] = roots[2] = roots[3] = NULL_DOUBLE;
    const double a0 = a, b0 = b, c0 = c, d0 = d;

    double s = std::fabs(a) / 4.0;
    if (std::fabs(b) * one_sixth > s * s) s = AGA_sqrt(std::fabs(b) * one_sixth);
    if (s < RES_tera && s * s * s < std::fabs(c) * 0.25) s = signed_cube_root(c / 4.0);
    if (s < RES_giga && s * s * s * s < std::fabs(d)) s = AGA_sqrt(AGA_sqrt(std::fabs(d)));
    if (s != 0.0) {
        const double s2 = s * s;
        a = a / s;
        b = b / s2;
        c = c / (s2 * s);
        d = d / (s2 * s2);
    }
    const double h = a / 2.0;

    // The resolvent cubic; each of its roots y splits the quartic into two
    // quadratic factors.
    double ys[3];
    const int n = MAT_cubic_roots(ys, -b, a * c - 4.0 * d, 4.0 * b * d - a * a * d - c * c);
    double R[3];
    double P[3];
    for (int j = 0; j < n; ++j) {
        R[j] = ys[j] * ys[j] / 4.0 - d;
        P[j] = h * h + ys[j] - b;
        if (std::fabs(R[j]) <= RES_relative) R[j] = 0.0;
        if (std::fabs(P[j]) <= RES_relative) P[j] = 0.0;
    }
    int chosen = -1;
    for (int j = 0; j < n && chosen < 0; ++j) {
        if (R[j] >= 0.0 && P[j] >= 0.0) chosen = j;
    }
    if (chosen < 0) {
        double best = 0.0;
        for (int j = 0; j < n; ++j) {
            const double worst = std::min({0.0, R[j], P[j]});
            if (chosen < 0 || worst > best) {
                chosen = j;
                best = worst;
            }
        }
    }
    const double y = ys[chosen];
    const double r = R[chosen] > RES_relative ? AGA_sqrt(R[chosen]) : 0.0;
    const double p = P[chosen] > RES_relative ? AGA_sqrt(P[chosen]) : 0.0;
    const double U = y * h >= c ? y / 2.0 + r : y / 2.0 - r;
    const double X = (p + h) / 2.0;

    int count = quadratic_factor_roots(roots, 0, X, U, s);
    count = quadratic_factor_roots(roots, count, h - X, y - U, s);

    for (int k = 0; k < count; ++k) {
        const double x = roots[k];
        if (!(std::fabs(x) < RES_giga)) continue;
        const double slope = c0 + x * (x * (4.0 * x + 3.0 * a0) + 2.0 * b0);
        if (std::fabs(slope) > 1e-6 * std::fabs(s)) {
            roots[k] = (x * (x * (b0 + x * (3.0 * x + 2.0 * a0))) - d0) / slope;
        }
    }
    return count;
}
