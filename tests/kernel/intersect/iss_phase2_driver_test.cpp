// Phase 2 of the phased method: the verdict of the driver for whole
// requests, the result code it settles, the proof by relaxation that lets
// it skip phase 3, and the analysis of boundary points.
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

namespace {

class Phase2Driver : public IntersectorFrame {
protected:
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // Half of a cylinder of radius 1 about z: u from angle 0 to pi
    // (rational quadratic arcs), v for z from -1 to 1.
    static node* half_cylinder()
    {
        const double h = std::sqrt(0.5);
        const double arc[5][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1}};
        std::vector<double> vertices;
        for (const auto& c : arc)
            for (double z : {-1.0, 1.0}) vertices.insert(vertices.end(), {c[2] * c[0], c[2] * c[1], c[2] * z, c[2]});
        const double uk[] = {0, 1, 2}, vk[] = {0, 1};
        const int um[] = {3, 2, 3}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(2, 1, 5, 2, vertices.data(), 3, 2, uk, vk, um, vm, false, false, false,
                                              false, true, 4, '+', DS_temporary));
    }

    // A bicubic dome over [-0.6, 0.6]^2 whose sides stand vertical at its
    // edges: it lies inside a unit cylinder about z, and its normals reach
    // the horizontal.
    static node* dome()
    {
        const double x[4] = {-0.6, -0.6, 0.6, 0.6};
        const double lift[4] = {0, 1, 1, 0};
        std::vector<double> vertices;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) vertices.insert(vertices.end(), {x[i], x[j], lift[i] * lift[j]});
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return n(GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, knots, knots, mults, mults, false,
                                              false, false, false, false, 3, '+', DS_temporary));
    }

    // The line from (0, 0, 1) to (1, 0, 0) spun about z: a cone of 45
    // degrees whose apex (0, 0, 1) is the degenerate end of its profile,
    // a singular point of the parametrisation.
    static node* spun_cone()
    {
        const double polygon[] = {0, 0, 1, 1, 0, 0};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        node* profile = n(GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary));
        return n(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, 0.0, 1.0, x_dir, '+', DS_temporary));
    }
    static constexpr vector apex{0, 0, 1};

    // Whether p lies on one of the cone's generators in the plane x = 0,
    // (0, s, 1 - |s|), near the apex but off it.
    static bool on_a_generator_near_the_apex(vector p)
    {
        const double off = std::sqrt(p.x * p.x + p.y * p.y + (p.z - 1) * (p.z - 1));
        return std::fabs(p.x) < 1e-7 && std::fabs(p.z - (1 - std::fabs(p.y))) < 1e-7 && off > 1e-9 && off < 1e-1;
    }

    bool phase2(ISS_special_outcome* outcome)
    {
        return ISS__phase2(&results, &supp, outcome, &stack, &given, stack.top->surface_1, stack.top->surface_2);
    }

    ISS_results results{{}, nullptr, nullptr, nullptr, ISS_code_failure};
    ISS_supp_data supp{};
    ISS_given_data given{0, 4, nullptr, nullptr};
};

TEST_F(Phase2Driver, TheResultCodeFollowsWhatTheResultsHoldAndTheCodeStored)
{
    cvec a{line({0, 0, 0}, x_dir), {0, 0, 0}, 0}, b{a.curve, {1, 0, 0}, 1};
    svec p = at(plane({0, 0, 0}, z_dir), {0, 0, 0});
    ISS_svec_pair point{&p, &p, nullptr, 0};
    struct row {
        int stored;
        bool pieces, points;
        int code;
    };
    const row rows[] = {
        {ISS_code_failure, false, false, ISS_code_none},
        {ISS_code_failure, true, false, ISS_code_curves},
        {ISS_code_failure, true, true, ISS_code_curves_points},
        {ISS_code_failure, false, true, ISS_code_points},
        {ISS_code_secondary, false, false, ISS_code_secondary},
        {ISS_code_secondary, true, false, ISS_code_curves_secondary},
        {ISS_code_secondary, false, true, ISS_code_points_secondary},
        {ISS_code_secondary, true, true, ISS_code_curves_points_secondary},
        {ISS_code_curves_secondary, false, true, ISS_code_curves_points_secondary},
        {ISS_code_curves_secondary, true, false, ISS_code_curves_secondary},
        {ISS_code_points_secondary, false, true, ISS_code_points_secondary},
        {ISS_code_points_secondary, true, false, ISS_code_curves_points_secondary},
        {ISS_code_curves_points_secondary, false, false, ISS_code_curves_points_secondary},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "stored " << r.stored << " pieces " << r.pieces << " points " << r.points);
        ISS_results held{};
        held.code = r.stored;
        if (r.pieces) ISS_add_curve_segment(&held.first, &a, &b, 0, 0, 0, nullptr);
        if (r.points) held.isolated_points = &point;
        EXPECT_EQ(ISS2_update_result_code(&held), r.code);
        EXPECT_EQ(held.code, r.code);
    }
}

// A special step that solved everything leaves phase 2 nothing to make;
// kind 5 makes no boundary data either, but the pursuit and the result
// code still run and the frame is no longer clean.
TEST_F(Phase2Driver, OutcomeKindsThatRuleOutBoundaryData)
{
    for (int kind : {ISS1_outcome_solved, ISS1_outcome_tangent}) {
        SCOPED_TRACE(kind);
        push(plane({0, 0, 0}, z_dir), plane({0, 0, 1}, z_dir), ISS_caller_whole);
        ISS_special_outcome outcome{};
        outcome.kind = kind;
        results.code = ISS_code_failure;
        bool complete = false;
        ASSERT_EQ(raised_by([&] { complete = phase2(&outcome); }), "");
        EXPECT_TRUE(complete);
        EXPECT_EQ(stack.top->phase, 2);
        EXPECT_EQ(stack.top->clean_flag, 0);
        EXPECT_EQ(results.code, ISS_code_none);
        EXPECT_EQ(results.first.start, nullptr);
        ISS_clear_stack(&stack);
    }
}

TEST_F(Phase2Driver, HalfCylinderAgainstPlaneGivesTheHalfCircleAlongTheIntersection)
{
    push(half_cylinder(), plane({0, 0, 0}, z_dir), ISS_caller_whole);
    ISS_special_outcome outcome{};
    bool complete = false;
    RUN_FAILING_ON_RAISE([&] { complete = phase2(&outcome); }, "ISS3_pursue_terminator", "ISS__mar_recovery",
                   "ISS1__given_point_kink");
    EXPECT_TRUE(complete) << "loops are ruled out by the normal bounds";
    EXPECT_EQ(results.code, ISS_code_curves);
    ASSERT_EQ(pieces(results.first), 1);
    // N1 x N2 runs from (-1, 0, 0) round to (1, 0, 0).
    const ISS_segment& piece = results.first;
    EXPECT_NEAR(piece.start->pvec.x, -1, 1e-6);
    EXPECT_NEAR(piece.end->pvec.x, 1, 1e-6);
    cvec middle{};
    ASSERT_NE(QCU_mid_cvec(&middle, piece.start, piece.end, 0), 4);
    EXPECT_NEAR(middle.pvec.y, 1, 1e-4);
    EXPECT_NEAR(middle.pvec.z, 0, 1e-6);
}

TEST_F(Phase2Driver, HalfCylinderAgainstPlaneThroughTheRequest)
{
    ISS_segment pieces_out{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    node* cylinder = half_cylinder();
    node* ground = plane({0, 0, 0}, z_dir);
    int code = -1;
    // Phase 3 is not among the routines this may stop at: it must not run.
    RUN_FAILING_ON_RAISE(
        [&] { code = ISS_intersect(&pieces_out, &isolated, &terminators, cylinder, ground, null_box, DS_temporary,
                                   nullptr, nullptr); },
        "ISS1__seek_swept_spun", "ISS__process_sings", "ISS__old_method_pair", "ISS3_pursue_terminator",
        "ISS__mar_recovery", "ISS1__given_point_kink");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_EQ(pieces(pieces_out), 1);
}

// The same half cylinder and plane as a seeded request: the requester
// knows where the half circle enters and leaves the region. Phase 2 marches
// from the entry seed to the exit seed; a seed whose svecs come in the
// other surface order names its sense in that order too.
TEST_F(Phase2Driver, ASeededRequestMarchesFromTheEntrySeedToTheExitSeed)
{
    struct row {
        const char* what;
        bool entry_turned;  // the entry seed's svecs (and so its sense) in the other order
        unsigned char loop_check;
        int warnings;
    };
    const row rows[] = {
        {"seeds in the request's order", false, 0, 0},
        {"seeds in the request's order, loops asked about", false, 1, 0},
        {"entry seed given in the other order", true, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        node* cylinder = half_cylinder();
        node* ground = plane({0, 0, 0}, z_dir);
        auto seed = [&](vector p, int kind, bool turned) {
            auto* s = static_cast<ISS_seed*>(DS_alloc(int(sizeof(ISS_seed)), 2, nullptr));
            *s = ISS_seed{p, at(cylinder, p), at(ground, p), kind, 0, nullptr, nullptr};
            if (turned) {
                std::swap(s->svec_1, s->svec_2);
                s->kind = kind == ISS_seed_entry ? ISS_seed_exit : ISS_seed_entry;
            }
            return s;
        };
        ISS_seed* entry = seed({-1, 0, 0}, ISS_seed_entry, r.entry_turned);
        ISS_seed* exit = seed({1, 0, 0}, ISS_seed_exit, false);
        entry->next = exit;
        ISS_seeds seeds{};
        seeds.boundary_count = 2;
        seeds.boundary_seeds = entry;
        seeds.append_terminators = 1;
        seeds.loop_check = r.loop_check;

        ISS_segment found{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        int code = -1;
        report_capture reports;
        RUN_FAILING_ON_RAISE(
            [&] { code = ISS_intersect(&found, &isolated, &terminators, cylinder, ground, null_box, DS_temporary,
                                       nullptr, &seeds); },
            "ISS1__seek_swept_spun", "ISS3_pursue_terminator", "ISS__mar_recovery", "ISS1__given_point_kink");
        EXPECT_EQ(code, ISS_code_curves);
        EXPECT_EQ(count_of(reports, "Svecs' surfaces wrong way round?"), r.warnings);
        EXPECT_EQ(count_of(reports, "Seeded method not finished in phase2, but not doing phase3"), 0);
        ASSERT_EQ(pieces(found), 1);
        EXPECT_EQ(isolated, nullptr);
        EXPECT_NEAR(found.start->pvec.x, -1, 1e-6);
        EXPECT_NEAR(found.start->pvec.y, 0, 1e-6);
        EXPECT_NEAR(found.end->pvec.x, 1, 1e-6);
        EXPECT_NEAR(found.end->pvec.y, 0, 1e-6);
        cvec middle{};
        ASSERT_NE(QCU_mid_cvec(&middle, found.start, found.end, 0), 4);
        EXPECT_NEAR(middle.pvec.y, 1, 1e-4);
        EXPECT_NEAR(middle.pvec.z, 0, 1e-6);
    }
}

// The requester also hands over the half circle itself as a seed curve,
// its seeds on it by position or by name. Along the circle (from (1, 0, 0)
// round to (-1, 0, 0)) the exit seed comes before the entry seed: the
// piece is the circle reversed, both seeds are used up, and nothing is
// left for phase 2 to march.
TEST_F(Phase2Driver, ASeededRequestCutsItsSeedCurveBetweenTheSeedsOnIt)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "seeds naming the curve" : "seeds found on the curve by position");
        node* cylinder = half_cylinder();
        node* ground = plane({0, 0, 0}, z_dir);
        node* arc = n(GDS_create_circle({0, 0, 0}, z_dir, 1, DS_temporary, x_dir));
        ISS_seed_curve along{QCU_new_cvec(arc, {1, 0, 0}, 0), QCU_new_cvec(arc, {-1, 0, 0}, M_PI), 0, nullptr};
        ISS_seed_data data{};
        data.known_count = 1;
        data.known_curves[0] = &along;
        auto seed = [&](vector p, int kind) {
            auto* s = static_cast<ISS_seed*>(DS_alloc(int(sizeof(ISS_seed)), 2, nullptr));
            *s = ISS_seed{p, at(cylinder, p), at(ground, p), kind, 0, named ? &data : nullptr, nullptr};
            return s;
        };
        ISS_seed* entry = seed({-1, 0, 0}, ISS_seed_entry);
        ISS_seed* exit = seed({1, 0, 0}, ISS_seed_exit);
        entry->next = exit;
        ISS_seeds seeds{};
        seeds.boundary_count = 2;
        seeds.boundary_seeds = entry;
        seeds.seed_curves = &along;
        seeds.append_terminators = 1;

        ISS_segment found{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        int code = -1;
        RUN_FAILING_ON_RAISE(
            [&] { code = ISS_intersect(&found, &isolated, &terminators, cylinder, ground, null_box, DS_temporary,
                                       nullptr, &seeds); },
            "ISS1__seek_swept_spun", "ISS3_pursue_terminator", "ISS__mar_recovery", "ISS1__given_point_kink");
        EXPECT_EQ(code, ISS_code_curves);
        ASSERT_EQ(pieces(found), 1);
        EXPECT_EQ(DS_node_type(found.start->curve), CIRCLE_nt) << "the seed curve's copy, not a marched curve";
        EXPECT_NE(found.start->curve, arc);
        EXPECT_NEAR(found.start->pvec.x, -1, 1e-9);
        EXPECT_NEAR(found.end->pvec.x, 1, 1e-9);
        cvec middle{};
        ASSERT_NE(QCU_mid_cvec(&middle, found.start, found.end, 0), 4);
        EXPECT_NEAR(middle.pvec.y, 1, 1e-9);
        EXPECT_EQ(entry->used, 1);
        EXPECT_EQ(exit->used, 1);
    }
}

TEST_F(Phase2Driver, NothingBetweenADomeAndACylinderIsProvedByRelaxation)
{
    node* b = dome();
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    // Ranges a caller attached to the B-surface before.
    auto* held = static_cast<REL_range_s*>(DS_alloc(int(sizeof(REL_range_s)), 2, nullptr));
    const interval none{NULL_DOUBLE, NULL_DOUBLE};
    for (REL_range_slot& s : held->slot) s = REL_range_slot{none, none, none, none};
    push(b, tube, ISS_caller_whole);
    const REL_range_slot mine{{0.1, 0.9}, {0.2, 0.8}, {0.1, 0.9}, {0.2, 0.8}};
    held->slot[stack.thread] = mine;
    DS_attach_ephemeral(b, held, REL_range_eph_class);

    ISS_special_outcome outcome{};
    bool complete = false;
    RUN_FAILING_ON_RAISE([&] { complete = phase2(&outcome); }, "ISS3_pursue_terminator", "ISS__mar_recovery",
                   "ISS1__given_point_kink");
    EXPECT_TRUE(complete);
    EXPECT_EQ(results.code, ISS_code_none);
    EXPECT_TRUE(ISS2_loops_possible(&outcome, b, tube, {{0, 1}, {0, 1}}, {null_interval, null_interval}));
    EXPECT_EQ(DS_find_ephemeral(b, REL_range_eph_class), held);
    EXPECT_EQ(held->slot[stack.thread].u_extent.low, mine.u_extent.low);
    EXPECT_EQ(held->slot[stack.thread].v_working.high, mine.v_working.high);
    EXPECT_EQ(DS_find_ephemeral(tube, REL_range_eph_class), nullptr);
    DS_detach_ephemeral(held);

    // A region beyond the B-surface's natural u range: the test does not apply.
    EXPECT_FALSE(avoid_phase3_by_rel(&stack, b, {-0.5, 1}, {0, 1}, tube, null_interval, null_interval));
}

TEST_F(Phase2Driver, SingularPointsOfTheParametrisation)
{
    node* cone = spun_cone();
    node* wall = plane({0, 0, 0}, x_dir);
    push(cone, wall, ISS_caller_whole);
    struct row {
        const char* what;
        node* surface;
        vector p;
        bool singular;
    };
    const row rows[] = {
        {"apex of the spun cone", cone, apex, true},
        {"a point on the spun cone's side", cone, {0.5, 0, 0.5}, false},
        {"a plane has no parametric singularity", wall, apex, false},
        {"an offset of a plane neither", n(GDS_create_offset_surf(wall, 0.5, '+', DS_temporary)), {0.5, 0, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        svec s = at(r.surface, r.p);
        EXPECT_EQ(ISS2_svec_at_sing(&s), r.singular);
    }
}

// A terminator at the apex of the spun cone on the plane x = 0, the
// singular svec given first or second: the terminator is in the frame's
// order, its branches run along the two generators in the plane, and a
// second terminator at the same point is not added.
TEST_F(Phase2Driver, ATerminatorAtASingularPointHoldsTheValidBranches)
{
    node* cone = spun_cone();
    node* wall = plane({0, 0, 0}, x_dir);
    for (const bool cone_first : {true, false}) {
        SCOPED_TRACE(cone_first ? "singular svec first" : "singular svec second");
        node* first = cone_first ? cone : wall;
        node* second = cone_first ? wall : cone;
        push(first, second, ISS_caller_at_pvec);
        svec s1 = at(first, apex), s2 = at(second, apex);
        ASSERT_EQ(QSU_parameterise_svec(&s1), 0);
        ASSERT_EQ(QSU_parameterise_svec(&s2), 0);
        ISS_given_data data{0, 4, nullptr, nullptr};
        ASSERT_EQ(raised_by([&] { ISS2_sing_terminator(&data, &s1, &s2, cone_first); }), "");
        ISS_terminator* t = data.known_terminators;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->svec_1->surface, first);
        EXPECT_EQ(t->svec_2->surface, second);
        EXPECT_NE(t->svec_1, &s1) << "the terminator holds copies";
        ASSERT_EQ(t->branch_count, 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(on_a_generator_near_the_apex(t->branches[i].pvec)) << "branch " << i;
        EXPECT_LT(t->branches[0].pvec.y * t->branches[1].pvec.y, 0.0) << "one on each generator";

        ISS2_sing_terminator(&data, &s1, &s2, cone_first);
        EXPECT_EQ(data.known_terminators, t);
        EXPECT_EQ(t->next, nullptr) << "no second terminator at the same point";
        ISS_clear_stack(&stack);
    }
}

// A request through the apex: phase 2 leaves the terminator with its
// branches to phase 3 and does not declare the search complete.
TEST_F(Phase2Driver, ARequestThroughASingularPointLeavesItsTerminatorToPhase3)
{
    node* cone = spun_cone();
    node* wall = plane({0, 0, 0}, x_dir);
    svec s1 = at(cone, apex), s2 = at(wall, apex);
    ASSERT_EQ(QSU_parameterise_svec(&s1), 0);
    ASSERT_EQ(QSU_parameterise_svec(&s2), 0);
    ISS_init_stack(&stack);
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, nullptr, 0, ISS_caller_at_pvec, &s1, &s2, nullptr, nullptr, nullptr, nullptr, cone, wall,
                   null_box, none, none, 1, 0, 1, 0, DS_temporary);
    supp = ISS_supp_data{nullptr, nullptr, cone, wall};
    ISS_special_outcome outcome{};
    bool complete = true;
    ASSERT_EQ(raised_by([&] { complete = phase2(&outcome); }), "");
    EXPECT_FALSE(complete);
    EXPECT_EQ(stack.top->phase, 2);
    ASSERT_NE(supp.terminators, nullptr);
    EXPECT_EQ(supp.terminators->next, nullptr);
    EXPECT_NEAR(supp.terminators->point.pvec.z, 1, 1e-9);
    ASSERT_EQ(supp.terminators->branch_count, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(on_a_generator_near_the_apex(supp.terminators->branches[i].pvec)) << "branch " << i;
    EXPECT_EQ(results.first.start, nullptr);
}

// The flat sheet z = 1 over [0, 3] x [0, 1] against a cylinder about a
// line parallel to z: where the cylinder crosses the sheet a patch relaxes
// onto both and phase 3 is still wanted; far off, no patch does. A
// cylinder along y whose axis passes through the patch's centre (a
// singular start, then a failed one) or just below the sheet (a start whose
// converged point the relaxation's check rejects) is reached from a corner
// of the patch. Ranges a caller attached to the cylinder are there again
// either way.
TEST_F(Phase2Driver, TheRelaxationProofFailsWhereAPatchReachesTheOtherSurface)
{
    struct row {
        const char* what;
        vector axis_point;
        vector axis;
        double radius;
        bool avoided;
    };
    const row rows[] = {
        {"cylinder crossing the sheet", {0, 0, 0}, z_dir, 1, false},
        {"cylinder far from the sheet", {10, 10, 0}, z_dir, 1, true},
        {"cylinder along y cutting the sheet in two lines", {1.5, 0, 1}, y_dir, 1.05, false},
        {"cylinder along y below the sheet, crossing it", {1.5, 0, 0}, y_dir, 1.05, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        node* sheet = b_surface();
        node* tube = cylinder(r.axis_point, r.axis, r.radius);
        push(sheet, tube, ISS_caller_whole);
        auto* held = static_cast<REL_range_s*>(DS_alloc(int(sizeof(REL_range_s)), 2, nullptr));
        const interval none{NULL_DOUBLE, NULL_DOUBLE};
        for (REL_range_slot& s : held->slot) s = REL_range_slot{none, none, none, none};
        const REL_range_slot mine{{0, 1}, {-5, 5}, {0, 1}, {-5, 5}};
        held->slot[stack.thread] = mine;
        DS_attach_ephemeral(tube, held, REL_range_eph_class);
        bool avoided = !r.avoided;
        ASSERT_EQ(raised_by([&] {
                      avoided = avoid_phase3_by_rel(&stack, sheet, {0, 3}, {0, 1}, tube, {0, 2 * M_PI}, {-5, 5});
                  }),
                  "");
        EXPECT_EQ(avoided, r.avoided);
        EXPECT_EQ(DS_find_ephemeral(tube, REL_range_eph_class), held);
        EXPECT_EQ(held->slot[stack.thread].v_extent.low, mine.v_extent.low);
        EXPECT_EQ(held->slot[stack.thread].u_working.high, mine.u_working.high);
        EXPECT_EQ(DS_find_ephemeral(sheet, REL_range_eph_class), nullptr);
        DS_detach_ephemeral(held);
        ISS_clear_stack(&stack);
    }
}

TEST_F(Phase2Driver, BoundaryPointsClaimedByKnownTerminatorsAreNotAnalysed)
{
    node* s1 = plane({0, 0, 0}, z_dir);
    node* s2 = plane({0, 0, 0}, y_dir);
    push(s1, s2, ISS_caller_whole);
    supp = ISS_supp_data{nullptr, nullptr, s1, s2};
    // A terminator at the origin with a branch along +x.
    hvec point = GDS_bare_hvec({0, 0, 0});
    auto* branches = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
    branches[0] = GDS_bare_hvec({0.5, 0, 0});
    branches[0].tangent = x_dir;
    ISS__append_terminator(&supp, point, 0, 1, branches, nullptr, false);
    ASSERT_NE(supp.terminators, nullptr);

    auto make = [&](vector p, unsigned char done) {
        auto* r = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        svec* a = QCU_new_svec(s1, p, NULL_DOUBLE, NULL_DOUBLE);
        svec* b = QCU_new_svec(s2, p, NULL_DOUBLE, NULL_DOUBLE);
        *r = ISS2_bdry_pvec{a, b, ISS2_bdry_entry, done, null_vector, ISS2_bdry_status_made, nullptr, nullptr};
        return r;
    };
    ISS2_bdry_pvec* on_branch = make({0.25, 0, 0}, 0);
    ISS2_bdry_pvec* at_terminator = make({0, 0, 0}, 1);
    ISS2_bdry_pvec* done_elsewhere = make({-3, 0, 0}, 1);
    on_branch->next = at_terminator;
    at_terminator->next = done_elsewhere;
    stack.top->clean_flag = 1;
    ISS2_bdry_data_analysis(on_branch, &supp, &stack);
    EXPECT_EQ(on_branch->status, ISS_conic_on_branch);
    EXPECT_EQ(on_branch->owner, supp.terminators);
    EXPECT_EQ(at_terminator->status, 2);
    EXPECT_EQ(at_terminator->owner, supp.terminators);
    EXPECT_EQ(done_elsewhere->status, ISS2_bdry_status_made);
    EXPECT_EQ(done_elsewhere->owner, nullptr);
    EXPECT_EQ(stack.top->clean_flag, 0);

    // The claimed points stop no march; the free one does, as does the
    // branch while it is unanalysed (forwards: an approaching branch).
    int count = 0;
    hvec* stops = collect_stop_hvecs(&count, on_branch, &supp, 0);
    const int approaching = supp.terminators->states[0] == ISS_branch_approaching ? 1 : 0;
    EXPECT_EQ(count, 1 + approaching);
    if (stops != nullptr) DS_free(stops);
}

TEST_F(Phase2Driver, TheTreeLeafHoldingAParameterPoint)
{
    node* s = plane({0, 0, 0}, z_dir);
    auto node_of = [](double u0, double u1, double v0, double v1) {
        auto* t = static_cast<ISS3_tree_node*>(DS_alloc(int(sizeof(ISS3_tree_node)), 2, nullptr));
        *t = ISS3_tree_node{};
        t->u_low = u0;
        t->u_high = u1;
        t->v_low = v0;
        t->v_high = v1;
        return t;
    };
    ISS3_tree_node* root = node_of(0, 2, 0, 1);
    root->first_child = node_of(0, 1, 0, 1);
    root->second_child = node_of(1, 2, 0, 1);
    EXPECT_EQ(ISS2__find_tree_leaf(root, 1.5, 0.5, s), root->second_child);
    EXPECT_EQ(ISS2__find_tree_leaf(root, 1.0, 0.5, s), root->first_child) << "the shared edge goes to the first leaf";
    EXPECT_EQ(ISS2__find_tree_leaf(root, 3.0, 0.5, s), nullptr);
    EXPECT_EQ(ISS2__find_tree_leaf(nullptr, 0.5, 0.5, s), nullptr);
}

// Extra points join the boundary points; those that repeat another point,
// are already isolated points, or lie outside the working ranges (unless
// the outcome kind is 5) are set done.
TEST_F(Phase2Driver, ExtraPointsAreWeededAsTheyAreAppended)
{
    node* s1 = plane({0, 0, 0}, z_dir);
    node* s2 = plane({0, 0, 0}, y_dir);
    push(s1, s2, ISS_caller_whole);
    ISS__push_global_parm_ranges(&stack, {-2, 2}, {-2, 2}, s1);
    auto make = [&](double x) {
        auto* r = static_cast<ISS2_bdry_pvec*>(DS_alloc(int(sizeof(ISS2_bdry_pvec)), 2, nullptr));
        const vector p{x, 0, 0};
        *r = ISS2_bdry_pvec{QCU_new_svec(s1, p, NULL_DOUBLE, NULL_DOUBLE),
                            QCU_new_svec(s2, p, NULL_DOUBLE, NULL_DOUBLE),
                            ISS2_bdry_entry, 0, null_vector, ISS2_bdry_status_made, nullptr, nullptr};
        return r;
    };
    for (int kind : {ISS1_outcome_seed_pwl, ISS1_outcome_tangent}) {
        SCOPED_TRACE(kind);
        ISS_results held{};
        ISS2_bdry_pvec* points = make(0);
        ISS2_bdry_pvec* repeat = make(0);
        ISS2_bdry_pvec* fresh = make(1);
        ISS2_bdry_pvec* isolated = make(1.5);
        ISS2_bdry_pvec* outside = make(5);
        repeat->next = fresh;
        fresh->next = isolated;
        isolated->next = outside;
        ISS_svec_pair listed{isolated->svec_1, isolated->svec_2, nullptr, 0};
        held.isolated_points = &listed;
        ISS2_add_extra_points(&points, &stack, repeat, &held, kind);
        EXPECT_EQ(points->next, repeat);
        EXPECT_EQ(points->done, 0);
        EXPECT_EQ(repeat->done, 1);
        EXPECT_EQ(fresh->done, 0);
        EXPECT_EQ(isolated->done, 1);
        EXPECT_EQ(outside->done, kind == ISS1_outcome_tangent ? 0 : 1);
    }
}

}  // namespace
