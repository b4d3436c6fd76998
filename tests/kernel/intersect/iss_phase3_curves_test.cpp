// Phase three's curves on the unit circle where the plane z = 0 meets the
// unit sphere, with the exploring march answered by a stand-in: which
// branches of a terminator are marched (region, forcing, branches already
// accounted for), the pieces they make and the curves a failed march leaves.
#include "tests/kernel/intersect/iss_march_fixture.h"

namespace {

// The fixture keeps one result record and one supplementary terminator list for the whole test, so
// a test can pursue several terminators in turn and see what an earlier pursuit left for a later
// one. Positions are given as angles on the unit circle, and a march ends where the script says,
// which is why the expected pieces can be written down as angles too.
class IssPursueTerminator : public MarchingFrame {
protected:
    // Pursues the terminator; the failure raised ("" for none).
    std::string pursue(ISS_supp_terminator* t, box b, bool forced = false)
    {
        // The return value is stored inside the lambda, so when the call raises, listed keeps its
        // earlier value and means nothing. Check the returned string first.
        return raised_by([&] {
            listed = ISS3_pursue_terminator(&phase_results, &general, nullptr, t, &stack, floor, ball, b, false, true,
                                            forced);
        });
    }

    // Adds the terminator to the supplementary data's list, at its end.
    ISS_supp_terminator* known(ISS_supp_terminator* t)
    {
        // The walk holds the address of a link rather than a node, so an empty list needs no
        // special case: tail then still points at general.terminators itself. The terminator must
        // not be on the list already, because linking the last one again would make it its own
        // successor.
        ISS_supp_terminator** tail = &general.terminators;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = t;
        return t;
    }

    static int listed_points(const ISS_svec_pair* p)
    {
        // A null list counts as zero, which is how a test sees that no terminator point was
        // recorded.
        int n = 0;
        for (; p != nullptr; p = p->next) ++n;
        return n;
    }

    // Pieces and terminator points accumulate here over successive pursuits, so a test that loops
    // over cases has to clear it in each round.
    ISS_results phase_results{};
    bool listed = false;
};

TEST_F(IssPursueTerminator, TheRegionDecidesWhichBranchesAreMarched)
{
    // The box keeps x >= 0: the terminator at angle 1.7 lies just outside.
    const box right_half{{0, 2}, {-2, 2}, {-2, 2}};
    // The angles place a terminator and its two branch points against the box. Since x is the
    // cosine of the angle, 1.5 gives about 0.07 and is inside, while 1.7 gives about -0.13 and is
    // outside. The field marches is the expected number of marches and also of pieces; recorded
    // tells whether the terminator is expected among the terminator points.
    const struct {
        const char* name;
        double at;
        double leaving;
        double approaching;
        bool forced;
        int marches;
        bool recorded;
    } cases[] = {
        {"terminator and branches outside", 2.5, 2.4, 2.6, false, 0, false},
        {"outside, with its leaving branch point inside", 1.7, 1.5, 1.9, false, 1, true},
        {"outside but forced", 2.5, 2.4, 2.6, true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phase_results = ISS_results{};
        // Dropping the list keeps the previous case's terminator from being found as a neighbour
        // in this one.
        general.terminators = nullptr;
        ISS_supp_terminator* t =
            known(terminator(c.at, {{c.leaving, ISS_branch_leaving}, {c.approaching, ISS_branch_approaching}}));
        // One answer serves whichever branch is marched. The forced case marches twice with it,
        // which does no harm because the pieces are counted here and their end points are not
        // compared.
        script({{MAR_explore_left_box, {c.at - 0.5}}});
        ASSERT_EQ(pursue(t, right_half, c.forced), "");
        EXPECT_FALSE(listed);
        EXPECT_EQ(explore_calls, c.marches);
        EXPECT_EQ(pieces(phase_results.first), c.marches);
        EXPECT_EQ(listed_points(phase_results.terminator_points), c.recorded ? 1 : 0);
        // The count reaches two, the number of branches, both when the two were marched and when
        // none was. It stays at one only in the middle case, where a single branch point lies
        // inside the box.
        EXPECT_EQ(t->analysed, c.marches == 1 ? 1 : 2) << "an outside terminator is left alone for good";
        if (c.marches == 1) {
            EXPECT_EQ(t->states[0], ISS_branch_analysed);
            EXPECT_EQ(t->states[1], ISS_branch_approaching) << "the branch outside is not marched";
        }
    }
}

TEST_F(IssPursueTerminator, TheBranchJoiningTwoTerminatorsIsMarchedOnce)
{
    // The first terminator leaves along 0.1; the second is approached along
    // 0.9 and leaves along 1.1.
    ISS_supp_terminator* first = known(terminator(0, {{0.1, ISS_branch_leaving}}));
    // The approach branch is listed first, so states[0] below belongs to 0.9 and states[1] to 1.1.
    ISS_supp_terminator* second =
        known(terminator(1, {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}}));
    // The first answer stops at 0.9, exactly the second terminator's approach branch point; that
    // match is what ties the two terminators together. The second answer is kept for the later
    // pursuit of the second terminator.
    script({{MAR_explore_at_stop, {0.5, 0.9}}, {MAR_explore_left_box, {1.6}}});
    ASSERT_EQ(pursue(first, search_box), "");
    EXPECT_EQ(explore_calls, 1);
    EXPECT_EQ(first->analysed, 1);
    EXPECT_EQ(second->states[0], ISS_branch_analysed) << "the stop reached is the approach branch";
    ASSERT_EQ(pieces(phase_results.first), 1);
    EXPECT_EQ(phase_results.first.start_at_terminator, 1);
    EXPECT_EQ(phase_results.first.end_at_terminator, 1) << "the piece arrives at the second terminator";
    EXPECT_LT(gap(phase_results.first.end->pvec, on_circle(1)), 1e-12);

    // The results are deliberately not cleared between the pursuits: the totals of two marches,
    // two pieces and two terminator points show that the joining branch was not made again from
    // its other end.
    ASSERT_EQ(pursue(second, search_box), "");
    EXPECT_EQ(explore_calls, 2) << "only the leaving branch of the second is marched";
    EXPECT_EQ(second->analysed, 2);
    EXPECT_EQ(pieces(phase_results.first), 2);
    EXPECT_EQ(listed_points(phase_results.terminator_points), 2);

    // A third pursuit finds no branch left to march, so the march count and the list of points
    // must both stay as they were.
    EXPECT_EQ(pursue(second, search_box), "");
    EXPECT_TRUE(listed) << "a terminator pursued before is already among the terminator points";
    EXPECT_EQ(explore_calls, 2);
    EXPECT_EQ(listed_points(phase_results.terminator_points), 2);
}

TEST_F(IssPursueTerminator, AMetTerminatorHasItsArrivalBranchMarkedNotAnotherAtThatPoint)
{
    // The march from 0 meets a terminator nobody knew at 0.5, arriving by
    // its branch at 0.45; a listed terminator at 0.4 leaves through that
    // same point.
    ISS_supp_terminator* first = known(terminator(0, {{0.1, ISS_branch_leaving}}));
    // Its branch point coincides with the arrival point of the march, so a search by position
    // alone would find this branch as well as the one of the terminator that was met.
    ISS_supp_terminator* beside = known(terminator(0.4, {{0.45, ISS_branch_leaving}}));
    // The march runs through 0.2 and 0.45 and meets a terminator at 0.5 whose branch points are
    // 0.45 and 0.55. The first of these is the arrival side, the second leads onward.
    script({{MAR_explore_at_terminator, {0.2, 0.45}, 0.5, {0.45, 0.55}}});
    ASSERT_EQ(pursue(first, search_box), "");
    // This has to be an assertion that stops the test, because the next lines read through the
    // pointer.
    ASSERT_NE(beside->next, nullptr) << "the met terminator is appended";
    const ISS_supp_terminator* met = beside->next;
    EXPECT_LT(gap(met->point.pvec, on_circle(0.5)), 1e-12);
    ASSERT_EQ(met->branch_count, 2);
    EXPECT_EQ(met->states[0], ISS_branch_analysed) << "the branch it was reached by";
    EXPECT_EQ(met->states[1], ISS_branch_leaving);
    EXPECT_EQ(met->analysed, 1);
    EXPECT_EQ(beside->states[0], ISS_branch_leaving) << "the other terminator's branch is left to be marched";
    EXPECT_EQ(beside->analysed, 0);
    ASSERT_EQ(pieces(phase_results.first), 1);
    EXPECT_EQ(phase_results.first.end_at_terminator, 1);
}

TEST_F(IssPursueTerminator, AnApproachBranchMakesAPieceEndingAtTheTerminator)
{
    ISS_supp_terminator* t = known(terminator(1, {{0.9, ISS_branch_approaching}}));
    // The march goes outward from the terminator, from 1 by way of 0.9 to 0.4, against the
    // direction of the curve. The piece must still run forward, so it starts at 0.4 and ends at
    // the terminator.
    script({{MAR_explore_left_box, {0.4}}});
    ASSERT_EQ(pursue(t, search_box), "");
    // The first piece is a member of the results, not a pointer, so it exists even when nothing
    // was made. The count has to be checked before its start and end are followed.
    ASSERT_EQ(pieces(phase_results.first), 1);
    const ISS_segment& p = phase_results.first;
    EXPECT_EQ(p.start_at_terminator, 0);
    EXPECT_EQ(p.end_at_terminator, 1);
    EXPECT_LT(gap(p.start->pvec, on_circle(0.4)), 1e-12);
    EXPECT_LT(gap(p.end->pvec, on_circle(1)), 1e-12);
    auto* curve = reinterpret_cast<INTERSECTION_s*>(p.start->curve);
    // The pursuit was given floor first and ball second, so finding ball in the first place proves
    // the exchange. The sense below belongs to the same reversal.
    EXPECT_EQ(curve->surface[0], ball) << "made on the exchanged surfaces";
    EXPECT_EQ(curve->sense, '-');
    EXPECT_EQ(t->analysed, 1);
}

TEST_F(IssPursueTerminator, AMarchBackAtItsStartFailsAndLeavesNoCurve)
{
    // The mark is taken before anything is made, so that a curve left behind by the failed pursuit
    // would be counted after it.
    node* mark = DS_temp_mark();
    ISS_supp_terminator* t = known(terminator(0, {{0.1, ISS_branch_leaving}}));
    // The points go round the circle almost to 2 pi and the march reports a closed curve. A branch
    // leaving a terminator cannot end that way, so the pursuit raises instead of making a piece.
    script({{MAR_explore_closed, {1, 2, 3, 4, 5, 6}}});
    EXPECT_EQ(pursue(t, search_box), "class 1 do_away_branch");
    EXPECT_EQ(curves_after(mark), 0);
    EXPECT_EQ(pieces(phase_results.first), 0);
}

// A between request from one point of the circle to another.
class IssCurveBetween : public IssPursueTerminator {
protected:
    // Fills in a whole request for phase three. The pairs point at svecs that are members of the
    // fixture, so they stay valid until the request is run, and a second call simply overwrites
    // the earlier request.
    void ends(double from, double to)
    {
        // Index 0 takes the hvec's parameters for floor and index 1 those for ball; the order must
        // match the surfaces, since the two sets describe the same point on different surfaces.
        start_1 = hvec_svec(floor, from, 0), start_2 = hvec_svec(ball, from, 1);
        end_1 = hvec_svec(floor, to, 0), end_2 = hvec_svec(ball, to, 1);
        start_pair = ISS_pvec_pair{&start_1, &start_2};
        end_pair = ISS_pvec_pair{&end_1, &end_2};
        stack.top->start_pair = &start_pair;
        stack.top->end_pair = &end_pair;
        stack.top->caller = ISS_caller_between_pvecs;
        stack.top->phase = 3;
    }

    // The svec at angle a on the surface, parameters as the hvec has them.
    svec hvec_svec(node* surface, double a, int index) const
    {
        const hvec h = hvec_at(a);
        return svec{surface, h.pvec, h.u[index], h.v[index]};
    }

    std::string between()
    {
        // The code stays at -1 from its initial value if the very first call raises, so a test
        // should look at the raised string before the code.
        return raised_by([&] { code = ISS__phase3_between_pvecs(&phase_results, &general, &stack); });
    }

    svec start_1{}, start_2{}, end_1{}, end_2{};
    ISS_pvec_pair start_pair{}, end_pair{};
    int code = -1;
};

TEST_F(IssCurveBetween, OrdinaryEndsAreJoinedByAForwardMarchToTheEnd)
{
    ends(0, 1);
    // The march passes 0.5 and stops at 1, the requested end. With no terminator known, neither
    // end of the piece may be flagged as one.
    script({{MAR_explore_at_stop, {0.5, 1}}});
    ASSERT_EQ(between(), "");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(phase_results.code, ISS_code_curves);
    EXPECT_EQ(explore_calls, 1);
    ASSERT_EQ(pieces(phase_results.first), 1);
    const ISS_segment& p = phase_results.first;
    EXPECT_LT(gap(p.start->pvec, on_circle(0)), 1e-12);
    EXPECT_LT(gap(p.end->pvec, on_circle(1)), 1e-12);
    EXPECT_EQ(p.start_at_terminator, 0);
    EXPECT_EQ(p.end_at_terminator, 0);
}

TEST_F(IssCurveBetween, AStartAtATerminatorWithOneAwayBranchMarchesAlongIt)
{
    // Only 0.1 leads away from the terminator; -0.1 arrives at it. That leaves one possible
    // direction, so the start can be turned into a terminator end without ambiguity.
    known(terminator(0, {{0.1, ISS_branch_leaving}, {-0.1, ISS_branch_approaching}}));
    ends(0, 1);
    script({{MAR_explore_at_stop, {0.5, 1}}});
    ASSERT_EQ(between(), "");
    ASSERT_EQ(pieces(phase_results.first), 1);
    EXPECT_EQ(phase_results.first.start_at_terminator, 1) << "the start became a one-branch terminator end";
    EXPECT_EQ(phase_results.first.end_at_terminator, 0);
    auto* curve = reinterpret_cast<INTERSECTION_s*>(phase_results.first.start->curve);
    EXPECT_EQ(curve->start->type, 'T');
    // The second hvec of the curve's start is compared with the branch point at 0.1, which shows
    // that the direction came from the leaving branch and not from the one at -0.1.
    EXPECT_LT(gap(GDS_hvecs(curve->start->hvec)[1].pvec, on_circle(0.1)), 1e-12) << "the away branch";
}

TEST_F(IssCurveBetween, AMarchThatMissesItsStopFailsAndLeavesNoCurve)
{
    // The curve is made in the request's result storage: a failure that
    // unwinds must not leave it behind.
    const struct {
        // In both cases the march gets no further than 0.5, short of the stop at 1. Leaving the
        // box is an ordinary ending elsewhere, but here it must raise the same failure as a march
        // that fails outright.
        const char* name;
        scripted_march march;
        const char* raised;
    } cases[] = {
        {"ends elsewhere", {MAR_explore_left_box, {0.5}}, "class 1 march_forward"},
        {"march fails", {MAR_explore_failed, {0.5}}, "class 1 march_forward"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mark for each case keeps the count of leftover curves from depending on the case
        // before.
        node* mark = DS_temp_mark();
        phase_results = ISS_results{};
        ends(0, 1);
        script({c.march});
        EXPECT_EQ(between(), c.raised);
        EXPECT_EQ(curves_after(mark), 0);
        EXPECT_EQ(pieces(phase_results.first), 0);
    }
}

// Between requests with known terminators: legs from a terminator with one
// away branch through the terminators on the way to the destination
// terminator at angle 2 (approached along 1.9).
class IssCurveChain : public IssCurveBetween {
protected:
    std::string chain()
    {
        // The caller set by ends() is replaced here, so ends() has to be called before chain() and
        // not after it.
        stack.top->caller = ISS_caller_between_svecs;
        return raised_by([&] { code = ISS__phase3_curve_chain(&phase_results, &general, &stack); });
    }
};

TEST_F(IssCurveChain, LegsRunThroughATwoBranchTerminatorToTheDestination)
{
    known(terminator(0, {{0.1, ISS_branch_leaving}, {-0.1, ISS_branch_approaching}}));
    known(terminator(1, {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}}));
    known(terminator(2, {{1.9, ISS_branch_approaching}, {2.1, ISS_branch_leaving}}));
    ends(0, 2);
    // The first leg goes from 0 by 0.1 to the approach point 0.9 of the middle terminator; the
    // second leaves it by 1.1 and stops at 1.9, the approach point of the destination. Each piece
    // then ends at the terminator itself, at 1 and at 2, not at the branch point.
    script({{MAR_explore_at_stop, {0.5, 0.9}}, {MAR_explore_at_stop, {1.5, 1.9}}});
    ASSERT_EQ(chain(), "");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(explore_calls, 2);
    ASSERT_EQ(pieces(phase_results.first), 2);
    const ISS_segment& first = phase_results.first;
    const ISS_segment& second = *first.next;
    EXPECT_EQ(first.end_at_terminator, 1);
    EXPECT_LT(gap(first.end->pvec, on_circle(1)), 1e-12);
    EXPECT_EQ(second.start_at_terminator, 1);
    EXPECT_LT(gap(second.end->pvec, on_circle(2)), 1e-12);
    auto* leg = reinterpret_cast<INTERSECTION_s*>(second.start->curve);
    EXPECT_LT(gap(GDS_hvecs(leg->start->hvec)[1].pvec, on_circle(1.1)), 1e-12) << "on the other branch";
}

TEST_F(IssCurveChain, AnEndOnABranchBeyondTheDestinationTerminatorIsReachedByAFinalLeg)
{
    known(terminator(0, {{0.1, ISS_branch_leaving}, {-0.1, ISS_branch_approaching}}));
    known(terminator(1, {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}}));
    known(terminator(2, {{1.9, ISS_branch_approaching}, {2.1, ISS_branch_leaving}}));
    // The end lies on terminator 2's away branch, past the terminator.
    ends(0, 2.1);
    // The last march runs on to 2.3, beyond the requested end, so the final piece has to be cut
    // back to 2.1 and cannot simply take the march's last point.
    script({{MAR_explore_at_stop, {0.5, 0.9}}, {MAR_explore_at_stop, {1.5, 1.9}}, {MAR_explore_left_box, {2.3}}});
    ASSERT_EQ(chain(), "");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(explore_calls, 3) << "two legs to the terminator, then the final leg along its away branch";
    ASSERT_EQ(pieces(phase_results.first), 3);
    const ISS_segment& last = *phase_results.first.next->next;
    EXPECT_EQ(last.start_at_terminator, 1);
    EXPECT_EQ(last.end_at_terminator, 0);
    EXPECT_LT(gap(last.start->pvec, on_circle(2)), 1e-12);
    EXPECT_LT(gap(last.end->pvec, on_circle(2.1)), 1e-9) << "the chain ends at the requested end";
}

TEST_F(IssCurveChain, AChainThatCannotGoOnFailsAndLeavesNothing)
{
    // With three branches there are two ways on from the middle terminator, 1.1 and 1.2, so the
    // chain cannot choose. In the loop case the second march ends at 0.9, where the first one
    // arrived. In these two a leg is already complete when the chain gives up; in the third the
    // first march itself never reaches a stop.
    const struct {
        const char* name;
        std::vector<std::pair<double, int>> middle;
        std::vector<scripted_march> marches;
        const char* warning;
    } cases[] = {
        {"three branches",
         {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}, {1.2, ISS_branch_leaving}},
         {{MAR_explore_at_stop, {0.5, 0.9}}},
         "found stray terminator, about to fail"},
        {"back at a terminator passed",
         {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}},
         {{MAR_explore_at_stop, {0.5, 0.9}}, {MAR_explore_at_stop, {1.0, 0.9}}},
         "unexpected loop"},
        {"a march leaving the box", {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}},
         {{MAR_explore_left_box, {0.5}}},
         "unexpected return from MAR, about to fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* mark = DS_temp_mark();
        phase_results = ISS_results{};
        general.terminators = nullptr;
        known(terminator(0, {{0.1, ISS_branch_leaving}, {-0.1, ISS_branch_approaching}}));
        ISS_supp_terminator* middle = known(terminator(1, {{0.9, ISS_branch_approaching}}));
        // The count is set first because both allocations take their size from it. The two arrays
        // are replaced together so that each state keeps the index of its branch.
        middle->branch_count = int(c.middle.size());
        middle->branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * middle->branch_count, 2, nullptr));
        middle->states = static_cast<int*>(DS_alloc(int(sizeof(int)) * middle->branch_count, 2, nullptr));
        for (int i = 0; i < middle->branch_count; ++i) {
            middle->branches[i] = hvec_at(c.middle[size_t(i)].first);
            middle->states[i] = c.middle[size_t(i)].second;
        }
        known(terminator(2, {{1.9, ISS_branch_approaching}, {2.1, ISS_branch_leaving}}));
        ends(0, 2);
        script(c.marches);
        // The capture must exist before the chain runs, and being local to the round it counts the
        // reports of this case alone.
        report_capture reports;
        // Unlike the between request above, a chain that cannot go on raises nothing. It shows its
        // failure by the warning and by leaving no pieces.
        ASSERT_EQ(chain(), "");
        EXPECT_EQ(count_of(reports, c.warning), 1);
        EXPECT_EQ(pieces(phase_results.first), 0);
        EXPECT_EQ(curves_after(mark), 0) << "the legs made are deleted";
    }
}

// An at-point request through a point of the circle.
class IssCurveThroughPoint : public IssCurveBetween {
protected:
    std::string through(double a)
    {
        // Start and end are the same point here. This call also sets the caller for a between
        // request, so the at-point caller has to be assigned after it.
        ends(a, a);
        stack.top->svec_1 = &start_1;
        stack.top->svec_2 = &start_2;
        stack.top->caller = ISS_caller_at_pvec;
        stack.top->b = search_box;
        return raised_by([&] { code = ISS__phase3_at_pvec(&phase_results, &general, &stack, nullptr); });
    }
};

TEST_F(IssCurveThroughPoint, AClosedCurveThroughThePointIsOneClosedPiece)
{
    script({{MAR_explore_closed, {1, 2, 3, 4, 5, 6}}});
    ASSERT_EQ(through(0), "");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(explore_calls, 1) << "no backward march";
    ASSERT_EQ(pieces(phase_results.first), 1);
    // The two ends are compared as pointers: a closed piece shares one point for both, not two
    // points at the same place.
    EXPECT_EQ(phase_results.first.start, phase_results.first.end);
    EXPECT_EQ(phase_results.first.start_at_terminator, 0);
    EXPECT_EQ(phase_results.isolated_points, nullptr);
}

TEST_F(IssCurveThroughPoint, APointOnAnApproachBranchMarchesThatBranchToTheTerminator)
{
    // The requested point 0.95 lies between the branch point 0.9 and the terminator at 1, so it is
    // on the branch without being at either. The piece from 0.4 to 1 covers it, and one march is
    // enough.
    ISS_supp_terminator* t = known(terminator(1, {{0.9, ISS_branch_approaching}}));
    script({{MAR_explore_left_box, {0.4}}});
    ASSERT_EQ(through(0.95), "");
    EXPECT_EQ(explore_calls, 1);
    ASSERT_EQ(pieces(phase_results.first), 1);
    const ISS_segment& p = phase_results.first;
    EXPECT_LT(gap(p.start->pvec, on_circle(0.4)), 1e-12);
    EXPECT_LT(gap(p.end->pvec, on_circle(1)), 1e-12);
    EXPECT_EQ(p.start_at_terminator, 0);
    EXPECT_EQ(p.end_at_terminator, 1);
    ASSERT_NE(phase_results.terminator_points, nullptr);
    EXPECT_LT(gap(phase_results.terminator_points->svec_1->pvec, t->point.pvec), 1e-12);
}

TEST_F(IssCurveThroughPoint, APointAtAKnownTerminatorPursuesItsBranches)
{
    ISS_supp_terminator* t = known(terminator(1, {{0.9, ISS_branch_approaching}, {1.1, ISS_branch_leaving}}));
    // The answers give the leaving side first, ending at 1.5, and then the approach side, ending
    // at 0.5, which is the reverse of the order in the branch list. The checks below count marches
    // and pieces and do not look at where they end.
    script({{MAR_explore_left_box, {1.5}}, {MAR_explore_left_box, {0.5}}});
    ASSERT_EQ(through(1), "");
    EXPECT_EQ(explore_calls, 2);
    EXPECT_EQ(pieces(phase_results.first), 2);
    EXPECT_EQ(t->analysed, 2);
    // Two pieces meet at the terminator, yet it may be listed just once.
    EXPECT_EQ(listed_points(phase_results.terminator_points), 1);
}

}  // namespace
