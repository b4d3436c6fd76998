// Filing of analysed singular points, merging of terminators, and joining
// of terminator branches to given pairs as finished intersection curves.
#include "kernel/data/ds.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

namespace {

// The two test surfaces are the planes z = 0 and y = 0, which meet along the x axis. The test
// points are given with y = z = 0, so they lie on both surfaces and differ in x alone. Records are
// built by hand and passed straight to the filing, merging and joining routines, with the branches
// told apart by their marks.
class SingularPoints : public IntersectorFrame {
protected:
    // The frame pushed in SetUp is cleared before the base fixture is torn down. The check on the
    // top covers a SetUp that returned early, before anything was pushed.
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // The memory comes from DS_alloc and no constructor runs on it, so a caller must assign the
    // fields it relies on. The size is worked out in int, which is ample for the handful of
    // elements used here.
    template <class T>
    static T* block(int n = 1)
    {
        return static_cast<T*>(DS_alloc(int(sizeof(T)) * n, 2, nullptr));
    }

    static svec* new_svec(node* surface, vector p)
    {
        // The point gets a block of its own because the records built below keep a pointer to it,
        // and a local would be gone once the helper returned.
        svec* s = block<svec>();
        *s = at(surface, p);
        return s;
    }

    // A branch hvec at the point, told apart by its tangent's x.
    static hvec branch(vector p, double mark)
    {
        hvec h = GDS_bare_hvec(p);
        // The mark makes the tangent anything but a unit vector, for example (7, 0, 0). It serves
        // as a label that can be read back after branches were moved, merged or copied into a
        // limit.
        h.tangent = vector{mark, 0, 0};
        return h;
    }

    // A terminator at p (on both test surfaces) with branches marked by
    // the given numbers, all at `branch_point`.
    ISS_terminator* terminator(vector p, std::vector<double> marks, vector branch_point)
    {
        ISS_terminator* t = block<ISS_terminator>();
        t->svec_1 = new_svec(s1, p);
        t->svec_2 = new_svec(s2, p);
        t->branch_count = int(marks.size());
        t->branches = block<hvec>(int(marks.size()));
        // The branches are stored in the order of the marks, which lets marks_of show later
        // whether an operation kept that order.
        for (size_t i = 0; i < marks.size(); ++i) t->branches[i] = branch(branch_point, marks[i]);
        t->next = nullptr;
        return t;
    }

    // The pair starts unlinked and with side 0. The routines under test chain it into a list, so
    // one pair must not be handed to two lists.
    ISS_svec_pair* pair_at(vector p)
    {
        ISS_svec_pair* pair = block<ISS_svec_pair>();
        *pair = ISS_svec_pair{new_svec(s1, p), new_svec(s2, p), nullptr, 0};
        return pair;
    }

    ISS_given_pair* given_pair(vector p, int direction)
    {
        // The pair starts as not accounted for, so a value of 1 seen after a join was set by the
        // join.
        ISS_given_pair* g = block<ISS_given_pair>();
        *g = ISS_given_pair{new_svec(s1, p), new_svec(s2, p), direction, 0, nullptr};
        return g;
    }

    // Comparing the returned vector checks three things at once: the branch count, which branches
    // are left and their order.
    static std::vector<double> marks_of(const ISS_terminator* t)
    {
        std::vector<double> out;
        for (int i = 0; i < t->branch_count; ++i) out.push_back(t->branches[i].tangent.x);
        return out;
    }

    // A null list counts as 0. The walk ends at a null next, so a list whose last record still
    // pointed into it would never finish.
    static int count(const ISS_svec_pair* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }

    // The hvec member of a limit is read as the start of an array of hvecs. At a terminator end,
    // index 0 is the point and index 1 the branch, so the caller must know which kind of end it
    // holds before using index 1.
    static const hvec* limit_hvecs(node* limit) { return reinterpret_cast<const hvec*>(reinterpret_cast<LIMIT_s*>(limit)->hvec); }

    void SetUp() override
    {
        IntersectorFrame::SetUp();
        // A fatal failure in the base SetUp ends that function but not this one. Without the check
        // the planes would be built and pushed on a frame that was never set up.
        if (HasFatalFailure()) return;
        s1 = plane({0, 0, 0}, z_dir);
        s2 = plane({0, 0, 0}, y_dir);
        // The joining tests pass this stack on, so the pair has to be pushed before they run and
        // in the same order, s1 then s2.
        push(s1, s2, ISS_caller_whole);
    }

    node* s1 = nullptr;
    node* s2 = nullptr;
};

TEST_F(SingularPoints, AnalysedPointsGoToTheirLists)
{
    report_capture reports;
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminator_points = nullptr;
    ISS_terminator* terminators = nullptr;
    // Two isolated points within tolerance; a terminator point whose
    // terminator duplicates a listed one; a failure; an ignored code.
    ISS_svec_pair* points[] = {pair_at({0, 0, 0}), pair_at({1e-10, 0, 0}), pair_at({1, 0, 0}), pair_at({2, 0, 0}),
                               pair_at({3, 0, 0}), pair_at({4, 0, 0})};
    // The first two terminators share the position x = 1 and differ in their mark, 1 against 2.
    // The expected result treats them as duplicates all the same, so a differing branch tangent
    // does not keep them apart.
    ISS_terminator* made[] = {terminator({1, 0, 0}, {1}, {1, 0, 0}), terminator({1, 0, 0}, {2}, {1, 0, 0}),
                              terminator({4, 0, 0}, {3}, {4, 0, 0})};
    // Three points have code 1 and there are three terminators. The point with code 2 uses none
    // up, so the last point pairs with made[2] although its own index is 5.
    const int codes[] = {0, 0, 1, 1, 2, 1};
    ISS__analyse_n_sing(&isolated, &terminator_points, &terminators, 6, points, made, codes);

    // The points at x = 0 and x = 1e-10 are filed as one.
    EXPECT_EQ(count(isolated), 1);
    EXPECT_EQ(count(terminator_points), 4);  // 1, 2, 3 (failed) and 4
    // The second code-1 point took the second terminator (a duplicate, not
    // listed); the third took the third.
    ASSERT_NE(terminators, nullptr);
    // The list keeps the order in which the terminators were met: made[0] at the head, then
    // made[2]. The null after it shows that made[1] was left out, although the point that brought
    // it, x = 2, is still among the four filed points.
    EXPECT_EQ(terminators, made[0]);
    ASSERT_NE(terminators->next, nullptr);
    EXPECT_EQ(terminators->next, made[2]);
    EXPECT_EQ(terminators->next->next, nullptr);
    EXPECT_EQ(count_of(reports, "Hvec routine failure"), 1);
}

TEST_F(SingularPoints, MergingKeepsBothBranchListsInOrder)
{
    struct row {
        const char* name;
        bool into_first;
    };
    for (const row r : {row{"into a new record", false}, row{"into the first itself", true}}) {
        SCOPED_TRACE(r.name);
        ISS_terminator* first = terminator({0, 0, 0}, {1, 2}, {0, 0, 0});
        ISS_terminator* second = terminator({0, 0, 0}, {3, 4, 5}, {0, 0, 0});
        // The two are linked beforehand, so the null next expected of the merged record shows that
        // the old link was dropped and not carried over.
        first->next = second;
        // Saved before the merge, because in the second row the target is the first terminator
        // itself and its fields are overwritten.
        svec* svec_1 = first->svec_1;
        ISS_terminator* target = r.into_first ? first : block<ISS_terminator>();
        ISS_terminator* merged = ISS_merge_terminator_hvecs(target, first, second);
        EXPECT_EQ(merged, target);
        EXPECT_EQ(merged->svec_1, svec_1);
        EXPECT_EQ(merged->next, nullptr);
        // Two branches and three give five, those of the first terminator ahead of those of the
        // second. With the target equal to the first, the old branches must be read before its
        // list is replaced, or marks 1 and 2 would be lost.
        EXPECT_EQ(marks_of(merged), (std::vector<double>{1, 2, 3, 4, 5}));
    }
}

TEST_F(SingularPoints, RemovingBranches)
{
    // Branch 0 of A, B, C leaves B, C.
    ISS_terminator* t = terminator({0, 0, 0}, {1, 2, 3}, {0, 0, 0});
    ISS_given_data given{1, 0, t, nullptr};
    // Removing index 0 of three moves the later branches down and leaves a count of 2. The
    // terminator still has branches, so it stays at the head of the list.
    ISS_remove_terminator_branch(&given, t, 0);
    EXPECT_EQ(marks_of(t), (std::vector<double>{2, 3}));
    EXPECT_EQ(given.known_terminators, t);

    // The last branch of one of two terminators takes that one off only.
    ISS_terminator* a = terminator({0, 0, 0}, {1}, {0, 0, 0});
    ISS_terminator* b = terminator({1, 0, 0}, {2}, {1, 0, 0});
    a->next = b;
    ISS_given_data two{1, 0, a, nullptr};
    // Terminator a has a single branch, so it is left empty and is unlinked, and the head moves on
    // to b. As one terminator is still known, flag and kind keep their values 1 and 0.
    ISS_remove_terminator_branch(&two, a, 0);
    EXPECT_EQ(two.known_terminators, b);
    EXPECT_EQ(two.flag, 1);
    EXPECT_EQ(two.kind, 0);

    // The last branch of the last terminator empties the list.
    ISS_remove_terminator_branch(&two, b, 0);
    EXPECT_EQ(two.known_terminators, nullptr);
    EXPECT_EQ(two.flag, 0);
    EXPECT_EQ(two.kind, 4);
}

TEST_F(SingularPoints, BranchCurveRunsByTheDirectionCode)
{
    struct row {
        int direction;
        char start_type;
        char end_type;
    };
    const vector t_point{0, 0, 0};
    const vector pair_point{2, 0, 0};
    for (const row r : {row{1, 'T', 'B'}, row{0, 'B', 'T'}, row{2, 'B', 'T'}}) {
        SCOPED_TRACE(r.direction);
        // The branch ends at x = 2, the position of the given pair, while the terminator itself
        // sits at x = 0. It is the branch point, not the terminator's own point, that matches the
        // pair.
        ISS_terminator* t = terminator(t_point, {7}, pair_point);
        ISS_given_data given{1, 0, t, given_pair(pair_point, r.direction)};
        // Zeroed for each row, so the single curve and the single terminator point found below
        // come from this join.
        ISS_lists lists{};
        ISS_join_branches_to_given_pairs(&lists, &given, &stack, s1, s2, DS_temporary);
        ASSERT_NE(lists.result_curves, nullptr);
        auto* curve = reinterpret_cast<INTERSECTION_s*>(lists.result_curves);
        EXPECT_EQ(ISS__next_curve(lists.result_curves), nullptr);
        auto* start = reinterpret_cast<LIMIT_s*>(curve->start);
        auto* end = reinterpret_cast<LIMIT_s*>(curve->end);
        EXPECT_EQ(start->type, r.start_type);
        EXPECT_EQ(end->type, r.end_type);
        const hvec* first = limit_hvecs(ISS__node(start));
        // Direction 1 runs from the terminator, so the curve starts at x = 0. Directions 0 and 2
        // run towards it, so the curve starts at the pair, x = 2.
        EXPECT_NEAR(first->pvec.x, r.direction == 1 ? t_point.x : pair_point.x, 1e-12);
        // The terminator end holds the point hvec, then the branch.
        const hvec* terminator_end = limit_hvecs(ISS__node(r.direction == 1 ? start : end));
        EXPECT_EQ(terminator_end[1].tangent.x, 7);
        // The join uses up both partners: the pair is marked as accounted for, and the only branch
        // is removed, which empties the terminator list and sets kind 4. The terminator's point is
        // filed in the lists, so its position outlasts the record's place in the list.
        EXPECT_EQ(given.given_pairs->accounted, 1);
        EXPECT_EQ(given.known_terminators, nullptr);
        EXPECT_EQ(given.kind, 4);
        EXPECT_EQ(count(lists.terminator_points), 1);
    }
}

TEST_F(SingularPoints, GivenPairJoinsTheFirstTerminatorOnly)
{
    const vector pair_point{2, 0, 0};
    // All three branches end at the pair's point, so any of them could be joined by position. The
    // pair takes the first match, branch 1, and stops: branch 2 of the same terminator and branch
    // 3 of the next one stay available.
    ISS_terminator* first = terminator({0, 0, 0}, {1, 2}, pair_point);
    ISS_terminator* second = terminator({5, 0, 0}, {3}, pair_point);
    first->next = second;
    ISS_given_data given{1, 0, first, given_pair(pair_point, 0)};
    ISS_lists lists{};
    ISS_join_branches_to_given_pairs(&lists, &given, &stack, s1, s2, DS_temporary);
    ASSERT_NE(lists.result_curves, nullptr);
    EXPECT_EQ(ISS__next_curve(lists.result_curves), nullptr);
    EXPECT_EQ(marks_of(first), (std::vector<double>{2}));
    EXPECT_EQ(marks_of(second), (std::vector<double>{3}));
    // The first terminator still has branch 2, so it keeps its place at the head.
    EXPECT_EQ(given.known_terminators, first);
}

// Joining a branch after the singular-point step has filed its points keeps
// every terminator point filed before.
TEST_F(SingularPoints, JoiningKeepsFiledTerminatorPoints)
{
    ISS_svec_pair* isolated = nullptr;
    ISS_lists lists{};
    ISS_terminator* known = nullptr;
    ISS_svec_pair* points[] = {pair_at({0, 0, 0}), pair_at({5, 0, 0})};
    // The branch of the first terminator ends at x = 2, where the given pair lies. That of the
    // second ends at x = 9 and matches nothing, so its terminator has no part in the join.
    ISS_terminator* made[] = {terminator({0, 0, 0}, {1}, {2, 0, 0}), terminator({5, 0, 0}, {2}, {9, 0, 0})};
    const int codes[] = {1, 1};
    ISS__analyse_n_sing(&isolated, &lists.terminator_points, &known, 2, points, made, codes);
    ASSERT_EQ(count(lists.terminator_points), 2);

    ISS_given_data given{1, 0, known, given_pair({2, 0, 0}, 1)};
    ISS_join_branches_to_given_pairs(&lists, &given, &stack, s1, s2, DS_temporary);
    ASSERT_NE(lists.result_curves, nullptr);
    // The join files the terminator's point, but x = 0 is already listed from the analysis, so the
    // count stays at 2.
    EXPECT_EQ(count(lists.terminator_points), 2);
    // The count alone would also be 2 if x = 0 were listed twice and x = 5 lost, so the second
    // point is looked for by its position.
    bool has_second = false;
    for (ISS_svec_pair* p = lists.terminator_points; p != nullptr; p = p->next)
        has_second = has_second || p->svec_1->pvec.x == 5;
    EXPECT_TRUE(has_second);
}

}  // namespace
