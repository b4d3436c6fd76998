// Intersection charts reshaped in place: cutting a chart down to two
// points, moving the seam of a closed chart, extending a blend's spine, and
// the guard that unblocks a curve's point cache on every way out. The
// curves are arcs of the circle where the plane z = 0 cuts a cylinder, with
// hvec i at parameter i.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double step = 0.25;  // radians between hvecs

// The expected figures in these tests rest on parameter and hvec index being the same number: a
// cut from 2 to 7 keeps 7 - 2 + 1 = 6 hvecs, and parameter 2.5 lies between hvecs 2 and 3.
class ChartReshape : public IntersectionCurves {
protected:
    // A curve of n hvecs, hvec i at angle i * step and parameter i.
    INTERSECTION_s* numbered(int n, char start_type = 'L', char end_type = 'L')
    {
        INTERSECTION_s* c = curve(even_angles(n, step), start_type, end_type);
        number(c);
        return c;
    }
    // Overwrites the parameters the curve was built with. The base scale is set along with them,
    // so that the chart's own figures agree with a spacing of one per hvec.
    static void number(INTERSECTION_s* c)
    {
        hvec* h = GDS_hvecs(c->chart->hvec);
        for (int i = 0; i < c->chart->chart_count; ++i) h[i].t = i;
        c->chart->base_scale = 1.0;
    }
    // The cvec at parameter t (on the circle at angle t * step).
    static cvec at(INTERSECTION_s* c, double t)
    {
        // The position is worked out from `step`, so this fits only curves spaced by it: t = 2
        // gives angle 0.5. Tests with another spacing fill in their cvecs by hand.
        cvec v{};
        v.curve = reinterpret_cast<node*>(c);
        v.pvec = at_angle(t * step).pvec;
        v.t = t;
        return v;
    }
    static hvec* hvecs(INTERSECTION_s* c) { return GDS_hvecs(c->chart->hvec); }
    static vector limit_point(LIMIT_s* l) { return GDS_hvecs(l->hvec)[0].pvec; }
    static double gap(vector a, vector b) { return length(a - b); }
    static bool cache_blocked(INTERSECTION_s* c)
    {
        // The cache hangs on the chart, not on the curve, so the answer is about the chart the
        // curve holds now. A chart without a cache counts as unblocked.
        auto* cache = static_cast<QCU_intersection_cache*>(DS_find_ephemeral(c->chart, QCU_cache_ephemeral));
        return cache != nullptr && cache->blocked;
    }
};

TEST_F(ChartReshape, CutOnChartPointsKeepsThoseHvecsBetweenLineLimits)
{
    INTERSECTION_s* c = numbered(11);
    const cvec s = at(c, 2), e = at(c, 7);
    ASSERT_EQ(CNS_trim_intersection_chart(c, &s, &e, 0), 0);
    ASSERT_EQ(c->chart->chart_count, 6);
    // The kept hvecs are not renumbered from 0: the chart now starts at the parameter of old hvec
    // 2.
    EXPECT_EQ(c->chart->base_parameter, 2.0);
    EXPECT_NEAR(gap(hvecs(c)[0].pvec, s.pvec), 0.0, 1e-15);
    EXPECT_NEAR(gap(hvecs(c)[5].pvec, e.pvec), 0.0, 1e-15);
    EXPECT_EQ(c->start->type, 'L');
    EXPECT_EQ(c->end->type, 'L');
    EXPECT_LE(gap(limit_point(c->start), s.pvec), RES_linear());
    EXPECT_LE(gap(limit_point(c->end), e.pvec), RES_linear());
    EXPECT_EQ(c->scale, NULL_DOUBLE);
    EXPECT_FALSE(cache_blocked(c));
}

TEST_F(ChartReshape, InsideCutStaysWithinPointsBetweenHvecs)
{
    INTERSECTION_s* c = numbered(11);
    // Neither point is an hvec. With the inside flag set, the start moves up from 2.5 to 3 and the
    // end down from 6.5 to 6, which leaves hvecs 3, 4, 5 and 6.
    const cvec s = at(c, 2.5), e = at(c, 6.5);
    ASSERT_EQ(CNS_trim_intersection_chart(c, &s, &e, 1), 1) << "the new ends are hvecs 3 and 6, not the points";
    ASSERT_EQ(c->chart->chart_count, 4);
    EXPECT_EQ(hvecs(c)[0].t, 3.0);
    EXPECT_EQ(hvecs(c)[3].t, 6.0);
    EXPECT_NEAR(gap(limit_point(c->start), at_angle(3 * step).pvec), 0.0, 1e-15);
    EXPECT_NEAR(gap(limit_point(c->end), at_angle(6 * step).pvec), 0.0, 1e-15);
}

TEST_F(ChartReshape, RefusedCutsLeaveTheChartAlone)
{
    struct refusal {
        const char* name;
        double t0, t1;
        int inside;
        int result;
    };
    // In the last case the inward moves cross: 4.2 goes up to 5 and 4.6 down to 4, so no hvec is
    // left, and the result is 3 instead of 2.
    const refusal cases[] = {
        {"coinciding parameters", 4, 4, 0, 2},
        {"reversed parameters", 7, 2, 0, 2},
        {"the whole chart: nothing to cut", 0, 10, 0, 2},
        {"inside cut with no hvec between", 4.2, 4.6, 1, 3},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.name);
        // Each case gets a fresh curve, so a cut that wrongly went through cannot affect the next
        // case. Comparing the chart's address and its count catches both a replaced chart and one
        // shortened in place.
        INTERSECTION_s* c = numbered(11);
        CHART_s* before = c->chart;
        const cvec s = at(c, r.t0), e = at(c, r.t1);
        EXPECT_EQ(CNS_trim_intersection_chart(c, &s, &e, r.inside), r.result);
        EXPECT_EQ(c->chart, before);
        EXPECT_EQ(c->chart->chart_count, 11);
    }
    // The cast only satisfies the signature. The node is still a line with no chart, and the cut
    // has to answer 2 for it.
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    const cvec s{line, {0, 0, 0}, 0.0}, e{line, {1, 0, 0}, 1.0};
    EXPECT_EQ(CNS_trim_intersection_chart(reinterpret_cast<INTERSECTION_s*>(line), &s, &e, 0), 2) << "a line";
    INTERSECTION_s* c = numbered(11);
    // With a null parameter only the position is left to place the point on the curve. At z = 50
    // it is off the plane z = 0, so no place on the circle fits it.
    cvec no_parameter = at(c, 3);
    no_parameter.t = NULL_DOUBLE;
    no_parameter.pvec = {50, 50, 50};
    const cvec e2 = at(c, 7);
    EXPECT_EQ(CNS_trim_intersection_chart(c, &no_parameter, &e2, 0), 2) << "a point off the curve";
}

TEST_F(ChartReshape, ClosedChartCutGetsSeparateLimits)
{
    // Eight equal steps make a full turn, so hvec 8 lies on hvec 0 and the chart holds nine hvecs
    // for eight different points.
    const double closed_step = 2 * std::numbers::pi / 8;
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(i * closed_step);
    INTERSECTION_s* c = curve(angles, 'H', '_');
    number(c);
    ASSERT_EQ(c->start, c->end);
    // Built by hand because at() would place parameter 2 at angle 0.5, whereas here it belongs at
    // a quarter turn.
    cvec s{reinterpret_cast<node*>(c), at_angle(2 * closed_step).pvec, 2.0};
    cvec e{reinterpret_cast<node*>(c), at_angle(7 * closed_step).pvec, 7.0};
    ASSERT_EQ(CNS_trim_intersection_chart(c, &s, &e, 0), 0);
    // One limit can serve both ends only while they are the same point. After the cut the ends lie
    // at hvecs 2 and 7, so each needs its own limit.
    ASSERT_NE(c->start, c->end);
    EXPECT_EQ(c->start->type, 'L');
    EXPECT_EQ(c->end->type, 'L');
    EXPECT_LE(gap(limit_point(c->start), s.pvec), RES_linear());
    EXPECT_LE(gap(limit_point(c->end), e.pvec), RES_linear());
    EXPECT_EQ(c->chart->chart_count, 6);
}

// A received chart may hold two coincident hvecs: the chord after the cut
// has no length, and the scale must not become infinite.
TEST_F(ChartReshape, CoincidentHvecsAtTheCutGiveScaleOne)
{
    INTERSECTION_s* c = numbered(11);
    // Hvec 3 becomes a copy of hvec 2 and then gets its parameter back, so the parameters still
    // rise while the first chord of the cut chart has length 0. A scale taken as a ratio to that
    // length would be a division by zero.
    hvecs(c)[3] = hvecs(c)[2];
    hvecs(c)[3].t = 3;
    const cvec s = at(c, 2), e = at(c, 7);
    ASSERT_LE(CNS_trim_intersection_chart(c, &s, &e, 0), 1);
    EXPECT_EQ(c->chart->base_scale, 1.0);
}

// Parameters that do not increase along a received chart put the end
// index before the start one: the cut is refused, nothing changes.
TEST_F(ChartReshape, ChartWhoseParametersFallIsNotCutOutOfRange)
{
    INTERSECTION_s* c = numbered(11);
    // Parameter 2 now sits at index 8 and parameter 7 at index 3. The cut's parameters are in
    // order, but the indices they lead to are not.
    for (int i = 0; i < 11; ++i) hvecs(c)[i].t = 10 - i;
    CHART_s* before = c->chart;
    const cvec s = at(c, 2), e = at(c, 7);
    EXPECT_EQ(CNS_trim_intersection_chart(c, &s, &e, 0), 2);
    EXPECT_EQ(c->chart, before);
    EXPECT_EQ(c->chart->chart_count, 11);
}

TEST_F(ChartReshape, ChartCountBeyondItsHvecsIsRefused)
{
    INTERSECTION_s* c = numbered(11);
    // The count claims 40 hvecs where 11 were made. The cut has to notice this before it indexes
    // by the count, and it leaves the wrong count as it found it.
    c->chart->chart_count = 40;
    const cvec s = at(c, 2), e = at(c, 7);
    EXPECT_EQ(CNS_trim_intersection_chart(c, &s, &e, 0), 2);
    EXPECT_EQ(c->chart->chart_count, 40);
}

TEST_F(ChartReshape, CacheGuardUnblocksWhenTheScopeUnwinds)
{
    INTERSECTION_s* c = numbered(11);
    const bool unwound = ERR_protect(
        [&] {
            // No line releases the block explicitly. Only the guard's destructor can do it, when
            // the severe report below unwinds this scope.
            QCU_cache_block blocked(c);
            EXPECT_TRUE(cache_blocked(c));
            ERR_report("CNS", "TEST", "unwinding", ERR_severe, 0, "unwound inside the block");
            // Reached only if the report does not unwind. The handler answers true, so the value
            // of ERR_protect tells the two ways out apart.
            return false;
        },
        [](const ERR_record&) { return true; });
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(cache_blocked(c));
}

TEST_F(ChartReshape, RotationPutsThePointInTheMiddleAndTheSeamOpposite)
{
    const double closed_step = 2 * std::numbers::pi / 8;
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(i * closed_step);
    INTERSECTION_s* c = curve(angles, 'H', '_');
    number(c);
    // A copy is needed because the rotation changes the chart in place, and the expected order
    // below refers to the old indices.
    std::vector<hvec> old(GDS_hvecs(c->chart->hvec), GDS_hvecs(c->chart->hvec) + 9);
    cvec point{reinterpret_cast<node*>(c), old[1].pvec, 1.0};
    ASSERT_TRUE(CNS__rotate_chart(c, &point, 0.0, 8.0));
    ASSERT_EQ(c->chart->chart_count, 9);
    // The point was hvec 1 and must land at index 4, the middle of nine. The seam is then four
    // steps on, at old hvec 5, which appears at both ends. Old hvec 8 is the same point as old
    // hvec 0, so just one of them is kept, between 7 and 1.
    const int from[9] = {5, 6, 7, 0, 1, 2, 3, 4, 5};
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE("new hvec " + std::to_string(k));
        EXPECT_NEAR(gap(hvecs(c)[k].pvec, old[from[k]].pvec), 0.0, 1e-15);
        if (k > 0) {
            EXPECT_GT(hvecs(c)[k].t, hvecs(c)[k - 1].t) << "parameters recomputed, increasing";
        }
    }
    EXPECT_EQ(c->start, c->end);
    EXPECT_NEAR(gap(limit_point(c->start), old[5].pvec), 0.0, 1e-15);
    // The limit's hvec gives the seam's position without a parameter, since the seam is both the
    // lowest and the highest parameter of the loop.
    EXPECT_EQ(GDS_hvecs(c->start->hvec)[0].t, NULL_DOUBLE);
    EXPECT_FALSE(cache_blocked(c));
}

TEST_F(ChartReshape, RotationWithoutPeriodReportsAndFails)
{
    INTERSECTION_s* c = numbered(9, 'H', '_');
    cvec point = at(c, 1);
    const report_capture reports;
    // Two ways to have no period: a missing lower bound, then bounds that coincide at 3. Each call
    // is refused with a report of its own, hence two reports.
    EXPECT_FALSE(CNS__rotate_chart(c, &point, NULL_DOUBLE, 8.0));
    EXPECT_FALSE(CNS__rotate_chart(c, &point, 3.0, 3.0));
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].format, "Haven't got valid period or parameter - failing!");
    EXPECT_EQ(reports.all()[0].routine, "CNS__rotate_chart");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_FALSE(cache_blocked(c));
}

// Every report unwinds (a filter answering 0), so the rotation's own report
// of a missing period unwinds from inside the cache block.
int unwind_every_report(int, int, const char*, const char*, const char*, const char*, UTL_args) { return 0; }

TEST_F(ChartReshape, ReshapeThatUnwindsLeavesTheCacheUnblocked)
{
    INTERSECTION_s* c = numbered(9, 'H', '_');
    cvec point = at(c, 1);
    // The filter stays set after the call, so it is installed just around the protected call.
    // ERR_protect stops the unwinding, which lets the line that removes the filter run even when
    // the rotation is left early.
    ERR_set_report_filter(&unwind_every_report);
    const bool unwound = ERR_protect(
        [&] {
            CNS__rotate_chart(c, &point, NULL_DOUBLE, 8.0);
            return false;
        },
        [](const ERR_record&) { return true; });
    ERR_set_report_filter(nullptr);
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(cache_blocked(c));
}

TEST_F(ChartReshape, BlendSpinesExtendOnlyWhenTheyCan)
{
    const box b{{-1, 1}, {-1, 1}, {-1, 1}};
    // Only the blend type and the spine vary between the cases; the ranges are fixed. A differing
    // result therefore comes from one of those two.
    auto blend_on = [&](node* spine, char type) {
        auto* blend = make<BLENDED_EDGE_s>(BLENDED_EDGE_nt);
        blend->blend_type = type;
        blend->spine = spine;
        blend->range[0] = 0.3;
        blend->range[1] = -0.5;
        return reinterpret_cast<node*>(blend);
    };
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    node* closed = reinterpret_cast<node*>(numbered(9, 'H', '_'));
    EXPECT_EQ(CNS_extend_blend_spine(nullptr, b), 1) << "null";
    EXPECT_EQ(CNS_extend_blend_spine(plane, b), 0) << "a plane needs nothing";
    EXPECT_EQ(CNS_extend_blend_spine(blend_on(line, 'E'), b), 1) << "blend type E";
    EXPECT_EQ(CNS_extend_blend_spine(blend_on(nullptr, 'R'), b), 1) << "no spine";
    EXPECT_EQ(CNS_extend_blend_spine(blend_on(line, 'R'), b), 0) << "a line spine";
    EXPECT_EQ(CNS_extend_blend_spine(blend_on(closed, 'R'), b), 1) << "no open end";

    // Five hvecs from angle 0 to 1 with an 'L' limit at both ends: unlike the closed spine above,
    // this one has open ends. The result starts at -1 so that a 0 must come from the call.
    node* open = reinterpret_cast<node*>(numbered(5));
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_extend_blend_spine(blend_on(open, 'R'), b); }), "");
    EXPECT_EQ(result, 0);
}

}  // namespace
