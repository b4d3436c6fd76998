// SP-curves as cubic B-curves through their samples: the breaks found in
// the parameter-space curve, values pulled into a period, the growth of
// sample counts, and whole conversions: a helix on a cylinder within the
// tolerance, the sense kept, a degenerate first span dropped with its
// warning, and a tolerance of 0 taken as the session precision.
#include "kernel/construct/std.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SpToBCurve : public DerivedGeometry {
protected:
    // The SP-curve of a 2-D B-curve of `degree` with the given distinct
    // knots and multiplicities on the surface.
    static node* sp_curve(node* surface, int degree, const std::vector<double>& uv, const std::vector<double>& knots,
                          const std::vector<int>& mults)
    {
        B_CURVE_s* b = GDS_create_b_curve(2, degree, static_cast<int>(uv.size() / 2), uv.data(),
                                          static_cast<int>(knots.size()), knots.data(), mults.data(), false, false,
                                          false, DS_temporary);
        return as_node(GDS_create_sp_curve(b, surface, DS_temporary));
    }
    static node* cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)); }
    // u = t, v = t / 2 on the unit cylinder over [0, pi]: the helix
    // (cos t, sin t, t / 2), held by a quadratic.
    static node* helix() { return sp_curve(cylinder(), 2, {0, 0, pi / 2, pi / 4, pi, pi / 2}, {0, pi}, {3, 3}); }

    // An upper bound of the distance from p to that helix.
    static double off_helix(vector p)
    {
        double a = std::atan2(p.y, p.x);
        if (a < -pi / 2) a += two_pi;
        const double radial = std::hypot(p.x, p.y) - 1.0;
        return std::hypot(radial, p.z - a / 2);
    }
    static std::vector<double> breaks_of(node* curve, double t0, double t1)
    {
        const interval period = STD__sp_period_interval(curve, t0, t1);
        std::vector<double> b(STD__sp_count_breaks(curve, t0, t1, period));
        STD__sp_collect_breaks(curve, t0, t1, period, b.data());
        return b;
    }
};

TEST_F(SpToBCurve, BreaksAreWhereTheBezierPiecesOfTheParameterCurveMeet)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // Quadratic pieces: every interior knot of multiplicity 2 is a break.
    node* chain = sp_curve(plane, 2, {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0}, {0, 1, 2, 3}, {3, 2, 2, 3});
    EXPECT_EQ(breaks_of(chain, 0, 3), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(breaks_of(chain, 0.5, 2.5), (std::vector<double>{0.5, 1, 2, 2.5}));
    // A cubic with simple interior knots is one smooth piece between them.
    node* smooth = sp_curve(plane, 3, {0, 0, 1, 1, 2, 0, 3, 1, 4, 0}, {0, 1, 2}, {4, 1, 4});
    EXPECT_EQ(breaks_of(smooth, 0, 2), (std::vector<double>{0, 2}));
}

TEST_F(SpToBCurve, BreaksAcrossTheEndOfAPeriodFollowOnInTheNextPeriod)
{
    // A closed polygon held by a periodic degree-1 curve: knots 0 .. 4, its
    // period [1, 3], every knot a break.
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    const double uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const double knots[] = {0, 1, 2, 3, 4};
    const int mults[] = {1, 1, 1, 1, 1};
    B_CURVE_s* b = GDS_create_b_curve(2, 1, 4, uv, 5, knots, mults, true, true, false, DS_temporary);
    node* polygon = as_node(GDS_create_sp_curve(b, plane, DS_temporary));
    struct break_case {
        const char* name;
        double t0, t1;
        std::vector<double> expected;
    };
    const break_case cases[] = {
        {"the whole period", 1, 3, {1, 2, 3}},
        {"from inside the period into the next", 1.5, 4.5, {1.5, 2, 3, 4, 4.5}},
        {"from the last span of the period", 2.5, 3.5, {2.5, 3, 3.5}},
        {"from the end of the period", 3, 4.5, {3, 4, 4.5}},
        {"from below the period to inside it", 0.5, 1.5, {0.5, 1, 1.5}},
        {"from below the period across its end", 0.5, 3.5, {0.5, 1, 2, 3, 3.5}},
    };
    for (const break_case& c : cases) EXPECT_EQ(breaks_of(polygon, c.t0, c.t1), c.expected) << c.name;
}

TEST_F(SpToBCurve, ValuesArePulledIntoThePeriod)
{
    struct pull_case {
        const char* name;
        double x, low, high, expected;
    };
    const pull_case cases[] = {
        {"inside stays", 1.0, 0.0, two_pi, 1.0},
        {"one period above", 7.0, 0.0, two_pi, 7.0 - two_pi},
        {"below the start", -1.0, 0.0, two_pi, two_pi - 1.0},
        {"the end is the start", two_pi, 0.0, two_pi, 0.0},
        {"within the angular precision of the start is the start", 1e-12, 0.0, two_pi, 0.0},
        {"many periods above", 1000.5, 0.0, 1.0, 0.5},
        {"a null start leaves the value", 9.0, NULL_DOUBLE, 1.0, 9.0},
    };
    for (const pull_case& c : cases) EXPECT_NEAR(STD__pull_into_period(c.x, c.low, c.high), c.expected, 1e-9) << c.name;
    const double far = STD__pull_into_period(1e30, 0.0, 1.0);
    EXPECT_TRUE(far >= 0.0 && far < 1.0) << "a far value ends in the period without a long loop";
}

TEST_F(SpToBCurve, FailedSpansGainSamplesByHowFarTheyMiss)
{
    int interior[4] = {0, 2, 5, 1};
    const char passed[4] = {0, 0, 1, 0};
    const double ratios[4] = {0.7, 30.0, 0.1, 60.0};
    // Spans: a near miss gains one, far misses at least double (by 3 at
    // least), a passed span keeps its count.
    EXPECT_EQ(STD__refine_span_counts(interior, passed, ratios, 4), 5 + 1 + 5 + 5 + 4);
    EXPECT_EQ(interior[0], 1);
    EXPECT_EQ(interior[1], 5);
    EXPECT_EQ(interior[2], 5);
    EXPECT_EQ(interior[3], 4);
}

TEST_F(SpToBCurve, HelixOnACylinderBecomesACubicWithinTheTolerance)
{
    node* curve = helix();
    node* result = nullptr;
    ASSERT_TRUE(STD__sp_approx(&result, curve, 0.0, pi, 1e-5, DS_temporary));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(DS_node_type(result), B_CURVE_nt);
    auto* b = reinterpret_cast<B_CURVE_s*>(result);
    EXPECT_EQ(b->nurbs->degree, 3);
    EXPECT_EQ(b->sense, '+');
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) worst = std::max(worst, off_helix(point_of(result, i / 200.0)));
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(gap(point_of(result, 0.0), X), 1e-9);
    EXPECT_LT(gap(point_of(result, 1.0), {-1, 0, pi / 2}), 1e-9);
}

TEST_F(SpToBCurve, ReversedSpCurveGivesAReversedBCurve)
{
    node* curve = helix();
    reinterpret_cast<SP_CURVE_s*>(curve)->sense = '-';
    node* result = nullptr;
    ASSERT_TRUE(STD__sp_approx(&result, curve, 0.0, pi, 1e-4, DS_temporary));
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(result)->sense, '-');
}

TEST_F(SpToBCurve, DegenerateFirstSpanIsDroppedWithAWarning)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* curve = sp_curve(plane, 2, {0, 0, 1e-10, 0, 2e-10, 0, 1, 0.5, 2, 1}, {0, 1, 2}, {3, 2, 3});
    report_capture capture;
    node* result = nullptr;
    ASSERT_TRUE(STD__sp_approx(&result, curve, 0.0, 2.0, 1e-6, DS_temporary));
    EXPECT_TRUE(reported(capture, "First segment looks a bit dodgy - kill it."));
    EXPECT_LT(gap(point_of(result, 1.0), {2, 1, 0}), 1e-9);
}

TEST_F(SpToBCurve, ToleranceOfZeroIsTheSessionPrecision)
{
    node* zero = nullptr;
    node* session = nullptr;
    ASSERT_TRUE(STD__sp_approx(&zero, helix(), 0.0, pi, 0.0, DS_temporary));
    ASSERT_TRUE(STD__sp_approx(&session, helix(), 0.0, pi, RES_session_linear(), DS_temporary));
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(zero)->nurbs->n_vertices,
              reinterpret_cast<B_CURVE_s*>(session)->nurbs->n_vertices);
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) worst = std::max(worst, off_helix(point_of(zero, i / 200.0)));
    EXPECT_LT(worst, RES_session_linear());
}

}  // namespace
