// Phase 3 of the phased method: the road each request kind takes, the
// choice of the surface whose parameter space carries the tree, the
// building of the parameter tree and the marking of the leaves that found
// curves and points explain.
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

class Phase3 : public IntersectorFrame {
protected:
    void TearDown() override
    {
        ISS3_free_tree(tree);
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // A quarter of a cylinder of radius r about z as a rational B-surface:
    // u along the arc, v for z from 0 to 1. Its smallest radius of
    // curvature is r.
    static node* cylinder_patch(double r)
    {
        const double h = std::sqrt(0.5);
        const double arc[3][3] = {{r, 0, 1}, {r, r, h}, {0, r, 1}};
        std::vector<double> vertices;
        for (const auto& c : arc)
            for (double z : {0.0, 1.0}) vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
        const double uk[] = {0, 1}, vk[] = {0, 1};
        const int um[] = {3, 3}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(2, 1, 3, 2, vertices.data(), 2, 2, uk, vk, um, vm, false, false, false,
                                              false, true, 4, '+', DS_temporary));
    }
    // The unit circle about z swept along z.
    static node* swept_circle() { return n(GDS_create_swept_surf(circle({0, 0, 0}, z_dir, 1), z_dir, '+', DS_temporary)); }
    static node* offset(node* base) { return n(GDS_create_offset_surf(base, 0.1, '+', DS_temporary)); }

    void set_ranges(bool first, bool second)
    {
        const uvbox r{{0, 1}, {0, 1}};
        if (first) stack.top->ranges_1 = r;
        if (second) stack.top->ranges_2 = r;
    }

    // Four leaves side by side in u over [0, 4] x [0, 1]; leaves[i] covers
    // [i, i + 1].
    ISS3_tree_node* row_of_four(ISS3_tree_node* leaves[4])
    {
        for (int i = 0; i < 4; ++i) leaves[i] = tree_leaf(i, i + 1, 0, 1);
        return tree_join(tree_join(leaves[0], leaves[1]), tree_join(leaves[2], leaves[3]));
    }

    ISS_results results{{}, nullptr, nullptr, nullptr, ISS_code_failure};
    ISS_supp_data supp{};
    ISS_given_data given{0, 4, nullptr, nullptr};
    ISS3_tree_node* tree = nullptr;
};

// ------------------------------------------------------------ the control surface

TEST_F(Phase3, ControlRankFollowsTheSurfaceKindAndAnOffsetsBase)
{
    node* b = b_surface();
    node* swept = swept_circle();
    const struct {
        node* surface;
        int rank;
    } rows[] = {
        {b, 30},           {offset(b), 29},   {swept, 10},       {offset(swept), 11},
        {plane({0, 0, 0}, z_dir), 0},          {offset(plane({0, 0, 0}, z_dir)), 0},
        {blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 1), -10},
        {nullptr, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(ISS3_control_surface_rank(row.surface), row.rank);
}

TEST_F(Phase3, TheHigherRankedOfTwoRangedSurfacesCarriesTheTree)
{
    node* b = b_surface();
    node* swept = swept_circle();
    for (const bool b_first : {true, false}) {
        node* s1 = b_first ? b : swept;
        node* s2 = b_first ? swept : b;
        push(s1, s2, ISS_caller_whole);
        set_ranges(true, true);
        EXPECT_EQ(ISS3_choose_control_surface(&stack, s1, s2), b) << b_first;
        ISS_clear_stack(&stack);
    }
}

TEST_F(Phase3, EqualRanksChooseTheSmallerScaleAndSurfaceTwoOnATie)
{
    node* narrow = cylinder_patch(1);
    node* wide = cylinder_patch(3);
    for (const bool narrow_first : {true, false}) {
        node* s1 = narrow_first ? narrow : wide;
        node* s2 = narrow_first ? wide : narrow;
        push(s1, s2, ISS_caller_whole);
        set_ranges(true, true);
        EXPECT_EQ(ISS3_choose_control_surface(&stack, s1, s2), narrow) << narrow_first;
        ISS_clear_stack(&stack);
    }
    node* other = cylinder_patch(1);
    push(narrow, other, ISS_caller_whole);
    set_ranges(true, true);
    EXPECT_EQ(ISS3_choose_control_surface(&stack, narrow, other), other);
}

TEST_F(Phase3, ABlendedEdgeAloneRangedWarnsAndCarriesNoTree)
{
    node* p = plane({0, 0, 3}, z_dir);
    node* blend = blended_edge(plane({0, 0, 0}, z_dir), plane({0, 0, 0}, y_dir), 1);
    push(p, blend, ISS_caller_whole);
    set_ranges(false, true);
    report_capture reports;
    EXPECT_EQ(ISS3_choose_control_surface(&stack, p, blend), nullptr);
    EXPECT_EQ(count_of(reports, "Should not have blended edge as control sf, give up on tree build"), 1);
}

TEST_F(Phase3, APlaneAndACylinderBuildNoTreeAndOnlyPursueTerminators)
{
    node* p = plane({0, 0, 0}, z_dir);
    node* c = cylinder({0, 0, 0}, x_dir, 1);
    push(p, c, ISS_caller_whole);
    EXPECT_EQ(ISS3_choose_control_surface(&stack, p, c), nullptr);
    bool answer = true;
    ASSERT_EQ(raised_by([&] { answer = ISS_phase3(&results, &supp, &stack, &given, p, c); }), "");
    EXPECT_FALSE(answer);
    EXPECT_EQ(stack.top->phase, 3);
    EXPECT_EQ(results.code, ISS_code_none);

    // A terminator known goes to the terminator pursuit.
    hvec h{};
    ISS_supp_terminator t{h, 0, nullptr, 0, nullptr, nullptr};
    supp.terminators = &t;
    RUN_FAILING_ON_RAISE([&] { ISS_phase3(&results, &supp, &stack, &given, p, c); }, "ISS3_pursue_terminator");
    EXPECT_EQ(results.code, ISS_code_none);
}

TEST_F(Phase3, EachRequestKindTakesItsRoad)
{
    node* p = plane({0, 0, 0}, z_dir);
    node* c = cylinder({0, 0, 0}, x_dir, 1);
    hvec h{};
    ISS_supp_terminator t{h, 0, nullptr, 0, nullptr, nullptr};
    const struct {
        int caller;
        bool terminator;
        const char* road;
    } rows[] = {
        {ISS_caller_at_pvec, false, "ISS__phase3_at_pvec"},
        {ISS_caller_between_pvecs, false, "ISS__phase3_between_pvecs"},
        {ISS_caller_between_svecs, false, "ISS__phase3_between_pvecs"},
        {ISS_caller_between_svecs, true, "ISS__phase3_curve_chain"},
    };
    for (const auto& row : rows) {
        push(p, c, row.caller);
        supp.terminators = row.terminator ? &t : nullptr;
        bool answer = false;
        const std::string raised = raised_by([&] { answer = ISS_phase3(&results, &supp, &stack, &given, p, c); });
        EXPECT_EQ(stack.top->phase, 3);
        // These frames carry no given points: the road taken refuses them
        // with a severe report under its own name.
        EXPECT_EQ(raised, std::string("class 1 ") + row.road);
        ISS_clear_stack(&stack);
    }
}

// ------------------------------------------------------------ the parameter tree

// A scripted leaf evaluation: answers by the depth from a table, records
// the boxes asked about and sets the aspect ratio and relaxed state given.
struct script {
    std::vector<int> answer_at_depth;
    double aspect = 1.0;
    int relaxed = ISS3_no_relaxed_point;
    std::vector<std::vector<double>> boxes{};
};
script* current_script = nullptr;

int scripted(box* model, ISS_stack*, node*, double u0, double u1, double v0, double v1, int depth,
             ISS3_tree_context* context)
{
    *model = box{{u0, u1}, {v0, v1}, {0, 0}};
    current_script->boxes.push_back({u0, u1, v0, v1});
    context->aspect = current_script->aspect;
    context->relaxed = current_script->relaxed;
    const auto& a = current_script->answer_at_depth;
    return depth < int(a.size()) ? a[depth] : 2;
}

// The scripted evaluation, leaving the pair given in the builder's buffers.
svec* seeded_pair[2];
int seeding(box* model, ISS_stack* st, node* control, double u0, double u1, double v0, double v1, int depth,
            ISS3_tree_context* c)
{
    *c->control_svec = *seeded_pair[0];
    *c->other_svec = *seeded_pair[1];
    return scripted(model, st, control, u0, u1, v0, v1, depth, c);
}

class Phase3Tree : public Phase3 {
protected:
    void SetUp() override
    {
        Phase3::SetUp();
        surface = b_surface();
        push(surface, plane({0, 0, 1}, x_dir), ISS_caller_whole);
        context.other_surface = stack.top->surface_2;
        context.relaxed = ISS3_no_relaxed_point;
        context.aspect = 1.0;
        QSU_init_region(&context.region);
        current_script = &s;
    }
    void TearDown() override
    {
        QSU_free_region(&context.region);
        current_script = nullptr;
        Phase3::TearDown();
    }
    ISS3_tree_node* build(interval u, interval v)
    {
        return ISS3_parm_tree_build(&stack, surface, u, v, scripted, &context);
    }
    node* surface = nullptr;
    ISS3_tree_context context{};
    script s;
};

TEST_F(Phase3Tree, SplitDirectionFollowsTheAspectRatioBeforeTheAlternation)
{
    // Split once at the root, leaves below; the root's box is [0, 3] x [0, 1].
    const struct {
        double aspect;
        bool halves_in_u;
    } rows[] = {{1.0, true}, {3.0, true}, {0.2, false}};
    for (const auto& row : rows) {
        s = script{{1, 0}, row.aspect};
        tree = build({0, 3}, {0, 1});
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->first_child, nullptr);
        const ISS3_tree_node* low = tree->first_child;
        const ISS3_tree_node* high = tree->second_child;
        if (row.halves_in_u) {
            EXPECT_EQ(low->u_low, 0);
            EXPECT_EQ(low->u_high, high->u_low);
            EXPECT_EQ(low->v_high, 1);
        } else {
            EXPECT_EQ(low->v_low, 0);
            EXPECT_EQ(low->v_high, high->v_low);
            EXPECT_EQ(low->u_high, 3);
        }
        EXPECT_EQ(low->parent, tree);
        EXPECT_EQ(high->child_index, 1);
        EXPECT_EQ(tree->child_index, 2);
        ISS3_free_tree(tree);
        tree = nullptr;
    }
    // Between the limits the directions alternate: u at the root, then v.
    s = script{{1, 1, 0}, 1.0};
    tree = build({0, 3}, {0, 1});
    ASSERT_NE(tree, nullptr);
    const ISS3_tree_node* child = tree->first_child;
    const ISS3_tree_node* grand = child->first_child;
    ASSERT_NE(grand, nullptr);
    EXPECT_LT(child->u_high, 3);
    EXPECT_EQ(child->v_high, 1);
    EXPECT_EQ(grand->u_high, child->u_high);
    EXPECT_LT(grand->v_high, 1);
}

TEST_F(Phase3Tree, NothingKeptMakesNoTreeAndNodesAreOneDeeperThanTheirCall)
{
    s = script{{2}};
    EXPECT_EQ(build({0, 3}, {0, 1}), nullptr);

    s = script{{1, 0}};
    tree = build({0, 3}, {0, 1});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->first_child->first_child, nullptr);
    EXPECT_EQ(tree->first_child->depth, 2);
    EXPECT_EQ(tree->depth, 1);
}

// The lower half of the root's split answers a kind no evaluator gives.
int bad_lower(box* model, ISS_stack* stack, node* control, double u0, double u1, double v0, double v1, int depth,
              ISS3_tree_context* context)
{
    if (depth == 1 && u0 == 0) return 9;
    return scripted(model, stack, control, u0, u1, v0, v1, depth, context);
}

TEST_F(Phase3Tree, ALeafKindOutsideTheThreeIsReportedMildlyAndDropsOnlyThatBox)
{
    // At the root nothing is left; in one half of a split the other half
    // stands as the tree.
    const struct {
        std::vector<int> answers;
        ISS3_leaf_evaluator evaluate;
        bool tree_left;
    } rows[] = {{{7}, scripted, false}, {{-1}, scripted, false}, {{1, 0}, bad_lower, true}};
    for (const auto& row : rows) {
        s = script{row.answers};
        report_capture reports;
        tree = ISS3_parm_tree_build(&stack, surface, {0, 3}, {0, 1}, row.evaluate, &context);
        EXPECT_EQ(tree != nullptr, row.tree_left);
        if (tree != nullptr) {
            EXPECT_GT(tree->u_low, 0);
        }
        ISS3_free_tree(tree);
        tree = nullptr;
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format, "bad leaf type");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(reports.all()[0].file, "ISS_PHASE3_TREE");
    }
}

int drop_lower(box* model, ISS_stack* stack, node* control, double u0, double u1, double v0, double v1, int depth,
               ISS3_tree_context* context)
{
    if (depth == 1 && u0 == 0) return 2;
    return scripted(model, stack, control, u0, u1, v0, v1, depth, context);
}

TEST_F(Phase3Tree, ASplitWithOneEmptyHalfIsReplacedByTheOtherHalf)
{
    s = script{{1, 0}};
    tree = ISS3_parm_tree_build(&stack, surface, {0, 3}, {0, 1}, drop_lower, &context);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->first_child, nullptr);
    EXPECT_GT(tree->u_low, 0);
    EXPECT_EQ(tree->u_high, 3);
}

TEST_F(Phase3Tree, LeavesKeepTheRelaxedPairInTheFramesSurfaceOrder)
{
    // The evaluator leaves a fresh pair (state 0): the leaf copies it, the
    // control surface's svec first when it is surface 1.
    s = script{{0}, 1.0, 0};
    svec on_control{surface, {1, 0.5, 1}, 1, 0.5};
    svec on_other{stack.top->surface_2, {1, 0.5, 1}, NULL_DOUBLE, NULL_DOUBLE};
    seeded_pair[0] = &on_control;
    seeded_pair[1] = &on_other;
    tree = ISS3_parm_tree_build(&stack, surface, {0, 3}, {0, 1}, seeding, &context);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->svec_1, nullptr);
    ASSERT_NE(tree->svec_2, nullptr);
    EXPECT_EQ(tree->svec_1->surface, surface);
    EXPECT_EQ(tree->svec_2->surface, stack.top->surface_2);
    EXPECT_NE(tree->svec_1, &on_control);
    // The builder's buffers are gone after the build.
    EXPECT_EQ(context.control_svec, nullptr);

    // No pair found (state -32764 or -1): a leaf without a pair.
    for (const int state : {ISS3_no_relaxed_point, -1}) {
        ISS3_free_tree(tree);
        s = script{{0}, 1.0, state};
        tree = ISS3_parm_tree_build(&stack, surface, {0, 3}, {0, 1}, seeding, &context);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->svec_1, nullptr) << state;
        EXPECT_EQ(tree->svec_2, nullptr) << state;
    }
}

TEST_F(Phase3Tree, TheLeafEvaluationDropsBoxesOutsideTheProblemAndStopsAtDepthSixteen)
{
    // The flat B-surface lies in z = 1 over [0, 3] x [0, 1].
    stack.top->b = box{{-1, 4}, {-1, 2}, {5, 6}};
    box model{};
    int answer = -1;
    ASSERT_EQ(raised_by([&] {
                  answer = ISS3_evaluate_leaf(&model, &stack, surface, 0, 3, 0, 1, 0, &context);
              }),
              "");
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(context.leaf_count, 0);

    stack.top->b = box{{-1, 4}, {-1, 2}, {0, 2}};
    context.relaxed = 0;
    ASSERT_EQ(raised_by([&] {
                  answer = ISS3_evaluate_leaf(&model, &stack, surface, 0, 3, 0, 1, ISS3_tree_depth_limit, &context);
              }),
              "");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(context.leaf_count, 1);
    EXPECT_EQ(context.relaxed, ISS3_no_relaxed_point);
    EXPECT_NEAR(model.z.low, 1, 1e-9);
}

// ------------------------------------------------------------ marking explained leaves

TEST_F(Phase3, SegmentsMeetBoxesThroughTheirSidesOrInside)
{
    const struct {
        double a[2], b[2];
        bool meets;
    } rows[] = {
        {{-1, 0.5}, {2, 0.5}, true},      // through, level
        {{0.2, 0.2}, {0.8, 0.7}, true},    // inside
        {{-1, -1}, {2, 2}, true},          // diagonal through
        {{-1, 0.5}, {-0.5, 0.9}, false},   // both left
        {{0.5, 2}, {0.9, 3}, false},       // both above
        {{-1, 1.5}, {1.5, 4}, false},      // passes by the corner
        {{-1, 1.5}, {0.5, -1}, false},     // passes the other corner
        {{-0.5, 1.5}, {1.5, -0.5}, true},  // cuts across a corner
    };
    for (const auto& row : rows)
        EXPECT_EQ(ISS3_segment_meets_box(row.a, row.b, 0, 1, 0, 1), row.meets)
            << row.a[0] << "," << row.a[1] << " " << row.b[0] << "," << row.b[1];
}

TEST_F(Phase3, StepsAcrossAPeriodicRangeAreBroughtIntoIt)
{
    const double p = 2 * pi;
    const struct {
        double a, b, low, high;
        bool outside;
        double a_after, b_after;
    } rows[] = {
        {1, 2, 0, p, false, 1, 2},                    // inside already
        {-0.5, -0.2, 0, p, false, p - 0.5, p - 0.2},   // below: one period up
        {0.2, p - 0.3, 0, 3, false, 0.2, -0.3},        // the far end comes round to make the step short
        {0.1, p - 0.1, 0, p, true, 0.1, p - 0.1},      // both inside, far apart: left to the seam twins
        {4, 5, 0, 3, true, 4, 5},                      // beyond a part range
        // An end more than half a period beyond the range is not near a
        // range end: nothing comes round.
        {-4, 6.5, 0, 1, true, -4, 6.5},
        {10, -3.5, 0, 1, true, 10, -3.5},
    };
    for (const auto& row : rows) {
        double a = row.a, b = row.b;
        EXPECT_EQ(ISS3_shift_into_period(&a, &b, row.low, row.high, p), row.outside) << row.a << " " << row.b;
        EXPECT_NEAR(a, row.a_after, 1e-12);
        EXPECT_NEAR(b, row.b_after, 1e-12);
    }
}

TEST_F(Phase3, IsolatedPointsMarkTheLeavesHoldingThemAndRaiseFullParents)
{
    node* control = b_surface();
    push(control, plane({0, 0, 1}, x_dir), ISS_caller_whole);
    ISS3_tree_node* leaves[4];
    // A tree over [0, 4] x [0, 1] on a surface ranged [0, 3]: the point
    // parameters are given, so no parameterisation is needed.
    tree = row_of_four(leaves);
    svec p1{control, {0.5, 0.5, 1}, 0.5, 0.5}, p2{control, {1.5, 0.5, 1}, 1.5, 0.5};
    svec other{stack.top->surface_2, {0.5, 0.5, 1}, NULL_DOUBLE, NULL_DOUBLE};
    ISS_svec_pair second{&p2, &other, nullptr, 0};
    ISS_svec_pair first{&p1, &other, &second, 0};
    results.isolated_points = &first;
    ASSERT_EQ(raised_by([&] { ISS3_mark_leaves_of_results(tree, &stack, &results, true); }), "");
    EXPECT_EQ(leaves[0]->state, ISS3_spent);
    EXPECT_EQ(leaves[1]->state, ISS3_spent);
    EXPECT_EQ(leaves[2]->state, 0);
    EXPECT_EQ(leaves[3]->state, 0);
    EXPECT_EQ(leaves[0]->parent->state, ISS3_spent);
    EXPECT_EQ(tree->state, 0);

    // An explained root: nothing more is marked.
    tree->state = ISS3_spent;
    svec p3{control, {2.5, 0.5, 1}, 2.5, 0.5};
    first.svec_1 = &p3;
    ISS3_mark_leaves_of_results(tree, &stack, &results, true);
    EXPECT_EQ(leaves[2]->state, 0);
}

TEST_F(Phase3, EachSearchForLeavesToMarkIsAPassOfItsOwn)
{
    // A point on the line u = 1 lies in both leaves; each is found by a
    // search of its own, numbered from the root's stamp plus 3.
    node* control = b_surface();
    push(control, plane({0, 0, 1}, x_dir), ISS_caller_whole);
    ISS3_tree_node* left = tree_leaf(0, 1, 0, 1);
    ISS3_tree_node* right = tree_leaf(1, 2, 0, 1);
    tree = tree_join(left, right);
    svec on{control, {1, 0.5, 1}, 1, 0.5};
    svec other{stack.top->surface_2, {1, 0.5, 1}, NULL_DOUBLE, NULL_DOUBLE};
    ISS_svec_pair point{&on, &other, nullptr, 0};
    results.isolated_points = &point;
    ASSERT_EQ(raised_by([&] { ISS3_mark_leaves_of_results(tree, &stack, &results, true); }), "");
    EXPECT_EQ(left->state, ISS3_spent);
    EXPECT_EQ(right->state, ISS3_spent);
    EXPECT_EQ(tree->state, ISS3_spent);
    EXPECT_EQ(left->pass, 3) << "first search: root stamp 0 + 3";
    EXPECT_EQ(right->pass, 5) << "second search: the root's stamp 2 + 3";
    EXPECT_EQ(tree->pass, 4) << "the root entered by the second search";
}

TEST_F(Phase3, ALineMarchedAcrossTheControlSurfaceMarksTheLeavesItCrosses)
{
    // The flat B-surface in z = 1 has u = x and v = y; a straight line at
    // y = 0.25 from x = 0.5 to x = 1.9 crosses three of four leaves in u
    // and one of two in v.
    node* control = b_surface();
    push(control, plane({0, 0, 1}, x_dir), ISS_caller_whole);
    ISS3_tree_node* low[4];
    ISS3_tree_node* high[4];
    for (int i = 0; i < 4; ++i) {
        low[i] = tree_leaf(0.75 * i, 0.75 * (i + 1), 0, 0.5);
        high[i] = tree_leaf(0.75 * i, 0.75 * (i + 1), 0.5, 1);
    }
    tree = tree_join(tree_join(tree_join(low[0], high[0]), tree_join(low[1], high[1])), tree_join(tree_join(low[2], high[2]), tree_join(low[3], high[3])));
    node* l = line({0, 0.25, 1}, x_dir);
    cvec a{l, {0.5, 0.25, 1}, 0.5}, b{l, {1.9, 0.25, 1}, 1.9};
    ASSERT_EQ(raised_by([&] { ISS__mark_tree_along_piece(tree, &stack, &a, &b, 1); }), "");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(low[i]->state, i < 3 ? ISS3_spent : 0) << i;
        EXPECT_EQ(high[i]->state, 0) << i;
    }
}

TEST_F(Phase3, AnSPCurveMarksTheLeavesOfTheParametersItCarries)
{
    // An SP-curve on the flat B-surface in z = 1 (u = x, v = y over
    // [0, 3] x [0, 1]) runs along v = 0.5 from u = 2.5 out to u = 3.8, on
    // the surface's extension; the leaf beyond u = 3.2 is crossed by the
    // parameters the curve carries.
    node* control = b_surface();
    push(control, plane({0, 0, 1}, x_dir), ISS_caller_whole);
    ISS3_tree_node* inner = tree_leaf(0, 3.2, 0, 1);
    ISS3_tree_node* outer = tree_leaf(3.2, 4, 0, 1);
    tree = tree_join(inner, outer);
    const double polygon[] = {2.5, 0.5, 0, 3.8, 0.5, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
    node* on_control = n(GDS_create_sp_curve(uv, control, DS_temporary));
    cvec a{on_control, {2.5, 0.5, 1}, 0}, b{on_control, {3.8, 0.5, 1}, 1};
    ASSERT_EQ(raised_by([&] { ISS__mark_tree_along_piece(tree, &stack, &a, &b, 1); }), "");
    EXPECT_EQ(inner->state, ISS3_spent);
    EXPECT_EQ(outer->state, ISS3_spent);
}

}  // namespace

namespace {
// The frame ranges an offset B-surface far beyond its natural box, where a
// ball meets the offset: the tree covers only the natural box, so nothing
// is seeded (or reported) out there.
TEST_F(Phase3, TheTreeOfAnOffsetBSurfaceStaysInItsNaturalBox)
{
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    node* flat = n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_temporary));
    node* lifted = offset(flat);
    node* ball = n(GDS_create_sphere({1.5, 0.5, 0.1}, 0.2, '+', DS_temporary, z_dir, x_dir));
    push(lifted, ball, ISS_caller_whole);
    stack.top->ranges_1 = uvbox{{-1, 2}, {-1, 2}};
    stack.top->b = box{{-3, 3}, {-3, 3}, {-3, 3}};
    report_capture reports;
    ASSERT_EQ(raised_by([&] { ISS_phase3(&results, &supp, &stack, &given, lifted, ball); }), "");
    EXPECT_EQ(results.code, ISS_code_none);
    EXPECT_EQ(results.first.start, nullptr);
    EXPECT_EQ(results.isolated_points, nullptr);
    EXPECT_EQ(count_of(reports, "Problems when start of step is already outside boundary"), 0);
}
}  // namespace
