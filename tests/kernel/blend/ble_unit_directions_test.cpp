// Unit directions in a plane: the points of the unit circle on a line, and
// the directions solving C x^2 + B x y + A y^2 = 0 slot by slot.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double unit_directions_eps = 1e-12;
const double half_root_two = std::sqrt(0.5);

// The line is a x + b y + c = 0. For a = 1, b = 0, c = -1 it is x = 1, which touches the circle at
// (1, 0); the count is still 2, with the point in both slots.
TEST(UnitCircleLine, PointsOnTheLine)
{
    const struct {
        const char* name;
        double a, b, c;
        int count;
        double x0, y0, x1, y1;
    } cases[] = {
        {"tangent x = 1: one point twice", 1, 0, -1, 2, 1, 0, 1, 0},
        {"through the origin along x", 0, 1, 0, 2, 1, 0, -1, 0},
        {"x + y = 0", 1, 1, 0, 2, half_root_two, -half_root_two, -half_root_two, half_root_two},
        {"x = 2 misses", 1, 0, -2, 0, 7, 7, 7, 7},
        {"no line (a = b = 0)", 0, 0, 0, 0, 7, 7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No point of the unit circle has a coordinate of 7, so finding it afterwards shows that a
        // miss leaves the arrays untouched.
        double xs[2] = {7, 7}, ys[2] = {7, 7};
        int count = -1;
        line_x_unit_circle(xs, ys, &count, c.a, c.b, c.c);
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(xs[0], c.x0, unit_directions_eps);
        EXPECT_NEAR(ys[0], c.y0, unit_directions_eps);
        EXPECT_NEAR(xs[1], c.x1, unit_directions_eps);
        EXPECT_NEAR(ys[1], c.y1, unit_directions_eps);
    }
}

// Slots 0 and 1 hold opposite directions along one solution line, slots 2 and 3 those along the
// other. A double solution such as x^2 = 0 fills both pairs with the same line, in reversed order.
TEST(UnitCircleQuadratic, DirectionsBySlot)
{
    const double h = half_root_two;
    const double N = NULL_DOUBLE;
    const struct {
        const char* name;
        double A, B, C;
        bool all;
        double xs[4], ys[4];
    } cases[] = {
        {"x^2 - y^2: both diagonals", 1, 0, -1, false, {h, -h, h, -h}, {-h, h, h, -h}},
        {"x y: both axes, A = 0 puts (0, +-1) last", 0, 1, 0, false, {1, -1, 0, 0}, {0, 0, 1, -1}},
        {"A = 0 and B = 0: x^2 = 0 leaves only the y axis", 0, 0, 1, false, {0, 0, 0, 0}, {-1, 1, 1, -1}},
        {"x^2 + y^2: no real direction", 1, 0, 1, false, {N, N, N, N}, {N, N, N, N}},
        {"nothing to solve: every direction", 0, 0, 0, true, {5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 5 left in place shows the slots are not written when the function returns true, unlike
        // the case without real solutions, where NULL_DOUBLE is stored.
        double xs[4] = {5, 5, 5, 5}, ys[4] = {5, 5, 5, 5};
        EXPECT_EQ(BLE__quadratic_unit_directions(xs, ys, c.A, c.B, c.C), c.all);
        for (int i = 0; i < 4; ++i) {
            if (c.xs[i] == N) {
                EXPECT_EQ(xs[i], N) << "slot " << i;
                EXPECT_EQ(ys[i], N) << "slot " << i;
                continue;
            }
            EXPECT_NEAR(xs[i], c.xs[i], unit_directions_eps) << "slot " << i;
            EXPECT_NEAR(ys[i], c.ys[i], unit_directions_eps) << "slot " << i;
            // Puts the direction back into the equation: for x^2 - y^2, (h, -h) gives -0.5 + 0 +
            // 0.5 = 0.
            if (!c.all) {
                EXPECT_NEAR(c.C * xs[i] * xs[i] + c.B * xs[i] * ys[i] + c.A * ys[i] * ys[i], 0.0, 1e-12);
            }
        }
    }
}

}  // namespace
