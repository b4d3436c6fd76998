// Cubic curves through placed points: the control points each coordinate
// gets (chord slopes, flat points at extrema and flat ends, the closed
// joint), the curve passing through its points at their parameters, the
// inputs refused before any work, and the feed from two real lists.
#include "kernel/blend/ble.h"

#include "kernel/data/lis.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Builds cubic curves from small point sets and compares them with values that can be worked out
// by hand. The tests call through, then read the result as raw control values or evaluate it at a
// parameter. The refusal test swaps the routine that makes the B-curve for a failing stub that
// counts its calls, which tells an input turned away early from a failure in the making. Stub and
// counter are static, so the counter is zeroed before each use and TearDown takes the stub out.
class CurveThroughPoints : public DerivedGeometry {
protected:
    void TearDown() override
    {
        BLE__set_b_curve_maker_seam(nullptr);
        DerivedGeometry::TearDown();
    }

    // The count comes from points alone, so parms must hold at least as many values.
    static node* through(const std::vector<vector>& points, const std::vector<double>& parms, bool closed = false,
                         bool flat_start = false, bool flat_end = false)
    {
        return BLE_curve_through_points(static_cast<int>(points.size()), points.data(), parms.data(), closed,
                                        flat_start, flat_end);
    }

    // Coordinate c of every control point.
    static std::vector<double> control(node* curve, int c)
    {
        const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
        std::vector<double> out;
        // The coordinates lie in one flat array, vertex_dim values to a control point: with
        // vertex_dim 3, y of point 2 is entry 7.
        for (int i = 0; i < nurbs->n_vertices; ++i)
            out.push_back(nurbs->bspline_vertices->vertices[nurbs->vertex_dim * i + c]);
        return out;
    }

    static vector derivative(node* curve, double t)
    {
        cvec c{};
        vector d[2]{};
        EXPECT_LT(QCU_cvec_at_parm(&c, d, 1, t, curve), 3);
        return d[1];
    }

    static void expect_near_all(const std::vector<double>& got, const std::vector<double>& want)
    {
        // Fatal because the loop indexes want by the size of got. It leaves only this helper; the
        // calling test goes on.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "control point " << i;
    }

    static inline int maker_calls = 0;
    static int counting_maker(B_CURVE_s** out, int, int, const double*, int, const double*, const int*, bool, bool)
    {
        ++maker_calls;
        *out = nullptr;
        return CNS_b_curve_error;
    }
};

constexpr double third = 1.0 / 3.0;

TEST_F(CurveThroughPoints, CollinearEvenlySpacedPointsGiveAStraightLineAtConstantSpeed)
{
    node* curve = through({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {0, 1, 2});
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(DS_node_type(curve), B_CURVE_nt);
    expect_near_all(control(curve, 0), {0, third, 2 * third, 1, 4 * third, 5 * third, 2});
    const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    EXPECT_EQ(nurbs->degree, 3);
    EXPECT_EQ(nurbs->n_knots, 3);
    // Multiplicity 3 at the inner knot of a cubic puts the curve through that control point, and 4
    // clamps the ends. The sum 11 is 7 control points + degree 3 + 1.
    EXPECT_EQ(nurbs->knot_mult->mult[0], 4);
    EXPECT_EQ(nurbs->knot_mult->mult[1], 3);
    EXPECT_EQ(nurbs->knot_mult->mult[2], 4);
    EXPECT_FALSE(nurbs->periodic);
    EXPECT_FALSE(nurbs->closed);
    EXPECT_LT(gap(point_of(curve, 0.5), {0.5, 0.5, 0}), 1e-12);
    EXPECT_LT(gap(point_of(curve, 1.0), {1, 1, 0}), 1e-12);
}

TEST_F(CurveThroughPoints, APeakIsFlatAndNotOvershot)
{
    node* curve = through({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1, 2});
    ASSERT_NE(curve, nullptr);
    // The chords rise by 1 and fall by 1, so the peak has slope 0 and the control points beside it
    // are also at 1. The end slope is 1.5, which makes the second derivative 0 at t = 0; a third
    // of it gives the 0.5.
    expect_near_all(control(curve, 1), {0, 0.5, 1, 1, 1, 0.5, 0});
    // The middle of the first span, from its y values 0, 0.5, 1, 1: (0 + 3 * 0.5 + 3 * 1 + 1) / 8
    // = 0.6875.
    EXPECT_LT(gap(point_of(curve, 0.5), {0.5, 0.6875, 0}), 1e-12);
    EXPECT_NEAR(derivative(curve, 1.0).y, 0.0, 1e-12);
    for (int i = 0; i <= 40; ++i) EXPECT_LE(point_of(curve, i * 0.05).y, 1.0 + 1e-12) << "t " << i * 0.05;
}

TEST_F(CurveThroughPoints, TwoPointsWithFlatEndsAreAStraightSegment)
{
    node* curve = through({{0, 0, 0}, {1, 2, 3}}, {0, 1}, false, true, true);
    ASSERT_NE(curve, nullptr);
    expect_near_all(control(curve, 0), {0, 0, 1, 1});
    expect_near_all(control(curve, 1), {0, 0, 2, 2});
    expect_near_all(control(curve, 2), {0, 0, 3, 3});
    EXPECT_LT(gap(point_of(curve, 0.5), {0.5, 1, 1.5}), 1e-12);
}

TEST_F(CurveThroughPoints, UnevenParametersStillPassThroughEveryPoint)
{
    node* curve = through({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 1, 3});
    ASSERT_NE(curve, nullptr);
    EXPECT_LT(gap(point_of(curve, 1), {1, 0, 0}), 1e-12);
    // The spans are 1 and 2 long but both chords have slope 1, so x equals the parameter between
    // the points too.
    EXPECT_LT(gap(point_of(curve, 2), {2, 0, 0}), 1e-12);
    EXPECT_LT(gap(point_of(curve, 3), {3, 0, 0}), 1e-12);
}

TEST_F(CurveThroughPoints, AClosedRunIsPeriodicWithOneTangentAtTheJoint)
{
    node* curve = through({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}, {0, 1, 2, 3, 4}, true);
    ASSERT_NE(curve, nullptr);
    const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
    EXPECT_TRUE(nurbs->periodic);
    EXPECT_TRUE(nurbs->closed);
    // At the joint x has chords 1 and -1, an extremum, so its slope is 0. For y both chords are 1
    // and both neighbouring points are flat; a continuous second derivative then needs 4m = 3 * (1
    // + 1), so m = 1.5.
    EXPECT_LT(gap(derivative(curve, 0), {0, 1.5, 0}), 1e-12);
    EXPECT_LT(gap(derivative(curve, 4), {0, 1.5, 0}), 1e-12);
    EXPECT_LT(gap(point_of(curve, 1), {0, 1, 0}), 1e-12);
    EXPECT_LT(gap(point_of(curve, 3), {0, -1, 0}), 1e-12);
}

TEST_F(CurveThroughPoints, UnusableInputsGiveNullBeforeTheCurveMaker)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct refused {
        const char* name;
        std::vector<vector> points;
        std::vector<double> parms;
    };
    const refused cases[] = {
        {"a repeated parameter", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {0, 1, 1}},
        {"decreasing parameters", {{0, 0, 0}, {1, 1, 0}}, {1, 0}},
        {"a single point", {{0, 0, 0}}, {0}},
        {"a parameter that is not a number", {{0, 0, 0}, {1, 1, 0}}, {0, nan}},
        {"an infinite coordinate", {{0, 0, 0}, {inf, 1, 0}}, {0, 1}},
    };
    BLE__set_b_curve_maker_seam(&counting_maker);
    for (const refused& c : cases) {
        SCOPED_TRACE(c.name);
        maker_calls = 0;
        EXPECT_EQ(through(c.points, c.parms), nullptr);
        EXPECT_EQ(maker_calls, 0);
    }
    // A valid input with the stub still in place: its one call shows that the zeros above come
    // from refusal and not from a stub that is never reached.
    maker_calls = 0;
    EXPECT_EQ(through({{0, 0, 0}, {1, 1, 0}}, {0, 1}), nullptr) << "a failing curve maker gives null";
    EXPECT_EQ(maker_calls, 1);
}

TEST_F(CurveThroughPoints, ListPointsTakeTheirParametersFromTheReferenceCurve)
{
    node* reference = line(origin, X);
    auto reals = [](const std::vector<double>& values) {
        LIST_s* list = LIS_create(LIS_real_type, LIS_temporary);
        LIS_put_reals(list, values.data(), NULL_INT, static_cast<int>(values.size()), LIS_insert_mode);
        return list;
    };
    // Three reals make a point. The points of the first list lie 0, 1 and 3 along the reference
    // line, and these distances become the parameters of b's points.
    LIST_s* b = reals({0, 0, 1, 1, 0, 1, 3, 0, 1});
    node* curve = curve_through_list_points(reals({0, 0, 0, 1, 0, 0, 3, 0, 0}), b, {0, 0, 1}, {3, 0, 1}, reference,
                                            false, false);
    ASSERT_NE(curve, nullptr);
    EXPECT_LT(gap(point_of(curve, 1), {1, 0, 1}), 1e-12);
    EXPECT_LT(gap(point_of(curve, 2), {2, 0, 1}), 1e-12);

    // The middle point is now 0.5 off the line, so it has no parameter there. b is passed again,
    // so the first call must leave it usable.
    EXPECT_EQ(curve_through_list_points(reals({0, 0, 0, 1, 0.5, 0, 3, 0, 0}), b, {0, 0, 1}, {3, 0, 1}, reference,
                                        false, false),
              nullptr)
        << "a list A point off the reference curve";
}

}  // namespace
