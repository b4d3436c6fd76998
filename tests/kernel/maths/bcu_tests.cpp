// B-curve evaluation against an independent Cox-de Boor evaluation, the
// range check and the end shortcut, the point evaluator and the binomial
// table.
#include "kernel/maths/bcu.h"

#include "kernel/maths/bge.h"
#include "tests/kernel/maths/bge_reference.h"
#include "tests/kernel/maths/bge_test_data.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// In a rational case vertex_dim includes the weight, so 4 means three coordinates plus a weight.
struct curve_case {
    const char* name;
    int degree;
    int vertex_dim;
    bool rational;
    bge_test_knots knots;
};

// Vertices with varied coordinates and, when rational, weights 0.6 to 1.8.
std::vector<double> vertices_for(const curve_case& c)
{
    // A B-spline has as many vertices as knots counted with multiplicity, less degree + 1. For "3d
    // cubic" that is 12 - 4 = 8.
    int count = -c.degree - 1;
    for (int m : c.knots.mults) count += m;
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        for (int d = 0; d < c.vertex_dim; ++d) {
            const bool weight = c.rational && d == c.vertex_dim - 1;
            const double w = 1.2 + 0.6 * std::sin(1.7 * i + 0.4);
            const double x = std::cos(0.9 * i + d) + 0.25 * i * (d + 1);
            // Rational vertices are stored in homogeneous form, each coordinate already multiplied
            // by its weight.
            v.push_back(weight ? w : (c.rational ? w * x : x));
        }
    return v;
}

double component(const vector& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

// The cases vary degree, dimension, rationality and knot multiplicity. The unclamped quintic has
// twelve simple knots and six vertices, so its valid range is the single span [2, 3].
const curve_case curve_cases[] = {
    // The fixed-layout paths.
    {"3d cubic", 3, 3, false, {{0, 1, 1.5, 3, 4}, {4, 1, 2, 1, 4}}},
    {"3d quadratic", 2, 3, false, {{0, 1, 2, 2.5}, {3, 1, 2, 3}}},
    {"3d linear", 1, 3, false, {{0, 0.5, 2}, {2, 1, 2}}},
    {"2d cubic", 3, 2, false, {{0, 1, 2, 3}, {4, 3, 1, 4}}},
    {"2d quadratic", 2, 2, false, {{-1, 0, 1}, {3, 1, 3}}},
    {"2d linear", 1, 2, false, {{0, 1, 3}, {2, 1, 2}}},
    {"3d rational cubic", 3, 4, true, {{0, 1, 2, 3}, {4, 2, 1, 4}}},
    // The general path.
    {"rational quadratic", 2, 4, true, {{0, 1, 2}, {3, 1, 3}}},
    {"rational 2d quartic", 4, 3, true, {{0, 0.7, 2}, {5, 2, 5}}},
    {"1d quintic, unclamped", 5, 1, false, {{-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
    {"4d non-rational cubic", 3, 4, false, {{0, 2, 3}, {4, 1, 4}}},
    {"degree 0", 0, 3, false, {{0, 1, 2, 3}, {1, 1, 1, 1}}},
    {"degree 10, work memory", 10, 3, false, {{0, 1}, {11, 11}}},
};

// Parameters in the valid range: interior points, every knot from both
// sides, and the two ends from inside.
std::vector<std::pair<double, bool>> parameters_for(const curve_case& c)
{
    const auto& k = c.knots;
    // The index functions read multiplicities as an array of BGE_mult, so the test's own values
    // are converted first.
    std::vector<BGE_mult> m(k.mults.begin(), k.mults.end());
    // lo and hi bound the valid range as indices of distinct knots. Clamped curves use the first
    // and last knot; the unclamped quintic needs degree + 1 = 6 knots counted from each end, which
    // gives indices 5 and 6.
    const int lo = BGE_knot_index_from_start(c.degree + 1, static_cast<int>(m.size()), m.data());
    const int hi = BGE_knot_index_from_end(c.degree + 1, static_cast<int>(m.size()), m.data());
    std::vector<std::pair<double, bool>> ts;
    for (int i = lo; i <= hi; ++i) {
        // The low end has no left side and the high end no right side, and the evaluator refuses
        // both. A curve with one span therefore yields five parameters: its start from the right,
        // three interior points and its end from the left.
        if (i > lo) ts.push_back({k.knots[i], false});
        if (i < hi) {
            ts.push_back({k.knots[i], true});
            const double a = k.knots[i];
            const double b = k.knots[i + 1];
            for (double f : {0.13, 0.5, 0.77}) ts.push_back({a + f * (b - a), true});
        }
    }
    return ts;
}

// The curves live in a started node store, which checks at stop that every
// hunk went back; `live_blocks` counts what a test left behind.
class BcuDeBoorEval : public BgeNodeStore {};
class BcuBinomialTable : public BgeNodeStore {};

TEST_F(BcuDeBoorEval, AgreesWithCoxDeBoorUpToThirdDerivatives)
{
    for (const curve_case& c : curve_cases) {
        const std::vector<double> v = vertices_for(c);
        NURBS_CURVE_s* curve = bge_test_curve(c.degree, c.vertex_dim, c.rational, c.knots, v);
        // A malformed curve would make every comparison below meaningless, so the test stops here.
        ASSERT_EQ(BGE_check_nurbs_curve(curve), BGE_nurbs_ok) << c.name;
        // The weight is not an output coordinate, and a 4-d non-rational curve can show just its
        // first three components in a vector.
        const int coordinates = c.rational ? c.vertex_dim - 1 : (c.vertex_dim > 3 ? 3 : c.vertex_dim);
        // Rational curves have derivatives above their degree.
        const int n = c.rational ? 5 : 3;
        for (const auto& [t, on_right] : parameters_for(c)) {
            // Room for the position and five derivatives, the largest n used.
            vector out[6];
            ASSERT_EQ(BCU_de_boor_eval(out, curve, t, on_right, n), 0) << c.name << " t " << t;
            // The reference works from the plain knots and vertices rather than from the curve
            // structure, so a mistake in how the curve is read cannot cancel out.
            const auto ref = bge_reference::curve(c.degree, c.vertex_dim, c.rational, c.knots, v, t, on_right, n);
            for (int d = 0; d <= n; ++d)
                for (int e = 0; e < 3; ++e) {
                    // Components the curve does not have must come back as exactly zero in the
                    // reference value; for the 1-d quintic these are y and z.
                    const double expected = e < coordinates ? ref[d][e] : 0.0;
                    // Orders above the third carry more rounding, in the
                    // reference as much as here.
                    const double tolerance = d <= 3 ? 1e-12 : 1e-10;
                    // The bound is absolute for small values and relative for large ones, since
                    // high derivatives can grow far beyond 1.
                    EXPECT_NEAR(component(out[d], e), expected, tolerance * (1 + std::fabs(expected)))
                        << c.name << " t " << t << (on_right ? " right" : " left") << " derivative " << d
                        << " coordinate " << e;
                }
        }
        BGE_free_nurbs_curve(curve);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BcuDeBoorEval, RationalQuarterCircleLiesOnItsCircle)
{
    // h is cos 45 degrees, the middle weight of a quarter circle. The middle vertex (h, h, 0, h)
    // projects to (1, 1), where the end tangents meet.
    const double h = std::sqrt(0.5);
    NURBS_CURVE_s* arc = bge_test_curve(2, 4, true, {{0, 1}, {3, 3}}, {1, 0, 0, 1, h, h, 0, h, 0, 1, 0, 1});
    // 1/16 is exact in binary, so the sum reaches 1.0 exactly and the loop runs 17 times. The last
    // pass switches to the left side, the one allowed at the high end.
    for (double t = 0.0; t <= 1.0; t += 1.0 / 16) {
        vector out[3];
        ASSERT_EQ(BCU_de_boor_eval(out, arc, t, t < 1.0, 2), 0);
        EXPECT_NEAR(std::hypot(out[0].x, out[0].y), 1.0, 1e-14) << t;
        // On a circle about the origin the tangent is perpendicular to the radius.
        EXPECT_NEAR(dot(out[0], out[1]), 0.0, 1e-14) << t;
        // |C|^2 = 1 differentiated twice: C.C'' + C'.C' = 0.
        EXPECT_NEAR(dot(out[0], out[2]) + dot(out[1], out[1]), 0.0, 1e-12) << t;
    }
    BGE_free_nurbs_curve(arc);
}

TEST_F(BcuDeBoorEval, RangeCheckRejectsWithoutWriting)
{
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {{0, 1, 2}, {4, 1, 4}}, std::vector<double>(15, 2.0));
    struct row {
        const char* name;
        double t;
        bool on_right;
        const char* warning;
    };
    const row rows[] = {
        {"below the range", -0.5, true, "parm too low"},
        {"above the range", 2.5, false, "parm too high"},
        {"high end from the right", 2.0, true, "t on high end with on_right true"},
        {"low end from the left", 0.0, false, "t on low end with on_right false"},
    };
    for (const row& r : rows) {
        // A new capture for each row keeps the count of reports at one per call.
        report_capture reports;
        // The sevens are a marker: a refused call must leave them in place.
        vector out[2] = {{7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(BCU_de_boor_eval(out, c, r.t, r.on_right, 1), 1) << r.name;
        EXPECT_EQ(out[0], (vector{7, 7, 7})) << r.name;
        ASSERT_EQ(reports.all().size(), 1u) << r.name;
        EXPECT_EQ(reports.all()[0].format, r.warning);
        EXPECT_EQ(reports.all()[0].error_class, ERR_warning);
    }
    BGE_free_nurbs_curve(c);
}

TEST_F(BcuDeBoorEval, ClampedEndsAndPointEvaluator)
{
    const bge_test_knots k{{0, 0.5, 2}, {4, 1, 4}};
    std::vector<double> v;
    // Most of these values have no short binary form, so blending them with rounded factors would
    // probably disturb the last bits. The exact comparisons below expect the end vertex itself.
    for (int i = 0; i < 5; ++i) v.insert(v.end(), {0.1 * i + 1.0 / 3.0, std::sin(i), 1.0 / (i + 3)});
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, k, v);
    vector out[2];
    ASSERT_EQ(BCU_de_boor_eval(out, c, 0.0, true, 0), 0);
    EXPECT_EQ(out[0], (vector{v[0], v[1], v[2]}));
    ASSERT_EQ(BCU_de_boor_eval(out, c, 2.0, false, 0), 0);
    EXPECT_EQ(out[0], (vector{v[12], v[13], v[14]}));
    // Asking for a derivative as well must not cost the position its exactness.
    ASSERT_EQ(BCU_de_boor_eval(out, c, 0.0, true, 1), 0);
    EXPECT_EQ(out[0], (vector{v[0], v[1], v[2]}));
    // At a clamped start the derivative is degree * (P1 - P0) / first span; in x that is 3 * 0.1 /
    // 0.5 = 0.6.
    EXPECT_NEAR(out[1].x, 3 * (v[3] - v[0]) / 0.5, 1e-13);

    // The point evaluator takes no side argument and must accept both ends. The reference is read
    // from the left at 2.0 and from the right elsewhere.
    for (double t : {0.0, 0.3, 0.5, 1.9, 2.0}) {
        vector point;
        double work[32];
        ASSERT_EQ(BCU_point_at_parm(&point, c, t, work, 32), 0);
        const auto ref = bge_reference::curve(3, 3, false, k, v, t, t < 2.0, 0);
        for (int e = 0; e < 3; ++e) EXPECT_NEAR(component(point, e), ref[0][e], 1e-14) << t;
        // Passing no work array must give the same point as passing one of 32 doubles.
        ASSERT_EQ(BCU_point_at_parm(&point, c, t, nullptr, 0), 0);
        for (int e = 0; e < 3; ++e) EXPECT_NEAR(component(point, e), ref[0][e], 1e-14) << t;
    }
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BcuBinomialTable, StaticRowsAndThreadExtension)
{
    BCU_binomial_table(BCU_binomials_build, 0);
    const double* small = BCU_binomial_table(BCU_binomials_get, 24);
    // Row n starts at n(n + 1) / 2, so C(24, 12) sits at 300 + 12.
    EXPECT_EQ(small[24 * 25 / 2 + 12], 2704156.0);
    const double* big = BCU_binomial_table(BCU_binomials_get, 30);
    EXPECT_NE(big, small);
    EXPECT_EQ(big[30 * 31 / 2 + 15], 155117520.0);
    // The extended table is kept between calls, so the same request returns the same pointer.
    EXPECT_EQ(BCU_binomial_table(BCU_binomials_get, 30), big);
    // The extension has to be released before the block count can return to zero.
    BCU_binomial_table(BCU_binomials_release, 0);
    EXPECT_EQ(live_blocks(), 0);
}

}  // namespace
