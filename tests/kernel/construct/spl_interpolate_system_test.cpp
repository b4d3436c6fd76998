// The cubic interpolation system, chord parameters and the input tests:
// control points of open and periodic interpolations and of each kind of
// end condition, singular input answered with no control points, chord
// parameters of simple point sets, and the precedence of the faults of
// interpolation input.
#include "kernel/maths/spl.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Works one level below the finished curves, on the pieces an interpolation is made of: chord
// parameters from points, clamped knots from parameters, and control points solved from points,
// knots and end conditions. Most solver tests follow that path by building knots with cubic_knots,
// calling the solver with a point array and reading the result through control. The expected
// values come from small cases that can be worked by hand. Other tables check the fault codes for
// bad input and the comparison, validity and range tests on knot vectors.
class InterpolationSystem : public DerivedGeometry {
protected:
    // The clamped cubic knots of the parameters (a workspace array).
    static SPL_knot_array cubic_knots(std::vector<double> parameters, bool periodic)
    {
        // The values are copied into an array from DS_alloc because the vector is a by-value
        // parameter and is gone on return, while the knot array must outlive the call.
        SPL_knot_array ka{static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double) * parameters.size()), 2,
                                                        nullptr)),
                          static_cast<int>(parameters.size()), periodic};
        for (std::size_t i = 0; i < parameters.size(); ++i) ka.knots[i] = parameters[i];
        // The 4 is the order of a cubic, one more than its degree.
        SPL_clamp_knots(&ka, 4);
        return ka;
    }
    static vector control(const SPL_vertex_array& va, int i)
    {
        // Points are packed dim doubles apart, and three coordinates are read, so dim must be at
        // least 3.
        return {va.vertices[va.dim * i], va.vertices[va.dim * i + 1], va.vertices[va.dim * i + 2]};
    }
};

TEST_F(InterpolationSystem, TwoPointsWithNaturalEndsGiveTheSegmentAtItsThirds)
{
    std::vector<double> points{1, 2, 3, 4, 8, -3};
    const SPL_vertex_array set{points.data(), 2, 3};
    SPL_knot_array ka = cubic_knots({0, 1}, false);
    SPL_vertex_array out{};
    // Null vectors with code 0 are natural ends. The step b - a is (3, 6, -6), so the control
    // points are (1, 2, 3), (2, 4, 1), (3, 6, -1) and (4, 8, -3).
    SPL_interpolate_control_points(&out, &set, nullptr, 0, nullptr, 0, &ka);
    ASSERT_EQ(out.n_vertices, 4);
    const vector a{1, 2, 3}, b{4, 8, -3};
    for (int i = 0; i < 4; ++i) EXPECT_LT(gap(control(out, i), a + (i / 3.0) * (b - a)), 1e-12) << i;
}

TEST_F(InterpolationSystem, EndConditionsShapeTheControlPointsNextToTheEnds)
{
    // Over one span [0, 2]: a first derivative d (scaled by the span) puts
    // the second control point at P0 + d / 3; a second derivative s puts it
    // where B0'' P0 + B1'' P1 + B2'' P2 = s.
    std::vector<double> points{0, 0, 0, 3, 0, 0};
    const SPL_vertex_array set{points.data(), 2, 3};
    SPL_knot_array ka = cubic_knots({0, 2}, false);
    const double first[3] = {0, 3, 0}, end[3] = {0, -6, 0};
    SPL_vertex_array out{};
    // At the start, (0, 0, 0) + (0, 3, 0) / 3 gives (0, 1, 0). At the end the third is subtracted:
    // (3, 0, 0) - (0, -6, 0) / 3 gives (3, 2, 0). The vectors are already scaled by the span, so
    // its length of 2 does not enter again.
    SPL_interpolate_control_points(&out, &set, first, SPL_end_derivative, end, SPL_end_derivative, &ka);
    ASSERT_EQ(out.n_vertices, 4);
    EXPECT_LT(gap(control(out, 1), {0, 1, 0}), 1e-12);
    EXPECT_LT(gap(control(out, 2), {3, 2, 0}), 1e-12);

    // Second derivatives of zero are the natural ends.
    const double zero[3] = {0, 0, 0};
    SPL_vertex_array natural{}, second{};
    SPL_interpolate_control_points(&natural, &set, nullptr, SPL_end_natural, nullptr, SPL_end_natural, &ka);
    // The zero vectors go through the second-derivative condition rather than the natural one, and
    // the two solutions must agree.
    SPL_interpolate_control_points(&second, &set, zero, SPL_end_second_derivative, zero, SPL_end_second_derivative,
                                   &ka);
    ASSERT_EQ(second.n_vertices, 4);
    for (int i = 0; i < 4; ++i) EXPECT_LT(gap(control(natural, i), control(second, i)), 1e-12) << i;
}

TEST_F(InterpolationSystem, PeriodicInterpolationWrapsItsControlPoints)
{
    std::vector<double> points;
    for (int i = 0; i < 5; ++i) {
        const double a = two_pi * i / 5;
        points.insert(points.end(), {std::cos(a), std::sin(a), 0.0});
    }
    const SPL_vertex_array set{points.data(), 5, 3};
    // Six parameters serve five points: the extra one, 1.0, is where the curve comes back to point
    // 0.
    SPL_knot_array ka = cubic_knots({0, 0.2, 0.4, 0.6, 0.8, 1.0}, true);
    SPL_vertex_array out{};
    SPL_interpolate_control_points(&out, &set, nullptr, SPL_end_periodic, nullptr, SPL_end_periodic, &ka);
    ASSERT_EQ(out.n_vertices, 8);
    // The result holds solved control points 4, 0, 1, 2, 3, 4, 0, 1 in that order. The solved
    // point for input i is therefore at index i + 1, which the loop below relies on. These copies
    // are compared exactly, with no tolerance.
    EXPECT_EQ(control(out, 0), control(out, 5)) << "control point 4 first";
    EXPECT_EQ(control(out, 6), control(out, 1)) << "control point 0 repeated";
    EXPECT_EQ(control(out, 7), control(out, 2)) << "control point 1 repeated";
    // By symmetry each solved control point lies on the ray of its point,
    // outside the circle.
    for (int i = 0; i < 5; ++i) {
        const vector c = control(out, i + 1);
        const vector p{points[3 * i], points[3 * i + 1], 0};
        EXPECT_LT(gap(MAT_normalise(c), p), 1e-12) << i;
        // With even spacing, a point on the curve is (previous + 4 * own + next) / 6 of the
        // control points. At 72 degrees apart that scales the radius by (4 + 2 cos 72°) / 6, about
        // 0.77, so control points must sit near radius 1.30 to reach the unit circle.
        EXPECT_GT(std::sqrt(dot(c, c)), 1.0) << i;
    }
}

TEST_F(InterpolationSystem, RepeatedParametersGiveNoControlPoints)
{
    std::vector<double> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0};
    const SPL_vertex_array set{points.data(), 4, 3};
    // The first set has one empty span between two good ones; the second has no range at all. Both
    // must end with a null array and a count of 0, which callers can test.
    for (const std::vector<double>& parameters : std::vector<std::vector<double>>{{0, 0.5, 0.5, 1}, {0, 0, 0, 0}}) {
        SPL_knot_array ka = cubic_knots(parameters, false);
        SPL_vertex_array out{};
        SPL_interpolate_control_points(&out, &set, nullptr, 0, nullptr, 0, &ka);
        EXPECT_EQ(out.vertices, nullptr);
        EXPECT_EQ(out.n_vertices, 0);
    }
}

TEST_F(InterpolationSystem, ChordParametersFollowTheDistancesBetweenEntries)
{
    struct chord_case {
        const char* name;
        std::vector<double> points;
        // The number of doubles in one entry, while kind is the number in one point of it. Dim 6
        // with kind 3 is a row of two 3-D points, and kind 4 is a homogeneous point with its
        // weight last.
        int dim;
        bool closed;
        int kind;
        std::vector<double> expected;
    };
    const double h = std::sqrt(3.0) / 2;
    // In the rows case the first step moves the two points by 1 and 3, mean 2, and the second by 1
    // and 0, mean 0.5, so the middle parameter is 2 / 2.5 = 0.8. In the homogeneous case dividing
    // by the weight 2 gives x = 0, 1, 3 and a middle parameter of 1 / 3. The closed triangle
    // counts the edge back to its start, so three points give four parameters.
    const chord_case cases[] = {
        {"three collinear equally spaced points", {0, 0, 0, 1, 1, 0, 2, 2, 0}, 3, false, 3, {0, 0.5, 1}},
        {"the closed equilateral triangle", {0, 0, 0, 1, 0, 0, 0.5, h, 0}, 3, true, 3, {0, 1.0 / 3, 2.0 / 3, 1}},
        {"uneven steps", {0, 0, 0, 1, 0, 0, 4, 0, 0}, 3, false, 3, {0, 0.25, 1}},
        {"rows of two points use the mean distance", {0, 0, 0, 0, 5, 0, 1, 0, 0, 0, 8, 0, 2, 0, 0, 0, 8, 0}, 6, false,
         3, {0, 0.8, 1}},
        {"homogeneous points are divided by their weights", {0, 0, 0, 2, 2, 0, 0, 2, 6, 0, 0, 2}, 4, false, 4,
         {0, 1.0 / 3, 1}},
    };
    for (const chord_case& c : cases) {
        std::vector<double> points = c.points;
        const SPL_vertex_array set{points.data(), static_cast<int>(points.size()) / c.dim, c.dim};
        SPL_knot_array t{};
        ASSERT_TRUE(SPL_chord_parameters(&t, &set, c.closed, c.kind)) << c.name;
        ASSERT_EQ(t.n_knots, static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(t.periodic, c.closed) << c.name;
        for (int i = 0; i < t.n_knots; ++i) EXPECT_NEAR(t.knots[i], c.expected[i], 1e-15) << c.name << " " << i;
        // The parameter array is handed to the caller, who has to free it.
        DS_free(t.knots);
    }
}

TEST_F(InterpolationSystem, CoincidentPointsHaveNoChordParameters)
{
    std::vector<double> points{1, 1, 1, 1, 1, 1, 1, 1, 1};
    const SPL_vertex_array set{points.data(), 3, 3};
    SPL_knot_array t{};
    // Every distance is zero, so there is no total to divide by. The closing edge of the closed
    // form adds nothing either, and the result keeps its null array.
    EXPECT_FALSE(SPL_chord_parameters(&t, &set, false, 3));
    EXPECT_FALSE(SPL_chord_parameters(&t, &set, true, 3));
    EXPECT_EQ(t.knots, nullptr);
}

TEST_F(InterpolationSystem, InputFaultsComeInTheirOrderOfPrecedence)
{
    const std::vector<double> good{0, 0, 0, 1, 0, 0, 2, 1, 0};
    struct fault_case {
        const char* name;
        std::vector<double> points;
        // The count passed to the check is separate from the size of the vector, which lets the
        // single point case reuse the nine good values with n = 1.
        int n;
        std::vector<double> start;
        int start_code;
        std::vector<double> end;
        int end_code;
        std::vector<double> parameters;
        int n_parameters;
        int dim;
        // The code expected from the check, with 0 for sound input.
        int fault;
    };
    const std::vector<double> none;
    const std::vector<double> loop{0, 0, 0, 1, 0, 0, 0, 0, 0};
    // A periodic set takes one parameter more than it has points, which is why the loop case
    // passes four for three points: the count is then right and the repeated first point is what
    // gets reported.
    const fault_case cases[] = {
        {"sound input", good, 3, none, 0, none, 0, none, 0, 3, 0},
        {"a periodic start with an end vector", good, 3, {0, 1, 0}, 2, none, 2, none, 0, 3, 2},
        {"a parameter count that is not the point count", good, 3, none, 0, none, 0, {0, 1}, 2, 3, 22},
        {"an unknown end code", good, 3, none, 5, none, 0, none, 0, 3, 1},
        {"only one periodic end", good, 3, none, 2, none, 0, none, 0, 3, 2},
        {"a single point", good, 1, none, 0, none, 0, none, 0, 3, 3},
        {"consecutive points coincide", {0, 0, 0, 0, 0, 0, 2, 1, 0}, 3, none, 0, none, 0, none, 0, 3, 4},
        {"a point outside the size box", {0, 0, 0, 1e4, 0, 0, 2, 1, 0}, 3, none, 0, none, 0, none, 0, 3, 5},
        {"a derivative longer than half the modelling size", good, 3, {1e4, 0, 0}, 1, none, 0, none, 0, 3, 11},
        {"a repeated parameter", good, 3, none, 0, none, 0, {0, 0.5, 0.5}, 3, 3, 18},
        {"decreasing parameters", good, 3, none, 0, none, 0, {0, 0.7, 0.5}, 3, 3, 12},
        {"a periodic set repeating its first point", loop, 3, none, 2, none, 2, {0, 0.3, 0.6, 1}, 4, 3, 21},
        {"points of one value", {0, 1, 2}, 3, none, 0, none, 0, none, 0, 1, 20},
    };
    for (const fault_case& c : cases) {
        // An empty vector in the table is passed as a null pointer, meaning that the argument was
        // not given.
        EXPECT_EQ(SPL__check_pvecs(c.points.data(), c.n, c.start.empty() ? nullptr : c.start.data(), c.start_code,
                                   c.end.empty() ? nullptr : c.end.data(), c.end_code,
                                   c.parameters.empty() ? nullptr : c.parameters.data(), c.n_parameters, c.dim),
                  c.fault)
            << c.name;
    }
    // A null end vector stands for none.
    const double null_end[3] = {NULL_DOUBLE, 0, 0};
    // The first component alone marks the vector as null. A real vector with periodic code 2 gives
    // fault 2 in the table above, but this one is sound.
    EXPECT_EQ(SPL__check_pvecs(good.data(), 3, null_end, 2, nullptr, 2, nullptr, 0, 3), 0);
}

TEST_F(InterpolationSystem, KnotVectorsAreComparedUpToAnAffineChangeOfParameter)
{
    const std::vector<double> base{0, 0, 0, 0, 1, 3, 3, 3, 3};
    struct differ_case {
        const char* name;
        std::vector<double> other;
        bool differ;
    };
    // The scaled case is 2t + 5, which takes 0, 1, 3 to 5, 7, 11. The double interior knot keeps
    // the count at nine, so that difference has to be found in the spans and not in the length.
    const differ_case cases[] = {
        {"the same vector", base, false},
        {"scaled and shifted", {5, 5, 5, 5, 7, 11, 11, 11, 11}, false},
        {"another interior knot", {0, 0, 0, 0, 2, 3, 3, 3, 3}, true},
        {"another count", {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, true},
        {"a double interior knot", {0, 0, 0, 0, 1, 1, 3, 3, 3}, true},
    };
    for (const differ_case& c : cases)
        EXPECT_EQ(SPL_knot_vectors_differ(base.data(), static_cast<int>(base.size()), c.other.data(),
                                          static_cast<int>(c.other.size()), 4, false),
                  c.differ)
            << c.name;
}

// A periodic pair is compared past the end of its valid range as well: the
// spans there repeat those at its start.
TEST_F(InterpolationSystem, PeriodicKnotVectorsAreComparedPastTheirEnd)
{
    const std::vector<double> base{-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
    struct periodic_case {
        const char* name;
        std::vector<double> other;
        bool differ;
    };
    // For order 4 and eleven knots the valid range runs from element 3 to element 7, that is [0,
    // 4]. Changing 6 and 7 to 6.5 and 8 beyond it counts as a difference, while changing -3 and -2
    // to -4.5 and -3 before it does not.
    const periodic_case cases[] = {
        {"the same vector", base, false},
        {"scaled", {-6, -4, -2, 0, 2, 4, 6, 8, 10, 12, 14}, false},
        {"other spans past the end", {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6.5, 8}, true},
        {"other spans before the start only", {-4.5, -3, -1, 0, 1, 2, 3, 4, 5, 6, 7}, false},
    };
    for (const periodic_case& c : cases)
        EXPECT_EQ(SPL_knot_vectors_differ(base.data(), static_cast<int>(base.size()), c.other.data(),
                                          static_cast<int>(c.other.size()), 4, true),
                  c.differ)
            << c.name;
}

TEST_F(InterpolationSystem, KnotVectorValidityAndRange)
{
    struct valid_case {
        const char* name;
        std::vector<double> knots;
        int order;
        bool valid;
    };
    // An interior knot may be repeated, but at four copies, the full order, a cubic could break
    // apart there, so the vector is rejected. The last case has four knots where a cubic needs at
    // least eight, four for each end.
    const valid_case cases[] = {
        {"clamped cubic", {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 4, true},
        {"an interior knot of full multiplicity", {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}, 4, false},
        {"a decreasing knot", {0, 0, 0, 0, 0.7, 0.5, 1, 1, 1, 1}, 4, false},
        {"an empty range", {1, 1, 1, 1, 1, 1, 1, 1}, 4, false},
        {"too few knots for the order", {0, 0, 1, 1}, 4, false},
    };
    for (const valid_case& c : cases)
        EXPECT_EQ(SPL_valid_knot_vector(c.knots.data(), static_cast<int>(c.knots.size()), c.order), c.valid) << c.name;

    const double knots[] = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
    // The end of the range has a small tolerance: 1e-13 past 1 is still inside, whereas 0.01 below
    // the start is not.
    EXPECT_TRUE(SPL_parm_in_knot_range(1.0 + 1e-13, knots, 9, 4));
    EXPECT_TRUE(SPL_parm_in_knot_range(0.25, knots, 9, 4));
    EXPECT_FALSE(SPL_parm_in_knot_range(-0.01, knots, 9, 4));

    // Raising the order from 3 to 4 gives each distinct knot one more copy.
    double quadratic[] = {0, 0, 0, 0.5, 1, 1, 1};
    const SPL_knot_array in{quadratic, 7, false};
    SPL_knot_array out{};
    // Three distinct knots gain one copy each, so 7 knots become 10. The interior knot becomes
    // double, which keeps the continuity the quadratic had there. The input is a plain local
    // array, while the result is a separate one that the caller frees.
    SPL_raise_knot_multiplicities(&out, &in, 3, 4);
    ASSERT_EQ(out.n_knots, 10);
    const double expected[] = {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out.knots[i], expected[i]) << i;
    DS_free(out.knots);
}

}  // namespace
