// Tridiagonal systems of spline interpolation: open and cyclic systems
// against a dense elimination, the storage a small cyclic system takes, and
// the refusal of systems whose pivots would be 0 or not finite.
#include "kernel/solve/mar.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A band system: sub, diag and super per row, m right-hand sides row by row.
struct band_system {
    int n = 0, m = 0;
    std::vector<double> sub, diag, super, rhs;
};

// A random diagonally dominant band, the form spline interpolation makes.
band_system random_band(std::mt19937& random, int n, int m)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    band_system s;
    s.n = n;
    s.m = m;
    for (int k = 0; k < n; ++k) {
        s.sub.push_back(uniform(random));
        s.super.push_back(uniform(random));
        s.diag.push_back(3.0 + uniform(random));
    }
    for (int k = 0; k < n * m; ++k) s.rhs.push_back(10.0 * uniform(random));
    return s;
}

// The band as a dense matrix; with `cyclic` the corner entries wrap round.
std::vector<long double> dense(const band_system& s, bool cyclic)
{
    const int n = s.n;
    std::vector<long double> a(n * n, 0.0L);
    for (int k = 0; k < n; ++k) {
        a[k * n + k] = s.diag[k];
        if (k > 0) a[k * n + k - 1] = s.sub[k];
        if (k < n - 1) a[k * n + k + 1] = s.super[k];
    }
    if (cyclic) {
        a[n - 1] = s.sub[0];
        a[(n - 1) * n] = s.super[n - 1];
    }
    return a;
}

// Gaussian elimination with partial pivoting in long double: the reference.
std::vector<double> dense_solve(std::vector<long double> a, const band_system& s)
{
    const int n = s.n, m = s.m;
    std::vector<long double> b(s.rhs.begin(), s.rhs.end());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (int j = 0; j < n; ++j) std::swap(a[c * n + j], a[p * n + j]);
        for (int j = 0; j < m; ++j) std::swap(b[c * m + j], b[p * m + j]);
        for (int r = c + 1; r < n; ++r) {
            const long double f = a[r * n + c] / a[c * n + c];
            for (int j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
            for (int j = 0; j < m; ++j) b[r * m + j] -= f * b[c * m + j];
        }
    }
    std::vector<double> x(n * m);
    for (int j = 0; j < m; ++j)
        for (int r = n - 1; r >= 0; --r) {
            long double v = b[r * m + j];
            for (int c = r + 1; c < n; ++c) v -= a[r * n + c] * x[c * m + j];
            x[r * m + j] = static_cast<double>(v / a[r * n + r]);
        }
    return x;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

class Tridiagonal : public NodeStore {
protected:
    // The workspace free lists: a block taken from the node store and given
    // back leaves them changed.
    static std::pair<long long, long long> workspace_free_lists()
    {
        long long chunks = 0, units = 0;
        DS__SA_domain_free(DS_domain_workspace, &chunks, &units);
        return {chunks, units};
    }
};

TEST_F(Tridiagonal, OpenAndCyclicSystemsEqualADenseSolve)
{
    std::mt19937 random(1702);
    struct row {
        const char* name;
        bool cyclic;
        int n;
    };
    const row rows[] = {
        {"open n = 1", false, 1},    {"open n = 2", false, 2},    {"open n = 5", false, 5},
        {"open n = 50", false, 50},  {"cyclic n = 3", true, 3},   {"cyclic n = 5", true, 5},
        {"cyclic n = 50", true, 50},
    };
    for (const row& r : rows) {
        for (int m : {1, 3}) {
            band_system s = random_band(random, r.n, m);
            const std::vector<double> expected = dense_solve(dense(s, r.cyclic), s);
            const bool solved = r.cyclic ? solve_cyclic_tridiagonal(s.rhs.data(), s.sub.data(), s.diag.data(),
                                                                    s.super.data(), r.n, m)
                                         : solve_tridiagonal(s.rhs.data(), s.sub.data(), s.diag.data(),
                                                             s.super.data(), r.n, m);
            ASSERT_TRUE(solved) << r.name << ", " << m << " right-hand sides";
            EXPECT_LT(largest_difference(s.rhs, expected), 1e-12) << r.name << ", " << m << " right-hand sides";
        }
    }
    EXPECT_TRUE(DS__tm_chain_empty(0)) << "no work memory is left behind";
}

TEST_F(Tridiagonal, OneUnknownIsOneDivision)
{
    double rhs[2] = {6.0, -3.0}, sub[1] = {7.0}, diag[1] = {2.0}, super[1] = {9.0};
    ASSERT_TRUE(solve_tridiagonal(rhs, sub, diag, super, 1, 2));
    EXPECT_EQ(rhs[0], 3.0);
    EXPECT_EQ(rhs[1], -1.5);
}

TEST_F(Tridiagonal, ASmallCyclicSystemTakesNothingFromTheNodeStore)
{
    std::mt19937 random(36);
    // A cyclic system of 7 rows needs a dense matrix of 49 values: the
    // control case shows that the free lists tell a block taken and given
    // back.
    band_system large = random_band(random, 7, 1);
    auto before = workspace_free_lists();
    ASSERT_TRUE(solve_cyclic_tridiagonal(large.rhs.data(), large.sub.data(), large.diag.data(),
                                         large.super.data(), 7, 1));
    ASSERT_NE(workspace_free_lists(), before) << "the control case must take work memory";

    for (int n = 3; n <= 6; ++n) {
        band_system s = random_band(random, n, 1);
        before = workspace_free_lists();
        ASSERT_TRUE(solve_cyclic_tridiagonal(s.rhs.data(), s.sub.data(), s.diag.data(), s.super.data(), n, 1));
        EXPECT_EQ(workspace_free_lists(), before) << "n = " << n;
    }
}

TEST_F(Tridiagonal, ZeroOrNonFinitePivotsAreRefusedBeforeDividing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        const char* name;
        std::vector<double> sub, diag, super;
    };
    // Division by zero is trapped by the sanitizer build: a refused system
    // must not divide at all.
    const row rows[] = {
        {"first pivot 0", {0, 1, 1}, {0, 2, 2}, {1, 1, 0}},
        {"a pivot that elimination makes 0", {0, 1, 1}, {1, 1, 2}, {1, 1, 0}},
        {"last pivot 0 after elimination", {0, 1, 2}, {2, 2.5, 1}, {1, 1, 0}},
        {"one unknown of 0", {0}, {0}, {0}},
        {"a pivot not a number", {0, 1, 1}, {nan, 2, 2}, {1, 1, 0}},
        {"an infinite pivot", {0, 1, 1}, {2, inf, 2}, {1, 1, 0}},
    };
    for (const row& r : rows) {
        const int n = static_cast<int>(r.diag.size());
        std::vector<double> sub = r.sub, diag = r.diag, super = r.super, rhs(n, 1.0);
        EXPECT_FALSE(solve_tridiagonal(rhs.data(), sub.data(), diag.data(), super.data(), n, 1)) << r.name;
        for (double v : rhs) EXPECT_EQ(v, 1.0) << r.name << ": the right-hand side is left as it was";
    }

    // A singular cyclic system: every row sums to 0.
    const double sub[4] = {-1, -1, -1, -1}, diag[4] = {2, 2, 2, 2}, super[4] = {-1, -1, -1, -1};
    double rhs[4] = {1, 2, 3, 4};
    EXPECT_FALSE(solve_cyclic_tridiagonal(rhs, sub, diag, super, 4, 1));
    EXPECT_EQ(rhs[0], 1.0);
    EXPECT_EQ(rhs[3], 4.0);
    EXPECT_FALSE(solve_cyclic_tridiagonal(rhs, sub, diag, super, 2, 1)) << "corners on the band itself";
}

}  // namespace
