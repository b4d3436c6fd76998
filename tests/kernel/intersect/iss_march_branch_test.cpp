// Whole curves and branch marches on the unit circle where the plane z = 0
// meets the unit sphere, with the exploring march answered by a stand-in:
// closing marches, marches too short to make a curve, stops at branches
// already done, and curves nobody keeps.
#include "tests/kernel/intersect/iss_march_fixture.h"

namespace {

class IssMarchBranches : public MarchingFrame {
protected:
    void SetUp() override
    {
        // Must come first: it makes floor and ball, which the lines below place points on.
        MarchingFrame::SetUp();
        s1 = at(floor, on_circle(0));
        s2 = at(ball, on_circle(0));
        QSU_parameterise_svec(&s1);
        QSU_parameterise_svec(&s2);
    }

    // Marches from s1 and s2 into phase_results and hands back the routine's answer, after
    // expecting that nothing was raised.
    int whole_branch()
    {
        // Starts at -1 so that a call which raises before assigning cannot pass for the answer 0
        // the tests expect.
        int answer = -1;
        EXPECT_EQ(raised_by([&] {
                      answer = ISS__march_whole_branch(&phase_results, &general, nullptr, &stack, &s1, &s2, 0, nullptr,
                                                       search_box, 1, 0);
                  }),
                  "");
        return answer;
    }

    // One point of the circle held twice, on the plane as s1 and on the sphere as s2, each with
    // its own surface's parameters.
    svec s1{}, s2{};
    ISS_results phase_results{};
};

TEST_F(IssMarchBranches, AForwardMarchThatClosesMakesNoBackwardMarch)
{
    script({{MAR_explore_closed, {1, 2, 3, 4, 5, 6}}});
    EXPECT_EQ(whole_branch(), 0);
    EXPECT_EQ(explore_calls, 1);
    ASSERT_EQ(pieces(phase_results.first), 1);
    EXPECT_EQ(phase_results.first.start, phase_results.first.end) << "the closed curve is bounded whole";
    EXPECT_EQ(phase_results.isolated_points, nullptr);
}

TEST_F(IssMarchBranches, TwoMarchesOfAtMostOneHvecLeaveAnIsolatedPoint)
{
    node* mark = DS_temp_mark();
    // With no angles the chart holds just the start hvec. The single entry answers both the
    // forward and the backward call.
    script({{MAR_explore_left_box, {}}});
    EXPECT_EQ(whole_branch(), 0);
    EXPECT_EQ(explore_calls, 2);
    EXPECT_EQ(pieces(phase_results.first), 0);
    ASSERT_NE(phase_results.isolated_points, nullptr);
    EXPECT_LT(gap(phase_results.isolated_points->svec_1->pvec, on_circle(0)), 1e-12);
    EXPECT_EQ(curves_after(mark), 0) << "both short curves are deleted";
}

TEST_F(IssMarchBranches, BothWaysUnitedIntoOnePiece)
{
    // Taken before any march, so that both halves and the united curve are counted by
    // curves_after.
    node* mark = DS_temp_mark();
    // The first entry answers the forward march, 0 to 0.8, and the second the backward one, 0 to
    // -0.8; united they span -0.8 to 0.8.
    script({{MAR_explore_left_box, {0.4, 0.8}}, {MAR_explore_left_box, {-0.4, -0.8}}});
    EXPECT_EQ(whole_branch(), 0);
    EXPECT_EQ(explore_calls, 2);
    ASSERT_EQ(pieces(phase_results.first), 1);
    const ISS_segment& p = phase_results.first;
    EXPECT_EQ(p.start_at_terminator, 0);
    EXPECT_EQ(p.end_at_terminator, 0);
    auto* whole = reinterpret_cast<INTERSECTION_s*>(p.start->curve);
    EXPECT_LT(worst_gap(whole), 1e-8);
    // Either end of the span may be the start, so the nearer of the two is measured.
    EXPECT_LT(std::min(gap(p.start->pvec, on_circle(-0.8)), gap(p.start->pvec, on_circle(0.8))), 1e-6);
    EXPECT_EQ(curves_after(mark), 1) << "only the united curve is left";
}

// A march that stops at the region box or a boundary is kept as marched; one
// whose trials kept leaving the relaxation's region goes to the recovery,
// which ends it plainly at its last trustworthy hvec.
TEST_F(IssMarchBranches, OnlyLeftBoxClosedAndBoundaryMarchesAreKeptAsMarched)
{
    const struct {
        int code;
        char end_type;
    } cases[] = {
        {MAR_explore_left_box, 'L'},
        {MAR_explore_at_boundary, 'B'},
        {MAR_explore_left_region, 'L'},
        {MAR_explore_failed, 'L'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "march code " << c.code);
        script({{c.code, {0.4, 0.8}}});
        const ISS__branch_march m{&phase_results, &general, &stack, &s1, &s2, search_box, 1, 0, nullptr};
        INTERSECTION_s* curve = nullptr;
        ASSERT_EQ(raised_by([&] { curve = ISS__march_branch_forward(m); }), "");
        ASSERT_NE(curve, nullptr);
        ASSERT_NE(curve->end, nullptr);
        EXPECT_EQ(curve->end->type, c.end_type);
        ASSERT_NE(curve->chart, nullptr) << "every hvec lies on both surfaces: none is trimmed";
        // The start at angle 0 plus the scripted 0.4 and 0.8 make three hvecs.
        EXPECT_EQ(curve->chart->chart_count, 3);
        EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, on_circle(0.8)), 1e-12);
    }
}

TEST_F(IssMarchBranches, AStopAtADoneBranchMarksTheOpenOneAtTheSamePoint)
{
    // The terminator at angle 1 has two branches at angle 0.9 (one done, one
    // approaching) and one leaving at 1.1. A march stopping at 0.9 must take
    // the open branch there: counting the done one again would leave the
    // open one for ever.
    const struct {
        const char* name;
        bool whole_curve;
    } cases[] = {{"phase-three branch march", false}, {"back half of a whole curve", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made afresh for each case because the march changes its states. The analysed count
        // starts at 1, for branch 0.
        ISS_supp_terminator* t =
            terminator(1, {{0.9, ISS_branch_analysed}, {0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}});
        general.terminators = t;
        script({{MAR_explore_at_stop, {0.5, 0.9}}});
        report_capture reports;
        if (c.whole_curve) {
            ISS_supp_terminator* met = nullptr;
            // This half already covers 0 to -0.6, so the scripted march to 0.9 supplies the other
            // side of the curve.
            INTERSECTION_s* h = half({0, -0.3, -0.6}, 'L');
            RUN_FAILING_ON_RAISE(
                [&] { ISS__locate_whole_curve(&met, &context, &general, &stack, ISS__node(h), 'L', '_', search_box); },
                "ISS__process_terminator");
        } else {
            ISS__branch_march m{&phase_results, &general, &stack, &s1, &s2, search_box, 1, 0, nullptr};
            INTERSECTION_s* curve = nullptr;
            ASSERT_EQ(raised_by([&] { curve = ISS__march_branch_forward(m); }), "");
            ASSERT_NE(curve->end, nullptr);
            EXPECT_EQ(curve->end->type, 'T');
            // The march stopped at 0.9, the branch's angle, but the limit must lie at the
            // terminator's own point, angle 1.
            EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, on_circle(1)), 1e-12);
        }
        EXPECT_EQ(t->states[1], ISS_branch_analysed);
        // One branch was done at the start and the march adds exactly one: 1 + 1 = 2.
        EXPECT_EQ(t->analysed, 2);
        EXPECT_EQ(t->states[2], ISS_branch_leaving) << "the outgoing branch is still to be marched";
        EXPECT_EQ(count_of(reports, "Branch $d of terminator was already analysed"), 0);
    }
}

TEST_F(IssMarchBranches, AWholeCurveNobodyKeepsLeavesNoCurveBehind)
{
    // Precedes the making of the half, so that the half handed in is counted too if it outlives
    // the call.
    node* mark = DS_temp_mark();
    INTERSECTION_s* h = half({0, 0.3, 0.6}, 'L');
    script({{MAR_explore_failed + 1, {-0.3}}});
    // Holds the half on the way in and the answer on the way out, so the null expected below must
    // come from the call.
    node* whole = h == nullptr ? nullptr : ISS__node(h);
    ISS_supp_terminator* met = nullptr;
    ASSERT_EQ(raised_by([&] {
                  whole = ISS__locate_whole_curve(&met, &context, &general, &stack, whole, 'L', '_', search_box);
              }),
              "");
    EXPECT_EQ(whole, nullptr);
    EXPECT_EQ(curves_after(mark), 0) << "both halves are deleted";
}

TEST_F(IssMarchBranches, APointWhoseForwardMarchClosesIsOneClosedCurve)
{
    script({{MAR_explore_closed, {1, 2, 3, 4, 5, 6}}});
    // Starts as the opposite of the expected answer, so the check proves that the call set it.
    bool done = false;
    RUN_FAILING_ON_RAISE([&] { done = ISS__make_and_add_x(&context, &general, &stack, &s1, &s2, search_box); },
                   "ISS__conic_analysis");
    EXPECT_TRUE(done);
    EXPECT_EQ(explore_calls, 1) << "no backward march";
    ASSERT_NE(lists.result_curves, nullptr);
    // The list must hold one curve and no second one.
    EXPECT_EQ(ISS__next_curve(lists.result_curves), nullptr);
}

TEST_F(IssMarchBranches, APointOnATerminatorBranchMarchesThatBranchOnly)
{
    // The terminator at angle 0 leaves along 0.05 and is approached along
    // -0.05; the march stops at the terminator at angle 1, whose two
    // branches at 0.95 are one done, one approaching.
    const struct {
        const char* name;
        double point;
        int branch;
        node* first_surface;
        char sense;
    } cases[] = {
        {"outgoing branch", 0.03, 0, floor, '+'},
        {"incoming branch, surfaces exchanged", -0.03, 1, ball, '-'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the result lists, so that the curve examined below was made by this case and not
        // the one before.
        lists = ISS_lists{};
        ISS_supp_terminator* here = terminator(0, {{0.05, ISS_branch_leaving}, {-0.05, ISS_branch_approaching}});
        ISS_supp_terminator* there = terminator(1, {{0.95, ISS_branch_analysed}, {0.95, ISS_branch_approaching}});
        // Chains the two terminators, so that both the one at the start and the one at the stop
        // are reached from general.terminators.
        here->next = there;
        general.terminators = here;
        script({{MAR_explore_at_stop, {0.5, 0.95}}});
        // The point lies between the terminator at 0 and one of its branch hvecs: 0.03 is on the
        // side of 0.05, and -0.03 on the side of -0.05.
        svec a = at(floor, on_circle(c.point)), b = at(ball, on_circle(c.point));
        bool done = true;
        ASSERT_EQ(raised_by([&] { done = ISS__make_and_add_x(&context, &general, &stack, &a, &b, search_box); }), "");
        EXPECT_FALSE(done) << "the other branch of the terminator is still open";
        EXPECT_EQ(explore_calls, 1);
        EXPECT_EQ(here->states[c.branch], ISS_branch_analysed);
        // With two branches, 1 - c.branch is the other one, which this march must leave open.
        EXPECT_NE(here->states[1 - c.branch], ISS_branch_analysed);
        EXPECT_EQ(there->analysed, 2) << "the open branch at the stop is the one marked";
        ASSERT_NE(lists.result_curves, nullptr);
        auto* curve = reinterpret_cast<INTERSECTION_s*>(lists.result_curves);
        // The outgoing case keeps the order floor, ball with sense '+'; the incoming one has ball
        // first and sense '-'.
        EXPECT_EQ(curve->surface[0], c.first_surface);
        EXPECT_EQ(curve->sense, c.sense);
        EXPECT_EQ(curve->start->type, 'T');
        EXPECT_EQ(curve->end->type, 'T');
        EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, on_circle(1)), 1e-12);
    }
}

}  // namespace
