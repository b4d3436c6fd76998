// Pursuit of the general method on the circle where the plane z = 0
// (normal +z) meets the unit sphere (outward normal), whose natural
// direction N1 x N2 runs anticlockwise seen from +z: the stopping hvecs of
// each direction, two terminators joined by one curve, a march that stops
// at an hvec nobody listed, and the curve between two points.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>

namespace {

// Drives marches round the unit circle from terminators built by hand, in the form that terminator
// processing leaves them. A test links them into general.terminators, where needed fills
// context.stops with the hvecs that may end a march, and then calls a pursuit function. Curves
// found arrive in lists.result_curves and accepted pieces in results, the segment handed to the
// pushed frame. Terminator states and the analysed counts change along the way, and they decide
// what is still left to pursue.
class IssGeneralPursuit : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        floor = plane(origin, z_dir);
        ball = sphere(origin, 1);
        push(floor, ball, ISS_caller_whole, &results);
        ISS_G_init_context(&context, &lists, floor, ball, search_box, nullptr, DS_temporary, &stack);
        // The surfaces stand in the same order as in the context, since exchanging them reverses
        // N1 x N2. At (1, 0, 0) the normals +z and +x give +y, which is anticlockwise.
        general = ISS_supp_data{nullptr, nullptr, floor, ball};
    }

    // The angle grows along the natural direction, so from a terminator at angle a the branch at a
    // + 0.05 leaves and the one at a - 0.05 approaches.
    static vector on_circle(double a) { return {std::cos(a), std::sin(a), 0}; }

    // A terminator on the circle at angle a with one branch at each of the
    // angles, in the given states.
    ISS_supp_terminator* terminator(double a, std::initializer_list<std::pair<double, int>> branches)
    {
        // analysed and next are not assigned in this helper. A test sets them where it needs a
        // link or a terminator that is already dealt with, and otherwise depends on the allocation
        // leaving them null.
        auto* t = static_cast<ISS_supp_terminator*>(DS_alloc(int(sizeof(ISS_supp_terminator)), 2, nullptr));
        t->point = GDS_bare_hvec(on_circle(a));
        t->branch_count = int(branches.size());
        t->branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * t->branch_count, 2, nullptr));
        t->states = static_cast<int*>(DS_alloc(int(sizeof(int)) * t->branch_count, 2, nullptr));
        int i = 0;
        for (const auto& [angle, state] : branches) {
            t->branches[i] = GDS_bare_hvec(on_circle(angle));
            // The index moves on only after both arrays are filled, which keeps states[i] with
            // branches[i].
            t->states[i++] = state;
        }
        return t;
    }

    static bool all_on_circle(INTERSECTION_s* curve)
    {
        // A curve without a chart answers false, and so does a chart with fewer than two hvecs,
        // which would otherwise pass with hardly a point tested.
        if (curve->chart == nullptr) return false;
        const int n = DS_variable_length(curve->chart);
        for (int i = 0; i < n; ++i) {
            // The chart points are tested, not the curve between them: the radius must be within
            // 1e-6 of 1 and the height within 1e-6 of 0.
            const vector p = GDS_hvecs(curve->chart->hvec)[i].pvec;
            if (std::fabs(std::sqrt(dot(p, p)) - 1) > 1e-6 || std::fabs(p.z) > 1e-6) return false;
        }
        return n > 1;
    }

    static bool passes(node* curve, vector p)
    {
        // Callers want only the yes or no, so the cvec that is found is dropped.
        cvec on{};
        return COI_pvec_curve(&on, p, curve, NULL_DOUBLE);
    }

    node* floor = nullptr;
    node* ball = nullptr;
    ISS_segment results{};
    ISS_lists lists{};
    ISS_supp_data general{};
    ISS_G_context context{};
    // Reaches 1 beyond the sphere on all sides, so the circle never meets a face of the box.
    const box search_box{{-2, 2}, {-2, 2}, {-2, 2}};
};

TEST_F(IssGeneralPursuit, StoppingHvecsCountEveryQualifyingBranch)
{
    // Three terminators as terminator processing leaves them: none of them
    // is in the counts of known terminators or confirmed points.
    ISS_supp_terminator* a = terminator(0.0, {{0.1, 1}, {0.2, 1}, {0.3, 1}, {0.4, 1}});
    ISS_supp_terminator* b = terminator(1.0, {{1.1, 1}, {1.2, 1}, {1.3, 1}, {1.4, 1}});
    ISS_supp_terminator* c = terminator(2.0, {{2.1, 1}, {2.2, 1}, {2.3, 1}, {2.4, 1}});
    a->next = b;
    b->next = c;
    general.terminators = a;
    // The number of stops has to come from the branches themselves: these two counts add up to 0
    // while 3 * 4 = 12 branches qualify.
    ASSERT_EQ(context.known_stored + context.terminators_confirmed, 0);
    EXPECT_EQ(ISS_G_stopping_hvecs(&general, &context, 0), 12);
    EXPECT_EQ(context.stop_count, 12);
    ASSERT_NE(context.stops, nullptr);
    EXPECT_EQ(ISS_G_stopping_hvecs(&general, &context, 1), 0) << "approaching branches do not stop exchanged marches";
    // A call replaces the stops of the one before it, and a count of 0 leaves a null array.
    EXPECT_EQ(context.stops, nullptr);
    EXPECT_EQ(ISS_G_stopping_hvecs(&general, &context, 2), 12);

    // States 2 never stop; 4 stops both ways; a terminator with every branch
    // analysed gives none; given pairs by their direction codes.
    ISS_supp_terminator* d = terminator(3.0, {{3.1, ISS_branch_analysed}, {3.2, ISS_branch_both}, {3.3, 0}});
    ISS_supp_terminator* done = terminator(4.0, {{4.1, ISS_branch_approaching}});
    // Its approaching branch would stop a march in direction 0, but analysed now equals
    // branch_count, so the whole terminator is passed over.
    done->analysed = 1;
    d->next = done;
    general.terminators = d;
    svec p1 = at(floor, on_circle(5.0)), p2 = at(ball, on_circle(5.0));
    // Four different values, so that an exchange of surfaces, or of u and v, shows in the result.
    p1.u = 1, p2.u = 2, p1.v = 3, p2.v = 4;
    ISS_given_pair leaves{&p1, &p2, 1, 0, nullptr};
    ISS_given_pair enters{&p1, &p2, 0, 0, &leaves};
    // Already accounted for, so it gives no stop although its direction code is the same as that
    // of leaves.
    ISS_given_pair explained{&p1, &p2, 1, 1, &enters};
    context.given_pairs = &explained;
    // Direction 0 takes the both-ways branch and the leaving pair, which makes 2. Direction 1
    // takes the both-ways branch, the state 0 branch and the entering pair, which makes 3.
    // Direction 2 takes both of these branches and both open pairs, which makes 4.
    const struct {
        int direction;
        int count;
    } cases[] = {{0, 2}, {1, 3}, {2, 4}};
    for (const auto& c : cases) EXPECT_EQ(ISS_G_stopping_hvecs(&general, &context, c.direction), c.count) << c.direction;
    // Run again for direction 1 because the loop ended with direction 2. The two branches of d
    // come first in the array, so the hvec of the pair stands at index 2.
    ISS_G_stopping_hvecs(&general, &context, 1);
    const hvec& from_pair = context.stops[2];
    EXPECT_EQ(from_pair.u[0], 2) << "exchanged order";
    EXPECT_EQ(from_pair.u[1], 1);
    EXPECT_EQ(from_pair.v[0], 4);
    general.terminators = nullptr;
}

TEST_F(IssGeneralPursuit, TwoTerminatorsJoinedByOneCurve)
{
    const double quarter = std::numbers::pi / 2;
    ISS_supp_terminator* a = terminator(0.0, {{0.05, ISS_branch_leaving}});
    ISS_supp_terminator* b = terminator(quarter, {{quarter - 0.05, ISS_branch_approaching}});
    a->next = b;
    general.terminators = a;
    // Direction 0 lists one stop here, the approaching branch of b at quarter - 0.05. The leaving
    // branch of a is not among the stops.
    ISS_G_stopping_hvecs(&general, &context, 0);
    int looked = -1;
    RUN_FAILING_ON_RAISE([&] { looked = ISS__pursue_terminator(&general, &context, &stack, a); },
                         "ISS__process_terminator",
                   "ISS__may_salvage");
    EXPECT_EQ(looked, 1);
    ASSERT_NE(lists.result_curves, nullptr);
    EXPECT_EQ(ISS__next_curve(lists.result_curves), nullptr);
    auto* curve = reinterpret_cast<INTERSECTION_s*>(lists.result_curves);
    EXPECT_EQ(curve->start->type, 'T');
    EXPECT_EQ(curve->end->type, 'T') << "the curve ends at the second terminator";
    EXPECT_TRUE(all_on_circle(curve));
    EXPECT_TRUE(passes(lists.result_curves, on_circle(quarter / 2)));
    // A single march settles both terminators: it uses up the branch of a where it starts and the
    // branch of b where it stops.
    EXPECT_EQ(a->analysed, 1);
    EXPECT_EQ(b->analysed, 1) << "the arrival branch is not pursued again";
    EXPECT_EQ(b->states[0], ISS_branch_analysed);
    // Besides joining the result list, the curve becomes a piece of the frame's segment, with both
    // ends flagged as terminators.
    ASSERT_EQ(pieces(results), 1);
    EXPECT_EQ(results.start_at_terminator, 1);
    EXPECT_EQ(results.end_at_terminator, 1);
    general.terminators = nullptr;
}

TEST_F(IssGeneralPursuit, MarchStoppedAtAnUnlistedHvecLeavesNoCurve)
{
    // Neither a terminator in general nor a given pair owns this stop, so the march halts there
    // and the search for its owner finds nothing.
    hvec stop = GDS_bare_hvec(on_circle(std::numbers::pi / 2));
    context.stops = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
    context.stops[0] = stop;
    context.stop_count = 1;
    // Supplies the two start hvecs and nothing else; it is not linked into general.terminators.
    ISS_supp_terminator* a = terminator(0.0, {{0.05, ISS_branch_leaving}});
    hvec start[2] = {a->point, a->branches[0]};
    // The branch hvec was built from a position alone, so its tangent is filled in before a march
    // sets out from it.
    GDS_hvec_ensure_tangent(floor, ball, &start[1]);
    // The end type '_' with no hvecs leaves the end open, to be supplied by the march.
    INTERSECTION_s* curve = GDS_create_intersection(floor, ball, 'T', start, '_', nullptr, DS_temporary);
    report_capture reports;
    int pursued = 0;
    RUN_FAILING_ON_RAISE([&] { ISS__pursue_the_curve(&pursued, &general, &context, &stack, curve, search_box); },
                   "ISS__process_terminator", "ISS__may_salvage");
    // The curve counts as pursued although nothing came of it. From here on the pointer may only
    // be handed to DS_validate, since the node is gone.
    EXPECT_EQ(pursued, 1);
    EXPECT_EQ(count_of(reports, "Stopping hvec $h has not been located in lists"), 1);
    EXPECT_FALSE(DS_validate(curve, INTERSECTION_nt)) << "the curve is deleted, not left without an owner";
    EXPECT_EQ(lists.result_curves, nullptr);
    EXPECT_EQ(pieces(results), 0);
}

TEST_F(IssGeneralPursuit, CurveBetweenTwoPointsFollowsTheNaturalDirection)
{
    // The same two points in both orders. Anticlockwise from (0, 1, 0), the way to (1, 0, 0) leads
    // through (-1, 0, 0) and covers three quarters of the circle; it does not turn back through
    // the eighth.
    const struct {
        const char* name;
        vector from, to, through, not_through;
    } cases[] = {
        {"a quarter arc", {1, 0, 0}, {0, 1, 0}, on_circle(std::numbers::pi / 4), {-1, 0, 0}},
        {"three quarters the other way round", {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, on_circle(std::numbers::pi / 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the head of the list is the curve of this row.
        lists = ISS_lists{};
        svec f1 = at(floor, c.from), f2 = at(ball, c.from), t1 = at(floor, c.to), t2 = at(ball, c.to);
        ISS_pvec_pair from{&f1, &f2}, to{&t1, &t2};
        int answer = -1;
        RUN_FAILING_ON_RAISE(
            [&] { answer = march_the_curve(&context, &general, &stack, &from, &to, nullptr, 'L', 'L', nullptr, false); },
            "ISS__may_salvage");
        EXPECT_EQ(answer, 0);
        ASSERT_NE(lists.result_curves, nullptr);
        auto* curve = reinterpret_cast<INTERSECTION_s*>(lists.result_curves);
        EXPECT_TRUE(all_on_circle(curve));
        EXPECT_LT(gap(GDS_hvecs(curve->end->hvec)[0].pvec, c.to), 1e-6);
        EXPECT_TRUE(passes(lists.result_curves, c.through));
        // Rules out the complementary arc, which has the same two ends and also lies on the
        // circle.
        EXPECT_FALSE(passes(lists.result_curves, c.not_through));
    }
}

TEST_F(IssGeneralPursuit, ExchangedBranchIsMarchedWithTheSurfacesExchanged)
{
    // The natural-direction branch stops at a given pair where the
    // intersection leaves; the approaching branch is left for the exchanged
    // road.
    context.one_way = 0;
    const double quarter = std::numbers::pi / 2;
    ISS_supp_terminator* a = terminator(0.0, {{0.05, ISS_branch_leaving}, {-0.05, ISS_branch_approaching}});
    general.terminators = a;
    svec g1 = at(floor, on_circle(quarter)), g2 = at(ball, on_circle(quarter));
    // Direction code 1 makes this pair a stop for the natural march, which reaches it at (0, 1, 0)
    // after a quarter of the circle.
    ISS_given_pair leaves{&g1, &g2, 1, 0, nullptr};
    context.given_pairs = &leaves;
    RUN_FAILING_ON_RAISE([&] { ISS__pursue_terminator(&general, &context, &stack, a); }, "ISS__process_terminator",
                   "ISS__may_salvage");
    EXPECT_EQ(leaves.accounted, 1);
    // Both branches are used up, one by each of the two marches, and the natural one is listed
    // first.
    EXPECT_EQ(a->analysed, 2);
    ASSERT_NE(lists.result_curves, nullptr);
    node* natural = lists.result_curves;
    node* exchanged = ISS__next_curve(natural);
    ASSERT_NE(exchanged, nullptr);
    EXPECT_EQ(reinterpret_cast<INTERSECTION_s*>(natural)->surface[0], floor);
    EXPECT_EQ(ISS__sense(natural), '+');
    // With the ball as first surface N1 x N2 is reversed, so this march runs clockwise from (1, 0,
    // 0) and passes angle -0.5.
    EXPECT_EQ(reinterpret_cast<INTERSECTION_s*>(exchanged)->surface[0], ball);
    EXPECT_EQ(ISS__sense(exchanged), '-') << "its sense flipped back to the natural direction";
    EXPECT_TRUE(passes(exchanged, on_circle(-0.5)));
    general.terminators = nullptr;
}

TEST_F(IssGeneralPursuit, OverlappingResultCurvesAreMerged)
{
    // q runs over the first quarter, p from an eighth to three eighths of
    // the circle; q's piece is the first piece, in the caller's storage.
    const double eighth = std::numbers::pi / 4;
    // Both calls share one context and one lists, so the second curve joins the list behind the
    // first.
    auto march = [&](double from_angle, double to_angle) {
        svec f1 = at(floor, on_circle(from_angle)), f2 = at(ball, on_circle(from_angle));
        svec t1 = at(floor, on_circle(to_angle)), t2 = at(ball, on_circle(to_angle));
        ISS_pvec_pair from{&f1, &f2}, to{&t1, &t2};
        return march_the_curve(&context, &general, &stack, &from, &to, nullptr, 'L', 'L', nullptr, false);
    };
    int first = -1, second = -1;
    RUN_FAILING_ON_RAISE([&] { first = march(0, 2 * eighth); second = march(eighth, 3 * eighth); }, "ISS__may_salvage");
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 0);
    node* q = lists.result_curves;
    node* p = ISS__next_curve(q);
    ASSERT_NE(p, nullptr);
    // q is accepted before p so that its piece takes the head segment. That segment is a member of
    // the fixture and cannot be unlinked, which is why the merge has to move the second piece's
    // contents into it.
    ISS_G_accept_curve(&general, &context, &stack, q);
    ISS_G_accept_curve(&general, &context, &stack, p);
    ASSERT_EQ(pieces(results), 2);
    // q is noted twice, yet the report below must appear once: a second entry for the same curve
    // may not lead to a second merge.
    ISS_G_note_for_merge(&context, q);
    ISS_G_note_for_merge(&context, q);
    report_capture reports;
    ASSERT_EQ(raised_by([&] { ISS__merge_possible_duplicates(&context, &stack); }), "");
    EXPECT_EQ(count_of(reports, "Merge overlapping curves $=node and $=node, more efficient not to find them"), 1);
    EXPECT_EQ(count_of(reports, "Failed to append overlapping curves"), 0);
    // p survives and q is deleted, so q may only be tested for validity after this point.
    EXPECT_EQ(lists.result_curves, p);
    EXPECT_EQ(ISS__next_curve(p), nullptr);
    EXPECT_FALSE(DS_validate(q, INTERSECTION_nt));
    ASSERT_EQ(pieces(results), 1) << "the second piece's contents moved into the first";
    EXPECT_EQ(results.start->curve, p);
    cvec on{};
    // The angle pi / 8 lies before the old start of p at pi / 4, so only a p extended back over
    // the range of q reaches it.
    EXPECT_TRUE(COI_pvec_cvecs(&on, on_circle(eighth / 2), results.start, results.end, NULL_DOUBLE))
        << "the merged piece covers what q covered";
    EXPECT_EQ(context.merge_list, nullptr);
}

TEST_F(IssGeneralPursuit, TerminatorsMetArePursuedInTurn)
{
    // A leaves towards B; B's arrival branch is met, then B is pursued and
    // leaves towards C, which has nothing left to pursue.
    const double quarter = std::numbers::pi / 2, d = 0.05;
    // The three terminators stand at angles 0, pi / 2 and pi. Only a is handed to the pursuit; b
    // and c are reached through the marches.
    ISS_supp_terminator* a = terminator(0.0, {{d, ISS_branch_leaving}});
    ISS_supp_terminator* b =
        terminator(quarter, {{quarter - d, ISS_branch_approaching}, {quarter + d, ISS_branch_leaving}});
    ISS_supp_terminator* c = terminator(2 * quarter, {{2 * quarter - d, ISS_branch_approaching}});
    a->next = b;
    b->next = c;
    general.terminators = a;
    // Two stops result for direction 0, the approaching branches of b and c.
    ISS_G_stopping_hvecs(&general, &context, 0);
    RUN_FAILING_ON_RAISE([&] { ISS__pursue_terminator(&general, &context, &stack, a); }, "ISS__process_terminator",
                   "ISS__may_salvage");
    // The counts reach 1, 2 and 1. c is finished by the arrival alone, because its one branch is
    // where the second march stops.
    for (const ISS_supp_terminator* t : {a, b, c}) EXPECT_EQ(t->analysed, t->branch_count);
    node* first = lists.result_curves;
    ASSERT_NE(first, nullptr);
    node* second = ISS__next_curve(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ISS__next_curve(second), nullptr);
    EXPECT_TRUE(passes(first, on_circle(quarter / 2))) << "A to B first";
    EXPECT_TRUE(passes(second, on_circle(1.5 * quarter))) << "then B to C";
    EXPECT_FALSE(passes(first, on_circle(1.5 * quarter)));
    EXPECT_EQ(pieces(results), 2);
    general.terminators = nullptr;
}

TEST_F(IssGeneralPursuit, BothEndsInsideKnownTerminatorsWithoutHelpFail)
{
    // Each end lies inside the sphere of a known terminator: both are
    // terminators, and with no help pair there is no branch to choose.
    auto known = [&](vector p, vector branch_point) {
        auto* t = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
        t->svec_1 = QCU_new_svec(floor, p, NULL_DOUBLE, NULL_DOUBLE);
        t->svec_2 = QCU_new_svec(ball, p, NULL_DOUBLE, NULL_DOUBLE);
        t->branch_count = 1;
        t->branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
        t->branches[0] = GDS_bare_hvec(branch_point);
        return t;
    };
    // The branch point sets the size of the sphere: an angle of 0.2 is a chord of 2 * sin(0.1),
    // about 0.2. The two ends below lie about 0.01 from their terminators and so fall well inside.
    ISS_terminator* at_start = known({1, 0, 0}, on_circle(0.2));
    at_start->next = known({0, 1, 0}, on_circle(std::numbers::pi / 2 - 0.2));
    ISS_given_data given{0, 0, at_start, nullptr};
    context.given_data = &given;
    svec s1 = at(floor, on_circle(0.01)), s2 = at(ball, on_circle(0.01));
    svec e1 = at(floor, on_circle(std::numbers::pi / 2 - 0.01)), e2 = at(ball, on_circle(std::numbers::pi / 2 - 0.01));
    {
        ISS_pvec_pair start{&s1, &s2}, end{&e1, &e2};
        report_capture reports;
        EXPECT_EQ(raised_by([&] { ISS__make_between(&context, &general, &stack, &start, &end, nullptr); }),
                  "class 1 ISS__make_between");
        EXPECT_EQ(count_of(reports, "Both start and end unclassified and no help"), 1);
        EXPECT_EQ(lists.result_curves, nullptr) << "nothing marched";
    }
    // A help pair with only its first svec: there is no curve to trace
    // through it, and nothing is tried.
    svec h1 = at(floor, on_circle(std::numbers::pi / 4));
    ISS_pvec_pair start{&s1, &s2}, end{&e1, &e2}, help{&h1, nullptr};
    // The ends are the same as in the block above, but with a help pair present the call answers
    // with a code instead of raising.
    EXPECT_EQ(ISS__make_between(&context, &general, &stack, &start, &end, &help), ISS_code_not_found);
    EXPECT_EQ(lists.result_curves, nullptr) << "nothing traced";
}

// The whole road of a between request: the ends are classified first.
TEST_F(IssGeneralPursuit, BetweenRequestThroughTheGeneralMethod)
{
    // Anticlockwise from (1, 0, 0) to (0, 1, 0) is the quarter arc, so the first via point is met
    // on the way. The second lies on the rest of the circle, beyond the end point, and the request
    // fails.
    const struct {
        const char* name;
        vector via;
        int code;
        int pieces;
    } cases[] = {
        {"via the quarter arc", on_circle(std::numbers::pi / 4), ISS_code_curves, 1},
        {"via the far side", {-1, 0, 0}, ISS_code_failure, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        svec s1 = at(floor, {1, 0, 0}), s2 = at(ball, {1, 0, 0}), e1 = at(floor, {0, 1, 0}), e2 = at(ball, {0, 1, 0});
        svec v1 = at(floor, c.via), v2 = at(ball, c.via);
        ISS_pvec_pair start{&s1, &s2}, end{&e1, &e2}, via{&v1, &v2};
        // The stack is started afresh for the row, so the request does not run on top of the frame
        // that SetUp pushed.
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        ISS_segment found{};
        ISS_push_stack(&stack, &found, 0, ISS_caller_between_pvecs, nullptr, nullptr, &start, &end, &via, nullptr,
                       floor, ball, search_box, none, none, 1, 0, 1, 0, DS_temporary);
        // The row has lists and a segment of its own, so curves and pieces from an earlier row
        // cannot be counted in it.
        ISS_lists request{};
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = ISS__general(&request, &stack, floor, ball, search_box, nullptr, DS_temporary); },
                       "ISS__conic_analysis", "ISS__may_salvage");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(pieces(found), c.pieces);
        if (c.pieces == 0) {
            // A failed request leaves no curve in the lists, in addition to no piece in the frame.
            EXPECT_EQ(request.result_curves, nullptr);
        }
    }
}

}  // namespace
