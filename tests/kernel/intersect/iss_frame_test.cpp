// The intersector's problem frames, point lists and terminators: caller
// numbers, frames of nested problems, parameter ranges of the top frame,
// point lists without duplicates, the putting back of exchanged point
// lists, the clearance of a sphere, and the adding, merging, classifying
// and stopping of terminator branches.
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

// The parameters are four different numbers, so that an exchange of the two surfaces shows up in a
// check: u 1, 2 then reads 2, 1 and v 3, 4 reads 4, 3.
hvec branch(vector p, vector tangent)
{
    hvec h = GDS_bare_hvec(p);
    h.u[0] = 1;
    h.u[1] = 2;
    h.v[0] = 3;
    h.v[1] = 4;
    h.tangent = tangent;
    return h;
}

// Copies the hvecs into a DS_alloc block because the array behind an initializer list ends with
// the expression that made it, while the terminator's branches are read in later statements.
hvec* branches(std::initializer_list<hvec> list)
{
    auto* array = static_cast<hvec*>(DS_alloc(int(sizeof(hvec) * list.size()), 2, nullptr));
    int i = 0;
    for (const hvec& h : list) array[i++] = h;
    return array;
}

class IssFrame : public IntersectorFrame {};

TEST_F(IssFrame, WhichCallerExchangesSeededAndBetweenSvecs)
{
    const struct {
        int stored, expected;
    } cases[] = {{ISS_caller_whole, 0},  {ISS_caller_at_pvec, 1}, {ISS_caller_between_pvecs, 2},
                 {ISS_caller_classify, 3}, {ISS_caller_seeded, 5},  {ISS_caller_between_svecs, 4}};
    node* s = plane(origin, z_dir);
    for (const auto& c : cases) {
        push(s, s, c.stored);
        EXPECT_EQ(ISS__which_caller(&stack), c.expected) << "stored " << c.stored;
    }
    report_capture reports;
    // A kind outside the table answers 0, the same as a whole request, so the report is what tells
    // the two apart. The capture starts after the loop and therefore counts this one call.
    stack.top->caller = 9;
    EXPECT_EQ(ISS__which_caller(&stack), 0);
    EXPECT_EQ(count_of(reports, "Unknown ISS caller = $d"), 1);
}

TEST_F(IssFrame, NestedFramesLeaveTheOwnFrameUntouched)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    ISS_frame* own = push(a, b, ISS_caller_whole);
    ASSERT_EQ(own, &stack.first);
    own->clean_flag = 7;
    const ISS_frame copy = *own;
    const uvbox none{null_interval, null_interval};
    // The nested frames hold (b, a) and then (a, a). A push that wrote into the outer frame, which
    // is a member of the stack itself, would spoil its pair (a, b) or the marker 7 in clean_flag.
    ISS_frame* second = ISS_push_stack(&stack, nullptr, 0, ISS_caller_at_pvec, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, b, a, null_box, none, none, 1, 0, 0, 1, DS_temporary);
    ISS_frame* third = ISS_push_stack(&stack, nullptr, 0, ISS_caller_whole, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, a, a, null_box, none, none, 1, 0, 0, 0, DS_temporary);
    EXPECT_NE(second, own);
    EXPECT_EQ(third->previous, second);
    EXPECT_EQ(second->previous, own);
    EXPECT_EQ(second->phase, ISS_phase_unset);
    ISS__pop_frame(&stack);
    ISS__pop_frame(&stack);
    EXPECT_EQ(stack.top, own);
    EXPECT_EQ(own->clean_flag, 7);
    EXPECT_EQ(own->surface_1, copy.surface_1);
    EXPECT_EQ(own->surface_2, copy.surface_2);
    ISS__pop_frame(&stack);
    EXPECT_EQ(stack.top, nullptr);
}

TEST_F(IssFrame, SurfacesComeFromTheSvecsBeforeTheExplicitOnes)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    // The sphere is passed as both explicit surfaces below and belongs to neither svec, so it
    // would show up in the frame if the explicit arguments won.
    node* other = sphere(origin, 1);
    svec on_a = at(a, origin), on_b = at(b, origin);
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    ISS_frame* f = ISS_push_stack(&stack, nullptr, 0, ISS_caller_at_pvec, &on_a, &on_b, nullptr, nullptr, nullptr,
                                  nullptr, other, other, null_box, none, none, 1, 0, 1, 0, DS_temporary);
    EXPECT_EQ(f->surface_1, a);
    EXPECT_EQ(f->surface_2, b);
    ISS_pvec_pair start{&on_b, &on_a};
    f = ISS_push_stack(&stack, nullptr, 0, ISS_caller_between_pvecs, nullptr, nullptr, &start, nullptr, nullptr,
                       nullptr, other, other, null_box, none, none, 1, 0, 1, 0, DS_temporary);
    EXPECT_EQ(f->surface_1, b);
    EXPECT_EQ(f->surface_2, a);
    ISS_clear_stack(&stack);
    EXPECT_EQ(stack.top, nullptr);
}

TEST_F(IssFrame, GlobalRangesGoToTheMatchingSurfaceOnly)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    ISS_frame* f = push(a, b, ISS_caller_whole);
    // b is the frame's second surface, so u [0, 1] and v [2, 3] go to ranges_2, while ranges_1
    // keeps the null intervals it was pushed with.
    ISS__push_global_parm_ranges(&stack, {0, 1}, {2, 3}, b);
    EXPECT_EQ(f->ranges_2.u.high, 1);
    EXPECT_EQ(f->ranges_2.v.low, 2);
    EXPECT_TRUE(interval_is_null(f->ranges_1.u));
    report_capture reports;
    ISS__push_global_parm_ranges(&stack, {5, 6}, {5, 6}, sphere(origin, 1));
    EXPECT_EQ(count_of(reports, "No match for $=node, parameter ranges not changed"), 1);
    EXPECT_TRUE(interval_is_null(f->ranges_1.u));
    EXPECT_EQ(f->ranges_2.u.high, 1);
}

TEST_F(IssFrame, PointListKeepsOnePairPerPoint)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    push(a, b, ISS_caller_whole);
    // Distances are counted in halves of the linear resolution: p2 lies 0.5 of it from the listed
    // point and counts as the same point, p3 lies 1.5 of it away and is a new one.
    const double half = 0.5 * RES_linear();
    svec p1 = at(a, origin), q1 = at(b, origin);
    svec p2 = at(a, {half, 0, 0}), q2 = at(b, {half, 0, 0});
    svec p3 = at(a, {3 * half, 0, 0}), q3 = at(b, {3 * half, 0, 0});
    svec* first[] = {&p1};
    svec* second[] = {&q1};
    ISS_svec_pair* head = ISS_make_svec_pair_list(&stack, 1, first, second, nullptr);
    ISS_svec_pair near{&p2, &q2, nullptr, 1}, apart{&p3, &q3, nullptr, 1};
    // True means that the point was already listed and nothing was added. False means that the
    // given pair itself was linked in, not a copy, so it must live as long as the list.
    EXPECT_TRUE(ISS_add_pvec_to_list(&head, &near));
    EXPECT_EQ(head->next, nullptr);
    EXPECT_FALSE(ISS_add_pvec_to_list(&head, &apart));
    EXPECT_EQ(head->next, &apart);
}

TEST_F(IssFrame, PairListsSwapOnlyInThePhasedMethod)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    ISS_frame* f = push(a, b, ISS_caller_whole);
    svec on_b = at(b, origin), on_a = at(a, origin);
    svec* first[] = {&on_b};
    svec* second[] = {&on_a};
    const int sides[] = {1};
    ISS_svec_pair* old_method = ISS_make_svec_pair_list(&stack, 1, first, second, sides);
    EXPECT_EQ(old_method->svec_1, &on_b) << "the old method never swaps";
    EXPECT_EQ(old_method->side, 1);
    // The push leaves the phase unset, which selects the old method. With phase 2 the same input
    // (b, a) comes back in the frame's order (a, b), and the side follows the swap: 1 becomes 2.
    f->phase = 2;
    ISS_svec_pair* phased = ISS_make_svec_pair_list(&stack, 1, first, second, sides);
    EXPECT_EQ(phased->svec_1, &on_a);
    EXPECT_EQ(phased->svec_2, &on_b);
    EXPECT_EQ(phased->side, 2);
}

TEST_F(IssFrame, UnswapOfAnAtPointRequestSwapsOnlyThePoints)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    node* l = line(origin, x_dir);
    cvec s{l, {-1, 0, 0}, -1}, e{l, {1, 0, 0}, 1};
    ISS_segment results{&s, &e, 0, 1, 0, nullptr};
    push(a, b, ISS_caller_at_pvec, &results);
    svec p = at(a, origin), q = at(b, origin);
    ISS_svec_pair isolated{&p, &q, nullptr, 2};
    ISS_lists lists{};
    lists.isolated_points = &isolated;
    ISS_unswap_results(&lists, &stack);
    EXPECT_EQ(results.start, &s);
    EXPECT_EQ(results.start_at_terminator, 1);
    EXPECT_EQ(ISS__sense(l), '+');
    EXPECT_EQ(isolated.svec_1, &q);
    EXPECT_EQ(isolated.side, 1);
    // The same frame and lists are used again with nothing but the caller changed, so the
    // exchanged ends and the sense turned to '-' follow from the kind of request alone.
    stack.top->caller = ISS_caller_whole;
    ISS_unswap_results(&lists, &stack);
    EXPECT_EQ(results.start, &e) << "a whole request exchanges the ends";
    EXPECT_EQ(results.end_at_terminator, 1);
    EXPECT_EQ(ISS__sense(l), '-');
}

TEST_F(IssFrame, PlaneClearOfASphereOnlyBeyondItsRadius)
{
    node* ball = sphere(origin, 4);
    EXPECT_TRUE(ISS_side_of_sphere_or_torus(ball, plane({0, 0, 5}, z_dir)));
    // At a distance equal to the radius 4 the plane touches the ball, and touching does not count
    // as clear; at distance 5 there is a gap of 1.
    EXPECT_FALSE(ISS_side_of_sphere_or_torus(ball, plane({0, 0, 4}, z_dir)));
    EXPECT_FALSE(ISS_side_of_sphere_or_torus(plane(origin, z_dir), ball)) << "not a sphere or torus";
}

TEST_F(IssFrame, ControlSurfaceAmongPeSurfaces)
{
    auto pe = [] {
        INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 0, nullptr, 0, nullptr, DS_temporary);
        return n(GDS_create_pe_surf(n(data), 'I', nullptr, nullptr, 0, nullptr, '+', DS_temporary));
    };
    node* first = pe();
    node* second = pe();
    node* ball = sphere(origin, 1);
    node* other = nullptr;
    EXPECT_EQ(ISS__control_surface(&other, first, second), second) << "equal patch counts: surface 2";
    EXPECT_EQ(other, first);
    // With one pe surface in the pair, that one is the control surface and the output receives the
    // remaining surface. With none, the answer is null and a report is raised.
    EXPECT_EQ(ISS__control_surface(&other, ball, first), first);
    EXPECT_EQ(other, ball);
    report_capture reports;
    EXPECT_EQ(ISS__control_surface(&other, ball, ball), nullptr);
    EXPECT_EQ(count_of(reports, "Logic gone wrong - one of these should be a pe:s1 = $=node and s2 = $=node"), 1);
}

TEST_F(IssFrame, SpecialTerminatorsOutsideTheBoxAreSkipped)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    svec in_1{a, origin, 0, 0}, in_2{b, origin, 0, 0};
    svec out_1{a, {9, 0, 0}, 9, 0}, out_2{b, {9, 0, 0}, 9, 0};
    hvec away = branch({1, 0, 0}, x_dir);
    ISS_terminator outside{&out_1, &out_2, &away, 1, nullptr};
    // Given as (b, a) while the frame works on (a, b), and chained in front of the terminator at x
    // = 9, which lies beyond the box's [-1, 1]. Taking it over turns u 1, 2 into 2, 1 and negates
    // the tangent.
    ISS_terminator inside{&in_2, &in_1, &away, 1, &outside};
    ISS_given_data given{0, 4, &inside, nullptr};
    ISS_supp_data supp{nullptr, nullptr, a, b};
    const box near{{-1, 1}, {-1, 1}, {-1, 1}};
    ISS_take_special_terminators(&supp, &given, a, near);
    ASSERT_NE(supp.terminators, nullptr);
    EXPECT_EQ(supp.terminators->next, nullptr);
    EXPECT_EQ(supp.terminators->branch_count, 1);
    EXPECT_EQ(supp.terminators->branches[0].tangent.x, -1) << "given on (b, a): reversed into the frame's order";
    EXPECT_EQ(supp.terminators->branches[0].u[0], 2);
}

// ---------------------------------------------------------------- terminators

TEST_F(IssFrame, TerminatorAtAKnownPointAddsOnlyItsNewBranch)
{
    ISS_supp_data supp{nullptr, nullptr, nullptr, nullptr};
    const hvec at_origin = GDS_bare_hvec(origin);
    EXPECT_TRUE(ISS__append_terminator(&supp, at_origin, 0, 1, branches({branch({1, 0, 0}, x_dir)}), nullptr, false));
    // The point is already stored, so the answer is false and no second terminator is made. The
    // branch at (1.01, 0, 0) lies in the same direction from the origin as the stored one and is
    // dropped; the one along y is new and gets index 1.
    EXPECT_FALSE(ISS__append_terminator(
        &supp, at_origin, 0, 2, branches({branch({1.01, 0, 0}, x_dir), branch({0, 1, 0}, y_dir)}), nullptr, false));
    ASSERT_NE(supp.terminators, nullptr);
    EXPECT_EQ(supp.terminators->next, nullptr);
    EXPECT_EQ(supp.terminators->branch_count, 2);
    EXPECT_EQ(supp.terminators->states[1], ISS_branch_leaving);
    EXPECT_EQ(supp.terminators->branches[1].pvec.y, 1);
}

TEST_F(IssFrame, BranchAcrossItsDirectionIsUnclassified)
{
    ISS_supp_data supp{nullptr, nullptr, nullptr, nullptr};
    report_capture reports;
    // A branch is classified by its tangent against the step from the terminator to the branch
    // point. Here (1, 0, 0) with y gives a product of 0, which is neither way and raises a report;
    // (-1, 0, 0) with x gives -1, so the curve runs in towards the terminator.
    ISS__append_terminator(&supp, GDS_bare_hvec(origin), 0, 2,
                           branches({branch({1, 0, 0}, y_dir), branch({-1, 0, 0}, x_dir)}), nullptr, false);
    EXPECT_EQ(supp.terminators->states[0], ISS_branch_unclassified);
    EXPECT_EQ(supp.terminators->states[1], ISS_branch_approaching);
    EXPECT_EQ(count_of(reports, "Failure to classify branch"), 1);
    ISS__mark_branch(supp.terminators, 1);
    ISS__mark_branch(supp.terminators, 1);
    EXPECT_EQ(supp.terminators->analysed, 1) << "marking twice counts once";
    EXPECT_EQ(count_of(reports, "Branch $d of terminator was already analysed"), 1);
}

TEST_F(IssFrame, StopHvecsOfEachDirection)
{
    ISS_supp_data supp{nullptr, nullptr, nullptr, nullptr};
    ISS__append_terminator(&supp, GDS_bare_hvec(origin), 0, 2,
                           branches({branch({1, 0, 0}, x_dir), branch({-1, 0, 0}, x_dir)}), nullptr, false);
    node* l = line({0, 5, 0}, x_dir);
    cvec s{l, {0, 5, 0}, 0}, e{l, {2, 5, 0}, 2};
    // The start is marked as lying at a terminator and the end is not, which leaves the end at x =
    // 2 as the free one.
    ISS_segment pieces{&s, &e, 0, 1, 0, nullptr};
    int count = 0;
    hvec* forward = ISS_stop_hvecs(&count, &supp, &pieces, 0);
    ASSERT_EQ(count, 2) << "the approaching branch and the free end";
    EXPECT_EQ(forward[0].pvec.x, -1);
    EXPECT_EQ(forward[1].pvec.x, 2);
    EXPECT_EQ(forward[1].tangent.x, 1);
    // Going backward, the leaving branch is the one that is run into, so it is handed out as seen
    // from that side: u 1, 2 becomes 2, 1, v 3, 4 becomes 4, 3 and the tangent is negated.
    hvec* backward = ISS_stop_hvecs(&count, &supp, &pieces, 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(backward[0].pvec.x, 1) << "the leaving branch";
    EXPECT_EQ(backward[0].u[0], 2) << "reversed";
    EXPECT_EQ(backward[0].v[1], 3);
    EXPECT_EQ(backward[0].tangent.x, -1);
    EXPECT_EQ(backward[1].tangent.x, -1);
}

TEST_F(IssFrame, PointAtTheTerminatorLiesOnNoBranch)
{
    ISS_supp_data supp{nullptr, nullptr, nullptr, nullptr};
    ISS__append_terminator(&supp, GDS_bare_hvec(origin), 0, 1, branches({branch({1, 0, 0}, x_dir)}), nullptr, false);
    node* a = plane(origin, z_dir);
    svec p = at(a, origin), q = at(a, origin);
    const ISS_pvec_pair point{&p, &q};
    int index = 0;
    EXPECT_FALSE(ISS_branch_of_terminator(&index, &point, supp.terminators, 2, a, a));
    EXPECT_EQ(index, NULL_INT);
    // This point is off the branch direction by 0.001 at a distance of 0.5, an angle of about
    // 0.002, near enough to belong to branch 0. The point at the terminator itself has no
    // direction to compare.
    svec near_branch = at(a, {0.5, 0.001, 0});
    const ISS_pvec_pair inside{&near_branch, &near_branch};
    EXPECT_TRUE(ISS_branch_of_terminator(&index, &inside, supp.terminators, 2, a, a));
    EXPECT_EQ(index, 0);
}

TEST_F(IssFrame, EndingACurveOfSenseMinusStoresTheTerminatorExchanged)
{
    node* a = plane(origin, z_dir);
    node* b = plane(origin, y_dir);
    push(a, b, ISS_caller_whole);
    hvec start = GDS_bare_hvec(origin), end = GDS_bare_hvec({-1, 0, 0});
    for (hvec* h : {&start, &end}) {
        h->u[0] = h->pvec.x;
        h->v[0] = 0;
        h->u[1] = h->pvec.x;
        h->v[1] = 0;
        h->tangent = {-1, 0, 0};
    }
    INTERSECTION_s* curve = GDS_create_intersection(a, b, 'L', &start, 'L', &end, DS_temporary);
    curve->sense = '-';
    hvec terminator = GDS_bare_hvec({-1, 0, 0});
    terminator.u[0] = 10;
    terminator.u[1] = 20;
    terminator.v[0] = 30;
    terminator.v[1] = 40;
    terminator.tangent = x_dir;
    cvec at_end{};
    raised_by([&] { ISS_end_at_terminator(&at_end, curve, &stack, &terminator); });
    ASSERT_NE(curve->end, nullptr);
    EXPECT_EQ(curve->end->type, 'T');
    // The end of type 'T' holds two hvecs, the terminator first and the branch hvec second.
    // Because the curve has sense '-', the terminator's u 10, 20 is stored as 20, 10, and v[0]
    // becomes 40 instead of 30.
    const hvec* h = GDS_hvecs(curve->end->hvec);
    EXPECT_EQ(h[0].u[0], 20);
    EXPECT_EQ(h[0].u[1], 10);
    EXPECT_EQ(h[0].v[0], 40);
    EXPECT_EQ(h[1].pvec.x, -1) << "the old end becomes the branch hvec";
}

}  // namespace
