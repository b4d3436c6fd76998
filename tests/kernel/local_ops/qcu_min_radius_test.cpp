// The minimum radius of curvature (modelling size 1000): closed forms for
// lines, circles and ellipses, the march over B-curves with and without
// refinement, a closed periodic B-curve whose tightest bend straddles its
// seam, and the curves and ranges it cannot answer.
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/local_ops/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"

namespace {

// Asks for the smallest radius of curvature over a parameter range and compares the answer with
// closed forms or with radii computed independently from the curve. Each query goes through one
// helper that also checks the return code, 0 for an answer and 2 for a curve or range that has
// none. The B-curve tests build their curves with a helper and evaluate them again at the reported
// parameter, so that radius, point and parameter are known to belong together.
class QcuMinRadius : public GeometryEnquiry {
protected:
    static node* n(void* p) { return static_cast<node*>(p); }

    // The code check is an EXPECT, so a wrong code is reported and the answer still comes back to
    // the caller. The answer starts zeroed, which means a field the query leaves alone reads as 0,
    // not as null.
    static QCU_min_radius_answer ask(node* curve, double t0, double t1, bool no_refine = false, int expected = 0)
    {
        QCU_min_radius_answer answer{};
        EXPECT_EQ(QCU_min_radius_of_curvature(&answer, curve, t0, t1, no_refine), expected);
        return answer;
    }

    static vector point_of(node* curve, double t)
    {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        return c.pvec;
    }

    // The radius is one over the length of the curvature vector. QCU_curvature works from a cvec,
    // so the curve must be evaluated at t first.
    static double radius_at(node* curve, double t)
    {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        vector k{};
        QCU_curvature(&k, &c);
        return 1.0 / std::sqrt(dot(k, k));
    }

    // A planar cubic B-curve in z = 0 through the control points.
    static node* cubic(const std::vector<vector>& points, bool periodic)
    {
        std::vector<double> vertices;
        for (const vector& p : points) vertices.insert(vertices.end(), {p.x, p.y, p.z});
        const int count = static_cast<int>(points.size());
        std::vector<double> knots;
        std::vector<int> mults;
        if (periodic) {
            // The first three control points again at the end, uniform knots.
            for (int i = 0; i < 3; ++i) vertices.insert(vertices.end(), {points[i].x, points[i].y, points[i].z});
            // A cubic needs as many knots as control points plus 4. Four points become seven with
            // the repeats, and the knots 0 to 10 are the eleven required.
            for (int i = 0; i <= count + 6; ++i) knots.push_back(i), mults.push_back(1);
            return n(GDS_create_b_curve(3, 3, count + 3, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                                        mults.data(), true, true, false, DS_temporary));
        } else {
            // Needs at least four points. Five points give knots 0, 1, 2 with multiplicities 4, 1,
            // 4, which add up to 9 = 5 + 4. The fourfold end knots make the curve start and end on
            // its first and last control points.
            for (int i = 0; i <= count - 3; ++i) knots.push_back(i), mults.push_back(1);
            mults.front() = mults.back() = 4;
        }
        return n(GDS_create_b_curve(3, 3, count, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                                    mults.data(), periodic, periodic, false, DS_temporary));
    }
};

TEST_F(QcuMinRadius, ALineDoesNotBend)
{
    const QCU_min_radius_answer a = ask(n(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 0, 1);
    // The code is 0 here although nothing bends: the null point and parameter tell this from a
    // real radius of 10000.
    EXPECT_DOUBLE_EQ(a.radius, 10000.0);
    EXPECT_TRUE(vector_is_null(a.point));
    EXPECT_EQ(a.t, NULL_DOUBLE);
}

TEST_F(QcuMinRadius, ACircleAnswersItsRadiusAtTheMiddle)
{
    node* circle = n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.003, DS_temporary, {1, 0, 0}));
    const QCU_min_radius_answer a = ask(circle, 0.2, 1.0);
    EXPECT_DOUBLE_EQ(a.radius, 0.003);
    EXPECT_DOUBLE_EQ(a.t, 0.6);
    EXPECT_NEAR(a.point.x, 0.003 * std::cos(0.6), 1e-15);
    // The middle of 6 and 7 is 6.5, past two pi, so the answer is brought back into the first
    // turn, at about 0.217.
    EXPECT_NEAR(ask(circle, 6.0, 7.0).t, 6.5 - 2 * std::numbers::pi, 1e-15);
}

TEST_F(QcuMinRadius, AnEllipseByTheParameterNearestItsSharpEnds)
{
    node* ellipse = n(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 0.004, {1, 0, 0}, 0.002, DS_temporary));
    const double pi = std::numbers::pi;
    struct ellipse_case {
        const char* name;
        double t0, t1, t, radius;
    };
    // The sharp ends lie at 0 and pi, where the radius is 0.002 * 0.002 / 0.004 = 0.001. A range
    // that holds neither answers with the end nearest to one of them: for 1.0 to 2.5, the upper
    // end is 0.64 from pi and the lower 1.0 from 0, so 2.5 wins. Two pi is reported as 0.
    const std::vector<ellipse_case> cases = {
        {"containing pi", 1, 4, pi, 0.001},
        {"reaching two pi", 5, 6.5, 0, 0.001},
        {"nearer 0", 0.5, 2.0, 0.5, 0.0021961},
        {"nearer pi", 1.0, 2.5, 2.5, 0.0029879},
        {"a tie goes to the lower end", 1, pi - 1, 1, 0.0055222},
    };
    for (const ellipse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QCU_min_radius_answer a = ask(ellipse, c.t0, c.t1);
        EXPECT_NEAR(a.t, c.t, 1e-12);
        // The expected radii are written to seven decimals, hence a tolerance of half a unit in
        // the last one.
        EXPECT_NEAR(a.radius, c.radius, 5e-8);
        EXPECT_FALSE(vector_is_null(a.point));
    }
}

TEST_F(QcuMinRadius, TheMarchFindsAndRefinesTheTightestBend)
{
    // A symmetric arch whose tightest bend lies at its middle, t = 1.
    node* arch = cubic({{-0.01, 0, 0}, {-0.001, 0.01, 0}, {0.001, 0.01, 0}, {0.01, 0, 0}, {0.011, -0.001, 0}}, false);
    const QCU_min_radius_answer refined = ask(arch, 0, 2);
    const QCU_min_radius_answer sampled = ask(arch, 0, 2, true);
    ASSERT_NE(refined.t, NULL_DOUBLE);
    EXPECT_LT(refined.radius, 10000.0);
    EXPECT_LE(refined.radius, sampled.radius) << "refinement never does worse than the samples";
    EXPECT_FALSE(vector_is_null(refined.point));
    // Checks that radius and parameter belong to the same point of the curve, which the comparison
    // of the two radii above cannot show.
    EXPECT_NEAR(radius_at(arch, sampled.t), sampled.radius, 1e-9 * sampled.radius) << "a radius the curve has";
    EXPECT_NEAR(radius_at(arch, refined.t), refined.radius, 1e-9 * refined.radius);
}

TEST_F(QcuMinRadius, ABendAcrossThePeriodicSeamIsFound)
{
    // A closed periodic cubic on a thin kite whose sharpest corner, at
    // (0.02, 0, 0), the curve passes at its seam.
    const std::vector<vector> corners = {{0, 0.002, 0}, {0.02, 0, 0}, {0, -0.002, 0}, {-0.01, 0, 0}};
    node* loop = cubic(corners, true);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, loop);
    ASSERT_EQ(space.end, 0) << "periodic";
    const double lo = space.range.low, period = space.range.high - space.range.low;
    // The tightest bend by dense sampling.
    double best = 1e300, best_t = lo;
    // The samples stop one step short of lo + period, which is the same point of the loop as lo.
    for (int i = 0; i < 4000; ++i) {
        const double t = lo + period * i / 4000;
        const double r = radius_at(loop, t);
        if (r < best) best = r, best_t = t;
    }
    ASSERT_GT(point_of(loop, best_t).x, 0.01) << "the sharp corner";
    // Samples are a 4000th of the period apart, so only the very first one, at lo itself, can be
    // this close to the seam.
    ASSERT_LT(std::min(best_t - lo, lo + period - best_t), 1e-9) << "lies at the seam";
    const QCU_min_radius_answer a = ask(loop, lo, lo + period);
    ASSERT_NE(a.t, NULL_DOUBLE);
    EXPECT_NEAR(a.radius, best, 1e-3 * best);
    EXPECT_GT(point_of(loop, a.t).x, 0.01);
    // The seam has two parameters, lo and lo + period. Rounding just below lo is allowed, but the
    // upper one is excluded, so the answer must use the low end.
    EXPECT_GE(a.t, lo - 1e-9);
    EXPECT_LT(a.t, lo + period);
}

TEST_F(QcuMinRadius, CurvesAndRangesItCannotAnswerSayTwo)
{
    node* hyperbola = n(GDS_create_hyperbola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.01, 0.005, DS_temporary));
    const QCU_min_radius_answer h = ask(hyperbola, -1, 1, false, 2);
    EXPECT_DOUBLE_EQ(h.radius, 10000.0);
    node* arch = cubic({{0, 0, 0}, {0.01, 0.01, 0}, {0.02, 0.01, 0}, {0.03, 0, 0}}, false);
    // A null bound is refused with code 2. The radius is the same 10000 that a line gives with
    // code 0, so only the code tells the two apart.
    const QCU_min_radius_answer b = ask(arch, NULL_DOUBLE, 1, false, 2);
    EXPECT_DOUBLE_EQ(b.radius, 10000.0);
}

}  // namespace
