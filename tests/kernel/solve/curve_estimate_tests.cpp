// Curve parameter estimates: the polygon parameter, the near-box test, the
// chord projection of the SP-curve estimate and the basic-segment record.
#include "kernel/solve/rel.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CurveEstimates : public GeometryEnquiry {};

TEST_F(CurveEstimates, PolygonParameterOfTheNearestPolygonPoint)
{
    const vector polygon[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}};
    const struct {
        const char* name;
        vector point;
        double expected;
    } cases[] = {
        {"before the first point", {-1, -1, 0}, 0.0},
        {"over the first leg", {0.5, -2, 0}, 0.5 / 3},
        {"at a corner", {1.5, -0.5, 0}, 1.0 / 3},
        {"over the middle leg", {1.2, 0.25, 0}, 1.25 / 3},
        {"beyond the last point", {5, 1, 0}, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(REL_polygon_parm(c.point, polygon, 4), c.expected, 1e-15) << c.name;

    // A later leg replaces the candidate only when strictly nearer: a point
    // equally near two legs keeps the first.
    const vector vee[] = {{-1, 1, 0}, {0, 0, 0}, {1, 1, 0}};
    EXPECT_NEAR(REL_polygon_parm({0, 5, 0}, vee, 3), 0.0, 1e-15);
    // A degenerate leg offers its start.
    const vector repeated[] = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}};
    EXPECT_NEAR(REL_polygon_parm({1, 1, 0}, repeated, 3), 0.75, 1e-15);
}

TEST_F(CurveEstimates, PolygonOfOnePointAnswersZeroWithoutReadingOn)
{
    // An order-1 segment from a file: a single point and no leg.
    const vector single[] = {{3, 3, 3}};
    EXPECT_EQ(REL_polygon_parm({0, 0, 0}, single, 1), 0.0);
    EXPECT_EQ(REL_polygon_parm({0, 0, 0}, nullptr, 0), 0.0);
}

TEST_F(CurveEstimates, PointNearBox)
{
    const box b{{0, 1}, {0, 1}, {0, 1}};
    const double L = RES_linear();
    const struct {
        const char* name;
        vector point;
        double r;
        bool near;
    } cases[] = {
        {"null radius", {100, 100, 100}, NULL_DOUBLE, true},
        {"inside", {0.5, 0.5, 0.5}, 0.0, true},
        {"within the resolution", {1 + 0.5 * L, 0.5, 0.5}, 0.0, true},
        {"within the radius", {2, 0.5, 0.5}, 1.0, true},
        {"one axis too far", {3, 0.5, 0.5}, 1.0, false},
        {"each axis within, the sum beyond", {1.8, 1.8, 0.5}, 1.0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(REL_point_near_box(b, c.r, c.point), c.near) << c.name;
}

TEST_F(CurveEstimates, ChordProjection)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    const vector A{1, 0, 0}, B{0, 1, 0};
    const double ta = 0.0, tb = 1.5707963267948966;
    double t;
    vector q;
    // Within the resolution of an end: that end, no evaluation needed.
    REL_est_parm_on_chord(&t, &q, A, B, ta, tb, circle, A + vector{0, 0, 0.5}, 0);
    EXPECT_EQ(t, ta);
    EXPECT_EQ(q, A);
    REL_est_parm_on_chord(&t, &q, A, B, ta, tb, circle, {-1, 3, 0}, 0);
    EXPECT_EQ(t, tb);
    EXPECT_EQ(q, B);
    // A short chord answers its start.
    REL_est_parm_on_chord(&t, &q, A, A, ta, tb, circle, {5, 5, 5}, 0);
    EXPECT_EQ(t, ta);
    // Inside: the interpolated parameter and the curve's point there.
    REL_est_parm_on_chord(&t, &q, A, B, ta, tb, circle, {1, 1, 0}, 0);
    EXPECT_NEAR(t, 0.5 * tb, 1e-12);
    EXPECT_NEAR(length(q - vector{std::sqrt(0.5), std::sqrt(0.5), 0}), 0.0, 1e-12);
}

TEST_F(CurveEstimates, BasicSegmentRecordOnlyForPeCurves)
{
    report_capture reports;
    REL_cu_est_s record;
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    REL_est_parm_basic_seg(&record, line, nullptr, {1, 2, 3}, 0.0, 1.0);
    EXPECT_EQ(record.curve, nullptr);
    EXPECT_EQ(record.parm, NULL_DOUBLE);
    EXPECT_TRUE(vector_is_null(record.relax_pvec));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Unexpected curve type $node");

    // A PE curve's segment of four control points.
    auto* segment = reinterpret_cast<BASIC_SEGMENT_s*>(DS_alloc_node(BASIC_SEGMENT_nt, 12, DS_temporary, nullptr));
    for (int i = 0; i < 4; ++i) {
        segment->bezier_vertices[3 * i] = i;
        segment->bezier_vertices[3 * i + 1] = 0;
        segment->bezier_vertices[3 * i + 2] = 0;
    }
    node* pe = make<node>(PE_CURVE_nt);
    REL_est_parm_basic_seg(&record, pe, segment, {1.5, 1, 0}, 2.0, 4.0);
    EXPECT_EQ(record.curve, pe);
    EXPECT_NEAR(record.parm, 3.0, 1e-15);
    EXPECT_EQ(record.estimate_pvec, record.relax_pvec);
    EXPECT_EQ(record.estimate_status, 2);
}

}  // namespace
