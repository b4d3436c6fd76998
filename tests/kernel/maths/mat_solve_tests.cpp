// Dense linear solvers; systems larger than the stack arrays take their work
// memory from a temporary frame of a running node store.
#include "kernel/maths/mat.h"

#include "kernel/base/err.h"

#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// |A X - B| / (|A| |X| + |B|) in the largest-element norm.
double relative_residual(const std::vector<double>& a, const std::vector<double>& x, const std::vector<double>& b,
                         int n, int m)
{
    // Matrices are stored by rows: a is n x n, while x and b are n x m with one column per
    // right-hand side.
    double residual = 0.0, norm_a = 0.0, norm_x = 0.0, norm_b = 0.0;
    for (double v : a) norm_a = std::max(norm_a, std::fabs(v));
    for (double v : x) norm_x = std::max(norm_x, std::fabs(v));
    for (double v : b) norm_b = std::max(norm_b, std::fabs(v));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            // Starting from -b and adding the products leaves one element of A X - B.
            double sum = -b[i * m + j];
            for (int k = 0; k < n; ++k) sum += a[i * n + k] * x[k * m + j];
            residual = std::max(residual, std::fabs(sum));
        }
    }
    // Dividing by the sizes of the data makes one bound serve systems of different scale. The
    // denominator is zero just when b is zero throughout and so is a or x.
    return residual / (norm_a * norm_x + norm_b);
}

TEST(LinearSystems, RandomWellConditionedSystems)
{
    // A fixed seed repeats the same systems on each run, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const struct {
        // Each of these sizes stays within 36 doubles for A and 6 for B, so the test runs without
        // the node store.
        int n, m;
    } sizes[] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {5, 1}, {6, 1}};
    for (const auto& size : sizes) {
        for (int trial = 0; trial < 20; ++trial) {
            const int n = size.n, m = size.m;
            std::vector<double> a(n * n), b(n * m), x(n * m, 0.0);
            for (double& v : a) v = uniform(random);
            // Entries lie between -1 and 1, so the diagonal becomes at least n - 1, as much as the
            // other entries of its row can add up to. For n = 3 that is 2 against at most 2, which
            // keeps random matrices away from singular ones.
            for (int i = 0; i < n; ++i) a[i * n + i] += n;  // diagonally dominant
            for (double& v : b) v = uniform(random);
            const std::vector<double> a_given = a, b_given = b;
            ASSERT_TRUE(MAT_solve_linear_system(x.data(), a.data(), b.data(), n, m)) << n << "x" << m;
            EXPECT_LT(relative_residual(a, x, b, n, m), 1e-12) << n << "x" << m;
            EXPECT_EQ(a, a_given) << "A is not changed";
            EXPECT_EQ(b, b_given) << "B is not changed";
        }
    }
}

TEST(LinearSystems, TwoByTwo)
{
    // The regular row has determinant 2 * 3 - 1 * 1 = 5 and gives x = (9 - 5) / 5 = 0.8 and y =
    // (10 - 3) / 5 = 1.4. The 1e-40 row is a scaled identity, so it is refused for the size of its
    // determinant, not for its conditioning. In the last row x would be 1e10 / 1e-30 = 1e40.
    const struct {
        const char* name;
        double a[4], b[2];
        bool solved;
        double x[2];
    } cases[] = {
        {"regular", {2, 1, 1, 3}, {3, 5}, true, {0.8, 1.4}},
        {"the two products cancel", {1, 1, 1, 1 + 1e-15}, {1, 1}, false, {}},
        {"determinant 1e-40", {1e-20, 0, 0, 1e-20}, {1, 1}, false, {}},
        {"opposite products do not cancel", {0.25, 0.25, -0.25, 0.25}, {0.5, 0}, true, {1, 1}},
        {"solution beyond 1e36 times the determinant", {1e-30, 0, 0, 1}, {1e10, 1}, false, {}},
    };
    for (const auto& c : cases) {
        double x[2] = {7, 7};
        EXPECT_EQ(MAT_solve_linear_system(x, c.a, c.b, 2, 1), c.solved) << c.name;
        if (c.solved) {
            EXPECT_NEAR(x[0], c.x[0], 1e-15) << c.name;
            EXPECT_NEAR(x[1], c.x[1], 1e-15) << c.name;
        } else {
            EXPECT_EQ(x[0], 7.0) << c.name << ": X is written only when solved";
        }
    }
}

TEST(LinearSystems, SingularSystemsAreRefused)
{
    // In the matrix 1 to 9, the first row plus the third equals twice the second, which shows up
    // at the third pivot. Rounding can leave a tiny remainder there, so a test for exactly zero
    // would not be enough.
    const struct {
        const char* name;
        int n;
        std::vector<double> a;
    } cases[] = {
        {"a zero row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}},
        {"second column twice the first", 3, {1, 2, 0, 2, 4, 1, 3, 6, 5}},
        {"last pivot vanishes", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"n = 1, zero", 1, {0}},
        {"2x2 by elimination", 2, {1, 2, 2, 4}},
    };
    for (const auto& c : cases) {
        std::vector<double> b(c.n * 2, 1.0), x(c.n * 2, 7.0);
        // Two right-hand sides are passed, where the TwoByTwo test passes one, which is how the
        // last row reaches elimination according to its name.
        EXPECT_FALSE(MAT_solve_linear_system(x.data(), c.a.data(), b.data(), c.n, 2)) << c.name;
        EXPECT_EQ(x[0], 7.0) << c.name;
    }
    double x = 7.0;
    const double one = 1.0;
    // An empty system is refused rather than counted as trivially solved, and X stays unwritten.
    EXPECT_FALSE(MAT_solve_linear_system(&x, &one, &one, 0, 1)) << "no variables";
}

TEST(LinearSystems, SmallSystemsExactly)
{
    double x = 0.0;
    const double a = 4.0, b = 2.0;
    ASSERT_TRUE(MAT_solve_linear_system(&x, &a, &b, 1, 1));
    EXPECT_EQ(x, 0.5);

    // Row scales decide the pivot: column 0 pivots on row 1.
    double rows[4] = {1, 1000, 2, 1};
    double rhs[1 * 2] = {1001, 3};
    // Each candidate is divided by the largest entry of its row: 1 / 1000 for row 0 against 2 / 2
    // for row 1, so row 1 is the pivot. The matrix and the right-hand side are changed in place.
    ASSERT_TRUE(MAT_eliminate(rows, rhs, 2, 1));
    EXPECT_EQ(rows[0], 2.0) << "row 1 moved up";
    EXPECT_EQ(rows[1], 1.0);
}

TEST(LeastSquares, AgreesWithTheNormalEquationsSolvedDirectly)
{
    // Three equations in two unknowns that agree exactly at (1, 1), so the best fit has no
    // residual.
    const double a[3 * 2] = {1, 0, 0, 1, 1, 1};
    const double b[3] = {1, 1, 2};
    double x[2] = {0, 0};
    ASSERT_TRUE(MAT_least_squares(x, a, b, 3, 2));
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);

    // A line fit y = p + q t through noisy points, against the closed form.
    const double t[6] = {0, 1, 2, 3, 4, 5};
    const double y[6] = {1.1, 2.9, 5.2, 7.1, 8.8, 11.2};
    double design[6 * 2];
    for (int k = 0; k < 6; ++k) {
        // Each design row is (1, t), which makes fit[0] the intercept p and fit[1] the slope q.
        design[2 * k] = 1.0;
        design[2 * k + 1] = t[k];
    }
    double fit[2];
    ASSERT_TRUE(MAT_least_squares(fit, design, y, 6, 2));
    double st = 0, sy = 0, stt = 0, sty = 0;
    for (int k = 0; k < 6; ++k) {
        st += t[k];
        sy += y[k];
        stt += t[k] * t[k];
        sty += t[k] * y[k];
    }
    // With st = 15, sy = 36.3, stt = 55 and sty = 125.8, the slope is 210.3 / 105, about 2.003,
    // and the intercept about 1.043.
    const double slope = (6 * sty - st * sy) / (6 * stt - st * st);
    const double intercept = (sy - slope * st) / 6;
    EXPECT_NEAR(fit[0], intercept, 1e-12);
    EXPECT_NEAR(fit[1], slope, 1e-12);

    // Six unknowns, random rows: the solution of A x = A x_true is x_true.
    std::mt19937 random(99);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // Six is the largest number of unknowns accepted; the next test has seven refused.
    const int rows = 10, n = 6;
    std::vector<double> big(rows * n), truth(n), rhs(rows, 0.0), solution(n);
    for (double& v : big) v = uniform(random);
    for (double& v : truth) v = uniform(random);
    for (int i = 0; i < rows; ++i) {
        // The right-hand side is computed from the chosen solution, so the overdetermined system
        // is consistent up to rounding and the fit must return that solution.
        for (int j = 0; j < n; ++j) rhs[i] += big[i * n + j] * truth[j];
    }
    ASSERT_TRUE(MAT_least_squares(solution.data(), big.data(), rhs.data(), rows, n));
    for (int j = 0; j < n; ++j) EXPECT_NEAR(solution[j], truth[j], 1e-10);
}

TEST(LeastSquares, RefusesWhatItCannotSolve)
{
    double x[7] = {7, 7, 7, 7, 7, 7, 7};
    // The second column is twice the first, so infinitely many x fit equally well and there is no
    // single answer to return.
    const double dependent[3 * 2] = {1, 2, 2, 4, 3, 6};
    const double b[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(MAT_least_squares(x, dependent, b, 3, 2)) << "dependent columns";
    EXPECT_EQ(x[0], 7.0);

    // An identity matrix is as easy to solve as a system can be, so a refusal can come just from
    // the number of unknowns.
    std::vector<double> seven(7 * 7, 0.0);
    for (int k = 0; k < 7; ++k) seven[k * 7 + k] = 1.0;
    EXPECT_FALSE(MAT_least_squares(x, seven.data(), b, 7, 7)) << "more than six unknowns";
    EXPECT_FALSE(MAT_least_squares(x, seven.data(), b, 7, 0)) << "no unknowns";
}

TEST(Cholesky, RefusesMatricesThatAreNotPositiveDefinite)
{
    // The second pivot is what remains after the first column is removed: 3 - 1 = 2 for the first
    // row, 1 - 4 = -3 for the indefinite one and 1 - 1 = 0 for the singular one.
    const struct {
        const char* name;
        std::vector<double> n;
        bool factorised;
    } cases[] = {
        {"positive definite", {4, 2, 2, 3}, true},
        {"indefinite: negative pivot", {1, 2, 2, 1}, false},
        {"negative first pivot", {-4, 0, 0, 1}, false},
        {"singular: pivot cancels", {1, 1, 1, 1}, false},
        {"zero matrix", {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        // The factorisation overwrites its matrix, so it works on a copy of the table's entry.
        std::vector<double> m = c.n;
        EXPECT_EQ(MAT_cholesky(m.data(), 2), c.factorised) << c.name;
    }
    std::vector<double> m = {4, 2, 2, 3};
    ASSERT_TRUE(MAT_cholesky(m.data(), 2));
    // The factor comes from sqrt(4) = 2, then 2 / 2 = 1, then sqrt(3 - 1 * 1) = sqrt(2).
    EXPECT_DOUBLE_EQ(m[0], 2.0);
    EXPECT_DOUBLE_EQ(m[1], 1.0);
    EXPECT_DOUBLE_EQ(m[2], 1.0) << "both triangles hold the factor";
    EXPECT_DOUBLE_EQ(m[3], std::sqrt(2.0));
}

// Systems whose work arrays do not fit the stack (A beyond 36 doubles, B
// beyond 6, scales beyond 6) solved with work memory of the node store.
class LargeLinearSystems : public NodeStore {
protected:
    // Temporary data of the calling thread: workspace blocks, temporary
    // nodes and marks (marks count among the store's system blocks).
    static std::pair<int, int> temporary_counts()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return {s.temporary_blocks, s.system_blocks};
    }

    // A random diagonally dominant n x n system with m right-hand sides.
    static void random_system(std::mt19937& random, int n, int m, std::vector<double>& a, std::vector<double>& b)
    {
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        // Both vectors are resized and cleared here, so a caller may pass empty or used ones.
        a.assign(n * n, 0.0);
        b.assign(n * m, 0.0);
        for (double& v : a) v = uniform(random);
        for (int i = 0; i < n; ++i) a[i * n + i] += n;
        for (double& v : b) v = uniform(random);
    }
};

TEST_F(LargeLinearSystems, RandomWellConditionedSystemsBeyondTheStackArrays)
{
    std::mt19937 random(4242);
    const struct {
        // The sizes overflow different stack arrays. 8 x 3 exceeds A, B and the scales, while 6 x
        // 2 and 3 x 3 exceed B alone with 12 and 9 doubles.
        int n, m;
    } sizes[] = {{8, 3}, {7, 1}, {6, 2}, {3, 3}, {12, 2}, {20, 5}};
    const auto before = temporary_counts();
    for (const auto& size : sizes) {
        for (int trial = 0; trial < 20; ++trial) {
            const int n = size.n, m = size.m;
            std::vector<double> a, b, x(n * m, 0.0);
            random_system(random, n, m, a, b);
            const std::vector<double> a_given = a, b_given = b;
            ASSERT_TRUE(MAT_solve_linear_system(x.data(), a.data(), b.data(), n, m)) << n << "x" << m;
            EXPECT_LT(relative_residual(a, x, b, n, m), 1e-12) << n << "x" << m;
            EXPECT_EQ(a, a_given) << "A is not changed";
            EXPECT_EQ(b, b_given) << "B is not changed";
            // Counting after each solve, rather than once at the end, ties a frame left behind to
            // the size that caused it. The pair covers a leftover block as well as a leftover
            // mark.
            EXPECT_EQ(temporary_counts(), before) << n << "x" << m << ": the work frame is cleared";
        }
    }
    EXPECT_TRUE(DS__tm_chain_empty(0));
}

TEST_F(LargeLinearSystems, EliminationWithScalesBeyondTheStack)
{
    // Seven rows: the row scales take work memory. The upper triangle with
    // the changed right-hand side gives the solution by back substitution.
    std::mt19937 random(7);
    std::vector<double> a, b;
    random_system(random, 7, 1, a, b);
    // Elimination works in place, so it gets copies; the residual below needs the original A and
    // B.
    std::vector<double> u = a, c = b, x(7, 0.0);
    ASSERT_TRUE(MAT_eliminate(u.data(), c.data(), 7, 1));
    for (int i = 1; i < 7; ++i)
        for (int j = 0; j < i; ++j) EXPECT_NEAR(u[i * 7 + j], 0.0, 1e-15) << "below the diagonal " << i << ", " << j;
    MAT_back_substitute(x.data(), u.data(), c.data(), 7, 1);
    // Measuring against the original system shows that row exchanges and eliminations were applied
    // alike to the matrix and its right-hand side.
    EXPECT_LT(relative_residual(a, x, b, 7, 1), 1e-12);
    EXPECT_TRUE(DS__tm_chain_empty(0)) << "the scales' frame is cleared";
}

TEST_F(LargeLinearSystems, SingularLargeSystemsAreRefusedAndTheirFrameCleared)
{
    std::mt19937 random(11);
    std::vector<double> a, b;
    random_system(random, 8, 3, a, b);
    // The dependence lies between two ordinary rows, so it has to be discovered by eliminating,
    // after work memory has been taken. The early return must still clear that frame.
    for (int j = 0; j < 8; ++j) a[5 * 8 + j] = 2.0 * a[2 * 8 + j];  // row 5 twice row 2
    std::vector<double> x(8 * 3, 7.0);
    EXPECT_FALSE(MAT_solve_linear_system(x.data(), a.data(), b.data(), 8, 3));
    for (double v : x) EXPECT_EQ(v, 7.0) << "X is written only when solved";

    // Row 5 is still twice row 2, so the second system is singular in two ways. The chain check at
    // the end covers both refusals.
    for (int j = 0; j < 8; ++j) a[3 * 8 + j] = 0.0;  // a zero row
    EXPECT_FALSE(MAT_solve_linear_system(x.data(), a.data(), b.data(), 8, 3));
    EXPECT_TRUE(DS__tm_chain_empty(0));
}

TEST_F(LargeLinearSystems, SystemsPastWhatOneBlockMayHoldAreRefusedUnread)
{
    // n x n and n x m doubles past the store's largest block: in 32 bits
    // 46341^2 wraps negative, 20000^2 doubles and 3e8 doubles wrap in bytes.
    struct {
        // The sizes pass the limit at different steps. 46341 squared is 2,147,488,281, already
        // past an int. 20000 squared is 400,000,000 and fits, but needs 3.2e9 bytes. For 3 x
        // 200,000,000, the 4.8e9 bytes would wrap in 32 bits to 505,032,704, a plausible positive
        // size, so a check for negative sizes would miss it.
        int n, m;
    } const cases[] = {{46341, 1}, {20000, 1}, {1, 300000000}, {3, 200000000}};
    const double a[1] = {1.0}, b[1] = {1.0};  // never read: the sizes are refused first
    const auto before = temporary_counts();
    for (const auto& c : cases) {
        double x[1] = {7.0};
        // A refusal gives 0 and a raised report gives -1, so the two can be told apart. The arrays
        // hold one double each, so the sizes must be rejected before an element is read or
        // written.
        const int answer = ERR_protect([&] { return MAT_solve_linear_system(x, a, b, c.n, c.m) ? 1 : 0; },
                                       [](const ERR_record&) { return -1; });
        EXPECT_EQ(answer, 0) << "n " << c.n << " m " << c.m << ": false, with no report";
        EXPECT_EQ(x[0], 7.0);
        EXPECT_EQ(temporary_counts(), before) << "n " << c.n << " m " << c.m;
    }
    EXPECT_TRUE(DS__tm_chain_empty(0));
}

TEST_F(LargeLinearSystems, TheCallersFrameAndBlocksSurviveASolve)
{
    node* outer = DS_temp_mark();
    ASSERT_NE(outer, nullptr);
    // The block is taken after the outer mark, so it belongs to the caller's frame, which the
    // solver's own clearing must not reach.
    auto* kept = static_cast<double*>(DS_alloc(4 * static_cast<int>(sizeof(double)), 2, nullptr));
    ASSERT_NE(kept, nullptr);
    // Multiples of 0.5 are exact in binary, so the later comparison can ask for equality.
    for (int i = 0; i < 4; ++i) kept[i] = 0.5 * i;
    // Counted with the caller's mark and block in place: a lower count afterwards would mean the
    // solver cleared too much, a higher one that it left something behind.
    const auto before = temporary_counts();

    std::mt19937 random(3);
    std::vector<double> a, b, x(8 * 3, 0.0);
    // At 8 x 3 the solver needs its own temporary frame, nested inside the outer one.
    random_system(random, 8, 3, a, b);
    ASSERT_TRUE(MAT_solve_linear_system(x.data(), a.data(), b.data(), 8, 3));
    EXPECT_LT(relative_residual(a, x, b, 8, 3), 1e-12);

    EXPECT_EQ(temporary_counts(), before) << "only the solver's own frame went";
    EXPECT_TRUE(DS__fr_validate(DS__header_of(outer), 7)) << "the caller's mark is still a mark";
    EXPECT_TRUE(DS_validate(kept, WORKSPACE_nt));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(kept[i], 0.5 * i);
    // The outer frame is cleared last, since the checks above still read its mark and block. Until
    // then the temporary chain is not empty.
    DS_temp_clear(outer);
    EXPECT_TRUE(DS__tm_chain_empty(0));
}

}  // namespace
