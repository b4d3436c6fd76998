// The whole-box road of the general method and the shaking of its tree:
// how the working box is widened and cut to the size box, the pair of unit
// cylinders about z and x that meet in two terminators, shaking that stops
// on a done tree or after 14 fruitless starts, the start points and
// control svecs of leaves, what counts as explained, and the march
// recovery's own frame.
#include "kernel/intersect/coi.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>

namespace {

// Runs the whole-box search and its single steps on frames that the tests push themselves: SetUp
// makes only the two planes, since some tests need other surfaces and some push no frame. To run a
// search, a test pushes the surfaces, gives the top frame the same box that it passes on, and
// reads the outcome from the lists, the segment or the general data. The tests of single steps
// build a context, a leaf or a small tree by hand instead.
class IssGeneralSearch : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        floor = plane(origin, z_dir);
        wall = plane(origin, y_dir);
    }

    static ISS_svec_pair* pair_at(node* s1, node* s2, vector p)
    {
        // Only positions are given, with null parameters. next stays as allocated until a test
        // chains a second point to it.
        auto* pair = static_cast<ISS_svec_pair*>(DS_alloc(int(sizeof(ISS_svec_pair)), 2, nullptr));
        pair->svec_1 = QCU_new_svec(s1, p, NULL_DOUBLE, NULL_DOUBLE);
        pair->svec_2 = QCU_new_svec(s2, p, NULL_DOUBLE, NULL_DOUBLE);
        return pair;
    }

    // Measures the low side only, with growth counted as positive; the high side is compared on
    // its own.
    static double widened_by(const interval& after, const interval& before) { return before.low - after.low; }

    node* floor = nullptr;
    node* wall = nullptr;
};

TEST_F(IssGeneralSearch, FlatBoxesWiden)
{
    const double linear = RES_linear();
    const double size = RES_size();
    ISS_given_data kind_1{0, 1, nullptr, nullptr};
    // The margin is carried from x to y to z and falls to the width of the flat direction once
    // that is reached. Flat in y with a width of 0.5 * linear and margin 1: x opens by 1, y by 0.5
    // * linear, and z by that same 0.5 * linear. Flat in x, the reduced margin holds for all
    // three. Kind 1 starts from the modelling size instead of the margin, but a flat z of width 0
    // still opens by 0.
    const struct {
        const char* name;
        box call;
        double margin;
        const ISS_given_data* given;
        double by_x, by_y, by_z;
    } cases[] = {
        {"flat in x: nothing opens wider than the flat width", {{0, 0.25 * linear}, {0, 4}, {0, 2}}, 3.0, nullptr,
         0.25 * linear, 0.25 * linear, 0.25 * linear},
        {"flat in z: x and y by the margin, z by its width", {{0, 4}, {0, 2}, {1, 1}}, 1.0, nullptr, 1.0, 1.0, 0.0},
        {"flat in y: the margin falls at y and carries on", {{0, 4}, {1, 1 + 0.5 * linear}, {0, 2}}, 1.0, nullptr, 1.0,
         0.5 * linear, 0.5 * linear},
        {"kind 1, flat in z: x and y open to the modelling size", {{0, 4}, {0, 2}, {1, 1}}, 1.0, &kind_1, size, size,
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box working = c.call;
        ISS_G_widen_flat_box(&working, c.call, c.margin, c.given, linear);
        // The bound scales with the modelling size, because in the last row the sides themselves
        // are of that size.
        EXPECT_NEAR(widened_by(working.x, c.call.x), c.by_x, 1e-15 * size);
        EXPECT_NEAR(widened_by(working.y, c.call.y), c.by_y, 1e-15 * size);
        EXPECT_NEAR(widened_by(working.z, c.call.z), c.by_z, 1e-15 * size);
        EXPECT_NEAR(working.x.high - c.call.x.high, c.by_x, 1e-15 * size) << "both sides alike";
    }
}

TEST_F(IssGeneralSearch, BoxesGrowBy20ResolutionsAndStopAtTheSizeBox)
{
    const double linear = RES_linear();
    const box size = RES_size_box();
    const double half = size.x.high;
    // The low x, at twice the size, is cut to -half; the high x goes from 0 to 20 * linear and the
    // low y from -1 to -1 - 20 * linear. Sides that are cut take the limit exactly, so those are
    // compared without tolerance.
    box wide{{-2 * half, 0}, {-1, 1}, {0, 2 * half}};
    ISS_G_grow_to_size_box(&wide, linear);
    EXPECT_EQ(wide.x.low, -half);
    EXPECT_DOUBLE_EQ(wide.x.high, 20 * linear);
    EXPECT_DOUBLE_EQ(wide.y.low, -1 - 20 * linear);
    EXPECT_EQ(wide.z.high, half);
    box at_edge{{-half, half}, {-1, 1}, {-1, 1}};
    ISS_G_grow_to_size_box(&at_edge, linear);
    EXPECT_EQ(at_edge.x.low, -half) << "beyond the size box by 20 resolutions: cut back";
    EXPECT_EQ(at_edge.x.high, half);
}

TEST_F(IssGeneralSearch, TwoCylindersMeetInTwoTerminators)
{
    // x * x + y * y = 1 and y * y + z * z = 1 give x = z or x = -z, two ellipses that cross at (0,
    // 1, 0) and (0, -1, 0). Cut at these two terminators they make the four pieces expected below.
    node* about_z = cylinder(origin, z_dir, 1);
    node* about_x = cylinder(origin, x_dir, 1);
    const box b{{-2, 2}, {-2, 2}, {-2, 2}};
    ISS_segment found{};
    push(about_z, about_x, ISS_caller_whole, &found);
    // push takes no box, so the frame's box is set here, before the search, to the one that
    // ISS__general is given.
    stack.top->b = b;
    ISS_lists lists{};
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__general(&lists, &stack, about_z, about_x, b, nullptr, DS_temporary); },
                   "ISS__pursue_relaxed_svecs", "ISS_G_complete_curve", "ISS__may_salvage", "ISS__make_and_add_x",
                   "ISS__mar_recovery", "ISS__unite_charts");
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_EQ(pieces(found), 4);
    for (const ISS_segment* p = &found; p != nullptr; p = p->next) {
        EXPECT_EQ(p->start_at_terminator, 1);
        EXPECT_EQ(p->end_at_terminator, 1);
        // Either terminator will do for an end, so the check does not depend on which way a piece
        // runs.
        for (const cvec* end : {p->start, p->end})
            EXPECT_LT(std::min(gap(end->pvec, {0, 1, 0}), gap(end->pvec, {0, -1, 0})), 1e-6);
        for (const ISS_segment* q = p->next; q != nullptr; q = q->next) {
            cvec mid{};
            const vector m = 0.5 * (q->start->pvec + q->end->pvec);
            EXPECT_FALSE(gap(m, {0, 0, 0}) > 0.5 && COI_pvec_cvecs(&mid, m, p->start, p->end, NULL_DOUBLE) &&
                         COI_pvec_cvecs(&mid, 0.5 * (p->start->pvec + p->end->pvec), q->start, q->end, NULL_DOUBLE))
                << "no two pieces coincide";
        }
    }
}

TEST_F(IssGeneralSearch, KnownPointsAllTracedEndTheRoad)
{
    node* about_z = cylinder(origin, z_dir, 1);
    node* about_x = cylinder(origin, x_dir, 1);
    const box b{{-2, 2}, {-2, 2}, {-2, 2}};
    ISS_segment found{};
    push(about_z, about_x, ISS_caller_whole, &found);
    stack.top->b = b;
    ISS_lists lists{};
    lists.terminator_points = pair_at(about_z, about_x, {0, 1, 0});
    lists.terminator_points->next = pair_at(about_z, about_x, {0, -1, 0});
    // Each terminator comes with its four branches, as the two-cylinder
    // handler gives them: points a short way along the ellipses x = +-z
    // through it.
    const auto branches = [&](double y) {
        auto* h = static_cast<hvec*>(DS_alloc(int(4 * sizeof(hvec)), 2, nullptr));
        const double t = 0.05;
        int k = 0;
        for (double sx : {1.0, -1.0})
            for (double sz : {1.0, -1.0}) {
                // With t = 0.05 and y = 1 the points are (+-0.05, about 0.99875, +-0.05). The
                // squares 0.0025 and 0.9975 add up to 1 in x and y as well as in y and z, so the
                // points lie on both cylinders.
                const vector p{sx * t, y * std::sqrt(1 - t * t), sz * t};
                ISS_svec_pair* at = pair_at(about_z, about_x, p);
                ISS__hvec_from_svecs(&h[k++], at->svec_1, at->svec_2);
            }
        return h;
    };
    // second is built before first, which holds its address. Both use the very svecs of the listed
    // terminator points, so known terminators and listed points coincide exactly.
    ISS_terminator second{lists.terminator_points->next->svec_1, lists.terminator_points->next->svec_2,
                          branches(-1), 4, nullptr};
    ISS_terminator first{lists.terminator_points->svec_1, lists.terminator_points->svec_2, branches(1), 4, &second};
    ISS_given_data given{0, 3, &first, nullptr};
    int code = -1;
    // Only tracing is reached: no wall is scanned and no tree built.
    ASSERT_EQ(raised_by([&] { code = ISS__general(&lists, &stack, about_z, about_x, b, &given, DS_temporary); }), "");
    EXPECT_EQ(code, ISS_code_curves);
    int curves = 0;
    // The bound of 100 ends the walk even if the chain ran in a circle.
    for (node* c = lists.result_curves; c != nullptr && curves < 100; c = ISS__next_curve(c)) ++curves;
    // There are eight branches, and a curve uses up one at either end, which leaves four curves.
    EXPECT_EQ(curves, 4) << "one curve along each branch, between the two terminators";
}

TEST_F(IssGeneralSearch, KnownTerminatorsStoredForTheKnownPointsAddNothingToThePursuitPass)
{
    // The floor and the wall meet in the x axis, which runs out of the box:
    // the trace through the known point ends at the box and fails. The
    // known terminator there was stored with the known points, so the
    // general search takes no kept sum from it and, with no given pairs,
    // runs no pursuit pass: its branch along N1 x N2 = -x is left to the
    // later passes, which pursue only terminators with a branch against
    // that direction.
    const box b{{-1, 1}, {-1, 1}, {-1, 1}};
    ISS_segment found{};
    push(floor, wall, ISS_caller_whole, &found);
    stack.top->b = b;
    ISS_lists lists{};
    lists.terminator_points = pair_at(floor, wall, {0, 0, 0});
    auto* branch = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
    ISS_svec_pair* along = pair_at(floor, wall, {-0.1, 0, 0});
    ISS__hvec_from_svecs(branch, along->svec_1, along->svec_2);
    ISS_terminator known{lists.terminator_points->svec_1, lists.terminator_points->svec_2, branch, 1, nullptr};
    ISS_given_data given{0, 3, &known, nullptr};
    ISS_G_context context;
    ISS_G_init_context(&context, &lists, floor, wall, b, &given, DS_temporary, &stack);
    ISS_supp_data general{nullptr, nullptr, floor, wall};
    // The search step is called directly with a general of the test's own, so that its terminators
    // can be read before they are released.
    ASSERT_EQ(raised_by([&] { ISS_G_search_box(&general, &context, &stack, b); }), "");
    const ISS_supp_terminator* at_origin = nullptr;
    // Found by position, so the check does not depend on where in the list the terminator stands.
    for (const ISS_supp_terminator* t = general.terminators; t != nullptr; t = t->next)
        if (gap(t->point.pvec, {0, 0, 0}) < 1e-9) at_origin = t;
    ASSERT_NE(at_origin, nullptr);
    ASSERT_EQ(at_origin->branch_count, 1);
    EXPECT_EQ(at_origin->states[0], ISS_branch_leaving);
    EXPECT_EQ(at_origin->analysed, 0);
    // at_origin must not be read after this, since release drops the terminators of general.
    ISS_G_release(&general, &context);
}

TEST_F(IssGeneralSearch, ShakingStopsOnADoneTreeAndAfterFourteenFruitlessStarts)
{
    push(floor, wall, ISS_caller_whole);
    ISS_lists lists{};
    ISS_G_context context{};
    const box b{{-1, 1}, {-1, 1}, {-1, 1}};
    ISS_G_init_context(&context, &lists, floor, wall, b, nullptr, DS_temporary, &stack);
    ISS_supp_data general{nullptr, nullptr, floor, wall};
    ISS_G_use_local_tree(&context);
    EXPECT_EQ(raised_by([&] { ISS_G_shake_the_tree(&general, &context, &stack, context.tree); }), "")
        << "the local one-leaf tree is done: no leaf is taken, nothing relaxed";
    EXPECT_EQ(context.check_closure, 0);
    EXPECT_EQ(context.one_way, 0);

    // A root with two leaves that are not done. Leaves are there to be taken, so when the next
    // call returns quietly it is the count of fruitless starts that stopped it.
    ISS_G_tree_node leaves[2]{};
    ISS_G_tree_node root{};
    root.index = 2;
    root.children[0] = &leaves[0];
    root.children[1] = &leaves[1];
    root.b = b;
    root.parms = {null_interval, null_interval};
    for (int k = 0; k < 2; ++k) {
        leaves[k].parent = &root;
        // A leaf records its place among the root's children, 0 or 1, next to the link back to the
        // root.
        leaves[k].index = k;
        leaves[k].b = b;
    }
    context.fruitless_starts = 14;
    EXPECT_EQ(raised_by([&] { ISS_G_shake_the_tree(&general, &context, &stack, &root); }), "")
        << "14 fruitless starts: no further leaf is taken";
    // One below the limit, so this run gets past the count and may take a leaf.
    context.fruitless_starts = 13;
    RUN_FAILING_ON_RAISE([&] { ISS_G_shake_the_tree(&general, &context, &stack, &root); }, "ISS__pursue_relaxed_svecs",
                   "ISS__make_and_add_x");
}

TEST_F(IssGeneralSearch, WhatExplainsAPoint)
{
    ISS_lists lists{};
    // The three lists hold things far apart, so a point can be explained by one of them at most.
    // (0, 1, 1) is about 1.41 from the line and about 4.12 from either listed point, far beyond
    // the tolerance.
    lists.result_curves = line({0, 0, 0}, x_dir);
    lists.isolated_points = pair_at(floor, wall, {0, 5, 0});
    lists.terminator_points = pair_at(floor, wall, {0, 0, 5});
    const double linear = RES_linear();
    const struct {
        const char* name;
        vector p;
        bool explained;
    } cases[] = {
        {"on a result curve", {3, 0, 0}, true},
        {"at an isolated point", {0, 5, 0.5 * linear}, true},
        {"at a terminator point", {0, 0, 5}, true},
        {"nowhere", {0, 1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ISS_G_point_explained(&lists, c.p, linear), c.explained) << c.name;
}

TEST_F(IssGeneralSearch, LeafStartPointsAndControlSvecs)
{
    push(floor, wall, ISS_caller_whole);
    ISS_lists lists{};
    ISS_G_context context{};
    const box b{{0, 2}, {-1, 1}, {4, 6}};
    ISS_G_init_context(&context, &lists, floor, wall, b, nullptr, DS_temporary, &stack);
    // The centre of the box is (1, 0, 5), which lies 5 above the floor: a start point need not be
    // on either surface.
    vector start{};
    ISS_G_leaf_start_point(&start, b, &context);
    EXPECT_EQ(start.x, 1) << "two planes have a field everywhere: the centre";
    EXPECT_EQ(start.y, 0);
    EXPECT_EQ(start.z, 5);

    // Control svecs are taken on this surface, so it has to be set before the first call below.
    context.control_surface = floor;
    ISS_G_tree_node leaf{};
    leaf.index = 2;
    leaf.b = b;
    leaf.parms = {{0, 2}, {-1, 1}};
    report_capture reports;
    // Choice 0 is the middle of the leaf's parameter ranges, (1, 0). Choices 1 to 4 are its
    // corners, with u low for 1 and 2, u high for 3 and 4, and v low before v high in both pairs.
    // Choice 5 makes nothing and gives the single report counted at the end.
    const struct {
        int choice;
        bool made;
        double u, v;
    } cases[] = {{0, true, 1, 0}, {1, true, 0, -1}, {2, true, 0, 1}, {3, true, 2, -1}, {4, true, 2, 1}, {5, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        svec s{};
        ASSERT_EQ(get_control_svec(&s, &leaf, &context, c.choice) != 0, c.made);
        if (!c.made) continue;
        EXPECT_EQ(s.u, c.u);
        EXPECT_EQ(s.v, c.v);
        // The point follows from the parameters on the floor; the leaf's box, with z from 4 to 6,
        // does not move it.
        EXPECT_EQ(s.pvec.z, 0) << "a point of the control surface";
    }
    EXPECT_EQ(count_of(reports, "Function not implemented for this choice"), 1);
}

TEST_F(IssGeneralSearch, MarchRecoveryRunsInAFrameOfItsOwn)
{
    node* ball = sphere(origin, 1);
    hvec start = GDS_bare_hvec({1, 0, 0});
    // The curve has a start hvec at (1, 0, 0) and an open end. This test pushes no frame for it,
    // so the recovery has to provide one.
    INTERSECTION_s* curve = GDS_create_intersection(floor, ball, 'L', &start, '_', nullptr, DS_temporary);
    // The query fills five totals, of which only the count is used here.
    auto blocks_in_use = [] {
        long long bytes = 0, count = 0, free_chunks = 0, free_bytes = 0, total = 0;
        DS__SA_memory_usage(&bytes, &count, &free_chunks, &free_bytes, &total);
        return count;
    };
    // Read after the curve has been made, so that the curve's own memory is in both readings.
    const long long before = blocks_in_use();
    // The raise is caught rather than let through, so that the count can be compared after a
    // failure too.
    const std::string raised = raised_by([&] { ISS_recover_intersection_march(curve, DS_temporary); });
    EXPECT_EQ(blocks_in_use(), before) << "no frame is left allocated, whatever the recovery answered";
    // A failure in this one function is told apart with its own message and ends the test; the
    // next line then demands that nothing at all was raised.
    ASSERT_FALSE(raised == "ISS__mar_recovery") << "the call failed in " << raised;
    EXPECT_EQ(raised, "");
}

}  // namespace
