// Real roots of quadratics, cubics and quartics against closed forms.
#include "kernel/maths/mat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The non-null entries, sorted.
std::vector<double> found(const double* roots, int n)
{
    // Order and the position of null entries are dropped, while repeated roots are kept, so a
    // double root must be present twice to match.
    std::vector<double> r;
    for (int k = 0; k < n; ++k) {
        if (roots[k] != NULL_DOUBLE) r.push_back(roots[k]);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// The expected roots are taken by value so that they can be sorted. The fatal size check guards
// the indexing in the loop, but it leaves just this helper; the calling test carries on.
void expect_roots(const std::vector<double>& got, std::vector<double> expected, double tol, const char* name)
{
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], tol) << name << ", root " << k;
}

TEST(QuadraticRoots, AgainstClosedForms)
{
    // Results are compared by array position. For 1, -3, 2, taking q as B plus its sign times the
    // root of the discriminant gives -3 - 1 = -4. Then -2C/q = 1 comes first and -q/(2A) = 2
    // second.
    const struct {
        const char* name;
        double a, b, c;
        int result;
        std::vector<double> roots;  // in array order
    } cases[] = {
        {"two roots, -2C/q first", 1, -3, 2, MAT_two_roots, {1, 2}},
        {"double root", 1, -2, 1, MAT_two_roots, {1, 1}},
        {"both roots 0", 3, 0, 0, MAT_two_roots, {0, 0}},
        {"no real root", 1, 0, 1, MAT_no_real_root, {}},
        {"scaled leading coefficient", 2, 2, -12, MAT_two_roots, {2, -3}},
        {"linear: a = 0", 0, 2, -4, MAT_linear_root, {2}},
        {"linear: a negligible against b", 1e-20, 1, 1, MAT_linear_root, {-1}},
        {"no root: only c", 0, 0, 5, MAT_no_root, {}},
        {"every x: all zero", 0, 0, 0, MAT_every_root, {}},
    };
    for (const auto& c : cases) {
        // The 7s make sure that entries without a root are actively set to NULL_DOUBLE, not merely
        // left alone.
        double roots[2] = {7, 7};
        EXPECT_EQ(MAT_quadratic_roots(roots, c.a, c.b, c.c), c.result) << c.name;
        for (size_t k = 0; k < 2; ++k) {
            if (k < c.roots.size()) {
                EXPECT_NEAR(roots[k], c.roots[k], 1e-14) << c.name << ", root " << k;
            } else {
                EXPECT_EQ(roots[k], NULL_DOUBLE) << c.name << ", entry " << k << " holds no root";
            }
        }
    }
}

TEST(QuadraticRoots, StableForWidelySeparatedRoots)
{
    // x^2 - (1e8 + 1e-8) x + 1: the small root would cancel in the textbook
    // formula.
    double roots[2];
    ASSERT_EQ(MAT_quadratic_roots(roots, 1, -(1e8 + 1e-8), 1), MAT_two_roots);
    // A tolerance of 0 asks for exactly the doubles 1e-8 and 1e8.
    expect_roots(found(roots, 2), {1e-8, 1e8}, 0.0, "separated");
    // For a root of 1e-8 this bound is a relative error of 1e-14. The 1e-14 used in the table
    // above would let through a relative error of 1e-6.
    EXPECT_NEAR(found(roots, 2)[0], 1e-8, 1e-22);
}

TEST(CubicRoots, AgainstClosedForms)
{
    // The cubic is x^3 + a x^2 + b x + c, its leading 1 not passed. The result counts real roots
    // with their multiplicity: 0, -3, 2 is (x - 1)^2 (x + 2) and answers 3.
    const struct {
        const char* name;
        double a, b, c;
        int result;
        std::vector<double> roots;
    } cases[] = {
        {"one real root", 0, 0, -8, 1, {2}},
        {"triple root", -3, 3, -1, 3, {1, 1, 1}},
        {"double and single root", 0, -3, 2, 3, {-2, 1, 1}},
        {"three distinct roots", -6, 11, -6, 3, {1, 2, 3}},
        {"all coefficients zero", 0, 0, 0, 3, {0, 0, 0}},
        {"distinct, spread", 0, -7, 6, 3, {-3, 1, 2}},
        {"one root, complex pair", 1, 1, 1, 1, {-1}},
    };
    for (const auto& c : cases) {
        double roots[3] = {7, 7, 7};
        EXPECT_EQ(MAT_cubic_roots(roots, c.a, c.b, c.c), c.result) << c.name;
        // Multiple roots are sensitive: an error near 1e-16 in a coefficient can move a double
        // root by about 1e-8, hence the loose tolerance.
        expect_roots(found(roots, 3), c.roots, 1e-7, c.name);
    }
    double roots[3];
    MAT_cubic_roots(roots, -6, 11, -6);
    EXPECT_NEAR(roots[0], 3, 1e-12);
    EXPECT_NEAR(roots[1], 2, 1e-12);
    EXPECT_NEAR(roots[2], 1, 1e-12) << "the three-root form answers 3, 2, 1";
}

TEST(CubicRoots, PolishedRootsAreAccurate)
{
    // (x - 1e-3)(x - 10)(x + 100), expanded.
    const double r1 = 1e-3, r2 = 10, r3 = -100;
    // The coefficients follow from the roots: minus their sum, the sum of their pairwise products,
    // and minus their product, here about 89.999, -1000.09 and 1.
    const double a = -(r1 + r2 + r3);
    const double b = r1 * r2 + r1 * r3 + r2 * r3;
    const double c = -r1 * r2 * r3;
    double roots[3];
    ASSERT_EQ(MAT_cubic_roots(roots, a, b, c), 3);
    expect_roots(found(roots, 3), {r1, r2, r3}, 1e-12, "polished");
}

TEST(QuarticRoots, AgainstClosedForms)
{
    // The quartic also has an implied leading 1. Its complex pairs add nothing to the count, so
    // (x^2 + 1)(x - 3)(x + 0.5) answers 2.
    const struct {
        const char* name;
        double a, b, c, d;
        std::vector<double> roots;
    } cases[] = {
        {"(x^2 - 1)(x^2 - 4)", 0, -5, 0, 4, {-2, -1, 1, 2}},
        {"no real root", 0, 0, 0, 1, {}},
        {"two real roots", 0, 0, 0, -16, {-2, 2}},
        {"(x - 1)(x - 2)(x - 3)(x - 4)", -10, 35, -50, 24, {1, 2, 3, 4}},
        {"double roots (x - 1)^2 (x + 2)^2", 2, -3, -4, 4, {-2, -2, 1, 1}},
        {"(x^2 + 1)(x - 3)(x + 0.5)", -2.5, -0.5, -2.5, -1.5, {-0.5, 3}},
    };
    for (const auto& c : cases) {
        double roots[4] = {7, 7, 7, 7};
        const int count = MAT_quartic_roots(roots, c.a, c.b, c.c, c.d);
        EXPECT_EQ(count, static_cast<int>(c.roots.size())) << c.name;
        // Roots are packed at the front, so each entry from the count onwards must be null.
        for (int k = count; k < 4; ++k) EXPECT_EQ(roots[k], NULL_DOUBLE) << c.name;
        expect_roots(found(roots, 4), c.roots, 1e-7, c.name);
    }
    double roots[4];
    MAT_quartic_roots(roots, 0, -5, 0, 4);
    // This order is fixed by position: the pair with x^2 = 1 comes before the pair with x^2 = 4,
    // the positive root first in each.
    const double order[4] = {1, -1, 2, -2};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(roots[k], order[k], 1e-12) << "entry " << k;
}

}  // namespace
