// Charts of intersection curves: lazy parameters from chords and tangents,
// locating a parameter, inserting extra hvecs, the curve's interval from
// its limits, wrapping round a closed chart, and the chart-only terminator
// enquiries.
#include "tests/kernel/geometry/intersection_fixture.h"

#include <cmath>

namespace {

// Builds intersection curves from lists of angles through the fixture and checks the chart
// enquiries against lengths taken from chord(). Parameters are filled in lazily, so a test that
// reads t straight from an hvec first makes a call that computes it, such as
// QCU_chart_index_to_parameter. QCU_intersection_interval does the same for the hvecs held in the
// limits, which is why the wrapping and terminator tests call it early. With equal angle steps the
// scale stays 1 and hvec i lies i chords above the base parameter; uneven steps bring in ratios of
// cosines.
constexpr double step = 0.1;

class Charts : public IntersectionCurves {};

TEST_F(Charts, EvenlySpacedHvecsGetCumulativeChordLengths)
{
    INTERSECTION_s* c = curve(even_angles(8, step), 'L', 'L', 5.0);
    // Equal chords make equal angles with the tangent at their common hvec, so the cosine ratio is
    // 1 and hvec 3, for example, lies at 5 + 3 chords.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(QCU_chart_index_to_parameter(i, c->chart), 5.0 + i * chord(step), 1e-12) << i;
    // The field can be read directly because the loop above has already asked for index 7.
    EXPECT_NEAR(GDS_hvecs(c->chart->hvec)[7].t, 5.0 + 7 * chord(step), 1e-12) << "stored in the hvec";
}

TEST_F(Charts, UnevenChordsAreScaledByTheTangentCosines)
{
    // Chords of angles 0.1 then 0.3: the second chord's scale is
    // cos(0.05) / cos(0.15), the cosines of the two chords with the tangent
    // at their common hvec.
    INTERSECTION_s* c = curve({0.0, 0.1, 0.4});
    // Index 2 is asked for without index 1, so the enquiry has to work through hvec 1 itself. The
    // ratio is about 0.99875 / 0.98877 = 1.0101: the second chord counts for one per cent more
    // than its length.
    const double t2 = QCU_chart_index_to_parameter(2, c->chart);
    EXPECT_NEAR(t2, chord(0.1) + chord(0.3) * std::cos(0.05) / std::cos(0.15), 1e-12);
}

TEST_F(Charts, ATangentAcrossTheChordLeavesTheScaleUnchanged)
{
    // A received tangent at right angles to the next chord would divide by
    // a zero cosine; the scale stays as it was and nothing is infinite.
    INTERSECTION_s* c = curve({0.0, 0.1, 0.2});
    hvec* h = GDS_hvecs(c->chart->hvec);
    // The chord from 0.1 to 0.2 radians runs along (-sin 0.15, cos 0.15), which is square to this
    // vector. The tangent must be replaced before a parameter is asked for, because computed
    // parameters are kept in the hvecs.
    h[1].tangent = {std::cos(0.15), std::sin(0.15), 0};  // across the chord from hvec 1 to 2
    const double t2 = QCU_chart_index_to_parameter(2, c->chart);
    EXPECT_TRUE(std::isfinite(t2));
    EXPECT_NEAR(t2, 2 * chord(0.1), 1e-12);
}

TEST_F(Charts, LocatingParameters)
{
    // An hvec claims parameters close to it on both sides; the cases step half of this length away
    // to stay within its reach.
    const double L = RES_linear();
    struct locate_case {
        const char* name;
        int n;
        double t;
        int index;
        double offset;
    };
    // The third case separates snapping from plain interval search: 2 chords less half of L lies
    // in the chord of hvec 1, yet the answer is index 2 with a small negative offset, not index 1
    // with an offset of nearly a whole chord.
    const locate_case cases[] = {
        {"one hvec: index 0, offset from its parameter", 1, 0.25, 0, 0.25},
        {"before the chart: index 0, negative offset", 4, -0.5, 0, -0.5},
        {"just before an hvec belongs to it", 4, 2 * chord(step) - 0.5 * L, 2, -0.5 * L},
        {"just after an hvec belongs to it", 4, 2 * chord(step) + 0.5 * L, 2, 0.5 * L},
        {"inside a chord: the lower hvec", 4, 1.5 * chord(step), 1, 0.5 * chord(step)},
        {"beyond the chart: the last hvec", 4, 3 * chord(step) + 1, 3, 1.0},
    };
    for (const locate_case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new curve for each case means the locating call starts from a chart whose parameters
        // have not been asked for.
        INTERSECTION_s* c = curve(even_angles(k.n, step));
        double offset = 0;
        EXPECT_EQ(QCU_chart_parameter_to_index(&offset, k.t, c->chart), k.index);
        EXPECT_NEAR(offset, k.offset, 1e-15);
    }
}

TEST_F(Charts, InsertingHvecs)
{
    // Hvecs with their points, tangents and parameters need no evaluation
    // on a plane and a cylinder.
    const auto with_t = [&](double angle, CHART_s* chart) {
        // Scaling the chord by angle / step keeps parameters in the same order as angles: half a
        // step gives half a chord, between hvecs 0 and 1, and a whole step gives exactly the
        // parameter of hvec 1.
        hvec h = at_angle(angle);
        h.t = angle / step * chord(step);
        (void)chart;
        return h;
    };
    {
        SCOPED_TRACE("a parameter equal to an hvec's leaves the chart unchanged");
        INTERSECTION_s* c = curve(even_angles(4, step));
        hvec h = with_t(step, c->chart);
        // A duplicate counts as success, so status 0 does not mean that the chart has grown.
        EXPECT_EQ(QCU_insert_hvecs(c, &h, 1), 0);
        EXPECT_EQ(c->chart->extra_hvecs, nullptr);
        EXPECT_EQ(QCU_e_chart_count(c->chart), 4);
    }
    {
        SCOPED_TRACE("new hvecs between marched ones join the extended sequence in order");
        INTERSECTION_s* c = curve(even_angles(4, step));
        // The later hvec is given first, so the insertion has to sort. The merged order in steps
        // is 0, 0.5, 1, 2, 2.5, 3, which puts the extras at places 1 and 4.
        hvec in[2] = {with_t(2.5 * step, c->chart), with_t(0.5 * step, c->chart)};
        EXPECT_EQ(QCU_insert_hvecs(c, in, 2), 0);
        ASSERT_EQ(QCU_e_chart_count(c->chart), 6);
        bool extra = false;
        double previous = -1;
        for (int k = 0; k < 6; ++k) {
            const hvec* h = QCU__e_chart_hvec(c->chart, k, &extra);
            EXPECT_GT(h->t, previous);
            EXPECT_EQ(extra, k == 1 || k == 4) << k;
            previous = h->t;
        }
        double offset = 0;
        // The index counts places in the extended sequence, where the hvec at half a chord is
        // number 1; among the marched hvecs alone the same parameter would fall in the chord of
        // hvec 0.
        EXPECT_EQ(QCU_e_chart_parameter_to_index(&offset, 0.5 * chord(step), c->chart), 1);
        EXPECT_NEAR(offset, 0, 1e-12);
    }
    {
        SCOPED_TRACE("beyond three times the marched count: 3n kept, status 1 or 2");
        INTERSECTION_s* c = curve(even_angles(3, step));
        std::vector<hvec> in;
        // Nineteen are offered at tenths of a step, and the tenth falls on marched hvec 1. At most
        // 18 are new, against room for 6 beside the 3 marched ones.
        for (int i = 1; i < 20; ++i) in.push_back(with_t(i * 0.1 * step, c->chart));
        const int status = QCU_insert_hvecs(c, in.data(), static_cast<int>(in.size()));
        // Either status is accepted; what is fixed is the count kept and that no marched hvec
        // gives way to an extra.
        EXPECT_TRUE(status == 1 || status == 2) << status;
        EXPECT_EQ(QCU_e_chart_count(c->chart), 9);
        bool extra = false;
        int marched = 0;
        for (int k = 0; k < 9; ++k) {
            QCU__e_chart_hvec(c->chart, k, &extra);
            marched += extra ? 0 : 1;
        }
        EXPECT_EQ(marched, 3) << "every marched hvec stays";
    }
    {
        SCOPED_TRACE("an hvec without point or parameter fails and changes nothing");
        INTERSECTION_s* c = curve(even_angles(4, step));
        // This hvec skips with_t, so it is not given a parameter, and its point is cleared below.
        hvec h = at_angle(0.5 * step);
        h.pvec = null_vector;
        EXPECT_EQ(QCU_insert_hvecs(c, &h, 1), 3);
        EXPECT_EQ(c->chart->extra_hvecs, nullptr);
    }
}

TEST_F(Charts, IntervalFromTheLimits)
{
    {
        SCOPED_TRACE("a 'T' start lies one chord below the base parameter");
        const hvec terminator = at_angle(-0.3);
        INTERSECTION_s* c = curve(even_angles(4, step), 'T', 'L', 1.0, terminator);
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, c);
        EXPECT_NEAR(range.low, 1.0 - chord(0.3), 1e-12);
        EXPECT_NEAR(range.high, 1.0 + 3 * chord(step), 1e-12);
        // A 'T' limit holds the terminator at 0 and the end of the chart at 1. The zero tolerance
        // asks for the base parameter exactly, with no rounding from the chord below it.
        EXPECT_NEAR(GDS_hvecs(c->start->hvec)[1].t, 1.0, 0) << "the chart end takes the base parameter";
        EXPECT_NEAR(GDS_hvecs(c->start->hvec)[0].t, range.low, 0) << "stored in the limit";
    }
    {
        SCOPED_TRACE("an 'H' limit shared by both ends is not written");
        // Nine angles at eighths of a turn bring the last hvec back to the position of the first,
        // and both ends then refer to one limit.
        INTERSECTION_s* c = curve(even_angles(9, 2 * std::numbers::pi / 8), 'H', '_');
        ASSERT_EQ(c->start, c->end);
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, c);
        EXPECT_NEAR(range.low, 0.0, 0);
        EXPECT_NEAR(range.high, 8 * chord(2 * std::numbers::pi / 8), 1e-12);
        // One hvec cannot hold both 0 and 8 chords, so a shared limit keeps its null parameter and
        // callers must take the ends from the interval.
        EXPECT_EQ(GDS_hvecs(c->start->hvec)[0].t, NULL_DOUBLE);
    }
    {
        SCOPED_TRACE("resetting a limit clears its parameters");
        const hvec terminator = at_angle(-0.3);
        INTERSECTION_s* c = curve(even_angles(4, step), 'T', 'L', 1.0, terminator);
        interval range{};
        // The limit's parameters are filled here first, so that the reset has something to clear.
        QCU_intersection_interval(&range, NULL_INT, c);
        QCU_reset_limit(c->start);
        EXPECT_EQ(GDS_hvecs(c->start->hvec)[0].t, NULL_DOUBLE);
        EXPECT_EQ(GDS_hvecs(c->start->hvec)[1].t, NULL_DOUBLE);
    }
}

TEST_F(Charts, WrappingRoundAClosedChart)
{
    const double a = 2 * std::numbers::pi / 8;
    INTERSECTION_s* c = curve(even_angles(9, a), 'H', '_');
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, c);
    // With the base at 0 this is 8 chords, the amount that one wrap adds.
    const double circuit = range.high - range.low;
    {
        SCOPED_TRACE("the end of the chart maps to the end of the walk, inside the chart");
        // The end counts as the far end of the circuit, not as its start: 8 chords become 16,
        // where treating it as the start would give 8 again.
        EXPECT_NEAR(QCU_intersection_wrap_round(1, range.high, c), range.low + 2 * circuit, 1e-9);
    }
    {
        SCOPED_TRACE("a parameter inside is carried one circuit on");
        const double t = range.low + 2.5 * chord(a);
        // Here 2.5 chords become 10.5.
        EXPECT_NEAR(QCU_intersection_wrap_round(1, t, c), t + circuit, 1e-9);
    }
    {
        SCOPED_TRACE("no wrap count: unchanged");
        EXPECT_EQ(QCU_intersection_wrap_round(NULL_INT, 0.3, c), 0.3);
    }
    {
        SCOPED_TRACE("a closed chart of two hvecs is left alone");
        // Both hvecs sit at angle 0, so the chart has no length and there is no circuit to add.
        INTERSECTION_s* tiny = curve({0.0, 0.0}, 'H', '_');
        EXPECT_EQ(QCU_intersection_wrap_round(1, 0.0, tiny), 0.0);
    }
}

TEST_F(Charts, ParameterisingTheStartBackwards)
{
    INTERSECTION_s* c = curve(even_angles(5, step), 'L', 'L', 0.0);
    hvec* h = GDS_hvecs(c->chart->hvec);
    // Parameters are given from hvec 2 upwards, leaving 0 and 1 for the call to work out by
    // stepping down from index 2.
    for (int i = 2; i < 5; ++i) h[i].t = 10.0 + (i - 2) * chord(step);
    QCU_chart_parameterise_start(c->chart, 2);
    EXPECT_NEAR(h[1].t, 10.0 - chord(step), 1e-12);
    EXPECT_NEAR(h[0].t, 10.0 - 2 * chord(step), 1e-12);
    // The base moves with the first hvec, so that a forward walk from it reaches 10 at hvec 2
    // again.
    EXPECT_NEAR(c->chart->base_parameter, h[0].t, 0);
    EXPECT_NEAR(c->chart->base_scale, 1.0, 1e-12);
    {
        SCOPED_TRACE("from the last hvec of an unevenly spaced chart");
        // Hvecs at 0, 0.1 and 0.3 radians: the second step is corrected by
        // the cosines the two chords make with the tangent at hvec 1, and
        // so is the scale of the first chord.
        INTERSECTION_s* u = curve({0.0, 0.1, 0.3}, 'L', 'L', 0.0);
        hvec* g = GDS_hvecs(u->chart->hvec);
        // Nothing lies beyond the last hvec, so the walk down begins with scale 1 on the 0.2
        // radian chord.
        g[2].t = 5.0;
        QCU_chart_parameterise_start(u->chart, 2);
        EXPECT_NEAR(g[1].t, 5.0 - chord(0.2), 1e-12);
        // At hvec 1 the chords make angles of 0.1 and 0.05 with the tangent, giving about 0.99500
        // / 0.99875 = 0.9962. Going forward the inverse ratio applies, which brings the scale back
        // to 1 on the second chord.
        const double ratio = std::cos(0.1) / std::cos(0.05);
        EXPECT_NEAR(g[0].t, g[1].t - chord(0.1) * ratio, 1e-12);
        EXPECT_NEAR(u->chart->base_scale, ratio, 1e-12);
    }
}

TEST_F(Charts, CopyAndNullChart)
{
    INTERSECTION_s* c = curve(even_angles(4, step));
    hvec extra = at_angle(0.5 * step);
    // The chart takes no extra hvec without a parameter, and half a chord puts this one between
    // hvecs 0 and 1.
    extra.t = 0.5 * chord(step);
    ASSERT_EQ(QCU_insert_hvecs(c, &extra, 1), 0);
    CHART_s* copy = QCU_copy_chart(c->chart);
    // The arrays must be separate because the copy is deleted below while the curve still holds
    // the original.
    EXPECT_NE(copy->extra_hvecs, c->chart->extra_hvecs);
    EXPECT_EQ(QCU_e_chart_count(copy), 5);
    QCU_delete_chart(copy);
    // A count is not negative, so a normal return gives false; true can come only from the
    // handler, after the unwinding.
    const bool unwound = ERR_protect([] { return QCU_chart_count(nullptr) < 0; }, [](const ERR_record& r) {
        EXPECT_EQ(r.error_class, ERR_exception);
        return true;
    });
    EXPECT_TRUE(unwound) << "a null chart raises an exception";
}

TEST_F(Charts, TerminatorEnquiries)
{
    const hvec start_terminator = at_angle(-0.3);
    const hvec end_terminator = at_angle(3 * step + 0.2);
    INTERSECTION_s* c = curve(even_angles(4, step), 'T', 'T', 0.0, start_terminator, end_terminator);
    interval range{};
    // This gives the terminators their parameters: chord(0.3) below 0 at the start and chord(0.2)
    // above the last hvec at the end.
    QCU_intersection_interval(&range, NULL_INT, c);
    const double t_last = 3 * chord(step);
    {
        SCOPED_TRACE("regions");
        EXPECT_EQ(QCU_terminator_region(-0.1, c), QCU_near_start);
        EXPECT_EQ(QCU_terminator_region(0.5 * t_last, c), QCU_between);
        EXPECT_EQ(QCU_terminator_region(t_last + 0.1, c), QCU_near_end);
        // With a single hvec both terminator stretches meet at the same parameter, and the start
        // is the one reported.
        INTERSECTION_s* single = curve({0.0}, 'T', 'T', 0.0, start_terminator, end_terminator);
        EXPECT_EQ(QCU_terminator_region(0.0, single), QCU_near_start) << "one hvec and 'T' at both ends";
    }
    {
        SCOPED_TRACE("chart points and interval ends");
        // The starting value is none of the expected answers, so an index that is not written
        // shows up.
        int index = -5;
        EXPECT_TRUE(QCU_parameter_at_chart_point(&index, chord(step), c));
        EXPECT_EQ(index, 1);
        EXPECT_FALSE(QCU_parameter_at_chart_point(&index, 0.5 * chord(step), c));
        EXPECT_TRUE(QCU_parameter_at_chart_point(&index, range.low, c));
        // Terminators are numbered just outside the chart: -1 before hvec 0, and 4 after the last
        // hvec, which is number 3.
        EXPECT_EQ(index, -1) << "the start terminator itself";
        EXPECT_TRUE(QCU_parameter_at_chart_point(&index, range.high, c));
        EXPECT_EQ(index, 4) << "the end terminator: n";
    }
    {
        SCOPED_TRACE("parameter estimates");
        const double L = RES_linear();
        const vector h0 = at_angle(0).pvec;
        const vector along = at_angle(step).pvec - h0;
        const vector unit = (1.0 / length(along)) * along;
        // A point half a resolution behind the hvec is pulled onto its parameter exactly, while
        // one 100 resolutions behind gets no estimate.
        EXPECT_NEAR(QCU_intersection_parm_estimate(h0 - 0.5 * L * unit, c, 0, 2), 0.0, 0)
            << "just behind chart hvec 0";
        EXPECT_EQ(QCU_intersection_parm_estimate(h0 - 100 * L * unit, c, 0, 2), NULL_DOUBLE) << "further behind";
        EXPECT_NEAR(QCU_intersection_parm_estimate(h0 + 0.25 * along, c, 0, 2), 0.25 * chord(step), 1e-12);
        const vector t0 = start_terminator.pvec;
        const vector bridge = h0 - t0;
        // Between a terminator and the chart the estimate is linear in distance: the middle of the
        // straight bridge maps to the middle of the parameter gap.
        EXPECT_NEAR(QCU_intersection_parm_estimate(t0 + 0.5 * bridge, c, 0, QCU_near_start),
                    range.low + 0.5 * (0.0 - range.low), 1e-12);
    }
}

// The marched box of an intersection curve is clipped by the box of a
// B-surface that the chart lies inside with a margin (set by the angular
// precision): here a flat sheet z = 0 over [-2.01, 2.01] x [-2.01, 2.01]
// with the circle of radius 2 on it.
TEST_F(Charts, TheBoxOfACurveInsideABSurfaceIsClippedToTheSurfaceBox)
{
    const double e = 2.01;
    // The second parameter runs fastest through the corners. With knots at -e and e and degree 1
    // both ways, the sheet's parameters equal its x and y.
    const double corners[] = {-e, -e, 0, -e, e, 0, e, -e, 0, e, e, 0};
    const double knots[] = {-e, e};
    const int mults[] = {2, 2};
    node* sheet = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false, false, false, false, false, 3, '+', DS_temporary));
    INTERSECTION_s* c = curve(even_angles(11, 0.2));
    // The sheet takes the place of the fixture's first surface; the chart stays valid because it
    // also lies in z = 0.
    c->surface[0] = sheet;
    c->chart->chordal_error = 0.01;  // the march widens its box by this
    cvec start{}, end{};
    QCU_set_cvec(&start, reinterpret_cast<node*>(c), at_angle(0.0).pvec, 0.0);
    QCU_set_cvec(&end, reinterpret_cast<node*>(c), at_angle(2.0).pvec, 10 * chord(0.2));
    box b{};
    ASSERT_EQ(QCU_box(&b, &start, &end, false), 0);
    // The march alone would widen z by the chordal error, so exact zeros show that the flat
    // sheet's box was applied.
    EXPECT_EQ(b.z.low, 0.0);
    EXPECT_EQ(b.z.high, 0.0);
    // The curve starts at x = R and the widening adds 0.01, which the sheet's edge at 2.01 would
    // let through; staying within R takes the cylinder's box.
    EXPECT_LE(b.x.high, R) << "and by the cylinder";
}

TEST_F(Charts, APointBetweenChartHvecsIsRelaxedFromTheHvecsOwnParameters)
{
    // Halfway along the first chord the point is relaxed onto both
    // surfaces from the parameters the neighbouring hvecs hold for each:
    // on the cylinder its u is the angle, within the chord's span.
    INTERSECTION_s* c = curve(even_angles(3, step));
    const double t = 0.5 * chord(step);
    vector point{};
    vector derivatives[2]{};
    int status = -1;
    double parameter = NULL_DOUBLE;
    svec first{}, second{};
    QCU_deparm_intersection(&point, &status, derivatives, &parameter, 1, t, c, &first, &second);
    ASSERT_EQ(status, 0);
    // The middle of the chord lies about 0.0025 inside the circle, R (1 - cos 0.05), so this
    // tolerance fails unless the point has been moved onto the surfaces.
    EXPECT_NEAR(length(point), R, 1e-9);
    EXPECT_NEAR(point.z, 0.0, 1e-9);
    EXPECT_NEAR(first.u, point.x, 1e-9) << "the plane's own parameters";
    EXPECT_NEAR(first.v, point.y, 1e-9);
    EXPECT_NEAR(second.u, std::atan2(point.y, point.x), 1e-9) << "the cylinder's angle, not another turn";
    EXPECT_GT(second.u, 0.0);
    EXPECT_LT(second.u, step);
}

}  // namespace

TEST_F(Charts, APointOnAChordTakesItsParameterFromTheChart)
{
    INTERSECTION_s* c = curve(even_angles(8, step));
    c->chart->chordal_error = 0.1;
    const hvec* h = GDS_hvecs(c->chart->hvec);
    const double t2 = QCU_chart_index_to_parameter(2, c->chart);
    const double t3 = QCU_chart_index_to_parameter(3, c->chart);
    // The weights put the point three quarters of the way along the chord from hvec 2 to hvec 3.
    // It is about 0.002 inside the circle, well within the chordal error set above.
    cvec on{reinterpret_cast<node*>(c), 0.25 * h[2].pvec + 0.75 * h[3].pvec, NULL_DOUBLE};
    ASSERT_EQ(QCU__parameterise_cvec_by_type(&on, NULL_DOUBLE, 1), 0);
    EXPECT_NEAR(on.t, t2 + 0.75 * (t3 - t2), 1e-12);

    // Near no chord: the coincidence test decides (the point is off the
    // curve, so no parameter).
    cvec off{reinterpret_cast<node*>(c), {10, 10, 0}, NULL_DOUBLE};
    int found = 0;
    ERR_protect(
        [&] {
            // Two outcomes count as no parameter: a returned status of 1, or an unwinding with the
            // not-available code. Another error gives -1 and fails the test.
            found = QCU__parameterise_cvec_by_type(&off, NULL_DOUBLE, 1);
            return 0;
        },
        [&](const ERR_record& r) {
            found = r.code == ERR_code_not_available ? 1 : -1;
            return 0;
        });
    EXPECT_EQ(found, 1);
    EXPECT_EQ(off.t, NULL_DOUBLE);
}
