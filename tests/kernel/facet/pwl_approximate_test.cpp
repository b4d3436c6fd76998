// Constructors of approximations: the chord tolerance proposed by curve
// kind, polylines of curves (fixed bounds, a tolerance too tight for the
// marcher, closed pieces), triangles of planes, extrusions and their
// offsets, and the verification of what they make.
#include "kernel/data/ds.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// A cubic B-curve of one span through a box of diagonal sqrt(3) * 4.
node* cubic()
{
    const double polygon[12] = {0, 0, 0, 1, 4, 0, 3, -1, 2, 4, 3, 4};
    // Two knots of multiplicity 4 give 8 knots in all, which is what 4 control points of degree 3
    // need (4 + 3 + 1). A change to the polygon's point count or degree must keep that sum.
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
}

// The filled cvec also carries its curve. PWL_approximate_curve and PWL_default_curve_ctol take no
// curve argument in these tests, so the two end cvecs are how they learn which curve is meant.
cvec at(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c;
}

// Length of the diagonal of the curve's box between two parameters. The box starts null, so
// nothing but the piece from t0 to t1 contributes. The B-curve row of the tolerance test takes its
// expected value from this.
double diagonal_of(node* curve, double t0, double t1)
{
    cvec s = at(curve, t0), e = at(curve, t1);
    box b = null_box;
    QCU_box(&b, &s, &e, true);
    const double dx = b.x.high - b.x.low, dy = b.y.high - b.y.low, dz = b.z.high - b.z.low;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Deletes the approximation when the test is done with it.
struct held {
    pwl_approximation a;
    // The delete runs at scope end even when an ASSERT returns early. A holder must not be copied,
    // as both copies would then delete the same blocks, and a test that deletes or gives up its
    // approximation earlier has to reset `a` to an empty one first.
    ~held() { PWL_delete_approximation(&a); }
};

// The printed text of every report whose format holds `wanted`, formatted
// with the report's own arguments; every report passes on as raised.
class printed_report_capture {
public:
    // The filter is a plain function with no object to reach, so the wanted text and the results
    // live in function statics shared by all instances. Starting a capture clears the results of
    // the one before, and ending it sets the filter to null instead of restoring an earlier one,
    // so two of these must not overlap.
    explicit printed_report_capture(const char* wanted)
    {
        wanted_text() = wanted;
        texts().clear();
        ERR_set_report_filter(&keep);
    }
    ~printed_report_capture() { ERR_set_report_filter(nullptr); }
    // A copy's destructor would switch the filter off while the original still expects reports.
    printed_report_capture(const printed_report_capture&) = delete;
    printed_report_capture& operator=(const printed_report_capture&) = delete;

    struct printed {
        int error_class;
        std::string routine;
        std::string text;
    };
    // Refers to the shared static list, so what it shows is emptied as soon as another capture is
    // constructed.
    const std::vector<printed>& all() const { return texts(); }

private:
    static std::string& wanted_text()
    {
        static std::string wanted;
        return wanted;
    }
    static std::vector<printed>& texts()
    {
        static std::vector<printed> list;
        return list;
    }
    static int keep(int error_class, int, const char*, const char*, const char* routine, const char* format,
                    UTL_args args)
    {
        // The match is made on the raw format and not on the printed text, so `wanted` must be a
        // piece of the format that holds no substituted value, such as "null p_range".
        if (std::string(format).find(wanted_text()) != std::string::npos) {
            char buffer[4096];
            UTL__vformat(buffer, static_cast<int>(sizeof buffer), format, args);
            // The routine name and the text are copied into strings, so an entry stays readable
            // after the raising call and this buffer are gone.
            texts().push_back({error_class, routine, buffer});
        }
        return 1;
    }
};

}  // namespace

TEST_F(Evaluation, DefaultChordToleranceGoesByCurveKind)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* big = as_node(GDS_create_circle({0, 0, 0}, Z, 10.0, DS_temporary, X));
    node* tiny = as_node(GDS_create_circle({0, 0, 0}, Z, 1e-9, DS_temporary, X));
    node* ellipse = as_node(GDS_create_ellipse({0, 0, 0}, Z, 5.0, X, 2.0, DS_temporary));
    node* b = cubic();
    const double size = RES_size();
    // Each row is evaluated from parameter 0 to t1. `proposal` is the tolerance expected back and
    // `upper` the expected high end of the range; the low end is the linear resolution for every
    // row. The circle of radius 10 gets 4.0, which is 0.4 of its radius. The same share of radius
    // 1e-9 would be 4e-10, and the row expects the floor of 1e-8 instead. The ellipse gets 1.0, a
    // fifth of its major radius 5.
    struct row {
        const char* name;
        node* curve;
        double t1;
        double proposal;
        double upper;
    } rows[] = {
        {"a line", line, 1.0, 1e-8, 1e-8},
        {"a circle of radius 10", big, 1.0, 4.0, 4.0},
        {"a circle of radius 1e-9", tiny, 1.0, 1e-8, 1e-8},
        {"an ellipse of major radius 5", ellipse, 1.0, 1.0, 1.0},
        {"a B-curve: its box", b, 1.0, 0.005 * diagonal_of(b, 0, 1), 10 * size},
    };
    for (const row& r : rows) {
        const cvec s = at(r.curve, 0.0), e = at(r.curve, r.t1);
        double range[2] = {0, 0};
        // The slack is relative because the proposals run from 1e-8 to 4: an absolute slack that
        // suits the large circle would hide errors in the small rows.
        EXPECT_NEAR(PWL_default_curve_ctol(range, &s, &e, 0), r.proposal, 1e-12 * r.proposal) << r.name;
        EXPECT_EQ(range[0], RES_linear()) << r.name;
        EXPECT_NEAR(range[1], r.upper, 1e-12 * r.upper) << r.name;
    }
    // Without the box a general curve gets the modelling size.
    const cvec s = at(b, 0.0), e = at(b, 1.0);
    // The range pointer may be null when the caller wants nothing but the tolerance. With the last
    // argument 1, the same curve that got 0.005 of its box diagonal above gets exactly RES_size().
    EXPECT_EQ(PWL_default_curve_ctol(nullptr, &s, &e, 1), size);
}

TEST_F(Evaluation, PolylinesOfCurvesFollowTheirToleranceAndBound)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    node* b = cubic();
    struct row {
        const char* name;
        node* curve;
        double t0, t1;
    } rows[] = {
        {"a line", line, 0.0, 2.0},
        {"a quarter circle", circle, 0.0, pi / 2},
        {"a B-curve", b, 0.0, 1.0},
    };
    for (const row& r : rows) {
        const cvec s = at(r.curve, r.t0), e = at(r.curve, r.t1);
        // A negative tolerance fixes the bound to its size, undoubled.
        held fixed{};
        ASSERT_EQ(PWL_approximate_curve(&fixed.a, nullptr, nullptr, &s, &e, -0.01, NULL_DOUBLE, NULL_DOUBLE, 0),
                  PWL_curve_made)
            << r.name;
        // Exact equality, for the B-curve too, shows that the doubling checked further down does
        // not touch a fixed bound.
        EXPECT_EQ(fixed.a.dtol, 0.01) << r.name;
        EXPECT_EQ(fixed.a.geometry, r.curve) << r.name;
        EXPECT_EQ(fixed.a.curve.range.low, r.t0) << r.name;
        EXPECT_EQ(fixed.a.curve.range.high, r.t1) << r.name;
        const pwl_full_polyline& p = fixed.a.curve.polyline;
        ASSERT_GE(p.n, 1) << r.name;
        ASSERT_NE(p.parameters, nullptr) << r.name;
        // `n` counts chords, so the parameters run from index 0 to n inclusive, n + 1 values.
        // Strict growth rules out a chord of no parameter length.
        for (int i = 1; i <= p.n; ++i) EXPECT_GT(p.parameters[i], p.parameters[i - 1]) << r.name;

        // A null tolerance: the bound at least the resolution, doubled for
        // a B-curve, and the sampled curve lies within it.
        held proposed{};
        ASSERT_EQ(PWL_approximate_curve(&proposed.a, nullptr, nullptr, &s, &e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE,
                                        0),
                  PWL_curve_made)
            << r.name;
        EXPECT_GE(proposed.a.dtol, (r.curve == b ? 2 : 1) * RES_linear()) << r.name;
        // The capture must be in place before the verification runs, since the loop below looks
        // for the reports that the verification raises.
        const report_capture reports;
        const double apparent = PWL__verify_approximation(&proposed.a);
        // The extra 1e-8 matches the floor that the verification returns even for an exact line,
        // as the last check of this test shows.
        EXPECT_LE(apparent, proposed.a.dtol + 1e-8) << r.name;
        for (const captured_report& c : reports.all()) EXPECT_NE(c.error_class, ERR_verification) << r.name << c.format;
    }
    // A line is its own chord: the verification floor.
    const cvec s = at(line, 0.0), e = at(line, 2.0);
    held straight{};
    ASSERT_EQ(PWL_approximate_curve(&straight.a, nullptr, nullptr, &s, &e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0),
              PWL_curve_made);
    EXPECT_EQ(PWL__verify_approximation(&straight.a), 1e-8);
}

TEST_F(Evaluation, ClosedPiecesEndExactlyOnTheirRange)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    const cvec s = at(circle, 0.0), e = at(circle, 2 * pi);
    held whole{};
    ASSERT_EQ(PWL_approximate_curve(&whole.a, nullptr, nullptr, &s, &e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0),
              PWL_curve_made);
    const pwl_full_polyline& p = whole.a.curve.polyline;
    // The ends of a full circle coincide, so one chord would have no length and two would retrace
    // each other. Three is the fewest that enclose anything.
    ASSERT_GE(p.n, 3);
    // The two ends are compared exactly, while the loop below lets the parameters stray by 1e-11.
    // A closed piece that ended a rounding error off its range would fail here.
    EXPECT_EQ(p.parameters[0], whole.a.curve.range.low);
    EXPECT_EQ(p.parameters[p.n], whole.a.curve.range.high);
    for (int i = 0; i <= p.n; ++i) {
        EXPECT_GE(p.parameters[i], whole.a.curve.range.low - 1e-11) << i;
        EXPECT_LE(p.parameters[i], whole.a.curve.range.high + 1e-11) << i;
    }
}

TEST_F(Evaluation, AToleranceTooTightForTheMarcherKeepsTheCallersBuffer)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    const cvec s = at(circle, 0.0), e = at(circle, 2 * pi);
    int capacity = 16;
    // Room for 16 points. A chord of the unit circle with its ends on the circle and a sag of 1e-7
    // spans about 0.0009 radians, so a full turn would take roughly 7,000 of them.
    auto* buffer = static_cast<vector*>(DS_alloc(capacity * static_cast<int>(sizeof(vector)), 2, nullptr));
    vector* handle = buffer;
    // A plain approximation and not a `held`: the failing call has to leave it without geometry or
    // points, so there is nothing to delete, and the buffer remains the test's own to free.
    pwl_approximation a = PWL_empty_curve_approximation();
    const report_capture reports;
    EXPECT_EQ(PWL_approximate_curve(&a, &handle, &capacity, &s, &e, 1e-7, NULL_DOUBLE, NULL_DOUBLE, 0),
              PWL_curve_ctol_too_tight);
    EXPECT_EQ(a.geometry, nullptr);
    EXPECT_EQ(a.curve.polyline.points, nullptr);
    ASSERT_NE(handle, nullptr) << "the caller's buffer stays";
    EXPECT_TRUE(DS_validate(handle, 1000));
    bool reported = false;
    for (const captured_report& c : reports.all())
        reported = reported || c.format == "Ctol too tight to make polyline for $=node";
    EXPECT_TRUE(reported);
    // Freed through `handle` and not `buffer`, because the call was given the handle's address and
    // could have put another block there.
    DS_free(handle);
}

TEST_F(Evaluation, APlaneIsFourCornersAndTwoTriangles)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const uvbox box{{-1, 2}, {0, 3}};
    held a{};
    ASSERT_EQ(PWL_approximate_surface(&a.a, plane, &box), 1);
    const pwl_surface_tail& s = a.a.surface;
    EXPECT_EQ(a.a.dtol, 1e-8);
    EXPECT_EQ(s.n_points, 4);
    ASSERT_EQ(s.n_triangles, 2);
    EXPECT_EQ(s.n_rows, NULL_INT);
    EXPECT_EQ(s.n_cols, NULL_INT);
    // Both triangles use the diagonal between vertices 0 and 3, the first from 0 to 3 and the
    // second from 3 to 0. Opposite directions along the shared side mean that both wind the same
    // way and face the same side of the plane.
    const int want[2][3] = {{0, 3, 1}, {0, 2, 3}};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.triangles[k].vertices[i], want[k][i]);
    EXPECT_EQ(s.u_parms[0], -1);
    EXPECT_EQ(s.v_parms[0], 3);
    EXPECT_EQ(s.u_parms[3], 2);
    EXPECT_EQ(s.v_parms[3], 0);
    // Both start at 0, so the nulls checked afterwards must have been written by the call. Four
    // loose corners form no grid, hence there is no row or column to report, just as n_rows and
    // n_cols are null.
    int row = 0, column = 0;
    PWL_index_into_approximation(&row, &column, 0.5, 0.5, &a.a);
    EXPECT_EQ(row, NULL_INT);
    EXPECT_EQ(column, NULL_INT);
}

// A grid whose blocks one allocation cannot hold is refused before any is
// made: its sizes are counted in 64 bits, where in an int they wrapped to
// small or negative blocks.
TEST_F(Evaluation, GridsTooLargeToAllocateAreRefused)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    struct grid_case {
        const char* name;
        int nu, nv;
    };
    // The first case is 13,307 x 8,069 = 107,374,183 vertices; at 40 bytes each that is
    // 4,294,967,320 bytes, 24 more than 2^32. The second needs 2,684,354,560 bytes, past the int
    // maximum of 2,147,483,647. In the last, the vertices take 10^9 bytes and fit, so it is the 2
    // x 4,999 x 4,999 = 49,980,002 triangles that must cause the refusal.
    const grid_case cases[] = {
        {"107,374,183 vertices, whose 40-byte block wrapped to 24 bytes", 7 * 1901, 8069},
        {"2^26 vertices, whose block wrapped negative", 8192, 8192},
        {"a million values each way, past the int range", 1000000, 1000000},
        {"25 million vertices, whose triangle block wrapped negative", 5000, 5000},
    };
    for (const grid_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> us(static_cast<std::size_t>(c.nu)), vs(static_cast<std::size_t>(c.nv));
        for (int i = 0; i < c.nu; ++i) us[i] = i;
        for (int j = 0; j < c.nv; ++j) vs[j] = j;
        held a{PWL_empty_surface_approximation()};
        a.a.geometry = plane;
        // A refusal returns 0 and must leave the points, the triangles and the count blank, so
        // that the holder's delete at the end of the pass finds no half-made grid.
        EXPECT_EQ(PWL_grid_triangulate(&a.a, plane, us.data(), c.nu, vs.data(), c.nv, 1e-6), 0);
        EXPECT_EQ(a.a.surface.points, nullptr);
        EXPECT_EQ(a.a.surface.triangles, nullptr);
        EXPECT_EQ(a.a.surface.n_points, 0);
    }
    // An ordinary grid on the same plane is made.
    const double us[3] = {0, 1, 2}, vs[4] = {0, 1, 2, 3};
    held a{PWL_empty_surface_approximation()};
    a.a.geometry = plane;
    ASSERT_EQ(PWL_grid_triangulate(&a.a, plane, us, 3, vs, 4, 1e-6), 1);
    // Both counts are 12 by different sums: 3 x 4 vertices, and two triangles in each of the 2 x 3
    // cells.
    EXPECT_EQ(a.a.surface.n_points, 12);
    EXPECT_EQ(a.a.surface.n_triangles, 12);
}

TEST_F(Evaluation, ATriangleFacingAwayIsReportedWithBothNormals)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const uvbox box{{-1, 2}, {0, 3}};
    held a{};
    ASSERT_EQ(PWL_approximate_surface(&a.a, plane, &box), 1);
    ASSERT_EQ(a.a.surface.n_triangles, 2);
    pwl_triangle& flipped = a.a.surface.triangles[0];
    // Exchanging two vertices reverses the winding, so this triangle now faces down while its
    // neighbour still faces up. Nulling the stored normal as well makes the verification work from
    // the winding and not from the old upward value.
    std::swap(flipped.vertices[1], flipped.vertices[2]);
    flipped.normal = null_vector;

    DS__register_print_escapes();  // as the data-structure start does
    const printed_report_capture printed("triangle normal is in the wrong direction");
    PWL__verify_approximation(&a.a);
    // One report, naming both normals: the triangle's down the z axis, the
    // plane's up it.
    ASSERT_EQ(printed.all().size(), 1u);
    EXPECT_EQ(printed.all()[0].error_class, ERR_verification);
    EXPECT_EQ(printed.all()[0].routine, "check_at_u_v");
    const std::string& text = printed.all()[0].text;
    EXPECT_EQ(text.find("<argument of wrong type>"), std::string::npos) << text;
    // Neither search text contains the other, so each finds its own normal. The order check that
    // follows pins the triangle's normal as the first one printed.
    const std::size_t down = text.find("( 0 0 -1 )"), up = text.find("( 0 0 1 )");
    EXPECT_NE(down, std::string::npos) << text;
    EXPECT_NE(up, std::string::npos) << text;
    EXPECT_LT(down, up) << text;
}

TEST_F(Evaluation, ExtrusionsGoByTheirSectionsPolyline)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    const uvbox box{{0, 2 * pi}, {0, 5}};
    held a{};
    ASSERT_EQ(PWL_approximate_surface(&a.a, cylinder, &box), 1);
    const pwl_surface_tail& s = a.a.surface;
    EXPECT_EQ(s.n_cols, 2) << "the sweep's two ends";
    ASSERT_GE(s.n_rows, 3);
    // With two columns the grid is a strip: each section point appears once at either end of the
    // sweep, and each of the n_rows - 1 chords gives one quad of two triangles.
    EXPECT_EQ(s.n_points, 2 * s.n_rows);
    EXPECT_EQ(s.n_triangles, 2 * (s.n_rows - 1));
    for (int i = 0; i < s.n_points; ++i) {
        const vector p = s.points[i];
        EXPECT_NEAR(p.x * p.x + p.y * p.y, 4.0, 1e-9) << i;
        EXPECT_NEAR(p.z, s.v_parms[i], 1e-12) << i;
    }
    // The bound is the section circle's.
    node* section = as_node(GDS_create_circle({0, 0, 0}, Z, 2.0, DS_temporary, X));
    const cvec cs = at(section, 0.0), ce = at(section, 2 * pi);
    held circle{};
    ASSERT_EQ(PWL_approximate_curve(&circle.a, nullptr, nullptr, &cs, &ce, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0),
              PWL_curve_made);
    EXPECT_NEAR(a.a.dtol, circle.a.dtol, 1e-12 * circle.a.dtol);

    // Offset outwards by 1: the section's curvature radius 2 scales the
    // bound by (2 + 1) / 2.
    node* offset = as_node(GDS_create_offset_surf(cylinder, 1.0, '+', DS_temporary));
    held o{};
    ASSERT_EQ(PWL_approximate_surface(&o.a, offset, &box), 1);
    // The cylinder's own bound is the reference, so this holds whatever tolerance the section was
    // given. The offset points then lie at radius 3, hence the squared distance of 9.
    EXPECT_NEAR(o.a.dtol, 1.5 * a.a.dtol, 1e-12 * a.a.dtol);
    for (int i = 0; i < o.a.surface.n_points; ++i) {
        const vector p = o.a.surface.points[i];
        EXPECT_NEAR(p.x * p.x + p.y * p.y, 9.0, 1e-9) << i;
    }
}

TEST_F(Evaluation, AnalyticGridsAreMeasuredAfterwards)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, sphere);
    const uvbox whole{space.u, space.v};
    held a{};
    RUN_FAILING_ON_RAISE([&] { PWL_approximate_surface(&a.a, sphere, &whole); }, "ICS__triangle_closest_point",
                   "ICS__nearest_triangle");
    const pwl_surface_tail& s = a.a.surface;
    EXPECT_EQ(s.n_points, 121);
    EXPECT_EQ(s.n_rows, 11);
    EXPECT_EQ(s.n_cols, 11);
    // A full grid of 10 x 10 cells would have 200 triangles. The 20 that are absent match one for
    // each of the 10 cells touching each pole, where a side of the cell shrinks to a point.
    EXPECT_EQ(s.n_triangles, 180);
    EXPECT_NEAR(a.a.dtol, 0.080560, 1e-6);
}

TEST_F(Evaluation, SpunSurfacesTurnTheirProfileInAtMostTwentySteps)
{
    node* profile = as_node(GDS_create_line({10, 0, 0}, Z, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    const uvbox turn{{0, 5}, {0, 2 * pi}};
    held a{};
    ASSERT_EQ(PWL_approximate_surface(&a.a, spun, &turn), 1);
    const pwl_surface_tail& s = a.a.surface;
    // Twenty steps need 21 columns, because the turn's start and end are stored separately
    // although they coincide in space.
    EXPECT_EQ(s.n_cols, 21);
    ASSERT_GE(s.n_rows, 2);
    EXPECT_EQ(s.n_points, s.n_rows * s.n_cols);
    // Twenty steps of a full turn are 2 pi / 20 each, so the chord's middle lies (1 - cos(pi /
    // 20)) times the radius inside the circle: 0.0123117 x 10 = 0.123117. The 1e-8 terms widen the
    // radius and the result by the straight profile's own bound.
    EXPECT_NEAR(a.a.dtol, (1 - std::cos(pi / 20)) * (10 + 1e-8) + 1e-8, 1e-9);
    EXPECT_NEAR(a.a.dtol, 0.1231166, 1e-7);
    for (int i = 0; i < s.n_points; ++i) {
        const vector p = s.points[i];
        EXPECT_NEAR(p.x, 10 * std::cos(s.v_parms[i]), 1e-9) << i;
        EXPECT_NEAR(p.y, 10 * std::sin(s.v_parms[i]), 1e-9) << i;
        EXPECT_NEAR(p.z, s.u_parms[i], 1e-9) << i;
    }

    // A box without its v high: the class-4 report, and nothing made.
    const uvbox open{{0, 5}, {0, NULL_DOUBLE}};
    held none{};
    const report_capture reports;
    EXPECT_EQ(PWL_approximate_surface(&none.a, spun, &open), 0);
    bool reported = false;
    for (const captured_report& c : reports.all())
        reported = reported || (c.format == "null p_range: $i X $i" && c.error_class == ERR_mild_interface);
    EXPECT_TRUE(reported);

    // The report prints both intervals of the box.
    held again{};
    const printed_report_capture printed("null p_range");
    EXPECT_EQ(PWL_approximate_surface(&again.a, spun, &open), 0);
    ASSERT_EQ(printed.all().size(), 1u);
    const std::string& text = printed.all()[0].text;
    EXPECT_EQ(printed.all()[0].routine, "triangulate_spun");
    EXPECT_EQ(text.find("<argument of wrong type>"), std::string::npos) << text;
    // A search by rfind limited to position 0 can match at the start alone, so this asks that the
    // text begins with the message and an opened interval.
    EXPECT_EQ(text.rfind("null p_range: [ ", 0), 0u) << text;
    EXPECT_NE(text.find(" ] X [ "), std::string::npos) << text;
}

TEST_F(Evaluation, BSurfacesAreGriddedPatchByPatch)
{
    const bsurf_test::surface_case c = bsurf_test::surface_cases()[1];  // bicubic with interior knots
    node* surface = as_node(GDS_create_b_surface(bsurf_test::make(c)));
    ASSERT_NE(surface, nullptr);
    const uvbox whole{{0, 3}, {0, 1}};
    held a{};
    ASSERT_EQ(PWL_approximate_surface(&a.a, surface, &whole), 1);
    const pwl_surface_tail& s = a.a.surface;
    ASSERT_GE(s.n_rows, 2);
    ASSERT_GE(s.n_cols, 2);
    EXPECT_EQ(s.n_points, s.n_rows * s.n_cols);
    EXPECT_EQ(s.n_triangles, 2 * (s.n_rows - 1) * (s.n_cols - 1));
    EXPECT_GE(a.a.dtol, 4 * RES_linear());
    EXPECT_EQ(s.u_parms[0], 0.0);
    EXPECT_NEAR(s.u_parms[s.n_points - 1], 3.0, 1e-11);
    EXPECT_NEAR(s.v_parms[s.n_points - 1], 1.0, 1e-11);
    // Points are stored row by row, with u changing between rows and v along a row: vertex (i, j)
    // is at i * n_cols + j. The u values are therefore read at the start of each row and the v
    // values along the first row.
    for (int i = 1; i < s.n_rows; ++i) EXPECT_GT(s.u_parms[i * s.n_cols], s.u_parms[(i - 1) * s.n_cols]) << i;
    for (int j = 1; j < s.n_cols; ++j) EXPECT_GT(s.v_parms[j], s.v_parms[j - 1]) << j;
    // Triangles face the parametric normal.
    for (int k = 0; k < s.n_triangles; ++k) {
        // A copy, so that computing the normal from the vertices leaves the approximation itself
        // unchanged.
        pwl_triangle t = s.triangles[k];
        PWL_triangle_normal(&t, &s.points);
        const int v0 = t.vertices[0];
        svec e{};
        ASSERT_LE(QSU_svec_at_parms(&e, nullptr, 0, 0, s.u_parms[v0], s.v_parms[v0], surface, false, false), 3);
        vector n{};
        // Where the surface yields no normal at the vertex there is no side to compare with, so
        // the triangle is passed over.
        if (QSU_normal(&n, &e, true) != 0) continue;
        EXPECT_GT(dot(t.normal, n), 0.0) << "triangle " << k;
    }

    // A box of no width in u ends with the one u value.
    const uvbox thin{{1.5, 1.5}, {0, 1}};
    held b{};
    ASSERT_EQ(PWL_approximate_surface(&b.a, surface, &thin), 1);
    // One row leaves no cell between rows, so the count 2 x (1 - 1) x (n_cols - 1) is zero. The
    // call still succeeds.
    EXPECT_EQ(b.a.surface.n_rows, 1);
    EXPECT_EQ(b.a.surface.n_triangles, 0);

    // A registered surface serves the same box again from its cache and
    // keeps the first box cached when another is asked for.
    PWL_register_as_cacher(surface);
    held first{}, again{}, other{};
    ASSERT_EQ(PWL_approximate_surface(&first.a, surface, &whole), 1);
    ASSERT_EQ(PWL_approximate_surface(&again.a, surface, &whole), 1);
    EXPECT_EQ(again.a.surface.points, first.a.surface.points) << "the cached blocks";
    const uvbox half{{0, 1.5}, {0, 1}};
    ASSERT_EQ(PWL_approximate_surface(&other.a, surface, &half), 1);
    EXPECT_NE(other.a.surface.points, first.a.surface.points);
    auto** cache = static_cast<pwl_approximation**>(DS_find_ephemeral(surface, PWL_approximation_eph));
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache[0], nullptr);
    // The cached entry is told apart by its u range: 3 belongs to the first box asked for, while
    // the later half box ends at 1.5.
    EXPECT_EQ(cache[0]->surface.parameter_box.u.high, 3.0);
    PWL_delete_approximation(&other.a);
    // The holder deletes again at the end of the test, so the approximation deleted by hand is
    // replaced by an empty one.
    other.a = PWL_empty_surface_approximation();
    PWL_unregister_as_cacher(surface);
    // These two share the blocks that the cache served. Emptying them keeps both holders from
    // handing the same blocks to the delete once the surface has been unregistered.
    first.a = again.a = PWL_empty_surface_approximation();
}

TEST_F(Evaluation, LongSpCurvePolylinesAreCachedAndServeTheirSubIntervals)
{
    // A helix-like SP-curve on a unit cylinder: long enough for more than
    // 64 chords at a tolerance of 1e-4.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    const double polygon[] = {0, 0, 0, 0.9 * 2 * pi, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
    node* sp = as_node(GDS_create_sp_curve(uv, cylinder, DS_temporary));
    // Half the curve turns through 0.45 x 2 pi = 2.83 radians. At a sag of 1e-4 on a unit radius a
    // chord spans about 0.028 radians, so roughly 100 chords are expected, comfortably over 64.
    const cvec a = at(sp, 0.2), b = at(sp, 0.7);
    held first{};
    // Starts as a failure, so a call that raised before assigning could not pass for one that made
    // a polyline.
    int made = PWL_curve_failed;
    ASSERT_EQ(raised_by([&] {
                  made = PWL_approximate_curve(&first.a, nullptr, nullptr, &a, &b, 1e-4, NULL_DOUBLE, NULL_DOUBLE, 1);
              }),
              "");
    ASSERT_EQ(made, PWL_curve_made);
    ASSERT_GT(first.a.curve.polyline.n, 64);
    EXPECT_NE(DS_find_ephemeral(sp, PWL_approximation_eph), nullptr) << "kept in the thread's cache";

    // Inside the cached range: the cached polyline, as it was.
    const cvec c = at(sp, 0.3), d = at(sp, 0.6);
    held inside{};
    {
        // The block ends this capture before the next one starts. Silence matters here, because a
        // request that the cached polyline cannot serve is expected to raise a warning, as the
        // last part shows.
        const report_capture reports;
        ASSERT_EQ(PWL_approximate_curve(&inside.a, nullptr, nullptr, &c, &d, 1e-4, NULL_DOUBLE, NULL_DOUBLE, 1),
                  PWL_curve_made);
        EXPECT_TRUE(reports.all().empty());
    }
    EXPECT_EQ(inside.a.curve.polyline.points, first.a.curve.polyline.points);
    // The range returned is the cached 0.2 to 0.7 and not the 0.3 to 0.6 asked for, so a user of
    // the result must read the range from it and not assume its own ends.
    EXPECT_EQ(inside.a.curve.range.low, first.a.curve.range.low);

    // Beyond it: reported, and marched anew.
    const cvec e = at(sp, 0.0), f = at(sp, 1.0);
    held wider{};
    const report_capture reports;
    ASSERT_EQ(PWL_approximate_curve(&wider.a, nullptr, nullptr, &e, &f, 1e-4, NULL_DOUBLE, NULL_DOUBLE, 0),
              PWL_curve_made);
    // The interval 0 to 1 sticks out of 0.2 to 0.7 on both sides, so new points are needed, and
    // the range of the new polyline is exactly the one requested.
    EXPECT_NE(wider.a.curve.polyline.points, first.a.curve.polyline.points);
    EXPECT_EQ(wider.a.curve.range.low, 0.0);
    EXPECT_EQ(wider.a.curve.range.high, 1.0);
    bool warned = false;
    for (const captured_report& r : reports.all())
        warned = warned || (r.error_class == ERR_warning && r.routine == "PWL_approximate_curve");
    EXPECT_TRUE(warned);
}
