// Points and parameters on rendering curves: evaluation along a polyline
// (the chord a parameter falls in, extrapolation, negative sense, a
// polyline of one point), moves between the two representations, the
// interval of a piece on closed and reversed curves, parameters pulled into
// it, points on it and their order, middle points and boxes.

#include "tests/kernel/geometry/face_loop_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Exercises rendering curves, which pair an exact curve with a polyline, through points that
// record which of the two they lie on. Most cases build a curve, take its end points with
// REN_end_cvecs, and pass those ends to the call under test as the limits of the piece. Expected
// values come from hand-made polylines or from simple circles and lines. The polyline's u count is
// checked to be back at 0 after calls that reserve it.
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, O{0, 0, 0};

class RenderingPoints : public FaceLoops {
protected:
    void SetUp() override
    {
        FaceLoops::SetUp();
        REN_set_options(REN_options{});
    }

    static node* unit_circle() { return as_node(GDS_create_circle(O, Z, 1.0, DS_temporary, X)); }

    // The end knots have multiplicity 4 on a cubic, so the curve starts exactly at the first pole
    // (0, 0, 0) and ends at the last, (4, 3, 4).
    static node* cubic()
    {
        const double polygon[12] = {0, 0, 0, 1, 4, 0, 3, -1, 2, 4, 3, 4};
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    }

    static cvec at(node* curve, double t)
    {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
        return c;
    }

    static ren_curve* piece(node* curve, double t0, double t1, double ctol = 1e-3)
    {
        return REN_make_curve(at(curve, t0), at(curve, t1), nullptr, nullptr, ctol, nullptr, -1, nullptr);
    }

    // A rendering curve on a B-curve whose polyline is the given points
    // and parameters (kept: a B-curve's points outlive its reservations).
    ren_curve* with_polyline(node* curve, const std::vector<vector>& points, const std::vector<double>& parms)
    {
        const int n = static_cast<int>(points.size());
        // One block holds both arrays, vectors first: for three points the parameters begin 3 *
        // sizeof(vector) bytes in. The polyline stores n - 1, the number of chords, not the number
        // of points.
        auto* block = static_cast<char*>(DS_alloc(n * static_cast<int>(sizeof(vector) + sizeof(double)), 2, nullptr));
        auto* polyline = static_cast<ren_polyline*>(DS_alloc(sizeof(ren_polyline), 2, nullptr));
        *polyline = ren_polyline{0, 0, n - 1, reinterpret_cast<vector*>(block),
                                 reinterpret_cast<double*>(block + n * sizeof(vector))};
        for (int i = 0; i < n; ++i) {
            polyline->pv[i] = points[i];
            polyline->pr[i] = parms[i];
        }
        // The ends are evaluated on the exact curve, and the polyline given need not lie on it.
        // That lets a test tell a polyline answer from an exact one.
        return REN_make_curve(at(curve, parms.front()), at(curve, parms.back()), polyline, nullptr, 1e-3, nullptr, -1,
                              nullptr);
    }

    static ren_cvec exact_point(ren_curve* c, double t)
    {
        ren_cvec p{};
        // EXPECT is used because ASSERT can only return from a function that returns void.
        EXPECT_TRUE(REN_cvec_at_parm(&p, nullptr, 0, t, c, REN_mode_exact, true));
        return p;
    }
};

TEST_F(RenderingPoints, PolylineEvaluationPicksTheChordOfTheParameter)
{
    ren_curve* c = with_polyline(cubic(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0.0, 0.5, 1.0});
    struct row {
        const char* name;
        double t;
        vector point;
        // The expected first derivative is the chord divided by its parameter span: (1, 0, 0) /
        // 0.5 = (2, 0, 0). At an inner point the later chord wins, and a parameter 1e-13 short of
        // it also uses that chord, giving y = 2 * -1e-13.
        vector first;
    } rows[] = {
        {"inside the first chord", 0.25, {0.5, 0, 0}, {2, 0, 0}},
        {"exactly at the inner point", 0.5, {1, 0, 0}, {0, 2, 0}},
        {"within the precision below the inner point", 0.5 - 1e-13, {1, -2e-13, 0}, {0, 2, 0}},
        {"beyond the last point: the last chord extended", 1.5, {1, 2, 0}, {0, 2, 0}},
        {"before the first point: the first chord extended", -0.5, {-1, 0, 0}, {2, 0, 0}},
    };
    for (const row& r : rows) {
        ren_cvec p{};
        vector d[3];
        ASSERT_TRUE(REN_cvec_at_parm(&p, d, 2, r.t, c, REN_mode_polyline, true)) << r.name;
        EXPECT_TRUE(p.on_poly) << r.name;
        EXPECT_EQ(p.t, r.t) << r.name;
        EXPECT_NEAR(p.pvec.x, r.point.x, 1e-12) << r.name;
        EXPECT_NEAR(p.pvec.y, r.point.y, 1e-12) << r.name;
        EXPECT_EQ(d[1], r.first) << r.name;
        // Chords are straight, so the second derivative is zero on each of them.
        EXPECT_EQ(d[2], (vector{0, 0, 0})) << r.name;
    }
    EXPECT_EQ(c->polyline->u, 0) << "every reservation released";
}

TEST_F(RenderingPoints, NegativeSenseRunsTheWayThePolylineIsStored)
{
    node* spline = cubic();
    // The sense is flipped before the curve is built, so that the ends and the polyline both
    // belong to the reversed curve, with parameters stored from 1 down to 0.
    GDS_flip_sense(spline);
    ren_curve* c = with_polyline(spline, {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, {1.0, 0.5, 0.0});
    ren_cvec p{};
    vector d[2];
    ASSERT_TRUE(REN_cvec_at_parm(&p, d, 1, 0.25, c, REN_mode_polyline, true));
    EXPECT_EQ(p.pvec, (vector{0.5, 0, 0}));
    // The parameter 0.25 lies halfway between 0.5 at (1, 0, 0) and 0 at the origin. The derivative
    // follows the stored order, (0, 0, 0) - (1, 0, 0) over a span of 0.5, so its sign is opposite
    // to a derivative by rising parameter.
    EXPECT_EQ(d[1], (vector{-2, 0, 0})) << "from the higher-parameter end towards the lower";
}

TEST_F(RenderingPoints, AOnePointPolylineIsItsPoint)
{
    // With one point there is no chord to measure along, so a parameter other than the stored one
    // still gives that point and a zero derivative.
    ren_curve* c = with_polyline(cubic(), {{2, 3, 4}}, {0.5});
    ren_cvec p{};
    vector d[2];
    ASSERT_TRUE(REN_cvec_at_parm(&p, d, 1, 0.7, c, REN_mode_polyline, true));
    EXPECT_EQ(p.pvec, (vector{2, 3, 4}));
    EXPECT_EQ(d[1], (vector{0, 0, 0}));
}

TEST_F(RenderingPoints, CoincidentPolylineParametersAreReported)
{
    // Equal parameters leave a chord of zero span, which cannot be divided by. The evaluation
    // still succeeds with the first point, and the trouble shows only in the report.
    ren_curve* c = with_polyline(cubic(), {{0, 0, 0}, {1, 0, 0}}, {0.5, 0.5});
    report_capture reports;
    ren_cvec p{};
    ASSERT_TRUE(REN_cvec_at_parm(&p, nullptr, 0, 0.5, c, REN_mode_polyline, true));
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].format, "Parametrically coincident polyline points in $REN_polyline");
    EXPECT_EQ(p.pvec, (vector{0, 0, 0}));
}

TEST_F(RenderingPoints, TranslationsBetweenTheRepresentations)
{
    ren_curve* circle = piece(unit_circle(), 0.0, 3.0);
    ren_cvec on_poly{};
    ASSERT_TRUE(REN_cvec_at_parm(&on_poly, nullptr, 0, 1.3, circle, REN_mode_polyline, true));
    ASSERT_TRUE(on_poly.on_poly);
    const double off = std::fabs(std::sqrt(dot(on_poly.pvec, on_poly.pvec)) - 1.0);
    EXPECT_GT(off, 1e-9) << "a polyline point lies off the circle";
    ren_cvec exact{};
    REN_translate_cvec_2(&exact, &on_poly, true, -1);
    EXPECT_FALSE(exact.on_poly);
    EXPECT_NEAR(std::sqrt(dot(exact.pvec, exact.pvec)), 1.0, 1e-12);
    // The parameter may shift a little as the chord point is brought onto the circle, so it is
    // held only to 1e-3 while the radius is held to 1e-12.
    EXPECT_NEAR(exact.t, 1.3, 1e-3);
    EXPECT_FALSE(on_poly.on_poly) << "exact is a circle's natural form: the caller's point is overwritten";

    // A point at the start takes the start's parameter without evaluation.
    ren_cvec start{circle, true, {1, 0, 0}, 0.4};
    ren_cvec out{};
    REN_translate_cvec_2(&out, &start, true, -1);
    EXPECT_EQ(out.t, 0.0);
    EXPECT_TRUE(out.on_poly);
    EXPECT_EQ(start.t, 0.0) << "exact is natural for a circle: the caller's point takes the start's parameter too";
    // Asked for the other representation, the caller's point stays as it was.
    ren_cvec at_end{circle, false, circle->end.pvec, 2.9};
    REN_translate_cvec_2(&out, &at_end, false, -1);
    EXPECT_EQ(out.t, 3.0);
    EXPECT_EQ(at_end.t, 2.9);

    // A B-curve point asked for on its polyline overwrites the caller's.
    ren_curve* spline = piece(cubic(), 0.0, 1.0);
    ren_cvec b = exact_point(spline, 0.4);
    ren_cvec moved{};
    REN_translate_cvec_2(&moved, &b, false, -1);
    EXPECT_TRUE(moved.on_poly);
    EXPECT_TRUE(b.on_poly);
    EXPECT_EQ(spline->polyline->u, 0);

    cvec plain{};
    REN_exact_cvec(&plain, &moved, -1);
    EXPECT_EQ(plain.curve, spline->start.curve);
    // The parameter has gone from the curve to the polyline and back, so it returns near 0.4 and
    // not exactly to it.
    EXPECT_NEAR(plain.t, 0.4, 1e-3);
}

TEST_F(RenderingPoints, PieceIntervalsOnClosedAndReversedCurves)
{
    ren_curve* whole = REN_make_curve(at(unit_circle(), 0.0), at(unit_circle(), 0.0), nullptr, nullptr, 1e-3, nullptr,
                                      -1, nullptr);
    // The two calls above made two separate circle nodes. Both ends must refer to the same curve,
    // with the end one period on, for the piece to be one whole turn.
    whole->end.curve = whole->start.curve;
    whole->end.t = two_pi;
    ren_cvec p{whole, false, {1, 0, 0}, 0.0};
    double period = 0;
    bool reversed = true;
    interval range = REN_parameterise_b_curve(&p, &p, &period, &reversed);
    EXPECT_DOUBLE_EQ(period, two_pi);
    EXPECT_FALSE(reversed);
    EXPECT_DOUBLE_EQ(range.high - range.low, two_pi) << "from a point to itself: the whole period";

    node* minus = unit_circle();
    GDS_flip_sense(minus);
    ren_curve* back = REN_make_curve(at(minus, 2.0), at(minus, 0.5), nullptr, nullptr, 1e-3, nullptr, -1, nullptr);
    // The piece runs from 2.0 down to 0.5, so the start has the higher parameter. The interval
    // still comes back in rising order, 1.0 to 1.5, and only the reversed flag tells the
    // direction.
    ren_cvec s{back, false, at(minus, 1.5).pvec, 1.5}, e{back, false, at(minus, 1.0).pvec, 1.0};
    range = REN_parameterise_b_curve(&s, &e, nullptr, &reversed);
    EXPECT_TRUE(reversed);
    EXPECT_DOUBLE_EQ(range.low, 1.0);
    EXPECT_DOUBLE_EQ(range.high, 1.5);
}

TEST_F(RenderingPoints, ParametersArePulledIntoThePiece)
{
    ren_curve* arc = piece(unit_circle(), 0.0, 1.0);
    ren_cvec s{}, e{};
    // REN_end_cvecs takes the addresses of pointers, so local pointers to s and e are needed to
    // receive the ends.
    ren_cvec* first = &s;
    ren_cvec* second = &e;
    REN_end_cvecs(&first, &second, arc);
    report_capture reports;
    EXPECT_NEAR(REN_pull_into_p_space(0.5 + two_pi, &s, &e), 0.5, 1e-12);
    EXPECT_NEAR(REN_pull_into_p_space(0.5 - two_pi, &s, &e), 0.5, 1e-12);
    EXPECT_TRUE(reports.all().empty()) << "a period away pulls back without a warning";
    // A period either way does not help: 3.0 - 6.28 is below 0, so the value is clamped to the
    // high end 1. Likewise -2.0 + 6.28 is above 1 and is clamped to 0.
    EXPECT_EQ(REN_pull_into_p_space(3.0, &s, &e), 1.0);
    EXPECT_EQ(REN_pull_into_p_space(-2.0, &s, &e), 0.0);
    // One period off 13.07 leaves 6.78, still above 1, so the value is clamped and not wrapped a
    // second time.
    EXPECT_EQ(REN_pull_into_p_space(0.5 + 2 * two_pi, &s, &e), 1.0) << "two periods away is coerced";
    ASSERT_EQ(reports.all().size(), 3u);
    EXPECT_EQ(reports.all()[0].format, "Coercing parameter $f down to $i .high");
    EXPECT_EQ(reports.all()[1].format, "Coercing parameter $f up to $i .low");
    EXPECT_EQ(reports.all()[0].error_class, ERR_warning);
}

TEST_F(RenderingPoints, PointsOnAPieceAndTheirOrder)
{
    node* line = as_node(GDS_create_line(O, X, DS_temporary));
    ren_curve* c = piece(line, 0.0, 10.0);
    ren_cvec s{}, e{};
    ren_cvec* first = &s;
    ren_cvec* second = &e;
    REN_end_cvecs(&first, &second, c);

    double t = 0;
    ren_cvec near_start{c, false, {5e-9, 0, 0}, -0.5};  // a line's ctol is `RES_linear`
    EXPECT_TRUE(REN_parm_on_b_curve(&s, &e, &near_start, &t, nullptr, nullptr));
    EXPECT_EQ(t, 0.0) << "within ctol of the start: at t0 whatever its parameter";
    ren_cvec beyond{c, false, {12, 0, 0}, 12};
    EXPECT_FALSE(REN_parm_on_b_curve(&s, &e, &beyond, &t, nullptr, nullptr));

    auto order_of = [&](const std::vector<double>& parms) {
        std::vector<ren_cvec> points;
        // All points are stored before any address is taken, because a growing vector moves its
        // elements and would leave earlier pointers dangling.
        for (double p : parms) points.push_back(ren_cvec{c, false, {p, 0, 0}, p});
        std::vector<ren_cvec*> pointers;
        for (ren_cvec& p : points) pointers.push_back(&p);
        std::vector<int> indices(parms.size(), -7);
        const int n = REN_cvecs_order_on_b_curve(indices.data(), &s, &e, pointers.data(), static_cast<int>(parms.size()));
        // A negative count means failure and becomes an empty list; otherwise the list is cut to
        // the points actually found on the piece.
        indices.resize(n < 0 ? 0 : n);
        return indices;
    };
    // Results are positions in the input, not parameters: 2.0 is item 2 and 7.0 is item 0, while
    // 12.0 lies past the end at 10 and drops out.
    EXPECT_EQ(order_of({7.0, 12.0, 2.0}), (std::vector<int>{2, 0})) << "one point off the piece";
    const std::vector<double> ten{9, 1, 8, 2, 7, 3, 6, 4, 5, 0.5};
    std::vector<double> eleven = ten;
    eleven.push_back(20.0);  // off the piece, through temporary blocks
    // Item 9 holds 0.5 and comes first, item 0 holds 9 and comes last. The added 20.0 is off the
    // piece, so both inputs share this answer.
    const std::vector<int> expected{9, 1, 3, 5, 7, 8, 6, 4, 2, 0};
    EXPECT_EQ(order_of(ten), expected);
    EXPECT_EQ(order_of(eleven), expected);
    // Parameters are kept in place only when they lie within 1.5987e-14 of
    // each other, whatever their size.
    struct order_near_case {
        const char* name;
        std::vector<double> parms;
        std::vector<int> expected;
    } near_cases[] = {
        {"1e-13 apart at 8 are ordered", {8.0 + 1e-13, 8.0}, {1, 0}},
        {"1e-15 apart at 0 stay as given", {1e-15, 0.0}, {0, 1}},
        {"1e-15 apart at 5 stay as given", {5.0 + 4e-15, 5.0}, {0, 1}},
    };
    // The loop's c hides the curve only here; order_of captured the curve where it was defined and
    // still uses it.
    for (const auto& c : near_cases) EXPECT_EQ(order_of(c.parms), c.expected) << c.name;

    report_capture reports;
    ren_cvec* with_null[2] = {&s, nullptr};
    int indices[2];
    // The result -1 keeps a refused call apart from 0, which would mean that no point lies on the
    // piece.
    EXPECT_EQ(REN_cvecs_order_on_b_curve(indices, &s, &e, with_null, 2), -1);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all()[0].format, "Null cvec passed in");
}

TEST_F(RenderingPoints, OrderingOnAnExactBCurveLeavesItsPolylineUnmade)
{
    // With B-curves exact the points are ordered on the curve itself: no
    // polyline is made for them (a B-curve's points would outlive the call).
    REN_options exact{};
    exact.exact_bcurves = 1;
    // Set before the curve is made, so that the whole test runs under the exact option, from
    // building the curve to ordering the points.
    REN_set_options(exact);
    ren_curve* c = piece(cubic(), 0.0, 1.0);
    ASSERT_EQ(c->polyline->pv, nullptr);
    ren_cvec s{}, e{};
    ren_cvec* first = &s;
    ren_cvec* second = &e;
    REN_end_cvecs(&first, &second, c);
    // Given as 0.75, 0.25, 0.5, so rising order is items 1, 2, 0, which differs from the input
    // order.
    ren_cvec points[3] = {exact_point(c, 0.75), exact_point(c, 0.25), exact_point(c, 0.5)};
    ren_cvec* pointers[3] = {&points[0], &points[1], &points[2]};
    int indices[3] = {-7, -7, -7};
    EXPECT_EQ(REN_cvecs_order_on_b_curve(indices, &s, &e, pointers, 3), 3);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(indices[2], 0);
    EXPECT_EQ(c->polyline->pv, nullptr) << "no polyline made";
    EXPECT_EQ(c->polyline->u, 0);
    REN_set_options(REN_options{});
}

TEST_F(RenderingPoints, MiddlesAndBoxesOfPieces)
{
    ren_curve* arc = piece(unit_circle(), 0.0, 2.0);
    ren_cvec s{}, e{};
    ren_cvec* first = &s;
    ren_cvec* second = &e;
    REN_end_cvecs(&first, &second, arc);
    ren_cvec middle{};
    REN_any_mid_cvec(&middle, &s, &e, REN_mode_natural, nullptr, nullptr);
    ASSERT_NE(middle.curve, nullptr);
    EXPECT_NEAR(middle.t, 1.0, 1e-9) << "the exact middle of a circle piece";

    ren_curve* spline = piece(cubic(), 0.0, 1.0);
    ren_cvec a{}, b{};
    first = &a;
    second = &b;
    REN_end_cvecs(&first, &second, spline);
    // The ends now differ in representation, one on the polyline and one exact, while the exact
    // mode is asked for.
    a.on_poly = true;  // an end on the polyline
    REN_any_mid_cvec(&middle, &a, &b, REN_mode_exact, nullptr, nullptr);
    ASSERT_NE(middle.curve, nullptr);
    // The bounds are loose because the call promises some inner point here, not the exact half-way
    // parameter.
    EXPECT_GT(middle.t, 0.1);
    EXPECT_LT(middle.t, 0.9);
    EXPECT_EQ(spline->polyline->u, 0);

    const box exact = REN_box_of_b_curve(&s, &e, nullptr);
    EXPECT_LE(exact.x.low, std::cos(2.0) - 1e-3 + 1e-12);
    // The arc from 0 to 2 passes its top at pi / 2, but its ends reach only y = 0 and sin 2 =
    // 0.91; a box of the ends alone would fail.
    EXPECT_GE(exact.y.high, 1.0 + 1e-3 - 1e-12) << "the exact arc through y = 1, grown by ctol";
    const box polyline = REN_box_of_b_curve(&a, &b, nullptr);
    // The spline starts at the origin and ends at z = 4, so growth by the tolerance 1e-3 must take
    // the box to at least -0.001 in x and 4.001 in z.
    EXPECT_LE(polyline.x.low, -1e-3 + 1e-12);
    EXPECT_GE(polyline.z.high, 4.0 + 1e-3 - 1e-12);
    EXPECT_EQ(spline->polyline->u, 0);
}

}  // namespace
