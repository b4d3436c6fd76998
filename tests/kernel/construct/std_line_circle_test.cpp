// Exact B-curves of lines, circles and ellipses: degree-1 curves of line
// pieces, rational cubic spans of arcs (one per half turn at most, knots
// i / n over [0, 1] whatever the piece's parameters), closed periodic
// curves of whole circles, exactness on ellipses, the polyline that stands
// in for a vanishing arc, and null for other curve kinds.
#include "kernel/construct/std.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Converts a piece of a line, circle or ellipse to a B-curve and checks the result twice: in its
// stored NURBS data and by evaluating points on it. The conversion receives no curve of its own;
// the curve and both ends reach it only through the two cvecs, which the fixture makes from a
// curve and a parameter. Direction matters, as the piece runs from the first cvec to the second in
// the sense of the curve. A null result is the conversion's way to refuse, so the tests check for
// null before they read the NURBS data.
constexpr double pi = std::numbers::pi;

class ExactBCurves : public GeometryEnquiry {
protected:
    static node* N(void* geometry) { return reinterpret_cast<node*>(geometry); }

    static node* unit_circle(char sense = '+')
    {
        auto* c = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, {1, 0, 0});
        // The create call takes no sense, so it is written into the node before any cvec is made
        // on the curve.
        c->sense = sense;
        return N(c);
    }
    static node* ellipse(char sense = '+')
    {
        // Centre (1, 0, 0), semi-axes 3 along x and 1 along y, so points satisfy ((x - 1) / 3)^2 +
        // y^2 = 1, the equation the ellipse test checks.
        auto* e = GDS_create_ellipse({1, 0, 0}, {0, 0, 1}, 3, {1, 0, 0}, 1, DS_temporary);
        e->sense = sense;
        return N(e);
    }
    // A cvec on the curve at t (its point evaluated), or with a null t when
    // `find_t` is set, for the conversion to find.
    static cvec at(node* curve, double t, bool find_t = false)
    {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        // The evaluated position stays in the cvec, so the conversion has to recover the parameter
        // from the point alone.
        if (find_t) c.t = NULL_DOUBLE;
        return c;
    }
    // The cast is unchecked: pass only a non-null node that is known to be a B-curve.
    static const NURBS_CURVE_s* nurbs(node* b_curve) { return reinterpret_cast<B_CURVE_s*>(b_curve)->nurbs; }
    static vector point(node* curve, double t)
    {
        cvec c{};
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // evaluation is recorded and the caller still gets a point back.
        EXPECT_EQ(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 0);
        return c.pvec;
    }
    static void expect_near(vector a, vector b, double tol, const char* what)
    {
        EXPECT_NEAR(a.x, b.x, tol) << what;
        EXPECT_NEAR(a.y, b.y, tol) << what;
        EXPECT_NEAR(a.z, b.z, tol) << what;
    }
    // Spans of a rational cubic: the knots 0, 1/n, ..., 1 with end
    // multiplicities 4 and inner ones 3.
    static void expect_cubic_spans(node* b, int n, const char* what)
    {
        const NURBS_CURVE_s* d = nurbs(b);
        EXPECT_EQ(d->degree, 3) << what;
        // The counts agree with the knots: multiplicities sum to 4 + 4 + 3(n - 1) = 3n + 5, which
        // is the vertex count plus degree plus 1. Two spans give 7 vertices and 11 knots counted
        // with multiplicity.
        EXPECT_EQ(d->n_vertices, 3 * n + 1) << what;
        EXPECT_EQ(d->vertex_dim, 4) << what;
        EXPECT_TRUE(d->rational) << what;
        // Fatal because the loop indexes both arrays up to n; it leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(d->n_knots, n + 1) << what;
        for (int i = 0; i <= n; ++i) {
            EXPECT_DOUBLE_EQ(d->knots->knots[i], static_cast<double>(i) / n) << what << " knot " << i;
            EXPECT_EQ(d->knot_mult->mult[i], i == 0 || i == n ? 4 : 3) << what << " knot " << i;
        }
    }
};

TEST_F(ExactBCurves, ALinePieceIsOneDegreeOneSpanOverZeroToOne)
{
    node* line = N(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    const cvec start = at(line, 1, true);
    const cvec end = at(line, 4, true);
    // A null count and a count of zero both leave the choice to the conversion, which takes one
    // span for a line.
    for (const int spans : {NULL_INT, 0}) {
        node* b = STD_convert_line_circle(&start, &end, spans, DS_temporary);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(DS_node_type(b), B_CURVE_nt);
        const NURBS_CURVE_s* d = nurbs(b);
        EXPECT_EQ(d->degree, 1);
        EXPECT_EQ(d->n_vertices, 2);
        EXPECT_EQ(d->vertex_dim, 3);
        EXPECT_FALSE(d->rational);
        EXPECT_FALSE(d->periodic);
        EXPECT_EQ(d->curve_form, 1);
        ASSERT_EQ(d->n_knots, 2);
        // The knots run from 0 to 1 although the piece covers the line's parameters 1 to 4.
        EXPECT_EQ(d->knots->knots[0], 0.0);
        EXPECT_EQ(d->knots->knots[1], 1.0);
        EXPECT_EQ(d->knot_mult->mult[0], 2);
        const double* v = d->bspline_vertices->vertices;
        EXPECT_EQ((vector{v[0], v[1], v[2]}), (vector{1, 0, 0}));
        EXPECT_EQ((vector{v[3], v[4], v[5]}), (vector{4, 0, 0}));
        EXPECT_EQ(DS_node_permanence(b), DS_temporary);
    }
    // This start carries its parameter while the end is still without one, so a mixed pair of
    // cvecs is covered too.
    const cvec start_again = at(line, 1);
    node* three = STD_convert_line_circle(&start_again, &end, 3, DS_permanent);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(nurbs(three)->n_vertices, 4);
    EXPECT_EQ(DS_node_permanence(three), DS_permanent);
    // The three spans share the length evenly: a third of the way from x = 1 to x = 4 is x = 2.
    expect_near(point(three, 1.0 / 3), {2, 0, 0}, 1e-14, "a third of the way");
}

TEST_F(ExactBCurves, ASemicircleIsOneRationalCubicSpan)
{
    node* circle = unit_circle();
    const cvec start = at(circle, 0);
    const cvec end = at(circle, pi);
    node* b = STD_convert_line_circle(&start, &end, NULL_INT, DS_temporary);
    ASSERT_NE(b, nullptr);
    expect_cubic_spans(b, 1, "semicircle");
    const double* v = nurbs(b)->bspline_vertices->vertices;
    // Values are homogeneous (xw, yw, zw, w): the second vertex, with weight 1/3, is the point (1,
    // 2, 0). At the middle the Bernstein factors 1/8, 3/8, 3/8, 1/8 give yw = 1/2 and w = 1/2,
    // hence y = 1.
    const double expected[] = {1, 0, 0, 1, 1.0 / 3, 2.0 / 3, 0, 1.0 / 3, -1.0 / 3, 2.0 / 3, 0, 1.0 / 3, -1, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], expected[i], 1e-15) << "homogeneous value " << i;
    expect_near(point(b, 0.5), {0, 1, 0}, 1e-15, "middle of the semicircle");
    EXPECT_FALSE(nurbs(b)->periodic);
}

TEST_F(ExactBCurves, SpanCountsOfArcsAndWholeCircles)
{
    node* circle = unit_circle();
    // Just over a half turn, the most one span may cover, so two spans are needed.
    const double beyond = pi + 1e-6;
    struct {
        const char* name;
        double from, to;
        // A request acts as a lower bound: one span for a whole circle is raised to two, while
        // three for a quarter turn are kept although one would do.
        int requested;
        int spans;
        bool closed;
    } cases[] = {
        {"more than a half turn", 0, beyond, NULL_INT, 2, false},
        {"more than a half turn asked for one span", 0, beyond, 1, 2, false},
        {"a whole circle", 0, 2 * pi, NULL_INT, 2, true},
        {"a whole circle asked for one span", 0, 2 * pi, 1, 2, true},
        {"a quarter asked for three spans", 0.5, 0.5 + pi / 2, 3, 3, false},
    };
    for (const auto& c : cases) {
        const cvec start = at(circle, c.from);
        const cvec end = at(circle, c.to);
        node* b = STD_convert_line_circle(&start, &end, c.requested, DS_temporary);
        ASSERT_NE(b, nullptr) << c.name;
        expect_cubic_spans(b, c.spans, c.name);
        EXPECT_EQ(nurbs(b)->periodic, c.closed) << c.name;
        EXPECT_EQ(nurbs(b)->closed, c.closed) << c.name;
        expect_near(point(b, 0), start.pvec, 1e-14, c.name);
        expect_near(point(b, 1), end.pvec, 1e-14, c.name);
        for (int i = 0; i <= 20; ++i) {
            const vector p = point(b, i / 20.0);
            // The circle is centred on the origin with radius 1, so the squared length of a point
            // on it is 1.
            EXPECT_NEAR(dot(p, p), 1.0, 1e-13) << c.name << " at " << i / 20.0;
        }
    }
}

TEST_F(ExactBCurves, AReversedArcRunsFromItsStartToItsEnd)
{
    // With sense minus the piece runs towards falling parameters, from pi / 2 down to 0, and is a
    // quarter turn rather than three quarters.
    node* circle = unit_circle('-');
    const cvec start = at(circle, pi / 2);  // (0, 1, 0), running clockwise
    const cvec end = at(circle, 0);         // to (1, 0, 0)
    node* b = STD_convert_line_circle(&start, &end, NULL_INT, DS_temporary);
    ASSERT_NE(b, nullptr);
    expect_cubic_spans(b, 1, "a quarter taken clockwise");
    expect_near(point(b, 0), {0, 1, 0}, 1e-14, "start");
    expect_near(point(b, 1), {1, 0, 0}, 1e-14, "end");
    // The middle tells the two ways round apart: the long way would pass through the opposite
    // point, with both coordinates negative.
    expect_near(point(b, 0.5), {std::sqrt(0.5), std::sqrt(0.5), 0}, 1e-14, "the short way round");
}

TEST_F(ExactBCurves, EllipseArcsAreExact)
{
    // From 0.3 to 2.5 the plus sense covers 2.2 radians and the minus sense the remaining 4.08,
    // more than a half turn; three spans are enough for both.
    for (const char sense : {'+', '-'}) {
        node* e = ellipse(sense);
        const cvec start = at(e, 0.3);
        const cvec end = at(e, 2.5);
        node* b = STD_convert_line_circle(&start, &end, 3, DS_temporary);
        ASSERT_NE(b, nullptr);
        expect_cubic_spans(b, 3, "ellipse arc");
        expect_near(point(b, 0), start.pvec, 1e-12, "start");
        expect_near(point(b, 1), end.pvec, 1e-12, "end");
        for (int i = 0; i <= 50; ++i) {
            const vector p = point(b, i / 50.0);
            const double x = (p.x - 1) / 3;
            EXPECT_NEAR(x * x + p.y * p.y, 1.0, 1e-12) << "sense " << sense << " at " << i / 50.0;
            EXPECT_EQ(p.z, 0.0);
        }
    }
}

TEST_F(ExactBCurves, AVanishingArcFallsBackToAPolyline)
{
    // Ends 2e-8 apart, farther than `RES_linear` (ends closer than that
    // would bound the whole circle), while the inner control points lie a
    // third of that from the ends.
    node* circle = unit_circle();
    const cvec start = at(circle, 1.0);
    const cvec end = at(circle, 1.0 + 2e-8);
    node* b = STD_convert_line_circle(&start, &end, NULL_INT, DS_temporary);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(nurbs(b)->degree, 1);
    EXPECT_EQ(nurbs(b)->n_vertices, 2);
    EXPECT_FALSE(nurbs(b)->rational);
    EXPECT_FALSE(nurbs(b)->periodic);
    expect_near(point(b, 1), end.pvec, 1e-15, "the polyline ends at the arc's end");
}

TEST_F(ExactBCurves, SpanCountsBeyondTheStoredCountsAreRefused)
{
    // 3n + 1 vertices must fit the 16-bit count: an arc asked for more spans
    // gives no curve rather than a polyline; a line may have up to 32766.
    struct count_case {
        const char* name;
        bool arc;
        // 32766 / 3 is 10922, and 3 * 10922 + 1 = 32767 just fits a signed 16-bit count; 10923
        // spans would need 32770 vertices. A line needs only one more vertex than spans.
        int spans;
        bool made;
    } const cases[] = {
        {"an arc at the largest count", true, 32766 / 3, true},
        {"an arc one span beyond", true, 32766 / 3 + 1, false},
        {"a line far beyond the arc's largest", false, 20000, true},
        {"a line one span beyond its largest", false, 32767, false},
    };
    for (const count_case& c : cases) {
        node* curve = c.arc ? unit_circle() : N(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
        const cvec start = at(curve, 0.0);
        // An arc of 3 radians is under a half turn and would need one span, so the counts here
        // come from the request alone.
        const cvec end = at(curve, c.arc ? 3.0 : 1000.0);
        node* b = STD_convert_line_circle(&start, &end, c.spans, DS_temporary);
        ASSERT_EQ(b != nullptr, c.made) << c.name;
        // A refused case has already matched its expectation and has no curve to read.
        if (b == nullptr) continue;
        EXPECT_EQ(nurbs(b)->degree, c.arc ? 3 : 1) << c.name;
        EXPECT_EQ(nurbs(b)->n_vertices, (c.arc ? 3 : 1) * c.spans + 1) << c.name;
    }
}

TEST_F(ExactBCurves, OtherCurveKindsGiveNull)
{
    // A parabola is a conic too, but it is answered with null instead of being approximated.
    node* parabola = N(GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, DS_temporary));
    const cvec start = at(parabola, 0);
    const cvec end = at(parabola, 1);
    EXPECT_EQ(STD_convert_line_circle(&start, &end, NULL_INT, DS_temporary), nullptr);
}

}  // namespace
