// The blend roads of the general curve/surface method: on the boundary of a
// blend whose support on that side is itself a blend, the road through the
// tubes round the supporting blend's spine must find what the plain march
// finds, and must leave the piece to the march where it cannot build its
// tubes; a route that cannot step along its polylines leaves the piece to
// the polyline road rather than answering "no intersection".
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "kernel/maths/res.h"
#include "tests/kernel/construct/blended_edge_fixture.h"
#include "tests/kernel/intersect/ics_general_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class GeneralMethodBlendOfBlends : public BlendedEdge {
protected:
    static node* plane(vector p, vector n)
    {
        return as_node(GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector));
    }
    static node* blend_of(node* first, double r1, node* second, double r2, node* spine)
    {
        return as_node(GDS_create_blended_edge(side(first, r1), side(second, r2), spine, '_', nullptr, nullptr, '+',
                                               DS_temporary));
    }
    static std::vector<vector> points(const ICS_results& first)
    {
        std::vector<vector> all;
        for (const ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) all.push_back(r->cvec->pvec);
        std::sort(all.begin(), all.end(), [](vector a, vector b) { return a.y < b.y; });
        return all;
    }
};

TEST_F(GeneralMethodBlendOfBlends, TheTubeRoadAgreesWithTheMarch)
{
    const double r = 0.25;
    node* ground = plane(origin, Z);
    node* wall = plane(origin, Y);
    node* end_wall = plane(origin, X);
    // A fillet of the corner between the ground and the wall, with and
    // without its spine.
    node* fillet = blend_of(ground, r, wall, r, line({0, r, r}, X));
    node* fillet_without_spine = blend_of(ground, r, wall, r, nullptr);
    struct tube_case {
        const char* name;
        node* blend;  // supported by a fillet on its first side
    };
    const tube_case cases[] = {
        {"two tubes round the fillet's spine", blend_of(fillet, 0.1, end_wall, 0.1, nullptr)},
        {"a supporting blend without a spine: the march alone",
         blend_of(fillet_without_spine, 0.1, end_wall, 0.1, nullptr)},
        {"a tube of no radius: the march alone", blend_of(fillet, 0.1, end_wall, 0.0, nullptr)},
    };
    const interval u{-1.0, 2.0}, v{-1.0, 2.0};
    for (const tube_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* bound = as_node(GDS_create_blend_bound(c.blend, 0, '+', DS_temporary));
        node* l = line({0.05, -1.0, r}, Y);
        cvec start = at(l, 0.0), end = at(l, 3.0);
        ICS_results by_road{}, by_march{};
        int road = -1, march = -1;
        RUN_FAILING_ON_RAISE(
            [&] {
                march = ICS_intersect(&by_march, &start, &end, bound, null_box, 0, 2, &u, &v, 0, nullptr);
                road = ICS_intersect(&by_road, &start, &end, bound, null_box, 0, 2, &u, &v, 1, nullptr);
            },
            BLEND_ROUTINES);
        EXPECT_EQ(road, march);
        const std::vector<vector> got = points(by_road), expected = points(by_march);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(gap(got[i], expected[i]), RES_linear());
    }
}

TEST_F(GeneralMethodBlendOfBlends, TheOuterTubeTakesTheSupportsRadiusWithTheRangesSign)
{
    // A fillet of radius 0.25 round a cylinder on the ground, its spine a
    // circle, of sense '-' (its normal towards the spine); a blend of it and
    // the plane y = 0 whose ranges are -0.1: its ball lies 0.1 outside the
    // fillet's pipe, so its boundary on the fillet's side is a tube of
    // radius |-0.1 - 0.25| round the fillet's spine. A small circle across
    // that tube, 0.32 to 0.38 from the spine, is outside a tube of radius
    // ||-0.1| - 0.25|: the road must find what the march finds.
    const double r = 0.25, R = 1.0;
    node* ground = plane(origin, Z);
    node* round_fillet = as_node(GDS_create_blended_edge(side(ground, r), side(cylinder(origin, Z, R), r),
                                                         circle({0, 0, r}, Z, R + r, X), '_', nullptr, nullptr, '-',
                                                         DS_temporary));
    node* bound =
        as_node(GDS_create_blend_bound(blend_of(round_fillet, -0.1, plane(origin, Y), -0.1, nullptr), 0, '+',
                                       DS_temporary));
    node* across = circle({R + r, 0.05, r + 0.35}, Y, 0.03, X);
    cvec start{}, end{};
    (void)CNS_bound_whole_curve(&start, &end, across);
    const interval u{-1.0, 2.0}, v{-1.0, 2.0};
    ICS_results by_road{}, by_march{};
    int road = -1, march = -1;
    RUN_FAILING_ON_RAISE(
        [&] {
            march = ICS_intersect(&by_march, &start, &end, bound, null_box, 0, 2, &u, &v, 0, nullptr);
            road = ICS_intersect(&by_road, &start, &end, bound, null_box, 0, 2, &u, &v, 1, nullptr);
        },
        BLEND_ROUTINES);
    ASSERT_EQ(march, ICS_intersections);
    EXPECT_EQ(road, march);
    std::vector<vector> got = points(by_road), expected = points(by_march);
    // All lie in y = 0.05: ordered by x, then z.
    const auto before = [](vector a, vector b) { return a.x < b.x || (a.x == b.x && a.z < b.z); };
    std::sort(got.begin(), got.end(), before);
    std::sort(expected.begin(), expected.end(), before);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(gap(got[i], expected[i]), RES_linear());
}

TEST_F(GeneralMethodBlendOfBlends, TheFrameHoldsOnlyTheResults)
{
    const double r = 0.25;
    node* fillet = blend_of(plane(origin, Z), r, plane(origin, Y), r, line({0, r, r}, X));
    node* bound = as_node(GDS_create_blend_bound(blend_of(fillet, 0.1, plane(origin, X), 0.1, nullptr), 0, '+',
                                                 DS_temporary));
    const interval u{-1.0, 2.0}, v{-1.0, 2.0};
    node* l = line({0.05, -1.0, r}, Y);
    cvec start = at(l, 0.0), end = at(l, 3.0);
    int held = -1, left = -1;
    RUN_FAILING_ON_RAISE(
        [&] {
            left = left_behind([&] {
                ICS_results first{};
                ICS_intersect(&first, &start, &end, bound, null_box, 0, 2, &u, &v, 1, nullptr);
                held = 0;
                for (const ICS_results* it = &first; it != nullptr && it->cvec != nullptr; it = it->next) {
                    held += 2 + (it != &first ? 1 : 0);
                    for (const ICS_results* a = it->alternatives; a != nullptr; a = a->next) held += 3;
                }
                return std::vector<node*>{};
            });
        },
        BLEND_ROUTINES);
    EXPECT_EQ(left, held);
}

TEST_F(GeneralMethodBlendOfBlends, ABlendRouteThatCannotStepLeavesThePieceToThePolylineRoad)
{
    // A line into a fillet of radius r round a cylinder of radius R on the
    // ground, ending on its circular spine.
    const double r = 0.25, R = 1.0, s45 = std::sqrt(0.5);
    node* blend = as_node(GDS_create_blended_edge(side(plane(origin, Z), r), side(cylinder(origin, Z, R), r),
                                                  circle({0, 0, r}, Z, R + r, X), '_', nullptr, nullptr, '+',
                                                  DS_temporary));
    const vector on_spine{R + r, 0, r}, from{R + r - 2 * r * s45, 0, r - 2 * r * s45};
    node* l = line(from, on_spine - from);
    cvec start = at(l, 0.0), end = at(l, length(on_spine - from));
    ICS_results first{};
    int code = -1;
    RUN_FAILING_ON_RAISE(
        [&] {
            injected faults({false, true, false});
            code = ICS_intersect(&first, &start, &end, blend, null_box, 0, 2, nullptr, nullptr, 1, nullptr);
        },
        BLEND_ROUTINES);
    EXPECT_EQ(code, ICS_intersections);
    const std::vector<vector> got = points(first);
    ASSERT_EQ(got.size(), 1u);
    // On the fillet: a radius from the spine circle.
    EXPECT_NEAR(std::hypot(std::hypot(got[0].x, got[0].y) - (R + r), got[0].z - r), r, 1e-6);
}

TEST_F(GeneralMethodBlendOfBlends, ARouteThatCannotApproximateItsTubesLeavesThePieceToThePolylineRoad)
{
    const double r = 0.25, R = 1.0, s45 = std::sqrt(0.5);
    node* ground = plane(origin, Z);
    node* fillet = blend_of(ground, r, plane(origin, Y), r, line({0, r, r}, X));
    node* round_fillet = blend_of(ground, r, cylinder(origin, Z, R), r, circle({0, 0, r}, Z, R + r, X));
    const vector on_spine{R + r, 0, r}, from{R + r - 2 * r * s45, 0, r - 2 * r * s45};
    const interval u{-1.0, 2.0}, v{-1.0, 2.0};
    struct route_case {
        const char* name;
        node* surface;
        node* curve;
        double length;
        const interval* u;
        const interval* v;
    };
    const route_case cases[] = {
        {"the tube round a blend's own spine", round_fillet, line(from, on_spine - from), length(on_spine - from),
         nullptr, nullptr},
        {"the tubes round a supporting blend's spine",
         as_node(GDS_create_blend_bound(blend_of(fillet, 0.1, plane(origin, X), 0.1, nullptr), 0, '+', DS_temporary)),
         line({0.05, -1.0, r}, Y), 3.0, &u, &v},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        cvec start = at(c.curve, 0.0), end = at(c.curve, c.length);
        ICS_results by_road{}, by_march{};
        int road = -1, march = -1;
        RUN_FAILING_ON_RAISE(
            [&] {
                march = ICS_intersect(&by_march, &start, &end, c.surface, null_box, 0, 2, c.u, c.v, 0, nullptr);
                injected faults({false, false, true});
                road = ICS_intersect(&by_road, &start, &end, c.surface, null_box, 0, 2, c.u, c.v, 1, nullptr);
            },
            BLEND_ROUTINES);
        EXPECT_EQ(march, ICS_intersections);
        EXPECT_EQ(road, march);
        const std::vector<vector> got = points(by_road), expected = points(by_march);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(gap(got[i], expected[i]), RES_linear());
    }
}

}  // namespace
