// Global parameter scales of surfaces and global scales of surfaces and
// curves: the closed forms by kind, the offset rules, the cached scales of
// intersection charts and B-curves.
#include "tests/kernel/geometry/bounded_curve_samples.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// Taking void* lets one helper accept every GDS_create_ result, but the compiler then checks
// nothing: pass only pointers to nodes.
node* as_node(void* p) { return static_cast<node*>(p); }

// One row of the table below: a surface with its expected u and v scales; the name serves only to
// identify the row in a failure message.
struct scale_case {
    const char* name;
    node* surface;
    double u_scale;
    double v_scale;
};

}  // namespace

TEST_F(Evaluation, ParameterScalesOfAnalyticSurfaces)
{
    // The cone's expected u scale depends on this size, so it is read at run time rather than
    // written as a number.
    const double size = RES_size();
    // Sine and cosine of a 30 degree half angle; their squares, 0.25 and 0.75, must sum to 1. The
    // cone's expected v scale is then 1 / 0.866, about 1.155, and its u scale 1.5 + size.
    const double sin_half = 0.5, cos_half = std::sqrt(0.75);
    const std::vector<scale_case> cases = {
        {"plane", as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)), 1.0, 1.0},
        {"cylinder of radius 2", as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X)), 2.0, 1.0},
        {"cone: radius plus twice the size times the sine",
         as_node(GDS_create_cone({0, 0, 0}, Z, 1.5, sin_half, cos_half, '+', DS_temporary, X)),
         1.5 + 2.0 * size * sin_half, 1.0 / cos_half},
        {"sphere of radius 3", as_node(GDS_create_sphere({1, 1, 1}, 3.0, '+', DS_temporary, Z, X)), 3.0, 3.0},
        {"torus 5 and 1.5", as_node(GDS_create_torus({0, 0, 0}, Z, 5.0, 1.5, '+', DS_temporary, X)), 6.5, 1.5},
    };
    for (const scale_case& c : cases) {
        // Zero is no row's expected scale, so an output left unwritten fails the comparisons.
        double u = 0, v = 0;
        QSU_parameter_scale(&u, &v, c.surface);
        EXPECT_DOUBLE_EQ(u, c.u_scale) << c.name;
        EXPECT_DOUBLE_EQ(v, c.v_scale) << c.name;
        EXPECT_EQ(QSU_global_scale(c.surface), NULL_DOUBLE) << c.name << " has no global scale";
    }
}

TEST_F(Evaluation, OffsetOfACylinderKeepsItsScalesWithoutWarning)
{
    // The offset lies at radius 2.5, yet the u scale expected is the cylinder's own 2.0. The swept
    // circle in the next test does grow with its offset.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary));
    report_capture reports;
    double u = 0, v = 0;
    QSU_parameter_scale(&u, &v, offset);
    EXPECT_DOUBLE_EQ(u, 2.0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    // The streamed text is evaluated only when the expectation fails, so reports.all()[0] is not
    // reached while the list is empty.
    EXPECT_TRUE(reports.all().empty()) << reports.all()[0].format;
    EXPECT_EQ(QSU_global_scale(offset), NULL_DOUBLE);
}

TEST_F(Evaluation, OffsetOfASweptCircleGrowsItsUScaleByTheOffsetOverTheRadius)
{
    // A circle of radius 2 swept along its normal: u scale 2 (per radian),
    // global scale of the section 2, so an offset of 1 gives 2 (1/2 + 1).
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    node* offset = as_node(GDS_create_offset_surf(swept, 1.0, '+', DS_temporary));
    double u0 = 0, v0 = 0, u = 0, v = 0;
    QSU_parameter_scale(&u0, &v0, swept);
    QSU_parameter_scale(&u, &v, offset);
    // Compared with the swept surface's own scale, so the factor 1/2 + 1 = 1.5 is what is tested:
    // 2 becomes 3.
    EXPECT_NEAR(u, u0 * 1.5, 1e-12);
    EXPECT_DOUBLE_EQ(v, v0) << "the sweep direction is not stretched";
}

TEST_F(Evaluation, UnknownSurfaceKindHasNullScalesAndAReport)
{
    // A line is a valid node but a curve, which makes it an unknown kind to a routine that expects
    // a surface.
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    report_capture reports;
    double u = 0, v = 0;
    QSU_parameter_scale(&u, &v, line);
    EXPECT_EQ(u, NULL_DOUBLE);
    EXPECT_EQ(v, NULL_DOUBLE);
    // Must stop the test on a wrong count, since the next lines index the first report.
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Unrecognised surface type.");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

TEST_F(Evaluation, CurveGlobalScalesByKind)
{
    const double ten_size = RES_ten_size();
    // Four poles packed as x, y, z, evenly spaced on the line y = x, so the cubic has no curvature
    // and gets the same scale as a line.
    const double straight[] = {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0};
    const double knots[] = {0, 1};
    // Multiplicity 4 at both ends gives the 8 knots that 4 poles of degree 3 need (4 + 3 + 1).
    const int mults[] = {4, 4};
    struct curve_case {
        const char* name;
        node* curve;
        double scale;
        double tolerance;
    };
    // A tolerance of 0.0 demands exact equality. The ellipse's smallest radius of curvature is 2 *
    // 2 / 4 = 1, at the ends of its major axis.
    const std::vector<curve_case> cases = {
        {"line", as_node(GDS_create_line({0, 0, 0}, X, DS_temporary)), ten_size, 0.0},
        {"circle of radius 3", as_node(GDS_create_circle({0, 0, 0}, Z, 3.0, DS_temporary, X)), 3.0, 0.0},
        {"ellipse 4 by 2: b squared over a",
         as_node(GDS_create_ellipse({0, 0, 0}, Z, 4.0, X, 2.0, DS_temporary)), 1.0, 1e-15},
        {"straight cubic B-curve",
         as_node(GDS_create_b_curve(3, 3, 4, straight, 2, knots, mults, false, false, false, DS_temporary)),
         ten_size, 0.0},
        {"rational quarter of the unit circle", as_node(pieces::rational_quarter_circle()), 1.0, 1e-12},
    };
    for (const curve_case& c : cases)
        EXPECT_NEAR(QSU_curve_global_scale(c.curve), c.scale, c.tolerance) << c.name;
    // A surface passed as a curve answers the null value.
    EXPECT_EQ(QSU_curve_global_scale(as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X))), NULL_DOUBLE);
}

TEST_F(Evaluation, BCurveGlobalScaleIsCachedInItsData)
{
    B_CURVE_s* quarter = pieces::rational_quarter_circle();
    const double first = QSU_curve_global_scale(as_node(quarter));
    ASSERT_NE(quarter->data, nullptr);
    EXPECT_EQ(quarter->data->scale, first);
    // The unit circle's own scale is 1, so an answer of 42 can come only from the stored value.
    quarter->data->scale = 42.0;  // a cached value is not recomputed
    EXPECT_EQ(QSU_curve_global_scale(as_node(quarter)), 42.0);
}

namespace {

// An intersection of two planes whose chart holds the given points.
INTERSECTION_s* charted_intersection(const std::vector<vector>& points)
{
    // The planes z = 0 and y = 0 meet in the x axis, but the chart points need not lie there: the
    // ring below leaves y = 0. The expected scales follow from the chart points alone.
    node* p1 = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* p2 = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X));
    hvec ends[2] = {};
    for (hvec& h : ends) h.pvec = h.tangent = null_vector;
    INTERSECTION_s* curve = GDS_create_intersection(p1, p2, '_', ends, '_', ends, DS_temporary);
    const double errors[2] = {0, 0};
    CHART_s* chart = GDS_create_chart(static_cast<int>(points.size()), 1e-6, 1e-6, errors, 0.0, 1.0, DS_temporary);
    hvec* h = GDS_hvecs(chart->hvec);
    // The chart was created for exactly points.size() entries, which keeps this loop in bounds.
    // Only positions are filled in.
    for (size_t i = 0; i < points.size(); ++i) h[i].pvec = points[i];
    curve->chart = chart;
    return curve;
}

}  // namespace

TEST_F(Evaluation, IntersectionGlobalScaleFromItsChart)
{
    // Points along a line: every distance from every point only grows, so
    // the scale is half the chord from the first to the last point.
    INTERSECTION_s* straight = charted_intersection({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    EXPECT_DOUBLE_EQ(QSU_curve_global_scale(as_node(straight)), 2.0);
    EXPECT_DOUBLE_EQ(straight->scale, 2.0) << "cached in the curve";

    // Points around a unit circle: seen from the first point the distance
    // rises to the diameter (squared 4) and falls; the scale is half of it.
    std::vector<vector> ring;
    // Nine points, the last repeating the first, so the chord from first to last is practically
    // zero. The answer 1 must come from the peak at k = 4, where the distance is 2.
    for (int k = 0; k <= 8; ++k) ring.push_back({std::cos(k * pi / 4), std::sin(k * pi / 4), 0});
    INTERSECTION_s* round = charted_intersection(ring);
    EXPECT_NEAR(QSU_curve_global_scale(as_node(round)), 1.0, 1e-12);
}

TEST_F(Evaluation, SpunSurfaceMeetingTheAxisHasGlobalScaleZero)
{
    // A unit direction (0.25 + 0.75 = 1) leaning 30 degrees from the axis. The line starts at the
    // origin, on the axis, where the radius of the spun surface shrinks to zero.
    node* line = as_node(GDS_create_line({0, 0, 0}, {0.5, 0, std::sqrt(0.75)}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    EXPECT_EQ(QSU_global_scale(spun), 0.0);
    EXPECT_EQ(reinterpret_cast<SPUN_SURF_s*>(spun)->scale, 0.0) << "cached";
}

TEST_F(Evaluation, SweptLineHasTheFlatGlobalScale)
{
    // Line and sweep direction are both straight, so the surface is a plane and its scale equals
    // that of a line.
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary));
    EXPECT_EQ(QSU_global_scale(swept), RES_ten_size());
}

TEST_F(Evaluation, SweptCircleNormalToItsSweepHasTheCircleRadius)
{
    // The circle's plane is normal to the sweep, which makes the surface a cylinder of radius 2.5.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 2.5, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    EXPECT_EQ(QSU_global_scale(swept), 2.5);
}

TEST_F(Evaluation, BSurfaceGlobalScaleAsksTheMinimumRadii)
{
    // Three poles lie in z = 0 and the fourth is lifted to z = 1, so this bilinear patch is
    // twisted and not flat.
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* b = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                   false, false, false, false, 3, '+', DS_temporary));
    // The scale itself is discarded: the test asks only whether a failure is raised, and an empty
    // string means none was.
    const std::string raised = raised_by([&] { (void)QSU_global_scale(b); });
    // Separates a failure in QSU_min_radii, with its own message, from one raised elsewhere, which
    // the next check catches.
    ASSERT_FALSE(raised == "QSU_min_radii") << "minimum radii failed: QSU_min_radii raised a failure";
    EXPECT_EQ(raised, "");
}
