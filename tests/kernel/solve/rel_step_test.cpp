// Steps of the general solver: their class, the linear algebra behind the
// fall-backs with its overflow guard, the default recovery's line search
// and the step of external relations.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

namespace {

// r = (u0, u1): the sum is |u|^2, lowest at the origin.
void identity_relation(const double* u, double* r, double* J)
{
    // The Newton step from u is u itself, so it reaches the origin at once and the sum at a trial
    // point is easy to work out by hand.
    r[0] = u[0];
    r[1] = u[1];
    J[0] = 1.0, J[1] = 0.0, J[2] = 0.0, J[3] = 1.0;
}

}  // namespace

TEST_F(Solving, StepsAreClassedByTheirModelSpaceLength)
{
    REL_cu_parm_data parms = plain_parms(2);
    // A parameter step is multiplied by its scale before it is compared. With scale 10 a step of
    // 0.1e-8 counts as 1e-8 and is no longer small, and 1001 counts as 10010, past the limit of
    // 1e4.
    parms.parm[1].scale = 10.0;
    struct class_case {
        const char* name;
        double s0, s1;
        REL_step expected;
    } cases[] = {
        {"half of RES_linear is small", 0.5e-8, 0.0, small_step},
        {"the scale makes a short parameter step valid", 0.0, 0.1e-8, valid_step},
        {"beyond ten modelling sizes is huge", 1e4 + 1.0, 0.0, huge_step},
        {"the scale makes a parameter step huge", 0.0, 1001.0, huge_step},
    };
    for (const auto& c : cases) {
        const double step[] = {c.s0, c.s1};
        EXPECT_EQ(REL__classify_step(step, &parms, 2), c.expected) << c.name;
    }
    // A step limit applies beside the model-space limit: 7.0 is far below 1e4 but above 2 pi,
    // about 6.28, so it is huge for this unknown alone.
    parms.parm[0].step_limited = true;
    parms.parm[0].step_limit = 2.0 * M_PI;
    const double past_period[] = {7.0, 0.0};
    EXPECT_EQ(REL__classify_step(past_period, &parms, 2), huge_step) << "a periodic unknown moves less than its period";
    // With a count of 0 no entry of the step may be looked at, so the same 7.0 that was huge above
    // has no effect.
    EXPECT_EQ(REL__classify_step(past_period, &parms, 0), small_step) << "no unknowns";
}

TEST_F(Solving, ProportionalRowsAreDroppedWithTheirResidues)
{
    // Rows are compared in pairs, two entries to a row. (1, 0), (0, 1) and (1, 1) all stay
    // although three rows in two columns cannot be independent as a set, because no two of them
    // are proportional.
    struct rows_case {
        const char* name;
        std::vector<double> matrix;
        int rows;
        int kept;
    } cases[] = {
        {"a multiple of an earlier row", {1, 2, 2, 4, 0, 1}, 3, 2},
        {"independent rows stay", {1, 0, 0, 1, 1, 1}, 3, 3},
        {"a zero entry against a non-zero one is independent", {1, 0, 1, 1e-3}, 2, 2},
        {"entries below the relative precision are skipped", {1, 1e-15, 3, 0}, 2, 1},
    };
    // The loop variable is not const because the routine closes up the rows inside the case's own
    // matrix; the residues and the row count are changed too, so both are set afresh for each
    // case.
    for (auto& c : cases) {
        double right[] = {1, 2, 3};
        int rows = c.rows;
        REL__remove_dependent_rows(c.matrix.data(), right, &rows, 2);
        EXPECT_EQ(rows, c.kept) << c.name;
    }
    double matrix[] = {1, 2, 2, 4, 0, 1};
    double right[] = {10, 20, 30};
    int rows = 3;
    REL__remove_dependent_rows(matrix, right, &rows, 2);
    // Row (2, 4) is twice (1, 2) and goes with its residue 20. Row (0, 1) moves from index 2 to
    // index 1 and must bring 30 with it, or the equations would be paired with the wrong
    // right-hand sides.
    EXPECT_EQ(right[1], 30.0) << "the kept rows close up with their residues";
    EXPECT_EQ(matrix[2], 0.0);
}

TEST_F(Solving, TheSteepestDescentStepMinimisesAlongTheGradient)
{
    // M = diag(1, 2), r = (1, 1): g = (1, 2), M g = (1, 4), factor 5/17.
    const double M[] = {1, 0, 0, 2};
    const double r[] = {1, 1};
    double step[2];
    // The factor is g.g / Mg.Mg = (1 + 4) / (1 + 16). It is the return value, while the step
    // receives the factor times g, so its second entry is 2 * 5/17.
    EXPECT_DOUBLE_EQ(REL__steepest_descent(step, M, r, 2, 2), 5.0 / 17.0);
    EXPECT_DOUBLE_EQ(step[1], 10.0 / 17.0);
}

TEST_F(Solving, OverflowingProductsAreCappedWithAWarning)
{
    report_capture reports;
    EXPECT_EQ(REL__guarded_product(1e20, 1e20, "REL__steepest_descent"), 1e36);
    // This has to be fatal, since the next lines index the first report. The count is taken before
    // the later calls, so it covers the first product alone.
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "overflow $f $f");
    EXPECT_EQ(reports.all()[0].error_class, ERR_warning);
    // The true product 1e40 above is cut to 1e36, whereas 1e35 lies under the cap and comes back
    // unchanged.
    EXPECT_EQ(REL__guarded_product(1e18, 1e17, "x"), 1e35);
    // The square of 2e18 is 4e36, so a single entry is enough to bring the whole sum to the cap.
    const double big[] = {1.0, 2e18};
    EXPECT_EQ(REL__sum_of_squares(big, 2), 1e36);
}

TEST_F(Solving, TheLineSearchTakesTheHalfStepWhenItLowersTheSum)
{
    synthetic_solve s(2, 2, identity_relation);
    // Accepted point (1, 1) with sum 2; the failed step of 2.5 overshot to
    // (-1.5, -1.5) with sum 4.5.
    s.ws.current_sum = 2.0;
    // Steps are subtracted: the accepted point is u + step = -1.5 + 2.5 = 1. The recovery has to
    // rebuild it this way, so u, step and residues must all describe the same failed trial.
    s.ws.step[0] = s.ws.step[1] = 2.5;
    double u[] = {-1.5, -1.5};
    s.ws.residues[0] = s.ws.residues[1] = -1.5;
    EXPECT_EQ(REL_default_recover(&s.ws, &s.header, u, s.geometry, &s.parms, &s.relation, synthetic_evals),
              REL_proceed_normally);
    EXPECT_EQ(s.relation.evaluations, 1) << "no trial after the half step";
    // Half of 2.5 taken from the accepted point gives 1 - 1.25 = -0.25, with sum 2 * 0.0625 =
    // 0.125. That is below 2, so the point is kept and the old sum moves to previous_sum.
    EXPECT_EQ(s.ws.step[0], 1.25);
    EXPECT_EQ(u[0], -0.25);
    EXPECT_EQ(s.ws.current_sum, 0.125);
    EXPECT_EQ(s.ws.previous_sum, 2.0);
}

TEST_F(Solving, TheRecoveryFailsAfterTenHalvingsWithoutALowerSum)
{
    // Any move from the accepted origin raises the sum; with the huge flag
    // set only the interpolated fraction and its halvings are tried.
    synthetic_solve s(2, 2, [](const double* u, double* r, double* J) {
        // At a fraction t of the failed step the sum is 2 (1 + t^2)^2, which stays above 2 for t >
        // 0, so no halving can succeed.
        r[0] = 1.0 + u[0] * u[0];
        r[1] = 1.0 + u[1] * u[1];
        J[0] = 2 * u[0], J[1] = 0, J[2] = 0, J[3] = 2 * u[1];
    });
    s.ws.current_sum = 2.0;
    s.ws.huge = true;
    s.ws.step[0] = s.ws.step[1] = -1.0;
    double u[] = {1.0, 1.0};
    s.ws.residues[0] = s.ws.residues[1] = 2.0;
    EXPECT_EQ(REL_default_recover(&s.ws, &s.header, u, s.geometry, &s.parms, &s.relation, synthetic_evals), REL_fail);
    // The range leaves room for one evaluation more or less; what matters is that the search ends
    // after its bounded number of trials.
    EXPECT_GE(s.relation.evaluations, 12);
    EXPECT_LE(s.relation.evaluations, 13);
}

TEST_F(Solving, ASlowSearchRestartsTheRecordOnlyWhereAllowed)
{
    for (bool allow : {false, true}) {
        // The accepted point is a minimum of sum 2: the descent trials
        // leave the sum unchanged, which marks the search slow.
        synthetic_solve s(2, 2, [](const double* u, double* r, double* J) {
            r[0] = 1.0 + u[0] * u[0];
            r[1] = 1.0;
            J[0] = 2 * u[0], J[1] = 0, J[2] = 0, J[3] = 0;
        });
        s.ws.allow_restart = allow;
        s.ws.current_sum = 2.0;
        // The accepted point is (1, 0) - (-1, 0), the origin. There the Jacobian is zero, so the
        // gradient of the sum and with it the descent step vanish.
        s.ws.step[0] = -1.0;
        s.ws.step[1] = 0.0;
        double u[] = {1.0, 0.0};
        s.ws.residues[0] = 2.0;
        s.ws.residues[1] = 1.0;
        const REL_external answer =
            REL_default_recover(&s.ws, &s.header, u, s.geometry, &s.parms, &s.relation, synthetic_evals);
        if (allow) {
            EXPECT_EQ(answer, REL_proceed_normally);
            // NULL_DOUBLE stands for having no accepted sum, so the next step is taken whatever
            // its sum, as on the first step of a solve. The counter records that a restart has
            // been used.
            EXPECT_EQ(s.ws.current_sum, NULL_DOUBLE);
            EXPECT_EQ(s.ws.stalled_once, 1);
        } else {
            EXPECT_EQ(answer, REL_fail);
        }
    }
}

// ---------------------------------------------------------------- external step

TEST_F(Solving, AnExternalRelationWithEveryUnknownFixedTakesAZeroStep)
{
    synthetic_solve s(2, 2, identity_relation);
    // The count, the flag and the held array have to agree: two unknowns less two held leaves 0
    // free, and there is no system to solve.
    s.header.free_unknowns = 0;
    s.header.some_held = true;
    s.header.held[0] = s.header.held[1] = true;
    s.ws.current_sum = 1.0;
    double u[] = {0.3, 0.4};
    EXPECT_EQ(take_external_step(&s.ws, &s.header, u, s.geometry, &s.parms, &s.relation, false, synthetic_evals),
              REL_converged);
    EXPECT_EQ(s.relation.evaluations, 1);
    // The one evaluation is made at the given point itself, which shows that no trial step came
    // before it.
    EXPECT_EQ(s.relation.points[0][0], 0.3);
    EXPECT_EQ(s.ws.step[0], 0.0);
}

TEST_F(Solving, AFixedUnknownGetsExactlyAZeroStep)
{
    // Two equations in three unknowns become square once one unknown is held, which is why
    // free_unknowns is 2 here.
    synthetic_solve s(2, 3, identity_relation);
    s.header.free_unknowns = 2;
    s.header.some_held = true;
    s.header.held[1] = true;
    // Free columns 0 and 2: J = [[2, 0], [0, 4]], r = (1, 1).
    const double J[] = {2, 0, 0, 4};
    // The Jacobian has columns for the free unknowns alone, so its second column belongs to
    // unknown 2 and not to unknown 1.
    std::copy(J, J + 4, s.ws.jacobian);
    s.ws.residues[0] = s.ws.residues[1] = 1.0;
    double u[] = {1.0, 1.0, 1.0};
    EXPECT_EQ(take_external_step(&s.ws, &s.header, u, s.geometry, &s.parms, &s.relation, false, synthetic_evals),
              REL_proceed_normally);
    // Solving gives 1/2 and 1/4, which are spread back to places 0 and 2. The held place gets an
    // exact zero, so u[1] cannot drift by rounding.
    EXPECT_EQ(s.ws.step[0], 0.5);
    EXPECT_EQ(s.ws.step[1], 0.0);
    EXPECT_EQ(s.ws.step[2], 0.25);
    EXPECT_EQ(u[1], 1.0);
    EXPECT_EQ(u[2], 0.75);
}

TEST_F(Solving, ASmallStepIsAppliedOnlyWhenItDoesNotRaiseTheSum)
{
    struct better_case {
        const char* name;
        double current;
        double trial_sum;
        bool applied;
    } cases[] = {
        {"a doubled sum is refused", 1e-10, 2e-10, false},
        {"a change of a relative 1e-15 is accepted", 1e-10, 1e-10 * (1 + 1e-15), true},
        {"the first step of a solve is accepted", NULL_DOUBLE, 5.0, true},
    };
    for (const auto& c : cases) {
        const double r0 = std::sqrt(c.trial_sum);
        // The residue ignores the unknown, so the sum after the step is the one the case asks for,
        // whatever the step does.
        synthetic_solve s(1, 1, [r0](const double*, double* r, double* J) {
            r[0] = r0;
            J[0] = 1.0;
        });
        s.ws.current_sum = c.current;
        s.ws.step[0] = 1e-9;
        // The sevens and the order 5 are marks that an evaluation at the trial point may
        // overwrite; after a refusal they must be back, or the cached derivatives would belong to
        // a point that was given up.
        s.ws.slots[0][0] = {7.0, 7.0, 7.0};
        s.ws.derivative_order[0] = 5;
        double u[] = {1.0};
        apply_step_if_better(&s.ws, &s.header, u, s.geometry, &s.relation, synthetic_evals);
        // A step of 1e-9 is far above the spacing of doubles near 1, so plain inequality shows
        // whether it was applied.
        EXPECT_EQ(u[0] != 1.0, c.applied) << c.name;
        if (!c.applied) {
            EXPECT_EQ(s.ws.slots[0][0].x, 7.0) << c.name << ": the slot is put back";
            EXPECT_EQ(s.ws.derivative_order[0], 5) << c.name;
        }
    }
}
