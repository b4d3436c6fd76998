// Relaxing a blend point onto two surfaces within a tolerance: moved onto
// the meeting line of two planes when near enough, left where it was
// otherwise, switched off by a null tolerance; and the bound of a blended
// edge beyond whose cross-section a point lies.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "tests/kernel/construct/blend_bound_fixture.h"

#include <gtest/gtest.h>

namespace {

using RelaxTwoSurfaces = BlendBounds;

TEST_F(RelaxTwoSurfaces, APointNearTheMeetingOfTwoPlanes)
{
    // The planes z = 0 and x = 0 meet in the y axis, so the point that start can be relaxed to is
    // (0, 0.3, 0).
    node* floor = plane(origin, Z);
    node* wall = plane(origin, X);
    struct relax_case {
        const char* name;
        double tolerance;
        bool answer;
        vector left_at;
    };
    // This lies 1e-6 off each plane and about 1.4e-6 off their meeting line, which is inside a
    // tolerance of 1e-5 but outside one of 1e-6.
    const vector start{1e-6, 0.3, 1e-6};
    const relax_case cases[] = {
        {"within the tolerance: moved onto the line", 1e-5, true, {0, 0.3, 0}},
        {"farther than the tolerance: left, on neither plane", 1e-6, false, start},
        {"a null tolerance: left, and true", NULL_DOUBLE, true, start},
    };
    for (const relax_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector P = start;
        // Starts true so that the check for false proves the call wrote it, even in the case where
        // P does move.
        bool moved = true;
        EXPECT_EQ(BLE_relax_to_2_sf(&P, &moved, c.tolerance, floor, wall, nullptr, false), c.answer);
        EXPECT_LT(gap(P, c.left_at), 1e-12);
        EXPECT_FALSE(moved);
    }
    vector P = start;
    bool moved = false;
    // With a curve given and the last argument false, P stays put although both planes are near
    // enough to relax onto.
    EXPECT_TRUE(BLE_relax_to_2_sf(&P, &moved, 1e-5, floor, wall, line(origin, Y), false)) << "a curve, not onto it";
    EXPECT_LT(gap(P, start), 1e-15);
    EXPECT_TRUE(BLE_relax_to_2_sf(&P, &moved, 1e-5, nullptr, nullptr, line(origin, Y), true)) << "onto the curve";
    EXPECT_LT(gap(P, {0, 0.3, 0}), 1e-12);
    P = {0.5, 0.3, 0};
    // The point is 0.5 off the line, 50000 times the tolerance.
    EXPECT_FALSE(BLE_relax_to_2_sf(&P, &moved, 1e-5, nullptr, nullptr, line(origin, Y), true))
        << "a line the point is not near is not relaxed onto";
    EXPECT_LT(gap(P, {0.5, 0.3, 0}), 1e-15);
}

TEST_F(RelaxTwoSurfaces, TheBoundBeyondABlendedEdgeCrossSection)
{
    BLENDED_EDGE_s* blend = blended_edge(plane(origin, Z), plane(origin, X), 'R', {1, 0, 1}, Y);
    struct beyond_case {
        const char* name;
        double v;
        bool beyond;
        short boundary;
        int support;
    };
    // Passing v = 1 must give boundary 1 and the first surface, passing v = 0 boundary 0 and the
    // second. An overshoot of 2e-11 already counts as beyond, while v = 1 itself does not.
    const beyond_case cases[] = {
        {"just beyond v = 1", 1 + 2e-11, true, 1, 0},
        {"at v = 1", 1.0, false, 0, 0},
        {"just below v = 0", -2e-11, true, 0, 1},
        {"inside", 0.5, false, 0, 0},
    };
    for (const beyond_case& c : cases) {
        SCOPED_TRACE(c.name);
        svec X_on{as_node(blend), origin, 0.5, c.v};
        BLEND_BOUND_s* bound = nullptr;
        node* support = nullptr;
        EXPECT_EQ(BLE_bound_beyond_blend(&bound, &support, &X_on), c.beyond);
        if (!c.beyond) {
            EXPECT_EQ(bound, nullptr);
            continue;
        }
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->boundary, c.boundary);
        EXPECT_EQ(bound->blend, as_node(blend));
        EXPECT_EQ(support, blend->surface[c.support]);
        // A call that answers true hands back a bound node, which is deleted here before the next
        // case.
        GDS_delete_node(as_node(bound));
    }
}

}  // namespace
