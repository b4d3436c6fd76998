// Pipes against pipes and against planes, spheres and tori, called as the
// gateway calls them (pipe operands on the caller's stack): the crossing of
// two straight spines, pipes on one spine, tangent spines giving a touching
// circle, the spine tangency test with its end codes, and the closed forms
// of a surface touching a pipe; the general method seen through the seam.
#include "tests/kernel/intersect/iss_special_fixture.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/iss_pipe_field.h"

#include <cmath>
#include <numbers>

namespace {

// What the general method was handed, with the known terminators.
struct terminator_seen {
    // Points are copied by value, so a test can read them after the call without depending on how
    // long the terminator records live.
    vector point;
    std::vector<vector> branches;
};

// The general handler is installed as a plain function pointer and cannot capture a test's state,
// so what it sees goes into this static list. Tests share the list, hence the clearing in SetUp
// and again at the start of a call.
std::vector<terminator_seen>& terminators_seen()
{
    static std::vector<terminator_seen> seen;
    return seen;
}

int general_with_terminators(ISS_lists* lists, ISS_stack* stack, node* s1, node* s2, box b, ISS_given_data* known,
                             int storage)
{
    // Clearing here means the list describes the latest call alone; a second call within one test
    // replaces the first one's terminators instead of adding to them.
    terminators_seen().clear();
    // A null record is accepted and leaves the list empty, which a test then sees as no
    // terminators handed on.
    for (ISS_terminator* t = known != nullptr ? known->known_terminators : nullptr; t != nullptr; t = t->next) {
        terminator_seen seen{t->svec_1->pvec, {}};
        for (int i = 0; i < t->branch_count; ++i) seen.branches.push_back(t->branches[i].pvec);
        terminators_seen().push_back(seen);
    }
    // The call is passed on unchanged, so the checks on general_calls() and general_answer work as
    // they do without this wrapper.
    return recording_general(lists, stack, s1, s2, b, known, storage);
}

class IssPipes : public SpecialPairs {
protected:
    void SetUp() override
    {
        SpecialPairs::SetUp();
        if (HasFatalFailure()) return;
        // This has to follow the base SetUp, so that this handler is the one in force when the
        // test body runs, and is skipped if the base set-up failed.
        ISS_set_handlers_general(&general_with_terminators);
        terminators_seen().clear();
    }
    static node* pipe(node* spine, double r) { return n(GDS_create_pipe(spine, r, '+', DS_temporary)); }
    // The distance of the point from the unit pipe about the x axis.
    static double distance_to_pipe_x(vector p) { return std::fabs(std::hypot(p.y, p.z) - 1.0); }
    // The argument must be a pipe node, as the cast is unchecked. The operand repeats the node's
    // spine and radius and points at the same spine, so the node must outlive it.
    static ISS_pipe_operand operand(node* pipe_node)
    {
        const auto* p = reinterpret_cast<PIPE_s*>(pipe_node);
        return {pipe_node, p->spine, p->radius};
    }
};

// Both outcomes are told by the return code alone. The radii are compared within a tolerance: a
// difference of 0.5e-8 still counts as the same surface, while 2e-8 makes two pipes with no common
// point.
TEST_F(IssPipes, PipesOnOneSpineCoincideOrMiss)
{
    node* spine = line(origin, x_dir);
    const struct {
        const char* name;
        double radius_2;
        int code;
    } cases[] = {
        {"radii 1 and 1 + 2e-8", 1 + 2e-8, ISS_code_none},
        {"radii equal within 1e-8", 1 + 0.5e-8, ISS_code_coincident},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* a = pipe(spine, 1.0);
        // This spine starts at (3, 0, 0) but is the same endless line as the first, so the match
        // has to come from the geometry and not from a shared node or base point.
        node* b = pipe(line({3, 0, 0}, x_dir), c.radius_2);
        start(a, b);
        ISS_pipe_operand first = operand(a), second = operand(b);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_pipes(&lists, &stack, &first, &second, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(nothing_stored());
        EXPECT_TRUE(general_calls().empty());
    }
}

// The pipes are y^2 + z^2 = 1 and x^2 + z^2 = 1. Subtracting gives x^2 = y^2, so the curves lie in
// the planes x = y and x = -y. They cross at (0, 0, 1) and (0, 0, -1), where both normals run
// along z, and four branches leave each of these points.
TEST_F(IssPipes, CrossingStraightSpinesGiveTwoTerminatorsOfFourBranches)
{
    node* a = pipe(line(origin, x_dir), 1.0);
    node* b = pipe(line(origin, y_dir), 1.0);
    start(a, b);
    ISS_pipe_operand first = operand(a), second = operand(b);
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__two_pipes(&lists, &stack, &first, &second, null_box, DS_temporary); }), "");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_EQ(general_calls()[0].flag, 1) << "the record says the pipe terminators are in";
    // This must stop the test on failure: the loop below writes heights[k], and the array has room
    // for two.
    ASSERT_EQ(count(lists.terminator_points), 2);
    double heights[2]{};
    int k = 0;
    for (const ISS_svec_pair* p = lists.terminator_points; p != nullptr; p = p->next, ++k) {
        EXPECT_EQ(p->side, 0);
        EXPECT_TRUE(near(p->svec_1->pvec, p->svec_2->pvec, 1e-12));
        EXPECT_NEAR(std::hypot(p->svec_1->pvec.x, p->svec_1->pvec.y), 0.0, 1e-12);
        heights[k] = p->svec_1->pvec.z;
    }
    // The order of the two terminators in the list is left open, so the heights are compared as a
    // largest and a smallest value.
    EXPECT_NEAR(std::max(heights[0], heights[1]), 1.0, 1e-12);
    EXPECT_NEAR(std::min(heights[0], heights[1]), -1.0, 1e-12);
    // Every terminator handed on carries the four branches of the crossing
    // curves, along (+-1, +-1, 0)/sqrt(2) to first order.
    ASSERT_EQ(terminators_seen().size(), 2u) << "both terminators reach the general method";
    for (const terminator_seen& t : terminators_seen()) {
        ASSERT_EQ(t.branches.size(), 4u);
        for (const vector& p : t.branches) {
            const vector d = p - t.point;
            // The allowance is 5% of the branch's sideways distance. For a step of (0.01, 0.01)
            // the two sides may differ by about 0.0007, which a branch along either spine would
            // far exceed.
            EXPECT_NEAR(std::fabs(d.x), std::fabs(d.y), 0.05 * std::hypot(d.x, d.y)) << "branch off the diagonals";
            EXPECT_LE(distance_to_pipe_x(p), 1e-9);
        }
    }
}

// The circular spine passes through the origin along x, so there the two pipes share the
// cross-section y^2 + z^2 = 1 in the plane x = 0 and touch along it. Along the spines the straight
// pipe has no curvature, while the other's vanishes where its normal is parallel to z. At (0, 0,
// 1) and (0, 0, -1) the curvatures therefore agree, and further curves can leave the circle.
TEST_F(IssPipes, TangentSpinesGiveATouchingCircleBoundedByTerminators)
{
    node* a = pipe(line(origin, x_dir), 1.0);
    node* b = pipe(circle({0, 5, 0}, z_dir, 5.0), 1.0);
    start(a, b);
    ISS_pipe_operand first = operand(a), second = operand(b);
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__two_pipes(&lists, &stack, &first, &second, null_box, DS_temporary); }), "");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(curves().size(), 1u);
    node* touching = curves()[0];
    ASSERT_EQ(DS_node_type(touching), CIRCLE_nt);
    EXPECT_NEAR(radius_of(touching), 1.0, 1e-12);
    EXPECT_TRUE(near(centre_of(touching), origin));
    EXPECT_NEAR(std::fabs(dot(normal_of(touching), x_dir)), 1.0, 1e-12);
    const ISS_extra* extra = extra_of(touching);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->kind, 1);
    // The terminators are expected twice, attached to the touching circle here and in the result
    // list below, and both sets must lie at z = 1 or z = -1.
    ASSERT_EQ(extra->count, 2);
    ASSERT_EQ(count(lists.terminator_points), 2);
    for (const ISS_svec_pair* p = lists.terminator_points; p != nullptr; p = p->next) {
        EXPECT_NEAR(std::fabs(p->svec_1->pvec.z), 1.0, 1e-7);
        EXPECT_NEAR(std::hypot(p->svec_1->pvec.x, p->svec_1->pvec.y), 0.0, 1e-7);
    }
    for (int i = 0; i < extra->count; ++i) EXPECT_NEAR(std::fabs(extra->items[i]->pvec.z), 1.0, 1e-7);
    // Both terminators reach the general method, each with the two branches
    // that leave the circle, on both pipes and off the circle's plane x = 0.
    ASSERT_EQ(terminators_seen().size(), 2u);
    for (const terminator_seen& t : terminators_seen()) {
        ASSERT_EQ(t.branches.size(), 2u);
        for (const vector& p : t.branches) {
            EXPECT_LE(distance_to_pipe_x(p), 1e-9);
            // The inner hypot is the distance from the circle's axis. Less 5 it is the offset from
            // the spine within its plane, which joins with z to give the distance from the spine.
            // For (0, 0, 1): 5 - 5 = 0, then hypot(0, 1) - 1 = 0.
            EXPECT_LE(std::fabs(std::hypot(std::hypot(p.x, p.y - 5.0) - 5.0, p.z) - 1.0), 1e-9)
                << "on the pipe about the circle";
            // The touching circle has x = 0 throughout, so this lower bound rejects a branch point
            // that merely runs along the circle.
            EXPECT_GT(std::fabs(p.x), 1e-6) << "a branch leaves the circle";
        }
    }
}

// A tangent crossing has two branches when it is inner to both spines, and one when it sits at an
// end of a spine that is not closed. A transversal crossing has none.
TEST_F(IssPipes, SpineTangencyAndBranchDirectionsByEndCode)
{
    node* l1 = line(origin, x_dir);
    node* l2 = line(origin, x_dir);
    node* across = line(origin, y_dir);
    const struct {
        const char* name;
        node* second;
        // The kind does not settle the answer alone: kind 4 comes out tangent for parallel spines
        // and not tangent for spines at right angles, so the spines' directions must be compared.
        int kind;
        // These are bits: 1 for an end of the first spine, 2 for an end of the second, 3 for both.
        int at_ends;
        // A closed spine cancels its own end bit. With code 1 and the first spine closed, nothing
        // is left and the crossing has two branches instead of one.
        bool closed_1, closed_2;
        bool tangent;
        int branches;
        vector direction;
    } cases[] = {
        {"touching crossing inside both", l2, 0, 0, false, false, true, 2, x_dir},
        {"at an end of the first", l2, 1, 1, false, false, true, 1, x_dir},
        {"at an end of the second", l2, 1, 2, false, false, true, 1, x_dir},
        {"at ends of both, same way", l2, 0, 3, false, false, true, 1, x_dir},
        {"a closed first spine makes an end inner", l2, 0, 1, true, false, true, 2, x_dir},
        {"both closed: ends of both are inner", l2, 0, 3, true, true, true, 2, x_dir},
        {"unclassified but parallel", l2, 4, 0, false, false, true, 2, x_dir},
        {"unclassified at right angles", across, 4, 0, false, false, false, 0, null_vector},
        {"transversal", across, 2, 0, false, false, false, 0, null_vector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines themselves are endless; whether the crossing is at an end is stated purely by
        // the code in the record below.
        cvec on_1{l1, origin, 0.0}, on_2{c.second, origin, 0.0};
        ICC_result crossing{&on_1, &on_2, c.at_ends, 0, 0, c.kind, nullptr};
        // No outcome here uses -7, so a count that was never written shows up as a failure.
        int branches = -7;
        vector direction{};
        bool tangent = false;
        ASSERT_EQ(raised_by([&] {
                      tangent = tangent_spine_int(&branches, &direction, &crossing, 1.0, c.closed_1, c.closed_2);
                  }),
                  "");
        EXPECT_EQ(tangent, c.tangent);
        EXPECT_EQ(branches, c.branches);
        if (c.tangent) {
            EXPECT_TRUE(near(direction, c.direction, 1e-12));
        }
    }
}

// A crossing at the far end of a closed spine counts as inner: two
// branches along the spine's own tangent, not against it.
TEST_F(IssPipes, InnerCrossingAtTheEndOfAClosedSpineKeepsItsTangent)
{
    // The unit circle about the z axis as an intersection curve, from and
    // back to (1, 0, 0): its end limit is its start limit.
    node* floor = n(GDS_create_plane(origin, z_dir, DS_temporary, null_vector));
    node* wall = n(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, null_vector));
    hvec at_start[1] = {GDS_bare_hvec(x_dir)};
    at_start[0].tangent = y_dir;
    INTERSECTION_s* spine = GDS_create_intersection(floor, wall, 'H', at_start, '_', nullptr, DS_temporary);
    // The 33 points make 32 equal steps, so the last point falls on the first again, with
    // parameter 2 pi in place of 0. That repeat closes the chart.
    constexpr int count = 33;
    const double errors[2] = {0, 0};
    spine->chart = GDS_create_chart(count, 1e-3, 0.0, errors, 0.0, 1.0, DS_temporary);
    for (int i = 0; i < count; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / (count - 1);
        hvec h = GDS_bare_hvec({std::cos(angle), std::sin(angle), 0});
        h.t = angle;
        h.tangent = {-std::sin(angle), std::cos(angle), 0};
        GDS_hvecs(spine->chart->hvec)[i] = h;
    }
    node* loop = n(spine);
    // The line touches the circle at (1, 0, 0), where the circle's tangent is y. The record gives
    // end code 1, and the call says the first spine is closed, so the crossing must count as
    // inner.
    node* touching = line(x_dir, y_dir);
    cvec on_1{loop, x_dir, 0.0}, on_2{touching, x_dir, 0.0};
    ICC_result crossing{&on_1, &on_2, 1, 0, 0, 0, nullptr};
    int branches = -7;
    vector direction{};
    bool tangent = false;
    ASSERT_EQ(raised_by([&] { tangent = tangent_spine_int(&branches, &direction, &crossing, 1.0, true, false); }),
              "");
    EXPECT_TRUE(tangent);
    EXPECT_EQ(branches, 2);
    // The sign matters: a direction of (0, -1, 0) is just as parallel to the spines but fails
    // here.
    EXPECT_TRUE(near(direction, y_dir, 1e-9)) << direction.x << ", " << direction.y << ", " << direction.z;
}

TEST_F(IssPipes, AFailedSpineTangentLeavesTheCrossingAloneWithAWarning)
{
    // A spine with no direction has no tangent anywhere.
    node* flat = n(GDS_create_line(origin, null_vector, DS_temporary));
    cvec on_1{flat, origin, 0.0}, on_2{flat, origin, 0.0};
    ICC_result crossing{&on_1, &on_2, 0, 0, 0, 0, nullptr};
    report_capture reports;
    // All three results start with values that differ from the expected ones, so the failing path
    // has to set each of them. A count left at 0 would read as a transversal crossing.
    int branches = 0;
    vector direction{1, 2, 3};
    bool tangent = true;
    ASSERT_EQ(raised_by([&] { tangent = tangent_spine_int(&branches, &direction, &crossing, 1.0, false, false); }),
              "")
        << "the failure must not unwind the intersection";
    EXPECT_FALSE(tangent);
    EXPECT_EQ(branches, -1) << "the crossing is passed over, not taken as transversal";
    EXPECT_TRUE(vector_is_null(direction)) << "never a circle about a null normal";
    ASSERT_EQ(count_of(reports, "QCU_tangent failed"), 1);
    // Taking the last report relies on the assertion above, which has shown that at least one was
    // captured.
    EXPECT_EQ(reports.all().back().error_class, ERR_warning);
}

TEST_F(IssPipes, PlaneTouchingAPipeOnAnEllipticalSpine)
{
    node* spine = ellipse({0, 0, 0}, z_dir, 3.0, x_dir, 2.0);
    node* p = pipe(spine, 0.5);
    // The plane is parallel to the spine's plane at a distance equal to the pipe's radius. It
    // touches the pipe along the spine moved down by 0.5, so the ellipse keeps its radii of 3 and
    // 2.
    node* below = plane({0, 0, -0.5}, z_dir);
    start(below, p);
    ISS_pipe_operand operand_p = operand(p);
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__surface_pipe(&lists, &stack, below, &operand_p, null_box, DS_temporary); }),
              "");
    EXPECT_EQ(code, ISS_code_curves);
    EXPECT_TRUE(general_calls().empty()) << "no general method";
    ASSERT_EQ(curves().size(), 1u);
    ASSERT_EQ(DS_node_type(curves()[0]), ELLIPSE_nt);
    const auto* e = reinterpret_cast<ELLIPSE_s*>(curves()[0]);
    EXPECT_TRUE(near(e->centre, {0, 0, -0.5}));
    EXPECT_DOUBLE_EQ(e->major_radius, 3.0);
    EXPECT_DOUBLE_EQ(e->minor_radius, 2.0);
}

// A surface that touches the pipe along a circle is finished in closed form. A sphere larger by
// 1e-6 instead cuts the pipe in two circles, at about x = 2 - 0.0014 and x = 2 + 0.0014, and is
// left to the general method.
TEST_F(IssPipes, SurfacesCrossingOrTouchingAStraightPipe)
{
    node* p = pipe(line(origin, x_dir), 1.0);
    const struct {
        const char* name;
        node* surface;
        int code;
        int circles;
        // Tells whether the stored circles carry a touching record, which is an extra of kind 1.
        bool touching;
        // This is separate from the circle count: the plane across the spine stores its circle and
        // still calls the general method.
        bool general;
    } cases[] = {
        {"a sphere on the spine with the pipe's radius", sphere({2, 0, 0}, 1.0), ISS_code_curves, 1, true, false},
        {"a sphere 1e-6 larger", sphere({2, 0, 0}, 1.0 + 1e-6), general_answer, 0, false, true},
        {"a plane across the spine at right angles", plane({2, 0, 0}, x_dir), general_answer, 1, false, true},
        {"a torus on the spine whose outer equator is the pipe", torus({2, 0, 0}, x_dir, 0.6, 0.4), ISS_code_curves, 1,
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.surface, p);
        ISS_pipe_operand operand_p = operand(p);
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__surface_pipe(&lists, &stack, c.surface, &operand_p, null_box, DS_temporary);
                  }),
                  "");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(general_calls().size(), c.general ? 1u : 0u);
        ASSERT_EQ(int(curves().size()), c.circles);
        for (node* circle : curves()) {
            EXPECT_NEAR(radius_of(circle), 1.0, 1e-12);
            EXPECT_TRUE(near(centre_of(circle), {2, 0, 0}));
            // A circle from a plain crossing may have no extra at all, so the pointer is tested
            // before its kind is read.
            EXPECT_EQ(extra_of(circle) != nullptr && extra_of(circle)->kind == 1, c.touching);
            for (const vector& q : samples(circle)) EXPECT_LE(distance_to_pipe_x(q), 1e-9);
        }
    }
}

// A cylinder is a pipe about its axis, so this pair has the same geometry as the two crossing
// pipes and must give the same two terminators.
TEST_F(IssPipes, ACylinderOfThePipesRadiusIsASecondPipe)
{
    node* p = pipe(line(origin, x_dir), 1.0);
    node* crossing = cylinder(origin, y_dir, 1.0);
    start(crossing, p);
    ISS_pipe_operand operand_p = operand(p);
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = ISS__surface_pipe(&lists, &stack, crossing, &operand_p, null_box, DS_temporary); }),
              "");
    EXPECT_EQ(code, general_answer);
    EXPECT_EQ(count(lists.terminator_points), 2) << "the two terminators of the crossing";
    ASSERT_EQ(general_calls().size(), 1u);
    // The general method must receive the caller's own nodes in the caller's order, with the
    // cylinder still a cylinder and not a pipe made to stand in for it.
    EXPECT_EQ(general_calls()[0].surface_1, crossing);
    EXPECT_EQ(general_calls()[0].surface_2, p);
}

// ---------------------------------------------------------------- the pipe field

TEST_F(IssPipes, FieldOfAPipeComesFromItsSpine)
{
    // The value is the distance from the spine less the radius, negative inside, and the gradient
    // is the unit vector away from the spine. For (0, -2, 0) the circle's centre is 7 away, so the
    // spine is 2 away and the value is 2 - 1 = 1, pointing along -y.
    const struct {
        const char* name;
        node* surface;
        vector at;
        bool found;
        double value;
        vector gradient;
    } cases[] = {
        {"above a straight spine", pipe(line(origin, x_dir), 1.0), {7, 0, 3}, true, 2.0, z_dir},
        {"inside a pipe about a circle", pipe(circle({0, 5, 0}, z_dir, 5.0), 1.0), {0, 0, 0.5}, true, -0.5, z_dir},
        {"beside a pipe about a circle", pipe(circle({0, 5, 0}, z_dir, 5.0), 1.0), {0, -2, 0}, true, 1.0,
         vector{0, -1, 0}},
        {"on the spine there is no normal", pipe(line(origin, x_dir), 1.0), {4, 0, 0}, false, 0.0, null_vector},
        {"a plane answers by its own field", plane(origin, z_dir), {1, 2, -3}, true, -3.0, z_dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double value = NULL_DOUBLE;
        vector gradient{};
        bool found = !c.found;
        ASSERT_EQ(raised_by([&] { found = ISS__pipe_field(&value, &gradient, c.surface, c.at); }), "");
        ASSERT_EQ(found, c.found);
        // Without a normal the outputs mean nothing to the test, so neither value nor gradient is
        // checked.
        if (!c.found) continue;
        EXPECT_NEAR(value, c.value, 1e-12);
        EXPECT_TRUE(near(gradient, c.gradient, 1e-12));
    }
}

TEST_F(IssPipes, RelaxationOntoPipesStaysInTheEstimatesPlane)
{
    // The plane through the estimate across this direction keeps x + y fixed. From (0.5, 0.5, 0.9)
    // it meets the branch x = y at z = sqrt(0.75), about 0.866, so the relaxation has one point
    // close by to settle on.
    const vector diagonal = MAT_normalise(vector{1, 1, 0});
    const struct {
        const char* name;
        node* first;
        node* second;
        vector start;
        vector plane;
        bool relaxed;
    } cases[] = {
        {"crossing straight pipes near their terminator", pipe(line(origin, x_dir), 1.0),
         pipe(line(origin, y_dir), 1.0), {0.01, 0.01, 1.0}, diagonal, true},
        {"crossing straight pipes far out", pipe(line(origin, x_dir), 1.0), pipe(line(origin, y_dir), 1.0),
         {0.5, 0.5, 0.9}, diagonal, true},
        {"a pipe about a circle and a plane across it", pipe(circle({0, 5, 0}, z_dir, 5.0), 1.0),
         plane({0, 0, 0.5}, z_dir), {0.2, -0.7, 0.5}, x_dir, true},
        {"two cylinders go to the general relaxation", cylinder(origin, x_dir, 1.0), cylinder(origin, y_dir, 1.0),
         {0.5, 0.5, 0.9}, diagonal, true},
        {"pipes on one spine never meet", pipe(line(origin, x_dir), 1.0), pipe(line(origin, x_dir), 2.0),
         {0, 0, 1.5}, x_dir, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_two_su_est_s estimate{};
        REL_init_su_est(&estimate.first, c.first, c.start, c.start, NULL_DOUBLE, NULL_DOUBLE, c.plane, false);
        // Both estimates get the same start point and the same plane, and null surface parameters,
        // so the relaxation has to work from the position alone.
        REL_init_su_est(&estimate.second, c.second, c.start, c.start, NULL_DOUBLE, NULL_DOUBLE, c.plane, false);
        svec on_1{c.first, null_vector, NULL_DOUBLE, NULL_DOUBLE}, on_2{c.second, null_vector, NULL_DOUBLE, NULL_DOUBLE};
        int status = -1;
        bool relaxed = !c.relaxed;
        ASSERT_EQ(raised_by([&] { relaxed = ISS__relax_onto_pipes(&on_1, &on_2, &status, REL_in_plane, &estimate); }),
                  "");
        ASSERT_EQ(relaxed, c.relaxed);
        // For pipes of radii 1 and 2 on one spine there is no common point. The status must agree
        // with the false return, and the output points are not looked at.
        if (!c.relaxed) {
            EXPECT_NE(status, REL_two_su_converged_normally);
            continue;
        }
        EXPECT_EQ(status, REL_two_su_converged_normally);
        // Each point is measured against its own surface, so a pair that agrees with itself but
        // lies off one surface fails.
        for (const svec* s : {&on_1, &on_2}) {
            double value = NULL_DOUBLE;
            vector gradient{};
            ASSERT_TRUE(ISS__pipe_field(&value, &gradient, s->surface, s->pvec));
            EXPECT_LE(std::fabs(value), 1e-9) << "on its surface";
        }
        // The plane passes through the start point with c.plane as its normal, so the move from
        // the start must have no part along that normal.
        EXPECT_NEAR(dot(on_1.pvec - c.start, c.plane), 0.0, 1e-9) << "in the plane of the estimate";
    }
}

}  // namespace
