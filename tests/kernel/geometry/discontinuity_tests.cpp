// Curve discontinuities: breaks of B-curves at knots in both modes and
// orders, the walk direction, first-only mode, the seam of a periodic
// curve, and the kinds that have none or cannot tell.
#include "tests/kernel/geometry/eval_fixture.h"

#include <vector>

namespace {

// A cubic over [0, 2] whose only interior knot, 1, is double: C1 there
// with a jump of curvature.
B_CURVE_s* double_knot_cubic()
{
    // The two pieces meet at t = 1 halfway between control points 2 and 3, at (2.5, 0.5, 0), with
    // the same tangent on both sides. The second derivative goes from (-3, -3, 0) to (3, 15, 6)
    // there, so a search of order 2 has a break to find and one of order 1 has none.
    const double vertices[] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 2, 1, 5, 0, 0};
    const double knots[] = {0, 1, 2};
    // The multiplicities must add up to vertex count plus degree plus one: 4 + 2 + 4 = 6 + 3 + 1.
    // Changing one of them means changing the number of control points as well.
    const int mults[] = {4, 2, 4};
    return GDS_create_b_curve(3, 3, 6, vertices, 3, knots, mults, false, false, false, DS_temporary);
}

// A cubic over [0, 3] with triple knots at 1 and 2 at which the control
// polygon turns: kinks through control points 3 and 6.
B_CURVE_s* kinked_cubic(int vertex_dim = 3)
{
    // The legs turn by 90 degrees at point 3 and by 45 degrees at point 6. The direction itself
    // breaks, so the geometric and the parametric mode both see these kinks. z is 0 throughout, so
    // dropping it for the plane curve keeps the shape.
    const double points[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0},
                                  {3, 2, 0}, {3, 3, 0}, {2, 4, 0}, {1, 5, 0}, {0, 6, 0}};
    std::vector<double> vertices;
    for (const auto& p : points)
        for (int j = 0; j < vertex_dim; ++j) vertices.push_back(p[j]);
    const double knots[] = {0, 1, 2, 3};
    const int mults[] = {4, 3, 3, 4};
    return GDS_create_b_curve(vertex_dim, 3, 10, vertices.data(), 4, knots, mults, false, false, false, DS_temporary);
}

// A periodic cubic over [0, 4] with triple knots at 1 and 3, where its
// polygon has corners (control points 3 and 7); the seam at 0 is smooth.
B_CURVE_s* periodic_kinked_cubic()
{
    const double ring[8][3] = {{0, -1, 0}, {1, -1, 0}, {2, -0.5, 0}, {3, 0, 0},
                               {2, 0.5, 0}, {1, 1, 0},  {0, 1, 0},    {-1, 0, 0}};
    std::vector<double> vertices;
    // The first three ring points come again at the end, 8 + 3 = 11, because a periodic cubic
    // needs its last three control points to lie on its first three.
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 3; ++j) vertices.push_back(ring[i % 8][j]);
    // The outer triple knots are images of the inner ones a period of 4 away: -1 is 3 - 4 and 5 is
    // 1 + 4. A corner knot that moves must take its image with it.
    const double knots[] = {-1, 0, 1, 2, 3, 4, 5};
    const int mults[] = {3, 1, 3, 1, 3, 1, 3};
    return GDS_create_b_curve(3, 3, 11, vertices.data(), 7, knots, mults, true, true, false, DS_temporary);
}

struct found {
    double parameter;
    int kind;
    int order;
};

std::vector<found> listed(const QCU_discontinuity_list& list)
{
    std::vector<found> out;
    const QCU_discontinuity* d = list.head;
    // Stops at the count or at a null link, whichever comes first, so a count that is too large
    // shows up as a size mismatch in the test instead of a read through null.
    for (int i = 0; i < list.count && d != nullptr; ++i, d = d->next) out.push_back({d->parameter, d->kind, d->order});
    return out;
}

std::vector<double> parameters(const std::vector<found>& records)
{
    std::vector<double> out;
    for (const found& f : records) out.push_back(f.parameter);
    return out;
}

}  // namespace

TEST_F(Evaluation, DiscontinuitiesOfBCurvesAtKnots)
{
    struct row {
        const char* name;
        B_CURVE_s* curve;
        int mode, order;
        double t0, t1;
        std::vector<double> expected;
        int kind, order_found;
    };
    // A row with t0 above t1 is walked downwards and lists its kinks in that order. On the
    // periodic curve [2.5, 5.5] holds kinks at 3 and at 5; 5 is reported as 5 - 4 = 1, and the
    // list gives this one, from beyond the seam, before 3.
    const row rows[] = {
        {"double knot, order 1: nothing to find", double_knot_cubic(), 0, 1, 0, 2, {}, 0, 0},
        {"double knot, order 2: the curvature jumps", double_knot_cubic(), 0, 2, 0, 2, {1}, 0, 2},
        {"kinks, geometric", kinked_cubic(), 0, 1, 0, 3, {1, 2}, 0, 1},
        {"kinks, parametric", kinked_cubic(), 1, 1, 0, 3, {1, 2}, 1, 1},
        {"kinks of a plane curve by its legs", kinked_cubic(2), 0, 1, 0, 3, {1, 2}, 0, 1},
        {"kinks from the top down", kinked_cubic(), 0, 1, 3, 0, {2, 1}, 0, 1},
        {"plane curve from the top down", kinked_cubic(2), 0, 1, 3, 0, {2, 1}, 0, 1},
        {"interval holding one kink", kinked_cubic(), 0, 1, 1.5, 2.5, {2}, 0, 1},
        {"interval clipped to the range", kinked_cubic(), 0, 1, -1, 1.5, {1}, 0, 1},
        {"wholly beyond the range", kinked_cubic(), 0, 1, 4, 5, {}, 0, 0},
        {"periodic across the seam: after it first", periodic_kinked_cubic(), 0, 1, 2.5, 5.5, {1, 3}, 0, 1},
        {"periodic inside", periodic_kinked_cubic(), 0, 1, 0.5, 3.5, {1, 3}, 0, 1},
    };
    for (const row& r : rows) {
        // Starting the count at -1 makes the rows that expect nothing prove that the routine wrote
        // a 0.
        QCU_discontinuity_list list{nullptr, -1};
        ASSERT_EQ(QCU_reg_discontinuities(&list, reinterpret_cast<node*>(r.curve), r.mode, r.order, r.t0, r.t1, false), 0)
            << r.name;
        const std::vector<found> records = listed(list);
        EXPECT_EQ(list.count, static_cast<int>(r.expected.size())) << r.name;
        const std::vector<double> got = parameters(records);
        // Must stop the test on a mismatch, since the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(got.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], r.expected[i], 1e-12) << r.name;
            EXPECT_EQ(records[i].kind, r.kind) << r.name;
            EXPECT_EQ(records[i].order, r.order_found) << r.name;
        }
        QCU_free_discontinuities(&list);
        EXPECT_EQ(list.count, 0);
    }
}

TEST_F(Evaluation, FirstOnlyModeWritesTheCallersRecord)
{
    struct row {
        const char* name;
        B_CURVE_s* curve;
        int mode;
        double t0, t1;
        double expected;
    };
    // The interval across the seam gives 3 here although the full list above begins with 1: the
    // walk up from 2.5 meets 3 before 5.
    const row rows[] = {
        {"model-space curve, geometric", kinked_cubic(), 0, 0, 3, 1},
        {"model-space curve, from the top down", kinked_cubic(), 0, 3, 0, 2},
        {"model-space curve, parametric", kinked_cubic(), 1, 0, 3, 1},
        {"plane curve", kinked_cubic(2), 0, 0, 3, 1},
        {"periodic across the seam", periodic_kinked_cubic(), 0, 2.5, 5.5, 3},
    };
    for (const row& r : rows) {
        // Every field starts with a value that the routine has to replace. The record even links
        // to itself, so a next pointer left alone would be noticed.
        QCU_discontinuity mine{reinterpret_cast<QCU_discontinuity*>(&mine), 99.0, 7, 7};
        QCU_discontinuity_list list{&mine, 0};
        ASSERT_EQ(QCU_reg_discontinuities(&list, reinterpret_cast<node*>(r.curve), r.mode, 1, r.t0, r.t1, true), 0)
            << r.name;
        EXPECT_EQ(list.count, 1) << r.name;
        EXPECT_EQ(list.head, &mine) << r.name << ": the caller's record stays the head";
        EXPECT_NEAR(mine.parameter, r.expected, 1e-12) << r.name;
        EXPECT_EQ(mine.next, nullptr) << r.name;
        EXPECT_EQ(mine.order, 1) << r.name;
    }

    {
        SCOPED_TRACE("first-only without a record of the caller's: one record in a new block");
        // With a null head there is no record to fill, so the list owns a new block and is freed
        // below. The lists that point at a stack record are not passed to the free routine.
        QCU_discontinuity_list fresh{nullptr, 0};
        ASSERT_EQ(QCU_reg_discontinuities(&fresh, reinterpret_cast<node*>(kinked_cubic()), 0, 1, 0, 3, true), 0);
        EXPECT_EQ(fresh.count, 1);
        ASSERT_NE(fresh.head, nullptr);
        EXPECT_NEAR(fresh.head->parameter, 1, 1e-12);
        EXPECT_EQ(fresh.head->next, nullptr);
        QCU_free_discontinuities(&fresh);
    }

    // Finding nothing is still result 0. The stale count of 5 must drop to 0 and the record must
    // lose its 99.0 and 7.
    QCU_discontinuity mine{nullptr, 99.0, 7, 7};
    QCU_discontinuity_list none{&mine, 5};
    ASSERT_EQ(QCU_reg_discontinuities(&none, reinterpret_cast<node*>(double_knot_cubic()), 0, 1, 0, 2, true), 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(mine.parameter, NULL_DOUBLE) << "the caller's record is reset";
    EXPECT_EQ(mine.kind, -1);
}

TEST_F(Evaluation, DiscontinuitiesOfOtherKinds)
{
    auto* intersection = reinterpret_cast<node*>(DS_alloc_node(INTERSECTION_nt, 0, DS_temporary, nullptr));
    auto* pe = reinterpret_cast<node*>(DS_alloc_node(PE_CURVE_nt, 0, DS_temporary, nullptr));
    struct row {
        const char* name;
        node* curve;
        int result;
    };
    const row rows[] = {
        {"line", reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 0},
        {"circle", reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, null_vector)), 0},
        {"intersection", intersection, 2},
        {"pe curve", pe, 2},
        {"trimmed circle",
         reinterpret_cast<node*>(GDS_create_trimmed_curve(
             reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, null_vector)),
             null_vector, null_vector, 0.0, 1.0, DS_temporary)),
         0},
    };
    for (const row& r : rows) {
        // The head and the count are stale on purpose: the list must come back empty for result 2
        // as well as for result 0.
        QCU_discontinuity_list list{reinterpret_cast<QCU_discontinuity*>(&list), 3};
        EXPECT_EQ(QCU_reg_discontinuities(&list, r.curve, 0, 2, 0.0, 1.0, false), r.result) << r.name;
        EXPECT_EQ(list.count, 0) << r.name;
        EXPECT_EQ(list.head, nullptr) << r.name;
    }
    QCU_discontinuity_list list{};
    EXPECT_EQ(QCU_reg_discontinuities(&list, reinterpret_cast<node*>(kinked_cubic()), 2, 1, 0, 3, false), 2)
        << "an unknown mode";
    EXPECT_EQ(QCU_reg_discontinuities(&list, reinterpret_cast<node*>(kinked_cubic()), 0, 0, 0, 3, false), 2)
        << "an order below 1";
}

TEST_F(Evaluation, ParameterRangesAndRelevantKnots)
{
    EXPECT_TRUE(QCU__parm_in_range(1.0, 0.0, 2.0, 0.0));
    // The bounds have an angular tolerance: half of it beyond the upper bound still counts as
    // inside.
    EXPECT_TRUE(QCU__parm_in_range(2.0 + RES_angular() / 2, 0.0, 2.0, 0.0));
    EXPECT_FALSE(QCU__parm_in_range(2.5, 0.0, 2.0, 0.0));
    EXPECT_TRUE(QCU__parm_in_range(7.5, 0.0, 2.0, 6.0)) << "reduced by a period";
    EXPECT_TRUE(QCU__parm_in_range(-100.0, NULL_DOUBLE, 2.0, 0.0)) << "a null bound is open";

    const double knots[] = {0, 1, 2, 3, 4};
    int first = 0, last = 0;
    // Knots on a bound count: 0.5 to 3.0 takes in the knots 1, 2 and 3, which are indices 1 to 3.
    // When no knot falls in the interval, as between 1.2 and 1.8, both indices are overwritten
    // with the null integer.
    EXPECT_TRUE(get_relevant_knots(&first, &last, 5, knots, 0.5, 3.0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_FALSE(get_relevant_knots(&first, &last, 5, knots, 1.2, 1.8));
    EXPECT_EQ(first, NULL_INT);
    EXPECT_EQ(last, NULL_INT);
}
