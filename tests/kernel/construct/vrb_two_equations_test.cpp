// The two-equation solver with step halving: Newton steps within the span
// of the callback's step directions, halving back a step that raised the
// residue, the final trial that is kept only when it lowers the residue,
// and every way the callback can end or stall the iteration.
#include "kernel/construct/rel.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// One scripted answer of the callback: its status and residues, with the
// step directions and gradients x and y.
struct answer {
    int status;
    double f1, f2;
};

// Answers from the script in turn; after it, the linear equations
// x - 1 = 0 and y - 2 = 0. Records every point it was asked about.
struct scripted {
    std::vector<answer> script;
    vector gradient_2 = Y;  // the second gradient (x makes both parallel)
    std::vector<vector> asked;
    double gradient_scale = 1.0;  // of the first gradient

    static REL_external evaluate(REL_iteration_data* data, double x, double y, double z, void* user_data)
    {
        auto* self = static_cast<scripted*>(user_data);
        const size_t call = self->asked.size();
        self->asked.push_back({x, y, z});
        data->G_1 = X;
        data->G_2 = Y;
        data->grad_1 = self->gradient_scale * X;
        data->grad_2 = self->gradient_2;
        if (call < self->script.size()) {
            data->f_1 = self->script[call].f1;
            data->f_2 = self->script[call].f2;
            return static_cast<REL_external>(self->script[call].status);
        }
        data->f_1 = x - 1.0;
        data->f_2 = y - 2.0;
        return REL_proceed_normally;
    }
};

class TwoEquationSolver : public Evaluation {
protected:
    struct outcome {
        int result;
        vector solution;
        REL_iteration_data data;
    };
    static outcome solve(scripted& callback, vector start)
    {
        outcome o{};
        REL_init_iteration_data(&o.data);
        o.result = REL_iterate_two_with_halving(&o.solution, &o.data, start, &scripted::evaluate, &callback);
        return o;
    }
};

TEST_F(TwoEquationSolver, LinearEquationsConvergeInOneNewtonStep)
{
    scripted callback;
    const outcome o = solve(callback, {0, 0, 5});
    EXPECT_EQ(o.result, REL_impl_converged_normally);
    EXPECT_NEAR(gap(o.solution, {1, 2, 5}), 0.0, 1e-12);
    // The start, the solution, and the final trial of the vanishing step.
    EXPECT_EQ(callback.asked.size(), 3u);
}

TEST_F(TwoEquationSolver, StartOnTheSolutionNeedsOnlyTheFinalTrial)
{
    scripted callback;
    const outcome o = solve(callback, {1, 2, -4});
    EXPECT_EQ(o.result, REL_impl_converged_normally);
    EXPECT_EQ(callback.asked.size(), 2u);
    EXPECT_NEAR(gap(o.solution, {1, 2, -4}), 0.0, 1e-15);
}

// The way the iteration ends, by what the callback answers.
TEST_F(TwoEquationSolver, EndsByTheCallbacksAnswers)
{
    const vector start{0, 0, 0};
    const vector halfway{0.5, 1, 0};  // the first halving of the step to (1, 2, 0)
    struct {
        const char* name;
        std::vector<answer> script;
        vector gradient_2;
        int result;
        size_t evaluations;
        vector solution;  // null: the null vector expected
    } cases[] = {
        {"parallel gradients are singular at the first step", {}, X, REL_impl_singular, 1, start},
        {"values without gradients are singular", {{REL_function_only, -1, -2}}, Y, REL_impl_singular, 1, start},
        {"leaving the region in the main loop", {{REL_left_region, 0, 0}}, Y, REL_impl_left_region, 1, start},
        {"stopped by the callback", {{REL_stop, 0, 0}}, Y, REL_impl_stopped_by_ext, 1, start},
        {"a failure leaves the null solution", {{REL_fail, 0, 0}}, Y, REL_impl_fail, 1, null_vector},
        {"stalled twenty times is unstable",
         std::vector<answer>(25, {REL_stalled, 0, 0}),
         Y,
         REL_impl_unstable,
         20,
         start},
        {"unknown answers are evaluated again",
         std::vector<answer>(25, {42, 0, 0}),
         Y,
         REL_impl_unstable,
         20,
         start},
        // The step to (1, 2, 0) raises the residue there, then halvings; a
        // halving that lowers it goes on from the halved point.
        {"a halving that lowers the residue goes on",
         {{REL_proceed_normally, -1, -2}, {REL_proceed_normally, 3, 0}},
         Y,
         REL_impl_converged_normally,
         5,
         {1, 2, 0}},
        {"values only during halving are singular",
         {{REL_proceed_normally, -1, -2}, {REL_proceed_normally, 3, 0}, {REL_function_only, -0.5, -1}},
         Y,
         REL_impl_singular,
         3,
         halfway},
        {"stopped during halving",
         {{REL_proceed_normally, -1, -2}, {REL_proceed_normally, 3, 0}, {REL_stop, 0, 0}},
         Y,
         REL_impl_stopped_by_ext,
         3,
         halfway},
        {"a failure during halving leaves the null solution",
         {{REL_proceed_normally, -1, -2}, {REL_proceed_normally, 3, 0}, {REL_fail, 0, 0}},
         Y,
         REL_impl_fail,
         3,
         null_vector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted callback{c.script, c.gradient_2, {}};
        const outcome o = solve(callback, start);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(callback.asked.size(), c.evaluations);
        if (vector_is_null(c.solution)) {
            EXPECT_TRUE(o.solution == null_vector);
        } else {
            EXPECT_NEAR(gap(o.solution, c.solution), 0.0, 1e-12);
        }
    }
}

TEST_F(TwoEquationSolver, StallingEvaluatesTheSamePointEachTime)
{
    scripted callback{std::vector<answer>(25, {REL_stalled, 0, 0}), Y, {}};
    solve(callback, {4, 5, 6});
    for (const vector& p : callback.asked) EXPECT_EQ(gap(p, {4, 5, 6}), 0.0);
}

TEST_F(TwoEquationSolver, LeavingTheRegionWhileHalvingKeepsTheResidueUntilTheLimit)
{
    // The step to x = 1 raises the residue; every halving leaves the region,
    // which keeps the raised residue, so ten halvings end it as unstable at
    // the last halved point.
    std::vector<answer> script = {{REL_proceed_normally, -1, 0}, {REL_proceed_normally, 5, 0}};
    script.resize(12, {REL_left_region, 0, 0});
    scripted callback{script, Y, {}};
    const outcome o = solve(callback, {0, 0, 0});
    EXPECT_EQ(o.result, REL_impl_unstable);
    EXPECT_EQ(callback.asked.size(), 12u);
    EXPECT_NEAR(gap(o.solution, (1.0 / 1024.0) * X), 0.0, 1e-15);
    // Each halving goes halfway from the last point back to the start.
    EXPECT_NEAR(callback.asked[2].x, 0.5, 1e-15);
    EXPECT_NEAR(callback.asked[3].x, 0.25, 1e-15);
}

TEST_F(TwoEquationSolver, ResiduesAboveTheLimitCountAsTheSentinel)
{
    // A residue above 1e18 counts as 1e36 whatever its size, so after a
    // start at 2e18 a step to residues whose squares sum to about 1.96e36
    // (each below 1e18) is halved, while a step to a smaller residue is
    // taken without halving. The first gradient is large so that the steps
    // stay short.
    struct {
        const char* name;
        answer second;
        size_t evaluations_at_least;
        bool halved;
    } cases[] = {
        {"a larger finite residue is halved back", {REL_proceed_normally, 9.9e17, 9.9e17}, 3, true},
        {"a smaller finite residue is taken", {REL_proceed_normally, 9e17, 0}, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted callback{{{REL_proceed_normally, -2e18, 0}, c.second}, Y, {}, 1e18};
        solve(callback, {0, 0, 0});
        ASSERT_GE(callback.asked.size(), c.evaluations_at_least);
        // The third point is a halving (back towards the start) or the next step.
        const vector third = callback.asked[2];
        const vector halfway = 0.5 * (callback.asked[0] + callback.asked[1]);
        EXPECT_EQ(gap(third, halfway) < 1e-3, c.halved);
    }
}

TEST_F(TwoEquationSolver, FinalTrialIsKeptOnlyWhenItLowersTheResidue)
{
    // The first step (4e-9 along x) is below half of `RES_linear`, so it is
    // the final trial.
    const vector start{0, 0, 0}, trial{4e-9, 0, 0};
    struct {
        const char* name;
        answer at_trial;
        int result;
        vector solution;
        double f1_after;  // the record's first residue afterwards
    } cases[] = {
        {"a lower residue is kept", {REL_proceed_normally, 1e-12, 0}, REL_impl_converged_normally, trial, 1e-12},
        {"a higher residue restores the record", {REL_proceed_normally, 1e-8, 0}, REL_impl_converged_normally, start,
         -4e-9},
        {"values only with a lower residue are kept as singular", {REL_function_only, 1e-12, 0}, REL_impl_singular,
         trial, 1e-12},
        {"values only with a higher residue restore the record", {REL_function_only, 1e-8, 0},
         REL_impl_converged_normally, start, -4e-9},
        {"a failed trial restores the record", {REL_fail, 0, 0}, REL_impl_converged_normally, start, -4e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted callback{{{REL_proceed_normally, -4e-9, 0}, c.at_trial}, Y, {}};
        const outcome o = solve(callback, start);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(callback.asked.size(), 2u);
        EXPECT_NEAR(gap(o.solution, c.solution), 0.0, 1e-20);
        EXPECT_EQ(o.data.f_1, c.f1_after);
    }
}

TEST_F(TwoEquationSolver, ToleranceIsTheThreadsLinearResolution)
{
    // With a coarser resolution the same first step is already converged.
    RES_linear_scope coarse(1e-3);
    scripted callback{{{REL_proceed_normally, -4e-4, 0}, {REL_proceed_normally, 1e-12, 0}}, Y, {}};
    const outcome o = solve(callback, {0, 0, 0});
    EXPECT_EQ(o.result, REL_impl_converged_normally);
    EXPECT_EQ(callback.asked.size(), 2u);
    EXPECT_NEAR(o.solution.x, 4e-4, 1e-15);
}

}  // namespace
