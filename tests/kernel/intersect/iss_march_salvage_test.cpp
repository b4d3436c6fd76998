// Salvage and recovery of failed marches on the unit circle where the plane
// z = 0 meets the unit sphere, and on the line where a bounded flat
// B-surface meets a plane.
#include "tests/kernel/intersect/iss_march_fixture.h"

namespace {

// Builds curves as a failed march leaves them: an "L" start limit, a chart of the hvecs reached so
// far and no end limit. The tests then look at the end that salvage or recovery gives them.
class IssMarchSalvage : public MarchingFrame {
protected:
    // At radius 2 and height 0.5 the point is 0.5 off the plane and about 1.06 off the sphere, far
    // outside any tolerance used here.
    static hvec off_surfaces(double a)
    {
        return GDS_bare_hvec({2 * std::cos(a), 2 * std::sin(a), 0.5});
    }

    // Needs at least one hvec, since the first becomes the start limit. A single hvec gives a
    // curve without a chart.
    INTERSECTION_s* curve_through(const std::vector<hvec>& hvecs) const
    {
        INTERSECTION_s* c = GDS_create_intersection(floor, ball, 'L', &hvecs.front(), '_', nullptr, DS_temporary);
        if (hvecs.size() > 1) c->chart = chart_of(hvecs);
        return c;
    }

    // Reads through the end limit, so a test must first assert that the curve has one.
    static vector end_point(const INTERSECTION_s* c) { return GDS_hvecs(c->end->hvec)[0].pvec; }
};

// The call adds one to the count before the limit takes effect: 26 before makes 27 and the run
// goes on, 27 before makes 28 and the run ends with a report and a raise.
TEST_F(IssMarchSalvage, TheTwentyEighthFailureOfARunEndsIt)
{
    const struct {
        int failures_before;
        bool ends_run;
    } cases[] = {{0, false}, {26, false}, {27, true}, {40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures_before);
        context.marching_failures = c.failures_before;
        INTERSECTION_s* curve = curve_through({hvec_at(0), hvec_at(0.1), hvec_at(0.2)});
        report_capture reports;
        const std::string raised = raised_by([&] { ISS__may_salvage(&stack, curve, &context, &general, 5); });
        EXPECT_EQ(context.marching_failures, c.failures_before + 1) << "the count only grows";
        EXPECT_EQ(count_of(reports, "Too many marching failures = $d"), c.ends_run ? 1 : 0);
        if (c.ends_run) {
            EXPECT_EQ(raised, "class 1 ISS__may_salvage");
        } else {
            // Only the raise that ends the run is ruled out here; another error from the salvage
            // itself would still pass.
            EXPECT_NE(raised, "class 1 ISS__may_salvage");
        }
    }
}

TEST_F(IssMarchSalvage, TrimmingKeepsAtLeastTwoHvecs)
{
    // The last hvec goes first, then the new last one is judged in turn. In the third case five
    // hvecs lose 0.4, 0.3 and 0.2 and stop at two. In the fourth 0.3 goes, then the hvec 1e-9 past
    // 0.2, which leaves three.
    const struct {
        const char* name;
        std::vector<hvec> chart;
        int kept;
        int answer;
    } cases[] = {
        {"two hvecs are not trimmed", {hvec_at(0), hvec_at(0.1)}, 2, 0},
        {"the last hvec goes, the others fit", {hvec_at(0), hvec_at(0.1), hvec_at(0.2), hvec_at(0.3), hvec_at(0.4)}, 4,
         0},
        {"hvecs off the surfaces go, down to two",
         {hvec_at(0), hvec_at(0.1), off_surfaces(0.2), off_surfaces(0.3), off_surfaces(0.4)}, 2, 0},
        {"hvecs closer than twice the precision go",
         {hvec_at(0), hvec_at(0.1), hvec_at(0.2), hvec_at(0.2 + 1e-9), hvec_at(0.3)}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* curve = curve_through(c.chart);
        // Set beforehand so that the clearing shows.
        context.one_way = 1;
        EXPECT_EQ(ISS__trim_failed_march(curve, &context), c.answer);
        EXPECT_EQ(context.one_way, 0) << "a trimmed march clears the one-way byte";
        EXPECT_EQ(chart_length(curve), c.kept);
        ASSERT_NE(curve->end, nullptr);
        EXPECT_EQ(curve->end->type, 'L');
        // Compared exactly: the new end limit must hold the very point of the last hvec kept.
        EXPECT_EQ(end_point(curve), c.chart[c.kept - 1].pvec);
    }

    // Without a chart the curve shrinks to its start.
    INTERSECTION_s* stump = curve_through({hvec_at(0)});
    // The answer is 1 when only the start is left, against 0 for a chart that was trimmed and
    // given an end of its own.
    EXPECT_EQ(ISS__trim_failed_march(stump, &context), 1);
    EXPECT_EQ(stump->start, stump->end);
    EXPECT_EQ(stump->start->type, 'L');
}

// Only the first hvec lies on both surfaces, so nothing after it can serve as an end, and the
// start limit doubles as the end limit.
TEST_F(IssMarchSalvage, RecoveryOfAnEntirelyBadChartEndsAtItsStart)
{
    INTERSECTION_s* curve = curve_through({hvec_at(0), off_surfaces(0.1), off_surfaces(0.2), off_surfaces(0.3)});
    report_capture reports;
    // Starts as the opposite of the expected answer, so a call that assigned nothing would fail
    // the test.
    bool recovered = true;
    ASSERT_EQ(raised_by([&] { recovered = ISS__mar_recovery(&stack, curve, &general); }), "");
    EXPECT_FALSE(recovered);
    EXPECT_EQ(curve->end, curve->start);
    EXPECT_EQ(count_of(reports, "fail. $node is entirely bad"), 1);
    EXPECT_EQ(chart_length(curve), 1) << "the bad hvecs are trimmed off";

    // A curve without a chart gets the same answer as one whose chart is bad throughout.
    INTERSECTION_s* empty = curve_through({hvec_at(0)});
    EXPECT_FALSE(ISS__mar_recovery(&stack, empty, &general));
    EXPECT_EQ(empty->end, empty->start);
}

// Recovery keeps a last hvec that fits: the end is at 0.3, where ISS__trim_failed_march would drop
// that hvec and end at 0.2.
TEST_F(IssMarchSalvage, RecoveryOfAHealthyChartEndsAtItsLastHvec)
{
    INTERSECTION_s* curve = curve_through({hvec_at(0), hvec_at(0.1), hvec_at(0.2), hvec_at(0.3)});
    bool recovered = false;
    RUN_FAILING_ON_RAISE([&] { recovered = ISS__mar_recovery(&stack, curve, &general); },
                   "ISS1__given_point_kink");
    EXPECT_TRUE(recovered);
    ASSERT_NE(curve->end, nullptr);
    EXPECT_EQ(curve->end->type, 'L');
    EXPECT_LT(gap(end_point(curve), on_circle(0.3)), 1e-9);
}

TEST_F(IssMarchSalvage, AnHvecBeyondABoundedEndIsDroppedWhenItCrowdsTheOneBefore)
{
    // The line y = 0.5 on the flat B-surface z = 1 (u along x over [0, 3]).
    node* sheet = b_surface();
    node* wall = plane({0, 0.5, 0}, y_dir);
    // The u stored in the hvec is given apart from x, so that a point inside the sheet can carry a
    // parameter outside its range. Slot 0 belongs to the sheet, the curve's first surface.
    auto on_line = [&](double x, double u) {
        svec s{sheet, {x, 0.5, 1}, NULL_DOUBLE, NULL_DOUBLE};
        QSU_parameterise_svec(&s);
        hvec h = GDS_bare_hvec({x, 0.5, 1});
        h.u[0] = u, h.v[0] = s.v;
        h.tangent = x_dir;
        return h;
    };
    // Both last hvecs sit at x = 2.9 + 1e-6, crowding the one at 2.9. With u = 3.5, past the end
    // of [0, 3], the last one is dropped and the curve ends at 2.9; with u inside the range it
    // stays.
    const struct {
        const char* name;
        double last_u;
        double end_x;
    } cases[] = {
        {"beyond the bounded end", 3.5, 2.9},
        {"inside the range", 2.9 + 1e-6, 2.9 + 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hvec> hvecs{on_line(1, 1), on_line(2, 2), on_line(2.9, 2.9), on_line(2.9 + 1e-6, c.last_u)};
        INTERSECTION_s* curve = GDS_create_intersection(sheet, wall, 'L', &hvecs.front(), '_', nullptr, DS_temporary);
        curve->chart = chart_of(hvecs);
        ISS__end_at_last_hvec(curve, DS_temporary);
        ASSERT_NE(curve->end, nullptr);
        EXPECT_EQ(curve->end->type, 'L');
        // The tolerance is far below the 1e-6 between the last two hvecs, so it tells which of
        // them became the end.
        EXPECT_NEAR(end_point(curve).x, c.end_x, 1e-12);
    }
}

// The same healthy chart goes through both cases, so help_given alone decides between discarding
// and salvaging.
TEST_F(IssMarchSalvage, AFailedMarchInTheTangentCaseIsDiscarded)
{
    const struct {
        const char* name;
        bool tangent_case;
    } cases[] = {{"tangent case: discarded at once", true}, {"otherwise salvaged", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call adds one to the count, so it is put back to 0 to keep the cases alike.
        context.marching_failures = 0;
        context.help_given = c.tangent_case;
        INTERSECTION_s* curve = curve_through({hvec_at(0), hvec_at(0.1), hvec_at(0.2), hvec_at(0.3)});
        report_capture reports;
        int answer = -1;
        RUN_FAILING_ON_RAISE([&] { answer = ISS__may_salvage(&stack, curve, &context, &general, 5); },
                       "ISS__conic_analysis", "ISS__process_terminator");
        EXPECT_EQ(count_of(reports, "Salvage called in tangent case, just discard $node"), c.tangent_case ? 1 : 0);
        if (c.tangent_case) {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(curve->end, curve->start) << "the end limit is the start limit";
            EXPECT_EQ(chart_length(curve), 4) << "nothing is trimmed";
        } else {
            EXPECT_NE(curve->end, curve->start);
        }
    }
    context.help_given = 0;
}

TEST_F(IssMarchSalvage, BetweenPointsTargetJustAheadEndsTheCurve)
{
    // A request between two points; the march failed 1e-3 short of its
    // target, nearly along its tangent.
    svec s1 = at(floor, on_circle(0)), s2 = at(ball, on_circle(0));
    // The chart stops at angle 0.5 and the target is at 0.501, a step of about 1e-3 along the
    // circle.
    svec e1 = at(floor, on_circle(0.501)), e2 = at(ball, on_circle(0.501));
    ISS_pvec_pair from{&s1, &s2}, to{&e1, &e2};
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    // The frame is given the addresses of from and to, so the pairs and their svecs must outlive
    // the salvage call below.
    ISS_push_stack(&stack, &results, 0, ISS_caller_between_pvecs, nullptr, nullptr, &from, &to, nullptr, nullptr,
                   floor, ball, null_box, none, none, 1, 0, 1, 0, DS_temporary);
    INTERSECTION_s* curve = curve_through({hvec_at(0), hvec_at(0.25), hvec_at(0.5)});
    int answer = -1;
    RUN_FAILING_ON_RAISE([&] { answer = ISS__may_salvage(&stack, curve, &context, &general, 7); },
                         "ISS__conic_analysis",
                   "ISS__process_terminator");
    EXPECT_EQ(answer, 0);
    ASSERT_NE(curve->end, nullptr);
    // The end is a "T" limit at the target, not the "L" limit that a trimmed march gets.
    EXPECT_EQ(curve->end->type, 'T');
    // The last charted hvec is about 1e-3 from the target, so this bound passes only if the end
    // was moved onto the target.
    EXPECT_LT(gap(end_point(curve), on_circle(0.501)), 1e-12);
}

TEST_F(IssMarchSalvage, AWallScanClosesAParametricMarchOnAPairAlongTheWall)
{
    // The march started at the mid-point of a given pair and failed; only a
    // pair whose branch runs along the wall (kind 2), found while a wall is
    // scanned with the parametric method, closes it.
    svec at_start_1 = at(floor, on_circle(0)), at_start_2 = at(ball, on_circle(0));
    svec elsewhere_1 = at(floor, on_circle(1)), elsewhere_2 = at(ball, on_circle(1));
    // The first case meets every condition and closes. Each of the others changes just one of
    // them, so each condition is shown to be needed by itself.
    const struct {
        const char* name;
        bool parametric;
        bool wall_mode;
        int kind;
        bool pair_at_start;
        bool closes;
    } cases[] = {
        {"a pair along the wall at the start", true, true, 2, true, true},
        {"a pair entering through the wall", true, true, 0, true, false},
        {"a pair leaving through the wall", true, true, 1, true, false},
        {"a pair along the wall elsewhere", true, true, 2, false, false},
        {"outside wall mode", true, false, 2, true, false},
        {"without the parametric method", false, true, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.marching_failures = 0;
        context.pe = c.parametric;
        // check_closure is the flag that puts the context in wall mode.
        context.check_closure = c.wall_mode;
        // A pair at another point heads the list: the walk looks past it.
        ISS_given_pair far{&elsewhere_1, &elsewhere_2, 1, 0, nullptr};
        ISS_given_pair pair{c.pair_at_start ? &at_start_1 : &elsewhere_1, c.pair_at_start ? &at_start_2 : &elsewhere_2,
                            c.kind, 0, nullptr};
        // The list runs from far to pair. Both live for one turn of the loop, so given_pairs is
        // set anew in each turn.
        far.next = &pair;
        context.given_pairs = &far;
        // The chart starts at angle 0, the point of at_start_1 and at_start_2, and stops at 0.3,
        // well short of the pair at angle 1.
        INTERSECTION_s* curve = curve_through({hvec_at(0), hvec_at(0.1), hvec_at(0.2), hvec_at(0.3)});
        int answer = -1;
        RUN_FAILING_ON_RAISE([&] { answer = ISS__may_salvage(&stack, curve, &context, &general, 7); },
                       "ISS__conic_analysis", "ISS__process_terminator");
        if (c.closes) {
            // Answer 1 again goes with a curve whose end is its start, as for the march discarded
            // in the tangent case.
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(curve->end, curve->start) << "closed on its start";
            EXPECT_EQ(chart_length(curve), 4) << "the chart is kept as marched";
        } else {
            EXPECT_NE(curve->end, curve->start) << "salvaged as any other failed march";
        }
    }
    // The pairs ended with the loop, so the context must not keep pointing at them.
    context.given_pairs = nullptr;
}

}  // namespace
