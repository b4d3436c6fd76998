// Terminators where a tangent discontinuity line of one surface crosses a
// blend bound or a silhouette: a swept, spun or B-surface with a corner gives
// one at each crossing of its corner line, with branches leaving on either
// side; a corner line on an end of the working range counts only for
// requests at given points; a between request searches the blend only
// between its points; a point already listed is not listed twice; other
// pairs add nothing.
#include "tests/kernel/intersect/iss_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

class DiscontinuityTerminators : public IntersectorFrame {
protected:
    // A polyline profile in y = 0 through the (x, z) corners, swept along
    // y: each inner corner gives a corner line parallel to y.
    static node* polyline_swept(std::initializer_list<std::pair<double, double>> corners)
    {
        std::vector<double> vertices, knots;
        std::vector<int> mults;
        for (const auto& [x, z] : corners) {
            vertices.insert(vertices.end(), {x, 0.0, z});
            knots.push_back(double(knots.size()));
            mults.push_back(1);
        }
        mults.front() = mults.back() = 2;
        node* profile = n(GDS_create_b_curve(3, 1, int(corners.size()), vertices.data(), int(knots.size()),
                                             knots.data(), mults.data(), false, false, false, DS_temporary));
        return n(GDS_create_swept_surf(profile, {0, 1, 0}, '+', DS_temporary));
    }
    // The roof z = -|x|/2 swept along y: its corner line is the y axis, at
    // profile parameter 1.
    static node* roof() { return polyline_swept({{-1, -0.5}, {0, 0}, {1, -0.5}}); }
    // The same roof over y in [-1, 1] as a B-surface of degree one whose
    // single inner u knot is the corner line.
    static node* b_surface_roof()
    {
        const double vertices[] = {-1, -1, -0.5, -1, 1, -0.5, 0, -1, 0, 0, 1, 0, 1, -1, -0.5, 1, 1, -0.5};
        const double uk[] = {0, 1, 2}, vk[] = {0, 1};
        const int um[] = {2, 1, 2}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 3, 2, vertices, 3, 2, uk, vk, um, vm, false, false, false, false,
                                              false, 3, '+', DS_temporary));
    }
    // A fillet of radius 0.25 between the ground (support 0) and the wall
    // y = 0 (support 1). Bound k is measured from support k: bound 1 stands
    // 0.25 off the wall and crosses the ground along the fillet's edge
    // there, the line y = 0.25 parallel to x; bound 0 runs 0.25 above the
    // ground and never meets the roof's corner line.
    static node* bound(short boundary = 1)
    {
        node* blend = blended_edge(plane(origin, {0, 0, 1}), plane(origin, {0, 1, 0}), 0.25);
        return n(GDS_create_blend_bound(blend, boundary, '+', DS_temporary));
    }
    static std::vector<ISS_terminator*> listed(ISS_terminator* head)
    {
        std::vector<ISS_terminator*> all;
        for (ISS_terminator* t = head; t != nullptr && all.size() < 100; t = t->next) all.push_back(t);
        return all;
    }
    bool search(ISS_given_data* given, node* s1, node* s2, ISS_svec_pair* first = nullptr)
    {
        return ISS1__discontinuity_terminators(given, nullptr, &stack, s1, s2, null_box, first, nullptr);
    }
};

TEST_F(DiscontinuityTerminators, CornerLineCrossingABlendBoundIsATerminatorWithOppositeBranches)
{
    struct roof_case {
        const char* name;
        node* kinked;
        bool kinked_first;
    };
    node* swept = roof();
    node* b_roof = b_surface_roof();
    const roof_case cases[] = {
        {"swept roof first", swept, true},
        {"blend bound first, swept roof second", swept, false},
        {"B-surface roof first", b_roof, true},
        {"blend bound first, B-surface roof second", b_roof, false},
    };
    node* b = bound();
    for (const roof_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* s1 = c.kinked_first ? c.kinked : b;
        node* s2 = c.kinked_first ? b : c.kinked;
        push(s1, s2, ISS_caller_whole);
        ISS_given_data given{};
        bool added = false;
        RUN_FAILING_ON_RAISE([&] { added = search(&given, s1, s2); }, "CNS_sample_at_parms", "STD_approx_surface");
        ASSERT_TRUE(added);
        const auto all = listed(given.known_terminators);
        ASSERT_EQ(all.size(), 1u);
        const ISS_terminator* t = all[0];
        const vector p = t->svec_1->pvec;
        // On the corner line where the bound crosses it, with the svecs in
        // the pair's order.
        EXPECT_NEAR(p.x, 0.0, 1e-6);
        EXPECT_NEAR(p.y, 0.25, 1e-6);
        EXPECT_NEAR(p.z, 0.0, 1e-6);
        EXPECT_LT(gap(p, t->svec_2->pvec), 1e-6);
        EXPECT_EQ(t->svec_1->surface, s1);
        EXPECT_EQ(t->svec_2->surface, s2);
        ASSERT_EQ(t->branch_count, 2);
        // The branches leave the point on opposite sides of the corner,
        // down either slope of the roof.
        const vector f = t->branches[0].pvec - p, k = t->branches[1].pvec - p;
        EXPECT_LT(f.x * k.x, 0.0);
        EXPECT_LT(dot(f, k), 0.0);
        EXPECT_LT(f.z, 0.0);
        EXPECT_LT(k.z, 0.0);
    }
}

TEST_F(DiscontinuityTerminators, AGivenPointAlreadyListedIsNotListedAgain)
{
    node* swept = roof();
    node* b = bound();
    push(swept, b, ISS_caller_whole);
    ISS_given_data given{};
    RUN_FAILING_ON_RAISE([&] { search(&given, swept, b); }, "CNS_sample_at_parms", "STD_approx_surface");
    ASSERT_EQ(listed(given.known_terminators).size(), 1u);
    // The same point given to a point request adds nothing.
    ISS_terminator* first = given.known_terminators;
    svec on_swept = *first->svec_1, on_bound = *first->svec_2;
    ISS_svec_pair pair{&on_swept, &on_bound, nullptr, 0};
    push(swept, b, ISS_caller_at_pvec);
    bool added = true;
    RUN_FAILING_ON_RAISE([&] { added = search(&given, swept, b, &pair); }, "CNS_sample_at_parms", "STD_approx_surface");
    EXPECT_FALSE(added);
    EXPECT_EQ(listed(given.known_terminators).size(), 1u);
}

TEST_F(DiscontinuityTerminators, PairsWithoutACrossingCornerLineAddNothing)
{
    struct pair_case {
        const char* name;
        node* s1;
        node* s2;
    };
    const pair_case cases[] = {
        {"a blend bound and a cylinder", bound(), cylinder(origin, {0, 1, 0}, 1.0)},
        {"a swept surface and a plane", roof(), plane({0, 0, -0.5}, {0, 0, 1})},
        {"two planes", plane(origin, {0, 0, 1}), plane(origin, {1, 0, 0})},
        {"a roof whose corner line runs clear of the bound", roof(), bound(0)},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.s1, c.s2, ISS_caller_whole);
        ISS_given_data given{};
        bool added = true;
        RUN_FAILING_ON_RAISE([&] { added = search(&given, c.s1, c.s2); }, "CNS_sample_at_parms", "STD_approx_surface");
        EXPECT_FALSE(added);
        EXPECT_EQ(given.known_terminators, nullptr);
    }
}

TEST_F(DiscontinuityTerminators, EachCornerLineCrossingGivesItsOwnTerminator)
{
    // A flat-topped ridge: corners at x = -0.5 and x = 0.5.
    node* ridge = polyline_swept({{-1.5, -0.5}, {-0.5, 0}, {0.5, 0}, {1.5, -0.5}});
    node* b = bound();
    push(ridge, b, ISS_caller_whole);
    ISS_given_data given{};
    bool added = false;
    RUN_FAILING_ON_RAISE([&] { added = search(&given, ridge, b); }, "CNS_sample_at_parms", "STD_approx_surface");
    ASSERT_TRUE(added);
    const auto all = listed(given.known_terminators);
    ASSERT_EQ(all.size(), 2u);
    std::vector<double> xs;
    for (const ISS_terminator* t : all) {
        xs.push_back(t->svec_1->pvec.x);
        EXPECT_NEAR(t->svec_1->pvec.y, 0.25, 1e-6);
        EXPECT_NEAR(t->svec_1->pvec.z, 0.0, 1e-6);
        ASSERT_EQ(t->branch_count, 2);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], -0.5, 1e-6);
    EXPECT_NEAR(xs[1], 0.5, 1e-6);
}

TEST_F(DiscontinuityTerminators, ACornerLineAtAnEndOfTheWorkingRangeCountsOnlyForGivenPointRequests)
{
    // The roof's corner is at profile parameter 1: a working u range that
    // starts there puts the corner line on its end.
    node* swept = roof();
    node* b = bound();
    struct range_case {
        const char* name;
        int caller;
        interval u;
        size_t expected;
    };
    const range_case cases[] = {
        {"whole request, corner inside the range", ISS_caller_whole, {0.0, 2.0}, 1},
        {"whole request, corner at the range end", ISS_caller_whole, {1.0, 2.0}, 0},
        {"point request, corner at the range end", ISS_caller_at_pvec, {1.0, 2.0}, 1},
        {"between request, corner at the range end", ISS_caller_between_svecs, {0.0, 1.0}, 1},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        ISS_frame* frame = push(swept, b, c.caller);
        frame->ranges_1 = uvbox{c.u, {-1.0, 1.0}};
        ISS_given_data given{};
        RUN_FAILING_ON_RAISE([&] { search(&given, swept, b); }, "CNS_sample_at_parms", "STD_approx_surface");
        EXPECT_EQ(listed(given.known_terminators).size(), c.expected);
    }
}

TEST_F(DiscontinuityTerminators, ABetweenRequestSearchesTheBlendOnlyBetweenItsPoints)
{
    // The roof meets the bound along (x, 0.25, -|x|/2), its corner at x = 0;
    // the fillet's spine runs along x, so the blend's u follows x.
    node* swept = roof();
    node* b = bound();
    struct between_case {
        const char* name;
        int caller;
        double from;
        double to;
        size_t expected;
    };
    const between_case cases[] = {
        {"points on either side of the corner", ISS_caller_between_svecs, -0.5, 0.5, 1},
        {"points on one side of the corner", ISS_caller_between_svecs, 0.2, 0.8, 0},
        {"the same points the other way round", ISS_caller_between_svecs, 0.8, 0.2, 0},
        {"between pvecs, points on either side of the corner", ISS_caller_between_pvecs, -0.5, 0.5, 1},
        {"between pvecs, points on one side of the corner", ISS_caller_between_pvecs, 0.2, 0.8, 0},
        {"between pvecs, the same points the other way round", ISS_caller_between_pvecs, 0.8, 0.2, 0},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE(c.name);
        const vector p{c.from, 0.25, -0.5 * std::fabs(c.from)}, q{c.to, 0.25, -0.5 * std::fabs(c.to)};
        svec start_1 = at(swept, p), start_2 = at(b, p), end_1 = at(swept, q), end_2 = at(b, q);
        ISS_svec_pair start{&start_1, &start_2, nullptr, 0}, end{&end_1, &end_2, nullptr, 0};
        push(swept, b, c.caller);
        ISS_given_data given{};
        RUN_FAILING_ON_RAISE(
            [&] { ISS1__discontinuity_terminators(&given, nullptr, &stack, swept, b, null_box, &start, &end); },
            "CNS_sample_at_parms", "STD_approx_surface");
        const auto all = listed(given.known_terminators);
        ASSERT_EQ(all.size(), c.expected);
        if (c.expected == 1) {
            EXPECT_NEAR(all[0]->svec_1->pvec.x, 0.0, 1e-6);
        }
    }
}

TEST_F(DiscontinuityTerminators, ACornerCircleCrossingASilhouetteIsATerminatorWithABranchOnEachSide)
{
    // A unit cylinder for 0 <= z <= 1 spun about z with a cone on top, its
    // corner circle at z = 1. Seen from infinity along x the silhouette is
    // the two meridians in x = 0, which cross the corner circle at
    // (0, +-1, 1); seen from the eye (3, 0, 1), level with the corner, it is
    // the meridians at cos(angle) = 1/3 on both sides of the corner. One
    // branch leaves down the cylinder, the other along the cone. Where the cone narrows or widens the silhouette goes on
    // upwards; where a flange turns back down and out both branches leave
    // downwards, and the branch down the cylinder lies, seen in the
    // flange's tangent plane, along T: only the cylinder's own plane shows
    // the turn between them.
    struct profile_case {
        const char* name;
        double top_x, top_z;  // the cone's far end, in y = 0
        GDS_view view;
        double x, y;  // the crossings (x, +-y, 1)
    };
    const vector eye{3, 0, 1};
    const double third = 1.0 / 3.0, sine = std::sqrt(8.0) / 3.0;
    const profile_case cases[] = {
        {"narrowing cone", 0.5, 2.0, {true, x_dir}, 0.0, 1.0},
        {"widening cone", 2.0, 2.0, {true, x_dir}, 0.0, 1.0},
        {"flange turning back down", 2.0, 0.5, {true, x_dir}, 0.0, 1.0},
        {"narrowing cone from an eye", 0.5, 2.0, {false, eye}, third, sine},
        {"flange from an eye", 2.0, 0.5, {false, eye}, third, sine},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double vertices[] = {1, 0, 0, 1, 0, 1, c.top_x, 0, c.top_z};
        const double knots[] = {0, 1, 2};
        const int mults[] = {2, 1, 2};
        node* profile =
            n(GDS_create_b_curve(3, 1, 3, vertices, 3, knots, mults, false, false, false, DS_temporary));
        node* spun =
            n(GDS_create_spun_surf(profile, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary));
        node* silhouette = n(GDS_create_silh_surf(spun, c.view, '+', DS_temporary));
        push(spun, silhouette, ISS_caller_whole);
        ISS_given_data given{};
        RUN_FAILING_ON_RAISE([&] { search(&given, spun, silhouette); }, "CNS_sample_at_parms", "STD_approx_surface");
        const auto all = listed(given.known_terminators);
        ASSERT_EQ(all.size(), 2u);
        std::vector<double> ys;
        for (const ISS_terminator* t : all) {
            const vector p = t->svec_1->pvec;
            ys.push_back(p.y);
            EXPECT_NEAR(p.x, c.x, 1e-6);
            EXPECT_NEAR(p.z, 1.0, 1e-6);
            ASSERT_EQ(t->branch_count, 2);
            // Both branches leave along the silhouette in the meridian
            // plane of the crossing: one down the cylinder's meridian, the
            // other along the upper piece's.
            int on_cylinder = 0, on_upper = 0;
            for (int k = 0; k < 2; ++k) {
                const vector b = t->branches[k].pvec;
                EXPECT_NEAR(b.x * p.y - b.y * p.x, 0.0, 1e-9);
                const double dr = std::hypot(b.x, b.y) - 1.0, dz = b.z - p.z;
                ASSERT_GT(std::hypot(dr, dz), 0.0);
                if (std::fabs(dr) <= 1e-12 && dz < 0.0) ++on_cylinder;
                const double along = (dr * (c.top_x - 1.0) + dz * (c.top_z - 1.0)) /
                                     (std::hypot(dr, dz) * std::hypot(c.top_x - 1.0, c.top_z - 1.0));
                if (along > 1.0 - 1e-6) ++on_upper;
            }
            EXPECT_EQ(on_cylinder, 1);
            EXPECT_EQ(on_upper, 1);
        }
        std::sort(ys.begin(), ys.end());
        EXPECT_NEAR(ys[0], -c.y, 1e-6);
        EXPECT_NEAR(ys[1], c.y, 1e-6);
    }
}

}  // namespace
