// Curve intervals as B-spline curves: periodic requests pulled into the
// base period (and refused when absurdly far), B-curve pieces with their
// sense and self-intersection mark, circle pieces in the permanence asked,
// SP-curve pieces refused across the seam, unsupported kinds, knots made at
// parameters, and the Bezier segments handed to the rendering output.
#include "kernel/construct/cns.h"

#include "kernel/facet/bcu.h"
#include "kernel/maths/bcu.h"
#include "tests/kernel/construct/b_curve_data_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// Cuts intervals out of curves with CNS_extract_curve_interval and checks the pieces against the
// curve they came from, by sampling both at the same parameters. Refusals are checked as a null
// piece and, in some tests, as a captured report too. The fixture builds a periodic and an open
// cubic, and the tests add circles, a line and an SP-curve. The last two tests cover the knot
// insertion that a cut can ask for and the Bezier segments made from a curve. Curves are made
// afresh wherever a call may edit them in place.
constexpr double pi = std::numbers::pi;

class CurveInterval : public BCurveData {
protected:
    // Periodic cubic of period 1: uniform knots a quarter apart, four
    // distinct vertices wrapped round.
    static node* periodic_cubic()
    {
        std::vector<double> knots;
        // The knots run from -0.75 to 1.75. With degree 3 the base period goes from the fourth
        // knot, 0, to the eighth, 1.
        for (int i = -3; i <= 7; ++i) knots.push_back(0.25 * i);
        const double ring[4][3] = {{1, 0, 0}, {0, 1, 0.5}, {-1, 0, 0}, {0, -1, -0.5}};
        std::vector<double> v;
        // The last three vertices repeat the first three (i % 4), which joins the ends smoothly.
        // Seven vertices and degree 3 need 7 + 3 + 1 = 11 knots, the count passed below.
        for (int i = 0; i < 7; ++i) v.insert(v.end(), {ring[i % 4][0], ring[i % 4][1], ring[i % 4][2]});
        const std::vector<int> mults(11, 1);
        return as_node(GDS_create_b_curve(3, 3, 7, v.data(), 11, knots.data(), mults.data(), true, true, false,
                                          DS_temporary));
    }
    // Six points at degree 3 give three spans, so the parameter range is [0, 3] with inner knots
    // at 1 and 2.
    static node* open_cubic() { return b_curve(3, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 0, 2, 5, 1, 1}); }
};

TEST_F(CurveInterval, ParametersArePulledIntoTheBasePeriod)
{
    const struct {
        const char* name;
        double low, high;
        bool sound;
        double shifted_low;
    } cases[] = {
        {"inside stays", 0.5, 0.7, true, 0.5},
        {"at the end goes to the start", 1.0, 1.2, true, 0.0},
        {"two periods above", 2.25, 2.5, true, 0.25},
        {"below", -0.75, -0.5, true, 0.25},
        {"150 periods away", 150.5, 150.6, false, 0.0},
        {"not a number", std::nan(""), 0.5, false, 0.0},
    };
    for (const auto& c : cases) {
        // interval_in_zeroth shifts both ends in place, so each case works on copies and keeps its
        // request for the comparisons below.
        double low = c.low, high = c.high;
        report_capture capture;
        EXPECT_EQ(interval_in_zeroth(&low, &high, 0.0, 1.0), c.sound) << c.name;
        EXPECT_EQ(reported(capture, "Parameter $f invalid, abort"), !c.sound) << c.name;
        // After a refusal the shifted values are not looked at; the 0.0 in those rows only fills
        // the column.
        if (!c.sound) continue;
        EXPECT_NEAR(low, c.shifted_low, 1e-12) << c.name;
        // Both ends must move by the same whole number of periods: 2.25 to 2.5 becomes 0.25 to
        // 0.5, still 0.25 long.
        EXPECT_NEAR(high - low, c.high - c.low, 1e-12) << c.name;
    }
}

TEST_F(CurveInterval, PeriodicPiecesAreCutInTheBasePeriodOrRefused)
{
    node* b = periodic_cubic();
    node* piece = CNS_extract_curve_interval(b, 1.1, 1.3, 1, DS_temporary, false);
    ASSERT_NE(piece, nullptr);
    const interval r = range_of(piece);
    EXPECT_NEAR(r.low, 0.1, 1e-12);
    EXPECT_NEAR(r.high, 0.3, 1e-12);
    // The piece keeps the base-period parameters of the curve, so both are evaluated at the same t
    // without any mapping.
    for (double t : {0.1, 0.2, 0.3})
        EXPECT_LT(distance_between(data_point(nurbs(piece), t), point_of(b, t)), 1e-12) << t;

    // The capture starts after the successful cut, so the report found can only come from the
    // refused request.
    report_capture capture;
    EXPECT_EQ(CNS_extract_curve_interval(b, 150.1, 150.3, 1, DS_temporary, false), nullptr);
    EXPECT_TRUE(reported(capture, "Parameter $f invalid, abort"));
    node* c = circle({0, 0, 0}, Z, 1.0, X);
    // 300 * pi is 150 periods of 2 * pi, as far off as the B-curve request above, so the circle
    // takes the same refusal.
    EXPECT_EQ(CNS_extract_curve_interval(c, 300 * pi, 300 * pi + 1, 1, DS_temporary, false), nullptr)
        << "not cut half-shifted";
}

TEST_F(CurveInterval, BCurvePiecesKeepSenseAndOnlyTheSelfIntersectionMarkTwo)
{
    for (const char sense : {'+', '-'})
        for (const int self_int : {1, 2}) {
            node* b = open_cubic();
            reinterpret_cast<B_CURVE_s*>(b)->sense = sense;
            // The mark is planted on the source before the cut, then read back from the piece
            // through the same routine.
            QCU_b_curve_init_data(reinterpret_cast<B_CURVE_s*>(b))->self_int = self_int;
            node* piece = CNS_extract_curve_interval(b, 0.5, 2.5, 1, DS_temporary, false);
            ASSERT_NE(piece, nullptr) << sense << self_int;
            auto* p = reinterpret_cast<B_CURVE_s*>(piece);
            EXPECT_EQ(p->sense, sense);
            EXPECT_EQ(QCU_b_curve_init_data(p)->self_int, self_int) << sense;
            EXPECT_EQ(DS_node_permanence(piece), DS_temporary);
            // These compare the B-spline data alone, without the sense, so the same points are
            // expected for '+' and '-'.
            for (double t : {0.5, 1.5, 2.5})
                EXPECT_LT(distance_between(data_point(p->nurbs, t), data_point(nurbs(b), t)), 1e-12) << t;
        }
}

TEST_F(CurveInterval, CirclePiecesTakeThePermanenceAsked)
{
    for (const int permanence : {DS_temporary, DS_permanent})
        for (const char sense : {'+', '-'}) {
            node* c = circle({1, 0, 0}, Z, 2.0, X, sense);
            node* piece = CNS_extract_curve_interval(c, 0.5, 2.0, 1, permanence, false);
            ASSERT_NE(piece, nullptr) << permanence << sense;
            EXPECT_EQ(DS_node_permanence(piece), permanence) << sense;
            // The piece runs the way the circle runs.
            const interval r = range_of(piece);
            // A piece of sense '-' starts at the high end of its own data. The start is therefore
            // taken from r.high when flipped, and must be the circle's point at 0.5 for '+' and at
            // 2.0 for '-'.
            const bool forward = sense == '+';
            const NURBS_CURVE_s* d = nurbs(piece);
            const bool flipped = reinterpret_cast<B_CURVE_s*>(piece)->sense == '-';
            const vector first = data_point(d, flipped ? r.high : r.low);
            EXPECT_LT(distance_between(first, point_of(c, forward ? 0.5 : 2.0)), 1e-12) << permanence << sense;
            // It covers [0.5, 2], not the rest of the circle.
            const vector middle = data_point(d, 0.5 * (r.low + r.high));
            EXPECT_LT(distance_between(middle, point_of(c, 1.25)), 1e-12) << permanence << sense;
        }
}

TEST_F(CurveInterval, SpCurvePiecesAcrossTheSeamAreRefused)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    // A closed loop with the same tangent at both ends, clamped, not periodic.
    const double uv[] = {0.5, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9, 0.1, 0.1, 0.5, 0.1};
    // The first and last uv vertices coincide, and the end legs both run 0.4 along +u, so position
    // and tangent agree at the seam. The period is 3.
    const double knots[] = {0, 1, 2, 3};
    const int mults[] = {4, 1, 1, 4};
    B_CURVE_s* loop = GDS_create_b_curve(2, 3, 6, uv, 4, knots, mults, false, true, false, DS_temporary);
    node* sp = as_node(GDS_create_sp_curve(loop, plane, DS_temporary));
    // The seam checks below need a curve that counts as periodic through its closure, although its
    // B-curve is not flagged periodic.
    ASSERT_TRUE(QCU_sp_curve_periodic_by_closure(reinterpret_cast<SP_CURVE_s*>(sp)));
    // The interval 2.5 to 3.5 has the seam at 3 inside it. The next one, 3.5 to 4.5, is 0.5 to 1.5
    // moved on by one period and stays clear of it.
    EXPECT_TRUE(sp_interval_crosses_seam(2.5, 3.5, reinterpret_cast<SP_CURVE_s*>(sp)));
    EXPECT_FALSE(sp_interval_crosses_seam(3.5, 4.5, reinterpret_cast<SP_CURVE_s*>(sp))) << "a whole period on";
    EXPECT_EQ(CNS_extract_curve_interval(sp, 2.5, 3.5, 1, DS_temporary, false), nullptr);

    node* piece = CNS_extract_curve_interval(sp, 0.5, 1.5, 1, DS_temporary, false);
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(DS_node_type(piece), SP_CURVE_nt);
    auto* s = reinterpret_cast<SP_CURVE_s*>(piece);
    // The piece lies on the very same surface node, not on a copy of it.
    EXPECT_EQ(s->surface, plane);
    for (double t : {0.5, 1.0, 1.5})
        EXPECT_LT(distance_between(data_point(s->b_curve->nurbs, t), data_point(loop->nurbs, t)), 1e-12) << t;
}

TEST_F(CurveInterval, OtherKindsAreNotImplemented)
{
    node* l = line({0, 0, 0}, X);
    report_capture capture;
    EXPECT_EQ(CNS_extract_curve_interval(l, 0.0, 1.0, 1, DS_temporary, false), nullptr);
    EXPECT_TRUE(reported(capture, "Not yet implemented for this curve type: $=node"));
}

TEST_F(CurveInterval, KnotsAreMadeOnlyWhereNoneLies)
{
    const struct {
        const char* name;
        double t;
        int added;
    } cases[] = {{"at a knot", 1.0, 0}, {"within the angular precision", 1.0 + 1e-13, 0}, {"between", 1.4, 1}};
    // Knot insertion edits the curve in place, so each case starts from a new one.
    for (const auto& c : cases) {
        node* b = open_cubic();
        auto* curve = reinterpret_cast<B_CURVE_s*>(b);
        const int before = curve->nurbs->n_knots;
        // The parameter 1.7 lies in the span [1, 2], the one that a knot at 1.4 splits, so a wrong
        // insertion would show there.
        const vector p = data_point(curve->nurbs, 1.7);
        // True is also the answer when a knot is already there and nothing is added.
        EXPECT_TRUE(BCU_make_knot_at_parm(curve, c.t)) << c.name;
        EXPECT_EQ(curve->nurbs->n_knots, before + c.added) << c.name;
        EXPECT_LT(distance_between(data_point(curve->nurbs, 1.7), p), 1e-12) << c.name << ": same shape";
    }
    // The make-knots flag cuts the given curve too.
    node* b = open_cubic();
    const int before = nurbs(b)->n_knots;
    ASSERT_NE(CNS_extract_curve_interval(b, 0.4, 1.6, 1, DS_temporary, true), nullptr);
    // n_knots counts distinct knots. Neither 0.4 nor 1.6 is one yet, so each end of the interval
    // adds one.
    EXPECT_EQ(nurbs(b)->n_knots, before + 2);
}

TEST_F(CurveInterval, BezierSegmentsOfACubicReuseALargeEnoughBuffer)
{
    // Knots 0, 1, 2, 3 with multiplicities 4, 1, 1, 4.
    node* b = open_cubic();
    double* buffer = nullptr;
    // A null buffer with size NULL_INT stands for no buffer yet; the call allocates one and writes
    // back its size.
    int size = NULL_INT;
    int dim = 0, order = 0, segments = 0;
    CNS_b_curve_bezier_segments(&dim, &order, &segments, &buffer, &size, reinterpret_cast<B_CURVE_s*>(b));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(dim, 3);
    EXPECT_EQ(order, 4);
    ASSERT_EQ(segments, 3);
    // Three segments of 4 vertices with 3 coordinates each take 3 * 4 * 3 = 36 doubles.
    EXPECT_EQ(size, 36);
    EXPECT_EQ(nurbs(b)->n_knots, 4) << "the curve's own data unchanged";
    for (int s = 0; s < 3; ++s) {
        // Segments lie 4 * 3 = 12 doubles apart. A Bezier segment passes through its first and
        // last vertices, at offsets 0 and 9, so these must be the curve points at knots s and s +
        // 1.
        const double* seg = buffer + 12 * s;
        EXPECT_LT(distance_between({seg[0], seg[1], seg[2]}, point_of(b, s)), 1e-12) << "segment " << s;
        EXPECT_LT(distance_between({seg[9], seg[10], seg[11]}, point_of(b, s + 1)), 1e-12) << "segment " << s;
    }
    double* first = buffer;
    CNS_b_curve_bezier_segments(&dim, &order, &segments, &buffer, &size, reinterpret_cast<B_CURVE_s*>(b));
    EXPECT_EQ(buffer, first) << "reused";
    EXPECT_EQ(size, 36);

    // Sense '-': the segments run backwards.
    reinterpret_cast<B_CURVE_s*>(b)->sense = '-';
    CNS_b_curve_bezier_segments(&dim, &order, &segments, &buffer, &size, reinterpret_cast<B_CURVE_s*>(b));
    // The whole run is reversed: the first vertex is the point at 3, and the last, at 33 to 35, is
    // the point at 0.
    EXPECT_LT(distance_between({buffer[0], buffer[1], buffer[2]}, point_of(b, 3.0)), 1e-12);
    EXPECT_LT(distance_between({buffer[33], buffer[34], buffer[35]}, point_of(b, 0.0)), 1e-12);
    EXPECT_EQ(nurbs(b)->n_knots, 4);
    EXPECT_LT(distance_between(data_point(nurbs(b), 0.0), {0, 0, 0}), 1e-12) << "the curve's own data not reversed";

    // A buffer too small is replaced.
    int small = 4;
    double* little = static_cast<double*>(DS_alloc(static_cast<int>(4 * sizeof(double)), 2, nullptr));
    // Four doubles cannot hold 36, so the call changes both the pointer and the size. The DS_free
    // of little below therefore releases the new block.
    CNS_b_curve_bezier_segments(&dim, &order, &segments, &little, &small, reinterpret_cast<B_CURVE_s*>(b));
    EXPECT_EQ(small, 36);
    DS_free(little);
    DS_free(buffer);
}

}  // namespace
