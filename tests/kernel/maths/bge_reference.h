// An independent reference for the B-spline tests: Cox-de Boor basis
// functions over the expanded knot vector, their derivatives by the
// recursive derivative formula, tensor products and the Leibniz rule for
// rational forms. Slow and plain on purpose.
#pragma once

#include "kernel/maths/vec.h"
#include "tests/kernel/maths/bge_test_data.h"

#include <vector>

namespace bge_reference {

inline std::vector<double> expand(const bge_test_knots& k)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < k.knots.size(); ++i)
        for (int c = 0; c < k.mults[i]; ++c) out.push_back(k.knots[i]);
    return out;
}

// The d-th derivative of N(i, p) at t; at a knot the right limit when
// `from_right`, else the left limit.
inline double basis(const std::vector<double>& x, int i, int p, double t, int d, bool from_right)
{
    if (d > p) return 0.0;
    if (p == 0) {
        const bool inside = from_right ? (x[i] <= t && t < x[i + 1]) : (x[i] < t && t <= x[i + 1]);
        return inside ? 1.0 : 0.0;
    }
    double value = 0.0;
    const double a = x[i + p] - x[i];
    const double b = x[i + p + 1] - x[i + 1];
    if (d == 0) {
        if (a > 0) value += (t - x[i]) / a * basis(x, i, p - 1, t, 0, from_right);
        if (b > 0) value += (x[i + p + 1] - t) / b * basis(x, i + 1, p - 1, t, 0, from_right);
    } else {
        if (a > 0) value += p / a * basis(x, i, p - 1, t, d - 1, from_right);
        if (b > 0) value -= p / b * basis(x, i + 1, p - 1, t, d - 1, from_right);
    }
    return value;
}

inline double binomial(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Derivatives 0 to n of a curve, `dim` coordinates per output (the
// homogeneous ones projected when rational).
inline std::vector<std::vector<double>> curve(int p, int vertex_dim, bool rational, const bge_test_knots& k,
                                              const std::vector<double>& vertices, double t, bool from_right, int n)
{
    const std::vector<double> x = expand(k);
    const int count = static_cast<int>(vertices.size()) / vertex_dim;
    std::vector<std::vector<double>> h(n + 1, std::vector<double>(vertex_dim, 0.0));
    for (int d = 0; d <= n; ++d)
        for (int i = 0; i < count; ++i) {
            const double b = basis(x, i, p, t, d, from_right);
            for (int c = 0; c < vertex_dim; ++c) h[d][c] += b * vertices[i * vertex_dim + c];
        }
    if (!rational) return h;
    const int sd = vertex_dim - 1;
    std::vector<std::vector<double>> out(n + 1, std::vector<double>(sd, 0.0));
    // w C = A, differentiated k times by Leibniz, solved for C(k).
    for (int d = 0; d <= n; ++d)
        for (int c = 0; c < sd; ++c) {
            double v = h[d][c];
            for (int i = 1; i <= d; ++i) v -= binomial(d, i) * h[i][sd] * out[d - i][c];
            out[d][c] = v / h[0][sd];
        }
    return out;
}

// Derivative (i, j) of a surface for i <= n_u, j <= n_v, indexed [j][i].
inline std::vector<std::vector<std::vector<double>>> surface(int pu, int pv, int vertex_dim, bool rational,
                                                             const bge_test_knots& ku, const bge_test_knots& kv,
                                                             const std::vector<double>& vertices, double u, double v,
                                                             bool u_right, bool v_right, int n_u, int n_v)
{
    const std::vector<double> xu = expand(ku);
    const std::vector<double> xv = expand(kv);
    const int nu = static_cast<int>(xu.size()) - pu - 1;
    const int nv = static_cast<int>(xv.size()) - pv - 1;
    std::vector<std::vector<std::vector<double>>> h(
        n_v + 1, std::vector<std::vector<double>>(n_u + 1, std::vector<double>(vertex_dim, 0.0)));
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= n_u; ++i)
            for (int a = 0; a < nu; ++a) {
                const double bu = basis(xu, a, pu, u, i, u_right);
                if (bu == 0.0) continue;
                for (int b = 0; b < nv; ++b) {
                    const double bv = basis(xv, b, pv, v, j, v_right);
                    for (int c = 0; c < vertex_dim; ++c)
                        h[j][i][c] += bu * bv * vertices[(a * nv + b) * vertex_dim + c];
                }
            }
    if (!rational) return h;
    const int sd = vertex_dim - 1;
    std::vector<std::vector<std::vector<double>>> out(
        n_v + 1, std::vector<std::vector<double>>(n_u + 1, std::vector<double>(sd, 0.0)));
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= n_u; ++i)
            for (int c = 0; c < sd; ++c) {
                double value = h[j][i][c];
                for (int l = 0; l <= j; ++l)
                    for (int k = 0; k <= i; ++k)
                        if (k + l > 0) value -= binomial(i, k) * binomial(j, l) * h[l][k][sd] * out[j - l][i - k][c];
                out[j][i][c] = value / h[0][0][sd];
            }
    return out;
}

// The point at t of a clamped non-rational B-spline of 3-d vertices over the
// expanded knot vector, by de Boor on the span holding t; outside the
// knots' range the first or last polynomial continued.
inline vector de_boor_point(const std::vector<double>& knots, const std::vector<double>& vertices, int order, double t)
{
    const int n = static_cast<int>(knots.size());
    int span = order - 1;
    while (span + 1 < n - order && knots[span + 1] <= t) ++span;
    std::vector<vector> d(static_cast<std::size_t>(order));
    for (int j = 0; j < order; ++j) {
        const int i = span - order + 1 + j;
        d[j] = vector{vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]};
    }
    for (int r = 1; r < order; ++r)
        for (int j = order - 1; j >= r; --j) {
            const int i = span - order + 1 + j;
            const double a = (t - knots[i]) / (knots[i + order - r] - knots[i]);
            d[j] = (1 - a) * d[j - 1] + a * d[j];
        }
    return d[order - 1];
}

}  // namespace bge_reference
