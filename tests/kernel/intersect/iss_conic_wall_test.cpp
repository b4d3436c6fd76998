// The tree method's analysis of points: the local conic of the
// intersection at a common point (crossing, touching along a line, second-
// order agreement, a crossing-lines terminator in a classify request), the
// recording of terminators and their branches, and the scanning of a wall
// leaf (what a known terminator spares, which way a branch crosses a wall).
#include "kernel/data/ds.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <vector>

namespace {

// The members form one working state: start() fills it for a pair of surfaces, a routine under
// test changes it, and the test then reads general, lists and context directly to see what was
// recorded. Nothing is cleared between calls, so a loop over cases has to call start() again for
// each pair, while a test that checks repeated finds relies on the state carrying over.
class IssConicWall : public IntersectorFrame {
protected:
    // The lists are emptied before their address goes to the context, and general starts with its
    // two leading pointers null, so counts taken after a call begin from nothing.
    void start(node* s1, node* s2, int caller = ISS_caller_whole)
    {
        push(s1, s2, caller);
        lists = ISS_lists{};
        ISS_G_init_context(&context, &lists, s1, s2, region, nullptr, DS_temporary, &stack);
        general = ISS_supp_data{nullptr, nullptr, s1, s2};
    }
    // z = (x^2 + y^2) / 2 over [-1, 1]^2, the origin at (0.5, 0.5).
    static node* paraboloid()
    {
        // These are the Bezier coefficients of t^2 over [-1, 1] for control abscissae -1, 0, 1: at
        // the middle (1 - 2 + 1) / 4 = 0, as it should be. The central control point therefore has
        // height 0.5 * (-1 - 1) = -1 although the surface itself passes through the origin.
        const double b[3] = {1, -1, 1};
        std::vector<double> v;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                v.push_back(-1.0 + i);
                v.push_back(-1.0 + j);
                v.push_back(0.5 * (b[i] + b[j]));
            }
        const double knots[] = {0, 1};
        const int mults[] = {3, 3};
        return n(GDS_create_b_surface_of_data(2, 2, 3, 3, v.data(), 2, 2, knots, knots, mults, mults, false, false,
                                              false, false, false, 3, '+', DS_temporary));
    }
    // z = xy over [-1, 1]^2, the origin at (0.5, 0.5).
    static node* saddle()
    {
        // A bilinear patch reproduces xy exactly, so four corners with heights (-1)(-1) = 1, -1,
        // -1 and 1 are enough.
        const double v[] = {-1, -1, 1, -1, 1, -1, 1, -1, -1, 1, 1, 1};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, knots, knots, mults, mults, false, false, false,
                                              false, false, 3, '+', DS_temporary));
    }
    static int count_pairs(const ISS_svec_pair* p)
    {
        int k = 0;
        for (; p != nullptr; p = p->next) ++k;
        return k;
    }

    // Candidate points are held against this box, so a coordinate of 5 in the tests below is
    // outside it.
    const box region{{-1, 1}, {-1, 1}, {-1, 1}};
    ISS_lists lists{};
    ISS_G_context context{};
    ISS_supp_data general{};
};

TEST_F(IssConicWall, TheLocalConicDecides)
{
    // The surfaces are given as builders and made inside the loop. The sphere has height 1 -
    // sqrt(1 - r^2) = r^2/2 + r^4/8 + ..., which leaves the paraboloid's r^2/2 only at fourth
    // order. The saddle meets z = 0 where xy = 0, two lines crossing at the origin.
    const struct {
        const char* name;
        node* (*first)();
        node* (*second)();
        double u1, v1, u2, v2;
        int caller;
        int answer;
    } cases[] = {
        {"planes crossing at the origin: ordinary, nothing hunted", [] { return plane(origin, x_dir); },
         [] { return plane(origin, y_dir); }, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, ISS_caller_whole, 0},
        {"a plane touching a cylinder along the z axis: a tangent curve", [] { return plane(origin, x_dir); },
         [] { return cylinder({1, 0, 0}, z_dir, 1); }, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE,
         ISS_caller_whole, 4},
        {"a paraboloid and its osculating sphere: alike to second order", paraboloid,
         [] { return sphere({0, 0, 1}, 1); }, 0.5, 0.5, NULL_DOUBLE, NULL_DOUBLE, ISS_caller_whole, 5},
        {"a plane through a saddle, classified: a terminator at the point", [] { return plane(origin, z_dir); },
         saddle, NULL_DOUBLE, NULL_DOUBLE, 0.5, 0.5, ISS_caller_classify, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* s1 = c.first();
        node* s2 = c.second();
        start(s1, s2, c.caller);
        svec a{s1, origin, c.u1, c.v1};
        svec b{s2, origin, c.u2, c.v2};
        hvec out{};
        EXPECT_EQ(ISS__conic_analysis(&out, &general, &context, &stack, &a, &b), c.answer);
        EXPECT_EQ(general.terminators, nullptr) << "nothing was hunted";
        EXPECT_EQ(lists.terminator_points, nullptr);
        if (c.answer == 4) {
            // The sign of the tangent is left open, so its size along z is compared.
            EXPECT_NEAR(std::fabs(out.pvec.z), 1.0, 1e-9) << "the tangent curve runs along z";
            EXPECT_NEAR(out.pvec.x, 0.0, 1e-9);
        }
    }
}

TEST_F(IssConicWall, TerminatorsAreRecordedOnceWithTheirBranchesClassified)
{
    node* s1 = plane(origin, x_dir);
    node* s2 = plane(origin, y_dir);
    start(s1, s2);
    // This line lies in neither plane; it is here so that one branch in the table below falls on a
    // curve already in the results.
    lists.result_curves = line({0.5, 0, 0}, y_dir);

    // Outside the region: nothing changes.
    hvec far{{5, 0, 0}, {0, 0}, {0, 0}, {0, 0, 1}, NULL_DOUBLE};
    auto* far_branch = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)), 2, nullptr));
    *far_branch = far;
    // The point at x = 5 is refused even though it brings a branch, so being outside the region is
    // decisive before anything is stored.
    ISS__process_terminator(&general, &context, &stack, &far, 1, far_branch, region);
    EXPECT_EQ(general.terminators, nullptr);
    EXPECT_EQ(lists.terminator_points, nullptr);

    // Without branches: one isolated pair, however often it is found.
    hvec lone{{0, 0, 0.5}, {0, 0}, {0, 0}, null_vector, NULL_DOUBLE};
    // With no branches the point goes to the isolated points and not to the terminators; the
    // second pass has to recognise the pair stored by the first.
    for (int k = 0; k < 2; ++k) ISS__process_terminator(&general, &context, &stack, &lone, 0, nullptr, region);
    EXPECT_EQ(count_pairs(lists.isolated_points), 1);
    EXPECT_EQ(general.terminators, nullptr);

    // The state follows the sign of the offset from the terminator dotted with the tangent: 0.1 is
    // leaving, -0.1 approaching, and (0.2, 0, 0) against (0, 1, 0) gives 0, which settles nothing.
    // For the 1e-19 offset the raw product would be 1e-19, lost under a tolerance, hence the need
    // for a unit direction.
    const struct {
        const char* name;
        vector point;
        vector tangent;
        int status;
    } branches[] = {
        {"pointing away", {0, 0, 0.1}, {0, 0, 1}, ISS_branch_leaving},
        {"pointing back", {0, 0, -0.1}, {0, 0, 1}, ISS_branch_approaching},
        {"off the box", {0, 0, 5}, {0, 0, 1}, ISS_branch_unclassified},
        {"on an exact result curve", {0.5, 0.2, 0}, {0, 1, 0}, ISS_branch_analysed},
        {"a tangent across the way out: never marched", {0.2, 0, 0}, {0, 1, 0}, ISS_branch_unclassified},
        {"a hair (1e-19) from the point: its unit direction decides", {0, 0, 1e-19}, {0, 0, 1}, ISS_branch_leaving},
    };
    const int count = int(std::size(branches));
    // The recorded terminator keeps this very array, as the pointer comparison below requires, so
    // it comes from DS_alloc and not from the test's own frame.
    auto* array = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * count, 2, nullptr));
    for (int k = 0; k < count; ++k) array[k] = hvec{branches[k].point, {0, 0}, {0, 0}, branches[k].tangent, 0};
    // The origin is 0.5 from the isolated point stored above, so it counts as a new point.
    hvec at{origin, {0, 0}, {0, 0}, null_vector, NULL_DOUBLE};
    report_capture reports;
    ISS__process_terminator(&general, &context, &stack, &at, count, array, region);
    ASSERT_NE(general.terminators, nullptr);
    const ISS_supp_terminator* t = general.terminators;
    EXPECT_EQ(t->branches, array) << "the found array is kept";
    // states runs parallel to branches: entry k describes branch k.
    for (int k = 0; k < count; ++k) EXPECT_EQ(t->states[k], branches[k].status) << branches[k].name;
    EXPECT_EQ(t->analysed, 1);
    // Two of the six branches stay unclassified, yet a single report is expected.
    EXPECT_EQ(count_of(reports, "Failure to classify branch!!!"), 1);
    EXPECT_EQ(count_pairs(lists.terminator_points), 1);
    EXPECT_EQ(context.terminators_confirmed, 1);

    ISS__process_terminator(&general, &context, &stack, &at, count, array, region);
    EXPECT_EQ(general.terminators->next, nullptr) << "a known terminator is not recorded again";
    EXPECT_EQ(count_pairs(lists.terminator_points), 1);
}

TEST_F(IssConicWall, BranchesCrossAWallOneWayOrRunAlongIt)
{
    // The answer follows the sign of tangent dot normal: 1 gives 1 (leaving), -1 gives 0
    // (entering) and 0 gives 2. At the z-low wall both vectors are (0, 0, -1), so the product is
    // again 1.
    const struct {
        const char* name;
        vector tangent;
        vector normal;
        int crossing;
    } cases[] = {
        {"along the x-high wall's normal: leaving", {1, 0, 0}, {1, 0, 0}, 1},
        {"against it: entering", {-1, 0, 0}, {1, 0, 0}, 0},
        {"in the wall", {0, 0.6, 0.8}, {1, 0, 0}, 2},
        {"leaving the z-low wall", {0, 0, -1}, {0, 0, -1}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ISS__wall_crossing_class(c.tangent, c.normal), c.crossing) << c.name;
}

TEST_F(IssConicWall, AWallLeafHoldingAKnownTerminatorIsNotSearched)
{
    node* s1 = plane(origin, x_dir);
    node* s2 = plane(origin, y_dir);
    // A box with no thickness in z is a wall; the two planes meet in the z axis, which pierces it
    // at its centre.
    const box wall_box{{-0.5, 0.5}, {-0.5, 0.5}, {0, 0}};
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "a known terminator at the leaf's centre" : "nothing known");
        start(s1, s2);
        auto* leaf = static_cast<ISS_G_tree_node*>(DS_alloc(int(sizeof(ISS_G_tree_node)), 2, nullptr));
        leaf->index = 2;
        leaf->b = wall_box;
        // This has to follow start(), which initialises the context afresh.
        context.tree = leaf;
        // The record lives for one pass of the loop; start() resets general on the next pass,
        // before the pointer could be followed again.
        ISS_supp_terminator terminator{};
        terminator.point = hvec{origin, {0, 0}, {0, 0}, null_vector, NULL_DOUBLE};
        if (known) general.terminators = &terminator;
        ISS__locate_boundary_data(&general, &context, &stack, x_dir, y_dir, z_dir);
        // The leaf ends up done in both passes, so the difference between sparing and searching
        // shows in given_pairs alone.
        EXPECT_EQ(leaf->spent, ISS_G_leaf_done);
        EXPECT_EQ(general.pending_points, nullptr);
        if (known) {
            EXPECT_EQ(context.given_pairs, nullptr) << "no search in the leaf";
            EXPECT_EQ(general.terminators, &terminator);
            continue;
        }
        ASSERT_NE(context.given_pairs, nullptr) << "the z axis crosses the wall at the origin";
        EXPECT_NEAR(context.given_pairs->svec_1->pvec.x, 0.0, 1e-9);
        EXPECT_NEAR(context.given_pairs->svec_1->pvec.y, 0.0, 1e-9);
        // The z axis is square to the wall, so the answer 2 that ISS__wall_crossing_class gives
        // for a tangent in the wall cannot apply.
        EXPECT_NE(context.given_pairs->direction, 2);
        EXPECT_EQ(context.given_pairs->next, nullptr);
    }
}

}  // namespace
