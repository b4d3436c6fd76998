// The general solver on synthetic relations: how a solve ends (converged,
// slow, singular, hit boundary), its fall-backs, its convergence rate, the
// driver's retry and checker calls, and that it takes no memory.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

// r = (u0^2 + u1^2 - 4, u0 - u1): root (sqrt 2, sqrt 2).
void circle_and_diagonal(const double* u, double* r, double* J)
{
    r[0] = u[0] * u[0] + u[1] * u[1] - 4.0;
    r[1] = u[0] - u[1];
    // The Jacobian is stored by rows, one row per equation: the first two entries are the
    // derivatives of r[0], the next two those of r[1].
    J[0] = 2.0 * u[0], J[1] = 2.0 * u[1];
    J[2] = 1.0, J[3] = -1.0;
}

// r = u - target, linear and exact in one Newton step.
std::function<void(const double*, double*, double*)> towards(double a, double b)
{
    // The targets are captured by value, since the returned function outlives this call's
    // arguments.
    return [a, b](const double* u, double* r, double* J) {
        r[0] = u[0] - a;
        r[1] = u[1] - b;
        J[0] = 1.0, J[1] = 0.0, J[2] = 0.0, J[3] = 1.0;
    };
}

struct check_log {
    int calls = 0;
    // Starts at -1, so a checker that was never called can be told from one that was called with
    // 0.
    int flag = -1;
};
// The log is shared by the tests below, so each test that reads it clears it before its solve.
check_log last_check;

// Its true answer becomes the return value of REL_general, which lets the driver tests see that
// the check was reached and passed on.
bool recording_check(void*, void*, int*, double*, REL_gen_workspace*, node**, void*, int flag)
{
    ++last_check.calls;
    last_check.flag = flag;
    return true;
}

}  // namespace

TEST_F(Solving, ZeroResiduesConvergeInOneIterationWithThePreviousPointsSet)
{
    // The Jacobian is left unwritten on purpose: zero residues are judged converged before a step
    // is computed, so it is not needed.
    synthetic_solve s(2, 2, [](const double*, double* r, double*) { r[0] = r[1] = 0.0; });
    const double start[] = {0.25, 0.75};
    EXPECT_EQ(s.run(start), REL_gen_parm_converged_normally);
    EXPECT_EQ(s.relation.evaluations, 1);
    EXPECT_EQ(s.unknowns[0], 0.25);
    // The synthetic relation puts its unknowns into the point's x and y, so the previous point
    // should repeat the start. Checkers such as the iso-blend one read these points after
    // convergence.
    EXPECT_EQ(s.ws.previous_points[0].x, 0.25);
    EXPECT_EQ(s.ws.previous_points[0].y, 0.75);
}

TEST_F(Solving, ACapOfZeroGivesSlowConvergenceAtTheStartValues)
{
    synthetic_solve s(2, 2, circle_and_diagonal);
    const double start[] = {1.0, 0.5};
    // The cap counts steps, not evaluations: with a cap of 0 the start is still evaluated once,
    // but the unknowns do not move.
    EXPECT_EQ(s.run(start, 0), REL_gen_parm_slow_convergence);
    EXPECT_EQ(s.relation.evaluations, 1);
    EXPECT_EQ(s.unknowns[0], 1.0);
    EXPECT_EQ(s.unknowns[1], 0.5);
}

// At u = 0 the residue is 1, so a step is needed, but the derivative 2u is 0 and there is nothing
// to divide by. The equation has no real root either, so convergence cannot hide the singular
// answer.
TEST_F(Solving, OneEquationWithAVanishingDerivativeIsSingular)
{
    synthetic_solve s(1, 1, [](const double* u, double* r, double* J) {
        r[0] = u[0] * u[0] + 1.0;
        J[0] = 2.0 * u[0];
    });
    const double start[] = {0.0};
    EXPECT_EQ(s.run(start), REL_gen_parm_singular);
    EXPECT_TRUE(s.ws.singular);
}

TEST_F(Solving, AFirstStepBeyondTenModellingSizesTakesTheDescentFallBack)
{
    // Newton would jump 1e5 in u1; the steepest-descent step moves mainly
    // along the stiff u0 instead.
    synthetic_solve s(2, 2, [](const double* u, double* r, double* J) {
        r[0] = u[0] - 1.0;
        r[1] = 1e-3 * (u[1] - 1e5);
        J[0] = 1.0, J[1] = 0.0, J[2] = 0.0, J[3] = 1e-3;
    });
    const double start[] = {0.0, 0.0};
    // At the origin r = (-1, -100), and the transposed Jacobian times r is (-1, -0.1). Going
    // against it to the lowest residue takes a factor of about 1.01, which gives u0 near 1.01 and
    // u1 near 0.1. The cap of 1 stops the solve so that this one step can be read.
    EXPECT_EQ(s.run(start, 1), REL_gen_parm_slow_convergence);
    EXPECT_EQ(s.ws.descent_count, 1);
    EXPECT_NEAR(s.unknowns[0], 1.0099, 1e-3);
    EXPECT_LT(s.unknowns[1], 1.0) << "not the Newton step of 1e5";
}

namespace {

// The synthetic relation with its third unknown held: the Jacobian packs
// the columns of u0 and u1 only.
REL_external holding_third_unknown(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                   void* relation_data, int degree)
{
    // The synthetic evaluation runs first, and the header is changed before the solver forms its
    // system, so the free count and the packed Jacobian agree when the step is computed.
    const REL_external answer = synthetic_evals(ws, header, unknowns, geometry, relation_data, degree);
    // A call for the function alone leaves the header as it is, so a hold set by an earlier
    // derivative call stays in force.
    if (degree != REL_function) {
        header->free_unknowns = header->unknowns - 1;
        header->some_held = true;
        header->held[header->unknowns - 1] = true;
    }
    return answer;
}

}  // namespace

TEST_F(Solving, AHugeStepOverTheFreeUnknownsFreezesItsUnknownAndTakesTheRest)
{
    // The step would move u0 by 1e5; u0 is frozen, so the step moves u1
    // alone onto its solution: once as the least-squares step of three
    // equations in two unknowns, once with a third unknown held.
    struct freeze_case {
        const char* name;
        int equations, unknowns;
        bool hold_last;
    } cases[] = {{"least squares", 3, 2, false}, {"a held unknown", 2, 3, true}};
    for (const auto& c : cases) {
        synthetic_solve s(c.equations, c.unknowns, [](const double* u, double* r, double* J) {
            // The same function serves both shapes. Least squares reads three rows of two columns;
            // with the third unknown held, two equations over two free columns use the first four
            // entries. The unknowns start at zero, so r[0] is -1e5 and asks for the huge move.
            r[0] = u[0] - 1e5;
            r[1] = u[1] - 1.0;
            r[2] = u[1] - 1.0;
            J[0] = 1.0, J[1] = 0.0, J[2] = 0.0, J[3] = 1.0, J[4] = 0.0, J[5] = 1.0;
        });
        if (c.hold_last) REL_init_externals(&s.set, holding_third_unknown, nullptr, nullptr, nullptr);
        // Only u0 may be frozen; u1 has to keep moving.
        s.parms.parm[0].freeze_on_huge_step = true;
        // Calls a single iteration directly, so the unknowns can be read after exactly one step.
        EXPECT_EQ(REL_gen_external(&s.ws, &s.header, s.unknowns, s.geometry, &s.parms, &s.relation, &s.set, 3),
                  REL_proceed_normally)
            << c.name;
        // Freezing an unknown counts as a fall-back, so it uses up part of the same allowance as a
        // descent step.
        EXPECT_EQ(s.ws.descent_count, 1) << c.name;
        EXPECT_EQ(s.unknowns[0], 0.0) << c.name << ": the frozen unknown stays";
        EXPECT_NEAR(s.unknowns[1], 1.0, 1e-12) << c.name << ": the free unknown takes its part of the huge step";
        EXPECT_EQ(s.unknowns[2], 0.0) << c.name;
    }
}

// The step routine the estimators damp: a huge solution is the step just
// computed, left in the step (packed over the free unknowns, for the descent
// fall-back) however it was solved, never the step of the call before.
TEST_F(Solving, AHugeStepIsLeftInTheStepWhateverTheSystemsShape)
{
    struct huge_case {
        const char* name;
        int equations, unknowns;
        bool hold_last;
        double jacobian[6];
        double residues[3];
        // The step solves J · step = r and is later subtracted from the unknowns, so a residue of
        // -1e5 gives a step of -1e5 and a move of +1e5. The 7 in the last row is the old entry
        // beyond the packed part and is not compared.
        double expected[3];
    } cases[] = {
        {"square", 2, 2, false, {1, 0, 0, 1}, {-1e5, -1}, {-1e5, -1, 0}},
        {"least squares", 3, 2, false, {1, 0, 0, 1, 0, 1}, {-1e5, -1, -1}, {-1e5, -1, 0}},
        {"a held unknown", 2, 3, true, {1, 0, 0, 1}, {-1e5, -1}, {-1e5, -1, 7}},
    };
    for (const huge_case& c : cases) {
        SCOPED_TRACE(c.name);
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        REL_gen_header header;
        REL_init_gen_header(&header, c.equations, 1, c.unknowns, NULL_DOUBLE);
        if (c.hold_last) {
            // The flag, the mark that something is held and the free count must agree. They are
            // set after the header initialiser, which starts with all unknowns free.
            header.held[c.unknowns - 1] = true;
            header.some_held = true;
            header.free_unknowns = c.unknowns - 1;
        }
        const REL_cu_parm_data parms = plain_parms(c.unknowns);
        std::copy(c.jacobian, c.jacobian + 6, ws.jacobian);
        std::copy(c.residues, c.residues + 3, ws.residues);
        // The marker 7 would show through if a huge answer returned without storing the solution
        // it had just computed.
        for (double& s : ws.step) s = 7.0;  // the step before
        EXPECT_EQ(REL_gen_step(&ws, &header, &parms), huge_step);
        // The loop stops at the free count because the step is packed: its entries follow the free
        // unknowns, not the full list.
        for (int i = 0; i < header.free_unknowns; ++i) EXPECT_NEAR(ws.step[i], c.expected[i], 1e-9) << i;
    }
}

TEST_F(Solving, FourDescentFallBacksAreAllowedAndTheFifthHugeStepIsRefused)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_gen_header header;
    REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
    const REL_cu_parm_data parms = plain_parms(2);
    const double M[] = {1.0, 0.0, 0.0, 1.0};
    const double r[] = {1.0, 2.0};
    // The same workspace is passed each time, so its count builds up over the calls. The refused
    // fifth call leaves the count at 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(REL__descent_fallback(&ws, &header, M, r, 2, &parms), valid_step);
    EXPECT_EQ(REL__descent_fallback(&ws, &header, M, r, 2, &parms), huge_step);
    EXPECT_EQ(ws.descent_count, 4);
}

TEST_F(Solving, AStepAcrossABoundaryHitsItAndTheBoundarySolveFindsTheSolutionOnIt)
{
    synthetic_solve s(2, 2, towards(2.0, 0.5));
    s.parms.parm[0].boundary_given = true;
    s.parms.parm[0].boundary = {0.0, 1.0};
    const double start[] = {0.5, 0.0};
    ASSERT_EQ(s.run(start), REL_gen_parm_hit_boundary);
    // The unknown keeps the Newton value 2, beyond its bound of 1. Hitting a boundary is reported
    // here but not clamped, so the caller can still see where the step was heading.
    EXPECT_NEAR(s.unknowns[0], 2.0, 1e-12);

    REL_eval_set held{};
    REL_init_externals(&held, synthetic_evals, nullptr, nullptr, nullptr);
    REL_eval_set boundary{};
    REL_init_externals(&boundary, REL_bdry_evals, nullptr, nullptr, nullptr);
    // The boundary relation wraps the original evaluator and its data. The held index starts null,
    // and the solve fills it in with the unknown that lies outside its bounds.
    REL_bdry_rel_data data{&held, &s.relation, {}, NULL_INT, 1};
    const REL_bdry_output_list list{s.geometry, 0, 0, 0};
    svec out{};
    // Starts from the overshoot of the first solve: u0 = 2 lies above the bound 1, which picks out
    // unknown 0 as the one to hold.
    const double from[] = {2.0, 0.0};
    double on_boundary[REL_max_unknowns];
    EXPECT_EQ(REL_gen_parm_on_boundary(&out, on_boundary, from, &s.header, &s.parms, &boundary, &data, &list),
              REL_gen_parm_converged_normally);
    EXPECT_EQ(data.held_index, 0);
    // Compared exactly, because the held unknown is placed on its bound, not solved for; u1 comes
    // from the solve and gets a tolerance.
    EXPECT_EQ(on_boundary[0], 1.0);
    EXPECT_NEAR(on_boundary[1], 0.5, 1e-12);
    EXPECT_EQ(out.u, 1.0);
    EXPECT_NEAR(out.v, 0.5, 1e-12);
}

TEST_F(Solving, ATwoByTwoNonlinearSystemConvergesQuadratically)
{
    synthetic_solve s(2, 2, circle_and_diagonal);
    const double start[] = {1.0, 0.5};
    ASSERT_EQ(s.run(start), REL_gen_parm_converged_normally);
    EXPECT_NEAR(s.unknowns[0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(s.unknowns[1], std::sqrt(2.0), 1e-12);
    // Errors of successive Newton points: each at most a constant times the
    // square of the one before, once they are small.
    std::vector<double> errors;
    // Measures every evaluated point, the start included, against the root (√2, √2).
    for (const auto& p : s.relation.points) errors.push_back(std::hypot(p[0] - std::sqrt(2.0), p[1] - std::sqrt(2.0)));
    int quadratic_steps = 0;
    // Written as k + 1 < size, because size - 1 would wrap round for an empty list of unsigned
    // size.
    for (size_t k = 0; k + 1 < errors.size(); ++k) {
        // Errors above 0.1 are not yet in the quadratic range, and the square of one below 1e-7
        // sinks towards rounding. Full Newton steps from (1, 0.5) give errors of about 0.47,
        // 0.046, 5.1e-4 and 6.4e-8, so the second and third are the two that get tested.
        if (errors[k] > 0.1 || errors[k] < 1e-7) continue;
        EXPECT_LE(errors[k + 1], 2.0 * errors[k] * errors[k]) << "step " << k;
        ++quadratic_steps;
    }
    EXPECT_GE(quadratic_steps, 2);
    EXPECT_LE(s.relation.evaluations, 8);
}

TEST_F(Solving, ASolveTakesNothingFromTheNodeStore)
{
    DS_statistics_t before{};
    // Read before the solve object is built, so its construction falls inside the measured stretch
    // as well.
    DS_statistics(&before);
    long long during = -1;
    synthetic_solve s(2, 2, [&](const double* u, double* r, double* J) {
        DS_statistics_t now{};
        DS_statistics(&now);
        // Overwritten at each evaluation, so it ends with the figure from the last one. Its start
        // of -1 cannot match a real byte count, which also proves that the function ran.
        during = now.temporary_bytes;
        circle_and_diagonal(u, r, J);
    });
    const double start[] = {1.0, 0.5};
    ASSERT_EQ(s.run(start), REL_gen_parm_converged_normally);
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(during, before.temporary_bytes);
    EXPECT_EQ(after.temporary_bytes, before.temporary_bytes);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks);
}

TEST_F(Solving, SlowConvergenceTwiceReachesTheCheckerWithZero)
{
    synthetic_solve s(2, 2, circle_and_diagonal, recording_check);
    last_check = {};
    const double start[] = {1.0, 0.5};
    int result = -1;
    // A cap of 1 is too short for this system, so the first run ends slowly and the driver tries
    // once more. After the second slow run it still calls the checker, but with 0 in place of the
    // control value it was given.
    EXPECT_TRUE(REL_general(nullptr, nullptr, &result, s.unknowns, &s.ws, &s.header, start, s.geometry, &s.parms,
                            &s.relation, &s.set, REL_orthogonal, 1, false));
    // The driver answers with its own codes, not with the parametric ones that the solver returns.
    EXPECT_EQ(result, REL_gen_slow_convergence);
    EXPECT_EQ(last_check.calls, 1);
    EXPECT_EQ(last_check.flag, 0);
    EXPECT_EQ(s.relation.evaluations, 4) << "two runs of one step and one settling evaluation each";
}

TEST_F(Solving, TheDriverHandsItsControlToTheCheckerAfterConvergence)
{
    synthetic_solve s(2, 2, circle_and_diagonal, recording_check);
    last_check = {};
    const double start[] = {1.0, 0.5};
    int result = -1;
    EXPECT_TRUE(REL_general(nullptr, nullptr, &result, s.unknowns, &s.ws, &s.header, start, s.geometry, &s.parms,
                            &s.relation, &s.set, REL_orthogonal, REL_iteration_cap, false));
    EXPECT_EQ(result, REL_gen_converged_normally);
    // After normal convergence the checker receives the control argument itself, unlike the slow
    // and boundary endings, which pass 0.
    EXPECT_EQ(last_check.flag, REL_orthogonal);

    synthetic_solve unchecked(2, 2, circle_and_diagonal);
    // With no checker the driver returns false even though the solve converged, so a caller must
    // read the result code to learn how the solve ended.
    EXPECT_FALSE(REL_general(nullptr, nullptr, &result, unchecked.unknowns, &unchecked.ws, &unchecked.header, start,
                             unchecked.geometry, &unchecked.parms, &unchecked.relation, &unchecked.set,
                             REL_orthogonal, REL_iteration_cap, false));
    EXPECT_EQ(result, REL_gen_converged_normally);
}

TEST_F(Solving, AHitBoundaryIsClampedBeforeTheCheckWhenAsked)
{
    synthetic_solve s(2, 2, towards(2.0, 0.5), recording_check);
    s.parms.parm[0].boundary_given = true;
    s.parms.parm[0].boundary = {0.0, 1.0};
    last_check = {};
    const double start[] = {0.5, 0.0};
    int result = -1;
    // The last argument asks for the clamp. The root u0 = 2 is outside 0 to 1, so the unknown
    // comes back as 1, where the plain solve leaves it at 2.
    EXPECT_TRUE(REL_general(nullptr, nullptr, &result, s.unknowns, &s.ws, &s.header, start, s.geometry, &s.parms,
                            &s.relation, &s.set, REL_orthogonal, REL_iteration_cap, true));
    EXPECT_EQ(result, REL_gen_hit_boundary);
    EXPECT_EQ(last_check.flag, 0);
    EXPECT_EQ(s.unknowns[0], 1.0);
}

TEST_F(Solving, AFailedEvaluationNullsTheUnknowns)
{
    synthetic_solve s(2, 2, circle_and_diagonal);
    // Replaces the evaluator after construction; a lambda without captures converts to the plain
    // function pointer the slot holds.
    s.set.evals = [](REL_gen_workspace*, REL_gen_header*, double*, node**, void*, int) { return REL_fail; };
    const double start[] = {1.0, 0.5};
    EXPECT_EQ(s.run(start), REL_gen_parm_fail);
    // The start values must not survive a failure, or a caller could take them for a solution.
    EXPECT_EQ(s.unknowns[0], NULL_DOUBLE);
    EXPECT_EQ(s.unknowns[1], NULL_DOUBLE);
}

TEST_F(Solving, TheFirstStepComputationCopiesTheClearedStepIntoThePreviousStep)
{
    synthetic_solve s(2, 2, circle_and_diagonal);
    const double start[] = {1.0, 0.5};
    // A cap of 1 matters here: a second step computation would overwrite the previous step. The
    // values (1, 0) are those the workspace initialiser puts into the step.
    s.run(start, 1);
    EXPECT_EQ(s.ws.previous_step[0], 1.0);
    EXPECT_EQ(s.ws.previous_step[1], 0.0);
}

TEST_F(Solving, ASingleNewtonIterationAnswersInParametricCodes)
{
    synthetic_solve s(2, 2, circle_and_diagonal);
    const double start[] = {1.0, 0.5};
    // One Newton step from (1, 0.5) leads to (1.75, 1.75), still short of √2 in accuracy, so the
    // normal code says here that the iteration went through, not that the root was found.
    EXPECT_EQ(REL__one_NR_iter(s.unknowns, &s.ws, &s.header, start, s.geometry, &s.parms, &s.relation, &s.set),
              REL_parm_converged_normally);
    EXPECT_NE(s.unknowns[0], 1.0) << "one step was taken";
}

// ---------------------------------------------------------------- convergence record

TEST_F(Solving, TwoUnchangedSumsStallTheSolve)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    ws.residues[0] = 1.0;
    // The workspace starts with a null sum, so any first sum is taken as progress.
    EXPECT_EQ(REL__residue(&ws, 1, false), REL_residue::REL_proceed) << "first sum: a decrease from none";
    EXPECT_EQ(REL__residue(&ws, 1, false), REL_residue::REL_recover) << "unchanged once: recover";
    // The stall is remembered in the workspace, which is why the next identical call can give a
    // different verdict.
    EXPECT_EQ(ws.stalled_once, 1);
    EXPECT_EQ(REL__residue(&ws, 1, false), REL_residue::REL_stalled) << "unchanged twice: stalled";
}

TEST_F(Solving, TheResidueVerdictFollowsTheSumAndTheSettledFlag)
{
    struct verdict_case {
        const char* name;
        // Put in as the sum of squares of the step before; the residue below it is squared before
        // the two are compared.
        double current;
        double residue;
        bool settled;
        REL_residue expected;
    } cases[] = {
        {"zero residue converges", 1.0, 0.0, false, REL_residue::REL_converged},
        {"a clear decrease proceeds", 1.0, 0.5, false, REL_residue::REL_proceed},
        {"a settled decrease takes the last step", 1.0, 0.5, true, REL_residue::REL_last_step},
        {"an increase recovers", 1.0, 2.0, false, REL_residue::REL_recover},
        {"a settled increase converges", 1.0, 2.0, true, REL_residue::REL_converged},
        {"a decrease below a thousandth stalls into recovery", 1.0, std::sqrt(0.9995), false,
         REL_residue::REL_recover},
        {"an overflowing residue is not a decrease", 1e30, 1e19, false, REL_residue::REL_recover},
    };
    // A residue of 0.5 gives 0.25 against 1, a clear decrease. The square root of 0.9995 gives
    // 0.9995, a gain of 0.0005 and less than a thousandth, so it counts as stalled. 1e19 gives
    // 1e38, which is far above 1e30 although the residue itself is smaller than that.
    for (const auto& c : cases) {
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        // Set after the initialiser, which would put the null sum back and turn each non-zero case
        // into a first judgement.
        ws.current_sum = c.current;
        ws.residues[0] = c.residue;
        EXPECT_EQ(REL__residue(&ws, 1, c.settled), c.expected) << c.name;
    }
}

TEST_F(Solving, PeriodicUnknownsArePulledIntoTheirZerothPeriod)
{
    REL_gen_header header;
    REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
    REL_cu_parm_data parms = plain_parms(2);
    for (int i = 0; i < 2; ++i) {
        parms.parm[i].periodic = true;
        // The range is half-open: 0 belongs to it, while 1 moves down a period to 0.
        parms.parm[i].range = {0.0, 1.0};
        parms.parm[i].period = 1.0;
    }
    struct pull_case {
        const char* name;
        double u0, u1;
        bool ok;
        // Read only where the pull succeeds; the failing rows carry a filler 0.
        double pulled0;
    } cases[] = {
        {"the top of the range moves down a period", 1.0, 0.5, true, 0.0},
        {"the bottom stays", 0.0, 0.5, true, 0.0},
        {"a thousand shifts are allowed", 1000.5, 0.5, true, 0.5},
        {"1001 shifts fail", 1001.5, 0.5, false, 0.0},
        {"1001 shifts over two unknowns fail", 600.5, 401.5, false, 0.0},
    };
    // The allowance of 1000 shifts is shared by the unknowns of one call. 1000.5 takes exactly
    // 1000 and passes, while 600.5 and 401.5 take 600 + 401 = 1001 and fail, though either would
    // pass alone.
    for (const auto& c : cases) {
        report_capture reports;
        double u[] = {c.u0, c.u1};
        EXPECT_EQ(pull_parms_into_zeroth(u, &header, &parms), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(u[0], c.pulled0) << c.name;
        } else {
            ASSERT_FALSE(reports.all().empty()) << c.name;
            EXPECT_EQ(reports.all().back().format, "$f invalid, too far from zeroth") << c.name;
        }
    }
}

TEST_F(Solving, ParametersWithinTheAngularPrecisionOfABoundAreInside)
{
    bool below = false;
    // 5e-12 past the bound is still inside and 1e-10 is outside, so the tolerance lies between the
    // two.
    EXPECT_FALSE(REL_parm_outside_range(&below, 1.0 + 5e-12, 0.0, 1.0));
    EXPECT_TRUE(REL_parm_outside_range(&below, 1.0 + 1e-10, 0.0, 1.0));
    EXPECT_FALSE(below);
    // A null bound leaves that side open, so here the lower side alone can refuse the value.
    EXPECT_TRUE(REL_parm_outside_range(&below, -1e-10, 0.0, NULL_DOUBLE));
    EXPECT_TRUE(below);
    EXPECT_FALSE(REL_parm_outside_range(&below, -1e9, NULL_DOUBLE, NULL_DOUBLE));
    double v = 1.5;
    EXPECT_TRUE(REL_clamp_parm(&v, 0.0, 1.0));
    EXPECT_EQ(v, 1.0);
}

TEST_F(Solving, TheRegionAndTheBoundingSphereEndTheSolve)
{
    REL_gen_header header;
    REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
    REL_cu_parm_data parms = plain_parms(2);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    // The parameter data keeps a pointer to this array, so it must live as long as the checks that
    // use it.
    const interval region[] = {{0.0, 1.0}, {0.0, 1.0}};
    parms.region_flag = true;
    parms.region = region;
    const double outside[] = {1.0 + 1e-9, 0.5};
    REL_external result = REL_proceed_normally;
    EXPECT_FALSE(REL__check_region(&result, outside, &ws, &header, &parms));
    EXPECT_EQ(result, REL_left_region);

    // The region is switched off so that the verdicts below come from the sphere alone.
    parms.region_flag = false;
    header.centres[0] = {0.0, 0.0, 0.0};
    // The field holds the square and is set directly here, without the initialiser that would
    // square a radius.
    header.radius_squared = 1.0;
    ws.slots[0][0] = {1.0, 0.0, 0.0};
    const double inside[] = {0.5, 0.5};
    // The check before left this at REL_left_region, so it is reset before the next one.
    result = REL_proceed_normally;
    EXPECT_TRUE(REL__check_region(&result, inside, &ws, &header, &parms)) << "a point on the sphere is inside";
    // The unknowns are unchanged; only the evaluated point moves, 1e-9 outside the sphere, and
    // that alone ends the solve.
    ws.slots[0][0] = {1.0 + 1e-9, 0.0, 0.0};
    EXPECT_FALSE(REL__check_region(&result, inside, &ws, &header, &parms));
    EXPECT_EQ(result, REL_left_region);
}
