// Control-point utilities: homogeneous forms, the spread of weights, and
// sub-segments, splits and halves of Bezier polygons checked against each
// other and against de Casteljau evaluation.
#include "kernel/facet/ren.h"

#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ControlPoints : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        RES_init(2);
        ASSERT_EQ(RES_init(1), 1);
    }
};

// The point of a Bezier polygon at t by de Casteljau.
std::vector<double> bezier_at(const std::vector<double>& points, int dim, double t)
{
    std::vector<double> work = points;
    for (int n = static_cast<int>(points.size()) / dim - 1; n > 0; --n)
        for (int j = 0; j < n; ++j)
            for (int d = 0; d < dim; ++d)
                work[j * dim + d] = (1 - t) * work[j * dim + d] + t * work[(j + 1) * dim + d];
    return {work.begin(), work.begin() + dim};
}

void expect_polygons_equal(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "double " << i;
}

const std::vector<double> cubic{0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 0, 2};

TEST_F(ControlPoints, HalveAndSplitAtAHalfAgree)
{
    for (int dim : {3, 4}) {
        std::vector<double> in;
        for (std::size_t i = 0; i < 4; ++i) {
            in.insert(in.end(), cubic.begin() + 3 * i, cubic.begin() + 3 * i + 3);
            if (dim == 4) in.push_back(1.0 + 0.25 * i);
        }
        std::vector<double> first(in.size()), second(in.size()), left(in.size()), right(in.size());
        REN_bezier_halve(first.data(), second.data(), in.data(), dim, 4);
        REN_bezier_split(left.data(), right.data(), in.data(), dim, 4, 0.5);
        expect_polygons_equal(first, left, 1e-15);
        expect_polygons_equal(second, right, 1e-15);
        // The halves meet at the curve's point at 1/2.
        const std::vector<double> middle = bezier_at(in, dim, 0.5);
        for (int d = 0; d < dim; ++d) {
            EXPECT_NEAR(first[3 * dim + d], middle[d], 1e-15);
            EXPECT_NEAR(second[d], middle[d], 1e-15);
        }
    }
}

TEST_F(ControlPoints, SplitAtAnyParameterReproducesTheCurve)
{
    for (double x : {0.0, 0.3, 0.8, 1.0}) {
        SCOPED_TRACE(x);
        std::vector<double> left(cubic.size()), right(cubic.size());
        REN_bezier_split(left.data(), right.data(), cubic.data(), 3, 4, x);
        for (double s : {0.0, 0.4, 1.0}) {
            expect_polygons_equal(bezier_at(left, 3, s), bezier_at(cubic, 3, s * x), 1e-14);
            expect_polygons_equal(bezier_at(right, 3, s), bezier_at(cubic, 3, x + s * (1 - x)), 1e-14);
        }
    }
    // At 0 the left polygon is the first point repeated and the right one the
    // input itself.
    std::vector<double> left(cubic.size()), right(cubic.size());
    REN_bezier_split(left.data(), right.data(), cubic.data(), 3, 4, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int d = 0; d < 3; ++d) EXPECT_EQ(left[3 * i + d], cubic[d]);
    EXPECT_EQ(right, cubic);
}

TEST_F(ControlPoints, SubsegmentMatchesTheCurveOverItsInterval)
{
    std::vector<double> out(cubic.size());
    REN_bezier_subsegment(out.data(), cubic.data(), 3, 4, 0.0, 1.0);
    EXPECT_EQ(out, cubic);
    for (auto [a, b] : {std::pair{0.2, 0.7}, std::pair{0.0, 0.5}, std::pair{0.5, 1.0}, std::pair{0.9, 0.1}}) {
        SCOPED_TRACE(a);
        REN_bezier_subsegment(out.data(), cubic.data(), 3, 4, a, b);
        for (double s : {0.0, 0.25, 1.0})
            expect_polygons_equal(bezier_at(out, 3, s), bezier_at(cubic, 3, a + s * (b - a)), 1e-14);
    }
}

TEST_F(ControlPoints, SubsegmentsOfHighOrderSegmentsNearTheirEnds)
{
    // Products of powers that fall to nothing (a or b at or next to 0 or 1)
    // must still give the curve over [a, b]; a = 1 divides nothing by 0.
    struct Row {
        int order;
        double a, b;
    };
    const Row rows[] = {{20, 1.0, 0.0},         {20, 1.0 - 1e-15, 1e-15}, {20, 1e-17, 1.0},
                        {25, 0.5, 1.0 - 1e-12}, {12, 1.0, 1.0},           {12, 0.0, 0.0},
                        {8, 0.999, 0.001}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.order << " " << row.a << " " << row.b);
        std::vector<double> in(static_cast<std::size_t>(3 * row.order)), out(in.size());
        for (std::size_t j = 0; j < in.size(); ++j) in[j] = std::sin(1.7 * static_cast<double>(j) + 0.3);
        REN_bezier_subsegment(out.data(), in.data(), 3, row.order, row.a, row.b);
        for (double s : {0.0, 0.3, 1.0})
            expect_polygons_equal(bezier_at(out, 3, s), bezier_at(in, 3, row.a + s * (row.b - row.a)), 1e-12);
    }
}

TEST_F(ControlPoints, HomogeneousFormsRoundTrip)
{
    const double plain[] = {1, 2, 3, 2, -1, 0, 4, 0.5};
    double homogeneous[8], back[6];
    REN_points_to_homogeneous(homogeneous, plain, 2);
    EXPECT_EQ(homogeneous[0], 2.0);
    EXPECT_EQ(homogeneous[7], 0.5);
    REN_points_from_homogeneous(back, homogeneous, 2, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(back[i], plain[i]);
        EXPECT_DOUBLE_EQ(back[3 + i], plain[4 + i]);
    }
    // A weight of exactly 0 counts as 1; dimension 3 is copied; a count of 0
    // writes nothing.
    const double zero_weight[] = {5, 6, 7, 0};
    REN_points_from_homogeneous(back, zero_weight, 1, 4);
    EXPECT_EQ(back[0], 5.0);
    EXPECT_EQ(back[2], 7.0);
    back[0] = -1;
    REN_points_from_homogeneous(back, zero_weight, 0, 4);
    EXPECT_EQ(back[0], -1.0);
}

TEST_F(ControlPoints, WeightsNearlyUniform)
{
    // Equal weights: true whatever the spread.
    const double equal[] = {0, 0, 0, 2, 2000, 0, 0, 2, 0, 4000, 0, 2};
    EXPECT_TRUE(REN_weights_nearly_uniform(equal, 3));
    // Unequal weights matter in proportion to the spread.
    const double close[] = {0, 0, 0, 1, 1e-4, 0, 0, 1 + 1e-4};
    EXPECT_TRUE(REN_weights_nearly_uniform(close, 2));
    const double apart[] = {0, 0, 0, 1, 1, 0, 0, 1 + 1e-4};
    EXPECT_FALSE(REN_weights_nearly_uniform(apart, 2));
    // A count of 0 or less reads no point at all.
    EXPECT_TRUE(REN_weights_nearly_uniform(nullptr, 0));
    EXPECT_TRUE(REN_weights_nearly_uniform(nullptr, -3));
    // More points than the local buffer holds go through work memory.
    std::vector<double> many;
    for (int i = 0; i < 50; ++i) many.insert(many.end(), {i * 0.1, 0.0, 0.0, 1.0 + (i == 49 ? 1e-3 : 0.0)});
    EXPECT_FALSE(REN_weights_nearly_uniform(many.data(), 50));
}

TEST_F(ControlPoints, TransposeExchangesRowsAndColumns)
{
    // Two rows of three one-dimensional points.
    const double grid[] = {1, 2, 3, 4, 5, 6};
    double out[6];
    REN_transpose_point_grid(out, grid, 1, 3, 2);
    const double expected[] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]);
}

}  // namespace
