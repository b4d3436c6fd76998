// Curves as trees of Bezier segments: how far a circle is refined for each
// segment type, a curve that is one cubic span, refused types and
// unbounded curves, and a corner that never converges, whose partial tree
// is cleared away.
#include "kernel/construct/cns.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Approximates curves through CNS_approx_curve and checks the tree, the deviation and the status
// that come back. The two helpers walk a finished tree leaf by leaf: one counts its basic
// segments, the other evaluates them against the source curve. Both pass their running result
// through the walk's data pointer, because a lambda handed over as a plain callback cannot
// capture. The refusal tests measure the nodes left behind as well, so a call that fails must also
// give back what it built.
class BezierTree : public DerivedGeometry {
protected:
    static int leaf_count(node* tree)
    {
        int count = 0;
        QCU_all_basic_segs_do(
            tree, 0, 0, 0.0, 1.0,
            [](node* leaf, double, double, int, int, void* data) {
                if (leaf != nullptr && DS_node_type(leaf) == BASIC_SEGMENT_nt) ++*static_cast<int*>(data);
                return 1;
            },
            &count);
        return count;
    }

    // The largest distance from the curve, at the segment's thirds and
    // middle, of the segment points of a cubic tree over [t0, t1].
    struct walk_data {
        node* curve;
        double t0, t1;
        int order;
        double worst;
    };
    // Needs a tree of cubic segments with three coordinates per vertex, since each leaf is cast to
    // a basic segment without a look at its type.
    static double worst_gap(node* tree, node* curve, double t0, double t1, int order)
    {
        walk_data w{curve, t0, t1, order, 0.0};
        QCU_all_basic_segs_do(
            tree, 0, 0, 0.0, 1.0,
            [](node* leaf, double s0, double s1, int, int, void* data) {
                auto* w = static_cast<walk_data*>(data);
                const auto* seg = reinterpret_cast<const BASIC_SEGMENT_s*>(leaf);
                for (const double x : {0.25, 0.5, 0.75}) {
                    double p[3];
                    BGE_bezier_eval(p, x, seg->bezier_vertices, w->order, 0, 3, nullptr);
                    // s runs over the whole tree and is then mapped to the curve: on a circle over
                    // 0 to two_pi, x = 0.5 in the leaf from 0.25 to 0.5 gives s = 0.375 and the
                    // parameter 0.75 pi.
                    const double s = s0 + x * (s1 - s0);
                    const vector c = point_of(w->curve, (1 - s) * w->t0 + s * w->t1);
                    w->worst = std::max(w->worst, gap({p[0], p[1], p[2]}, c));
                }
                return 1;
            },
            &w);
        return w.worst;
    }
};

TEST_F(BezierTree, UnitCircleIsRefinedUntilEverySegmentIsWithinTolerance)
{
    struct circle_case {
        const char* name;
        int type;
        int leaves;
        double deviation;
    };
    // Both leaf counts are the first power of two that meets 2e-3. A chord over 1/64 of the circle
    // misses it by 1 - cos(pi/64) = 1.2045e-3, over 1/32 by 4.8e-3. A cubic Hermite arc of 45
    // degrees misses by 9.8e-4, one of 90 degrees by 1.5e-2.
    const circle_case cases[] = {
        {"cubic Hermite segments", 1, 8, 9.8075e-4},
        {"straight segments", 0, 64, 1.2045e-3},
    };
    for (const circle_case& c : cases) {
        // The call is qualified because the new variable's own name already hides the fixture's
        // function here.
        node* circle = DerivedGeometry::circle(origin, Z, 1.0, X);
        node* tree = nullptr;
        double deviation = 0.0;
        ASSERT_EQ(CNS_approx_curve(&tree, &deviation, circle, NULL_DOUBLE, 0.0, 2e-3, c.type), 0) << c.name;
        ASSERT_NE(tree, nullptr) << c.name;
        EXPECT_EQ(DS_node_type(tree), SUPER_SEGMENT_nt) << c.name;
        EXPECT_EQ(leaf_count(tree), c.leaves) << c.name;
        EXPECT_NEAR(deviation, c.deviation, 1e-7) << c.name;
        EXPECT_LT(deviation, 2e-3) << c.name;
        // Straight segments are left out: they hold two vertices, and evaluating them with order 4
        // would read past those.
        if (c.type == 1) EXPECT_LT(worst_gap(tree, circle, 0.0, two_pi, 4), 2e-3) << c.name;
    }
}

TEST_F(BezierTree, SingleCubicSpanPassesAtOnceAsOneLeaf)
{
    node* span = b_curve(3, {0, 0, 0, 1, 2, 0, 3, -1, 1, 4, 0, 0});
    node* tree = nullptr;
    // Starting from null makes the check below prove that a deviation was written.
    double deviation = NULL_DOUBLE;
    ASSERT_EQ(CNS_approx_curve(&tree, &deviation, span, NULL_DOUBLE, 0.0, 1e-6, 1), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(DS_node_type(tree), BASIC_SEGMENT_nt);
    EXPECT_EQ(reinterpret_cast<BASIC_SEGMENT_s*>(tree)->t_length, 1.0) << "tested and passed";
    EXPECT_NEAR(deviation, 0.0, 1e-12);
}

TEST_F(BezierTree, GivenLimitsOfAnUnboundedLineAreAcceptedButItsWholeRangeIsNot)
{
    node* l = line(origin, X);
    node* tree = nullptr;
    double deviation = 0.0;
    // With a null start the curve's own range is asked for, which a line does not have, so the
    // status is 1 and the deviation is set to null.
    EXPECT_EQ(CNS_approx_curve(&tree, &deviation, l, NULL_DOUBLE, 0.0, 1e-6, 0), 1);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(deviation, NULL_DOUBLE);

    ASSERT_EQ(CNS_approx_curve(&tree, &deviation, l, -2.0, 5.0, 1e-6, 0), 0);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(DS_node_type(tree), BASIC_SEGMENT_nt);
    // A straight leaf stores its two end points one after the other, so v[0] to v[2] is the point
    // at -2 and v[3] to v[5] the one at 5.
    const double* v = reinterpret_cast<BASIC_SEGMENT_s*>(tree)->bezier_vertices;
    EXPECT_LT(gap({v[0], v[1], v[2]}, -2.0 * X), 1e-12);
    EXPECT_LT(gap({v[3], v[4], v[5]}, 5.0 * X), 1e-12);
}

TEST_F(BezierTree, UnknownTypeIsReportedAndLeavesNothing)
{
    node* circle = DerivedGeometry::circle(origin, Z, 1.0, X);
    node* tree = nullptr;
    double deviation = 0.0;
    report_capture capture;
    const int left = left_behind([&] {
        // EXPECT is needed here, as ASSERT returns without a value and would not compile in a
        // lambda that returns a vector.
        EXPECT_EQ(CNS_approx_curve(&tree, &deviation, circle, NULL_DOUBLE, 0.0, 2e-3, 2), 2);
        return std::vector<node*>{};
    });
    EXPECT_EQ(left, 0);
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(reported(capture, "Unknown approximation type"));
}

TEST_F(BezierTree, CornerThatNeverConvergesGivesUpAndClearsItsTree)
{
    // A zigzag with its corners at s = 1/3 and 2/3, never a split value of
    // the tree: the leaves holding them fail in every pass.
    node* corner = b_curve(1, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
    node* tree = nullptr;
    double deviation = 0.0;
    const int left = left_behind([&] {
        // Across a corner the gap of a chord shrinks only in step with the leaf's width, so 1e-9
        // would take about thirty halvings.
        EXPECT_EQ(CNS_approx_curve(&tree, &deviation, corner, NULL_DOUBLE, 0.0, 1e-9, 0), 4);
        return std::vector<node*>{};
    });
    EXPECT_EQ(left, 0) << "the partial tree goes with its mark";
    EXPECT_EQ(tree, nullptr);
}

}  // namespace
