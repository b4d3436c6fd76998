// Set-up of the general solver: the relation table, the callback defaults,
// the header and work record, the residue judges and the parameter data.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

// The expected rows pin the table that the solver is set up from. A changed count here changes the
// size of the system being solved, and a changed judge changes when the solve ends.
TEST_F(Solving, TheRelationTableGivesEachTypeItsCountsAndCallbacks)
{
    struct type_case {
        int type;
        int E, G, U;
        REL_residue_fn judge;
        // True where the relation brings its own recovery in place of the default; among these
        // rows that is type 2 alone.
        bool own_recovery;
        // A checker is optional, and type 3 is the row without one.
        bool checker;
    } cases[] = {
        {0, 3, 1, 2, REL_su_simple_residue, false, true},  {1, 2, 1, 2, REL_su_simple_residue, false, true},
        {2, 1, 1, 1, REL_cu_ortho_residue, true, true},    {3, 3, 2, 2, REL_default_residue, false, false},
        {4, 3, 2, 3, REL_default_residue, false, true},    {8, 4, 2, 4, REL_two_su_simple_residue, false, true},
        {14, 6, 3, 6, REL_three_su_simple_residue, false, true}, {21, 2, 2, 2, REL_su_simple_residue, false, true},
        {24, 2, 1, 2, REL_su_simple_residue, false, true}, {25, 1, 1, 1, REL_cu_iso_blend_residue, false, true},
        {26, 3, 2, 3, REL_default_residue, false, true},
    };
    for (const auto& c : cases) {
        REL_eval_set set{};
        REL_gen_header header{};
        ASSERT_TRUE(REL_gen_setup_external(&set, &header, c.type)) << c.type;
        EXPECT_EQ(header.equations, c.E) << c.type;
        EXPECT_EQ(header.entities, c.G) << c.type;
        EXPECT_EQ(header.unknowns, c.U) << c.type;
        // No unknown is held at set-up, so the free count starts equal to the full count; an
        // evaluator may lower it later.
        EXPECT_EQ(header.free_unknowns, c.U) << c.type;
        EXPECT_EQ(header.radius_squared, NULL_DOUBLE) << c.type;
        EXPECT_EQ(set.simple_residue, c.judge) << c.type;
        EXPECT_EQ(set.recover != REL_default_recover, c.own_recovery) << c.type;
        EXPECT_EQ(set.check != nullptr, c.checker) << c.type;
    }
}

TEST_F(Solving, UnknownRelationTypesAreRefusedAndLeaveTheRecordsAlone)
{
    // One type below zero, three from the gap between 14 and 21, and one just past the highest
    // type in the table test.
    for (int type : {-1, 16, 17, 18, 27}) {
        // A new capture for each type keeps the count of reports below at exactly one.
        report_capture reports;
        REL_eval_set set{};
        REL_gen_header header{};
        // The 99 is a marker: it survives only if the type is refused before the header is
        // written.
        header.equations = 99;
        EXPECT_FALSE(REL_gen_setup_external(&set, &header, type)) << type;
        EXPECT_EQ(header.equations, 99) << type;
        EXPECT_EQ(set.evals, nullptr) << type;
        ASSERT_EQ(reports.all().size(), 1u) << type;
        // The format is compared as reported, with its $d placeholder still in place.
        EXPECT_EQ(reports.all()[0].format, "unknown ewxternal $d");
        EXPECT_EQ(reports.all()[0].file, "REL_GEN_SETUP_EXTERNAL");
    }
}

TEST_F(Solving, EmptySlotsGetTheDefaultsAndAMissingEvaluatorIsReported)
{
    report_capture reports;
    REL_eval_set set{};
    // The evaluator has no default, so leaving it out makes the call fail. The judge and the
    // recovery are filled in all the same, while a null checker stays null, because null there
    // means that no check is made.
    EXPECT_FALSE(REL_init_externals(&set, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(set.simple_residue, REL_default_residue);
    EXPECT_EQ(set.recover, REL_default_recover);
    EXPECT_EQ(set.check, nullptr);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "missing evaluation function");
    EXPECT_EQ(reports.all()[0].file, "REL_GEN_INIT");
}

TEST_F(Solving, TheHeaderStoresTheSquaredRadiusAndTheWorkspaceStartsEmpty)
{
    REL_gen_header header{};
    REL_init_gen_header(&header, 2, 1, 2, 0.5);
    EXPECT_EQ(header.radius_squared, 0.25);
    EXPECT_TRUE(vector_is_null(header.centres[0]));
    // The null radius has to pass through unsquared; its square would be an ordinary number and
    // would be taken for a real radius.
    REL_init_gen_header(&header, 2, 1, 2, NULL_DOUBLE);
    EXPECT_EQ(header.radius_squared, NULL_DOUBLE);

    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    // The starting step is (1, 0), not zero. The first step computation copies it into the
    // previous step.
    EXPECT_EQ(ws.step[0], 1.0);
    EXPECT_EQ(ws.step[1], 0.0);
    // A null sum means that nothing has been judged yet, so the first sum counts as a decrease.
    EXPECT_EQ(ws.current_sum, NULL_DOUBLE);
    EXPECT_EQ(ws.previous_sum, NULL_DOUBLE);
    EXPECT_EQ(ws.final_degree, 0);
    EXPECT_FALSE(ws.allow_restart);
}

// Nothing here fills the residues, so the test relies on the workspace initialiser clearing them.
// Both tables are read with the same index: each judge must meet the data record of its own
// relation, or null where it is given none.
TEST_F(Solving, ExactZeroResiduesConvergeOnTheFirstJudgementWithEveryJudge)
{
    const REL_residue_fn judges[] = {REL_default_residue, REL_su_simple_residue, REL_cu_ortho_residue,
                                     REL_cu_iso_blend_residue, REL_two_su_simple_residue,
                                     REL_three_su_simple_residue};
    REL_su_est_s surface_data{};
    REL_cu_est_s curve_data{};
    REL_cu_iso_blend_data blend_data{};
    void* data[] = {nullptr, &surface_data, &curve_data, &blend_data, nullptr, nullptr};
    for (int k = 0; k < 6; ++k) {
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        REL_gen_header header;
        REL_init_gen_header(&header, 2, 3, 2, NULL_DOUBLE);
        EXPECT_EQ(judges[k](&ws, &header, nullptr, nullptr, data[k]), REL_residue::REL_converged) << k;
    }
}

// The slots hold one position per surface. With tiny but non-zero residues the verdict depends on
// the distance between the positions: 0.05e-8 counts as settled and earns a last step, 0.2e-8 does
// not.
TEST_F(Solving, APointCommonToTwoSurfacesSettlesOnTheFirstJudgement)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    REL_gen_header header;
    REL_init_gen_header(&header, 2, 2, 2, NULL_DOUBLE);
    ws.slots[0][0] = {1, 2, 3};
    ws.slots[1][0] = {1, 2, 3 + 0.05e-8};
    ws.residues[0] = 1e-15;
    ws.residues[1] = -1e-15;
    EXPECT_EQ(REL_two_su_simple_residue(&ws, &header, nullptr, nullptr, nullptr), REL_residue::REL_last_step);
    // Without this reset the unchanged residues would give an unchanged sum, and the judge would
    // see a stall instead of a first decrease.
    ws.current_sum = NULL_DOUBLE;
    ws.slots[1][0] = {1, 2, 3 + 0.2e-8};
    EXPECT_EQ(REL_two_su_simple_residue(&ws, &header, nullptr, nullptr, nullptr), REL_residue::REL_proceed)
        << "points a fifth of RES_linear apart have not settled";
}

TEST_F(Solving, TheIsoBlendCheckerWantsBothPointsAtTheirOffsets)
{
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    // The first point is taken from the previous points, which a converged solve leaves in the
    // workspace. It lies 1 from the origin, the size of the offset -1, and (0, 2, 0) lies 2 away,
    // matching the other offset.
    ws.previous_points[0] = {1, 0, 0};
    REL_cu_iso_blend_data data{{0, 0, 0}, -1.0, 2.0, 0.0, {0, 0, 0}, {0, 2, 0}};
    double t[] = {0.5};
    cvec out{};
    node* geometry[] = {nullptr};
    EXPECT_TRUE(REL_cu_iso_blend_check(&out, nullptr, nullptr, t, &ws, geometry, &data, 0));
    EXPECT_EQ(out.t, 0.5);
    // At 2.1 from the origin the second point misses its offset of 2, so one bad point is enough
    // to refuse the solution.
    data.second_point = {0, 2.1, 0};
    EXPECT_FALSE(REL_cu_iso_blend_check(&out, nullptr, nullptr, t, &ws, geometry, &data, 0));
    data.centre = null_vector;
    EXPECT_FALSE(REL_cu_iso_blend_check(&out, nullptr, nullptr, t, &ws, geometry, &data, 0));
}

// ---------------------------------------------------------------- parameter data

TEST_F(Solving, CurveUnknownsAreBoundedByTheirClass)
{
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 2.0, DS_temporary, null_vector);
    REL_cu_parm_data parms{};
    const double start[] = {1.0};
    node* curves[] = {reinterpret_cast<node*>(circle)};
    const std::string raised = raised_by([&] { REL_init_cu_parm_data(&parms, start, nullptr, 0, 1, curves, true, true); });
    // The string names the routine that failed and is empty after a clean call, so the double
    // negation demands an empty string. The test stops here otherwise, since the parameter data
    // would not be filled.
    ASSERT_FALSE(!raised.empty()) << "the call failed in " << raised;
    EXPECT_TRUE(parms.parm[0].periodic);
    // A circle's parameter is an angle, so one period is 2π whatever the radius, and the step is
    // limited to a single turn.
    EXPECT_DOUBLE_EQ(parms.parm[0].step_limit, 2.0 * M_PI);
    EXPECT_FALSE(parms.parm[0].boundary_given);
    EXPECT_FALSE(parms.parm[0].freeze_on_huge_step);
}

// The knots span 0 to 2, a length of 2, so four lengths are 8 and the bounds become 0 - 8 = -8 and
// 2 + 8 = 10. The start of 50 then lands on 10.
TEST_F(Solving, AnOpenBoundedCurveMayRunFourLengthsBeyondEachEnd)
{
    const double vertices[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    const double knots[] = {0, 2};
    const int mults[] = {3, 3};
    B_CURVE_s* curve = GDS_create_b_curve(3, 2, 3, vertices, 2, knots, mults, false, false, false, DS_temporary);
    REL_cu_parm_data parms{};
    const double start[] = {50.0};
    node* curves[] = {reinterpret_cast<node*>(curve)};
    const std::string raised = raised_by([&] { REL_init_cu_parm_data(&parms, start, nullptr, 0, 1, curves, true, true); });
    ASSERT_FALSE(!raised.empty()) << "the call failed in " << raised;
    EXPECT_EQ(parms.parm[0].boundary.low, -8.0);
    EXPECT_EQ(parms.parm[0].boundary.high, 10.0);
    EXPECT_EQ(parms.parm[0].step_limit, 10.0);
    EXPECT_EQ(parms.parm[0].start, 10.0) << "the start is pulled into the bounds";
}

TEST_F(Solving, SurfaceBoundsHonourTheThreadsWorkingRange)
{
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    B_SURFACE_s* plane = GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, k, k, m, m, false, false, false,
                                                      false, false, 3, '+', DS_temporary);
    node* surfaces[] = {reinterpret_cast<node*>(plane)};
    const double start[] = {0.5, 0.5};
    REL_su_parm_data parms{};
    std::string raised = raised_by([&] { REL_init_su_parm_data(&parms, start, nullptr, 0, 2, surfaces, false, false, true); });
    ASSERT_FALSE(!raised.empty()) << "the call failed in " << raised;
    // The patch spans 0 to 1 in both directions, so four lengths beyond each end give -4 and 5.
    EXPECT_EQ(parms.parm[0].boundary.low, -4.0);
    EXPECT_EQ(parms.parm[0].boundary.high, 5.0);
    EXPECT_TRUE(parms.parm[0].freeze_on_huge_step) << "a degree-1 direction";

    auto* range = static_cast<REL_range_s*>(DS_alloc(sizeof(REL_range_s), 2, nullptr));
    // The slots of other threads stay null, so the bounds found below can come only from this
    // thread's slot.
    for (auto& slot : range->slot) slot = {null_interval, null_interval, null_interval, null_interval};
    range->slot[PTH_self()].u_working = {0.25, 0.75};
    range->slot[PTH_self()].v_working = {-1.0, 9.0};
    DS_attach_ephemeral(plane, range, REL_range_eph_class);
    // The bounds are worked out again as the overlap of the working range and the extended range.
    // In u, 0.25 to 0.75 lies wholly inside -4 to 5 and is taken as it is; in v, -1 to 9 is cut to
    // -1 to 5.
    REL_init_su_parm_data(&parms, start, nullptr, 0, 2, surfaces, false, false, true);
    EXPECT_EQ(parms.parm[0].boundary.low, 0.25);
    EXPECT_EQ(parms.parm[0].boundary.high, 0.75);
    EXPECT_EQ(parms.parm[1].boundary.low, -1.0);
    EXPECT_EQ(parms.parm[1].boundary.high, 5.0);
}
