// Degree raising and dimension increase of B-curve data: the curve keeps
// its points while its degree or its vertex layout grows.
#include "kernel/maths/bcu.h"

#include "kernel/maths/bge.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bsurf_test;

namespace {

class DegreeRaising : public BsurfProps {};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed
// evaluation is recorded and the caller carries on.
vector curve_point(const NURBS_CURVE_s* c, double t)
{
    vector out[1];
    EXPECT_EQ(BCU_de_boor_eval(out, c, t, true, 0), 0) << "at " << t;
    return out[0];
}

void expect_same_points(const NURBS_CURVE_s* a, const NURBS_CURVE_s* b, double lo, double hi, const std::string& what)
{
    // The upper end is never sampled: from 0 to 2 the last parameter is 1.99. Evaluation is from
    // the right, and at hi there may be no span on that side.
    for (int i = 0; i < 200; ++i) {
        const double t = lo + (hi - lo) * i / 200.0;
        const vector p = curve_point(a, t);
        const vector q = curve_point(b, t);
        EXPECT_NEAR(p.x, q.x, 1e-12) << what << " at " << t;
        EXPECT_NEAR(p.y, q.y, 1e-12) << what << " at " << t;
        EXPECT_NEAR(p.z, q.z, 1e-12) << what << " at " << t;
    }
}

// Widens the stored multiplicities to int so that they can be compared with a plain list in one
// step.
std::vector<int> mults_of(const NURBS_CURVE_s* c)
{
    return {c->knot_mult->mult, c->knot_mult->mult + c->n_knots};
}

// Five points in space, which suit both cubic knot vectors used below: 4 + 1 + 4 and nine single
// knots both sum to 9, and 9 - 4 = 5.
const std::vector<double> five_vertices{0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -2, 0};

}  // namespace

// Small enough to check by hand. Each multiplicity rises from 2 to 3, so there are 6 - 3 = 3
// vertices, and the new one is the mean of the ends: (1 + 5) / 2 = 3, (2 + 4) / 2 = 3, (3 - 1) / 2
// = 1.
TEST_F(DegreeRaising, LinearSegmentGainsItsMidpoint)
{
    NURBS_CURVE_s* line = bge_test_curve(1, 3, false, {{0, 1}, {2, 2}}, {1, 2, 3, 5, 4, -1});
    // The target is created by the caller with room to spare: 12 vertex values where the raised
    // line needs 9.
    NURBS_CURVE_s* target = BGE_create_nurbs_curve(3 * 4, 4);
    ASSERT_EQ(BCU_raise_degree(target, line, 1, nullptr, 0), 0);
    EXPECT_EQ(target->degree, 2);
    EXPECT_EQ(mults_of(target), (std::vector<int>{3, 3}));
    ASSERT_EQ(target->n_vertices, 3);
    const std::vector<double> expected{1, 2, 3, 3, 3, 1, 5, 4, -1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(target->bspline_vertices->vertices[i], expected[i], 1e-15) << i;
    BGE_free_nurbs_curve(line);
    BGE_free_nurbs_curve(target);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(DegreeRaising, ClampedCubicRaisedByOneTwoAndThree)
{
    // Odd raises end in the work block and are copied; even ones end in the
    // target's own array: both give the same curve.
    NURBS_CURVE_s* cubic = bge_test_curve(3, 3, false, {{0, 1, 2}, {4, 1, 4}}, five_vertices);
    for (int t : {1, 2, 3}) {
        NURBS_CURVE_s* target = BGE_create_nurbs_curve(3 * 20, 4);
        ASSERT_EQ(BCU_raise_degree(target, cubic, t, nullptr, 0), 0) << t;
        EXPECT_EQ(target->degree, 3 + t);
        // Raising by t adds t to each multiplicity, interior knots included, which keeps the
        // smoothness at the knot at 1.
        EXPECT_EQ(mults_of(target), (std::vector<int>{4 + t, 1 + t, 4 + t})) << t;
        // The three knots add 3t to the sum of 9 while the order grows to 4 + t, leaving 5 + 2t
        // vertices. For t = 3 the multiplicities are 7, 4, 7 and 18 - 7 = 11, within the 20
        // allowed for.
        EXPECT_EQ(target->n_vertices, 5 + 2 * t) << t;
        EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok) << t;
        // The same cubic serves for each raise, so this also relies on the source being left
        // unchanged.
        expect_same_points(cubic, target, 0.0, 2.0, "raised by " + std::to_string(t));
        BGE_free_nurbs_curve(target);
    }
    BGE_free_nurbs_curve(cubic);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(DegreeRaising, UnclampedAndRationalCurvesKeepTheirPoints)
{
    NURBS_CURVE_s* uniform =
        bge_test_curve(3, 3, false, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1}}, five_vertices);
    NURBS_CURVE_s* target = BGE_create_nurbs_curve(3 * 20, 12);
    ASSERT_EQ(BCU_raise_degree(target, uniform, 1, nullptr, 0), 0);
    EXPECT_EQ(target->degree, 4);
    EXPECT_EQ(BGE_check_nurbs_curve(target), BGE_nurbs_ok);
    // Nine single knots at degree 3 leave only 3 to 5 as the valid range, so the curves are
    // compared there and not over all the knots.
    expect_same_points(uniform, target, 3.0, 5.0, "unclamped uniform cubic");

    NURBS_CURVE_s* arc = make(curve_cases()[0]);
    NURBS_CURVE_s* raised = BGE_create_nurbs_curve(4 * 8, 4);
    ASSERT_EQ(BCU_raise_degree(raised, arc, 2, nullptr, 0), 0);
    // Degree 2 becomes 4 and both multiplicities go from 3 to 5, so 10 - 5 = 5 vertices.
    EXPECT_EQ(raised->n_vertices, 5);
    expect_same_points(arc, raised, 0.0, 1.0, "rational quarter circle");
    for (NURBS_CURVE_s* c : {uniform, target, arc, raised}) BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

// The curve is changed in place. The new coordinate is a zero z, and where there is a weight it
// goes in before it, since the weight has to stay last.
TEST_F(DegreeRaising, IncreaseDimension)
{
    NURBS_CURVE_s* planar = bge_test_curve(2, 3, true, {{0, 1}, {3, 3}}, {1, 0, 1, r2, r2, r2, 0, 1, 1});
    ASSERT_EQ(BCU_increase_dim(planar), 0);
    EXPECT_EQ(planar->vertex_dim, 4);
    const std::vector<double> expected{1, 0, 0, 1, r2, r2, 0, r2, 0, 1, 0, 1};
    // Three vertices grow from 3 values to 4, so the array must now hold 12. The values are only
    // moved, which is why they are compared exactly.
    ASSERT_EQ(DS_variable_length(planar->bspline_vertices), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(planar->bspline_vertices->vertices[i], expected[i]) << i;

    NURBS_CURVE_s* flat = bge_test_curve(1, 2, false, {{0, 1}, {2, 2}}, {1, 2, 3, 4});
    ASSERT_EQ(BCU_increase_dim(flat), 0);
    EXPECT_EQ(flat->vertex_dim, 3);
    // Halfway between (1, 2) and (3, 4), so y is 3 without rounding.
    EXPECT_EQ(curve_point(flat, 0.5).y, 3.0);
    EXPECT_EQ(curve_point(flat, 0.5).z, 0.0);

    // Created only now, so that the single report expected below comes from the next call.
    report_capture reports;
    ASSERT_EQ(BCU_increase_dim(flat), 0);
    EXPECT_EQ(flat->vertex_dim, 3) << "a space curve is left as it is";
    ASSERT_EQ(reports.all().size(), 1u);
    // The text is compared letter by letter, so it must stay exactly as the routine gives it.
    EXPECT_EQ(reports.all()[0].format, "Function callled in unexpected circumstances. Do nothing");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].file, "BCU_INCREASE_DIM");
    BGE_free_nurbs_curve(planar);
    BGE_free_nurbs_curve(flat);
    EXPECT_EQ(live_blocks(), 0);
}
