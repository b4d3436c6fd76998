// Distance to analytic curves: the stationary points of the distance from
// a point to an ellipse in every position (on its axes, outside and inside
// the evolute), a circle seen from its axis, a line.
#include "kernel/geometry/qcu.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One row of the ellipse table: a query point and the stationary points expected for it. The list
// sizes double as the expected counts, and entries are compared index by index, so their order
// matters: nearest minimum first, farthest maximum first. Equally distant points are held to a
// fixed order too.
struct ellipse_case {
    const char* name;
    vector point;
    std::vector<vector> minima;
    std::vector<vector> maxima;
};

class AnalyticDistance : public DerivedGeometry {};

// The number of stationary points depends on the evolute, (2x)^(2/3) + y^(2/3) = 3^(2/3) in
// absolute values. Outside it there is one minimum and one maximum, inside it two of each. For (3,
// 2) the left side is about 4.89 against 2.08, so outside; for (0.5, 0.1) it is about 1.22, so
// inside.
TEST_F(AnalyticDistance, EllipseStationaryPointsInEveryPosition)
{
    // a = 2 along x, b = 1 along y, centred at the origin in z = 0.
    node* e = ellipse(origin, Z, 2.0, X, 1.0);
    auto on = [](double theta) { return vector{2.0 * std::cos(theta), std::sin(theta), 0.0}; };
    // On the major axis k = (a² − b²)/a = 1.5. For (p, 0) the off-axis feet have cos θ = 2p/3: p =
    // 1 gives x = 4/3, y = ±√5/3, while p = 1.6 would need a cosine above 1, so the vertex (2, 0)
    // becomes the sole minimum.
    const std::vector<ellipse_case> cases = {
        {"at the centre", {0, 0, 0}, {{0, -1, 0}, {0, 1, 0}}, {{2, 0, 0}, {-2, 0, 0}}},
        {"on the major axis inside k", {1, 0, 0}, {{4.0 / 3.0, -0.7453560, 0}, {4.0 / 3.0, 0.7453560, 0}},
         {{-2, 0, 0}, {2, 0, 0}}},
        {"on the major axis beyond k", {1.6, 0, 0}, {{2, 0, 0}}, {{-2, 0, 0}}},
        {"outside the evolute", {3, 2, 0}, {{1.7254113, 0.5057064, 0}}, {{-1.9516247, -0.2186097, 0}}},
        {"inside the evolute", {0.5, 0.1, 0}, {{0.6439926, 0.9467409, 0}, {0.6912204, -0.9383782, 0}},
         {on(3.1665933), on(6.2331330)}},
    };
    for (const ellipse_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 makes a count that the call leaves unwritten fail the comparison.
        int n_min = -1, n_max = -1;
        // Two slots of each kind are enough, since a point has at most four normals to a
        // non-circular ellipse.
        cvec* minima[2] = {};
        cvec* maxima[2] = {};
        ASSERT_EQ(QCU_analytic_distance(&n_min, &n_max, minima, maxima, c.point, e), 0);
        // These must stop the test on a mismatch, because the loops below index the expected lists
        // by the returned counts.
        ASSERT_EQ(n_min, static_cast<int>(c.minima.size()));
        ASSERT_EQ(n_max, static_cast<int>(c.maxima.size()));
        for (int i = 0; i < n_min; ++i) {
            EXPECT_NEAR(minima[i]->pvec.x, c.minima[i].x, 1e-7) << "minimum " << i;
            EXPECT_NEAR(minima[i]->pvec.y, c.minima[i].y, 1e-7) << "minimum " << i;
            EXPECT_NEAR(minima[i]->pvec.z, 0.0, 1e-12);
            EXPECT_EQ(minima[i]->curve, e);
        }
        for (int i = 0; i < n_max; ++i) {
            EXPECT_NEAR(maxima[i]->pvec.x, c.maxima[i].x, 1e-7) << "maximum " << i;
            EXPECT_NEAR(maxima[i]->pvec.y, c.maxima[i].y, 1e-7) << "maximum " << i;
        }
    }
}

// Also covers asking for minima alone, with null for both maxima arguments. From (1, 0) to (4/3,
// ±0.745) the distance is √(1/9 + 5/9) = 0.8164966, twice.
TEST_F(AnalyticDistance, DistancesAtTheEllipseMinimaMatch)
{
    node* e = ellipse(origin, Z, 2.0, X, 1.0);
    struct distance_case {
        vector point;
        std::vector<double> distances;
    };
    for (const distance_case& c : std::vector<distance_case>{{{1, 0, 0}, {0.8164966, 0.8164966}},
                                                             {{3, 2, 0}, {1.9640493}},
                                                             {{0.5, 0.1, 0}, {0.8588970, 1.0558383}}}) {
        int n_min = 0;
        cvec* minima[2] = {};
        ASSERT_EQ(QCU_analytic_distance(&n_min, nullptr, minima, nullptr, c.point, e), 0);
        ASSERT_EQ(n_min, static_cast<int>(c.distances.size()));
        for (int i = 0; i < n_min; ++i) {
            const vector d = minima[i]->pvec - c.point;
            EXPECT_NEAR(std::sqrt(dot(d, d)), c.distances[i], 1e-7);
        }
    }
}

TEST_F(AnalyticDistance, MaximaOutsideTheEvoluteAreFarthest)
{
    node* e = ellipse(origin, Z, 2.0, X, 1.0);
    int n_max = 0;
    cvec* maxima[2] = {};
    // The mirror case: null for both minima arguments.
    ASSERT_EQ(QCU_analytic_distance(nullptr, &n_max, nullptr, maxima, {3, 2, 0}, e), 0);
    ASSERT_EQ(n_max, 1);
    const vector d = maxima[0]->pvec - vector{3, 2, 0};
    EXPECT_NEAR(std::sqrt(dot(d, d)), 5.4259393, 1e-7);
}

TEST_F(AnalyticDistance, CirclesAndLines)
{
    // On the axis of a circle every point is equally far: no cvecs.
    node* c = circle(origin, Z, 1.0, X);
    int n_min = -1, n_max = -1;
    cvec* minima[2] = {};
    cvec* maxima[2] = {};
    // Result 1 marks the equidistant case, and both counts must still be written as zero.
    EXPECT_EQ(QCU_analytic_distance(&n_min, &n_max, minima, maxima, {0, 0, 5}, c), 1);
    EXPECT_EQ(n_min, 0);
    EXPECT_EQ(n_max, 0);
    // Off the axis and out of the plane: the nearest and farthest points.
    ASSERT_EQ(QCU_analytic_distance(&n_min, &n_max, minima, maxima, {3, 4, 7}, c), 0);
    ASSERT_EQ(n_min, 1);
    ASSERT_EQ(n_max, 1);
    // The height 7 drops out: (3, 4) is 5 from the axis, so the nearest point is (3/5, 4/5) and
    // the farthest is its opposite.
    EXPECT_NEAR(minima[0]->pvec.x, 0.6, 1e-12);
    EXPECT_NEAR(minima[0]->pvec.y, 0.8, 1e-12);
    EXPECT_NEAR(minima[0]->pvec.z, 0.0, 1e-12);
    EXPECT_NEAR(maxima[0]->pvec.x, -0.6, 1e-12);
    // A point on a line is its own foot.
    node* l = line({1, 1, 1}, {1, 2, 3});
    // A quarter unit along the line from its base point, so the distance is zero and the foot must
    // still be found. A line has no farthest point, hence no maxima.
    const vector on_line = vector{1, 1, 1} + 0.25 * MAT_normalise({1, 2, 3});
    ASSERT_EQ(QCU_analytic_distance(&n_min, &n_max, minima, maxima, on_line, l), 0);
    ASSERT_EQ(n_min, 1);
    EXPECT_EQ(n_max, 0);
    EXPECT_NEAR(minima[0]->pvec.x, on_line.x, 1e-12);
    EXPECT_NEAR(minima[0]->pvec.y, on_line.y, 1e-12);
    EXPECT_NEAR(minima[0]->pvec.z, on_line.z, 1e-12);
}

TEST_F(AnalyticDistance, OtherCurvesAreAMildReport)
{
    node* b = b_curve(3, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
    int n_min = -1;
    cvec* minima[2] = {};
    // The capture has to exist before the call to collect its report.
    const report_capture capture;
    // A B-curve gives result 2, distinct from the equidistant 1, with the count still set to zero.
    EXPECT_EQ(QCU_analytic_distance(&n_min, nullptr, minima, nullptr, {0, 0, 1}, b), 2);
    EXPECT_EQ(n_min, 0);
    EXPECT_TRUE(reported(capture, "*** Curve not analytic ***"));
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_interface);
    EXPECT_EQ(capture.all()[0].routine, "QCU_analytic_distance");
}

}  // namespace
