// Appending one intersection curve onto another where they are the same
// geometry: arcs of the circle where the plane z = 0 cuts a cylinder, the
// new curve taking over the old curve's hvecs beyond its own ends.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/geometry/intersection_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double step = 0.25;  // radians between hvecs

class AppendCurves : public IntersectionCurves {
protected:
    // An arc with hvecs every `step` from angle a to b; its chordal error
    // is the arcs' sagitta.
    INTERSECTION_s* arc(double a, double b)
    {
        std::vector<double> angles;
        const int n = static_cast<int>(std::lround((b - a) / step));
        for (int i = 0; i <= n; ++i) angles.push_back(a + i * step);
        INTERSECTION_s* c = curve(angles);
        c->chart->chordal_error = sagitta();
        return c;
    }
    static double sagitta() { return R * (1 - std::cos(step / 2)) * 1.01; }
    static node* N(INTERSECTION_s* c) { return reinterpret_cast<node*>(c); }
    static hvec* hvecs(INTERSECTION_s* c) { return GDS_hvecs(c->chart->hvec); }
    static double angle_of(const hvec& h) { return std::atan2(h.pvec.y, h.pvec.x); }

    // What of the new curve must not change on a refused append.
    struct snapshot {
        CHART_s* chart;
        LIMIT_s* start;
        LIMIT_s* end;
        int count;
    };
    static snapshot taken(INTERSECTION_s* c) { return {c->chart, c->start, c->end, c->chart->chart_count}; }
    static void unchanged(INTERSECTION_s* c, const snapshot& s)
    {
        EXPECT_EQ(c->chart, s.chart);
        EXPECT_EQ(c->start, s.start);
        EXPECT_EQ(c->end, s.end);
        EXPECT_EQ(c->chart->chart_count, s.count);
    }
};

TEST_F(AppendCurves, ACurveAppendedToItselfHasNothingToDo)
{
    INTERSECTION_s* c = arc(1.0, 2.0);
    const snapshot before = taken(c);
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(c)); }), "");
    EXPECT_EQ(result, 1);
    unchanged(c, before);
}

TEST_F(AppendCurves, CurvesOnDifferentSurfacesAreNotMerged)
{
    INTERSECTION_s* c = arc(1.0, 2.0);
    node* other_plane =
        reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, null_vector));
    hvec a = at_angle(1.2), b = at_angle(1.8);
    a.pvec.z = b.pvec.z = 1;
    hvec ends[2] = {a, b};
    INTERSECTION_s* old = GDS_create_intersection(other_plane, cylinder, 'L', &ends[0], 'L', &ends[1], DS_temporary);
    const double errors[2] = {0, 0};
    old->chart = GDS_create_chart(2, sagitta(), 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
    hvecs(old)[0] = a;
    hvecs(old)[1] = b;
    const snapshot before = taken(c);
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(old)); }), "");
    EXPECT_EQ(result, 2);
    unchanged(c, before);
}

TEST_F(AppendCurves, OldCurveStartingBeforeExtendsTheNewOneBackwards)
{
    INTERSECTION_s* c = arc(1.0, 2.0);
    INTERSECTION_s* old = arc(0.0, 1.5);
    const double first_t = QCU_chart_index_to_parameter(0, c->chart);
    const int new_count = c->chart->chart_count;
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(old)); }), "");
    ASSERT_EQ(result, 0);
    // The old hvecs at angles 0 to 0.75 come first, then the new ones.
    ASSERT_EQ(c->chart->chart_count, 4 + new_count);
    EXPECT_NEAR(angle_of(hvecs(c)[0]), 0.0, 1e-12);
    EXPECT_NEAR(angle_of(hvecs(c)[4]), 1.0, 1e-12);
    EXPECT_NEAR(angle_of(hvecs(c)[4 + new_count - 1]), 2.0, 1e-12);
    EXPECT_NEAR(hvecs(c)[4].t, first_t, 1e-12) << "the new first parameter stays";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("leading hvec " + std::to_string(i));
        EXPECT_LT(hvecs(c)[i].t, hvecs(c)[i + 1].t) << "counted back from the new first parameter";
    }
    EXPECT_NEAR(hvecs(c)[4].t - hvecs(c)[0].t, 4 * chord(step), 1e-3);
    EXPECT_NEAR(length(GDS_hvecs(c->start->hvec)[0].pvec - at_angle(0.0).pvec), 0.0, 1e-12);
    EXPECT_NEAR(length(GDS_hvecs(c->end->hvec)[0].pvec - at_angle(2.0).pvec), 0.0, 1e-12);
    EXPECT_EQ(c->scale, NULL_DOUBLE);
}

TEST_F(AppendCurves, ParameterErrorsAreTakenOverOnlyForTheVerySameSurface)
{
    // The old curve starts before the new one and runs with it; its
    // parameter errors count for a surface only when the two curves share
    // that surface's node (a coinciding copy has other parameters).
    struct error_case {
        const char* name;
        bool plane_copied;
        double plane_error;     // merged error of the plane (index 0)
        double cylinder_error;  // merged error of the cylinder (index 1)
    } const cases[] = {
        {"both surfaces shared", false, 0.5, 0.7},
        {"the plane a coinciding copy", true, 0.1, 0.7},
    };
    for (const error_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = arc(1.0, 2.0);
        c->chart->parameter_error[0] = c->chart->parameter_error[1] = 0.1;
        INTERSECTION_s* old = arc(0.0, 1.5);
        old->chart->parameter_error[0] = 0.5;
        old->chart->parameter_error[1] = 0.7;
        if (k.plane_copied)
            old->surface[0] =
                reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
        int result = -1;
        ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(old)); }), "");
        ASSERT_EQ(result, 0);
        EXPECT_DOUBLE_EQ(c->chart->parameter_error[0], k.plane_error);
        EXPECT_DOUBLE_EQ(c->chart->parameter_error[1], k.cylinder_error);
    }
}

TEST_F(AppendCurves, ReversedOldCurveCoveringBothEndsAddsTwoMarchedPortions)
{
    INTERSECTION_s* c = arc(1.0, 2.0);
    // The old curve runs from angle 2.5 back to 0.5: the surfaces swapped.
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(2.5 - i * step);
    std::vector<hvec> h;
    for (double a : angles) {
        hvec x = at_angle(a);
        std::swap(x.u[0], x.u[1]);
        std::swap(x.v[0], x.v[1]);
        x.tangent = -x.tangent;
        h.push_back(x);
    }
    INTERSECTION_s* old = GDS_create_intersection(cylinder, plane, 'L', &h.front(), 'L', &h.back(), DS_temporary);
    const double errors[2] = {0, 0};
    old->chart = GDS_create_chart(9, sagitta(), 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
    for (int i = 0; i < 9; ++i) hvecs(old)[i] = h[i];
    const snapshot before = taken(c);
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(old)); }), "");
    ASSERT_EQ(result, 0);
    EXPECT_NEAR(length(GDS_hvecs(c->start->hvec)[0].pvec - at_angle(0.5).pvec), 0.0, 1e-9);
    EXPECT_NEAR(length(GDS_hvecs(c->end->hvec)[0].pvec - at_angle(2.5).pvec), 0.0, 1e-9);
    EXPECT_GT(c->chart->chart_count, before.count);
}

TEST_F(AppendCurves, ClosedOldCurveOverlappingBothEndsClosesTheNewOne)
{
    INTERSECTION_s* c = arc(1.0, 2.0);
    const double closed_step = 2 * std::numbers::pi / 16;
    std::vector<double> angles;
    for (int i = 0; i <= 16; ++i) angles.push_back(i * closed_step);
    INTERSECTION_s* old = curve(angles, 'H', '_');
    old->chart->chordal_error = R * (1 - std::cos(closed_step / 2)) * 1.01;
    const int new_count = c->chart->chart_count;
    int result = -1;
    ASSERT_EQ(construct_failure_raised([&] { result = CNS_append_curve(N(c), N(old)); }), "");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(c->start, c->end) << "one limit serves as start and end";
    EXPECT_EQ(c->start->type, 'H');
    const int n = c->chart->chart_count;
    ASSERT_GT(n, new_count + 1);
    QCU_chart_index_to_parameter(n - 1, c->chart);
    EXPECT_NEAR(length(hvecs(c)[n - 1].pvec - hvecs(c)[0].pvec), 0.0, 1e-15) << "the loop closes on its start";
    EXPECT_NEAR(angle_of(hvecs(c)[new_count - 1]), 2.0, 1e-12);
    // Every old hvec outside the new arc is taken over once, in order.
    for (int i = new_count; i < n - 1; ++i) {
        SCOPED_TRACE("hvec " + std::to_string(i));
        double a = angle_of(hvecs(c)[i]);
        if (a < 0) a += 2 * std::numbers::pi;
        EXPECT_TRUE(a > 2.0 || a < 1.0) << a;
        EXPECT_GT(hvecs(c)[i].t, hvecs(c)[i - 1].t);
    }
    EXPECT_GT(hvecs(c)[n - 1].t, hvecs(c)[n - 2].t);
    EXPECT_EQ(QCU_classify_curve(N(c)), QCU_periodic);
}

}  // namespace
