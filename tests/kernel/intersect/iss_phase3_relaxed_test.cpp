// The relaxed points of phase 3's parameter tree: which leaf gives the next
// point and when a point is refused, and what the pursuit makes of a point
// (an isolated point, a curve marched both ways, a tangent curve along a
// parameter line, or a report); then whole searches that only the tree
// can complete.
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

namespace {

class Relaxed : public IntersectorFrame {
protected:
    void TearDown() override
    {
        ISS3_free_tree(tree);
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // A leaf of the flat B-surface (z = 1, u = x, v = y) with its model box
    // and, when `pair` is set, a pair as the tree build keeps it.
    ISS3_tree_node* flat_leaf(double u0, double u1, const svec* pair = nullptr)
    {
        const box b{{u0, u1}, {0, 1}, {1, 1}};
        return ISS3_make_tree_node(u0, u1, 0, 1, 1, b, pair, pair == nullptr ? nullptr : pair + 1);
    }
    // The pair of a point of the flat B-surface on the plane x = c.
    void pair_at(svec pair[2], double x, double y)
    {
        pair[0] = svec{stack.top->surface_1, {x, y, 1}, x, y};
        pair[1] = svec{stack.top->surface_2, {x, y, 1}, NULL_DOUBLE, NULL_DOUBLE};
    }
    // The flat B-surface against the plane x = 1, the B-surface ranged over
    // its natural box.
    void flat_against_plane()
    {
        push(b_surface(), plane({1, 0, 0}, x_dir), ISS_caller_whole);
        stack.top->ranges_1 = uvbox{{0, 3}, {0, 1}};
    }

    // A biquadratic B-surface over u, v in [0, 1]: x = 2u - 1, y = 2v - 1
    // and z = (x + a y)^2, which touches the plane z = 0 along the line
    // x + a y = 0 (with a = 0 the constant-u line u = 1/2).
    static node* trough(double a)
    {
        const double S[3] = {-1, 0, 1}, SS[3] = {1, -1, 1};
        const double T[3] = {-a, 0, a}, TT[3] = {a * a, -a * a, a * a};
        const double Y[3] = {-1, 0, 1};
        std::vector<double> vertices;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) vertices.insert(vertices.end(), {S[i], Y[j], SS[i] + 2 * S[i] * T[j] + TT[j]});
        const double k[] = {0, 1};
        const int m[] = {3, 3};
        return n(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, k, k, m, m, false, false, false,
                                              false, false, 3, '+', DS_temporary));
    }
    void trough_against_ground(double a)
    {
        push(trough(a), plane({0, 0, 0}, z_dir), ISS_caller_whole);
        stack.top->ranges_1 = uvbox{{0, 1}, {0, 1}};
        stack.top->b = box{{-2, 2}, {-2, 2}, {-2, 2}};
    }
    // A point pair of both surfaces, each svec in work memory.
    ISS_svec_pair* pair_list(vector p)
    {
        svec* a = QCU_new_svec(stack.top->surface_1, p, NULL_DOUBLE, NULL_DOUBLE);
        svec* b = QCU_new_svec(stack.top->surface_2, p, NULL_DOUBLE, NULL_DOUBLE);
        const int side = 0;
        return ISS_make_svec_pair_list(&stack, 1, &a, &b, &side);
    }
    static int count(const ISS_svec_pair* list)
    {
        int k = 0;
        for (; list != nullptr; list = list->next) ++k;
        return k;
    }

    ISS_results results{{}, nullptr, nullptr, nullptr, ISS_code_failure};
    ISS_supp_data supp{};
    ISS3_tree_node* tree = nullptr;
};

// ------------------------------------------------------------ the next relaxed pair

TEST_F(Relaxed, APairKeptByTheBuildIsHandedOutOnceAndGrowsTheExploredBox)
{
    flat_against_plane();
    svec kept[2];
    pair_at(kept, 1, 0.5);
    tree = flat_leaf(0.5, 1.5, kept);
    box explored{{1.5, 2}, {0, 1}, {0, 2}};
    svec s1{}, s2{};
    bool found = false;
    ASSERT_EQ(raised_by([&] { found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true); }),
              "");
    ASSERT_TRUE(found);
    EXPECT_EQ(s1.surface, stack.top->surface_1);
    EXPECT_EQ(s2.surface, stack.top->surface_2);
    EXPECT_NEAR(s1.pvec.x, 1, 1e-12);
    EXPECT_LE(explored.x.low, 1.0) << "the box takes in the point";
    EXPECT_EQ(tree->state, ISS3_spent);
    EXPECT_FALSE(ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true)) << "no leaf is left";
}

TEST_F(Relaxed, ALeafWithoutAPairRelaxesFromItsMiddleOntoBothSurfaces)
{
    flat_against_plane();
    tree = flat_leaf(0.5, 1.5);
    box explored = stack.top->b = box{{-1, 4}, {-1, 2}, {0, 2}};
    svec s1{}, s2{};
    bool found = false;
    ASSERT_EQ(raised_by([&] { found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true); }),
              "");
    ASSERT_TRUE(found);
    EXPECT_EQ(s1.surface, stack.top->surface_1);
    EXPECT_NEAR(s1.pvec.x, 1, 1e-8);
    EXPECT_NEAR(s1.pvec.z, 1, 1e-8);
    EXPECT_NEAR(s2.pvec.x, 1, 1e-8);

    // The same leaf with the plane as surface 1: the svecs follow the
    // frame's order, not the control surface's.
    ISS3_free_tree(tree);
    ISS_clear_stack(&stack);
    node* flat = b_surface();
    push(plane({1, 0, 0}, x_dir), flat, ISS_caller_whole);
    stack.top->ranges_2 = uvbox{{0, 3}, {0, 1}};
    tree = flat_leaf(0.5, 1.5);
    ASSERT_EQ(raised_by([&] { found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, false); }),
              "");
    ASSERT_TRUE(found);
    EXPECT_EQ(s1.surface, stack.top->surface_1);
    EXPECT_EQ(s2.surface, flat);
    EXPECT_NEAR(s2.pvec.x, 1, 1e-8);
}

TEST_F(Relaxed, RefusedPairsLeaveTheSearchToTheNextLeaf)
{
    // Three leaves in u, the middle one already visited; the last holds
    // an acceptable pair on x = 2.5. The first holds a pair each row
    // refuses.
    const struct {
        const char* name;
        double x, y;  // the first leaf's pair
        bool known;   // the pair's point is already an isolated point
    } rows[] = {
        {"its point lies in another leaf already visited", 1.5, 0.5, false},
        {"its parameters lie outside the working ranges", 3.5, 0.5, false},
        {"its point is already known", 0.5, 0.5, true},
    };
    for (const auto& row : rows) {
        flat_against_plane();
        svec refused[2], good[2];
        pair_at(refused, row.x, row.y);
        pair_at(good, 2.5, 0.5);
        ISS3_tree_node* first = flat_leaf(0, 1, refused);
        ISS3_tree_node* second = flat_leaf(1, 2);
        tree = tree_join(tree_join(first, second), flat_leaf(2, 3, good));
        second->state = ISS3_spent;
        results.isolated_points = row.known ? pair_list({row.x, row.y, 1}) : nullptr;
        box explored{{-1, 5}, {-1, 2}, {0, 2}};
        svec s1{}, s2{};
        bool found = false;
        ASSERT_EQ(raised_by([&] {
                      found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true);
                  }),
                  "")
            << row.name;
        ASSERT_TRUE(found) << row.name;
        EXPECT_NEAR(s1.pvec.x, 2.5, 1e-12) << row.name;
        EXPECT_NE(first->state, 0) << row.name;
        ISS3_free_tree(tree);
        tree = nullptr;
        ISS_clear_stack(&stack);
    }
}

// A surface without a parameteriser (a silhouette) gives its svec no
// parameters and has no ranges of its own: the pair is not refused for it.
TEST_F(Relaxed, APairOnASurfaceWithoutParametersIsAccepted)
{
    node* silhouette = n(GDS_create_silh_surf(plane({1, 0, 0}, x_dir), GDS_view{true, {0, 0, 1}}, '+', DS_temporary));
    push(b_surface(), silhouette, ISS_caller_whole);
    stack.top->ranges_1 = uvbox{{0, 3}, {0, 1}};
    svec kept[2];
    pair_at(kept, 1, 0.5);
    tree = flat_leaf(0.5, 1.5, kept);
    box explored{{-1, 5}, {-1, 2}, {0, 2}};
    svec s1{}, s2{};
    bool found = false;
    ASSERT_EQ(raised_by([&] { found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true); }),
              "");
    EXPECT_TRUE(found);
    EXPECT_EQ(s2.surface, silhouette);
}

TEST_F(Relaxed, APairFallingIntoAnUnvisitedLeafExplainsThatLeaf)
{
    flat_against_plane();
    svec kept[2];
    pair_at(kept, 1.5, 0.5);
    ISS3_tree_node* first = flat_leaf(0, 1, kept);
    ISS3_tree_node* second = flat_leaf(1, 2);
    tree = tree_join(first, second);
    box explored{{-1, 5}, {-1, 2}, {0, 2}};
    svec s1{}, s2{};
    ASSERT_TRUE(ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true));
    EXPECT_EQ(second->state, ISS3_spent);
    EXPECT_EQ(tree->state, ISS3_spent) << "both children taken: the parent is done";
    EXPECT_FALSE(ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true));
}

TEST_F(Relaxed, ALeafWhoseIntersectionLiesBeyondItsSphereIsGivenUp)
{
    // The leaf over u in [2.5, 3] lies 1.5 or more from the plane x = 1;
    // its sphere (twice its reach, about 1.1) holds no common point.
    flat_against_plane();
    tree = flat_leaf(2.5, 3);
    box explored = stack.top->b = box{{-1, 4}, {-1, 2}, {0, 2}};
    svec s1{}, s2{};
    bool found = true;
    ASSERT_EQ(raised_by([&] { found = ISS3_next_relaxed_svecs(&s1, &s2, &explored, tree, &stack, &results, true); }),
              "");
    EXPECT_FALSE(found);
    EXPECT_EQ(tree->state, ISS3_spent) << "left its sphere: neither loose nor singular";
}

// ------------------------------------------------------------ pursuit of a pair

TEST_F(Relaxed, ATouchingPointBecomesOneIsolatedPoint)
{
    push(sphere({0, 0, 0}, 1), plane({0, 0, 1}, z_dir), ISS_caller_whole);
    stack.top->b = box{{-2, 2}, {-2, 2}, {-2, 2}};
    svec s1 = at(stack.top->surface_1, {0, 0, 1}), s2 = at(stack.top->surface_2, {0, 0, 1});
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(raised_by([&] {
                      ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
                  }),
                  "");
    EXPECT_EQ(count(results.isolated_points), 1) << "the second pursuit finds it listed";
    EXPECT_EQ(pieces(results.first), 0);
}

TEST_F(Relaxed, APointOfADonePendingPairIsNotPursued)
{
    push(sphere({0, 0, 0}, 1), plane({0, 0, 1}, z_dir), ISS_caller_whole);
    svec s1 = at(stack.top->surface_1, {0, 0, 1}), s2 = at(stack.top->surface_2, {0, 0, 1});
    svec p1 = s1, p2 = s2;
    ISS_pending_point pending{&p1, &p2, 0, nullptr};
    supp.pending_points = &pending;
    // The fixture's supplementary data outlives this body: unhook the local
    // pending point on every way out (an ASSERT returns early), so that
    // nothing after the test reads it through a dangling pointer.
    struct unhook_pending {
        ISS_supp_data& supp;
        ~unhook_pending() { supp.pending_points = nullptr; }
    } unhook{supp};
    for (const unsigned char done : {1, 0}) {
        pending.done = done;
        ASSERT_EQ(raised_by([&] {
                      ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
                  }),
                  "");
        EXPECT_EQ(count(results.isolated_points), done ? 0 : 1) << int(done);
    }
}

TEST_F(Relaxed, AnOrdinaryPointIsMarchedBothWaysIntoOnePieceThatMarksTheTree)
{
    flat_against_plane();
    stack.top->b = box{{-1, 4}, {-1, 2}, {0, 2}};
    // Two leaves in u: the line x = 1 crosses only the first.
    ISS3_tree_node* crossed = flat_leaf(0, 1.5);
    ISS3_tree_node* missed = flat_leaf(1.5, 3);
    tree = tree_join(crossed, missed);
    svec pair[2];
    pair_at(pair, 1, 0.5);
    RUN_FAILING_ON_RAISE([&] {
        ISS3_pursue_relaxed_svecs(&results, &supp, tree, &stack, &pair[0], &pair[1], stack.top->b, true, true);
    }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    ASSERT_EQ(pieces(results.first), 1);
    // Along the line x = 1, z = 1, through the point from one side to the
    // other.
    const ISS_segment& piece = results.first;
    for (const cvec* end : {piece.start, piece.end}) {
        EXPECT_NEAR(end->pvec.x, 1, 1e-6);
        EXPECT_NEAR(end->pvec.z, 1, 1e-6);
    }
    EXPECT_LT(std::fmin(piece.start->pvec.y, piece.end->pvec.y), 0.5 - 1e-3);
    EXPECT_GT(std::fmax(piece.start->pvec.y, piece.end->pvec.y), 0.5 + 1e-3);
    EXPECT_FALSE(piece.check_duplicates);
    EXPECT_EQ(crossed->state, ISS3_spent);
    EXPECT_EQ(missed->state, 0);
}

TEST_F(Relaxed, ATangentCurveAlongAConstantULineBecomesAFlaggedPiece)
{
    // z = x^2 touches z = 0 along x = 0, the line u = 1/2 of the B-surface.
    trough_against_ground(0);
    // An isolated point found earlier on that line goes; one elsewhere stays.
    results.isolated_points = pair_list({0, 0.4, 0});
    results.isolated_points->next = pair_list({0.5, 0.4, 0.25});
    svec s1 = at(stack.top->surface_1, {0, 0, 0}), s2 = at(stack.top->surface_2, {0, 0, 0});
    report_capture reports;
    RUN_FAILING_ON_RAISE([&] {
        ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
    }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    ASSERT_EQ(pieces(results.first), 1);
    const ISS_segment& piece = results.first;
    EXPECT_TRUE(piece.check_duplicates);
    EXPECT_FALSE(piece.start_at_terminator);
    EXPECT_FALSE(piece.end_at_terminator);
    for (const cvec* end : {piece.start, piece.end}) {
        EXPECT_NEAR(end->pvec.x, 0, 1e-9);
        EXPECT_NEAR(std::fabs(end->pvec.y), 1, 1e-9);
        EXPECT_NEAR(end->pvec.z, 0, 1e-9);
    }
    ASSERT_EQ(count(results.isolated_points), 1);
    EXPECT_NEAR(results.isolated_points->svec_1->pvec.x, 0.5, 1e-12);
    EXPECT_EQ(count_of(reports, "Pvec $v found to lie on UNIDENTIFIED tangent curve"), 0);

    // Another point of that line is on a flagged piece: nothing more.
    svec t1 = at(stack.top->surface_1, {0, -0.3, 0}), t2 = at(stack.top->surface_2, {0, -0.3, 0});
    ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &t1, &t2, stack.top->b, true, true);
    EXPECT_EQ(pieces(results.first), 1);
}

// Part of the tangent line is already a flagged piece, on a curve that
// stops short of the point: the new piece is refused as a copy of it, and
// the isolated points on the line go all the same.
TEST_F(Relaxed, ATangentCurveAlreadyKnownStillTakesTheIsolatedPointsOnIt)
{
    trough_against_ground(0);
    const double vertices[] = {0, 0.2, 0, 0, 1, 0};
    const double knots[] = {0, 1};
    const int multiplicities[] = {2, 2};
    node* known = n(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, multiplicities, false, false, false, DS_temporary));
    ISS_add_curve_segment(&results.first, QCU_new_cvec(known, {0, 0.2, 0}, NULL_DOUBLE),
                          QCU_new_cvec(known, {0, 1, 0}, NULL_DOUBLE), 1, 0, 0, nullptr);
    results.isolated_points = pair_list({0, 0.4, 0});
    results.isolated_points->next = pair_list({0.5, 0.4, 0.25});
    svec s1 = at(stack.top->surface_1, {0, 0, 0}), s2 = at(stack.top->surface_2, {0, 0, 0});
    RUN_FAILING_ON_RAISE([&] {
        ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
    }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    EXPECT_EQ(pieces(results.first), 1) << "the copy is not listed twice";
    ASSERT_EQ(count(results.isolated_points), 1);
    EXPECT_NEAR(results.isolated_points->svec_1->pvec.x, 0.5, 1e-12);
}

TEST_F(Relaxed, ATangentSingularPointOnTheCurveBecomesAKnownTerminator)
{
    // z = x^2 y touches z = 0 along x = 0, above on one side of y = 0 and
    // below on the other; the line y = 0 crosses there.
    const double SS[3] = {1, -1, 1}, X[3] = {-1, 0, 1}, Y[2] = {-1, 1};
    std::vector<double> vertices;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) vertices.insert(vertices.end(), {X[i], Y[j], SS[i] * Y[j]});
    const double k[] = {0, 1};
    const int um[] = {3, 3}, vm[] = {2, 2};
    node* saddle = n(GDS_create_b_surface_of_data(2, 1, 3, 2, vertices.data(), 2, 2, k, k, um, vm, false, false,
                                                  false, false, false, 3, '+', DS_temporary));
    push(saddle, plane({0, 0, 0}, z_dir), ISS_caller_whole);
    stack.top->ranges_1 = uvbox{{0, 1}, {0, 1}};
    stack.top->b = box{{-2, 2}, {-2, 2}, {-2, 2}};
    svec s1 = at(saddle, {0, 0.5, 0}), s2 = at(stack.top->surface_2, {0, 0.5, 0});
    RUN_FAILING_ON_RAISE([&] {
        ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
    }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_NEAR(results.first.start->pvec.x, 0, 1e-9);
    // The terminator at the origin with the branches along the x axis.
    ASSERT_NE(supp.terminators, nullptr);
    const ISS_supp_terminator& t = *supp.terminators;
    EXPECT_LT(std::sqrt(dot(t.point.pvec, t.point.pvec)), 1e-6);
    ASSERT_EQ(t.branch_count, 2);
    for (int i = 0; i < t.branch_count; ++i) EXPECT_NEAR(t.branches[i].pvec.y, 0, 1e-6) << i;
    EXPECT_GT(std::fabs(t.branches[0].pvec.x - t.branches[1].pvec.x), 1e-6) << "one each way";
    // The frame keeps it as a known terminator, with the flag set.
    ASSERT_NE(stack.top->given_data, nullptr);
    EXPECT_EQ(stack.top->given_data->flag, 1);
    ASSERT_NE(stack.top->given_data->known_terminators, nullptr);
    EXPECT_EQ(stack.top->given_data->known_terminators->next, nullptr);
}

TEST_F(Relaxed, ATangentCurveAlongNoParameterLineIsReportedAndLeftAlone)
{
    // z = (x + y / 2)^2 touches z = 0 along a line slanted to both
    // parameter directions.
    trough_against_ground(0.5);
    svec s1 = at(stack.top->surface_1, {0, 0, 0}), s2 = at(stack.top->surface_2, {0, 0, 0});
    report_capture reports;
    RUN_FAILING_ON_RAISE([&] {
        ISS3_pursue_relaxed_svecs(&results, &supp, nullptr, &stack, &s1, &s2, stack.top->b, true, true);
    }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    EXPECT_EQ(pieces(results.first), 0);
    EXPECT_EQ(count_of(reports, "Pvec $v found to lie on UNIDENTIFIED tangent curve"), 1);
}

// ------------------------------------------------------------ removal of what a found curve explains

TEST_F(Relaxed, ItemsWhoseMiddleLiesOnTheCurveAreRemovedAndEachFreedOnce)
{
    push(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), ISS_caller_whole);
    node* axis = line({0, 0, 0}, x_dir);
    cvec from{axis, {0, 0, 0}, 0}, to{axis, {4, 0, 0}, 4};
    auto new_cvec = [&](vector p) { return QCU_new_cvec(axis, p, NULL_DOUBLE); };
    auto segment = [&](cvec* a, cvec* b, ISS_segment* next) {
        auto* s = static_cast<ISS_segment*>(DS_alloc(int(sizeof(ISS_segment)), 2, nullptr));
        *s = ISS_segment{a, b, 0, 0, 0, next};
        return s;
    };
    // A closed piece shares one cvec between its ends.
    cvec* closed_on = new_cvec({3, 0, 0});
    cvec* closed_off = new_cvec({5, 1, 0});
    ISS_segment* list = segment(new_cvec({1, 0, 0}), new_cvec({2, 0, 0}),
                                segment(closed_off, closed_off, segment(closed_on, closed_on, nullptr)));
    report_capture reports;
    EXPECT_TRUE(ISS2_remove_pieces_on_curve(&list, &from, &to));
    EXPECT_EQ(count_of(reports, "bad <block> $node"), 0) << "the closed piece's one cvec is freed twice";
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->start, closed_off);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_FALSE(ISS2_remove_pieces_on_curve(&list, &from, &to));
    DS_free(closed_off);
    DS_free(list);

    ISS_svec_pair* points = pair_list({2, 0, 0});
    points->next = pair_list({2, 0.5, 0});
    points->next->next = pair_list({3.5, 0, 0});
    EXPECT_TRUE(ISS2_remove_pieces_on_curve(&points, &from, &to));
    ASSERT_EQ(count(points), 1);
    EXPECT_NEAR(points->svec_1->pvec.y, 0.5, 1e-12);
}

// ------------------------------------------------------------ whole searches

class RelaxedSearch : public Relaxed {
protected:
    // A bicubic bump over [-1, 1]^2: its rim at z = 0, its top z = 1.
    static node* bump()
    {
        const double x[4] = {-1, -1.0 / 3, 1.0 / 3, 1};
        const double lift = 16.0 / 9.0;
        std::vector<double> vertices;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const bool inner = i > 0 && i < 3 && j > 0 && j < 3;
                vertices.insert(vertices.end(), {x[i], x[j], inner ? lift : 0.0});
            }
        const double k[] = {0, 1};
        const int m[] = {4, 4};
        return n(GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, k, k, m, m, false, false, false,
                                              false, false, 3, '+', DS_temporary));
    }
    // A whole search of the B-surface (ranged over its natural box) against
    // the plane in the box: phase 2 and then, when it leaves the search
    // open, phase 3. Skips on a failure of the routines named.
    void search(bool* phase2_complete, node* b_surface, node* other, box b)
    {
        push(b_surface, other, ISS_caller_whole);
        stack.top->ranges_1 = uvbox{{0, 1}, {0, 1}};
        stack.top->b = b;
        ISS_special_outcome outcome{};
        RUN_FAILING_ON_RAISE([&] {
            *phase2_complete = ISS__phase2(&results, &supp, &outcome, &stack, &given, b_surface, other);
            if (!*phase2_complete) {
                phase2_pieces = pieces(results.first);
                ISS_phase3(&results, &supp, &stack, &given, b_surface, other);
            }
        }, "ISS3_range_exit_stops", "ISS1__discontinuity_terminators");
    }
    ISS_given_data given{0, 4, nullptr, nullptr};
    int phase2_pieces = -1;
};

TEST_F(RelaxedSearch, ABumpCutAtHalfItsHeightIsFoundByTheTreeAsOneClosedLoop)
{
    bool complete = true;
    search(&complete, bump(), plane({0, 0, 0.5}, z_dir), box{{-2, 2}, {-2, 2}, {-1, 2}});
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(complete) << "no boundary data: phase 2 cannot rule out a loop";
    EXPECT_EQ(phase2_pieces, 0);
    EXPECT_EQ(results.code, ISS_code_curves);
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_EQ(results.isolated_points, nullptr);
    cvec* start = results.first.start;
    cvec* end = results.first.end;
    const vector gap = start->pvec - end->pvec;
    EXPECT_LT(std::sqrt(dot(gap, gap)), 1e-6) << "a closed loop";
    EXPECT_NEAR(start->pvec.z, 0.5, 1e-6);
    cvec middle{};
    ASSERT_NE(QCU_mid_cvec(&middle, start, end, 0), 4);
    EXPECT_NEAR(middle.pvec.z, 0.5, 1e-6);
}

TEST_F(RelaxedSearch, ATroughTouchingTheGroundAlongAConstantULineGivesThatLineOnce)
{
    bool complete = true;
    search(&complete, trough(0), plane({0, 0, 0}, z_dir), box{{-2, 2}, {-2, 2}, {-2, 2}});
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(complete);
    ASSERT_EQ(pieces(results.first), 1) << "the duplicate check keeps later finds of the line out";
    const ISS_segment& piece = results.first;
    EXPECT_TRUE(piece.check_duplicates);
    EXPECT_NEAR(piece.start->pvec.x, 0, 1e-6);
    EXPECT_NEAR(piece.end->pvec.x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(piece.end->pvec.y - piece.start->pvec.y), 2, 1e-6);
    for (const ISS_svec_pair* p = results.isolated_points; p != nullptr; p = p->next)
        EXPECT_GT(std::fabs(p->svec_1->pvec.x), 1e-6) << "no isolated point on the line";
}

}  // namespace
