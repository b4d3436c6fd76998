// The terminator hunter on surfaces whose terminators are known in closed
// form: the branch point of two crossing unit cylinders, the isolated
// contact of a sphere and a plane, a cylinder touching a plane along a
// line, and two cylinders that just miss each other. Then its parts on
// hand-made data: the conic centre's branch points, the branch relaxation
// under a scripted two-surface relaxation, duplicate repair, the
// tangential analysis, the recovery's early answers, and the relaxation
// ranges set aside and widened.
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/forced_failure.h"
#include "tests/kernel/solve/blend_spine_fixture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

node* cylinder(vector axis, double radius)
{
    return as_node(GDS_create_cylinder({0, 0, 0}, axis, radius, '+', DS_temporary, null_vector));
}
node* plane(vector root, vector normal) { return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector)); }
node* sphere(vector centre, double radius)
{
    return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, null_vector, null_vector));
}

// The unit square z = 0 as a bilinear B-surface.
node* flat_square()
{
    std::vector<double> vertices;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) vertices.insert(vertices.end(), {double(a), double(b), 0.0});
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices.data(), 2, 2, k, k, m, m, false, false, false,
                                                false, false, 3, '+', DS_temporary));
}

hvec at(vector p)
{
    hvec h = REL_null_hvec();
    h.pvec = p;
    return h;
}

bool hvec_is_null(const hvec& h)
{
    const double* d = reinterpret_cast<const double*>(&h);
    for (int i = 0; i < 11; ++i)
        if (d[i] != NULL_DOUBLE) return false;
    return true;
}

class TerminatorHunter : public Solving {
protected:
    REL_terminator_s result{};

    int hunt(node* s1, node* s2, vector from, bool branches, double radius = NULL_DOUBLE,
             bool recovery = false)
    {
        int state = -1;
        const std::string raised = raised_by([&] {
            state = REL_terminator_hunter(&result, s1, s2, at(from), radius, branches, null_vector, recovery);
        });
        EXPECT_EQ(raised, "");
        return state;
    }
};

// The cylinders x^2 + y^2 = 1 and y^2 + z^2 = 1 cross at (0, 1, 0): four
// half-branches leave it along (+-1, 0, +-1)/sqrt 2.
TEST_F(TerminatorHunter, finds_the_branch_point_of_crossing_cylinders_with_one_branch_per_half_branch)
{
    node* s1 = cylinder({0, 0, 1}, 1.0);
    node* s2 = cylinder({1, 0, 0}, 1.0);
    const vector point{0, 1, 0};

    ASSERT_EQ(hunt(s1, s2, {0.003, 0.99, 0.004}, true), REL_hunt_found);
    EXPECT_LT(gap(result.hvec.pvec, point), RES_linear());
    EXPECT_EQ(result.hyperbolic, 0);
    ASSERT_EQ(result.n_branches, 4);
    ASSERT_NE(result.branches, nullptr);
    bool seen[2][2] = {};
    const double r = std::sqrt(0.5);
    for (int i = 0; i < 4; ++i) {
        const hvec& b = result.branches[i];
        SCOPED_TRACE(i);
        const vector t = b.tangent;
        EXPECT_NEAR(std::fabs(t.x), r, 1e-3);
        EXPECT_NEAR(t.y, 0.0, 1e-3);
        EXPECT_NEAR(std::fabs(t.z), r, 1e-3);
        EXPECT_NEAR(dot(t, t), 1.0, 1e-9);
        // Each branch lies in its own quadrant of the tangent plane.
        const vector d = b.pvec - point;
        ASSERT_GT(std::fabs(d.x), 0.0);
        ASSERT_GT(std::fabs(d.z), 0.0);
        bool& quadrant = seen[d.x > 0][d.z > 0];
        EXPECT_FALSE(quadrant) << "two branches on one half-branch";
        quadrant = true;
        EXPECT_LT(std::fabs(b.pvec.x * b.pvec.x + b.pvec.y * b.pvec.y - 1.0), 1e-7);
        EXPECT_LT(std::fabs(b.pvec.y * b.pvec.y + b.pvec.z * b.pvec.z - 1.0), 1e-7);
    }

    ASSERT_EQ(hunt(s1, s2, {0.003, 0.99, 0.004}, false), REL_hunt_found);
    EXPECT_LT(gap(result.hvec.pvec, point), RES_linear());
    EXPECT_EQ(result.n_branches, 0);
    EXPECT_EQ(result.branches, nullptr);
}

TEST_F(TerminatorHunter, gives_up_beyond_its_radius_with_a_null_result)
{
    node* s1 = cylinder({0, 0, 1}, 1.0);
    node* s2 = cylinder({1, 0, 0}, 1.0);
    EXPECT_EQ(hunt(s1, s2, {0.1, 0.995, 0.0}, true, 0.01), REL_hunt_not_found);
    EXPECT_TRUE(hvec_is_null(result.hvec));
    EXPECT_EQ(result.hyperbolic, 0);
    EXPECT_EQ(result.n_branches, 0);
    EXPECT_EQ(result.branches, nullptr);
}

// Contacts: the sphere touching the plane z = 1 at one point, the cylinder
// x^2 + z^2 = 1 touching it along a line, and two cylinders that miss
// each other by a hair (a hyperbola whose centre stays put).
TEST_F(TerminatorHunter, tells_isolated_points_tangential_contacts_and_near_misses_apart)
{
    node* top = plane({0, 0, 1}, {0, 0, 1});

    ASSERT_EQ(hunt(sphere({0, 0, 0}, 1.0), top, {0.01, 0.0, 1.0}, true), REL_hunt_found);
    EXPECT_LT(gap(result.hvec.pvec, {0, 0, 1}), RES_linear());
    EXPECT_EQ(result.n_branches, 0) << "an isolated point has no branch";

    EXPECT_EQ(hunt(cylinder({0, 1, 0}, 1.0), top, {0.01, 0.0, 1.0}, true), REL_hunt_tangential);
    EXPECT_TRUE(hvec_is_null(result.hvec));

    const int state = hunt(cylinder({0, 0, 1}, 1.0), cylinder({1, 0, 0}, std::sqrt(1.0001)), {0.003, 0.99, 0.004},
                           true);
    EXPECT_EQ(state, REL_hunt_not_found);
    EXPECT_EQ(result.hyperbolic, 1);
    EXPECT_LT(gap(result.hvec.pvec, {0, 1, 0}), 1e-3);
}

// The ranges are set aside during the hunt (detached without threads) and
// back afterwards: as they were after a failed hunt; after a found one
// widened by the terminator's parameters (null for these implicit
// surfaces, so again as they were).
TEST_F(TerminatorHunter, sets_the_relaxation_ranges_aside_and_puts_them_back)
{
    node* s1 = cylinder({0, 0, 1}, 1.0);
    node* s2 = cylinder({1, 0, 0}, 1.0);
    auto* range = static_cast<REL_range_s*>(DS_alloc(static_cast<int>(sizeof(REL_range_s)), 2, nullptr));
    const interval none{NULL_DOUBLE, NULL_DOUBLE};
    for (REL_range_slot& slot : range->slot) slot = {none, none, none, none};
    range->slot[PTH_self()] = {{0, 1}, {0, 1}, {0.2, 0.8}, {0.2, 0.8}};
    DS_attach_ephemeral(s1, range, REL_range_eph_class);

    for (const vector from : {vector{0.1, 0.995, 0.0}, vector{0.003, 0.99, 0.004}}) {
        SCOPED_TRACE(from.x);
        const int state = hunt(s1, s2, from, true, from.x > 0.05 ? 0.01 : NULL_DOUBLE);
        EXPECT_TRUE(state == REL_hunt_found || state == REL_hunt_not_found);
        EXPECT_EQ(DS_find_ephemeral(s1, REL_range_eph_class), range);
        EXPECT_EQ(range->slot[PTH_self()].u_working.low, 0.2);
        EXPECT_EQ(range->slot[PTH_self()].u_working.high, 0.8);
    }

    // An unwind inside the guarded span puts the ranges back too.
    const std::string raised = raised_by([&] {
        const REL_hidden_range hidden(s1);
        EXPECT_EQ(DS_find_ephemeral(s1, REL_range_eph_class), nullptr) << "set aside";
        ERR_report("REL", "TEST", "unwinding", 1, 0, "a severe failure");
    });
    EXPECT_NE(raised, "");
    EXPECT_EQ(DS_find_ephemeral(s1, REL_range_eph_class), range);

    // So does a failure raised as the ranges are set aside, at the interrupt
    // check that ends the detach.
    {
        const forced_failure failure([&] { return DS_find_ephemeral(s1, REL_range_eph_class) == nullptr; });
        EXPECT_NE(raised_by([&] { const REL_hidden_range hidden(s1); }), "");
        EXPECT_TRUE(forced_failure::raised());
    }
    EXPECT_EQ(DS_find_ephemeral(s1, REL_range_eph_class), range);
}

TEST_F(TerminatorHunter, widening_keeps_a_tenth_of_the_extent_beyond_a_new_parameter)
{
    REL_range_slot slot{{0, 1}, {0, 1}, {0.2, 0.8}, {0.2, 0.8}};
    widen_rel_range(&slot, 0.85, NULL_DOUBLE);
    EXPECT_DOUBLE_EQ(slot.u_working.high, 0.95);
    EXPECT_EQ(slot.u_working.low, 0.2);
    EXPECT_EQ(slot.v_working.low, 0.2) << "a null v leaves v alone";
    EXPECT_EQ(slot.v_working.high, 0.8);
    widen_rel_range(&slot, 0.5, 0.25);
    EXPECT_DOUBLE_EQ(slot.v_working.low, 0.15) << "within the margin of the low end";
    EXPECT_DOUBLE_EQ(slot.u_working.high, 0.95) << "well inside: unchanged";
}

// --------------------------------------------------------------- conic steps

TEST_F(TerminatorHunter, conic_centre_places_four_branch_points_on_the_diagonals)
{
    node* s1 = plane({0, 0, 0}, {0, 0, 1});
    node* s2 = plane({0, 0, 0}, {0, 1, 0});
    REL_conic_picture picture{};
    picture.conic.M[0] = 2.0;   // c11
    picture.conic.M[4] = -2.0;  // c22
    picture.frame.kind = 1;
    picture.frame.axis1 = {1, 0, 0};
    picture.frame.axis2 = {0, 0, 1};
    bool stale_1 = false, stale_2 = false;
    vector raw{}, points[4];
    int n = -1;
    const hvec origin = at({0, 0, 0});
    const hvec centre = get_conic_centre(&stale_1, &stale_2, &raw, &n, points, picture, origin, s1, s2, true);
    EXPECT_LT(gap(centre.pvec, {0, 0, 0}), 1e-15);
    EXPECT_TRUE(stale_1 && stale_2) << "a model-space centre copies its parameters";
    ASSERT_EQ(n, 4);
    const double s = std::sqrt(2.0 * RES_linear() / 2.0);
    const double d = s / std::sqrt(2.0);
    const vector expected[4] = {{d, 0, d}, {d, 0, -d}, {-d, 0, d}, {-d, 0, -d}};
    for (int i = 0; i < 4; ++i) EXPECT_LT(gap(points[i], expected[i]), 1e-15) << i;
}

TEST_F(TerminatorHunter, conic_step_codes_on_known_pairs)
{
    struct step_case {
        const char* name;
        node* s1;
        node* s2;
        vector from;
        int code;
    };
    node* sph = sphere({0, 0, 0}, 1.0);
    const step_case cases[] = {
        {"crossing cylinders at their branch point: crossing lines", cylinder({0, 0, 1}, 1.0),
         cylinder({1, 0, 0}, 1.0), {0, 1, 0}, 0},
        {"one sphere twice: no terms", sph, sph, {0, 0, 1}, 4},
        {"cylinder on plane: coincident lines", cylinder({0, 1, 0}, 1.0), plane({0, 0, 1}, {0, 0, 1}),
         {0.0, 0.0, 1.0}, 5},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        hvec output{};
        vector raw{};
        bool hyperbola = true, stale_1 = false, stale_2 = false;
        const hvec from = at(c.from);
        const int code = conic_step(&output, &raw, &hyperbola, &stale_1, &stale_2, c.s1, c.s2, from);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(hyperbola);
        if (code == 0) {
            EXPECT_LT(gap(output.pvec, c.from), RES_linear());
        } else if (code >= 4) {
            EXPECT_EQ(std::memcmp(&output, &from, sizeof(hvec)), 0) << "the input comes back";
            EXPECT_LT(gap(raw, c.from), 1e-15);
        }
    }
}

TEST_F(TerminatorHunter, centre_correction_is_one_newton_step_on_the_quadratic_model)
{
    QSU_conic_values model{};
    model.value = 0.5;
    model.gradient = {0, 0, 2};
    model.second[8] = 2.0;  // f = 0.5 + 2 z + z^2
    const vector small{0, 0, 1e-9};
    EXPECT_EQ(gap(conic_centre_correction(1.0, model, small), {0, 0, 0}), 0.0)
        << "a centre at the origin whose model value is below c33 stays";
    const vector X{0, 0, 0.1};
    const vector c = conic_centre_correction(1.0, model, X);
    // v = (0.5 X.HX + f0) / |g|^2 = (0.01 + 0.5) / 4.
    EXPECT_NEAR(c.z, -0.51 / 4.0 * 2.0, 1e-15);
    EXPECT_EQ(c.x, 0.0);
}

// --------------------------------------------------------------- branch relaxation

// A scripted two-surface relaxation: a list of answers, the estimates it
// was given, and the point it answers (the estimate's point moved onto
// the x axis, where the two planes z = 0 and y = 0 meet).
struct script {
    std::vector<int> answers;  // status per call; negative: fails, 100 + s: fails with status s
    std::vector<vector> asked;
};
script* active_script = nullptr;

bool scripted_relax(svec* first, svec* second, int* status, int, const REL_two_su_est_s* estimate)
{
    script& s = *active_script;
    const vector p = estimate->first.relax_pvec;
    s.asked.push_back(p);
    const size_t k = s.asked.size() - 1;
    const int answer = k < s.answers.size() ? s.answers[k] : s.answers.back();
    *status = answer < 0 ? REL_two_su_singular : answer >= 100 ? answer - 100 : answer;
    *first = svec{estimate->first.surface, {p.x, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    *second = svec{estimate->second.surface, {p.x, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    return answer >= 0 && answer < 100;
}

class BranchRelaxation : public Solving {
protected:
    node* s1 = nullptr;
    node* s2 = nullptr;
    script run;
    REL_terminator_s result{};
    bool along = false;
    void SetUp() override
    {
        Solving::SetUp();
        s1 = plane({0, 0, 0}, {0, 0, 1});
        s2 = plane({0, 0, 0}, {0, 1, 0});
        active_script = &run;
    }
    void TearDown() override
    {
        active_script = nullptr;
        Solving::TearDown();
    }
    bool relax(const std::vector<vector>& points, vector direction, REL_branch_variant variant, int code = 0)
    {
        return REL_relax_branches(&result, at({0, 0, 0}), points.data(), static_cast<int>(points.size()), s1, s2,
                                  false, direction, code, variant, &along, scripted_relax);
    }
};

TEST_F(BranchRelaxation, gives_a_branch_ten_attempts_and_twenty_after_a_boundary_answer)
{
    const double d = 1e-3;
    struct attempts_case {
        const char* name;
        std::vector<int> answers;
        size_t calls;
    };
    const attempts_case cases[] = {
        {"plain failures", {-1}, 10},
        {"a boundary answer among them", {-1, -1, REL_two_su_unstable, 100 + REL_two_su_hit_boundary, -1}, 20},
    };
    for (const attempts_case& c : cases) {
        SCOPED_TRACE(c.name);
        run = script{c.answers, {}};
        // The stored hvec of a failed branch is its unrelaxed point.
        const bool failed = relax({{0, 0, d}}, null_vector, REL_branch_variant::final);
        EXPECT_TRUE(failed);
        ASSERT_EQ(run.asked.size(), c.calls);
        for (size_t k = 0; k < run.asked.size(); ++k)
            EXPECT_NEAR(run.asked[k].z, d * double(k + 1), 1e-15) << "attempt " << k << " one |d| farther out";
        ASSERT_EQ(result.n_branches, 1);
        EXPECT_LT(gap(result.branches[0].pvec, {0, 0, d}), 1e-15);
        EXPECT_LT(gap(result.branches[0].tangent, {0, 0, 1}), 1e-15);
        EXPECT_EQ(result.branches[0].u[0], NULL_DOUBLE);
    }
    // Isolated points drop failed branches instead.
    run = script{{-1}, {}};
    EXPECT_FALSE(relax({{0, 0, d}}, null_vector, REL_branch_variant::final, 2));
    EXPECT_EQ(result.n_branches, 0);
    EXPECT_EQ(result.branches, nullptr);
}

TEST_F(BranchRelaxation, retries_a_duplicate_branch_along_the_preferred_direction)
{
    const double d = 1e-3;
    run = script{{REL_two_su_converged_normally}, {}};
    const vector direction{-1, 0, 0};
    EXPECT_FALSE(relax({{d, 0, 0}, {d, 0, d}}, direction, REL_branch_variant::final));
    ASSERT_EQ(run.asked.size(), 3u) << "the duplicate is redone once, not counted as an attempt";
    EXPECT_LT(gap(run.asked[2], {-d * std::sqrt(2.0), 0, 0}), 1e-15) << "at the same distance along the direction";
    ASSERT_EQ(result.n_branches, 2);
    EXPECT_GT(result.branches[0].pvec.x, 0.0);
    EXPECT_LT(result.branches[1].pvec.x, 0.0);
    EXPECT_TRUE(along);

    // A flag left set by an earlier relaxation of the same hunt does not
    // carry into this one: the duplicate is still redone along the direction.
    for (const bool left_over : {false, true}) {
        SCOPED_TRACE(left_over ? "flag left set" : "flag clear");
        along = left_over;
        run = script{{REL_two_su_converged_normally}, {}};
        relax({{d, 0, 0}, {d, 0, d}}, direction, REL_branch_variant::stall);
        ASSERT_EQ(run.asked.size(), 3u);
        ASSERT_EQ(result.n_branches, 2);
        EXPECT_LT(result.branches[1].pvec.x, 0.0);
    }

    // Without the duplicate check (cycle analysis) both are kept as found.
    along = false;
    run = script{{REL_two_su_converged_normally}, {}};
    relax({{d, 0, 0}, {d, 0, d}}, direction, REL_branch_variant::cycle);
    EXPECT_EQ(run.asked.size(), 2u);
    EXPECT_EQ(result.n_branches, 2);
}

// --------------------------------------------------------------- duplicates

TEST_F(TerminatorHunter, branches_coincide_only_on_the_same_side)
{
    const hvec T = at({0, 1, 0});
    const double r = 1e-3;
    hvec a = at({r, 1, 0}), b = at({-r, 1, 0}), c = at({1.2 * r, 1, 0});
    a.tangent = b.tangent = c.tangent = {1, 0, 0};
    EXPECT_FALSE(branch_hvecs_coincide(a, b, T)) << "parallel but on opposite sides";
    EXPECT_TRUE(branch_hvecs_coincide(a, c, T));
    c.tangent = {0, 0, 1};
    EXPECT_FALSE(branch_hvecs_coincide(a, c, T)) << "different directions";
}

// The unit cylinder about z and the cylinder of radius 2 about the line
// y = -1, z = 0 touch along (0, 1, 0)'s neighbourhood only at that point,
// where their branches run along (1, 0, +-sqrt 2). (With two unit cylinders
// the branches cross at right angles and every candidate direction, at 45
// degrees to them, lies between two branches, where the relaxation in its
// plane is singular.)
TEST_F(TerminatorHunter, duplicate_repair_replaces_the_earlier_of_two_coinciding_branches)
{
    node* s1 = cylinder({0, 0, 1}, 1.0);
    node* s2 = as_node(GDS_create_cylinder({0, -1, 0}, {1, 0, 0}, 2.0, '+', DS_temporary, null_vector));
    const hvec T = at({0, 1, 0});
    const double r = 1e-3, root_2 = std::sqrt(2.0);
    const auto on_branch = [&](double sx, double sz, double scale) {
        const double x = sx * r * scale / std::sqrt(3.0);
        hvec h = at({x, std::sqrt(1.0 - x * x), sz * root_2 * std::fabs(x)});
        h.tangent = MAT_normalise(vector{sx, 0, sz * root_2});
        return h;
    };
    hvec branches[3] = {on_branch(1, 1, 1.0), on_branch(1, 1, 1.3), on_branch(-1, 1, 1.0)};
    const hvec kept_1 = branches[1], kept_2 = branches[2];
    ASSERT_TRUE(branch_hvecs_coincide(branches[0], branches[1], T)) << "the fixture's duplicate";
    EXPECT_TRUE(check_branch_hvecs(branches, 3, T, s1, s2, true));
    EXPECT_EQ(std::memcmp(&branches[1], &kept_1, sizeof(hvec)), 0) << "the later of the two stays";
    EXPECT_EQ(std::memcmp(&branches[2], &kept_2, sizeof(hvec)), 0);
    EXPECT_FALSE(branch_hvecs_coincide(branches[0], branches[1], T));
    EXPECT_FALSE(branch_hvecs_coincide(branches[0], branches[2], T));
    const vector p = branches[0].pvec;
    EXPECT_LT(std::fabs(p.x * p.x + p.y * p.y - 1.0), 1e-7) << "the new branch lies on both surfaces";
    EXPECT_LT(std::fabs((p.y + 1) * (p.y + 1) + p.z * p.z - 4.0), 1e-7);
    const vector off = p - T.pvec;
    EXPECT_GT(std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z), 0.1 * r) << "away from the terminator";

    // Without duplicates nothing changes.
    hvec distinct[2] = {kept_1, kept_2};
    EXPECT_TRUE(check_branch_hvecs(distinct, 2, T, s1, s2, true));
    EXPECT_EQ(std::memcmp(&distinct[0], &kept_1, sizeof(hvec)), 0);
}

// --------------------------------------------------------------- tangential contact and recovery

TEST_F(TerminatorHunter, tangential_analysis_needs_a_point_of_contact)
{
    node* top = plane({0, 0, 1}, {0, 0, 1});
    node* ball = sphere({0, 0, 0}, 1.0);
    REL_terminator_s record{};
    record.hyperbolic = 7;
    record.n_branches = 3;
    const hvec off = at({0.3, 0.0, 1.0});
    EXPECT_EQ(tangential_terminator(&record, ball, top, off, true, off.pvec), 2) << "on the plane only";
    EXPECT_EQ(record.hyperbolic, 7);
    EXPECT_EQ(record.n_branches, 3) << "the record is untouched";

    const hvec contact = at({0, 0, 1});
    EXPECT_EQ(tangential_terminator(&record, ball, top, contact, false, contact.pvec), 0);
    EXPECT_EQ(std::memcmp(&record.hvec, &contact, sizeof(hvec)), 0);
}

// The rolling-ball blend of radius 1 between y = 0 and z = 0 on the spine
// y = z = 1, and the same blend without its spine: the boundary of either
// on z = 0 is the plane y = 1, so two such boundaries touch everywhere.
// Only a boundary whose blend has a spine gives branch directions (answer
// 1); when both or neither have one there are none (answer 0).
class TangentialBlendBounds : public BlendSpines {
protected:
    node* bound_of(node* blend) { return as_node(GDS_create_blend_bound(blend, 0, '+', DS_temporary)); }
};

TEST_F(TangentialBlendBounds, only_the_boundary_with_a_spine_gives_directions)
{
    node* spined = blend_on(line_spine());
    node* spineless = blend_on(line_spine());
    reinterpret_cast<BLENDED_EDGE_s*>(spineless)->spine = nullptr;
    node* with_spine = bound_of(spined);
    node* other_with_spine = bound_of(blend_on(line_spine()));
    node* without_spine = bound_of(spineless);
    node* other_without_spine = bound_of(spineless);
    node* flat = plane({0, 1, 0}, {0, 1, 0});
    const struct {
        const char* name;
        node* s1;
        node* s2;
        int answer;
    } cases[] = {
        {"spine on the first, spineless second", with_spine, without_spine, 1},
        {"spineless first, spine on the second", without_spine, with_spine, 1},
        {"both with a spine", with_spine, other_with_spine, 0},
        {"neither with a spine", without_spine, other_without_spine, 0},
        {"spineless boundary and a plane", without_spine, flat, 0},
        {"boundary with a spine and a plane", with_spine, flat, 1},
    };
    hvec contact{};
    contact.pvec = {5, 1, 0};
    contact.u[0] = contact.u[1] = contact.v[0] = contact.v[1] = contact.t = NULL_DOUBLE;
    contact.tangent = null_vector;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_terminator_s record{};
        int answer = -1;
        const std::string raised = raised_by(
            [&] { answer = tangential_terminator(&record, c.s1, c.s2, contact, true, contact.pvec); });
        EXPECT_EQ(raised, "");
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(record.hvec.pvec.x, 5.0) << "the contact is the terminator";
    }
}

// A hunt that never settles: every conic step moves on by 0.01 along x
// (code 1), so the hunt uses all its iterations. The recovery is scripted
// to answer as the case says.
struct drifting_hunt {
    int steps = 0;
    int recoveries = 0;
    bool answer = false;
    int state_after = REL_hunt_not_found;
};
drifting_hunt* active_drift = nullptr;

int drifting_step(hvec* output, vector* raw, bool* hyperbola, bool*, bool*, node*, node*, hvec current)
{
    ++active_drift->steps;
    *output = current;
    output->pvec.x += 0.01;
    *raw = output->pvec;
    *hyperbola = false;
    return 1;
}

bool scripted_recovery(hvec* start, int* state, REL_terminator_s* result, node*, node*, hvec estimate, bool, double,
                       bool, bool)
{
    ++active_drift->recoveries;
    *start = at({estimate.pvec.x, 5.0, 0.0});
    *state = active_drift->state_after;
    if (*state == REL_hunt_found) result->hvec = *start;
    return active_drift->answer;
}

TEST_F(TerminatorHunter, a_hunt_that_uses_all_its_iterations_still_gets_the_recovery_once)
{
    const struct {
        const char* name;
        bool allowed;
        bool answer;
        int state_after;
        int recoveries;
        int state;
    } cases[] = {
        {"recovery not allowed", false, true, REL_hunt_found, 0, REL_hunt_not_found},
        {"recovery finds nothing", true, false, REL_hunt_not_found, 1, REL_hunt_not_found},
        {"recovery settles a tangential terminator", true, true, REL_hunt_found, 1, REL_hunt_found},
        {"recovery gives a start, no iterations left", true, true, REL_hunt_not_found, 1, REL_hunt_not_found},
    };
    node* s1 = plane({0, 0, 0}, {0, 0, 1});
    node* s2 = plane({0, 0, 0}, {0, 1, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drifting_hunt drift;
        drift.answer = c.answer;
        drift.state_after = c.state_after;
        active_drift = &drift;
        int state = -1;
        const std::string raised = raised_by([&] {
            state = REL_terminator_hunter(&result, s1, s2, at({0, 0, 0}), NULL_DOUBLE, true, null_vector, c.allowed,
                                          REL_hunt_steps{drifting_step, scripted_recovery});
        });
        active_drift = nullptr;
        EXPECT_EQ(raised, "");
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(drift.recoveries, c.recoveries);
        EXPECT_EQ(drift.steps, 20) << "a restart does not renew the iterations";
        if (c.state == REL_hunt_found) EXPECT_EQ(result.hvec.pvec.y, 5.0);
        else EXPECT_EQ(result.n_branches, 0);
    }
}

TEST_F(TerminatorHunter, recovery_declines_transversal_surfaces_and_points_far_from_edges)
{
    REL_terminator_s record{};
    hvec start = at({1, 2, 3});
    int state = REL_hunt_not_found;
    EXPECT_FALSE(retry_terminator_search(&start, &state, &record, plane({0, 0, 0}, {0, 0, 1}),
                                         plane({0, 0, 0}, {0, 0.1, 1}), at({0.5, 0.5, 0}), true, NULL_DOUBLE,
                                         true, true))
        << "|g1.g2| <= 0.99995";
    EXPECT_TRUE(hvec_is_null(start));
    EXPECT_EQ(state, REL_hunt_not_found);

    node* square = flat_square();
    EXPECT_FALSE(retry_terminator_search(&start, &state, &record, square, plane({0, 0, 0}, {0, 0, 1}),
                                         at({0.5, 0.5, 0}), true, NULL_DOUBLE, true, true))
        << "touching, but far from every edge";
    EXPECT_TRUE(hvec_is_null(start));
    EXPECT_EQ(state, REL_hunt_not_found);
}

}  // namespace
