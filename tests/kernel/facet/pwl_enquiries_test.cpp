// Enquiries on approximations and polylines: the point and derivative of a
// polyline at a parameter either way it runs, its curvature from three
// points, the grid cell holding given parameters, the boxes of a whole
// approximation and of a region, and triangle normals and spheres; on
// hand-made polylines and an 11 x 11 grid over the unit square of a plane.
#include "kernel/facet/pwl.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

// A polyline of the points with the parameters, held by the caller.
struct polyline_data {
    std::vector<vector> points;
    std::vector<double> parameters;
    // The result points into the two vectors, so it is good only while this object lives and
    // neither vector is resized. The last member is the number of chords, one less than the
    // points: three points give 2, a single point gives 0.
    pwl_full_polyline polyline() { return {points.data(), parameters.data(), static_cast<int>(points.size()) - 1}; }
};

// An n x n grid over [0, 1]^2 of the plane z = 0 (u along x, v along y),
// not triangulated; its blocks in the current frame.
pwl_approximation unit_grid(node* plane, int n)
{
    pwl_approximation a = PWL_empty_surface_approximation();
    a.geometry = plane;
    a.dtol = 0.25;
    a.surface.parameter_box = {{0, 1}, {0, 1}};
    const int count = n * n;
    // One block holds everything: first the points, then all u values, then all v values. With n =
    // 11 that is 121 vectors followed by 121 + 121 doubles, so a copy of the record shares its
    // points and parameters with the original.
    a.surface.points =
        static_cast<vector*>(DS_alloc(count * static_cast<int>(sizeof(vector) + 2 * sizeof(double)), 2, nullptr));
    a.surface.u_parms = reinterpret_cast<double*>(a.surface.points + count);
    a.surface.v_parms = a.surface.u_parms + count;
    a.surface.n_points = count;
    a.surface.n_rows = a.surface.n_cols = n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Rows follow u and columns follow v, with v running fastest. For n = 11, i = 1 and j
            // = 2 give k = 13, the point (0.1, 0.2, 0).
            const int k = i * n + j;
            // Dividing by n - 1 puts the last row and column exactly on 1; n must be at least 2,
            // as n = 1 would divide zero by zero.
            const double u = static_cast<double>(i) / (n - 1), v = static_cast<double>(j) / (n - 1);
            a.surface.points[k] = {u, v, 0};
            a.surface.u_parms[k] = u;
            a.surface.v_parms[k] = v;
        }
    return a;
}

void expect_vector(vector got, vector want, const std::string& what, double tol = 1e-12)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

node* plane() { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

}  // namespace

TEST_F(Evaluation, PolylineEvaluatesAsAPiecewiseLinearCurveEitherWayItRuns)
{
    polyline_data up{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}};
    // Same points as the rising polyline with the parameters reversed, so t = 0.5 lies between the
    // second and third points, at x = 1.5. The derivative expected is still +1 in x: it follows
    // the order of the points, not the growth of t.
    polyline_data down{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {2, 1, 0}};
    polyline_data bent{{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, {0, 1, 3}};
    struct row {
        const char* name;
        polyline_data* data;
        double t;
        // Tells whether the segment is picked from t. On the bent polyline at t = 0.5, a value of
        // 1 gives the first chord and (0.5, 0, 0). A value of 0 gives the second chord, which runs
        // from (1, 0, 0) at t = 1 with slope (0, 1, 0), extended back by 0.5 to (1, -0.5, 0).
        unsigned char choose;
        vector point;
        vector derivative;
    } rows[] = {
        {"inside the first chord", &up, 0.5, 0, {0.5, 0, 0}, {1, 0, 0}},
        {"at the last point", &up, 2.0, 0, {2, 0, 0}, {1, 0, 0}},
        {"decreasing: along the point order", &down, 0.5, 0, {1.5, 0, 0}, {1, 0, 0}},
        {"below the first parameter: extrapolated", &up, -1.0, 0, {-1, 0, 0}, {1, 0, 0}},
        {"beyond the last parameter: extrapolated", &up, 3.0, 1, {3, 0, 0}, {1, 0, 0}},
        {"a bend, chosen segment", &bent, 0.5, 1, {0.5, 0, 0}, {1, 0, 0}},
        {"a bend, second chord", &bent, 2.0, 1, {1, 1, 0}, {0, 1, 0}},
        {"a bend, next segment without choice", &bent, 0.5, 0, {1, -0.5, 0}, {0, 1, 0}},
    };
    for (const row& r : rows) {
        const pwl_full_polyline p = r.data->polyline();
        // Room for the point and two derivatives; the second is zero in every row because each
        // segment is straight.
        vector out[3];
        EXPECT_EQ(PWL_evaluate_on_polyline(out, 2, r.t, &p, r.choose), 1) << r.name;
        expect_vector(out[0], r.point, r.name);
        expect_vector(out[1], r.derivative, r.name);
        expect_vector(out[2], {0, 0, 0}, r.name);
    }
}

TEST_F(Evaluation, DegeneratePolylinesAnswerWithoutReadingOutside)
{
    // One point: the curve stands still there.
    polyline_data single{{{3, 4, 5}}, {0.25}};
    const pwl_full_polyline one = single.polyline();
    vector out[2];
    // The parameter 7 is far from the only one stored, 0.25, and there is no chord to extend, so
    // the point itself is the answer.
    EXPECT_EQ(PWL_evaluate_on_polyline(out, 1, 7.0, &one, 1), 1);
    expect_vector(out[0], {3, 4, 5}, "a one-point polyline");
    expect_vector(out[1], {0, 0, 0}, "a one-point polyline");

    // Two points at one parameter: reported, and still a finite answer.
    polyline_data same{{{0, 0, 0}, {1, 0, 0}}, {1, 1}};
    const pwl_full_polyline coincident = same.polyline();
    // Must exist before the evaluation below, so that the report it raises is captured.
    const report_capture reports;
    EXPECT_EQ(PWL_evaluate_on_polyline(out, 1, 1.0, &coincident, 0), 1);
    // Stops the test here unless there is exactly one report, since the next lines read element 0.
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].routine, "PWL_evaluate_on_polyline");
    EXPECT_TRUE(std::isfinite(out[0].x) && std::isfinite(out[1].x));
}

TEST_F(Evaluation, PolylineCurvatureComesFromTheCircleThroughThreePoints)
{
    const double r = 2.0;
    const auto on_circle = [&](double a) { return vector{r * std::cos(a), r * std::sin(a), 0}; };
    // The angles are unevenly spaced while the parameters step by 1, so the expected curvature
    // depends on the positions of the points and not on their parameters.
    polyline_data arc{{on_circle(-0.3), on_circle(0.0), on_circle(0.4), on_circle(0.9)}, {0, 1, 2, 3}};
    polyline_data straight{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 1, 2}};
    polyline_data two{{{0, 0, 0}, {1, 0, 0}}, {0, 1}};
    struct row {
        const char* name;
        polyline_data* data;
        int index;
        vector view;
        // The curvature vector points from the curve to the centre. At angle 0 the point is (2, 0,
        // 0), and scaling by -1/2 and again by 1/2 gives (-0.5, 0, 0), of length 1/r. An end point
        // expects exactly its neighbour's vector, not one turned to its own angle.
        vector want;
    } rows[] = {
        {"a point of an arc: towards the centre, length 1/r", &arc, 1, null_vector, (-1.0 / r) * on_circle(0.0) * (1.0 / r)},
        {"the first point takes the next one's circle", &arc, 0, null_vector, (-1.0 / r) * on_circle(0.0) * (1.0 / r)},
        {"the last point takes the one before", &arc, 3, null_vector, (-1.0 / r) * on_circle(0.4) * (1.0 / r)},
        {"seen along the circle's axis", &arc, 2, {0, 0, 1}, (-1.0 / r) * on_circle(0.4) * (1.0 / r)},
        {"collinear points", &straight, 1, null_vector, {0, 0, 0}},
        {"two points", &two, 1, null_vector, {0, 0, 0}},
    };
    for (const row& c : rows) {
        const pwl_full_polyline p = c.data->polyline();
        // Starts at a value no row expects, so a call that leaves the result unwritten fails even
        // where zero is wanted.
        vector k{7, 7, 7};
        PWL_polyline_curvature_at_pvec(&k, &p, c.index, c.view);
        expect_vector(k, c.want, c.name, 1e-9);
    }
}

TEST_F(Evaluation, PolylineCurvatureTakesCollinearityFromThePlaneNormalItself)
{
    // The normal of the three points' plane is (P - Q) x (R - P) with its
    // own tiny components dropped; the chords' components are kept, however
    // small. Here P - Q has a y component of 5e-19, which takes 5e-19 off a
    // normal of 1e-8 + 2e-19: the points are collinear, no circle is sought
    // and nothing is reported.
    const double lin = RES_linear();
    // The chords are (1, 5e-19, 0) and (1, lin + 2e-19, 0), so the z component of their product is
    // lin - 3e-19, just under the resolution. Were the 5e-19 dropped first, it would be lin +
    // 2e-19, just over it, and the points would no longer count as collinear.
    polyline_data bent{{{0, 0, 0}, {1, 5e-19, 0}, {2, 5e-19 + (lin + 2e-19), 0}}, {0, 1, 2}};
    const pwl_full_polyline p = bent.polyline();
    const report_capture reports;
    vector k{7, 7, 7};
    PWL_polyline_curvature_at_pvec(&k, &p, 1, null_vector);
    // A tolerance of 0.0 asks for exact zeros, not merely a very small curvature.
    expect_vector(k, {0, 0, 0}, "collinear within the resolution", 0.0);
    EXPECT_TRUE(reports.all().empty()) << "collinear points are no anomaly";
}

TEST_F(Evaluation, GridCellsHoldTheirParametersOnTheFarSide)
{
    pwl_approximation grid = unit_grid(plane(), 11);
    struct row {
        double u, v;
        int row, column;
    } rows[] = {
        {0.05, 0.95, 1, 10}, {0.1, 0.1, 2, 2}, {1.2, 0.5, NULL_INT, 6}, {0.0, 0.0, 1, 1},
        {1.0, 1.0, 10, 10},  {0.5, -0.1, 6, NULL_INT},
    };
    for (const row& r : rows) {
        // No row expects 0, so an output left untouched is noticed.
        int i = 0, j = 0;
        PWL_index_into_approximation(&i, &j, r.u, r.v, &grid);
        EXPECT_EQ(i, r.row) << r.u << ", " << r.v;
        EXPECT_EQ(j, r.column) << r.u << ", " << r.v;
    }
    // A plane's four corners are no grid: no cell, and nothing read.
    pwl_approximation corners = grid;
    corners.surface.n_rows = corners.surface.n_cols = NULL_INT;
    int i = 0, j = 0;
    PWL_index_into_approximation(&i, &j, 0.5, 0.5, &corners);
    EXPECT_EQ(i, NULL_INT);
    EXPECT_EQ(j, NULL_INT);
}

TEST_F(Evaluation, GridCellOfACurveOrEmptyRecordIsASevereReport)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    pwl_approximation curve = PWL_empty_curve_approximation();
    curve.geometry = line;
    const pwl_approximation empty = PWL_empty_surface_approximation();
    // The cast gives both list entries one type; without it, the pointers to const and non-const
    // records would not deduce to a common list type.
    for (const pwl_approximation* a : {static_cast<const pwl_approximation*>(&curve), &empty}) {
        int i = 0, j = 0;
        EXPECT_EQ(raised_by([&] { PWL_index_into_approximation(&i, &j, 0.5, 0.5, a); }),
                  "class 1 PWL_index_into_approximation");
        EXPECT_EQ(i, NULL_INT);
        EXPECT_EQ(j, NULL_INT);
    }
}

TEST_F(Evaluation, BoxesCoverTheWholeApproximationOrTheCellsARegionTouches)
{
    pwl_approximation grid = unit_grid(plane(), 11);
    const double d = grid.dtol;
    struct row {
        const char* name;
        double u_low, u_high, v_low, v_high;
        interval x, y;
    } rows[] = {
        {"between two rows and columns: both kept", 0.12, 0.18, 0.33, 0.37, {0.1, 0.2}, {0.3, 0.4}},
        {"on grid values: the cells either side", 0.2, 0.2, 0.5, 0.5, {0.1, 0.2}, {0.4, 0.5}},
        {"beyond the grid: to its edge", 0.95, 1.5, -1.0, 0.05, {0.9, 1.0}, {0.0, 0.1}},
    };
    for (const row& r : rows) {
        const box b = PWL_box_of_approximation_region(&grid, r.u_low, r.u_high, r.v_low, r.v_high);
        EXPECT_NEAR(b.x.low, r.x.low - d, 1e-12) << r.name;
        EXPECT_NEAR(b.x.high, r.x.high + d, 1e-12) << r.name;
        EXPECT_NEAR(b.y.low, r.y.low - d, 1e-12) << r.name;
        EXPECT_NEAR(b.y.high, r.y.high + d, 1e-12) << r.name;
        // All grid points have z = 0, yet the box still reaches down by the tolerance.
        EXPECT_NEAR(b.z.low, -d, 1e-12) << r.name;
    }
    const box whole = PWL_box_of_approximation(&grid);
    EXPECT_NEAR(whole.x.low, -d, 1e-12);
    EXPECT_NEAR(whole.y.high, 1 + d, 1e-12);

    // Not a grid: the region's box is the whole box.
    pwl_approximation corners = grid;
    // Clearing the row count alone is enough for the record not to count as a grid; the column
    // count stays 11.
    corners.surface.n_rows = NULL_INT;
    const box all = PWL_box_of_approximation_region(&corners, 0.1, 0.2, 0.1, 0.2);
    // Compared exactly, because the region is expected to fall back to the very same box.
    EXPECT_EQ(all.x.low, whole.x.low);
    EXPECT_EQ(all.y.high, whole.y.high);

    // An empty record and a curve's region have no box.
    const pwl_approximation empty = PWL_empty_surface_approximation();
    // NULL_DOUBLE in a bound marks the null box.
    EXPECT_EQ(PWL_box_of_approximation(&empty).x.high, NULL_DOUBLE);
    pwl_approximation curve = PWL_empty_curve_approximation();
    curve.geometry = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    EXPECT_EQ(PWL_box_of_approximation_region(&curve, 0, 1, 0, 1).x.high, NULL_DOUBLE);
}

TEST_F(Evaluation, CachedRecordsGiveTheOffsetRegionBox)
{
    node* p = plane();
    pwl_approximation grid = unit_grid(p, 11);
    box b = null_box;
    pwl_approximation* slots[1] = {nullptr};
    // With no record in the slot there is nothing to take a box from, so the call answers false
    // and the box is not looked at.
    EXPECT_FALSE(PWL_surface_region_box(&b, slots, {0.1, 0.2}, {0.1, 0.2}));
    slots[0] = &grid;
    ASSERT_TRUE(PWL_surface_region_box(&b, slots, {0.12, 0.18}, {0.33, 0.37}));
    EXPECT_NEAR(b.x.low, 0.1 - grid.dtol, 1e-12);
    EXPECT_NEAR(b.y.high, 0.4 + grid.dtol, 1e-12);
}

TEST_F(Evaluation, TriangleNormalSphereAndParameterRanges)
{
    // The fourth point lies on the line through the first two; it serves only the collinear
    // triangle further down.
    vector points[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {4, 0, 0}};
    // The triangle routines take the address of a pointer to the points, so the array needs a
    // named pointer.
    vector* handle = points;
    pwl_triangle t{{0, 1, 2}, null_vector, null_vector, NULL_DOUBLE, 0};
    PWL_triangle_normal(&t, &handle);
    // The edges (2, 0, 0) and (0, 2, 0) have the product (0, 0, 4), which is brought to unit
    // length.
    expect_vector(t.normal, {0, 0, 1}, "normal");
    PWL_triangle_sphere(&t, &handle);
    expect_vector(t.centroid, {2.0 / 3, 2.0 / 3, 0}, "centroid");
    // The sphere is centred on the centroid and reaches the farthest vertex: from (2/3, 2/3) to
    // (2, 0) is (4/3, -2/3), about 1.49, while the origin is only about 0.94 away.
    EXPECT_NEAR(t.radius, std::sqrt((4.0 / 3) * (4.0 / 3) + (2.0 / 3) * (2.0 / 3)), 1e-12);

    // Vertices at x = 0, 2 and 4 on one line span no plane; the answer is the zero vector, not a
    // division by zero length.
    pwl_triangle flat{{0, 1, 3}, null_vector, null_vector, NULL_DOUBLE, 0};
    PWL_triangle_normal(&flat, &handle);
    expect_vector(flat.normal, {0, 0, 0}, "collinear vertices");

    // The 7s belong to the point the triangle does not use and would show up as a high bound if
    // read. The lowest u comes from vertex 1 and the lowest v from vertex 2, so each direction
    // needs its own search.
    const double us[4] = {0.5, 0.1, 0.9, 7}, vs[4] = {2, 3, 1, 7};
    interval u{}, v{};
    PWL_triangle_parm_ranges(&u, &v, &t, us, vs);
    EXPECT_EQ(u.low, 0.1);
    EXPECT_EQ(u.high, 0.9);
    EXPECT_EQ(v.low, 1);
    EXPECT_EQ(v.high, 3);
}
