// Two cones and a cylinder against a cone: generator lines through a
// common apex, the generator through both apices with the residual ellipse
// touching it, coaxial circles, and what the general method is told where
// no closed form is built. A stand-in relaxation that always fails shows
// that a failed branch search leaves the apex for the general method.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>

namespace {

// Runs the handlers for two cones and for a cylinder with a cone, and checks what they store and
// what they pass on when no closed form is made. A test builds two surfaces, calls start and then
// the handler, which returns a code and fills the lists. Where the handler gives up, control
// reaches counting_general, which notes the known terminators in a static counter and leaves the
// rest to the fixture's recorder. Side 1 or 2 marks an apex of the first or second surface, 3 a
// shared apex, 0 a point that is no apex. State 3 goes with branches already found, state 4 with a
// search still to do.
constexpr double degree = pi / 180.0;

// What the general method was handed beyond the fixture's record: the
// number of known terminators.
int& known_terminators_seen()
{
    // The value outlives a test, so SetUp resets it; within a test it holds the count from the
    // latest general call.
    static int n = -1;
    return n;
}

int counting_general(ISS_lists* lists, ISS_stack* stack, node* s1, node* s2, box b, ISS_given_data* known, int storage)
{
    int n = 0;
    if (known != nullptr)
        for (const ISS_terminator* t = known->known_terminators; t != nullptr; t = t->next) ++n;
    // -1 means no record was handed over, 0 a record without known terminators. The tests rely on
    // the difference.
    known_terminators_seen() = known != nullptr ? n : -1;
    return recording_general(lists, stack, s1, s2, b, known, storage);
}

// Fails in both ways a caller may look at, the status and the return value, and leaves the svecs
// untouched.
bool never_relaxes(svec*, svec*, int* status, int, const REL_two_su_est_s*)
{
    *status = REL_two_su_fail;
    return false;
}

// Installs the failing relaxation for the scope.
struct failing_relaxation {
    // The setter hands back the function it replaces, and the destructor reinstalls that one. This
    // also happens when an ASSERT leaves the test early, so later tests do not inherit the failing
    // relaxation.
    failing_relaxation() : previous(ISS_set_branch_relaxation(&never_relaxes)) {}
    ~failing_relaxation() { ISS_set_branch_relaxation(previous); }
    ISS_two_su_relax previous;
};

class ConePairs : public SpecialPairs {
protected:
    void SetUp() override
    {
        // Base set-up goes first, so that a handler it installs cannot replace counting_general
        // afterwards.
        SpecialPairs::SetUp();
        ISS_set_handlers_general(&counting_general);
        known_terminators_seen() = -1;
    }

    // A cone with its apex at `apex`, opening along unit `axis`, with the
    // circle of `pvec` one unit from the apex.
    static node* cone_at(vector apex, vector axis, double half_angle)
    {
        // Normalised so that the circle lies exactly one unit away, where its radius is
        // tan(half_angle), about 0.577 for 30 degrees. Callers pass directions of other lengths,
        // such as {-1, 0, -1}.
        const vector a = MAT_normalise(axis);
        return cone(apex + a, a, std::tan(half_angle), half_angle);
    }

    static double distance_to_line(vector p, node* line)
    {
        const vector r = root_of(line), d = direction_of(line);
        const vector w = p - r;
        // Pythagoras on w, which needs a unit line direction. The max with 0 stops a tiny negative
        // rounding error, for a point on the line, from giving a NaN.
        return std::sqrt(std::max(0.0, dot(w, w) - dot(w, d) * dot(w, d)));
    }
};

TEST_F(ConePairs, CommonApex)
{
    struct case_t {
        const char* name;
        double axes_degrees;
        int code;
        int lines;
        int kind;
    };
    // The half angles are 20 and 30 degrees, so the axis angle is measured against their
    // difference, 10, and their sum, 50. Between the two the cones cross in two generators, at
    // either limit they touch along one, and below 10 or above 50 they share only the apex. Kind 1
    // goes with a touching line, kind 0 with a crossing one.
    const case_t cases[] = {
        {"axes 30 degrees apart: two crossing generators", 30, ISS_code_curves, 2, 0},
        {"axes 50 degrees apart: one outer tangent generator", 50, ISS_code_curves, 1, 1},
        {"axes 10 degrees apart: one inner tangent generator", 10, ISS_code_curves, 1, 1},
        {"axes 5 degrees apart: one inside the other, the apex alone", 5, ISS_code_points, 0, -1},
        {"axes 60 degrees apart: apart but for the apex", 60, ISS_code_points, 0, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const double t = c.axes_degrees * degree;
        node* a = cone_at({0, 0, 0}, x_dir, 20 * degree);
        node* b = cone_at({0, 0, 0}, {std::cos(t), std::sin(t), 0}, 30 * degree);
        start(a, b);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(general_calls().empty());
        const auto lines = curves();
        ASSERT_EQ(int(lines.size()), c.lines);
        expect_on_both(a, b);
        // The apex is a terminator when generators leave it and an isolated point when none do.
        const ISS_svec_pair* pair = c.lines > 0 ? lists.terminator_points : lists.isolated_points;
        ASSERT_EQ(count(pair), 1);
        EXPECT_EQ(pair->side, 3);
        EXPECT_TRUE(near(pair->svec_1->pvec, {0, 0, 0}));
        for (node* line : lines) {
            ASSERT_NE(extra_of(line), nullptr);
            EXPECT_EQ(extra_of(line)->kind, c.kind);
            ASSERT_EQ(extra_of(line)->count, 1);
            EXPECT_LE(gap(extra_of(line)->items[0]->pvec, {0, 0, 0}), 1e-9) << "the cvec at the apex";
        }
        if (c.lines == 2) {
            // For a unit generator d, d.x = cos 20 = 0.9396926. Against the second axis, 0.8660254
            // * 0.9396926 + 0.5 * d.y = cos 30 gives d.y = 0.1044554, and unit length leaves
            // 0.3256790 for z with either sign. The line with positive z is expected first.
            EXPECT_TRUE(near(direction_of(lines[0]), {0.9396926, 0.1044554, 0.3256790}));
            EXPECT_TRUE(near(direction_of(lines[1]), {0.9396926, 0.1044554, -0.3256790}));
        }
    }
}

TEST_F(ConePairs, BranchPointsAtTheCommonApex)
{
    const double t = 30 * degree;
    node* a = cone_at({0, 0, 0}, x_dir, 20 * degree);
    node* b = cone_at({0, 0, 0}, {std::cos(t), std::sin(t), 0}, 30 * degree);
    start(a, b);
    svec on_a = at(a, {0, 0, 0}), on_b = at(b, {0, 0, 0});
    double cosines[2] = {std::cos(20 * degree), std::cos(30 * degree)};
    double sines[2] = {std::sin(20 * degree), std::sin(30 * degree)};
    ISS_terminator found{};
    int answer = -1;
    ASSERT_EQ(raised_by([&] {
                  answer = ISS__cone_point_hvecs(&found, &on_a, &on_b, cosines, sines, x_dir,
                                                 {std::cos(t), std::sin(t), 0});
              }),
              "");
    ASSERT_EQ(answer, 1);
    ASSERT_EQ(found.branch_count, 2);
    // The terminator points at the caller's own svec, so on_a has to live as long as `found` is
    // used.
    EXPECT_EQ(found.svec_1, &on_a);
    const vector lines[2] = {{0.9396926, 0.1044554, 0.3256790}, {0.9396926, 0.1044554, -0.3256790}};
    for (int i = 0; i < 2; ++i) {
        const vector p = found.branches[i].pvec;
        EXPECT_GT(gap(p, {0, 0, 0}), RES_linear()) << "a point off the apex";
        // Either branch may come first, so the point is measured against both lines and the
        // smaller distance kept. `along * d` is the foot of the perpendicular from p, and 1.0 is a
        // start far above the tolerance.
        double nearest = 1.0;
        for (const vector& d : lines) {
            const double along = dot(p, d);
            nearest = std::min(nearest, gap(p, along * d));
        }
        EXPECT_LE(nearest, 1e-7) << "branch point " << i << " on a generator line";
    }
    EXPECT_GT(gap(found.branches[0].pvec, found.branches[1].pvec), 1e-8) << "one point on each branch";

    // Axes further apart than the sum of the half angles: no relaxation.
    failing_relaxation failing;
    double c2[2] = {std::cos(20 * degree), std::cos(30 * degree)};
    double s2[2] = {std::sin(20 * degree), std::sin(30 * degree)};
    // x and y are 90 degrees apart, beyond 20 + 30 = 50, so there is no shared generator and the
    // answer is 0 instead of 1.
    EXPECT_EQ(ISS__cone_point_hvecs(&found, &on_a, &on_b, c2, s2, x_dir, y_dir), 0);
}

TEST_F(ConePairs, BothApicesOnTheOtherCone)
{
    // Axes meeting at (0, tan a, 0) from apices (-1, 0, 0) and (1, 0, 0):
    // each apex lies on the other cone.
    struct case_t {
        const char* name;
        double half_angle_degrees;
        bool ellipse;
    };
    // Each axis makes the half angle with the x axis, so the line joining the apices is a
    // generator of both cones. The cones mirror each other in the plane x = 0, and the rest of
    // their intersection lies in that plane. It is an ellipse only while the half angle is less
    // than 90 minus itself: 30 < 60 holds, 50 < 40 does not.
    const case_t cases[] = {
        {"half angles 30, axes at 120 degrees: the common line and the ellipse", 30, true},
        {"half angles 50, axes at 80 degrees: the common line, then the general method", 50, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const double alpha = c.half_angle_degrees * degree;
        const vector meet{0, std::tan(alpha), 0};
        node* a = cone_at({-1, 0, 0}, meet - vector{-1, 0, 0}, alpha);
        node* b = cone_at({1, 0, 0}, meet - vector{1, 0, 0}, alpha);
        start(a, b);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary); }), "");
        const auto made = curves();
        ASSERT_GE(made.size(), 1u);
        EXPECT_EQ(DS_node_type(made[0]), LINE_nt);
        EXPECT_TRUE(near(direction_of(made[0]), x_dir));
        ASSERT_NE(extra_of(made[0]), nullptr);
        EXPECT_EQ(extra_of(made[0])->kind, 1);
        EXPECT_EQ(extra_of(made[0])->count, 3);
        ASSERT_EQ(count(lists.terminator_points), 3);
        // The order is the first cone's apex, the second's, then the point where the line meets
        // the plane of the residual curve, which is no apex.
        EXPECT_EQ(lists.terminator_points->side, 1);
        EXPECT_EQ(lists.terminator_points->next->side, 2);
        EXPECT_EQ(lists.terminator_points->next->next->side, 0);
        expect_on_both(a, b);
        if (c.ellipse) {
            EXPECT_EQ(code, ISS_code_curves);
            ASSERT_EQ(made.size(), 2u);
            EXPECT_EQ(DS_node_type(made[1]), ELLIPSE_nt);
            ASSERT_NE(extra_of(made[1]), nullptr);
            EXPECT_EQ(extra_of(made[1])->kind, 0);
            EXPECT_TRUE(general_calls().empty());
        } else {
            EXPECT_EQ(code, general_answer);
            EXPECT_EQ(made.size(), 1u);
            ASSERT_EQ(general_calls().size(), 1u);
            ASSERT_TRUE(general_calls()[0].has_record);
            // State 3 exactly when the residual curve's branches were found.
            EXPECT_EQ(general_calls()[0].state, known_terminators_seen() > 0 ? 3 : 4);
        }
    }
}

TEST_F(ConePairs, BranchSearchesThatFailLeaveTheGeneralMethodToSearch)
{
    failing_relaxation failing;
    // Half angles 50 at 80 degrees: no ellipse, and no branches found at
    // the touching point: state 4, not 3.
    {
        const double alpha = 50 * degree;
        const vector meet{0, std::tan(alpha), 0};
        node* a = cone_at({-1, 0, 0}, meet - vector{-1, 0, 0}, alpha);
        node* b = cone_at({1, 0, 0}, meet - vector{1, 0, 0}, alpha);
        start(a, b);
        report_capture reports;
        ASSERT_EQ(ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary), general_answer);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].state, 4);
        // 0 and not -1: a record was handed over, but it holds no terminator with branches.
        EXPECT_EQ(known_terminators_seen(), 0);
        EXPECT_EQ(count_of(reports, "Failure to find branch hvecs on non-tangent branch of terminator"), 1);
    }
    // An apex on the other cone whose branches cannot be found: the apex
    // pair still reaches the general method.
    {
        // The apex of `a` at {1, 0, 1} lies on `b`, because at 45 degrees the radius equals the
        // height, and `a` opens straight back towards the apex of `b`.
        node* b = cone_at({0, 0, 0}, z_dir, 45 * degree);
        node* a = cone_at({1, 0, 1}, {-1, 0, -1}, 20 * degree);
        start(a, b);
        report_capture reports;
        ASSERT_EQ(ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary), general_answer);
        EXPECT_EQ(count_of(reports, "Failure to find hvecs near singularity"), 1) << "twelve attempts, one report";
        EXPECT_EQ(count_of(reports, "Failed to make hvec"), 1);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].terminator_points, 1);
        EXPECT_EQ(general_calls()[0].state, 4);
        ASSERT_NE(lists.terminator_points, nullptr);
        EXPECT_EQ(lists.terminator_points->side, 1);
        EXPECT_TRUE(near(lists.terminator_points->svec_1->pvec, {1, 0, 1}));
    }
}

TEST_F(ConePairs, ApexOnTheOtherConeWithItsBranches)
{
    node* b = cone_at({0, 0, 0}, z_dir, 45 * degree);
    node* a = cone_at({1, 0, 1}, {-1, 0, -1}, 20 * degree);
    start(a, b);
    ASSERT_EQ(ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary), general_answer);
    ASSERT_EQ(general_calls().size(), 1u);
    ASSERT_TRUE(general_calls()[0].has_record);
    // The apex pair must be in exactly one of the two lists. The test accepts either, as long as
    // the state, flag and count agree with the list chosen.
    ASSERT_EQ(count(lists.terminator_points) + count(lists.isolated_points), 1);
    if (general_calls()[0].state == 3) {
        EXPECT_EQ(known_terminators_seen(), 1);
        EXPECT_EQ(count(lists.terminator_points), 1);
    } else {
        EXPECT_EQ(general_calls()[0].flag, 1) << "an isolated apex";
        EXPECT_EQ(count(lists.isolated_points), 1);
    }
}

TEST_F(ConePairs, ParallelAxes)
{
    struct case_t {
        const char* name;
        vector apex_b;
        vector axis_b;
        double alpha_b_degrees;
        int code;
        double radius;  // of the one circle
        vector centre;
        vector normal;
        int lines;
    };
    // Coaxial cones meet where their radii agree: z tan 30 = (z + 1) tan 20 gives z = 1.7057371
    // and radius 0.9848078. With the narrower apex 1 ahead, z comes out negative, behind both
    // apices, so nothing is made. For equal cones, {0.1, 0, 1} is inside the first, whose radius
    // there is 0.577, while {0.577, 0, 1} is on it, and the cones share the generator through both
    // apices.
    const case_t cases[] = {
        {"coaxial 30 and 20, the narrower apex 1 behind: one circle", {0, 0, -1}, z_dir, 20, ISS_code_curves,
         0.9848078, {0, 0, 1.7057371}, {0, 0, -1}, 0},
        {"coaxial 30 and 20, the narrower apex 1 ahead: nothing", {0, 0, 1}, z_dir, 20, ISS_code_none, 0, {}, {}, 0},
        {"equal cones, same apex: coincident", {0, 0, 0}, z_dir, 30, ISS_code_coincident, 0, {}, {}, 0},
        {"equal cones, apices 1 apart: nothing", {0, 0, 1}, z_dir, 30, ISS_code_none, 0, {}, {}, 0},
        {"coaxial, same apex, 30 and 20: the apex alone", {0, 0, 0}, z_dir, 20, ISS_code_points, 0, {}, {}, 0},
        {"facing cones 2 apart: a circle half-way", {0, 0, 2}, -1.0 * z_dir, 30, ISS_code_curves, 0.5773503,
         {0, 0, 1}, {0, 0, -1}, 0},
        {"cones pointing away from each other: nothing", {0, 0, -2}, -1.0 * z_dir, 30, ISS_code_none, 0, {}, {}, 0},
        {"equal cones, one apex inside the other: nothing", {0.1, 0, 1}, z_dir, 30, ISS_code_none, 0, {}, {}, 0},
        {"equal cones, one apex on the other: the common generator", {std::tan(pi / 6.0), 0, 1}, z_dir, 30,
         ISS_code_curves, 0, {}, {}, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* a = cone_at({0, 0, 0}, z_dir, 30 * degree);
        node* b = cone_at(c.apex_b, c.axis_b, c.alpha_b_degrees * degree);
        start(a, b);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(general_calls().empty());
        const auto made = curves();
        // Radius 0 marks a row without a circle. `lines` counts straight lines, so a circle row
        // has 0 there although one curve is made.
        if (c.radius > 0.0) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_NEAR(radius_of(made[0]), c.radius, 1e-7);
            EXPECT_TRUE(near(centre_of(made[0]), c.centre));
            EXPECT_TRUE(near(normal_of(made[0]), c.normal));
        } else {
            EXPECT_EQ(int(made.size()), c.lines);
        }
        if (c.lines == 1) {
            ASSERT_EQ(count(lists.terminator_points), 1);
            EXPECT_EQ(lists.terminator_points->side, 2);
            ASSERT_NE(extra_of(made[0]), nullptr);
            EXPECT_EQ(extra_of(made[0])->kind, 1);
        }
        expect_on_both(a, b);
        if (code == ISS_code_points) {
            ASSERT_EQ(count(lists.isolated_points), 1);
            EXPECT_EQ(lists.isolated_points->side, 3);
        }
        if (code == ISS_code_none || code == ISS_code_coincident) {
            EXPECT_TRUE(nothing_stored());
        }
    }
}

TEST_F(ConePairs, EqualParallelConesPairTheApexInTheHandlersOrder)
{
    // Equal cones on parallel axes, the apex of one on the other: the pair
    // at that apex holds the first cone's svec first, side 1 for the first
    // cone's apex and 2 for the second's, with or without a frame giving
    // the order.
    const vector on_other{std::tan(pi / 6.0), 0, 1};
    struct case_t {
        const char* name;
        vector apex_a, apex_b;
        bool framed;
        int side;
    };
    const case_t cases[] = {
        {"the second's apex on the first, framed", {0, 0, 0}, on_other, true, 2},
        {"the second's apex on the first, no frame", {0, 0, 0}, on_other, false, 2},
        {"the first's apex on the second, framed", on_other, {0, 0, 0}, true, 1},
        {"the first's apex on the second, no frame", on_other, {0, 0, 0}, false, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* a = cone_at(c.apex_a, z_dir, 30 * degree);
        node* b = cone_at(c.apex_b, z_dir, 30 * degree);
        start(a, b);
        // Only the copy loses its frame; the fixture's stack keeps its own.
        ISS_stack bare = stack;
        if (!c.framed) bare.top = nullptr;
        ASSERT_EQ(ISS__two_cones(&lists, &bare, a, b, null_box, DS_temporary), ISS_code_curves);
        ASSERT_EQ(count(lists.terminator_points), 1);
        EXPECT_EQ(lists.terminator_points->side, c.side);
        EXPECT_EQ(lists.terminator_points->svec_1->surface, a);
        EXPECT_EQ(lists.terminator_points->svec_2->surface, b);
    }
}

TEST_F(ConePairs, SkewAxesAndDistantParallelCones)
{
    struct case_t {
        const char* name;
        vector apex_b, axis_b;
        int flag, state;  // -1: no record
    };
    // In the second row the apices are level, so neither lies on the other cone, and the cones
    // meet in the plane x = 0.25, half-way between them. Flag -1 stands for no record, which is
    // what the `flag >= 0` check below reads.
    const case_t cases[] = {
        {"skew axes, neither apex on the other: no record", {3, 0, 1}, y_dir, -1, -1},
        {"equal cones on parallel axes apart: flag 1, state 0", {0.5, 0, 0}, z_dir, 1, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* a = cone_at({0, 0, 0}, z_dir, 30 * degree);
        node* b = cone_at(c.apex_b, c.axis_b, 30 * degree);
        start(a, b);
        ASSERT_EQ(ISS__two_cones(&lists, &stack, a, b, null_box, DS_temporary), general_answer);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].has_record, c.flag >= 0);
        EXPECT_EQ(general_calls()[0].flag, c.flag);
        EXPECT_EQ(general_calls()[0].state, c.state);
    }
}

using CylinderConePairs = ConePairs;

TEST_F(CylinderConePairs, TouchingAlongAGeneratorWithTheEllipse)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    // The axis leans 30 degrees from z towards the tube's axis, equal to the half angle, so one
    // generator is the vertical line at x = 1. The axes meet 2 units from the apex, at height
    // 1.7320508, where a sphere of radius 2 sin 30 = 1 touches both surfaces; that is why the rest
    // of the intersection is a plane curve.
    node* k = cone_at({1, 0, 0}, {-0.5, 0, std::sqrt(0.75)}, pi / 6.0);
    start(tube, k);
    ASSERT_EQ(ISS__cylinder_cone(&lists, &stack, tube, k, null_box, DS_temporary), ISS_code_curves);
    EXPECT_TRUE(general_calls().empty());
    const auto made = curves();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(DS_node_type(made[0]), LINE_nt);
    EXPECT_TRUE(near(direction_of(made[0]), z_dir));
    EXPECT_LE(distance_to_line({1, 0, 0}, made[0]), 1e-9);
    ASSERT_NE(extra_of(made[0]), nullptr);
    EXPECT_EQ(extra_of(made[0])->kind, 1);
    ASSERT_EQ(extra_of(made[0])->count, 2);
    EXPECT_TRUE(near(extra_of(made[0])->items[0]->pvec, {1, 0, 0}));
    EXPECT_TRUE(near(extra_of(made[0])->items[1]->pvec, {1, 0, 1.7320508}));

    ASSERT_EQ(DS_node_type(made[1]), ELLIPSE_nt);
    // The cast is valid only because the node type was asserted just above.
    const auto* e = reinterpret_cast<ELLIPSE_s*>(made[1]);
    // The ellipse runs from {1, 0, 1.7320508} on the line to {-1, 0, 1.1547005}, where the cone's
    // opposite generator reaches the tube. The centre is their mid-point, at height 1.4433757, and
    // the major radius is half their distance, sqrt(4 + 1/3) / 2 = 1.0408330. The minor radius is
    // the tube's own.
    EXPECT_TRUE(near(e->centre, {0, 0, 1.4433757}));
    EXPECT_TRUE(near(e->normal, {-0.2773501, 0, 0.9607689}));
    EXPECT_TRUE(near(e->x_axis, {-0.9607689, 0, -0.2773501}));
    EXPECT_NEAR(e->major_radius, 1.0408330, 1e-7);
    EXPECT_NEAR(e->minor_radius, 1.0, 1e-12);
    ASSERT_NE(extra_of(made[1]), nullptr);
    EXPECT_EQ(extra_of(made[1])->kind, 0);
    EXPECT_TRUE(near(e->centre - e->major_radius * e->x_axis, {1, 0, 1.7320508})) << "touching the line";
    EXPECT_TRUE(near(e->centre + e->major_radius * e->x_axis, {-1, 0, 1.1547005}));
    expect_on_both(tube, k);

    ASSERT_EQ(count(lists.terminator_points), 2);
    // The cone is the second surface, so its apex has side 2; the next pair is where the ellipse
    // meets the line.
    EXPECT_EQ(lists.terminator_points->side, 2);
    EXPECT_TRUE(near(lists.terminator_points->svec_2->pvec, {1, 0, 0}));
    EXPECT_EQ(lists.terminator_points->next->side, 0);
    EXPECT_TRUE(near(lists.terminator_points->next->svec_1->pvec, {1, 0, 1.7320508}));
}

TEST_F(CylinderConePairs, Configurations)
{
    struct case_t {
        const char* name;
        double radius;
        vector apex, axis;
        double half_angle_degrees;
        int code;
        int curves;
        int isolated, terminators;
        int flag, state;  // of the general method's record; -2 not called, -1 no record
    };
    // In the second row the axis leans outwards: 1 + 0.5 t = 0 gives t = -2, so the axes meet
    // behind the apex and no ellipse goes with the line. In the third the axis is at 90 degrees to
    // the tube's, wider than 30, so no generator is shared, but the cone opens into the tube and a
    // curve remains for the general method. The fourth opens away and meets the tube at its apex
    // alone.
    const case_t cases[] = {
        {"coaxial, radius 2 against a cone of radius 1 at its pvec", 2.0, {0, 0, -1}, z_dir, 45, ISS_code_curves, 1,
         0, 0, -2, -2},
        {"touching generator, axes meeting behind the apex: the line alone", 1.0, {1, 0, 0},
         {0.5, 0, std::sqrt(0.75)}, 30, ISS_code_curves, 1, 0, 1, -2, -2},
        {"apex on the cylinder, axes meeting wider than the half angle ahead: general, flag 1 state 1", 1.0,
         {1, 0, 0}, {-1, 0, 0}, 30, general_answer, 0, 1, 0, 1, 1},
        {"apex on the cylinder, opening away: the apex alone", 1.0, {1, 0, 0}, {1, 0, 0}, 30, ISS_code_points, 0,
         1, 0, -2, -2},
        {"apex off the cylinder, axes meeting: general without a record", 1.0, {0.5, 0, 0}, {-1, 0, 0}, 30,
         general_answer, 0, 0, 0, -1, -1},
        {"skew axes: general without a record", 1.0, {3, 0, 0}, y_dir, 30, general_answer, 0, 0, 0, -1, -1},
        {"parallel axes, apex off the cylinder: general with a record", 1.0, {3, 0, 0}, z_dir, 30, general_answer, 0,
         0, 0, 0, 4},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* tube = cylinder({0, 0, 0}, z_dir, c.radius);
        // The row's name chooses the builder: for a name beginning with "coaxial" the cone is
        // built here, and the apex, axis and half angle in the table are not read.
        node* k = std::string(c.name).rfind("coaxial", 0) == 0 ? cone({0, 0, 0}, z_dir, 1.0, pi / 4.0)
                                                                 : cone_at(c.apex, c.axis, c.half_angle_degrees * degree);
        start(tube, k);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cylinder_cone(&lists, &stack, tube, k, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(int(curves().size()), c.curves);
        EXPECT_EQ(count(lists.isolated_points), c.isolated);
        EXPECT_EQ(count(lists.terminator_points), c.terminators);
        expect_on_both(tube, k);
        if (c.flag == -2) {
            EXPECT_TRUE(general_calls().empty());
            // No general call was made, so general_calls()[0] must not be read for this row.
            continue;
        }
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].has_record, c.flag >= 0);
        EXPECT_EQ(general_calls()[0].flag, c.flag);
        EXPECT_EQ(general_calls()[0].state, c.state);
    }
    // The coaxial circle: radius 2, one unit along the axis from the pvec.
    node* tube = cylinder({0, 0, 0}, z_dir, 2.0);
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4.0);
    start(tube, k);
    ASSERT_EQ(ISS__cylinder_cone(&lists, &stack, tube, k, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_NEAR(radius_of(curves()[0]), 2.0, 1e-12);
    EXPECT_TRUE(near(centre_of(curves()[0]), {0, 0, 1}));
}

TEST_F(CylinderConePairs, ParallelAxesWithTheApexOnTheCylinder)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    node* k = cone_at({1, 0, 0}, z_dir, 30 * degree);
    start(tube, k);
    ASSERT_EQ(ISS__cylinder_cone(&lists, &stack, tube, k, null_box, DS_temporary), general_answer);
    ASSERT_EQ(general_calls().size(), 1u);
    ASSERT_EQ(count(lists.terminator_points), 1) << "the apex pair for the general method";
    EXPECT_EQ(lists.terminator_points->side, 2);
    // Two branches leave the apex along the cylinder: found, state 3.
    EXPECT_EQ(general_calls()[0].state, known_terminators_seen() == 1 ? 3 : 4);
}

TEST_F(CylinderConePairs, NoEllipseAndAFailedBranchSearchLeaveTheSearchToTheGeneralMethod)
{
    // A cylinder so wide that the ellipse's centre lies beyond the modelling
    // size: the touching line, then the general method.
    failing_relaxation failing;
    node* tube = cylinder({0, 0, 0}, z_dir, 700.0);
    // The earlier touching case scaled by 700: the line is now at x = 700, and the ellipse's
    // centre would be at height 1.4433757 * 700, about 1010.
    node* k = cone_at({700, 0, 0}, {-0.5, 0, std::sqrt(0.75)}, pi / 6.0);
    start(tube, k);
    report_capture reports;
    ASSERT_EQ(ISS__cylinder_cone(&lists, &stack, tube, k, null_box, DS_temporary), general_answer);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(DS_node_type(curves()[0]), LINE_nt);
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_EQ(general_calls()[0].state, 4);
    // The cone's apex and the point where the ellipse would have met the line are both stored,
    // although no ellipse was made.
    EXPECT_EQ(general_calls()[0].terminator_points, 2);
    EXPECT_EQ(count_of(reports, "Failure to find branch hvecs on non-tangent branch of terminator"), 1);
}

}  // namespace
