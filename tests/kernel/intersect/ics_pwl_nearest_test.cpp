// Nearest points of triangulations: the foot of a point over a triangle's
// interior, a point beyond an edge or a corner, interpolated parameters,
// triangles chosen by parameter box (across a seam too) or by flag, and a
// box that holds no triangle.
#include "kernel/intersect/ics.h"

#include "kernel/maths/res.h"

#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/intersect/ics_pwl_records.h"

#include <string>
#include <vector>

namespace {

using pwl_records::flat;

class NearestTriangle : public Evaluation {};

struct closest_case {
    std::string name;
    vector point;
    vector expected;
};

TEST_F(NearestTriangle, ClosestPointOfOneTriangle)
{
    // Parameters: (0, 0) at the origin, (1, 0) at (2, 0, 0), (0, 1) at (0, 2, 0).
    pwl_approximation tri = pwl_records::single_triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const std::vector<closest_case> cases = {
        {"above the interior", {0.5, 0.4, 3}, {0.5, 0.4, 0}},
        {"below the interior", {0.5, 0.4, -3}, {0.5, 0.4, 0}},
        {"beyond the edge on the x axis", {1.0, -0.7, 0.2}, {1.0, 0, 0}},
        {"beyond the long edge", {1.5, 1.5, 0}, {1.0, 1.0, 0}},
        {"beyond the corner at (2, 0, 0)", {3, -1, 0}, {2, 0, 0}},
        {"beyond the corner at the origin", {-1, -2, 1}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        vector q{};
        double u = 0, v = 0;
        ICS__triangle_closest_point(&q, &u, &v, &tri.surface.triangles[0], &tri, c.point);
        EXPECT_NEAR(gap(q, c.expected), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(u, c.expected.x / 2, 1e-12) << c.name;
        EXPECT_NEAR(v, c.expected.y / 2, 1e-12) << c.name;
    }
    vector q{};
    ICS__triangle_closest_point(&q, nullptr, nullptr, &tri.surface.triangles[0], &tri, {0.5, 0.4, 3});
    EXPECT_NEAR(q.z, 0.0, 1e-12) << "u and v need not be asked for";
    PWL_delete_approximation(&tri);
}

TEST_F(NearestTriangle, TriangleWithoutAreaGivesAPointOfItsEdgesAndNoParameters)
{
    pwl_approximation tri = pwl_records::single_triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    vector q{};
    double u = 0, v = 0;
    ICS__triangle_closest_point(&q, &u, &v, &tri.surface.triangles[0], &tri, {1.5, 1, 0});
    EXPECT_NEAR(gap(q, {1.5, 0, 0}), 0.0, 1e-12);
    EXPECT_EQ(u, NULL_DOUBLE);
    EXPECT_EQ(v, NULL_DOUBLE);
    PWL_delete_approximation(&tri);
}

TEST_F(NearestTriangle, NearestOverTheTrianglesOfAParameterBox)
{
    // The plane z = 0 over [0, 4] x [0, 1], periodic in u with period 4.
    pwl_approximation surface = pwl_records::grid(flat, {0, 4}, {0, 1}, 5, 2, 0.0, '+', 4.0);
    vector q{};
    double u = 0, v = 0;
    ICS__nearest_triangle(&q, &u, &v, &surface, {2.5, 0.5, 1}, nullptr, nullptr, false);
    EXPECT_NEAR(gap(q, {2.5, 0.5, 0}), 0.0, 1e-12) << "whole ranges for null intervals";
    EXPECT_NEAR(u, 2.5, 1e-12);
    EXPECT_NEAR(v, 0.5, 1e-12);

    // u in [0, 0.5]: the first cell and, through the period, the last one;
    // the last is the nearer to x = 2.2.
    const interval first_cell{0, 0.5};
    ICS__nearest_triangle(&q, &u, &v, &surface, {2.2, 0.5, 1}, &first_cell, nullptr, false);
    EXPECT_NEAR(gap(q, {3, 0.5, 0}), 0.0, 1e-12) << "only the triangles joining the u interval";
    EXPECT_NEAR(u, 3.0, 1e-12);

    const interval across_seam{3.8, 4.3};
    ICS__nearest_triangle(&q, &u, &v, &surface, {0.5, 0.5, 1}, &across_seam, nullptr, false);
    EXPECT_NEAR(gap(q, {0.5, 0.5, 0}), 0.0, 1e-12) << "the cell after the seam joins the interval";

    const interval v_beyond{2, 3};
    ICS__nearest_triangle(&q, &u, &v, &surface, {0.5, 0.5, 1}, &first_cell, &v_beyond, false);
    EXPECT_TRUE(vector_is_null(q)) << "no triangle in the box";
    EXPECT_EQ(u, NULL_DOUBLE);
    EXPECT_EQ(v, NULL_DOUBLE);

    for (int k = 0; k < surface.surface.n_triangles; ++k) surface.surface.triangles[k].flag = 0;
    surface.surface.triangles[surface.surface.n_triangles - 1].flag = 1;
    ICS__nearest_triangle(&q, &u, &v, &surface, {0.5, 0.5, 1}, nullptr, nullptr, true);
    ASSERT_FALSE(vector_is_null(q));
    EXPECT_GE(q.x, 3.0 - 1e-12) << "only the flagged triangle, in the last cell";
    ICS__nearest_triangle(&q, &u, &v, &surface, {0.5, 0.5, 1}, nullptr, nullptr, false);
    EXPECT_NEAR(q.x, 0.5, 1e-12) << "every triangle when not restricted";
    PWL_delete_approximation(&surface);
}

}  // namespace
