// Mesh interpolation into a B-surface: a surface through its mesh points,
// periodic and merely closed directions, given parameters used as knots
// with close ones merged, and the faults of mesh input.
#include "kernel/maths/spl.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Feeds small point meshes to SPL_interpolate_mesh and checks the surface by evaluating it at
// parameters where a mesh point is known, or by reading its closure flags, knots and
// multiplicities. Faulty input goes to SPL__check_mesh, whose number names the fault. Meshes are
// stored with u running fastest, so point (i, j) is at index j * nu + i. Ends 0 and 1 belong to u,
// ends 2 and 3 to v. A mesh takes a raw pointer into its vector, so each test keeps that vector
// alive and unchanged until the call is done.
class MeshInterpolation : public DerivedGeometry {
protected:
    static SPL_mesh_ends natural() { return SPL_mesh_ends{}; }

    // A mesh on the cylinder of radius 1 about z: nu points round each
    // row (repeating the first when `repeat`), rows at the heights given.
    static std::vector<vector> ring_mesh(int nu, const std::vector<double>& heights, bool repeat)
    {
        std::vector<vector> points;
        for (const double z : heights)
            for (int i = 0; i < nu + (repeat ? 1 : 0); ++i) {
                // The remainder sends a repeated last point back to angle 0, so it equals the
                // first bit for bit. With nu = 4, i = 4 gives a = 0, whereas the sine of two_pi
                // itself would not be exactly 0.
                const double a = two_pi * (i % nu) / nu;
                points.push_back({std::cos(a), std::sin(a), z});
            }
        return points;
    }
};

TEST_F(MeshInterpolation, TwoByTwoMeshGivesASurfaceThroughItsCorners)
{
    // The corners are not coplanar: the plane through the first three has z = 0 at (2, 3), but the
    // fourth has z = 2. A flat patch would therefore fail the last check.
    const std::vector<vector> points{{0, 0, 0}, {2, 0, 1}, {0, 3, -1}, {2, 3, 2}};
    const SPL_mesh mesh{points.data(), 2, 2};
    const SPL_mesh_ends ends = natural();
    B_SURFACE_s* s = SPL_interpolate_mesh(&mesh, &ends, nullptr, nullptr, nullptr, false, DS_temporary);
    ASSERT_NE(s, nullptr);
    // Two points in a direction still give a cubic, not a degree 1 surface.
    EXPECT_EQ(s->nurbs->u_degree, 3);
    EXPECT_EQ(s->nurbs->v_degree, 3);
    EXPECT_LT(gap(surface_point(as_node(s), 0, 0), points[0]), 1e-12);
    EXPECT_LT(gap(surface_point(as_node(s), 1, 0), points[1]), 1e-12);
    EXPECT_LT(gap(surface_point(as_node(s), 0, 1), points[2]), 1e-12);
    EXPECT_LT(gap(surface_point(as_node(s), 1, 1), points[3]), 1e-12);
}

TEST_F(MeshInterpolation, PeriodicAndRepeatedRowsCloseTheDirection)
{
    // Rows of constant v run round the cylinder; transposed here so that v
    // goes round: the mesh point (i, j) is the height i on the ray j.
    const int rays = 6;
    std::vector<vector> periodic;
    std::vector<vector> repeated;
    for (int j = 0; j <= rays; ++j)
        for (int i = 0; i < 3; ++i) {
            const double a = two_pi * (j % rays) / rays;
            const vector p{std::cos(a), std::sin(a), static_cast<double>(i)};
            // The periodic mesh leaves out the closing ray, giving 18 points; the repeated one
            // keeps it, giving 21.
            if (j < rays) periodic.push_back(p);
            repeated.push_back(p);
        }
    SPL_mesh_ends ends = natural();
    // Both ends of v need the code, as a single periodic end is fault 2 in the table of the last
    // test.
    ends.end[2].code = ends.end[3].code = SPL_end_periodic;
    const SPL_mesh by_code{periodic.data(), 3, rays};
    B_SURFACE_s* s = SPL_interpolate_mesh(&by_code, &ends, nullptr, nullptr, nullptr, false, DS_temporary);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->nurbs->v_periodic);
    EXPECT_TRUE(s->nurbs->v_closed);
    EXPECT_FALSE(s->nurbs->u_periodic);
    // No parameters are given, and the rays are evenly spaced, so ray j is expected at v = j / 6,
    // the span from the last ray back to the first counting as the sixth. u = 0.5 is the middle
    // height: j = 2 compares v = 1/3 with periodic[7].
    for (int j = 0; j < rays; ++j)
        EXPECT_LT(gap(surface_point(as_node(s), 0.5, j / static_cast<double>(rays)), periodic[3 * j + 1]), 1e-9) << j;

    // The same ring with its first row repeated last and tangents given at
    // both ends: closed, not periodic.
    std::vector<vector> start_tangents, end_tangents;
    // One tangent for each of the three heights. Angle 0 is where the ring starts and ends, and
    // its direction of travel there is (0, 1, 0). Even equal tangents at both ends must not make
    // the surface periodic.
    for (int i = 0; i < 3; ++i) {
        start_tangents.push_back({0, 1, 0});
        end_tangents.push_back({0, 1, 0});
    }
    SPL_mesh_ends given = natural();
    given.end[2] = {start_tangents.data(), SPL_end_derivative};
    given.end[3] = {end_tangents.data(), SPL_end_derivative};
    const SPL_mesh by_repeat{repeated.data(), 3, rays + 1};
    B_SURFACE_s* r = SPL_interpolate_mesh(&by_repeat, &given, nullptr, nullptr, nullptr, false, DS_temporary);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->nurbs->v_closed);
    EXPECT_FALSE(r->nurbs->v_periodic);
    EXPECT_FALSE(r->nurbs->u_closed) << "closure in u looks only at each row's first and last point";
}

TEST_F(MeshInterpolation, GivenParametersAreKnotsAndCloseOnesMerge)
{
    // Four points on a line in u, at parameters of which two lie closer
    // than 1000 x the angular precision: one u knot of multiplicity 2.
    const double close = 0.5 + 5e-9;
    const double u[4] = {0, 0.5, close, 1};
    const double v[2] = {0, 1};
    std::vector<vector> points;
    for (int j = 0; j < 2; ++j)
        for (const double t : u) points.push_back({t, static_cast<double>(j), 0});
    const SPL_mesh mesh{points.data(), 4, 2};
    const SPL_mesh_ends ends = natural();
    B_SURFACE_s* s = SPL_interpolate_mesh(&mesh, &ends, nullptr, u, v, false, DS_temporary);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->nurbs->n_u_knots, 3);
    // The comparison is exact: the merged knot keeps the lower parameter, not the mean
    // 0.5000000025.
    EXPECT_EQ(s->nurbs->u_knots->knots[1], 0.5);
    EXPECT_EQ(s->nurbs->u_knot_mult->mult[1], 2);
    // Merging moves the knot by its 5e-9: the surface stays that close.
    EXPECT_LT(gap(surface_point(as_node(s), 0.5, 1), {0.5, 1, 0}), 1e-8);
}

TEST_F(MeshInterpolation, MeshesWhoseParametersRepeatGiveNoSurface)
{
    // The last two parameters are equal while their points, at x = 1 and x = 2, differ. Exact
    // repeats are refused, unlike the pair 5e-9 apart that merges in the test above.
    const double u[3] = {0, 0.5, 0.5};
    std::vector<vector> points;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) points.push_back({static_cast<double>(i), static_cast<double>(j), 0});
    const SPL_mesh mesh{points.data(), 3, 2};
    const SPL_mesh_ends ends = natural();
    EXPECT_EQ(SPL_interpolate_mesh(&mesh, &ends, nullptr, u, nullptr, false, DS_temporary), nullptr);
    // With no parameters given and all four points coincident, the mesh has no length from which
    // to space them.
    std::vector<vector> flat(4, vector{1, 1, 1});
    const SPL_mesh point_mesh{flat.data(), 2, 2};
    EXPECT_EQ(SPL_interpolate_mesh(&point_mesh, &ends, nullptr, nullptr, nullptr, false, DS_temporary), nullptr);
}

TEST_F(MeshInterpolation, MeshFaultsComeInTheirOrderOfPrecedence)
{
    const std::vector<vector> grid = [] {
        std::vector<vector> g;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) g.push_back({static_cast<double>(i), static_cast<double>(j), 0});
        return g;
    }();
    const std::vector<vector> ring = ring_mesh(4, {0, 1, 2}, false);
    const std::vector<vector> ring_repeated = ring_mesh(4, {0, 1, 2}, true);
    std::vector<vector> doubled = grid;
    doubled[1] = doubled[0];
    std::vector<vector> far = grid;
    far[4] = {1e4, 0, 0};
    // The oversized first vector serves two rows of the table: at a derivative end it gives 11,
    // but at periodic ends the conflict with the end code comes first and gives 2.
    const vector tangents[3] = {{1e4, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    const double three[3] = {0, 0.5, 1}, four[4] = {0, 0.3, 0.6, 1}, repeats[3] = {0, 0.5, 0.5},
                 falls[3] = {0, 0.7, 0.5};
    // The codes follow the order of the ends, u before v; n_u counts the values at u, and a fault
    // of 0 means the input is accepted.
    struct mesh_case {
        const char* name;
        const std::vector<vector>* points;
        int nu, nv;
        int codes[4];
        const vector* derivatives;
        const double* u;
        int n_u;
        int dim;
        int fault;
    };
    const mesh_case cases[] = {
        {"sound input", &grid, 3, 3, {0, 0, 0, 0}, nullptr, nullptr, 0, 3, 0},
        {"a periodic direction with derivatives", &ring, 4, 3, {2, 2, 0, 0}, tangents, nullptr, 0, 3, 2},
        {"a periodic direction repeating its first column", &ring_repeated, 5, 3, {2, 2, 0, 0}, nullptr, nullptr, 0,
         3, 21},
        {"a periodic direction with as many parameters as points", &ring, 4, 3, {2, 2, 0, 0}, nullptr, four, 4, 3,
         22},
        {"neighbouring points coincide", &doubled, 3, 3, {0, 0, 0, 0}, nullptr, nullptr, 0, 3, 4},
        {"an unknown end code", &grid, 3, 3, {0, 0, 7, 0}, nullptr, nullptr, 0, 3, 1},
        {"only one periodic end", &grid, 3, 3, {0, 0, 2, 0}, nullptr, nullptr, 0, 3, 2},
        {"a single row", &grid, 3, 1, {0, 0, 0, 0}, nullptr, nullptr, 0, 3, 10},
        {"a point outside the size box", &far, 3, 3, {0, 0, 0, 0}, nullptr, nullptr, 0, 3, 5},
        {"a derivative longer than half the modelling size", &grid, 3, 3, {1, 0, 0, 0}, tangents, nullptr, 0, 3, 11},
        {"repeated u parameters", &grid, 3, 3, {0, 0, 0, 0}, nullptr, repeats, 3, 3, 18},
        {"decreasing u parameters", &grid, 3, 3, {0, 0, 0, 0}, nullptr, falls, 3, 3, 12},
        {"a dimension of 4", &grid, 3, 3, {0, 0, 0, 0}, nullptr, three, 3, 4, 20},
    };
    for (const mesh_case& c : cases) {
        const SPL_mesh mesh{c.points->data(), c.nu, c.nv};
        SPL_mesh_ends ends{};
        // A row's derivatives reach the ends coded 1, and also u ends coded 2, which is how the
        // second row gets a periodic direction with derivatives. Other ends get null, so {1, 0, 0,
        // 0} sets end 0 alone.
        for (int k = 0; k < 4; ++k) ends.end[k] = {c.codes[k] == 1 || (k < 2 && c.derivatives != nullptr && c.codes[k] == 2)
                                                       ? c.derivatives
                                                       : nullptr,
                                                   c.codes[k]};
        // The v parameters are null with a count of 0 throughout, so the parameter faults here are
        // those of u.
        EXPECT_EQ(SPL__check_mesh(&mesh, &ends, nullptr, c.u, nullptr, c.n_u, 0, c.dim), c.fault) << c.name;
    }
}

}  // namespace
