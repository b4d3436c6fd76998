// Known terminators and the bookkeeping of the general method: which known
// terminators are stored and how their branches are classified, the box
// growth they cause, pruning of terminator points, the count of unexplained
// given data, the spheres of known terminators and the recording of curve
// ends as terminator points.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

namespace {

// Calls the bookkeeping functions of the general method directly and then reads what they left in
// general, lists and context. The floor z = 0 and the wall y = 0 meet in the x axis, so a point
// (x, 0, 0) lies on both surfaces. SetUp hands the context the addresses of lists and given while
// both are still empty; a test fills them in afterwards and then makes its call.
class IssGeneralKnown : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        floor = plane(origin, z_dir);  // N1 = +z
        wall = plane(origin, y_dir);   // N2 = +y: the natural direction N1 x N2 is -x
        push(floor, wall, ISS_caller_whole, &results);
        ISS_G_init_context(&context, &lists, floor, wall, small_box, &given, DS_temporary, &stack);
    }

    // Both svecs get the position alone, with null parameters. next is not assigned here, so a
    // test links pairs itself and depends on the allocation leaving the last link null.
    static ISS_svec_pair* pair_at(node* s1, node* s2, vector p, int side = 0)
    {
        auto* pair = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
        pair->svec_1 = QCU_new_svec(s1, p, NULL_DOUBLE, NULL_DOUBLE);
        pair->svec_2 = QCU_new_svec(s2, p, NULL_DOUBLE, NULL_DOUBLE);
        pair->side = side;
        return pair;
    }

    // A known terminator at p with branch points at the offsets, in work
    // memory as a handler hands them over.
    ISS_terminator* known_at(vector p, std::initializer_list<vector> offsets)
    {
        auto* t = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
        t->svec_1 = QCU_new_svec(floor, p, NULL_DOUBLE, NULL_DOUBLE);
        t->svec_2 = QCU_new_svec(wall, p, NULL_DOUBLE, NULL_DOUBLE);
        t->branch_count = int(offsets.size());
        // An empty list of offsets gives a null array with a count of 0, the form that the sphere
        // test uses for a terminator without branches.
        t->branches = t->branch_count == 0 ? nullptr
                                           : static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * t->branch_count, 2, nullptr));
        int i = 0;
        // Offsets are relative to p: a terminator at (0.5, 0, 0) with the offset (0.1, 0, 0) gets
        // its branch point at (0.6, 0, 0).
        for (const vector& d : offsets) t->branches[i++] = GDS_bare_hvec(p + d);
        return t;
    }

    node* floor = nullptr;
    node* wall = nullptr;
    ISS_segment results{};
    ISS_lists lists{};
    ISS_given_data given{};
    ISS_supp_data general{};
    ISS_G_context context{};
    // Its high x of 1 is the limit in the storing cases: 1.001 lies outside, 0.9 inside, and a
    // branch point at 1.5 beyond it.
    const box small_box{{-1, 1}, {-1, 1}, {-1, 1}};
};

TEST_F(IssGeneralKnown, StoredBranchesAreClassifiedAlongTheNaturalDirection)
{
    given.known_terminators = known_at(origin, {{-0.1, 0, 0}, {0.1, 0, 0}});
    // The address is taken before the call because a later check compares it with the stored
    // terminator's pointer. It may be read through only until ISS_G_release.
    hvec* branches = given.known_terminators->branches;
    ASSERT_EQ(raised_by([&] { ISS__store_known_terminators(&general, &context, &stack, small_box); }), "");
    ASSERT_NE(general.terminators, nullptr);
    const ISS_supp_terminator* t = general.terminators;
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(t->branches, branches) << "the branch array is taken over, not copied";
    // The offset (-0.1, 0, 0) times the direction (-1, 0, 0) is +0.1, so this branch leaves. The
    // offset (0.1, 0, 0) gives -0.1, so the other one approaches.
    EXPECT_EQ(t->states[0], ISS_branch_leaving) << "towards -x, along N1 x N2";
    EXPECT_EQ(t->states[1], ISS_branch_approaching);
    EXPECT_EQ(t->analysed, 0);
    EXPECT_EQ(branches[0].tangent.x, -1) << "the natural direction becomes the branch tangent";
    EXPECT_EQ(context.known_stored, 1);
    EXPECT_TRUE(vector_is_null(t->point.tangent));
    EXPECT_EQ(t->point.u[0], NULL_DOUBLE);
    // Release has to come after the last read through t and branches, because it frees what they
    // point at.
    ISS_G_release(&general, &context);
    EXPECT_EQ(given.known_terminators->branches, nullptr) << "the caller's record no longer points at freed memory";
    EXPECT_EQ(general.terminators, nullptr);
}

TEST_F(IssGeneralKnown, WhichKnownTerminatorsAreStoredAndWhatTheyGrow)
{
    const struct {
        const char* name;
        vector at;
        vector branch_offset;
        bool stored;
        double x_high;  // of the working box afterwards
    } cases[] = {
        {"just outside the box: ignored, grows nothing", {1 + 1e-3, 0, 0}, {1, 0, 0}, false, 1},
        {"inside, branch inside", {0.5, 0, 0}, {0.1, 0, 0}, true, 1},
        {"inside, branch beyond the box grows it", {0.9, 0, 0}, {0.6, 0, 0}, true, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context for this row: otherwise the box grown and the count reached in one row
        // would carry into the next, where known_stored must again be 0 or 1.
        ISS_G_init_context(&context, &lists, floor, wall, small_box, &given, DS_temporary, &stack);
        general = ISS_supp_data{};
        // Built anew for the row, since storing takes the branch array over.
        given.known_terminators = known_at(c.at, {c.branch_offset});
        ASSERT_EQ(raised_by([&] { ISS__store_known_terminators(&general, &context, &stack, small_box); }), "");
        EXPECT_EQ(general.terminators != nullptr, c.stored);
        EXPECT_EQ(context.known_stored, c.stored ? 1 : 0);
        // The box grows to the branch point itself with no added margin: 0.9 + 0.6 = 1.5 in the
        // last row. The first row's branch point is at 2.001, but an ignored terminator does not
        // move the box.
        EXPECT_NEAR(context.working_box.x.high, c.x_high, 1e-12);
    }
}

TEST_F(IssGeneralKnown, BranchOnAResultLineIsAnalysedBeforeAnyPursuit)
{
    lists.result_curves = line(origin, x_dir);
    // The branch at (0.1, 0, 0) lies on the line listed above and so counts as traced. The one at
    // (0, 0.1, 0) lies off it, and its offset times -x is 0, so it neither leaves nor approaches.
    given.known_terminators = known_at(origin, {{0.1, 0, 0}, {0, 0.1, 0}});
    report_capture reports;
    ASSERT_EQ(raised_by([&] { ISS__store_known_terminators(&general, &context, &stack, small_box); }), "");
    const ISS_supp_terminator* t = general.terminators;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->states[0], ISS_branch_analysed);
    EXPECT_EQ(t->analysed, 1);
    EXPECT_EQ(t->states[1], ISS_branch_unclassified) << "across the curve: no direction to tell";
    EXPECT_EQ(count_of(reports, "Failure to classify branch"), 1);
}

TEST_F(IssGeneralKnown, TerminatorPointsMatchingAKnownTerminatorAreConfirmed)
{
    given.known_terminators = known_at(origin, {{0.1, 0, 0}});
    // The pair at the origin coincides with the known terminator. It must be listed before the
    // storing call, which does the comparing.
    lists.terminator_points = pair_at(floor, wall, origin);
    lists.terminator_points->next = pair_at(floor, wall, {0.5, 0, 0}, 1);  // side code 1: not counted
    ASSERT_EQ(raised_by([&] { ISS__store_known_terminators(&general, &context, &stack, small_box); }), "");
    EXPECT_EQ(context.terminators_confirmed, 1);
}

TEST_F(IssGeneralKnown, PruningKeepsOnlyTerminatorPointsThatACurveExplains)
{
    node* l = line(origin, x_dir);
    // Both listed points lie on the line; the item attached at x = 0.5 is what sets them apart.
    cvec end_item{l, {0.5, 0, 0}, 0.5};
    cvec* items[] = {&end_item};
    ISS_attach_extra(0, 1, items, l);
    lists.result_curves = l;
    ISS_svec_pair* kept = pair_at(floor, wall, {0.5, 0, 0});
    ISS_svec_pair* on_line_only = pair_at(floor, wall, {0.25, 0, 0});
    kept->next = on_line_only;
    lists.terminator_points = kept;
    ISS_G_prune_terminator_points(&lists, stack.linear);
    // The surviving pair is the same object as before: pruning unlinks pairs and does not copy
    // them.
    ASSERT_EQ(lists.terminator_points, kept);
    EXPECT_EQ(kept->next, nullptr) << "lying on the line is not enough: an item of its extra data must be there";
}

TEST_F(IssGeneralKnown, AnIntersectionCurveExplainsThePointsAtEitherTerminatorEnd)
{
    // A curve along -x from the origin to (-1, 0, 0) ending at a terminator;
    // its start is a terminator too, or a plain point. Each terminator end
    // keeps the point listed there, whichever end it is.
    const vector start{0, 0, 0}, end{-1, 0, 0}, between{-0.5, 0, 0};
    const struct {
        const char* name;
        char start_type;
        bool start_kept;
    } rows[] = {
        {"terminators at both ends", 'T', true},
        {"a plain start", 'L', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An end is described by two hvecs, the end itself and a point 0.1 along the curve from
        // it.
        const hvec first[2] = {GDS_bare_hvec(start), GDS_bare_hvec({-0.1, 0, 0})};
        const hvec last[2] = {GDS_bare_hvec(end), GDS_bare_hvec({-0.9, 0, 0})};
        INTERSECTION_s* curve = GDS_create_intersection(floor, wall, row.start_type, first, 'T', last, DS_temporary);
        lists = ISS_lists{};
        lists.result_curves = ISS__node(curve);
        ISS_svec_pair* at_start = pair_at(floor, wall, start);
        ISS_svec_pair* at_end = pair_at(floor, wall, end);
        ISS_svec_pair* inside = pair_at(floor, wall, between);
        // The inside point stands between the other two, so the first row removes from the middle
        // of the list. The second row removes both the head and the middle, which moves the head
        // of the list to at_end.
        at_start->next = inside;
        inside->next = at_end;
        lists.terminator_points = at_start;
        ISS_G_prune_terminator_points(&lists, stack.linear);
        std::vector<ISS_svec_pair*> kept;
        for (ISS_svec_pair* t = lists.terminator_points; t != nullptr; t = t->next) kept.push_back(t);
        std::vector<ISS_svec_pair*> expected;
        if (row.start_kept) expected.push_back(at_start);
        expected.push_back(at_end);
        EXPECT_EQ(kept, expected);
        // The curve is deleted and lists is then cleared, so that no address of the deleted node
        // stays in it.
        GDS_delete_node(ISS__node(curve));
        lists = ISS_lists{};
    }
}

TEST_F(IssGeneralKnown, AGivenPairOnTwoResultsIsOneExplainedPoint)
{
    node* first = line(origin, x_dir);
    node* second = line({0, 0, 0}, {1, 0, 0});
    ISS__next_curve(first) = second;
    lists.result_curves = first;
    // The origin now lies on two curves and at an isolated point, three matches for a single given
    // pair. It must still count once: of the two given pairs, one is left unexplained.
    lists.isolated_points = pair_at(floor, wall, origin);
    svec a1 = at(floor, origin), a2 = at(wall, origin), b1 = at(floor, {0, 0.5, 0}), b2 = at(wall, {0, 0.5, 0});
    svec c1 = at(floor, {0.5, 0, 0}), c2 = at(wall, {0.5, 0, 0});
    ISS_given_pair off{&b1, &b2, 0, 0, nullptr};
    ISS_given_pair on_all{&a1, &a2, 0, 0, &off};
    ISS_G_pending_point pending_on{&c1, &c2, 0, nullptr};
    // The explained entry is the last of the pending points but the first of the given pairs, so
    // neither walk may end at the first entry it settles.
    ISS_G_pending_point pending_off{&b1, &b2, 0, &pending_on};
    general.pending_points = &pending_off;
    int pairs = -1, pending = -1;
    ISS_G_count_unexplained(&on_all, &pairs, &general, &pending, &lists, stack.linear);
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(on_all.accounted, 1);
    EXPECT_EQ(off.accounted, 0);
    EXPECT_EQ(pending_on.done, 1);
    EXPECT_EQ(pending_off.done, 0);
    // general is a member and outlives this body, while the pending points are local to it.
    general.pending_points = nullptr;
}

TEST_F(IssGeneralKnown, SpheresOfKnownTerminators)
{
    ISS_terminator* t = known_at(origin, {{1, 0, 0}});
    ISS_terminator* bare = known_at({5, 0, 0}, {});
    // bare comes first. It has no branches and so spans no sphere, and the walk must go on to t,
    // whose branch point at distance 1 gives a sphere of radius 1.
    bare->next = t;
    const double linear = stack.linear;
    // Lying within the radius is not enough: at 1 - 0.5 * linear a point still counts as outside,
    // just as it does on the sphere itself.
    const struct {
        const char* name;
        vector p;
        bool outside;
    } cases[] = {
        {"centre", origin, false},
        {"well inside", {0, 0.5, 0}, false},
        {"on the sphere", {0, 1, 0}, true},
        {"inside by less than the tolerance", {0, 1 - 0.5 * linear, 0}, true},
        {"outside", {0, 2, 0}, true},
        {"at a terminator without branches", {5, 0, 0}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(ISS_G_outside_known_spheres(c.p, bare, linear), c.outside) << c.name;
    EXPECT_EQ(ISS_G_outside_known_spheres(origin, nullptr, linear), 1) << "no known terminators";
}

TEST_F(IssGeneralKnown, CurveEndsAreRecordedOnlyBesideListedTerminatorPoints)
{
    hvec end = GDS_bare_hvec({0.5, 0, 0});
    // Index 0 holds the parameters on the floor and index 1 those on the wall, the order in which
    // the added pair must carry its surfaces.
    end.u[0] = 0.5, end.v[0] = 0, end.u[1] = 0.5, end.v[1] = 0;
    ISS_G_record_end_point(&context, &stack, &end);
    EXPECT_EQ(lists.terminator_points, nullptr) << "an empty list stays empty";
    // One listed point is enough for recording to take effect. It lies 0.5 away from end, so end
    // is not taken for a point that is already there.
    lists.terminator_points = pair_at(floor, wall, origin);
    ISS_G_record_end_point(&context, &stack, &end);
    ISS_G_record_end_point(&context, &stack, &end);
    ASSERT_NE(lists.terminator_points->next, nullptr);
    const ISS_svec_pair* added = lists.terminator_points->next;
    EXPECT_EQ(added->next, nullptr) << "a point already listed is not added again";
    EXPECT_EQ(added->side, 0);
    EXPECT_EQ(added->svec_1->surface, floor);
    EXPECT_EQ(added->svec_2->surface, wall);
    EXPECT_EQ(added->svec_1->u, 0.5);
}

}  // namespace
