// The pursuit of phase 2's boundary points by marching: both ways from an
// entry-and-exit point, and round a closed loop back to its one point.
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

class Phase2Pursuit : public IntersectorFrame {
protected:
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    ISS2_bdry_pvec* point(vector p, int type)
    {
        auto* r = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        *r = ISS2_bdry_pvec{QCU_new_svec(stack.top->surface_1, p, NULL_DOUBLE, NULL_DOUBLE),
                            QCU_new_svec(stack.top->surface_2, p, NULL_DOUBLE, NULL_DOUBLE), type, 0, null_vector,
                            ISS2_bdry_status_made, nullptr, nullptr};
        QSU_parameterise_svec(r->svec_1);
        QSU_parameterise_svec(r->svec_2);
        return r;
    }

    ISS_results results{{}, nullptr, nullptr, nullptr, ISS_code_failure};
    ISS_supp_data supp{};
};

// The plane z = 0 against a cylinder of radius 1 about the x axis meet in
// the lines y = 1 and y = -1; along y = 1 the intersection runs towards -x.
TEST_F(Phase2Pursuit, AnEntryAndExitPointIsMarchedBothWays)
{
    node* ground = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, x_dir, 1);
    push(ground, tube, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, ground, tube};
    ISS2_bdry_pvec* both = point({0, 1, 0}, ISS2_bdry_entry_and_exit);
    const box b{{-2, 2}, {-3, 3}, {-3, 3}};
    bool finished = false;
    RUN_FAILING_ON_RAISE([&] { finished = ISS2_pursue_bdry_data(&results, &supp, &both, &stack, b); },
                   "ISS__mar_recovery", "ISS3_pursue_terminator", "ISS1__given_point_kink");
    EXPECT_TRUE(finished);
    EXPECT_EQ(both->done, 1);
    EXPECT_EQ(both->type, ISS2_bdry_exit) << "marched forwards it became an exit, then was marched back";
    ASSERT_EQ(pieces(results.first), 2);
    const ISS_segment& forwards = results.first;
    const ISS_segment& backwards = *results.first.next;
    EXPECT_NEAR(forwards.start->pvec.x, 0, 1e-9);
    // Each march ends where it leaves the box.
    EXPECT_LE(forwards.end->pvec.x, -2 + 1e-6);
    EXPECT_GE(backwards.start->pvec.x, 2 - 1e-6);
    EXPECT_NEAR(backwards.end->pvec.x, 0, 1e-9);
    for (const ISS_segment* s : {&forwards, &backwards}) {
        EXPECT_NEAR(s->start->pvec.y, 1, 1e-6);
        EXPECT_NEAR(s->end->pvec.y, 1, 1e-6);
    }
}

// The plane z = 0 against a cylinder of radius 1 about z: a closed circle
// through the one boundary point.
TEST_F(Phase2Pursuit, AClosedLoopThroughOneBoundaryPointGivesOnePieceBackToIt)
{
    node* ground = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    push(tube, ground, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, tube, ground};
    ISS2_bdry_pvec* entry = point({1, 0, 0}, ISS2_bdry_entry);
    entry->status = 0;
    bool marched = false;
    RUN_FAILING_ON_RAISE(
        [&] {
            marched = do_simple_entry(entry, &results, &supp, entry, &stack, null_box, true, true);
        },
        "ISS__mar_recovery", "ISS1__given_point_kink");
    EXPECT_TRUE(marched);
    EXPECT_EQ(entry->done, 1);
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_NEAR(results.first.start->pvec.x, 1, 1e-9);
    EXPECT_NEAR(results.first.end->pvec.x, 1, 1e-6);
    EXPECT_NEAR(results.first.end->pvec.y, 0, 1e-6);
}

// A known piece already holds the point away from its end: the entry is
// left as it is, with a warning.
TEST_F(Phase2Pursuit, AnEntryInsideAKnownPieceIsNotMarchedAgain)
{
    node* ground = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, x_dir, 1);
    push(ground, tube, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, ground, tube};
    node* known = line({0, 1, 0}, x_dir);
    ISS_add_curve_segment(&results.first, QCU_new_cvec(known, {-1, 1, 0}, -1), QCU_new_cvec(known, {1, 1, 0}, 1), 0,
                          0, 0, nullptr);
    ISS2_bdry_pvec* entry = point({0, 1, 0}, ISS2_bdry_entry);
    report_capture reports;
    EXPECT_TRUE(do_simple_entry(entry, &results, &supp, entry, &stack, null_box, true, true));
    EXPECT_EQ(count_of(reports, "Entry pvec unexpectedly matches previous result"), 1);
    EXPECT_EQ(pieces(results.first), 1);
    EXPECT_EQ(entry->done, 0);
}

// Marched back from its exit, the intersection reaches the boundary point
// at the far end of a piece already known along the same line: the known
// piece takes the marched ends instead of a second piece being added.
TEST_F(Phase2Pursuit, AnExitMarchThatRepeatsAKnownPieceReplacesIt)
{
    node* ground = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, x_dir, 1);
    push(ground, tube, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, ground, tube};
    node* known = line({0, 1, 0}, -1.0 * x_dir);
    ISS_add_curve_segment(&results.first, QCU_new_cvec(known, {1, 1, 0}, -1), QCU_new_cvec(known, {-1, 1, 0}, 1), 0,
                          0, 0, nullptr);
    ISS2_bdry_pvec* exit = point({-1, 1, 0}, ISS2_bdry_exit);
    ISS2_bdry_pvec* far = point({1, 1, 0}, ISS2_bdry_entry);
    exit->status = far->status = 0;
    exit->next = far;
    report_capture reports;
    bool marched = false;
    RUN_FAILING_ON_RAISE([&] { marched = do_simple_exit(exit, &results, &supp, exit, &stack, null_box, true, true); },
                   "ISS__mar_recovery", "ISS1__given_point_kink");
    EXPECT_TRUE(marched);
    EXPECT_EQ(exit->done, 1);
    EXPECT_EQ(count_of(reports, "Duplicate intersection about to be discarded"), 1);
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_EQ(DS_node_type(results.first.start->curve), INTERSECTION_nt);
    EXPECT_NEAR(results.first.start->pvec.x, 1, 1e-6);
    EXPECT_NEAR(results.first.end->pvec.x, -1, 1e-9);
}

// A march that meets a terminator not known before ends on it by one of
// its branches (the second hvec of the curve's end limit): that branch is
// marked analysed, wherever it stands among the terminator's branches.
struct pursuit_met_terminator {
    hvec point;
    hvec branches[2];
    int arrival;
};
pursuit_met_terminator pursuit_met{};

int pursuit_stand_in(explore_args args)
{
    INTERSECTION_s* c = args.curve;
    const double errors[2] = {0, 0};
    c->chart = GDS_create_chart(2, 1e-6, 1e-3, errors, 0, 1, DS_temporary);
    GDS_hvecs(c->chart->hvec)[0] = GDS_hvecs(c->start->hvec)[0];
    GDS_hvecs(c->chart->hvec)[1] = pursuit_met.point;
    auto* end = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 2, DS_temporary, nullptr));
    end->type = 'T';
    GDS_hvecs(end->hvec)[0] = pursuit_met.point;
    GDS_hvecs(end->hvec)[1] = pursuit_met.branches[pursuit_met.arrival];
    c->end = end;
    if (args.output != nullptr) {
        args.output->end = pursuit_met.point;
        args.output->n_branches = 2;
        args.output->branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * 2, 2, nullptr));
        args.output->branches[0] = pursuit_met.branches[0];
        args.output->branches[1] = pursuit_met.branches[1];
    }
    return MAR_explore_at_terminator;
}

TEST_F(Phase2Pursuit, AMarchMeetingANewTerminatorMarksTheBranchItArrivedBy)
{
    node* ground = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, x_dir, 1);
    push(ground, tube, ISS_caller_whole);
    // Along y = 1 the intersection runs towards -x: the march from x = 0
    // meets the terminator at x = -1 coming from x = -0.9.
    auto on_line = [&](double x, double along) {
        svec a = at(ground, {x, 1, 0}), b = at(tube, {x, 1, 0});
        QSU_parameterise_svec(&a);
        QSU_parameterise_svec(&b);
        hvec h = GDS_bare_hvec({x, 1, 0});
        h.u[0] = a.u, h.v[0] = a.v, h.u[1] = b.u, h.v[1] = b.v;
        h.tangent = {along, 0, 0};
        return h;
    };
    const hvec back = on_line(-0.9, 1), ahead = on_line(-1.1, -1);
    struct row {
        const char* name;
        hvec first, second;
        int arrival;
        bool decoy;  // another terminator listed first, with a branch at the arrival's point
    };
    const row rows[] = {
        {"arrival listed first", back, ahead, 0, false},
        {"arrival listed second", ahead, back, 1, false},
        {"another terminator's branch at the arrival's point", back, ahead, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        supp = ISS_supp_data{nullptr, nullptr, ground, tube};
        ISS_supp_terminator* decoy = nullptr;
        if (r.decoy) {
            auto* one = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
            one[0] = back;
            ISS__append_terminator(&supp, GDS_bare_hvec({-0.9, 1, 0.5}), 0, 1, one, nullptr, false);
            decoy = supp.terminators;
            ASSERT_NE(decoy, nullptr);
        }
        results = ISS_results{{}, nullptr, nullptr, nullptr, ISS_code_failure};
        pursuit_met = pursuit_met_terminator{on_line(-1, -1), {r.first, r.second}, r.arrival};
        ISS2_bdry_pvec* entry = point({0, 1, 0}, ISS2_bdry_entry);
        entry->status = 0;
        ISS_set_general_explore(&pursuit_stand_in);
        const bool marched = do_simple_entry(entry, &results, &supp, entry, &stack, null_box, true, true);
        ISS_set_general_explore(nullptr);
        EXPECT_TRUE(marched);
        ASSERT_NE(supp.terminators, nullptr);
        const ISS_supp_terminator* t = ISS_terminator_at_pvec(&supp, {-1, 1, 0});
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->branch_count, 2);
        if (decoy != nullptr) {
            EXPECT_NE(decoy->states[0], ISS_branch_analysed) << "the other terminator's branch";
        }
        EXPECT_EQ(t->states[r.arrival], ISS_branch_analysed);
        EXPECT_NE(t->states[1 - r.arrival], ISS_branch_analysed);
        ASSERT_EQ(pieces(results.first), 1);
        EXPECT_EQ(results.first.end_at_terminator, 1);
    }
}

}  // namespace

namespace {
// A cylinder of radius 1 about the x axis lying on the plane z = -1 touches
// it along the line y = 0: a touching point there, alone, gives that
// iso-line of the cylinder, over its working range, as one result piece.
TEST_F(Phase2Pursuit, ATouchingPointAloneGivesItsWholeIsoLine)
{
    node* tube = cylinder({0, 0, 0}, x_dir, 1);
    node* ground = plane({0, 0, -1}, z_dir);
    push(tube, ground, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, tube, ground};
    interval u{}, v{};
    ISS2_surface_ranges(&u, &v, &stack, tube);
    stack.top->ranges_1 = uvbox{u, {-2, 2}};
    ISS2_bdry_pvec* touching = point({0.5, 0, -1}, ISS2_bdry_touching);
    touching->status = ISS_conic_tangent_curve;
    touching->direction = x_dir;
    bool found = false;
    ASSERT_EQ(raised_by([&] { found = seek_simple_tangent(touching, &results, &supp, touching, &stack); }), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(touching->done, 1);
    ASSERT_EQ(pieces(results.first), 1);
    EXPECT_EQ(results.first.check_duplicates, 1);
    for (const cvec* end : {results.first.start, results.first.end}) {
        EXPECT_NEAR(end->pvec.y, 0, 1e-9);
        EXPECT_NEAR(end->pvec.z, -1, 1e-9);
        EXPECT_NEAR(std::fabs(end->pvec.x), 2, 1e-9);
    }
}
}  // namespace
