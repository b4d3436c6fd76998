// SP-curve charts (point counts and errors on lines, circles and a
// B-surface curve, the growth of the point limit, the resolution put back),
// chart spans, isoparameter SP lines, the extension of straight SP lines to
// a box and the joining of B-curves and SP-curve pieces.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qcu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// A straight 2-D B-curve from a to b over [t0, t1].
B_CURVE_s* uv_segment(double a_u, double a_v, double b_u, double b_v, double t0 = 0, double t1 = 1,
                      int permanence = DS_temporary)
{
    // Both knots have multiplicity 2, the degree plus one, which clamps the line to its vertices:
    // it is at a for t0, at b for t1, and runs evenly between them.
    const double vertices[] = {a_u, a_v, b_u, b_v};
    const double knots[] = {t0, t1};
    const int mults[] = {2, 2};
    return GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, permanence);
}

SP_CURVE_s* sp_on(node* surface, B_CURVE_s* b, int permanence = DS_temporary)
{
    return GDS_create_sp_curve(b, surface, permanence);
}

node* xy_plane(int permanence = DS_temporary) { return as_node(GDS_create_plane({0, 0, 0}, Z, permanence, X)); }
node* unit_cylinder() { return as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X)); }

// The u line v = 0.5 of the unit cylinder over [0, length] of u.
SP_CURVE_s* cylinder_u_line(double length) { return sp_on(unit_cylinder(), uv_segment(0, 0.5, length, 0.5, 0, length)); }

// A curve with no chart gives null and a count of 0. Otherwise the pointer leads into the chart
// node itself, not to a copy, so it must not be used once that chart is gone.
const hvec* chart_points(SP_CURVE_s* curve, int* count)
{
    *count = curve->chart == nullptr ? 0 : curve->chart->chart_count;
    return curve->chart == nullptr ? nullptr : GDS_hvecs(curve->chart->hvec);
}

vector point_at(node* curve, double t)
{
    cvec at{};
    vector d[2];
    EXPECT_LT(QCU_cvec_at_parm(&at, d, 1, t, curve), 3);
    return d[0];
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN, hence the
// clamp. Both vectors must have length, or the division is 0 / 0.
double angle(vector a, vector b)
{
    return std::acos(std::clamp(dot(a, b) / (length_of(a) * length_of(b)), -1.0, 1.0));
}

// A bicubic B-surface over [0, 2] x [0, 3] with a wavy net.
B_SURFACE_s* wavy_b_surface()
{
    std::vector<double> net;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 6; ++b)
            net.insert(net.end(), {a + 0.2 * std::sin(b), b + 0.3 * std::cos(a), std::sin(0.9 * a + 0.4 * b)});
    const std::vector<double> uk{0, 1, 2}, vk{0, 1, 2, 3};
    // Multiplicities add up to the vertex count plus the degree plus one: 4 + 1 + 4 = 9 for 5
    // vertices in u, and 4 + 1 + 1 + 4 = 10 for 6 in v.
    const std::vector<int> um{4, 1, 4}, vm{4, 1, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 5, 6, net.data(), 3, 4, uk.data(), vk.data(), um.data(), vm.data(),
                                        false, false, false, false, false, 3, '+', DS_temporary);
}

// A cubic 2-D B-curve of two spans swinging across the B-surface.
B_CURVE_s* swinging_cubic()
{
    // The u values swing from side to side while v climbs. All six vertices lie inside [0, 2] x
    // [0, 3], and a B-curve stays in the hull of its vertices, so the curve never leaves the
    // surface.
    const double vertices[] = {0.1, 0.1, 1.9, 0.4, 0.1, 1.2, 1.9, 1.8, 0.2, 2.5, 1.8, 2.9};
    const double knots[] = {0, 0.5, 1};
    const int mults[] = {4, 2, 4};
    return GDS_create_b_curve(2, 3, 6, vertices, 3, knots, mults, false, false, false, DS_temporary);
}

using SpCharts = Evaluation;

}  // namespace

// ---------------------------------------------------------------------------
// Charts
// ---------------------------------------------------------------------------

TEST_F(SpCharts, StraightLineOnAPlaneHasTwoPointsAndASecondCallKeepsTheChart)
{
    SP_CURVE_s* line = sp_on(xy_plane(), uv_segment(0, 0, 3, 1));
    CNS_sp_ensure_chart(line);
    ASSERT_NE(line->chart, nullptr);
    SP_CHART_s* chart = line->chart;
    EXPECT_EQ(chart->chart_count, 2);
    // A straight line does not deviate from its chord, yet the error recorded is the linear
    // resolution and not zero.
    EXPECT_EQ(chart->chordal_error, RES_linear());
    EXPECT_EQ(chart->angular_error, 0.4);
    const hvec* h = GDS_hvecs(chart->hvec);
    EXPECT_EQ(h[0].t, 0.0);
    EXPECT_EQ(h[1].t, 1.0);
    EXPECT_NEAR(h[1].pvec.x, 3.0, 1e-15);
    EXPECT_EQ(h[1].u[0], 3.0);
    EXPECT_EQ(h[1].v[0], 1.0);
    EXPECT_EQ(h[1].u[1], NULL_DOUBLE);
    EXPECT_EQ(h[1].v[1], NULL_DOUBLE);
    // The tangent is the derivative by t, not a unit vector: x goes from 0 to 3 while t goes from
    // 0 to 1.
    EXPECT_NEAR(h[0].tangent.x, 3.0, 1e-15);

    // The points are copied because comparing the chart pointer alone would not show values
    // rewritten in place.
    const std::vector<hvec> before(h, h + 2);
    CNS_sp_ensure_chart(line);
    EXPECT_EQ(line->chart, chart);
    EXPECT_EQ(std::memcmp(before.data(), GDS_hvecs(line->chart->hvec), sizeof(hvec) * 2), 0);
}

TEST_F(SpCharts, CircleOfACylinderIsSplitIntoSixteenChords)
{
    SP_CURVE_s* ring = cylinder_u_line(two_pi);
    CNS_sp_ensure_chart(ring);
    int n = 0;
    const hvec* h = chart_points(ring, &n);
    // The tangent may turn by at most 0.4 over a chord. With 8 chords it would turn pi / 4 =
    // 0.785; with 16 it turns pi / 8 = 0.393, so halving stops there and leaves 17 points.
    ASSERT_EQ(n, 17);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(h[k].t, k * pi / 8, 1e-14) << "point " << k;
    // A chord over pi / 8 of the unit circle lies 1 - cos(pi / 16) from the middle of its arc,
    // which equals 2 * sin(pi / 32)^2 = 0.0192147.
    const double s = std::sin(pi / 32);
    EXPECT_NEAR(ring->chart->chordal_error, 2 * s * s, 1e-9);
    EXPECT_NEAR(ring->chart->chordal_error, 0.0192147, 1e-7);
}

TEST_F(SpCharts, EveryChordOfABSurfaceCurveStaysCloseAndTurnsLittle)
{
    SP_CURVE_s* curve = sp_on(as_node(wavy_b_surface()), swinging_cubic());
    CNS_sp_ensure_chart(curve);
    int n = 0;
    const hvec* h = chart_points(curve, &n);
    ASSERT_GT(n, 4);
    const double error = curve->chart->chordal_error;
    EXPECT_GE(error, RES_linear());
    for (int k = 0; k + 1 < n; ++k) {
        ASSERT_LT(h[k].t, h[k + 1].t);
        const vector chord = h[k + 1].pvec - h[k].pvec;
        const vector mid = point_at(as_node(curve), 0.5 * (h[k].t + h[k + 1].t));
        // Distance of the curve's point at the middle parameter from the line through the chord:
        // the length of the cross product over the length of the chord.
        const double off = length_of(cross(mid - h[k].pvec, chord)) / length_of(chord);
        EXPECT_LE(off, error * (1 + 1e-12)) << "chord " << k;
        EXPECT_LT(angle(chord, h[k].tangent), 0.4) << "chord " << k;
        EXPECT_LT(angle(chord, h[k + 1].tangent), 0.4) << "chord " << k;
        // Each chart point lies on the curve with its surface parameters.
        EXPECT_LT(gap(h[k].pvec, point_at(as_node(curve), h[k].t)), 1e-12);
    }
}

TEST_F(SpCharts, TheLimitGrowsOnceForALongEvenlySampledCurve)
{
    // 39 pi of turning needs chords of 39 pi / 512 (256 would turn too far):
    // more than the first limit of 200, within the grown one of 530.
    SP_CURVE_s* coil = cylinder_u_line(39 * pi);
    CNS_sp_ensure_chart(coil);
    int n = 0;
    const hvec* h = chart_points(coil, &n);
    ASSERT_EQ(n, 513);
    for (int k = 0; k < n; ++k) ASSERT_NEAR(h[k].t, k * 39 * pi / 512, 1e-12) << "point " << k;
}

TEST_F(SpCharts, AtTheLastLimitTheRestIsKeptAndMeasured)
{
    // Too long to sample: the limit grows five times to 1200 and the rest of
    // the curve is covered by long chords, whose distance from the curve the
    // chordal error then records.
    SP_CURVE_s* coil = cylinder_u_line(199 * pi);
    CNS_sp_ensure_chart(coil);
    int n = 0;
    const hvec* h = chart_points(coil, &n);
    ASSERT_EQ(n, 1201);
    EXPECT_EQ(h[n - 1].t, 199 * pi);
    // The value fits a chord left spanning 199 pi / 32 of u, about three turns. The middle of its
    // piece lies 199 pi / 64 from either end, and 1 - cos(199 pi / 64) = 1.94154. On a unit circle
    // this distance cannot exceed 2.
    EXPECT_NEAR(coil->chart->chordal_error, 1.94154, 1e-5);
}

TEST_F(SpCharts, PointsThatDoNotEvaluateKeepTheirParameterAndNoPoint)
{
    // On a cone with its apex at v = -1, a curve whose v dips to -2 in its
    // middle does not evaluate there. The chart keeps those parameters with
    // null points and no surface parameters; the rest lies on the curve.
    const double s = std::sqrt(0.5);
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, s, s, '+', DS_temporary, X));
    // The v values 1, -5, 1 give v(t) = (1 - t)^2 - 10 t (1 - t) + t^2, which is 1 at both ends
    // and -2 at t = 0.5. It stays below the apex value -1 from about t = 0.211 to t = 0.789.
    const double vertices[] = {0, 1, 1, -5, 2, 1};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    SP_CURVE_s* dip = sp_on(cone, GDS_create_b_curve(2, 2, 3, vertices, 2, knots, mults, false, false, false,
                                                     DS_temporary));
    CNS_sp_ensure_chart(dip);
    int n = 0;
    const hvec* h = chart_points(dip, &n);
    ASSERT_GE(n, 3);
    int failed = 0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            EXPECT_LT(h[k - 1].t, h[k].t) << "point " << k;
        }
        const double t = h[k].t;
        const double v = (1 - t) * (1 - t) - 10 * t * (1 - t) + t * t;
        // Points with v within 1e-9 of the apex are checked by neither branch, since rounding
        // decides there whether they evaluate.
        if (v < -1 - 1e-9) {
            ++failed;
            EXPECT_TRUE(vector_is_null(h[k].pvec)) << "point " << k;
            EXPECT_TRUE(vector_is_null(h[k].tangent)) << "point " << k;
            EXPECT_EQ(h[k].u[0], NULL_DOUBLE) << "point " << k;
            EXPECT_EQ(h[k].v[0], NULL_DOUBLE) << "point " << k;
        } else if (v > -1 + 1e-9) {
            ASSERT_FALSE(vector_is_null(h[k].pvec)) << "point " << k;
            EXPECT_LT(gap(h[k].pvec, point_at(as_node(dip), t)), 1e-12) << "point " << k;
            EXPECT_NEAR(h[k].v[0], v, 1e-12) << "point " << k;
        }
    }
    // Without a failed point the null checks above would never have run, and the test would pass
    // without showing anything.
    EXPECT_GE(failed, 1);
}

TEST_F(SpCharts, TheChartTakesTheCurvesNodeClass)
{
    SP_CURVE_s* kept = sp_on(xy_plane(DS_permanent), uv_segment(0, 0, 1, 1, 0, 1, DS_permanent), DS_permanent);
    CNS_sp_ensure_chart(kept);
    ASSERT_NE(kept->chart, nullptr);
    EXPECT_EQ(DS_node_permanence(kept->chart), DS_permanent);

    SP_CURVE_s* passing = cylinder_u_line(1.0);
    CNS_sp_ensure_chart(passing);
    ASSERT_NE(passing->chart, nullptr);
    EXPECT_EQ(DS_node_permanence(passing->chart), DS_temporary);
}

TEST_F(SpCharts, ResolutionIsTheSessionsDuringABuildAndIsPutBackAfterIt)
{
    // The thread's resolution is set to 1e-6 so that it can be told from the session's. The chart
    // must record the session value, and the thread must read 1e-6 again once the build is over.
    ASSERT_EQ(RES_set_length_scale(1e-6, true, -1), 0);
    SP_CURVE_s* line = sp_on(xy_plane(), uv_segment(0, 0, 1, 0));
    CNS_sp_ensure_chart(line);
    ASSERT_NE(line->chart, nullptr);
    EXPECT_EQ(line->chart->chordal_error, RES_session_linear());
    EXPECT_EQ(RES_linear(), 1e-6);

    // A build that unwinds (an interrupt at its first allocation) puts the
    // thread's value back too.
    SP_CURVE_s* ring = cylinder_u_line(two_pi);
    // The request is made before the build and cleared straight after it, so that only this call
    // meets it. The curve must be left with no chart at all, not with a partly filled one.
    ERR_request_interrupt();
    const int code = failure_code([&] { CNS_sp_ensure_chart(ring); });
    ERR_clear_interrupt();
    EXPECT_EQ(code, ERR_code_interrupt);
    EXPECT_EQ(ring->chart, nullptr);
    EXPECT_EQ(RES_linear(), 1e-6);
    RES_set_length_scale(RES_session_linear(), true, -1);
}

// ---------------------------------------------------------------------------
// Chart spans
// ---------------------------------------------------------------------------

TEST_F(SpCharts, ChartSpansLocateParametersWithinTheAngularPrecision)
{
    SP_CURVE_s* curve = sp_on(xy_plane(), uv_segment(0, 0, 3, 0, 0, 3));
    // A chart made by hand with points at t = 0, 1, 2, 3. Only the parameters are set, as the
    // lookup is tested on those alone.
    auto* chart = reinterpret_cast<SP_CHART_s*>(DS_alloc_node(SP_CHART_nt, 4, DS_temporary, nullptr));
    chart->chart_count = 4;
    for (int i = 0; i < 4; ++i) GDS_hvecs(chart->hvec)[i].t = i;
    curve->chart = chart;
    struct Case {
        const char* name;
        double t;
        int span;
        double offset;
    };
    // The offset is measured from the start of the span returned and may be negative. At 1 -
    // 0.5e-11 the parameter counts as being at point 1, so the span is 1 and the offset -0.5e-11,
    // not span 0 with an offset near 1. From the last point on, the index is that of the point
    // itself: 3.5 gives 3 and 0.5.
    const Case cases[] = {
        {"inside the second span", 1.5, 1, 0.5},
        {"just below a chart point belongs to its span", 1 - 0.5e-11, 1, -0.5e-11},
        {"before the chart", -0.25, 0, -0.25},
        {"after the chart", 3.5, 3, 0.5},
        {"at the last point", 3, 3, 0},
    };
    for (const Case& c : cases) {
        double offset = 0;
        EXPECT_EQ(QCU_sp_chart_span(&offset, c.t, curve), c.span) << c.name;
        EXPECT_NEAR(offset, c.offset, 1e-15) << c.name;
    }

    // A chart of two points (built here) has one span.
    SP_CURVE_s* line = sp_on(xy_plane(), uv_segment(0, 0, 1, 0, 2, 4));
    // The line has no chart yet, so the first lookup has to build one, which the count after the
    // loop confirms. Offsets run from the chart's start at t = 2. The end t = 4 is not among the
    // samples, since a last point answers with its own index.
    for (const double t : {2.0, 2.5, 3.999}) {
        double offset = 0;
        EXPECT_EQ(QCU_sp_chart_span(&offset, t, line), 0) << t;
        EXPECT_NEAR(offset, t - 2, 1e-15) << t;
    }
    EXPECT_EQ(line->chart->chart_count, 2);
}

// ---------------------------------------------------------------------------
// Isoparameter SP lines
// ---------------------------------------------------------------------------

TEST_F(SpCharts, IsoparameterLinesRunAlongTheOtherParameterInThePermanenceAsked)
{
    struct Case {
        bool constant_u;
        int permanence;
        double first[2];
        double last[2];
    };
    const Case cases[] = {
        {true, DS_temporary, {0.5, 0}, {0.5, 2}},
        {false, DS_permanent, {0, 0.5}, {2, 0.5}},
    };
    for (const Case& c : cases) {
        // The fixed parameter is 0.5 and the other runs from 0 to 2. The knots are those same two
        // values, so the curve's parameter equals the surface parameter it runs along. The plane
        // is permanent because one of the curves made on it is.
        node* made = CNS_sp_curve_uv_line(xy_plane(DS_permanent), 0.5, 0, 2, c.constant_u, c.permanence);
        ASSERT_EQ(DS_node_type(made), SP_CURVE_nt);
        auto* sp = reinterpret_cast<SP_CURVE_s*>(made);
        const NURBS_CURVE_s* nurbs = sp->b_curve->nurbs;
        EXPECT_EQ(nurbs->degree, 1);
        EXPECT_EQ(nurbs->vertex_dim, 2);
        ASSERT_EQ(nurbs->n_vertices, 2);
        ASSERT_EQ(nurbs->n_knots, 2);
        EXPECT_FALSE(nurbs->rational || nurbs->periodic || nurbs->closed);
        const double* v = nurbs->bspline_vertices->vertices;
        EXPECT_EQ((std::vector<double>{v[0], v[1], v[2], v[3]}),
                  (std::vector<double>{c.first[0], c.first[1], c.last[0], c.last[1]}));
        EXPECT_EQ(nurbs->knots->knots[0], 0.0);
        EXPECT_EQ(nurbs->knots->knots[1], 2.0);
        EXPECT_EQ(nurbs->knot_mult->mult[0], 2);
        EXPECT_EQ(nurbs->knot_mult->mult[1], 2);
        EXPECT_EQ(DS_node_permanence(made), c.permanence);
        EXPECT_EQ(DS_node_permanence(sp->b_curve), c.permanence);
        interval range{};
        QCU_sp_curve_interval(&range, sp);
        EXPECT_EQ(range.low, 0.0);
        EXPECT_EQ(range.high, 2.0);
    }
}

// ---------------------------------------------------------------------------
// Extension
// ---------------------------------------------------------------------------

TEST_F(SpCharts, StraightSpLinesExtendToTheBoxOrTenTimesTheirLength)
{
    struct Case {
        const char* name;
        bool has_box;
        uvbox box;
        bool allow_unbounded;
        double low;
        double high;
    };
    // The line is u = v = t over [0, 1]. Ten times its length at each end gives 0 - 10 = -10 and 1
    // + 10 = 11. A nearer box side wins, and a farther one is reached only when unbounded moves
    // are allowed. A null box side counts as no box there: the low end goes to -10 while the high
    // end stops at 3.
    const Case cases[] = {
        {"to a near box", true, {{-2, 3}, {-2, 3}}, false, -2, 3},
        {"a far box limits the move", true, {{-50, 50}, {-50, 50}}, false, -10, 11},
        {"a far box reached when unbounded moves are allowed", true, {{-50, 50}, {-50, 50}}, true, -50, 50},
        {"no box on a plane", false, {}, false, -10, 11},
        {"no box on a plane, unbounded allowed", false, {}, true, -10, 11},
        {"a box open on one side", true, {{NULL_DOUBLE, 3}, {NULL_DOUBLE, 3}}, true, -10, 3},
    };
    for (const Case& c : cases) {
        SP_CURVE_s* line = sp_on(xy_plane(), uv_segment(0, 0, 1, 1));
        // A chart is built first so that the null check below shows the extension dropping it.
        CNS_sp_ensure_chart(line);
        ASSERT_TRUE(CNS_extend_sp_curve(line, c.has_box ? &c.box : nullptr, c.allow_unbounded)) << c.name;
        const NURBS_CURVE_s* nurbs = line->b_curve->nurbs;
        EXPECT_NEAR(nurbs->knots->knots[0], c.low, 1e-12) << c.name;
        EXPECT_NEAR(nurbs->knots->knots[1], c.high, 1e-12) << c.name;
        // The parameterisation is kept: u = v = t.
        const double* v = nurbs->bspline_vertices->vertices;
        EXPECT_NEAR(v[0], c.low, 1e-12) << c.name;
        EXPECT_NEAR(v[1], c.low, 1e-12) << c.name;
        EXPECT_NEAR(v[2], c.high, 1e-12) << c.name;
        EXPECT_NEAR(v[3], c.high, 1e-12) << c.name;
        // The chart and the values checked after it must not outlive the old extent of the curve,
        // so the extension has to reset them.
        EXPECT_EQ(line->chart, nullptr) << c.name;
        EXPECT_EQ(line->scale, NULL_DOUBLE) << c.name;
        EXPECT_EQ(line->parameter_scale, NULL_DOUBLE) << c.name;
        EXPECT_EQ(line->periodic, 0) << c.name;
        EXPECT_EQ(line->class_, 0) << c.name;
    }
}

TEST_F(SpCharts, LinesThatCannotOrNeedNotExtendAreLeftAlone)
{
    // An isoparameter line, a curve already filling the box, a curved one.
    SP_CURVE_s* iso = sp_on(xy_plane(), uv_segment(0.5, 0, 0.5, 1));
    const uvbox wide{{-5, 5}, {-5, 5}};
    EXPECT_FALSE(CNS_extend_sp_curve(iso, &wide, false));
    EXPECT_EQ(iso->b_curve->nurbs->knots->knots[0], 0.0);
    EXPECT_EQ(iso->b_curve->nurbs->knots->knots[1], 1.0);

    // The line already runs from corner to corner of the box, so neither end has anywhere to go
    // and the answer is false.
    SP_CURVE_s* filling = sp_on(xy_plane(), uv_segment(0, 0, 1, 1));
    const uvbox tight{{0, 1}, {0, 1}};
    EXPECT_FALSE(CNS_extend_sp_curve(filling, &tight, false));

    SP_CURVE_s* curved = sp_on(as_node(wavy_b_surface()), swinging_cubic());
    EXPECT_FALSE(CNS_extend_sp_curve(curved, &wide, false));
}

TEST_F(SpCharts, ACrossingInsideTheCurveLeavesThatEndAndWarns)
{
    SP_CURVE_s* line = sp_on(xy_plane(), uv_segment(0, 0, 1, 1));
    // The low corner of the box is met at t = 0.5, inside the curve. Moving the start there would
    // shorten the line, so it stays at 0. The end still moves from 1 to 3, which is why the call
    // returns true despite the warning.
    const uvbox box{{0.5, 3}, {0.5, 3}};
    EXPECT_TRUE(CNS_extend_sp_curve(line, &box, false));
    EXPECT_EQ(line->b_curve->nurbs->knots->knots[0], 0.0);
    EXPECT_NEAR(line->b_curve->nurbs->knots->knots[1], 3.0, 1e-12);
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_EQ(std::string(last.routine), "CNS_extend_sp_curve");
    EXPECT_EQ(last.error_class, ERR_warning);
}

// ---------------------------------------------------------------------------
// Joining
// ---------------------------------------------------------------------------

namespace {

std::vector<double> vertices_of(const B_CURVE_s* b)
{
    const NURBS_CURVE_s* n = b->nurbs;
    return std::vector<double>(n->bspline_vertices->vertices,
                               n->bspline_vertices->vertices + n->n_vertices * n->vertex_dim);
}

// Takes a flat list of u, v pairs, at least two of them, and puts one knot at each point, a unit
// apart from t0. End knots of multiplicity 2 and inner ones of 1 add up to n + 2, as degree 1
// needs.
B_CURVE_s* polyline(std::vector<double> points, double t0)
{
    const int n = static_cast<int>(points.size() / 2);
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i < n; ++i) {
        knots.push_back(t0 + i);
        mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
    }
    return GDS_create_b_curve(2, 1, n, points.data(), n, knots.data(), mults.data(), false, false, false,
                              DS_temporary);
}

}  // namespace

TEST_F(SpCharts, JoinedLinesStayStraightOnlyWhereTheyWere)
{
    struct Case {
        const char* name;
        std::vector<double> first;
        std::vector<double> second;
        std::vector<double> joined;
    };
    // The joint vertex goes only when both pieces are single lines in one direction, as with (1,
    // 0) in the first case. In the third the joint (2, 1) also lies on a straight run from (1, 1)
    // to (3, 1), yet it stays because the first piece has more than two vertices.
    const Case cases[] = {
        {"two lines in line make one", {0, 0, 1, 0}, {1, 0, 2, 0}, {0, 0, 2, 0}},
        {"a corner between two lines is kept", {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 0, 1, 0, 1, 1}},
        {"a polyline keeps its inner vertices", {0, 0, 1, 1, 2, 1}, {2, 1, 3, 1}, {0, 0, 1, 1, 2, 1, 3, 1}},
    };
    for (const Case& c : cases) {
        B_CURVE_s* pair[2] = {polyline(c.first, 0), polyline(c.second, 7)};
        B_CURVE_s* joined = CNS_join_b_curves_2d(pair, DS_temporary);
        ASSERT_NE(joined, nullptr) << c.name;
        EXPECT_EQ(vertices_of(joined), c.joined) << c.name;
        const NURBS_CURVE_s* n = joined->nurbs;
        // The second piece's knots follow on from the first's.
        EXPECT_EQ(n->knots->knots[0], 0.0) << c.name;
        // Each piece covers one unit of parameter per segment, so the last knot is the number of
        // segments: 2 + 1 = 3 for the polyline. The second piece was built from t = 7, so its
        // knots must have been shifted. Merging two lines into one does not shorten the range.
        EXPECT_EQ(n->knots->knots[n->n_knots - 1], c.first.size() / 2 - 1 + c.second.size() / 2 - 1.0) << c.name;
        int sum = 0;
        for (int i = 0; i < n->n_knots; ++i) sum += n->knot_mult->mult[i];
        EXPECT_EQ(sum, n->n_vertices + 2) << c.name;
    }
}

TEST_F(SpCharts, CubicPiecesJoinWithTheJointKnotOnceLess)
{
    // Both cubics have the vertex (3, 0) at the joint, and it is kept once: 4 + 4 - 1 = 7
    // vertices. The joint knot drops to multiplicity 3, so 4 + 3 + 4 = 11 = 7 + 3 + 1.
    const double a[] = {0, 0, 1, 1, 2, 1, 3, 0};
    const double b[] = {3, 0, 4, -1, 5, -1, 6, 0};
    const double ka[] = {0, 1}, kb[] = {1, 2};
    const int m[] = {4, 4};
    B_CURVE_s* pair[2] = {GDS_create_b_curve(2, 3, 4, a, 2, ka, m, false, false, false, DS_temporary),
                          GDS_create_b_curve(2, 3, 4, b, 2, kb, m, false, false, false, DS_temporary)};
    B_CURVE_s* joined = CNS_join_b_curves_2d(pair, DS_permanent);
    ASSERT_NE(joined, nullptr);
    const NURBS_CURVE_s* n = joined->nurbs;
    EXPECT_EQ(DS_node_permanence(joined), DS_permanent);
    EXPECT_EQ(n->n_vertices, 7);
    ASSERT_EQ(n->n_knots, 3);
    EXPECT_EQ((std::vector<double>{n->knots->knots[0], n->knots->knots[1], n->knots->knots[2]}),
              (std::vector<double>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>{n->knot_mult->mult[0], n->knot_mult->mult[1], n->knot_mult->mult[2]}),
              (std::vector<int>{4, 3, 4}));
    // The second cubic has knots 1 and 2, hence t + 1. Both inputs are evaluated after the join,
    // so it must leave them usable.
    for (const double t : {0.3, 0.8}) {
        EXPECT_LT(gap(point_at(as_node(joined), t), point_at(as_node(pair[0]), t)), 1e-14);
        EXPECT_LT(gap(point_at(as_node(joined), t + 1), point_at(as_node(pair[1]), t + 1)), 1e-14);
    }
}

TEST_F(SpCharts, PiecesThatDoNotMatchAreNotJoined)
{
    const double cubic[] = {0, 0, 1, 1, 2, 1, 3, 0};
    const double k[] = {0, 1};
    const int full[] = {4, 4};
    B_CURVE_s* three = GDS_create_b_curve(2, 3, 4, cubic, 2, k, full, false, false, false, DS_temporary);
    // The line starts at (3, 0), where the cubic ends, so the pieces do meet and the degrees 3 and
    // 1 are what keeps them apart.
    B_CURVE_s* line = polyline({3, 0, 4, 0}, 1);
    B_CURVE_s* degrees[2] = {three, line};
    EXPECT_EQ(CNS_join_b_curves_2d(degrees, DS_temporary), nullptr);

    // A joint knot without full multiplicity.
    const double five[] = {0, 0, 1, 1, 2, 1, 3, 0, 4, 0};
    const double k2[] = {0, 0.5, 1};
    // The last knot has multiplicity 3, one short of the degree plus one, so the curve need not
    // end at its last vertex.
    const int open_end[] = {4, 2, 3};
    B_CURVE_s* unclamped = GDS_create_b_curve(2, 3, 5, five, 3, k2, open_end, false, false, false, DS_temporary);
    B_CURVE_s* ends[2] = {unclamped, three};
    EXPECT_EQ(CNS_join_b_curves_2d(ends, DS_temporary), nullptr);
}

TEST_F(SpCharts, SpPiecesOnOneSurfaceJoinIntoOneSpCurve)
{
    node* plane = xy_plane();
    SP_CURVE_s* a = sp_on(plane, uv_segment(0, 0, 1, 0));
    SP_CURVE_s* b = sp_on(plane, uv_segment(1, 0, 2, 0, 3, 4));
    // The pieces: all of a, and b from its start to its middle.
    cvec a0{}, a1{}, b0{}, b1{};
    QCU_cvec_at_parm(&a0, nullptr, 0, 0, as_node(a));
    QCU_cvec_at_parm(&a1, nullptr, 0, 1, as_node(a));
    QCU_cvec_at_parm(&b0, nullptr, 0, 3, as_node(b));
    QCU_cvec_at_parm(&b1, nullptr, 0, 3.5, as_node(b));
    // The half of b over t = 3 to 3.5 covers u = 1 to 1.5. It lies in line with a, so one line
    // from (0, 0) to (1.5, 0) comes out, over 1 + 0.5 = 1.5 of parameter.
    SP_CURVE_s* joined = CNS_join_sp_pieces({&a0, &a1}, {&b0, &b1}, DS_temporary);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->surface, plane);
    EXPECT_EQ(vertices_of(joined->b_curve), (std::vector<double>{0, 0, 1.5, 0}));
    interval range{};
    QCU_sp_curve_interval(&range, joined);
    EXPECT_EQ(range.low, 0.0);
    EXPECT_NEAR(range.high, 1.5, 1e-15);

    // Pieces on different surfaces, or meeting at a corner, are not joined.
    SP_CURVE_s* elsewhere = sp_on(xy_plane(), uv_segment(1, 0, 2, 0, 3, 4));
    cvec e0{}, e1{};
    QCU_cvec_at_parm(&e0, nullptr, 0, 3, as_node(elsewhere));
    QCU_cvec_at_parm(&e1, nullptr, 0, 4, as_node(elsewhere));
    // Both planes have the same geometry but are separate nodes, so sharing a surface means
    // sharing the node itself.
    EXPECT_EQ(CNS_join_sp_pieces({&a0, &a1}, {&e0, &e1}, DS_temporary), nullptr);
    // This piece starts where a ends and lies on the same plane node, but turns by a right angle.
    // CNS_join_b_curves_2d keeps such a corner as a vertex; joining SP pieces refuses it.
    SP_CURVE_s* up = sp_on(plane, uv_segment(1, 0, 1, 1));
    cvec u0{}, u1{};
    QCU_cvec_at_parm(&u0, nullptr, 0, 0, as_node(up));
    QCU_cvec_at_parm(&u1, nullptr, 0, 1, as_node(up));
    EXPECT_EQ(CNS_join_sp_pieces({&a0, &a1}, {&u0, &u1}, DS_temporary), nullptr);
}

// ---------------------------------------------------------------------------
// Curve utilities
// ---------------------------------------------------------------------------

TEST_F(SpCharts, SameDirectionNeedsParallelNonZeroVectors)
{
    struct Case {
        const char* name;
        vector a;
        vector b;
        bool same;
    };
    // The length does not matter, but the sense does. A turn of 1e-9 still passes and one of 1e-6
    // does not, so the tolerance lies between them. A zero vector has no direction and matches
    // nothing.
    const Case cases[] = {
        {"parallel, lengths 1 and 2", {1, 0, 0}, {2, 0, 0}, true},
        {"opposite", {1, 0, 0}, {-1, 0, 0}, false},
        {"a zero vector", {0, 0, 0}, {1, 0, 0}, false},
        {"turned by 1e-6", {1, 0, 0}, {1, 1e-6, 0}, false},
        {"turned by 1e-9", {1, 0, 0}, {1, 1e-9, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(same_direction(c.a, c.b), c.same) << c.name;
}

TEST_F(SpCharts, TheBCurveOfAnIntervalIsThePieceOfTheCurve)
{
    B_CURVE_s* cubic = swinging_cubic();
    // The call takes no permanence: the piece comes out permanent although the cubic is temporary.
    // It keeps the cubic's own parameters, 0.2 to 0.7, and is not rescaled to start at 0, so both
    // curves can be evaluated at the same t.
    B_CURVE_s* piece = b_curve_of_interval(cubic, 0.2, 0.7);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(DS_node_permanence(piece), DS_permanent);
    EXPECT_EQ(DS_node_permanence(piece->nurbs), DS_permanent);
    EXPECT_NEAR(QCU_b_curve_start(piece->nurbs), 0.2, 1e-15);
    EXPECT_NEAR(QCU_b_curve_end(piece->nurbs), 0.7, 1e-15);
    // Both ends are sampled, and i = 6 falls on the cubic's inner knot at 0.5, so the spans on
    // either side of it are covered.
    for (int i = 0; i <= 10; ++i) {
        const double t = 0.2 + 0.05 * i;
        EXPECT_LT(gap(point_at(as_node(piece), t), point_at(as_node(cubic), t)), 1e-14) << t;
    }
}
