// Enclosures of Bezier control points: the shape and axes of hulls (point,
// segment, triangle, oriented box), nets whose coincident points leave too
// few for the inner diagonals, PE hulls and their reports, boxes of
// homogeneous points, derivative bounds and polygon turning angles.
#include "kernel/maths/res.h"
#include "kernel/solve/sol.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using Hulls = Evaluation;

// Lays the points out as consecutive x, y, z triples, the form the hull calls read with dimension
// 3. The pointers handed on come from the returned vector, so a test keeps it in a named variable
// for as long as the call needs it.
std::vector<double> flat(const std::vector<vector>& points)
{
    std::vector<double> out;
    for (const vector& p : points) out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

// Point j of row i at (j/3, i/3, 0).
std::vector<vector> flat_net()
{
    // Point j of row i gets index 4 * i + j, so p0, p3, p12 and p15 are the corners of the unit
    // square and its diagonals are p15 - p0 = (1, 1, 0) and p12 - p3 = (-1, 1, 0).
    std::vector<vector> net;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) net.push_back({j / 3.0, i / 3.0, 0.0});
    return net;
}

// A 4 x 4 net whose main diagonals p15 - p0 and p12 - p3 are parallel while
// the inner ones, p10 - p5 = (1, 1, 1) and p9 - p6 = (-1, 1, 1), are not.
std::vector<vector> net_with_parallel_diagonals()
{
    std::vector<vector> net;
    // The filler points have distinct x of 6 or more once p0 is replaced, and the eight points set
    // below differ from each other. No two of the 16 coincide, so none drops out as a duplicate
    // and the indices of the diagonals hold.
    for (int k = 0; k < 16; ++k) net.push_back({k + 5.0, 0.01 * k * k, 0.2 * (k % 3)});
    net[0] = {0, 0, 0};
    net[15] = {3, 0, 0};
    net[3] = {0, 2, 0};
    net[12] = {3, 2, 0};
    net[5] = {1, 1, 0};
    net[10] = {2, 2, 1};
    net[6] = {2, 1, 0};
    net[9] = {1, 2, 1};
    return net;
}

// The failure is not fatal, so a loop over many vectors reports each one that differs. A tolerance
// of 0.0 asks for a gap of exactly zero.
void expect_vector(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

// The unit normals of a box hull's first three planes: its axes e1, e2, e3.
void expect_axes(const HULL_s* hull, vector e1, vector e2, vector e3, const std::string& what)
{
    // A failed ASSERT returns from this helper only; the test that called it carries on with its
    // next statement.
    ASSERT_NE(hull, nullptr) << what;
    ASSERT_EQ(hull->dimension, 3) << what;
    // Plane k of a hull is stored as a point at vecs[2 * k] and a normal at vecs[2 * k + 1], which
    // puts the first three normals at 1, 3 and 5.
    expect_vector(hull->vecs[1], e1, 1e-14, what + " e1");
    expect_vector(hull->vecs[3], e2, 1e-14, what + " e2");
    expect_vector(hull->vecs[5], e3, 1e-14, what + " e3");
}

// The corners of a box hull lie on its planes, and every corner lies on the
// inner side of every plane.
void expect_consistent_box(const HULL_s* hull, const std::string& what)
{
    ASSERT_EQ(hull->plane_count, 6) << what;
    ASSERT_EQ(hull->corner_count, 8) << what;
    // Six planes of two vectors each come first, so the corners K0 to K7 take vecs[12] to
    // vecs[19].
    const vector* corner = hull->vecs + 12;
    expect_vector(hull->vecs[0], corner[0], 0.0, what + " planes 0-2 pass through K0");
    expect_vector(hull->vecs[6], corner[7], 0.0, what + " planes 3-5 pass through K7");
    // The normals point into the box, so the signed distance of a corner from a plane is zero or
    // positive. The small negative allowance covers rounding for the corners that lie on the plane
    // itself.
    for (int plane = 0; plane < 6; ++plane)
        for (int k = 0; k < 8; ++k)
            EXPECT_GE(dot(corner[k] - hull->vecs[2 * plane], hull->vecs[2 * plane + 1]), -1e-12)
                << what << ": corner " << k << " outside plane " << plane;
    expect_vector(cross(hull->vecs[1], hull->vecs[3]), hull->vecs[5], 1e-14, what + " right-handed axes");
}

}  // namespace

TEST_F(Hulls, FewPointsGivePointLineAndTriangleHulls)
{
    struct shape_case {
        const char* name;
        std::vector<vector> points;
        int dimension;
        std::vector<vector> corners;  // in any order for lines
    };
    // The points moved by r are at most r * sqrt(2), about 0.42e-8, from one another, so every
    // pair is as close as the case needs and not only the pairs with the first point.
    const double r = 0.3e-8;
    const shape_case cases[] = {
        {"four points within RES_linear", {{1, 2, 3}, {1 + r, 2, 3}, {1, 2 + r, 3}, {1, 2, 3 + r}}, 0, {{1, 2, 3}}},
        {"collinear, outer pair last", {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 1, {{0, 0, 0}, {2, 0, 0}}},
        {"collinear, middle point last", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, 1, {{0, 0, 0}, {2, 0, 0}}},
        {"collinear, middle point first", {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, 1, {{0, 0, 0}, {2, 0, 0}}},
        {"two points after a duplicate", {{0, 0, 0}, {0, 0, 0}, {0, 5, 0}}, 1, {{0, 0, 0}, {0, 5, 0}}},
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = flat(c.points);
        // One row of points is passed. The number of distinct points and whether they are
        // collinear decide the dimension of the hull: 0, 1 or 2 in these cases.
        HULL_s* hull = SOL_bezier_hull(static_cast<int>(c.points.size()), 1, 3, values.data(), DS_temporary);
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(hull->dimension, c.dimension);
        ASSERT_EQ(hull->corner_count, static_cast<int>(c.corners.size()));
        // The corners follow the planes, whose number changes with the shape, so the offset is
        // worked out from plane_count instead of being the 12 of a box.
        const vector* corner = hull->vecs + 2 * hull->plane_count;
        if (c.dimension == 1) {
            const bool as_listed = corner[0] == c.corners[0] && corner[1] == c.corners[1];
            const bool reversed = corner[0] == c.corners[1] && corner[1] == c.corners[0];
            EXPECT_TRUE(as_listed || reversed) << "the outermost two points bound the line";
        } else {
            for (size_t k = 0; k < c.corners.size(); ++k) expect_vector(corner[k], c.corners[k], 0.0, "corner");
        }
    }

    // The triangle's own plane, then one inward plane per edge.
    const std::vector<double> triangle = flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // The plane normal is (0, 0, -1), opposite to the cross product of the edges K0K1 and K0K2.
    // Edge plane k starts at its own corner and faces the third one: the edge from (1, 0, 0) to
    // (0, 1, 0) gets (-h, -h, 0), which points towards the origin.
    HULL_s* hull = SOL_bezier_hull(3, 1, 3, triangle.data(), DS_temporary);
    ASSERT_EQ(hull->plane_count, 4);
    const double h = std::sqrt(0.5);
    const vector want_normals[4] = {{0, 0, -1}, {0, 1, 0}, {-h, -h, 0}, {1, 0, 0}};
    const vector want_points[4] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int k = 0; k < 4; ++k) {
        expect_vector(hull->vecs[2 * k], want_points[k], 0.0, "plane point " + std::to_string(k));
        expect_vector(hull->vecs[2 * k + 1], want_normals[k], 1e-15, "plane normal " + std::to_string(k));
    }
}

TEST_F(Hulls, FlatNetGetsAThinBoxOnItsDiagonalAxes)
{
    const std::vector<double> values = flat(flat_net());
    HULL_s* hull = SOL_bezier_hull(4, 4, 3, values.data(), DS_temporary);
    // The two diagonals are equally long, so their difference (2, 0, 0) and sum (0, 2, 0) lie
    // along the bisectors, which are the expected e1 and e2; e3 is their cross product.
    expect_axes(hull, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "flat net");
    expect_consistent_box(hull, "flat net");
    // The box is widened by 1e-7 on each side. A net lying wholly in z = 0 therefore still gets a
    // box with thickness, from z = -1e-7 to 1e-7.
    expect_vector(hull->vecs[12], {-1e-7, -1e-7, -1e-7}, 1e-15, "K0");
    expect_vector(hull->vecs[19], {1 + 1e-7, 1 + 1e-7, 1e-7}, 1e-15, "K7");
    expect_vector(hull->vecs[13], {1 + 1e-7, -1e-7, -1e-7}, 1e-15, "K1: high along e1 only");
    expect_vector(hull->vecs[16], {-1e-7, -1e-7, 1e-7}, 1e-15, "K4: high along e3 only");

    // The same net as homogeneous points of weight 2 gives the same box.
    std::vector<double> homogeneous;
    // The coordinates are stored already multiplied by the weight: (2x, 2y, 2z, 2) stands for (x,
    // y, z). The comparison below runs over all 20 vectors, 12 for the planes and 8 for the
    // corners.
    for (const vector& p : flat_net()) homogeneous.insert(homogeneous.end(), {2 * p.x, 2 * p.y, 2 * p.z, 2.0});
    HULL_s* rational = SOL_bezier_hull(4, 4, 4, homogeneous.data(), DS_temporary);
    ASSERT_NE(rational, nullptr);
    for (int k = 0; k < 20; ++k) expect_vector(rational->vecs[k], hull->vecs[k], 1e-15, "vec " + std::to_string(k));
}

TEST_F(Hulls, BoxAxesComeFromTheInnerDiagonalsOrTheCoordinateAxes)
{
    const double s = std::sqrt(0.5);
    const std::vector<double> inner = flat(net_with_parallel_diagonals());
    HULL_s* hull = SOL_bezier_hull(4, 4, 3, inner.data(), DS_temporary);
    // The inner diagonals (1, 1, 1) and (-1, 1, 1) have the difference (2, 0, 0) and the sum (0,
    // 2, 2), which give e1 = (1, 0, 0) and e2 = (0, s, s). Then e3 = e1 x e2 = (0, -s, s).
    expect_axes(hull, {1, 0, 0}, {0, s, s}, {0, -s, s}, "main diagonals parallel");
    expect_consistent_box(hull, "main diagonals parallel");

    // A cubic segment: e1 along the chord.
    const std::vector<double> cubic = flat({{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}});
    HULL_s* segment = SOL_bezier_hull(4, 1, 3, cubic.data(), DS_temporary);
    ASSERT_NE(segment, nullptr);
    expect_vector(segment->vecs[1], {1, 0, 0}, 1e-15, "segment e1");
    expect_consistent_box(segment, "segment");

    // Eight points a row, two rows, the last three points repeating the
    // first: 13 points are left, whose main diagonals p12 - p0 and p5 - p7
    // are parallel. The inner pair would need p[-2]: the coordinate axes
    // are used instead.
    std::vector<vector> net;
    for (int k = 0; k < 16; ++k) net.push_back({k + 2.0, 0.01 * k * k, 0.2 * (k % 3)});
    // Only the last three points coincide with another, so exactly 13 remain. In a 4 x 4 net the
    // inner point p9 has index 16 - 2 * 4 + 1; the same sum here is 13 - 2 * 8 + 1 = -2, before
    // the start of the points.
    net[0] = net[13] = net[14] = net[15] = {0, 0, 0};
    net[12] = {1, 0, 0};
    net[7] = {0, 1, 0};
    net[5] = {1, 1, 0};
    const std::vector<double> values = flat(net);
    HULL_s* shrunk = SOL_bezier_hull(8, 2, 3, values.data(), DS_temporary);
    expect_axes(shrunk, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "net shrunk below its inner diagonals");
    expect_consistent_box(shrunk, "shrunk net");
    box extent{};
    // The 13 points give the full extent, since the three left out repeat p0. With the coordinate
    // axes as box axes, K0 is simply the low corner of that extent less the 1e-7 margin.
    SOL_vertices_box(&extent, 13, 3, values.data());
    expect_vector(shrunk->vecs[12], {extent.x.low - 1e-7, extent.y.low - 1e-7, extent.z.low - 1e-7}, 1e-12,
                  "K0 of the shrunk net");
}

TEST_F(Hulls, HullTakesThePermanenceAskedAndFreesItsWorkspace)
{
    const std::vector<double> values = flat(flat_net());
    HULL_s* kept = SOL_bezier_hull(4, 4, 3, values.data(), DS_permanent);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(DS_node_permanence(kept), DS_permanent);
    EXPECT_NE(DS_tag_of_node(kept), 0);
    HULL_s* temporary = SOL_bezier_hull(4, 4, 3, values.data(), DS_temporary);
    EXPECT_EQ(DS_node_permanence(temporary), DS_temporary);

    // 7 x 7 points are converted in workspace, which is gone afterwards:
    // only the hull itself is new.
    std::vector<vector> big;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) big.push_back({double(j), double(i), 0.1 * i * j});
    const std::vector<double> big_values = flat(big);
    DS_statistics_t before{}, after{};
    // The two readings enclose nothing but the hull call, so a workspace block left behind would
    // raise the difference above one.
    DS_statistics(&before);
    HULL_s* hull = SOL_bezier_hull(7, 7, 3, big_values.data(), DS_temporary);
    DS_statistics(&after);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(after.temporary_blocks, before.temporary_blocks + 1);
    expect_consistent_box(hull, "7 x 7 net");

    EXPECT_EQ(SOL_bezier_hull(0, 4, 3, values.data(), DS_temporary), nullptr) << "no points";
    EXPECT_EQ(SOL_bezier_hull(4, 4, 2, values.data(), DS_temporary), nullptr) << "points of two doubles";
}

TEST_F(Hulls, PeHullReportsAndFallsBack)
{
    const std::vector<double> patch = flat(flat_net());
    // The captured reports are compared by their format, before any value is put in: the "$d" of
    // the other messages stays as it is, and this text must match to the last character, spacing
    // included.
    const std::string odd_count =
        "PE patches/segments should have 16/4 vertices.If this has changed then this function should be changed";
    struct pe_report {
        int error_class;
        std::string message;
    };
    struct pe_case {
        const char* name;
        int count;
        int dimension;
        double tolerance;
        std::vector<pe_report> reports;  // in the order made
        bool hull;
        // The patch lies in z = 0, so K0's z is minus the tolerance in use: 1e-6 gives -1e-6, a
        // tolerance taken as 0 gives 0, and the kept -0.5e-8 moves K0 up to 0.5e-8.
        double k0_z;  // K0's z when a hull is made
    };
    const pe_case cases[] = {
        {"bicubic patch", 16, 3, 1e-6, {}, true, -1e-6},
        {"nine points", 9, 3, 0.0, {{ERR_warning, odd_count}}, true, 0.0},
        {"tolerance -2e-8 is taken as 0", 16, 3, -2e-8, {{ERR_mild_interface, "Negative tolerance not allowed? using zero"}},
         true, 0.0},
        {"tolerance -0.5e-8 is kept", 16, 3, -0.5e-8, {}, true, 0.5e-8},
        {"no points: also an odd count", 0, 3, 0.0,
         {{ERR_mild_internal, "Can't make a hull of $d vertices"}, {ERR_warning, odd_count}}, false, 0.0},
        {"dimension 5", 16, 5, 0.0, {{ERR_mild_internal, "Dimension must be three or four not $d"}}, false, 0.0},
        {"dimension 2", 16, 2, 0.0, {{ERR_mild_internal, "Dimension must be three or four not $d"}}, false, 0.0},
        {"dimension 5 and nine points", 9, 5, 0.0,
         {{ERR_mild_internal, "Dimension must be three or four not $d"}, {ERR_warning, odd_count}}, false, 0.0},
    };
    for (const pe_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the reports of one case out of the count of the next.
        report_capture reports;
        HULL_s* hull = SOL_pe_hull(c.count, c.dimension, patch.data(), c.tolerance, DS_temporary);
        // The count is asserted first because the loop below indexes the captured reports by the
        // expected ones.
        ASSERT_EQ(reports.all().size(), c.reports.size());
        for (size_t k = 0; k < c.reports.size(); ++k) {
            EXPECT_EQ(reports.all()[k].error_class, c.reports[k].error_class);
            EXPECT_EQ(reports.all()[k].module, "SOL");
            EXPECT_EQ(reports.all()[k].file, "SOL_BEZIER_UTILS");
            EXPECT_EQ(reports.all()[k].format, c.reports[k].message);
        }
        if (!c.hull) {
            EXPECT_EQ(hull, nullptr);
            continue;
        }
        expect_axes(hull, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, c.name);
        EXPECT_NEAR(hull->vecs[12].z, c.k0_z, 1e-20);
    }

    // Parallel main diagonals: the inner ones give the axes, as for nets.
    const double s = std::sqrt(0.5);
    const std::vector<double> inner = flat(net_with_parallel_diagonals());
    expect_axes(SOL_pe_hull(16, 3, inner.data(), 0.0, DS_temporary), {1, 0, 0}, {0, s, s}, {0, -s, s}, "pe inner");
    // A cubic segment: along its chord, every point kept.
    const std::vector<double> cubic = flat({{0, 0, 0}, {0, 0, 0}, {0, 3, 0}, {0, 3, 0}});
    HULL_s* segment = SOL_pe_hull(4, 3, cubic.data(), 0.0, DS_temporary);
    ASSERT_NE(segment, nullptr);
    expect_vector(segment->vecs[1], {0, 1, 0}, 1e-15, "pe segment e1");
    EXPECT_EQ(segment->dimension, 3) << "a PE hull is always a box";
}

TEST_F(Hulls, VerticesBoxDividesByTheWeight)
{
    const double h = std::sqrt(0.5);
    // A quarter circle as a rational quadratic with weights 1, h and 1. Divided by its weight, the
    // middle point is (1, 1, 0), so the box runs from 0 to 1 in x and y.
    const double quarter[12] = {1, 0, 0, 1, h, h, 0, h, 0, 1, 0, 1};
    box b{};
    SOL_vertices_box(&b, 3, 4, quarter);
    EXPECT_EQ(b.x.low, 0.0);
    EXPECT_NEAR(b.x.high, 1.0, 1e-15);
    EXPECT_EQ(b.y.low, 0.0);
    EXPECT_NEAR(b.y.high, 1.0, 1e-15);
    EXPECT_EQ(b.z.low, 0.0);
    EXPECT_EQ(b.z.high, 0.0);

    for (const int dimension : {1, 2}) {
        // The box is set to zero intervals before each call, so a null interval afterwards was
        // written by the call itself.
        b = {{0, 0}, {0, 0}, {0, 0}};
        SOL_vertices_box(&b, 3, dimension, quarter);
        EXPECT_TRUE(interval_is_null(b.x)) << "dimension " << dimension << " has no points to read";
    }
    SOL_vertices_box(&b, 0, 3, quarter);
    EXPECT_TRUE(interval_is_null(b.x)) << "no points";
}

TEST_F(Hulls, DerivativeBoundIsTheRootSumSquareOfTheLegs)
{
    const double h = std::sqrt(0.5);
    const double unit_steps[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    const double uneven[12] = {0, 0, 0, 1, 0, 0, 1, 2, 0, 1, 2, 0.5};
    const double quarter[12] = {1, 0, 0, 1, h, h, 0, h, 0, 1, 0, 1};
    const double zero_weight[12] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1};
    // The middle point divides to the ordinary position (1, 1, 0), yet its negative weight alone
    // makes the bound RES_huge.
    const double negative_weight[12] = {1, 0, 0, 1, -1, -1, 0, -1, 0, 1, 0, 1};
    // Two rows of a quadratic: the second row's legs are longer.
    const double two_rows[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 0, 4, 1, 0};
    struct bound_case {
        const char* name;
        int per_row, rows, dimension;
        const double* points;
        double bound;
    };
    // For the polynomial rows the bound is the degree times the root of the summed squares of the
    // legs. Legs 1, 2 and 0.5 give 3 * sqrt(1 + 4 + 0.25) = 3 * sqrt(5.25). Of the two rows, legs
    // 2 and 2 give 2 * sqrt(8), above the 2 * sqrt(2) of legs 1 and 1. One point a row has no
    // legs, hence 0.
    const bound_case cases[] = {
        {"cubic in unit steps", 4, 1, 3, unit_steps, 3 * std::sqrt(3.0)},
        {"legs 1, 2 and 0.5", 4, 1, 3, uneven, 3 * std::sqrt(5.25)},
        {"quarter circle", 3, 1, 4, quarter, 3.0352761804100827},
        {"rational row with a weight 0", 3, 1, 4, zero_weight, RES_huge},
        {"rational row with a negative weight", 3, 1, 4, negative_weight, RES_huge},
        {"the greater of two rows", 3, 2, 3, two_rows, 2 * std::sqrt(8.0)},
        {"one point a row", 1, 4, 3, unit_steps, 0.0},
        {"dimension 2", 4, 1, 2, unit_steps, 0.0},
    };
    for (const bound_case& c : cases)
        EXPECT_NEAR(SOL_bezier_deriv_bound(c.per_row, c.rows, c.dimension, c.points), c.bound, 1e-12) << c.name;

    // The quarter circle's largest speed (at its ends) lies within the bound.
    double fastest = 0.0;
    for (int k = 0; k <= 100; ++k) {
        // b0 to b2 are the quadratic Bernstein polynomials and d0 to d2 their derivatives. The
        // quotient rule gives x' = (X' - x * w') / w for x = X / w. At t = 0.5, w is 0.853553 and
        // dw is 0, so dx = -1.171573 and dy = 1.171573, a speed of 1.656854; at t = 0 it is
        // 1.414214.
        const double t = k / 100.0, b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t), b2 = t * t;
        const double d0 = -2 * (1 - t), d1 = 2 - 4 * t, d2 = 2 * t;
        const double w = b0 + h * b1 + b2, dw = d0 + h * d1 + d2;
        const double x = (b0 + h * b1) / w, y = (h * b1 + b2) / w;
        const double dx = (d0 + h * d1 - x * dw) / w, dy = (h * d1 + d2 - y * dw) / w;
        fastest = std::max(fastest, std::hypot(dx, dy));
    }
    EXPECT_NEAR(fastest, 1.656854, 1e-6);
    EXPECT_LT(fastest, SOL_bezier_deriv_bound(3, 1, 4, quarter));
}

TEST_F(Hulls, TurningAngleSkipsLegsWithinResolution)
{
    const double pi_2 = std::numbers::pi / 2;
    struct angle_case {
        const char* name;
        std::vector<vector> points;
        int stride;
        double angle;
    };
    // A leg between doubled points has no direction, so the turn is measured between the legs on
    // either side of it: (0, 1, 0) and (-1, 0, 0) still make a right angle. Turning straight back
    // counts as pi, and a single point has nothing to turn.
    const angle_case cases[] = {
        {"right angle", {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, pi_2},
        {"middle point doubled", {{1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}}, 1, pi_2},
        {"first point doubled", {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, pi_2},
        {"back and forth", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 1, std::numbers::pi},
        {"straight", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1, 0.0},
        {"every other point", {{1, 0, 0}, {9, 9, 9}, {1, 1, 0}, {9, 9, 9}, {0, 1, 0}}, 2, pi_2},
        {"one point", {{1, 0, 0}}, 1, 0.0},
    };
    for (const angle_case& c : cases) {
        // The call takes the number of points visited, not the number stored, so the division
        // rounds up: 5 points with stride 2 give (5 + 2 - 1) / 2 = 3, the indices 0, 2 and 4. The
        // (9, 9, 9) entries between them would spoil the angle if they were read.
        const int count = (static_cast<int>(c.points.size()) + c.stride - 1) / c.stride;
        EXPECT_NEAR(SOL_polygon_turning_angle(c.points.data(), count, c.stride), c.angle, 1e-15) << c.name;
    }
}
