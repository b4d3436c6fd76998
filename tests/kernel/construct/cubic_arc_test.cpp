// Circular and elliptic arcs as non-rational cubic B-curves: the piece
// count and handle factor chosen per arc, the vertices and knots of quarter
// and whole circles, the ellipse of equal radii against the circle, the
// mirrored ellipse of the wrong sense, and arcs too short to build.
#include "kernel/construct/cns.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks cubic arcs at three levels: the choice of piece count and handle factor, the raw vertex
// and knot arrays, and the finished curve data. The piece count settles the rest, since n pieces
// give 2n + 2 vertices and n + 1 distinct knots. Raw arrays keep the arc angles as knots, while
// finished curves run over knots from 0 to 1. The tests build their own arcs and share no state,
// so their order does not matter.
class CubicArc : public DerivedGeometry {
protected:
    static vector vertex(const NURBS_CURVE_s* c, int i)
    {
        // Vertices lie in one flat array of x, y, z triples, so vertex 2 starts at double 6. The
        // stride of 3 holds for non-rational data in space; a weight per vertex would shift every
        // later read.
        const double* v = c->bspline_vertices->vertices + 3 * i;
        return {v[0], v[1], v[2]};
    }
    // The largest distance from the circle about the origin in the xy-plane
    // over many points of the data.
    static double worst_radius_error(const NURBS_CURVE_s* c, double radius, vector centre)
    {
        double worst = 0.0;
        // The 201 samples at i / 200 cover the whole curve only because its knots run from 0 to 1.
        // The distance is taken in space from the centre passed in, so leaving the plane counts as
        // error too.
        for (int i = 0; i <= 200; ++i) {
            vector p[1];
            BCU_de_boor_eval(p, c, i / 200.0, true, 0);
            worst = std::max(worst, std::fabs(gap(p[0], centre) - radius));
        }
        return worst;
    }
};

TEST_F(CubicArc, PieceCountAndHandleFactorFollowTheArcAngle)
{
    struct arc_case {
        const char* name;
        double delta;
        int e;
        int pieces;
        double factor;
        bool closed;
    };
    // In these rows the piece count is the number of quarter turns, rounded up, times e + 1. A
    // half turn with e = 1 gives 2 * 2 = 4, and a whole turn with e = 7 gives 4 * 8 = 32. So e
    // adds cuts to a quarter and does not double them.
    const arc_case cases[] = {
        {"a quarter turn is one piece with the tabled quarter factor", pi / 2, 0, 1, 0.5519150099231, false},
        {"a whole turn is four pieces and closed", two_pi, 0, 4, 0.5519150099231, true},
        {"100 degrees is two pieces, the factor fitted between tabled angles", 100 * pi / 180, 0, 2, 0.2955747,
         false},
        {"a half turn once subdivided is four eighth turns", pi, 1, 4, 0.265208984, false},
        {"a quarter turn thrice subdivided is four sixteenth turns", pi / 2, 3, 4, 0.131321547048, false},
        {"a whole turn seven times subdivided is 32 pieces, the smallest tabled", two_pi, 7, 32, 0.065502475, true},
    };
    for (const arc_case& c : cases) {
        int n = 0;
        double step = 0.0, factor = 0.0;
        bool closed = false;
        ASSERT_TRUE(BGE_arc_piece_count(&n, &step, &factor, &closed, c.delta, c.e)) << c.name;
        EXPECT_EQ(n, c.pieces) << c.name;
        // The step is the angle of one piece: 100 degrees in two pieces steps by 50 degrees, and
        // the factor belongs to that angle, not to the whole arc.
        EXPECT_NEAR(step, c.delta / c.pieces, 1e-15) << c.name;
        EXPECT_NEAR(factor, c.factor, 1e-7) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
    }
}

TEST_F(CubicArc, ArcsWithoutLengthOrBeyondAWholeTurnAreNotBuilt)
{
    // The lengths refused are positive but negligible, zero, negative, and more than one turn.
    for (const double delta : {1e-12, 0.0, -0.5, two_pi + 0.1}) {
        // A nonzero start value proves that the refused call itself writes the zero count.
        int n = 7;
        double step = 0.0, factor = 0.0;
        bool closed = true;
        EXPECT_FALSE(BGE_arc_piece_count(&n, &step, &factor, &closed, delta, 0)) << delta;
        EXPECT_EQ(n, 0) << delta;
    }
    // The makers answer the same negligible span with null, so a caller has to test the result
    // before using it.
    EXPECT_EQ(CNS_cubic_circle(origin, Z, 1.0, X, 0.3, 0.3 + 1e-12, true, 0), nullptr);
    const CNS_ellipse_data ellipse{origin, Z, X, Y, 2.0, 1.0};
    EXPECT_EQ(CNS_ellipse_b_curve(&ellipse, {0.3, 0.3 + 1e-12}, true, 0), nullptr);
}

TEST_F(CubicArc, QuarterCircleIsOneBezierSpanWithTheTabledHandles)
{
    const vector centre{1, 2, 3};
    NURBS_CURVE_s* c = CNS_cubic_circle(centre, Z, 2.0, centre + 2.0 * X, 0.0, pi / 2, true, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->degree, 3);
    EXPECT_EQ(c->n_vertices, 4);
    EXPECT_FALSE(c->rational);
    EXPECT_FALSE(c->closed);
    const double k = 0.5519150099231;
    // The handles are tangents of length radius * k = 2 * 0.55192 = 1.10383. With the centre at
    // (1, 2, 3) the vertices are (3, 2, 3), (3, 3.10383, 3), (2.10383, 4, 3) and (1, 4, 3).
    const vector expected[4] = {centre + 2.0 * X, centre + 2.0 * X + 2 * k * Y, centre + 2.0 * Y + 2 * k * X,
                                centre + 2.0 * Y};
    for (int i = 0; i < 4; ++i) EXPECT_LT(gap(vertex(c, i), expected[i]), 1e-12) << "vertex " << i;
    ASSERT_EQ(c->n_knots, 2);
    EXPECT_DOUBLE_EQ(c->knots->knots[0], 0.0);
    EXPECT_DOUBLE_EQ(c->knots->knots[1], 1.0);
    // Multiplicity 4 at both ends clamps the cubic: 4 + 4 = 8 knots, which is 4 vertices plus
    // degree plus one.
    EXPECT_EQ(c->knot_mult->mult[0], 4);
    EXPECT_EQ(c->knot_mult->mult[1], 4);
    // The error of an arc grows in proportion to its radius, so the bound is written as a fraction
    // times the radius.
    EXPECT_LT(worst_radius_error(c, 2.0, centre), 2e-3 * 2.0);
}

TEST_F(CubicArc, WholeCircleIsFourPiecesWithDoubleInteriorKnots)
{
    // The start point places the arc and the angles give its extent: the curve begins at Y
    // although the first angle is 0.5.
    NURBS_CURVE_s* c = CNS_cubic_circle(origin, Z, 1.0, Y, 0.5, 0.5 + two_pi, true, 0);
    ASSERT_NE(c, nullptr);
    // Four separate cubic pieces would need 13 vertices. The double interior knots leave out the
    // three joint vertices, hence 10, which agrees with 4 + 2 + 2 + 2 + 4 = 14 knots less 4.
    EXPECT_EQ(c->n_vertices, 10);
    EXPECT_TRUE(c->closed);
    EXPECT_TRUE(c->periodic);
    ASSERT_EQ(c->n_knots, 5);
    const int mults[5] = {4, 2, 2, 2, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(c->knots->knots[i], i / 4.0, 1e-15) << i;
        EXPECT_EQ(c->knot_mult->mult[i], mults[i]) << i;
    }
    EXPECT_LT(gap(vertex(c, 0), Y), 1e-15);
    EXPECT_LT(gap(vertex(c, 9), Y), 1e-12) << "the last vertex closes the turn";
    // Counter-clockwise about +z from +y: the first handle points along -x.
    EXPECT_LT(vertex(c, 1).x, -0.5);
    EXPECT_LT(worst_radius_error(c, 1.0, origin), 3e-4);
}

TEST_F(CubicArc, RawKnotsRunOverTheArcAnglesBeforeReparameterisation)
{
    struct knot_case {
        const char* name;
        double t0, t1;
        std::vector<double> knots;
        std::vector<int> mults;
    };
    const knot_case cases[] = {
        {"quarter", 0.2, 0.2 + pi / 2, {0.2, 0.2 + pi / 2}, {4, 4}},
        {"whole", 0.2, 0.2 + two_pi, {0.2, 0.2 + pi / 2, 0.2 + pi, 0.2 + 1.5 * pi, 0.2 + two_pi}, {4, 2, 2, 2, 4}},
    };
    for (const knot_case& k : cases) {
        // The arrays belong to the caller and must hold the largest case: a whole turn fills all
        // 30 doubles with 10 vertices and uses 5 of the 7 knots.
        double vertices[30], knots[7];
        BGE_mult mults[7];
        int n_vertices = 0, n_knots = 0;
        bool closed = false;
        // The start has to be the point at angle t0 measured from X, because a start that
        // disagrees with the angle is reported.
        const vector start{std::cos(k.t0), std::sin(k.t0), 0};
        BGE_cubic_ellipse(&n_vertices, vertices, &n_knots, knots, mults, &closed, origin, X, Z, 1.0, 1.0, start, k.t0,
                          k.t1, true, 0);
        ASSERT_EQ(n_knots, static_cast<int>(k.knots.size())) << k.name;
        EXPECT_EQ(n_vertices, 2 * n_knots) << k.name;
        for (int i = 0; i < n_knots; ++i) {
            EXPECT_NEAR(knots[i], k.knots[i], 1e-14) << k.name << " knot " << i;
            EXPECT_EQ(mults[i], k.mults[i]) << k.name << " knot " << i;
        }
    }
}

TEST_F(CubicArc, EllipseOfEqualRadiiGivesTheCircleThroughItsStart)
{
    const vector centre{0.5, -1, 2};
    // The span of 2.2 exceeds a quarter turn, so e = 0 gives two pieces with 6 vertices and e = 1
    // gives four with 10.
    const double theta0 = 0.7, theta1 = 2.9;
    const vector start = centre + 2.0 * (std::cos(theta0) * X + std::sin(theta0) * Y);
    for (const int e : {0, 1}) {
        double ellipse_vertices[54], knots[11];
        BGE_mult mults[11];
        int n_vertices = 0, n_knots = 0;
        bool closed = false;
        report_capture capture;
        BGE_cubic_ellipse(&n_vertices, ellipse_vertices, &n_knots, knots, mults, &closed, centre, X, Z, 2.0, 2.0,
                          start, theta0, theta1, true, e);
        EXPECT_TRUE(capture.all().empty()) << "the arc starts at the start point";
        NURBS_CURVE_s* circle = CNS_cubic_circle(centre, Z, 2.0, start, theta0, theta1, true, e);
        ASSERT_NE(circle, nullptr);
        ASSERT_EQ(n_vertices, circle->n_vertices) << "e " << e;
        for (int i = 0; i < n_vertices; ++i) {
            const vector p{ellipse_vertices[3 * i], ellipse_vertices[3 * i + 1], ellipse_vertices[3 * i + 2]};
            EXPECT_LT(gap(p, vertex(circle, i)), 1e-12) << "e " << e << " vertex " << i;
        }
    }
}

TEST_F(CubicArc, EllipseStretchesTheCircleAlongItsAxisAndChecksItsStart)
{
    const CNS_ellipse_data ellipse{origin, Z, X, Y, 3.0, 1.0};
    NURBS_CURVE_s* c = CNS_ellipse_b_curve(&ellipse, {0.0, pi / 2}, true, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->n_vertices, 4);
    EXPECT_LT(gap(vertex(c, 0), 3.0 * X), 1e-12);
    EXPECT_LT(gap(vertex(c, 3), Y), 1e-12);
    // The handle is that of the unit circle, (1, k), stretched by the radii 3 and 1 to (3, k).
    EXPECT_LT(gap(vertex(c, 1), 3.0 * X + 0.5519150099231 * Y), 1e-12);

    double vertices[30], knots[7];
    BGE_mult mults[7];
    int n_vertices = 0, n_knots = 0;
    bool closed = false;
    report_capture capture;
    // At angle 0 this ellipse passes through 3X, so Y is a wrong start on purpose.
    BGE_cubic_ellipse(&n_vertices, vertices, &n_knots, knots, mults, &closed, origin, X, Z, 3.0, 1.0, Y, 0.0,
                      pi / 2, true, 0);
    EXPECT_EQ(n_vertices, 4) << "a start off the arc is reported, the arc still built";
    EXPECT_TRUE(reported(capture, "not equal at start $v $v"));
}

TEST_F(CubicArc, EllipseOfTheWrongSenseRunsFromTheEndAngleBackOnce)
{
    // Clockwise over [0, 1.5]: the arc of the mirrored angles, from the
    // point at 1.5 back to the point at 0.
    const CNS_ellipse_data ellipse{origin, Z, X, Y, 3.0, 1.0};
    report_capture capture;
    NURBS_CURVE_s* c = CNS_ellipse_b_curve(&ellipse, {0.0, 1.5}, false, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(capture.all().empty());
    // The point at 1.5 is about (0.212, 0.997, 0), so swapped ends cannot pass unnoticed.
    const vector at_end{3.0 * std::cos(1.5), std::sin(1.5), 0};
    EXPECT_LT(gap(vertex(c, 0), at_end), 1e-12);
    EXPECT_LT(gap(vertex(c, c->n_vertices - 1), 3.0 * X), 1e-12);
}

}  // namespace
