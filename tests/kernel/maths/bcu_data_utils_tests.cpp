// In-place edits of B-curve data and the seam continuity test.
#include "kernel/maths/bcu.h"

#include "kernel/maths/bge.h"
#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

class BcuDataUtils : public BsurfProps {};

// Derivative order 0 writes just the position, so one vector of room is enough. The check is an
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
vector point_at(const NURBS_CURVE_s* c, double t, bool on_right = true)
{
    vector out[1];
    EXPECT_EQ(BCU_de_boor_eval(out, c, t, on_right, 0), 0);
    return out[0];
}

void expect_same(vector a, vector b, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, 1e-12) << what;
    EXPECT_NEAR(a.y, b.y, 1e-12) << what;
    EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

// Six 3-d vertices, the number a cubic with multiplicities 4, 2, 4 needs: 10 - 3 - 1 = 6.
const std::vector<double> cubic_vertices{0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -2, 0, 6, 0, 2};

}  // namespace

TEST_F(BcuDataUtils, ReverseAndReparameterise)
{
    // BCU_reverse edits its argument in place, so a second equal curve is kept to compare against.
    NURBS_CURVE_s* original = bge_test_curve(3, 3, false, {{0, 1, 3}, {4, 2, 4}}, cubic_vertices);
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {{0, 1, 3}, {4, 2, 4}}, cubic_vertices);
    ASSERT_EQ(BCU_reverse(c), 0);
    // Each knot k becomes 3 - k in reverse order, so {0, 1, 3} turns into {0, 2, 3}.
    EXPECT_EQ(c->knots->knots[0], 0.0);
    EXPECT_EQ(c->knots->knots[1], 2.0);
    EXPECT_EQ(c->knots->knots[2], 3.0);
    EXPECT_EQ(c->knot_mult->mult[0], 4);
    EXPECT_EQ(c->knot_mult->mult[1], 2);
    // Reversal swaps sides as well: just above t on the reversed curve is just below 3 - t on the
    // original. The list stops at 2.9 because the high end cannot be evaluated from the right.
    for (double t : {0.0, 0.4, 1.0, 2.0, 2.9})
        expect_same(point_at(c, t), point_at(original, 3.0 - t, false), "reversed at " + std::to_string(t));

    // Onto [5, 5] or [5, 4]: refused, nothing changed.
    EXPECT_EQ(BCU_reparameterise(c, 5, 5), 1);
    EXPECT_EQ(BCU_reparameterise(c, 5, 4), 1);
    EXPECT_EQ(c->knots->knots[1], 2.0);
    // [0, 3] is stretched to [5, 11], a factor of 2, so the inner knot 1 moves to 5 + 2 * 1 = 7.
    ASSERT_EQ(BCU_reparameterise(original, 5, 11), 0);
    EXPECT_EQ(original->knots->knots[1], 7.0);
    EXPECT_EQ(original->knots->knots[2], 11.0);
    // Parameter 8 was 1.5 before the mapping. The refused calls left c on [0, 3], so its matching
    // parameter is 3 - 1.5.
    expect_same(point_at(original, 8.0), point_at(c, 3.0 - 1.5, false), "mapped parameters");
    BGE_free_nurbs_curve(original);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BcuDataUtils, RationalScaledAndCopied)
{
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {{0, 1, 3}, {4, 2, 4}}, cubic_vertices);
    const vector before = point_at(c, 1.7);
    ASSERT_EQ(BCU_make_rational(c, 2.0), 0);
    EXPECT_TRUE(c->rational);
    EXPECT_EQ(c->vertex_dim, 4);
    // The stride is now 4 and coordinates are stored multiplied by the weight, so the last vertex
    // (6, 0, 2) reads (12, 0, 4, 2).
    EXPECT_EQ(c->bspline_vertices->vertices[4 * 5 + 3], 2.0);
    EXPECT_EQ(c->bspline_vertices->vertices[4 * 5 + 0], 12.0);
    EXPECT_EQ(BGE_check_nurbs_curve(c), BGE_nurbs_ok);
    expect_same(point_at(c, 1.7), before, "the same curve with weights 2");
    ASSERT_EQ(BCU_make_rational(c, 5.0), 0);
    EXPECT_EQ(c->vertex_dim, 4) << "rational data is left as it is";

    // 24 doubles hold exactly six vertices of four values; the 8 given to the small curve below do
    // not.
    NURBS_CURVE_s* copy = BGE_create_nurbs_curve(24, 3);
    ASSERT_EQ(BCU_copy_data(copy, c), 0);
    EXPECT_EQ(copy->n_vertices, 6);
    EXPECT_EQ(copy->knot_type, c->knot_type);
    expect_same(point_at(copy, 2.2), point_at(c, 2.2), "copy");
    ASSERT_EQ(BCU_scale_vertices(copy, 0.5), 0);
    expect_same(point_at(copy, 2.2), point_at(c, 2.2), "scaling homogeneous values keeps the points");
    // The weights shrink from 2 to 1 along with the coordinates, and projection cancels the common
    // factor.
    EXPECT_EQ(copy->bspline_vertices->vertices[3], 1.0);

    NURBS_CURVE_s* small = BGE_create_nurbs_curve(8, 3);
    EXPECT_NE(raised_by([&] { BCU_copy_data(small, c); }), "") << "a short target";
    for (NURBS_CURVE_s* d : {c, copy, small}) BGE_free_nurbs_curve(d);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BcuDataUtils, SeamContinuityOfClosedCurves)
{
    // A circle of four rational quadratic arcs, and a square of degree 1.
    std::vector<double> circle;
    const double corners[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 == 1 ? r2 : 1.0;
        circle.insert(circle.end(), {w * corners[i][0], w * corners[i][1], 0.0, w});
    }
    NURBS_CURVE_s* round = bge_test_curve(2, 4, true, {{0, 1, 2, 3, 4}, {3, 2, 2, 2, 3}}, circle);
    round->closed = true;
    // The circle leaves (1, 0) towards (1, 1) and returns from (1, -1), both along +y, so the seam
    // is smooth.
    EXPECT_EQ(BCU_check_g1_seam(round), 0);
    NURBS_CURVE_s* square = bge_test_curve(1, 3, false, {{0, 1, 2, 3, 4}, {2, 1, 1, 1, 2}},
                                           {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0});
    square->closed = true;
    // The square leaves along +x but arrives along -y, which makes the seam a corner.
    EXPECT_EQ(BCU_check_g1_seam(square), 1);
    BGE_free_nurbs_curve(round);
    BGE_free_nurbs_curve(square);

    // Uniform knots are tested on the clamped copy.
    NURBS_CURVE_s* uniform = bge_test_curve(2, 3, false, {{0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}},
                                            {1, 0, 0, 0, 1, 0, -1, 0, 0});
    const std::string stopped = raised_by([&] { BCU_check_g1_seam(uniform); });
    BGE_free_nurbs_curve(uniform);
    // Counted before the ASSERT below, which would end the test and skip this check.
    EXPECT_EQ(live_blocks(), 0) << "the copy is freed when its extraction unwinds";
    ASSERT_FALSE(stopped == "BCU_extract_interval") << "interval extraction failed: BCU_extract_interval raised a failure";
    EXPECT_EQ(stopped, "");
}
