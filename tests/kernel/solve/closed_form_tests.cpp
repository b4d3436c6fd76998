// Closest points on lines, circles, ellipses, cylinders, spheres and cones
// in closed form: every foot is checked against dense sampling of the
// geometry and, for curves, for orthogonality; degenerate targets give the
// documented representative and code.
#include "kernel/solve/rel.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// There is no guard for a zero vector: it would divide by zero and give NaN components, so pass
// only vectors of non-zero length.
vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

// The least distance from the target over a one- or two-parameter sampling.
double sampled_minimum(vector target, int n1, int n2, const std::function<vector(double, double)>& at)
{
    // Starts above any distance the tests can produce, so the first sample replaces it.
    double best = 1e300;
    // Both loops include their upper end, so (n1 + 1)(n2 + 1) points are tried and the parameters
    // reach exactly 0 and 1.
    for (int i = 0; i <= n1; ++i)
        for (int j = 0; j <= n2; ++j) {
            // With n2 = 0 the inner loop runs once and the second parameter is fixed at 0.0, which
            // avoids dividing 0 by 0 for curves.
            const vector p = at(static_cast<double>(i) / n1, n2 == 0 ? 0.0 : static_cast<double>(j) / n2);
            best = std::min(best, length(p - target));
        }
    return best;
}

class ClosedForms : public GeometryEnquiry {};

// No expected code is stored because the circle test wants normal convergence for every row.
struct curve_case {
    const char* name;
    vector target;
};

TEST_F(ClosedForms, CircleFeetAreNearestAndOrthogonal)
{
    const vector C{1, 2, 3}, N = unit({1, 1, 2});
    const CIRCLE_s* circle = GDS_create_circle(C, N, 2.5, DS_temporary, null_vector);
    // The circle was created with a null x axis, so its frame is read back from the node; the
    // targets and samples below are built in that frame.
    const vector X = circle->x_axis, Y = cross(N, X);
    const curve_case cases[] = {
        {"outside in the plane", C + 4.0 * X},
        {"inside, off the plane", C + 0.3 * X - 0.2 * Y + 5.0 * N},
        {"just off the axis", C + 1e-6 * Y + 2.0 * N},
        {"on the circle", C + 2.5 * unit(X + Y)},
    };
    for (const curve_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector foot;
        int code = -1;
        REL__cl_pvec_on_circle(&foot, &code, c.target, circle, RES_linear());
        EXPECT_EQ(code, REL_cu_converged_normally);
        EXPECT_NEAR(length(foot - C), 2.5, 1e-12);
        // Close to the axis the projection's rounding is scaled up by r / |d|.
        EXPECT_NEAR(dot(foot - C, N), 0.0, 0.5 * RES_linear());
        // This tangent has the length of the radius, 2.5, so the bound of 1e-9 below applies to
        // 2.5 times the tangential error.
        const vector tangent = cross(N, foot - C);
        EXPECT_NEAR(dot(c.target - foot, tangent), 0.0, 1e-9);
        const double best = sampled_minimum(c.target, 20000, 0, [&](double s, double) {
            return C + 2.5 * std::cos(2 * pi * s) * X + 2.5 * std::sin(2 * pi * s) * Y;
        });
        // The check is one-sided: samples lie on the circle, so their best distance cannot fall
        // below the true minimum except by rounding. A wrong foot, such as the far side of the
        // circle, exceeds it.
        EXPECT_LE(length(foot - c.target), best + 1e-9);
    }
}

TEST_F(ClosedForms, TargetOnCircleAxisGivesXAxisPointNotUnique)
{
    const vector C{0, 0, 1};
    const CIRCLE_s* circle = GDS_create_circle(C, {0, 0, 1}, 2.0, DS_temporary, {0, 1, 0});
    // The heights put the target at the centre and on either side of the circle's plane; the
    // answer must not depend on them.
    for (const double h : {0.0, 3.0, -7.0}) {
        vector foot;
        int code = -1;
        // A target off the axis by less than the tolerance counts as on it.
        REL__cl_pvec_on_circle(&foot, &code, C + vector{0.5 * RES_linear(), 0, h}, circle, RES_linear());
        EXPECT_EQ(code, REL_cu_soln_not_unique);
        // The target is displaced slightly towards +x, yet the foot is C + 2 * (0, 1, 0) = (0, 2,
        // 1): the circle's x axis decides, not the residual offset.
        EXPECT_EQ(foot, (vector{0, 2, 1}));
    }
}

// Coordinates are kept relative to the ellipse so that each row can be placed by the axes; the
// test turns them into a model-space target.
struct ellipse_case {
    const char* name;
    double x, y, z;  // target in the ellipse's frame
};

TEST_F(ClosedForms, EllipseFeetAreNearestAndOrthogonal)
{
    const vector C{-1, 0.5, 2}, N = unit({0, 1, 1}), X = unit({1, 0, 0});
    const double a = 3.0, b = 1.2;
    const ELLIPSE_s* ellipse = GDS_create_ellipse(C, N, a, X, b, DS_temporary);
    const vector Y = cross(N, X);
    // Here (9 - 1.44) / 3 = 2.52. The row at 0.9a = 2.7 lies beyond it and has one nearest foot,
    // while the row at 1.26 lies within it and has two symmetric ones.
    const double cusp_x = (a * a - b * b) / a;  // evolute's cusp on the major axis
    const ellipse_case cases[] = {
        {"general outside", 4.0, 2.5, 0.0},
        {"general inside", 1.1, 0.4, 0.0},
        {"inside the evolute", 0.3, 0.05, 0.0},
        {"near the evolute", 1.6, 0.2, 0.0},
        {"off the plane", 2.0, -3.0, 1.5},
        {"far away", 400.0, -250.0, 10.0},
        {"on the minor axis inside", 0.0, 0.4, 0.0},
        {"on the minor axis outside", 0.0, -5.0, 0.0},
        {"on the major axis beyond the cusp", 0.9 * a, 0.0, 0.0},
        {"on the major axis within the cusp", 0.5 * cusp_x, 0.0, 0.0},
        {"on the major axis outside", -5.0, 0.0, 0.0},
        {"on the ellipse", a * std::cos(1.0), b * std::sin(1.0), 0.0},
        {"third quadrant", -2.0, -0.7, 0.3},
    };
    for (const ellipse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const vector target = C + c.x * X + c.y * Y + c.z * N;
        vector foot = null_vector;
        int code = -1;
        REL__cl_pvec_on_ellipse(&foot, &code, target, ellipse, RES_linear());
        // Some rows have two equally near feet, so the exact code is left open and just failure is
        // excluded. The assertion ends the test there, since the later checks need a real foot.
        ASSERT_NE(code, REL_cu_fail);
        EXPECT_TRUE(pvec_on_ellipse(ellipse, foot));
        EXPECT_NEAR(dot(foot - C, N), 0.0, 1e-12);
        const vector p = foot - C;
        // Recovers the ellipse parameter, not the polar angle: for p = a cos(t) X + b sin(t) Y
        // both arguments carry the factor ab, which cancels, leaving t in the right quadrant.
        const double theta = std::atan2(a * dot(p, Y), b * dot(p, X));
        const vector tangent = -a * std::sin(theta) * X + b * std::cos(theta) * Y;
        // The tolerance grows with the target's distance, as rounding does: the far row is about
        // 472 from the centre, so it is allowed about 4.7e-6.
        EXPECT_NEAR(dot(target - foot, unit(tangent)), 0.0, 1e-8 * std::max(1.0, length(target - C)));
        const double best = sampled_minimum(target, 40000, 0, [&](double s, double) {
            return C + a * std::cos(2 * pi * s) * X + b * std::sin(2 * pi * s) * Y;
        });
        EXPECT_LE(length(foot - target), best + 1e-9);
    }
}

TEST_F(ClosedForms, EllipseAxisPositionsGiveTheDocumentedFeet)
{
    const double a = 3.0, b = 1.0;
    const vector C{0, 0, 0};
    const ELLIPSE_s* ellipse = GDS_create_ellipse(C, {0, 0, 1}, a, {1, 0, 0}, b, DS_temporary);
    int count = 0;
    // Four slots suffice because at most four normals of an ellipse pass through a point, apart
    // from the circular case a = b.
    vector points[4];

    // The centre: the four vertices, minor first, not unique.
    EXPECT_FALSE(ortho_pvecs_on_ellipse(&count, points, C, ellipse, true, RES_linear()));
    ASSERT_EQ(count, 4);
    EXPECT_EQ(points[0], (vector{0, b, 0}));
    EXPECT_EQ(points[1], (vector{0, -b, 0}));
    EXPECT_EQ(points[2], (vector{a, 0, 0}));
    EXPECT_EQ(points[3], (vector{-a, 0, 0}));

    // The minor axis between the centre and c²/b: four feet, the near minor
    // vertex first, unique; beyond it two.
    const double c2 = a * a - b * b;
    EXPECT_TRUE(ortho_pvecs_on_ellipse(&count, points, {0, -0.5 * c2 / b, 0}, ellipse, true, RES_linear()));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(points[0], (vector{0, -b, 0}));
    EXPECT_TRUE(ortho_pvecs_on_ellipse(&count, points, {0, 1.5 * c2 / b, 0}, ellipse, true, RES_linear()));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(points[0], (vector{0, b, 0}));

    // The major axis inside the evolute's cusp: the two symmetric feet
    // first, not unique; the code says so.
    const vector inside{0.5 * c2 / a, 0, 0};
    EXPECT_FALSE(ortho_pvecs_on_ellipse(&count, points, inside, ellipse, true, RES_linear()));
    EXPECT_EQ(count, 4);
    EXPECT_NEAR(points[0].x, points[1].x, 1e-15);
    EXPECT_NEAR(points[0].y, -points[1].y, 1e-15);
    vector foot;
    int code = -1;
    // The same target goes through the single-foot entry point, where the tie shows up as a code
    // instead of a false return.
    REL__cl_pvec_on_ellipse(&foot, &code, inside, ellipse, RES_linear());
    EXPECT_EQ(code, REL_cu_soln_not_unique);

    // A target on the ellipse returns itself.
    const vector on{a * std::cos(2.0), b * std::sin(2.0), 0};
    // The flag for all feet is false here, and one point is expected even though other normals
    // pass through the target.
    EXPECT_TRUE(ortho_pvecs_on_ellipse(&count, points, on, ellipse, false, RES_linear()));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(points[0], on);
}

// A target that already lies on the ellipse (within the relative
// threshold off its plane) is the nearest foot as given, not its
// projection into the plane.
TEST_F(ClosedForms, EllipseTargetsOnTheEllipseAreReturnedAsGiven)
{
    const double a = 3.0, b = 1.0;
    const ELLIPSE_s* flat = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, a, {1, 0, 0}, b, DS_temporary);
    const vector tilted_N = unit({0, 1, 1});
    const vector tilted_X{1, 0, 0};
    const vector tilted_Y = cross(tilted_N, tilted_X);
    const vector C{0.25, -1.5, 2.0};
    const ELLIPSE_s* tilted = GDS_create_ellipse(C, tilted_N, a, tilted_X, b, DS_temporary);
    // Each row carries its ellipse because the target is meaningful just in that ellipse's frame.
    struct row {
        const char* name;
        const ELLIPSE_s* ellipse;
        vector target;
    };
    const double t = 2.0;
    // In the tilted row the offset adds about 7e-15 to y and z, well above the spacing of doubles
    // near 1 (2.2e-16), so it survives the additions and the target really is off the plane.
    const row rows[] = {
        {"in the plane", flat, {a * std::cos(t), b * std::sin(t), 0}},
        {"just above the plane", flat, {a * std::cos(t), b * std::sin(t), 1e-14}},
        {"just below the plane", flat, {a * std::cos(t), b * std::sin(t), -1.2e-14}},
        {"tilted, just off the plane", tilted,
         C + (a * std::cos(t)) * tilted_X + (b * std::sin(t)) * tilted_Y + 1e-14 * tilted_N},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int count = 0;
        vector points[4];
        EXPECT_TRUE(ortho_pvecs_on_ellipse(&count, points, r.target, r.ellipse, false, RES_linear()));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(points[0], r.target);
    }
}

TEST_F(ClosedForms, EllipseWithAllFeetGivesEveryNormalFoot)
{
    const double a = 2.0, b = 1.0;
    const ELLIPSE_s* ellipse = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, a, {1, 0, 0}, b, DS_temporary);
    // Inside the evolute four normals pass through the target; outside two.
    const struct {
        vector target;
        // A point is inside the evolute when (a|x|)^(2/3) + (b|y|)^(2/3) < (a² - b²)^(2/3). The
        // first row gives 0.93 against 2.08, the second 4.89, hence four feet and two.
        int feet;
    } cases[] = {{{0.3, 0.1, 0}, 4}, {{3.0, 2.0, 0}, 2}};
    for (const auto& c : cases) {
        int count = 0;
        vector points[4];
        ortho_pvecs_on_ellipse(&count, points, c.target, ellipse, true, RES_linear());
        // Must stop the test on a mismatch, as the loops below index points by count.
        ASSERT_EQ(count, c.feet);
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(pvec_on_ellipse(ellipse, points[i]));
            const double theta = std::atan2(a * points[i].y, b * points[i].x);
            const vector tangent{-a * std::sin(theta), b * std::cos(theta), 0};
            EXPECT_NEAR(dot(c.target - points[i], unit(tangent)), 0.0, 1e-9);
        }
        // The first foot has to be a nearest one; the order of the others is not checked.
        for (int i = 1; i < count; ++i) EXPECT_LE(length(points[0] - c.target), length(points[i] - c.target));
    }
}

// A needle-thin ellipse (b = 1e-7 a) seen from beyond its end, just off the
// major axis: the first method finds no foot that verifies, the second's
// points sit off the ellipse by the target's offset, and the third gives up
// on an unstable root. No foot is found, and each fallback says why.
TEST_F(ClosedForms, EllipseFeetThatNoMethodVerifiesAreReportedAndFail)
{
    const ELLIPSE_s* ellipse = GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}, 1e-7, DS_temporary);
    // The two targets lie on opposite sides of the major axis, with offsets smaller than the minor
    // radius of 1e-7.
    for (const vector target : {vector{-2, -1e-8, 0}, vector{-2, 1e-8 / 3.0, 0}}) {
        SCOPED_TRACE(target.y);
        // Declared inside the loop so that each target is judged on its own reports.
        report_capture reports;
        int count = -1;
        vector points[4];
        ortho_pvecs_on_ellipse(&count, points, target, ellipse, true, RES_linear());
        EXPECT_EQ(count, 0);
        // Collected before the second solver call below, so reports from that call cannot enter
        // the comparison, which fixes both the messages and their order.
        std::vector<std::string> seen;
        for (const captured_report& r : reports.all()) {
            EXPECT_EQ(r.error_class, ERR_warning) << r.format;
            EXPECT_EQ(r.file, "REL_SIMPLE_CASES");
            seen.push_back(r.routine + ": " + r.format);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "ortho_pvecs_third_pass: Third method solution unstable, give up on this method",
                            "ortho_pvecs_on_ellipse: Third pass: solution failed to verify"}));
        vector foot;
        int code = -1;
        // Finding no foot has to surface as a failure code from the single-foot entry point too.
        REL__cl_pvec_on_ellipse(&foot, &code, target, ellipse, RES_linear());
        EXPECT_EQ(code, REL_cu_fail);
    }
}

// Unlike the curve rows, these carry the expected code, which also selects the checks that apply
// to the row.
struct surface_case {
    const char* name;
    vector target;
    int code;
};

TEST_F(ClosedForms, CylinderFeet)
{
    const vector P{1, 1, 0}, A = unit({0, 1, 1});
    const CYLINDER_s* cylinder = GDS_create_cylinder(P, A, 0.75, '+', DS_temporary, null_vector);
    const vector X = cylinder->x_axis, Y = cross(A, X);
    const surface_case cases[] = {
        {"outside", P + 2.0 * X + 1.0 * A, REL_su_converged_normally},
        {"inside", P - 0.2 * Y - 3.0 * A, REL_su_converged_normally},
        {"on the axis", P + 4.0 * A, REL_su_soln_not_unique},
    };
    for (const surface_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector foot;
        int code = -1;
        REL__cl_pvec_on_cylinder(&foot, &code, c.target, cylinder, RES_linear());
        EXPECT_EQ(code, c.code);
        // The foot's offset from the axis; its length must be the radius whatever the foot's
        // height.
        const vector radial = foot - MAT_project_point_on_line(foot, P, A);
        EXPECT_NEAR(length(radial), 0.75, 1e-12);
        if (c.code == REL_su_soln_not_unique) {
            // On the axis every direction is equally near, and the representative is the one along
            // the cylinder's x axis. Sampling would not tell it from the others, so it is skipped.
            EXPECT_NEAR(length(radial - 0.75 * X), 0.0, 1e-12);
            continue;
        }
        const double h = dot(c.target - P, A);
        // The nearest point has the target's own height, so a band of one unit either side is
        // enough to sample, and t = 0.5 falls exactly on that height.
        const double best = sampled_minimum(c.target, 720, 400, [&](double s, double t) {
            return P + (h - 1.0 + 2.0 * t) * A + 0.75 * std::cos(2 * pi * s) * X + 0.75 * std::sin(2 * pi * s) * Y;
        });
        EXPECT_LE(length(foot - c.target), best + 1e-9);
    }
}

TEST_F(ClosedForms, SphereFeet)
{
    const vector C{2, -1, 0.5};
    const SPHERE_s* sphere = GDS_create_sphere(C, 1.5, '+', DS_temporary, null_vector, null_vector);
    const surface_case cases[] = {
        {"outside", C + vector{3, 1, -2}, REL_su_converged_normally},
        {"inside", C + vector{0.1, 0.2, 0.3}, REL_su_converged_normally},
        {"at the centre", C, REL_su_soln_not_unique},
    };
    for (const surface_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector foot;
        int code = -1;
        REL__cl_pvec_on_sphere(&foot, &code, c.target, sphere, RES_linear());
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(length(foot - C), 1.5, 1e-12);
        if (c.code == REL_su_soln_not_unique) {
            // No axes were given at creation, and the representative is expected along the model's
            // x direction.
            EXPECT_EQ(foot, (C + vector{1.5, 0, 0}));
            continue;
        }
        const double best = sampled_minimum(c.target, 720, 360, [&](double s, double t) {
            // Longitude and latitude, with t from 0 to 1 running from pole to pole. The whole
            // sphere is covered, so the sampling frame need not match the sphere's own.
            const double u = 2 * pi * s, v = pi * (t - 0.5);
            return C + 1.5 * vector{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
        });
        EXPECT_LE(length(foot - c.target), best + 1e-9);
    }
}

TEST_F(ClosedForms, ConeFeet)
{
    const double half = 0.4, s = std::sin(half), c = std::cos(half), r = 0.5;
    const vector P{0, 0, 1}, A{0, 0, 1};
    const CONE_s* cone = GDS_create_cone(P, A, r, s, c, '+', DS_temporary, {1, 0, 0});
    // The radius is r at P and shrinks by s / c per unit of height, so it reaches zero r c / s =
    // 1.18 below P, at z of about -0.18.
    const vector apex = P - (r * c / s) * A;
    // Projecting the target on the generator direction (s, c) from the apex decides the case. For
    // (3, -0.5) it gives 0.71, so a normal foot exists although the target is below the apex; for
    // (0.05, -2) it is negative and the apex itself is nearest.
    const surface_case cases[] = {
        {"outside the opening", {2, 1, 2}, REL_su_converged_normally},
        {"inside the opening", {0.1, 0.2, 3}, REL_su_converged_normally},
        {"below the apex, outside", {3, 0, apex.z - 0.5}, REL_su_converged_normally},
        {"on the axis in the opening", {0, 0, 4}, REL_su_soln_not_unique},
        {"behind the apex", apex + vector{0.05, 0, -2}, REL_su_singular},
        {"at the apex", apex, REL_su_singular},
    };
    for (const surface_case& k : cases) {
        SCOPED_TRACE(k.name);
        vector foot;
        int code = -1;
        REL__cl_pvec_on_cone(&foot, &code, k.target, cone, RES_linear());
        EXPECT_EQ(code, k.code);
        if (k.code == REL_su_singular) {
            EXPECT_NEAR(length(foot - apex), 0.0, 1e-12);
            continue;
        }
        // On the cone: the radius at the foot's height.
        const double h = dot(foot - apex, A);
        // The right side is negative for a foot below the apex, so this also rejects points on the
        // cone's mirror half.
        EXPECT_NEAR(length(foot - MAT_project_point_on_line(foot, apex, A)), h * s / c, 1e-12);
        if (k.code == REL_su_soln_not_unique) {
            // The tied foot must lie on the side of the x axis given at creation, not merely
            // somewhere on the circle of equally near points.
            EXPECT_GT(dot(foot - apex, vector{1, 0, 0}), 0.0);
            EXPECT_NEAR(foot.y, 0.0, 1e-12);
        }
        const double best = sampled_minimum(k.target, 720, 2000, [&](double u, double t) {
            // Heights run from the apex to 8 above it. The highest foot, for the target on the
            // axis, is about 3.5 up, so the range covers every row; a higher target would need a
            // longer one.
            const double height = 8.0 * t;
            const double radius = height * s / c;
            return apex + height * A + vector{radius * std::cos(2 * pi * u), radius * std::sin(2 * pi * u), 0};
        });
        EXPECT_LE(length(foot - k.target), best + 1e-9);
    }
}

}  // namespace
