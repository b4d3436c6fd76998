// B-curve data access: control points, range ends, cached end letters,
// interval and parameter scale, and the lifecycle of the polynomial
// segment cache.
#include "tests/kernel/geometry/eval_fixture.h"

#include <filesystem>
#include <stdlib.h>

namespace {

B_CURVE_s* clamped_cubic(bool periodic = false, int permanence = DS_temporary)
{
    const double vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, periodic, periodic, false, permanence);
}

int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

}  // namespace

TEST_F(Evaluation, BCurveAccessors)
{
    B_CURVE_s* b = clamped_cubic();
    EXPECT_EQ(QCU_b_curve_start_parm(b), 0.0);
    EXPECT_EQ(QCU_b_curve_end_parm(b), 1.0);
    EXPECT_EQ(QCU_b_curve_start_knot_index(b), 0);
    EXPECT_EQ(QCU_b_curve_end_knot_index(b), 1);
    EXPECT_EQ(QCU_b_curve_control_point(b, 2), (vector{3, 2, 0}));
    const interval range = QCU_b_curve_interval(b);
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 1.0);
    EXPECT_EQ(b->data->tint.high, 1.0) << "cached";

    // Rational and planar, stored as (x, y, w).
    const double vertices[] = {2, 0, 2, 1, 1, 0.5, 0, 4, 2};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    B_CURVE_s* r = GDS_create_b_curve(3, 2, 3, vertices, 2, knots, mults, false, false, true, DS_temporary);
    EXPECT_EQ(QCU_b_curve_control_point(r, 1), (vector{2, 2, 0}));
    EXPECT_EQ(QCU_b_curve_control_point(r, 2), (vector{0, 2, 0}));
}

TEST_F(Evaluation, BCurveCachedProperties)
{
    B_CURVE_s* periodic = clamped_cubic(true);
    EXPECT_FALSE(QCU_b_curve_start_bounded(periodic));
    EXPECT_EQ(periodic->data->t_start, 'P');
    periodic->nurbs->periodic = false;
    EXPECT_FALSE(QCU_b_curve_start_bounded(periodic)) << "the letter is not classified again";
    EXPECT_TRUE(QCU_b_curve_end_bounded(clamped_cubic()));

    B_CURVE_s* b = clamped_cubic();
    double bound = 0.0;
    ASSERT_EQ(BCU_bound_derivs(nullptr, &bound, b->nurbs, 1, NULL_INT, NULL_INT), 0);
    EXPECT_EQ(QCU_b_curve_parameter_scale(b), bound);
    b->nurbs->bspline_vertices->vertices[3] = 100.0;
    EXPECT_EQ(QCU_b_curve_parameter_scale(b), bound) << "computed once";
}

TEST_F(Evaluation, BCurveSegmentCacheLifecycle)
{
    B_CURVE_s* b = clamped_cubic();
    b->data = nullptr;
    EXPECT_EQ(QCU_b_curve_reset_poly_data(b), nullptr);
    EXPECT_EQ(b->data, nullptr) << "no cache node is made";

    const int before = temporary_blocks();
    ASSERT_TRUE(QCU_b_curve_make_poly_data(b, 2, 1));
    const int with_one = temporary_blocks();
    ASSERT_TRUE(QCU_b_curve_make_poly_data(b, 2, 1));
    EXPECT_EQ(temporary_blocks(), with_one) << "the cache held before is freed, not leaked";
    EXPECT_FALSE(QCU_b_curve_make_poly_data(b, 0, 1));
    EXPECT_FALSE(QCU_b_curve_make_poly_data(b, 2, -1));

    POLYNOMIAL_SEGMENTS_s* segments = b->data->polynomial_segments;
    segments->segment[0]->knot_index = 3;
    segments->segment[0]->last_used = 9;
    EXPECT_EQ(QCU_b_curve_reset_poly_data(b), segments);
    EXPECT_EQ(segments->segment[0]->knot_index, NULL_INT);
    EXPECT_EQ(segments->segment[0]->last_used, 1);

    QCU_b_curve_free_poly_data(b);
    EXPECT_EQ(b->data->polynomial_segments, nullptr);
    EXPECT_EQ(temporary_blocks(), before + 1) << "only the new cache node stays";
}

// The segment cache of a permanent curve is permanent, and a rebuild frees
// the cache held before through the rollback bookkeeping: going back to a
// mark made before the rebuild brings that cache back whole, not a pointer
// to freed memory.
TEST_F(Evaluation, ARollbackBringsBackTheSegmentCacheARebuildFreed)
{
    const std::filesystem::path old_dir = std::filesystem::current_path();
    char pattern[] = "/tmp/gravolith-segments-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::filesystem::current_path(dir);  // the roll file goes here
    // Restores the folder and stops rollback however the test ends, so that
    // a failed assertion leaves neither to the tests after it.
    struct b_curve_roll_scope {
        std::filesystem::path old_dir, dir;
        bool rolling = false;
        ~b_curve_roll_scope()
        {
            if (rolling) DS_roll_off();
            std::filesystem::current_path(old_dir);
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } scope{old_dir, dir};

    B_CURVE_s* b = clamped_cubic(false, DS_permanent);
    ASSERT_TRUE(QCU_b_curve_make_poly_data(b, 2, 1));
    POLYNOMIAL_SEGMENTS_s* kept = b->data->polynomial_segments;
    ASSERT_EQ(DS_node_permanence(kept), DS_permanent);

    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    scope.rolling = true;
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    ASSERT_TRUE(QCU_b_curve_make_poly_data(b, 3, 2));
    EXPECT_NE(b->data->polynomial_segments, kept);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    EXPECT_EQ(b->data->polynomial_segments, kept);
    ASSERT_TRUE(DS_node_is_live(kept));
    ASSERT_EQ(kept->n_segments, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(DS_node_is_live(kept->segment[i])) << i;
        EXPECT_EQ(kept->segment[i]->n_derivatives, 1) << i;
        EXPECT_TRUE(kept->segment[i]->C != nullptr && DS_node_is_live(kept->segment[i]->C)) << i;
    }
    scope.rolling = false;
    EXPECT_TRUE(DS_roll_off());
}
