// Conversion of curve pieces to B-curves: exact lines (degree 1, or 3 when
// cubic is wanted), circles exact or approximated, B-curve pieces whole,
// snapped to knots or refused, nothing permanent left by a failing maker,
// the retired kinds, the interpolation of marched points, marching along a
// curve of either sense, an accurately charted intersection marched at ten
// times the tolerance, constant-parameter SP-curves replaced by the
// exact extracted curve, and the transformer's conversion of a circle.
#include "kernel/construct/std.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/gtr.h"
#include "tests/kernel/construct/b_curve_data_fixture.h"
#include "tests/kernel/construct/blend_spine_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// Converts bounded pieces of curves to B-curves through both conversion entries, and also calls
// the interpolation, marching and transformer routines directly. In most tests two points with
// parameters, given in the order of the curve's sense, bound a piece, and the result is sampled
// and compared with the source. The conversion code tells how the curve was obtained: 1 for exact,
// 2 for approximated within the tolerance, 3 for failure with no curve returned. An exact
// conversion reports the linear resolution as its error, not zero. Each test makes its own
// geometry.
constexpr double pi = std::numbers::pi;

class CurveConversion : public BCurveData {
protected:
    // The largest distance of the data's points from the circle (centre,
    // unit normal, radius) at n samples.
    static double off_circle(node* b, vector centre, vector normal, double radius, int n = 100)
    {
        // The samples span the data's own knot range with both ends included, so a piece of any
        // parametrisation can be measured.
        const interval r = range_of(b);
        double worst = 0.0;
        for (int i = 0; i <= n; ++i) {
            const vector p = data_point(b, r.low + (r.high - r.low) * i / n) - centre;
            const double h = dot(p, normal);
            const vector in_plane = p - h * normal;
            // The radial error and the height above the plane are combined as a right triangle: a
            // point 0.03 outside the circle and 0.04 above its plane is 0.05 off.
            worst = std::max(worst, std::hypot(std::sqrt(dot(in_plane, in_plane)) - radius, h));
        }
        return worst;
    }
    static int live_tags()
    {
        // Only the live count is returned. It has meaning as a difference between two calls, since
        // nodes made earlier are counted as well.
        int highest = 0, live = 0, empty = 0;
        DS__tag_statistics(&highest, &live, &empty);
        return live;
    }
};

TEST_F(CurveConversion, LinePiecesAreExactAtDegreeOneOrRaisedToThree)
{
    const struct {
        const char* name;
        bool cubic;
        int degree;
    } cases[] = {{"plain", false, 1}, {"cubic wanted", true, 3}};
    for (const auto& c : cases) {
        node* l = line({1, 2, 3}, {1, 1, 0});
        const cvec s = at(l, 0.5), e = at(l, 4.0);
        node* out = nullptr;
        double error = 0.0;
        ASSERT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-3, c.cubic, false, DS_temporary, false), 1) << c.name;
        ASSERT_NE(out, nullptr) << c.name;
        // The error must be set even for an exact line; it started at 0.0, so this also shows that
        // it was written.
        EXPECT_EQ(error, RES_linear()) << c.name;
        EXPECT_EQ(nurbs(out)->degree, c.degree) << c.name;
        const interval r = range_of(out);
        EXPECT_LT(distance_between(data_point(out, r.low), s.pvec), 1e-12) << c.name;
        EXPECT_LT(distance_between(data_point(out, r.high), e.pvec), 1e-12) << c.name;
        // A cubic can trace the right segment at uneven speed. Seven tenths of the way through the
        // knots must therefore be seven tenths of the way along the line, here the point at
        // parameter 2.95.
        const vector mid = data_point(out, 0.3 * r.low + 0.7 * r.high);
        EXPECT_LT(distance_between(mid, 0.3 * s.pvec + 0.7 * e.pvec), 1e-12) << c.name << ": the parameter is linear";
    }
}

TEST_F(CurveConversion, RetiredKindsGiveThreeWithTheirMessage)
{
    const struct {
        int type;
        const char* message;
    } cases[] = {{PARACURVE_nt, "Code for converting PARACURVE has gone"},
                 {CPC_nt, "Code for converting CPC has gone"}};
    for (const auto& c : cases) {
        node* curve = DS_alloc_node(c.type, 0, DS_temporary, nullptr);
        // The ends are written by hand because the node has a type but no geometry filled in from
        // which points could be evaluated.
        const cvec s{curve, {0, 0, 0}, 0.0}, e{curve, {1, 0, 0}, 1.0};
        node* out = nullptr;
        double error = 0.0;
        report_capture capture;
        EXPECT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-3, false, false, DS_temporary, false), 3) << c.message;
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(reported(capture, c.message));
        // The piece holds the addresses of both ends, so they must outlive it.
        const bounded_curve piece{&s, &e};
        EXPECT_EQ(STD_convert_curve_new(&out, &piece, 1e-3, false, false, DS_temporary, false), 3) << c.message;
    }
}

TEST_F(CurveConversion, CirclesAreExactOrApproximatedWithinTheTolerance)
{
    node* c = circle({1, 1, 0}, Z, 2.0, X);
    const cvec s = at(c, 0.2), e = at(c, 2.0);
    node* out = nullptr;
    double error = 0.0;
    ASSERT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-4, false, false, DS_temporary, false), 1);
    EXPECT_TRUE(nurbs(out)->rational);
    // The bound is far below the tolerance of 1e-4 passed in: an exact rational arc does not use
    // up the tolerance.
    EXPECT_LT(off_circle(out, {1, 1, 0}, Z, 2.0), 1e-12);

    // Non-rational through the Bezier segment tree of the approximation.
    out = nullptr;
    // The code is carried out of the lambda by reference and starts at -1, a value no case
    // expects, so a call that never finishes cannot look like a success. The second flag now asks
    // for a non-rational curve.
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = STD_convert_curve(&out, &error, &s, &e, 1e-4, false, true, DS_temporary, false); },
                   "CNS_approx_curve", "SPL_convert_to_b_curve");
    ASSERT_EQ(code, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(nurbs(out)->rational);
    // The reported error and the measured one are checked separately, so neither a wrong report
    // nor a wrong curve can hide behind the other.
    EXPECT_LE(error, 1e-4);
    EXPECT_LT(off_circle(out, {1, 1, 0}, Z, 2.0), 1e-4);
    EXPECT_LT(distance_between(data_point(out, range_of(out).low), s.pvec), 1e-8);
    EXPECT_LT(distance_between(data_point(out, range_of(out).high), e.pvec), 1e-8);
}

TEST_F(CurveConversion, CirclePiecesOfTheNewEntryTakeTheCubicArcsFirst)
{
    // A quarter of a unit circle within 1e-3 is one cubic arc; a radius of
    // 100 misses at the first level and is refined until it keeps within.
    const struct {
        const char* name;
        double radius;
        char sense;
    } cases[] = {{"unit", 1.0, '+'}, {"radius 100", 100.0, '+'}, {"unit, sense -", 1.0, '-'}};
    for (const auto& k : cases) {
        node* c = circle({0, 0, 1}, Z, k.radius, X, k.sense);
        // Along a '-' circle the piece starts at the higher parameter.
        const cvec s = at(c, k.sense == '+' ? 0.0 : pi / 2), e = at(c, k.sense == '+' ? pi / 2 : 0.0);
        const bounded_curve piece{&s, &e};
        node* out = nullptr;
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = STD_convert_curve_new(&out, &piece, 1e-3, false, true, DS_temporary, false); },
                       "CNS_cubic_circle");
        ASSERT_EQ(code, 2) << k.name;
        const NURBS_CURVE_s* d = nurbs(out);
        EXPECT_FALSE(d->rational) << k.name;
        EXPECT_EQ(d->degree, 3) << k.name;
        // One quarter arc misses by about 2e-4 of its radius. That is within 1e-3 for the unit
        // circle, but about 0.02 at radius 100, where more pieces are needed.
        if (k.radius == 1.0) {
            EXPECT_EQ(d->n_vertices, 4) << k.name << ": one piece";
        } else {
            EXPECT_GT(d->n_vertices, 4) << k.name << ": refined";
        }
        // Double interior knots are the pattern of joined cubic arcs, so this tells them from
        // another kind of approximation. The one-piece cases have no interior knots and skip the
        // loop.
        for (int i = 1; i + 1 < d->n_knots; ++i) EXPECT_EQ(d->knot_mult->mult[i], 2) << k.name << " knot " << i;
        EXPECT_LT(off_circle(out, {0, 0, 1}, Z, k.radius), 1e-3) << k.name;
        const interval r = range_of(out);
        // Start and end are compared with the low and high ends for the '-' circle too, so here
        // the data themselves run along the piece.
        EXPECT_LT(distance_between(data_point(out, r.low), s.pvec), 1e-9) << k.name << ": starts at the start";
        EXPECT_LT(distance_between(data_point(out, r.high), e.pvec), 1e-9) << k.name << ": ends at the end";
    }
}

TEST_F(CurveConversion, BCurvePiecesAreWholeSnappedExtractedOrRefused)
{
    // Six vertices at degree 3 give three spans, so the knots run 0, 1, 2, 3 and the natural range
    // is [0, 3].
    const std::vector<double> points{0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 0, 2, 5, 1, 1};
    const double near = 5e-9;  // within 1000 angular precisions
    struct Case {
        const char* name;
        double t0, t1;
        bool null_parameter;
        int code;
        int n_vertices;  // -1: not checked
        interval range;
    };
    const Case cases[] = {
        {"ends near the natural ends: whole", near, 3.0 - near, false, 1, 6, {0.0, 3.0}},
        {"end within RES_linear of knot 2: cut there", 0.5, 2.0 - 1e-10, false, 1, -1, {0.5, 2.0}},
        {"an ordinary piece", 0.5, 1.7, false, 1, -1, {0.5, 1.7}},
        {"a null parameter", 0.5, 1.7, true, 3, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        node* b = b_curve(3, points);
        cvec s = at(b, c.t0), e = at(b, c.t1);
        // The point is far outside the box of the vertices, so it does not lie on the curve and
        // could not supply the lost parameter.
        if (c.null_parameter) e = {b, {100, 100, 100}, NULL_DOUBLE};
        node* out = nullptr;
        double error = 0.0;
        ASSERT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-3, false, false, DS_temporary, false), c.code) << c.name;
        if (c.code != 1) {
            EXPECT_EQ(out, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(error, RES_linear()) << c.name;
        // The whole curve must be copied as well: sharing the data would let a change to the
        // result alter the source.
        EXPECT_NE(nurbs(out), nurbs(b)) << c.name << ": data of its own";
        if (c.n_vertices > 0) {
            EXPECT_EQ(nurbs(out)->n_vertices, c.n_vertices) << c.name;
        }
        const interval r = range_of(out);
        // The range is compared almost to the last bit, so an end that was snapped must sit on the
        // knot itself: 2 - 1e-10 has to come out as 2.0.
        EXPECT_DOUBLE_EQ(r.low, c.range.low) << c.name;
        EXPECT_DOUBLE_EQ(r.high, c.range.high) << c.name;
        for (int i = 0; i <= 10; ++i) {
            const double t = r.low + (r.high - r.low) * i / 10;
            // Source and result are evaluated at the same t, so a piece with the right shape but
            // shifted or rescaled knots fails.
            EXPECT_LT(distance_between(data_point(out, t), point_of(b, t)), 1e-12) << c.name << " at " << t;
        }
    }
}

TEST_F(CurveConversion, BCurvePiecesKeepSenseAndRiseToCubic)
{
    node* quadratic = b_curve(2, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0});
    reinterpret_cast<B_CURVE_s*>(quadratic)->sense = '-';
    // Along the '-' curve the piece runs from 1.5 down to 0.25.
    const cvec s = at(quadratic, 1.5), e = at(quadratic, 0.25);
    node* out = nullptr;
    double error = 0.0;
    // Raising degree 2 to 3 loses nothing, so the answer is still 1 although the curve asked for
    // is cubic.
    ASSERT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-3, true, false, DS_temporary, false), 1);
    EXPECT_EQ(nurbs(out)->degree, 3);
    EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(out)->sense, '-');
    const interval r = range_of(out);
    // The data keep the direction of the source and the '-' sense is carried over. The piece's
    // start at 1.5 is therefore the high end of the range and its end at 0.25 the low one.
    EXPECT_LT(distance_between(data_point(out, r.high), s.pvec), 1e-12) << "the start along the sense";
    EXPECT_LT(distance_between(data_point(out, r.low), e.pvec), 1e-12);
    // Parameter 1.0 is the interior knot of the quadratic, the joint that raising the degree has
    // to keep in place.
    EXPECT_LT(distance_between(data_point(out, 1.0), point_of(quadratic, 1.0)), 1e-12);
}

TEST_F(CurveConversion, AFailingMakerLeavesNothingPermanent)
{
    // Periodic data whose ends do not meet: the maker refuses the copy.
    const double vertices[] = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* b = as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, true, false, false, DS_temporary));
    const cvec s{b, {0, 0, 0}, 0.0}, e{b, {3, 1, 0}, 1.0};
    // The curve's cached data are made before the mark.
    QCU_b_curve_init_data(reinterpret_cast<B_CURVE_s*>(b));
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, b);
    // The count is taken after the cached data are made, otherwise they would look like nodes left
    // behind by the conversion.
    const int before = live_tags();
    node* out = nullptr;
    double error = 0.0;
    node* mark = DS_temp_mark();
    // A permanent result is asked for, so a copy that was refused but not deleted would show in
    // the live count, and temporary work would show after the mark.
    EXPECT_EQ(STD_convert_curve(&out, &error, &s, &e, 1e-3, false, false, DS_permanent, false), 3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(live_tags(), before) << "no permanent node made";
    EXPECT_EQ(left_after(mark), 0) << "no temporary node left";
    // Clearing comes last: done earlier, it would remove the very nodes that the check counts.
    DS_temp_clear(mark);
}

TEST_F(CurveConversion, InterpolationPassesThroughEveryPointWithItsTangent)
{
    const struct {
        const char* name;
        int n;
        bool closed;
    } cases[] = {{"open helix", 5, false}, {"closed circle", 9, true}};
    for (const auto& c : cases) {
        std::vector<vector> points, tangents;
        std::vector<double> parameters;
        const double turn = c.closed ? 2 * pi : 1.5 * pi;
        for (int i = 0; i < c.n; ++i) {
            // Dividing by n - 1 makes the last angle the full turn. For the closed case nine
            // points stand 45 degrees apart and the ninth repeats the first, which is what closes
            // the curve.
            const double a = turn * i / (c.n - 1);
            const double rise = c.closed ? 0.0 : 0.3;
            points.push_back({std::cos(a), std::sin(a), rise * a});
            tangents.push_back(MAT_normalise({-std::sin(a), std::cos(a), rise}));
            // Parameters run at twice the angle, so the derivative of the curve need not have unit
            // length.
            parameters.push_back(2.0 * a);
        }
        B_CURVE_s* b = interpolate(c.n, points.data(), tangents.data(), parameters.data(), DS_temporary);
        ASSERT_NE(b, nullptr) << c.name;
        const NURBS_CURVE_s* d = b->nurbs;
        EXPECT_EQ(d->degree, 3) << c.name;
        EXPECT_FALSE(d->rational) << c.name;
        // Each point is a vertex and two handles lie between neighbours: 5 points give 5 + 2 * 4 =
        // 13 vertices. With one distinct knot per point, the interior knots are then triple.
        EXPECT_EQ(d->n_vertices, 3 * c.n - 2) << c.name;
        ASSERT_EQ(d->n_knots, c.n) << c.name;
        EXPECT_EQ(d->closed != 0, c.closed) << c.name;
        EXPECT_EQ(d->periodic != 0, c.closed) << c.name << ": the end tangents are parallel";
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(d->knots->knots[i], parameters[i]) << c.name;
            vector out[2];
            // The flag is true except at the last knot, beyond which there is no span to evaluate.
            ASSERT_EQ(BCU_de_boor_eval(out, d, parameters[i], i + 1 < c.n, 1), 0) << c.name;
            EXPECT_LT(distance_between(out[0], points[i]), 1e-12) << c.name << " point " << i;
            // Only the direction is compared, because the length of the derivative depends on the
            // parameters chosen.
            const vector u = MAT_normalise(out[1]);
            EXPECT_LT(distance_between(u, tangents[i]), 1e-12) << c.name << " tangent " << i;
        }
    }
    report_capture capture;
    const vector p[2] = {{0, 0, 0}, {1, 0, 0}};
    // Equal parameters leave a span of no length, which must give null and a report.
    const double repeated[2] = {1.0, 1.0};
    EXPECT_EQ(interpolate(2, p, p, repeated, DS_temporary), nullptr) << "knots that do not increase";
    EXPECT_TRUE(reported(capture, "Failed to construct B curve"));
}

TEST_F(CurveConversion, MarchingFollowsTheCurveInItsSense)
{
    for (const char sense : {'+', '-'}) {
        node* c = circle({0, 0, 0}, Z, 3.0, X, sense);
        const cvec s = at(c, sense == '+' ? 0.5 : 2.5), e = at(c, sense == '+' ? 2.5 : 0.5);
        node* out = nullptr;
        ASSERT_EQ(approximate_by_marching(&out, &s, &e, 1e-3, DS_temporary), 2) << sense;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(out)->sense, sense);
        // The bound is ten times the tolerance handed to the march, taken over 401 samples to
        // catch bulges between the marched points.
        EXPECT_LT(off_circle(out, {0, 0, 0}, Z, 3.0, 400), 1e-2) << sense;
        const interval r = range_of(out);
        const bool forward = sense == '+';
        // For '-' the result keeps its sense, so the start of the piece is found at the high end
        // of the data.
        EXPECT_LT(distance_between(data_point(out, forward ? r.low : r.high), s.pvec), 1e-9) << sense;
        EXPECT_LT(distance_between(data_point(out, forward ? r.high : r.low), e.pvec), 1e-9) << sense;
    }
}

TEST_F(CurveConversion, AnAccurateChartIsMarchedAndReportsItsOwnErrorEvenWhenTheMarchFails)
{
    // An intersection whose chart is accurate (a tenth of its chordal error
    // below the tolerance) is marched at ten times the tolerance and reports
    // a tenth of its chordal error. At a tolerance so fine that ten times it
    // is below `RES_linear` the march refuses its controls: no curve, and
    // still the chart's error.
    INTERSECTION_s* spine = blend_spine_test::circle_spine(3.0, 0.2, 2.0, 12, false, 0.0);
    ASSERT_NE(spine, nullptr);
    node* curve = as_node(spine);
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, curve);
    struct case_t {
        const char* name;
        double chordal;
        double tolerance;
        int code;
    } const cases[] = {
        {"marched", 1e-6, 1e-4, 2},
        {"march refused", 1e-10, 1e-10, 3},
    };
    for (const case_t& c : cases) {
        // The stored error is overwritten to choose the case. With 1e-6 a tenth is 1e-7, below the
        // tolerance of 1e-4, and the march runs at 1e-3. With 1e-10 a tenth is 1e-11, still below
        // 1e-10, but the march gets only 1e-9.
        spine->chart->chordal_error = c.chordal;
        node* out = nullptr;
        double error = 0.0;
        // A new capture for each case keeps a report from one case from satisfying the check of
        // another.
        report_capture capture;
        EXPECT_EQ(STD_convert_curve(&out, &error, &s, &e, c.tolerance, false, false, DS_temporary, false), c.code)
            << c.name;
        EXPECT_EQ(out != nullptr, c.code == 2) << c.name;
        EXPECT_DOUBLE_EQ(error, 0.1 * c.chordal) << c.name;
        if (c.code == 3) {
            EXPECT_TRUE(reported(capture, "Failed to complete march")) << c.name;
        }
    }
}

TEST_F(CurveConversion, AConstantParameterSpCurveBecomesTheExactExtractedCurve)
{
    std::vector<double> net;
    // The second index varies fastest, so neighbours in the array differ in v. The even spacing
    // makes x = 3u and y = 3v, while the sine makes z vary in both directions.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) net.insert(net.end(), {double(a), double(b), 0.3 * std::sin(a + 2.0 * b)});
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* surface = as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, net.data(), 2, 2, knots, knots, mults, mults,
                                                         false, false, false, false, false, 3, '+', DS_temporary));
    // u = 0.3 with v running from 0.1 to 0.9.
    const double uv[] = {0.3, 0.1, 0.3, 0.9};
    const int line_mults[] = {2, 2};
    B_CURVE_s* line_2d = GDS_create_b_curve(2, 1, 2, uv, 2, knots, line_mults, false, false, false, DS_temporary);
    node* sp = as_node(GDS_create_sp_curve(line_2d, surface, DS_temporary));
    const cvec s = at(sp, 0.2), e = at(sp, 0.8);
    const bounded_curve piece{&s, &e};
    node* out = nullptr;
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = STD_convert_curve_new(&out, &piece, 1e-6, false, false, DS_temporary, true); },
                   "CNS_extracted_curve", "QCS_bcurve_isoparameter");
    ASSERT_EQ(code, 1) << "exact, not approximated";
    ASSERT_EQ(DS_node_type(out), B_CURVE_nt);
    const interval r = range_of(out);
    // The result is parametrised by the surface's v, not by the parameter of the SP-curve. As v =
    // 0.1 + 0.8t, the piece from 0.2 to 0.8 becomes 0.26 to 0.74.
    EXPECT_NEAR(r.low, 0.26, 1e-9);
    EXPECT_NEAR(r.high, 0.74, 1e-9);
    for (int i = 0; i <= 20; ++i) {
        const double v = r.low + (r.high - r.low) * i / 20;
        EXPECT_LT(distance_between(data_point(out, v), surface_point(surface, 0.3, v)), 1e-12) << "at v " << v;
    }
}

TEST_F(CurveConversion, PlanarSpCurvesMapTheirParameterCurveOntoThePlane)
{
    // A plane away from the origin: a weighted vertex must be mapped at its
    // true (u, v) and multiplied back by its weight.
    node* plane = as_node(GDS_create_plane({1, 2, 3}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    const double plain[] = {0, 0, 1, 2, 2, -1, 3, 1};
    // These are the same four (u, v) points as in the plain case, with weights 1, 2, 0.5 and 1:
    // (2, 4, 2) stands for (1, 2) and (1, -0.5, 0.5) for (2, -1).
    const double weighted[] = {0, 0, 1, 2, 4, 2, 1, -0.5, 0.5, 3, 1, 1};
    const double unreadable[] = {0, 0, 1, 1, 2, 1, 2, -1, 1, 3, 1, 1};
    struct planar_case {
        const char* name;
        const double* vertices;
        int dim;
        bool rational;
        int code;
    } const cases[] = {
        {"a cubic in (u, v)", plain, 2, false, 1},
        {"a rational cubic in (u w, v w, w)", weighted, 3, true, 1},
        // Three coordinates without weights: not converted exactly.
        {"three coordinates, not rational", unreadable, 3, false, 0},
    };
    for (const planar_case& c : cases) {
        B_CURVE_s* uv = GDS_create_b_curve(c.dim, 3, 4, c.vertices, 2, knots, mults, false, false, c.rational,
                                           DS_temporary);
        node* sp = as_node(GDS_create_sp_curve(uv, plane, DS_temporary));
        const cvec s = at(sp, 0.1), e = at(sp, 0.9);
        node* out = nullptr;
        double error = 0.0;
        const int code = STD_convert_curve(&out, &error, &s, &e, 1e-6, false, false, DS_temporary, true);
        // For the third case any code but 1 is accepted, and the result is not looked at.
        if (c.code != 1) {
            EXPECT_NE(code, 1) << c.name;
            continue;
        }
        ASSERT_EQ(code, 1) << c.name;
        EXPECT_EQ(error, RES_linear()) << c.name;
        ASSERT_EQ(DS_node_type(out), B_CURVE_nt) << c.name;
        const interval r = range_of(out);
        EXPECT_NEAR(r.low, 0.1, 1e-12) << c.name;
        EXPECT_NEAR(r.high, 0.9, 1e-12) << c.name;
        for (int i = 0; i <= 8; ++i) {
            const double t = 0.1 + 0.1 * i;
            // Both curves are evaluated at the same t, so the exact image has to keep the
            // parameter of the SP-curve as well as its shape.
            EXPECT_LT(distance_between(data_point(out, t), point_of(sp, t)), 1e-12) << c.name << " at " << t;
        }
    }
}

TEST_F(CurveConversion, TheTransformerConvertsACircleExactlyUnderAGeneralAffineMap)
{
    CIRCLE_s* c = GDS_create_circle({1, 2, 0}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    // Stretched along x: the circle's image is an ellipse.
    const double stretch[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    TRANSFORM_s* map = GTR_create_general({0, 0, 1}, stretch, 1.0, DS_temporary, null_vector, NULL_DOUBLE);
    // The request serves for input and output: its geometry is the circle before the call and the
    // B-curve after it.
    GTR_conversion_request request{as_node(c), map, null_interval, null_interval, 1e-6, DS_temporary};
    ASSERT_EQ(GTR_transform_curve_by_conversion(request), GTR_converted_1);
    ASSERT_EQ(DS_node_type(request.geometry), B_CURVE_nt);
    node* image = request.geometry;
    const interval r = range_of(image);
    // Every image point maps back onto the circle.
    for (int i = 0; i <= 200; ++i) {
        vector p = data_point(image, r.low + (r.high - r.low) * i / 200);
        // Undo the map: back along z, then halve x.
        p = p - vector{0, 0, 1};
        // The circle point (3, 2, 0) maps to (6, 2, 1). Taking off the shift gives (6, 2, 0) and
        // halving x gives (3, 2, 0), which is 2 from the centre (1, 2, 0).
        const vector q{0.5 * p.x, p.y, p.z};
        const vector d = q - vector{1, 2, 0};
        // The tolerance in the request is 1e-6, so agreement to 1e-12 shows an exact conversion
        // and not a close approximation.
        EXPECT_NEAR(std::hypot(d.x, d.y), 2.0, 1e-12) << "sample " << i;
        EXPECT_NEAR(d.z, 0.0, 1e-12) << "sample " << i;
    }
}

}  // namespace
