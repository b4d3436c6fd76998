// B-curves through points: the straight and cubic forms for two points,
// closure and periodicity of 3-D interpolations, end tangents, input that
// gives no curve, the composite form, and the sampling steps proposed for
// surfaces.
#include "kernel/maths/bge.h"
#include "kernel/maths/spl.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Interpolates small point sets and checks the returned curves in two ways: by reading degree,
// knots, control points and flags straight from the nurbs data, and by evaluating the curve at
// parameters where the answer is known. The tests share an argument pattern of points, count, a
// vector and code for the start, the same for the end, optional parameters and a flag that allows
// the straight form. End code 0 leaves an end natural, 1 gives its first derivative and 2 at both
// ends makes the curve periodic. The later tests turn to composite curves, comparing sets of them
// by knots, degree and shape, and to parameter steps for surfaces.
class ThroughPoints : public DerivedGeometry {
protected:
    static vector vertex(const B_CURVE_s* c, int i)
    {
        // Control points lie in one flat array, vertex_dim doubles each, so point 2 of a 2-D curve
        // starts at element 4. A 2-D curve gets z = 0, which lets it be compared with 3-D vectors.
        // Nothing is divided by a weight, so use this on non-rational curves.
        const double* v = c->nurbs->bspline_vertices->vertices + c->nurbs->vertex_dim * i;
        return {v[0], v[1], c->nurbs->vertex_dim > 2 ? v[2] : 0.0};
    }
    static vector point(B_CURVE_s* c, double t) { return point_of(as_node(c), t); }
};

TEST_F(ThroughPoints, TwoPointsGiveTheStraightCurveOrTheCubicAtItsThirds)
{
    const double points[4] = {1, 1, 4, 7};
    // With both end codes 0 and the flag true, two points give the degree 1 curve over [0, 1].
    B_CURVE_s* ruled = SPL_interpolate_pvecs(points, 2, nullptr, 0, nullptr, 0, nullptr, true, DS_temporary);
    ASSERT_NE(ruled, nullptr);
    EXPECT_EQ(ruled->nurbs->degree, 1);
    EXPECT_EQ(ruled->nurbs->knots->knots[0], 0.0);
    EXPECT_EQ(ruled->nurbs->knots->knots[1], 1.0);

    // The same input with the flag false stays cubic. Natural ends have no second derivative, so
    // the cubic is the straight segment at constant speed and its control points are evenly
    // spaced: (1, 1), (2, 3), (3, 5), (4, 7).
    B_CURVE_s* cubic = SPL_interpolate_pvecs(points, 2, nullptr, 0, nullptr, 0, nullptr, false, DS_temporary);
    ASSERT_NE(cubic, nullptr);
    EXPECT_EQ(cubic->nurbs->degree, 3);
    EXPECT_EQ(cubic->nurbs->vertex_dim, 2);
    ASSERT_EQ(cubic->nurbs->n_vertices, 4);
    const vector a{1, 1, 0}, b{4, 7, 0};
    for (int i = 0; i < 4; ++i) EXPECT_LT(gap(vertex(cubic, i), a + (i / 3.0) * (b - a)), 1e-12) << i;

    // A first-derivative end is no longer the ruled case.
    const double tangent[2] = {0, 3};
    // The flag is still true here, but a straight line cannot honour the start derivative (0, 3),
    // so the cubic form is expected.
    B_CURVE_s* bent = SPL_interpolate_pvecs(points, 2, tangent, 1, nullptr, 0, nullptr, true, DS_temporary);
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(bent->nurbs->degree, 3);
}

// The straight form is classified as the cubic one is: its knot type from
// its knots, and closed when its two points coincide.
TEST_F(ThroughPoints, StraightFormHasItsKnotsAndClosureClassified)
{
    struct case_t {
        const char* name;
        vector a, b;
        bool closed;
    } const cases[] = {
        {"two points apart", {0, 0, 0}, {1, 2, 3}, false},
        {"two coincident points", {1, 2, 3}, {1, 2, 3}, true},
    };
    const double knots[2] = {0, 1};
    const BGE_mult mults[2] = {2, 2};
    // The expected knot type comes from the classifier itself, fed with degree 1 and the double
    // end knots 0 and 1, so the test does not depend on which type value it returns.
    const int knot_type = BGE_classify_knots(1, 2, knots, mults);
    for (const case_t& c : cases) {
        const double points[6] = {c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z};
        B_CURVE_s* ruled =
            SPL_interpolate_pvecs_new(points, 2, null_vector, 0, null_vector, 0, nullptr, true, DS_temporary);
        ASSERT_NE(ruled, nullptr) << c.name;
        EXPECT_EQ(ruled->nurbs->degree, 1) << c.name;
        EXPECT_EQ(ruled->nurbs->knot_type, knot_type) << c.name;
        // Closure follows from the points alone. Coincident points are accepted in the straight
        // form, whereas the cubic form returns null for them because it needs a chord length.
        EXPECT_EQ(ruled->nurbs->closed != 0, c.closed) << c.name;
        EXPECT_FALSE(ruled->nurbs->periodic) << c.name;
    }
}

TEST_F(ThroughPoints, CurvesPassThroughTheirPointsAtChordParameters)
{
    const std::vector<double> points{0, 0, 0, 1, 0, 0, 1, 2, 0, 3, 2, 1};
    B_CURVE_s* c = SPL_interpolate_pvecs_new(points.data(), 4, null_vector, 0, null_vector, 0, nullptr, true,
                                             DS_temporary);
    ASSERT_NE(c, nullptr);
    // A cubic through n points with two end conditions has n + 2 control points, here 4 + 2. The
    // flag is true, yet four points still give the cubic.
    EXPECT_EQ(c->nurbs->n_vertices, 6);
    EXPECT_FALSE(c->nurbs->closed);
    // Accumulated distances between the points: steps of 1, 2 and the root of 4 + 1. Dividing by
    // the total, about 5.236, gives the parameters 0, 0.191, 0.573 and 1 at which the curve must
    // meet its points.
    const double chords[4] = {0, 1, 3, 3 + std::sqrt(5.0)};
    for (int i = 0; i < 4; ++i) {
        const vector p{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        EXPECT_LT(gap(point(c, chords[i] / chords[3]), p), 1e-12) << i;
    }
}

TEST_F(ThroughPoints, GivenTangentsAreTheEndDerivativesTimesTheEndSpans)
{
    const double points[6] = {0, 0, 0, 2, 0, 0};
    const double parameters[2] = {0, 2};
    // The given parameters 0 and 2 become the range of the curve, so its end lies at 2.0 and its
    // one span has length 2. Each tangent is taken as derivative times span: (0, 2, 0) at the
    // start means a derivative of (0, 1, 0).
    B_CURVE_s* c = SPL_interpolate_pvecs_new(points, 2, {0, 2, 0}, 1, {0, -2, 0}, 1, parameters, false,
                                             DS_temporary);
    ASSERT_NE(c, nullptr);
    vector d[2];
    cvec at_start{}, at_end{};
    // One derivative is asked for, so d needs two entries, and d[1] is the first derivative.
    ASSERT_LT(QCU_cvec_at_parm(&at_start, d, 1, 0.0, as_node(c)), 3);
    EXPECT_LT(gap(d[1], {0, 1, 0}), 1e-12);
    ASSERT_LT(QCU_cvec_at_parm(&at_end, d, 1, 2.0, as_node(c)), 3);
    EXPECT_LT(gap(d[1], {0, -1, 0}), 1e-12);
}

TEST_F(ThroughPoints, ClosedAndPeriodicInterpolations)
{
    // First point repeated last: closed, not periodic.
    const double loop[9] = {0, 0, 0, 1, 1, 0, 0, 0, 0};
    // Both end codes are 0, so the ends meet in position but nothing ties their derivatives
    // together.
    B_CURVE_s* closed = SPL_interpolate_pvecs_new(loop, 3, null_vector, 0, null_vector, 0, nullptr, false,
                                                  DS_temporary);
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->nurbs->closed);
    EXPECT_FALSE(closed->nurbs->periodic);

    // Five points of a circle, periodic: eight control points, a periodic
    // curve through every point and back to the first.
    std::vector<double> ring;
    // The points are 72 degrees apart and the first is not repeated at the end, because a periodic
    // interpolation closes the loop itself.
    for (int i = 0; i < 5; ++i) ring.insert(ring.end(), {std::cos(two_pi * i / 5), std::sin(two_pi * i / 5), 0.0});
    B_CURVE_s* periodic = SPL_interpolate_pvecs_new(ring.data(), 5, null_vector, 2, null_vector, 2, nullptr, false,
                                                    DS_temporary);
    ASSERT_NE(periodic, nullptr);
    // Five control points are solved for and three more are wrapped copies, which a periodic cubic
    // needs.
    EXPECT_EQ(periodic->nurbs->n_vertices, 8);
    EXPECT_TRUE(periodic->nurbs->periodic);
    EXPECT_TRUE(periodic->nurbs->closed);
    // Equal chords put point i at parameter i / 5. The loop includes i = 5, where the index wraps
    // to point 0, so the return to the start at parameter 1 is checked too.
    for (int i = 0; i <= 5; ++i) {
        const vector p{ring[3 * (i % 5)], ring[3 * (i % 5) + 1], 0};
        EXPECT_LT(gap(point(periodic, i / 5.0), p), 1e-12) << i;
    }
}

TEST_F(ThroughPoints, InputThatLeavesNoSystemGivesNoCurve)
{
    const double points[9] = {0, 0, 0, 1, 0, 0, 2, 1, 0};
    // The last span has length zero, although the points themselves are distinct.
    const double repeated[3] = {0, 0.5, 0.5};
    EXPECT_EQ(SPL_interpolate_pvecs_new(points, 3, null_vector, 0, null_vector, 0, repeated, false, DS_temporary),
              nullptr);
    // No parameters are given here, so they come from the chords. The first chord is zero, which
    // makes the first two parameters equal, the same failure reached through the points.
    const double doubled[9] = {0, 0, 0, 0, 0, 0, 2, 1, 0};
    EXPECT_EQ(SPL_interpolate_pvecs_new(doubled, 3, null_vector, 0, null_vector, 0, nullptr, false, DS_temporary),
              nullptr);
    // The total chord length is zero, so there is nothing to scale the parameters by.
    const double same[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(SPL_interpolate_pvecs_new(same, 2, null_vector, 0, null_vector, 0, nullptr, false, DS_temporary),
              nullptr);
    EXPECT_EQ(SPL_interpolate_ndim(points, 3, 3, nullptr, 0, nullptr, 0, repeated, false, DS_temporary), nullptr);
}

TEST_F(ThroughPoints, CompositeFormHoldsTheSameBSpline)
{
    const double points[12] = {0, 0, 0, 1, 0, 0, 1, 2, 0, 3, 2, 1};
    CPC_s* cpc = SPL_interpolate_pvecs_cpc(points, 4, null_vector, 0, null_vector, 0, nullptr, false, DS_temporary);
    ASSERT_NE(cpc, nullptr);
    ASSERT_NE(cpc->bspline, nullptr);
    // Order is degree plus one, so 4 means cubic, and the six vertices are again the four points
    // plus two.
    EXPECT_EQ(cpc->bspline->order, 4);
    EXPECT_EQ(cpc->bspline->vertex_count, 6);
    // A count of 2 uses just the first two points of the array, and the straight form then has
    // order 2.
    CPC_s* line = SPL_interpolate_pvecs_cpc(points, 2, null_vector, 0, null_vector, 0, nullptr, true, DS_temporary);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->bspline->order, 2);
}

TEST_F(ThroughPoints, SurfaceStepsAreAFifthOfTheNaturalRanges)
{
    node* torus = as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(torus, 0.5, '+', DS_temporary));
    struct steps_case {
        const char* name;
        node* surface;
        QSU_p_space_class p_space;
        double first, second;
    };
    // The expected steps do not follow the ranges passed in. The torus gets a fifth of a full
    // turn, about 1.257, in v although its v range is [0, 1], and the offset gets the steps of its
    // torus although both its ranges are [-1, 1]. NULL_DOUBLE marks a direction with no proposal,
    // such as v along the cylinder.
    const steps_case cases[] = {
        {"a torus turns in fifths whatever its v range", torus, {0, 0, {0, two_pi}, true, 1, 1, {0, 1}, true},
         0.2 * two_pi, two_pi / 5},
        {"a cylinder proposes u only", cylinder, {0, 0, {0, two_pi}, true, 2, 2, {-5, 5}, true}, 0.2 * two_pi,
         NULL_DOUBLE},
        {"a plane proposes nothing", plane, {2, 2, {-1, 1}, true, 2, 2, {-1, 1}, true}, NULL_DOUBLE, NULL_DOUBLE},
        {"an offset answers for its underlying surface", offset, {2, 2, {-1, 1}, true, 2, 2, {-1, 1}, true},
         0.2 * two_pi, two_pi / 5},
        {"no surface", nullptr, {2, 2, {-1, 1}, true, 2, 2, {-1, 1}, true}, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const steps_case& c : cases) {
        // Both values start at 0.0, which no case expects, so an output left unwritten, even for
        // the null surface, fails the comparison.
        double first = 0.0, second = 0.0;
        SPL_surface_parameter_steps(c.surface, &c.p_space, &first, &second);
        EXPECT_NEAR(first, c.first, 1e-12) << c.name;
        EXPECT_NEAR(second, c.second, 1e-12) << c.name;
    }
}

TEST_F(ThroughPoints, SetsOfCompositeCurvesAreComparedForInterpolation)
{
    // The points are taken by value, so the lift changes a private copy and wave can be reused. It
    // is added to elements 2, 5, 8 and so on, the z values, which moves the curve without changing
    // its chords.
    const auto cpc = [](std::vector<double> points, double lift, bool ruled) {
        for (std::size_t i = 2; i < points.size(); i += 3) points[i] += lift;
        return SPL_interpolate_pvecs_cpc(points.data(), static_cast<int>(points.size() / 3), null_vector, 0,
                                         null_vector, 0, nullptr, ruled, DS_temporary);
    };
    const std::vector<double> wave{0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    CPC_s* low = cpc(wave, 0.0, false);
    CPC_s* high = cpc(wave, 1.0, false);
    // This curve lies 1e-10 above high, close enough to be counted as the same curve.
    CPC_s* again = cpc(wave, 1.0 + 1e-10, false);
    CPC_s* longer = cpc({0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}, 2.0, false);
    CPC_s* straight = cpc({0, 0, 0, 3, 0, 0}, 3.0, true);

    CPC_s* distinct[2] = {low, high};
    // One coinciding pair is enough for a true answer: low differs from the other two, but high
    // and again match.
    CPC_s* repeated[3] = {low, high, again};
    CPC_s* mixed[2] = {low, longer};
    CPC_s* orders[2] = {low, straight};
    EXPECT_FALSE(SPL_curves_coincide(distinct, 2, false));
    EXPECT_TRUE(SPL_curves_coincide(repeated, 3, false));
    // Lifting keeps the chord lengths, so low and high share one knot vector. The five points of
    // longer give it more knots than low, though both are cubic, so its knots clash while its
    // degree does not.
    EXPECT_FALSE(SPL_knots_incompatible(distinct, 2));
    EXPECT_TRUE(SPL_knots_incompatible(mixed, 2));
    EXPECT_FALSE(SPL_degrees_differ(mixed, 2));
    EXPECT_TRUE(SPL_degrees_differ(orders, 2));
    EXPECT_FALSE(SPL_periodic_flags_differ(distinct, 2));
    bool differ = false;
    EXPECT_EQ(SPL_max_vertex_count(&differ, distinct, 2), 6);
    EXPECT_FALSE(differ);
    // Five points give 5 + 2 = 7 vertices against 6 for low. The largest count is returned and the
    // flag reports that the counts are not all equal.
    EXPECT_EQ(SPL_max_vertex_count(&differ, mixed, 2), 7);
    EXPECT_TRUE(differ);
    RUN_FAILING_ON_RAISE([&] { EXPECT_FALSE(SPL__invalid_curves(distinct, 2)); }, "GCH__curve");
}

}  // namespace
