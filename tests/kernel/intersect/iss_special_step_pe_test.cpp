// The boundaries of a PE surface against another surface: where the
// intersection reaches the edge of the PE surface's square it becomes a
// given pair; touching points are isolated points, every one of them kept.
#include "tests/kernel/geometry/pe_surface_fixture.h"
#include "tests/kernel/intersect/iss_special_fixture.h"

namespace {

using PeBoundaries = SpecialPairs;

// The evaluator surface (u, v, u): the plane z = x over the unit square.
node* incline() { return reinterpret_cast<node*>(foreign_surface("ZEL/incline")); }

TEST_F(PeBoundaries, EveryTouchingPointIsKept)
{
    // The plane y = 0 with its normal along +y lies against boundary 0 of
    // the square and opens away from it: each touch there is an isolated
    // point. Points listed before and each later touch all stay listed.
    node* p = incline();
    node* a = plane({0, 0, 0}, y_dir);
    start(a, p);
    node* l = line({0, 0, 0}, {1, 0, 1});
    svec* earlier_a = QCU_new_svec(a, {5, 0, 5}, NULL_DOUBLE, NULL_DOUBLE);
    svec* earlier_p = QCU_new_svec(p, {5, 0, 5}, NULL_DOUBLE, NULL_DOUBLE);
    int side = 4;
    lists.isolated_points = ISS_make_svec_pair_list(&stack, 1, &earlier_a, &earlier_p, &side);
    for (double t : {0.25, 0.75}) {
        SCOPED_TRACE(t);
        svec on_a = at(a, {t, 0, t});
        svec on_p = at(p, {t, 0, t});
        on_p.u = t;
        on_p.v = 0.0;
        cvec hit{};
        QCU_set_cvec(&hit, l, {t, 0, t}, t);
        int direction = -1;
        bool kept = true;
        ASSERT_EQ(raised_by([&] {
                      kept = ISS_classify_touch_point(&lists, &direction, &stack, &on_a, &on_p, &hit, true, 0.0, p,
                                                      true);
                  }),
                  "");
        EXPECT_FALSE(kept) << "a touch opening away from the square is no given pair";
    }
    ASSERT_EQ(count(lists.isolated_points), 3);
    const ISS_svec_pair* pair = lists.isolated_points;
    EXPECT_TRUE(near(pair->svec_1->pvec, {5, 0, 5}));
    EXPECT_TRUE(near(pair->next->svec_1->pvec, {0.25, 0, 0.25}));
    EXPECT_TRUE(near(pair->next->next->svec_1->pvec, {0.75, 0, 0.75}));
    EXPECT_EQ(pair->next->side, 4);
}

TEST_F(PeBoundaries, TouchesThatMayEnterTheSquareAreGivenPairs)
{
    struct touch_case {
        const char* name;
        vector normal;  // of the plane A through the point, against the square's inward +y
        bool kind_0;
        bool kept;
    };
    const touch_case cases[] = {
        {"front touch, normal into the square", {0, -1, 0}, true, true},
        {"front touch, normal out of the square", {0, 1, 0}, true, false},
        {"back touch, normal out of the square", {0, 1, 0}, false, true},
        {"back touch, normal into the square", {0, -1, 0}, false, false},
        {"normal across the boundary's cross direction", {0, 0, 1}, true, true},
    };
    node* p = incline();
    node* l = line({0, 0, 0}, {1, 0, 1});
    for (const touch_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* a = plane({0.5, 0, 0.5}, c.normal);
        start(a, p);
        svec on_a = at(a, {0.5, 0, 0.5});
        svec on_p = at(p, {0.5, 0, 0.5});
        cvec hit{};
        QCU_set_cvec(&hit, l, {0.5, 0, 0.5}, 0.5);
        int direction = -1;
        bool kept = !c.kept;
        ASSERT_EQ(raised_by([&] {
                      kept = ISS_classify_touch_point(&lists, &direction, &stack, &on_a, &on_p, &hit, true, 0.0, p,
                                                      c.kind_0);
                  }),
                  "");
        EXPECT_EQ(kept, c.kept);
        if (c.kept) {
            EXPECT_EQ(direction, 2);
            EXPECT_EQ(lists.isolated_points, nullptr);
        } else {
            EXPECT_EQ(count(lists.isolated_points), 1);
        }
    }
}

TEST_F(PeBoundaries, OnlyAnEvaluatorSurfaceHasBoundariesToTest)
{
    node* a = plane({0, 0, 0}, x_dir);
    node* p = plane({0, 0, 0}, z_dir);
    start(a, p);
    ISS_given_data given{0, 4, nullptr, nullptr};
    ISS_corner_buffer corners{};
    report_capture reports;
    EXPECT_NE(raised_by([&] { ISS__test_boundaries(&lists, &given, &corners, &stack, a, p, null_box, NULL_DOUBLE, false); }),
              "");
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "BAD type $node");
    EXPECT_EQ(reports.all()[0].routine, "ISS__test_boundaries");
    EXPECT_EQ(reports.all()[0].error_class, ERR_severe);
    EXPECT_EQ(corners.count, 0);
}

TEST_F(PeBoundaries, CrossingPlaneOnTheBoundaries)
{
    // The plane x = 0.5 cuts boundaries 0 and 2 of the square across. A
    // boundary whose curve cannot be made leaves its start corner in the
    // corner buffer instead.
    node* p = incline();
    node* a = plane({0.5, 0, 0}, x_dir);
    start(a, p);
    ISS_given_data given{0, 4, nullptr, nullptr};
    ISS_corner_buffer corners{};
    RUN_FAILING_ON_RAISE(
        [&] { ISS__test_boundaries(&lists, &given, &corners, &stack, a, p, null_box, NULL_DOUBLE, false); },
        "ICS__general");
    int pairs = 0;
    for (const ISS_given_pair* g = given.given_pairs; g != nullptr; g = g->next) {
        ++pairs;
        EXPECT_NEAR(g->svec_1->pvec.x, 0.5, 1e-9);
        EXPECT_EQ(g->svec_2->surface, p);
        EXPECT_TRUE(g->direction == 0 || g->direction == 1);
    }
    EXPECT_EQ(lists.isolated_points, nullptr);
    const vector square[4] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}};
    if (corners.count == 4) {
        // No boundary curve of this evaluator surface could be made.
        EXPECT_EQ(pairs, 0);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(corners.points[i], square[i])) << "corner " << i;
    } else {
        EXPECT_EQ(corners.count, 0);
        EXPECT_EQ(pairs, 2);
    }
}

}  // namespace
