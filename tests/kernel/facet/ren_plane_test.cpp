// The plane of a curve: lines are straight, conics planar about their
// centre, B-curves by the dimension of their control points, intersection
// curves by a plane surface or by their chart.
#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test builds curves as temporary nodes and hands them to REN_plane_of_curve, which returns a
// code and writes a point and a normal. In these tests 0 goes with a straight curve, 1 with a
// planar one and 2 with no plane. The tests reuse the same point and normal from call to call, so
// a check of them has to follow its own call directly.
class PlaneOfCurve : public GeometryEnquiry {
protected:
    // Takes four control points of three coordinates. Two knots of multiplicity 4 make 8, which is
    // 4 vertices + degree 3 + 1, so the curve is one cubic span clamped at both ends.
    node* b_curve(const double (&vertices)[12])
    {
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    }
    // An intersection curve whose chart holds the given points (tangents
    // along x).
    INTERSECTION_s* charted(std::initializer_list<vector> points)
    {
        auto* curve = make<INTERSECTION_s>(INTERSECTION_nt);
        // The length passed here, chart_count and the number of hvecs the loop writes must be the
        // same.
        auto* chart = make<CHART_s>(CHART_nt, static_cast<int>(points.size()));
        chart->chart_count = static_cast<short>(points.size());
        hvec* h = GDS_hvecs(chart->hvec);
        int i = 0;
        for (const vector& p : points) {
            h[i] = hvec{p, {0, 0}, {0, 0}, {1, 0, 0}, static_cast<double>(i)};
            ++i;
        }
        curve->chart = chart;
        return curve;
    }
};

TEST_F(PlaneOfCurve, AnswersFromTheCurvesOwnData)
{
    vector point{}, normal{};
    auto* line = make<LINE_s>(LINE_nt);
    line->pvec = {1, 2, 3};
    line->direction = {0, 1, 0};
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(line), nullptr), 0);
    EXPECT_EQ(point, line->pvec);
    EXPECT_EQ(normal, line->direction) << "a straight curve gives its direction";
    // Each end must lie at its own parameter: (1,2,3) + 1 * (0,1,0) = (1,3,3).
    const cvec ends[2] = {{reinterpret_cast<node*>(line), {1, 2, 3}, 0}, {reinterpret_cast<node*>(line), {1, 3, 3}, 1}};
    const bounded_curve piece = CNS_bcurve_of_cvecs(&ends[0], &ends[1]);
    EXPECT_TRUE(REN_curve_is_planar(&point, &normal, &piece));
    EXPECT_TRUE(vector_is_null(normal)) << "straight: planar with a null normal";

    auto* circle = make<CIRCLE_s>(CIRCLE_nt);
    circle->centre = {4, 5, 6};
    circle->normal = {0, 0, 1};
    circle->x_axis = {1, 0, 0};
    circle->radius = 1;
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(circle), nullptr), 1);
    EXPECT_EQ(point, circle->centre);
    EXPECT_EQ(normal, circle->normal);

    auto* plane = make<PLANE_s>(PLANE_nt);
    plane->pvec = {0, 0, 7};
    plane->normal = {0, 0, 1};
    auto* intersection = make<INTERSECTION_s>(INTERSECTION_nt);
    // The plane sits in the second slot and no chart is set, so the answer has to come from
    // surface[1].
    intersection->surface[1] = reinterpret_cast<node*>(plane);
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(intersection), nullptr), 1)
        << "an intersection with a plane";
    EXPECT_EQ(normal, plane->normal);
    EXPECT_EQ(point, plane->pvec);
}

TEST_F(PlaneOfCurve, IntersectionChartsPointByPoint)
{
    vector point{}, normal{};
    INTERSECTION_s* collinear = charted({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(collinear), nullptr), 1);
    EXPECT_EQ(point, (vector{0, 0, 0}));
    EXPECT_TRUE(vector_is_null(normal)) << "collinear chart points: planar with a null normal";

    // The first three points span z = 0 and the fourth lies in it. The normal may point either
    // way, hence the absolute value.
    INTERSECTION_s* flat = charted({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}});
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(flat), nullptr), 1);
    EXPECT_NEAR(std::fabs(normal.z), 1.0, 1e-15);

    // The last point is 1 above the plane z = 0 of the first three.
    INTERSECTION_s* twisted = charted({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 1}});
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(twisted), nullptr), 2);
    EXPECT_TRUE(vector_is_null(point) && vector_is_null(normal)) << "no plane: both outputs null";

    // Two points are refused with 2, although four collinear ones above gave 1.
    INTERSECTION_s* two_points = charted({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(REN_plane_of_curve(&point, &normal, reinterpret_cast<node*>(two_points), nullptr), 2);
}

TEST_F(PlaneOfCurve, BCurvesByTheirControlPoints)
{
    const double coplanar[12] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    // The third control point is raised to z = 1, off the plane z = 0 of the other three.
    const double twisted[12] = {0, 0, 0, 1, 2, 0, 3, 2, 1, 4, 0, 0};
    vector point{}, normal{};
    // -1 is none of the expected codes, so a result that was never assigned fails the checks
    // below.
    int flat = -1, skew = -1;
    ASSERT_FALSE(not_available([&] {
        flat = REN_plane_of_curve(&point, &normal, b_curve(coplanar), nullptr);
        skew = REN_plane_of_curve(&point, &normal, b_curve(twisted), nullptr);
    }));
    EXPECT_EQ(flat, 1);
    EXPECT_EQ(skew, 2);
}

}  // namespace
