// Principal and normal curvatures: the closed forms of the analytic kinds
// with both senses, rational B-spline forms of a sphere and a cylinder
// against them, an offset sphere, the points where curvature is undefined,
// and the normal curvature along any tangent from the principal pair.
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <numbers>
#include <string>

using namespace surface_shapes;

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

// The vector must be non-zero, because the reciprocal of its length is taken as it stands.
vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

// One answer of QSU_curvatures. The initial values are ones the tests do not expect: result -1 is
// none of the codes they compare with, and both curvatures start as NULL_DOUBLE, so an output left
// unwritten shows up as a mismatch.
struct principal {
    int result = -1;
    double first = NULL_DOUBLE, second = NULL_DOUBLE;
    vector d1{}, d2{};
};

// Packs a point and its surface parameters into an svec and collects the five outputs in one
// value. With u and v left out both are passed as null and the routine has only the point to go
// on. In these tests result 0 goes with two different curvatures, 1 with equal ones (plane,
// sphere) and 3 with points where curvature is undefined.
principal curvatures_at(node* surface, vector p, double u = NULL_DOUBLE, double v = NULL_DOUBLE)
{
    principal out;
    svec s{surface, p, u, v};
    out.result = QSU_curvatures(&out.d1, &out.d2, &out.first, &out.second, &s, true);
    return out;
}

}  // namespace

TEST_F(Evaluation, AnalyticCurvaturesFollowTheirClosedFormsAndTheSense)
{
    const double root_half = std::sqrt(0.5);
    struct row {
        const char* name;
        node* surface;
        vector point;
        int result;
        double first;
        double second;
    };
    // Distance of the test point from the torus axis, R + r cos v at v = 0: 3 + 1 = 4, so the
    // parallel's curvature is cos(0) / 4 = 0.25.
    const double torus_rho = 3.0 + std::cos(0.0);
    // The order of the pair is part of the expectation, and it is not ascending order: the
    // cylinder of sense '-' gives 0 before -0.5, so the curvature of smaller magnitude comes
    // first. Reversing the sense flips the signs and leaves the order alone. For the cone the
    // curvature across the ruling is the cosine of the half angle over the radius there, 0.7071 /
    // 2 = 0.3536.
    const row rows[] = {
        {"plane", as_node(GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex)), {2, 3, 1}, 1, 0.0, 0.0},
        {"sphere +", as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex)), {0, 2, 0}, 1, 0.5, 0.5},
        {"sphere -", as_node(GDS_create_sphere({0, 0, 0}, 2.0, '-', DS_temporary, ez, ex)), {0, 2, 0}, 1, -0.5, -0.5},
        {"cylinder +", as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex)), {2, 0, 5}, 0, 0.0, 0.5},
        {"cylinder -", as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '-', DS_temporary, ex)), {2, 0, 5}, 0, 0.0, -0.5},
        // Half angle 45 degrees, radius 1 at the origin: radius 2 at height 1.
        {"cone", as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, root_half, root_half, '+', DS_temporary, ex)), {2, 0, 1},
         0, 0.0, root_half / 2.0},
        // R = 3, r = 1 at the outer equator: parallel 1/4 first, meridian 1.
        {"torus", as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex)), {4, 0, 0}, 0,
         std::cos(0.0) / torus_rho, 1.0},
    };
    for (const row& r : rows) {
        const principal p = curvatures_at(r.surface, r.point);
        EXPECT_EQ(p.result, r.result) << r.name;
        EXPECT_NEAR(p.first, r.first, 1e-12) << r.name;
        EXPECT_NEAR(p.second, r.second, 1e-12) << r.name;
        // The directions are checked for length and perpendicularity, not against fixed vectors.
        // At an umbilic point, result 1, every tangent is principal, so any perpendicular pair is
        // a correct answer.
        if (p.result == 0 || p.result == 1) {
            EXPECT_NEAR(std::sqrt(dot(p.d1, p.d1)), 1.0, 1e-12) << r.name;
            EXPECT_NEAR(dot(p.d1, p.d2), 0.0, 1e-12) << r.name;
        }
    }
}

// A circle of radius 2 swept along z is a cylinder of radius 2 however
// long the stored sweep: curvature 0 along the unit sweep, 1/2 across it.
TEST_F(Evaluation, SweptCurvaturesDoNotDependOnTheStoredSweepLength)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, ez, 2.0, DS_temporary, ex));
    struct row {
        const char* name;
        vector sweep;
    };
    // One sweep direction at three lengths. A derivative along the sweep scales with the stored
    // vector, so a first direction that was not normalised would come out as (0, 0, 2) or (0, 0,
    // 0.25) and miss ez.
    const row rows[] = {
        {"unit sweep", ez},
        {"sweep 2 long", {0, 0, 2}},
        {"sweep 1/4 long", {0, 0, 0.25}},
    };
    for (const row& r : rows) {
        node* swept = as_node(GDS_create_swept_surf(circle, r.sweep, '+', DS_temporary));
        // The point lies a quarter turn from ex, where the circle's tangent (-sin, cos) is -ex.
        // Its height 3 is more than each stored sweep length, so the surface has to be treated as
        // going on past the end of the sweep vector.
        const principal p = curvatures_at(swept, {0, 2, 3});
        ASSERT_EQ(p.result, 0) << r.name;
        EXPECT_NEAR(p.first, 0.0, 1e-12) << r.name;
        EXPECT_NEAR(p.second, 0.5, 1e-12) << r.name;
        EXPECT_NEAR(gap(p.d1, ez), 0.0, 1e-12) << r.name << ": the first direction is the unit sweep";
        EXPECT_NEAR(gap(p.d2, -1.0 * ex), 0.0, 1e-12) << r.name << ": the section's tangent";
    }
}

TEST_F(Evaluation, TorusAtTheInnerEquatorPutsTheSmallerParallelCurvatureFirst)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    // v = pi: rho = 2, parallel curvature cos(pi) / 2 = -1/2, meridian 1.
    const principal p = curvatures_at(torus, {2, 0, 0});
    ASSERT_EQ(p.result, 0);
    EXPECT_NEAR(p.first, -0.5, 1e-12);
    EXPECT_NEAR(p.second, 1.0, 1e-12);
    // At (2, 0, 0) the parallel runs along y. The absolute value accepts the direction in either
    // sense.
    EXPECT_NEAR(std::fabs(dot(p.d1, ey)), 1.0, 1e-12);
}

TEST_F(Evaluation, CurvatureIsUndefinedAtApexAxisAndCollapsedCorner)
{
    const double root_half = std::sqrt(0.5);
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, root_half, root_half, '+', DS_temporary, ex));
    // The radius is 1 at the origin and shrinks by 1 per unit of height at 45 degrees, so it
    // reaches zero at z = -1.
    EXPECT_EQ(curvatures_at(cone, {0, 0, -1}).result, 3) << "cone apex";
    // A lemon torus R = 1, r = 2 meets its axis at +-sqrt(3).
    node* lemon = as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex));
    // The axis is met where R + r cos v = 1 + 2 cos v = 0, so cos v = -1/2 and v = 2 pi / 3, at
    // height 2 sin v = sqrt(3). Every u gives this same point, so the parameters are passed in,
    // with u = 0 standing for all of them.
    const double a = 2.0 * std::numbers::pi / 3.0;
    EXPECT_EQ(curvatures_at(lemon, {0, 0, std::sqrt(3.0)}, 0.0, a).result, 3) << "torus axis point";
    // A bicubic sheet whose u-start row collapses: its corner.
    node* sheet = as_node(collapsed_start(false));
    // Both parameters are given because the point alone cannot tell which v of the collapsed row
    // is meant.
    EXPECT_EQ(curvatures_at(sheet, {0, 0, 0}, 0.0, 0.0).result, 3) << "collapsed corner";
}

TEST_F(Evaluation, RationalSplineSphereAndCylinderMatchTheirClosedForms)
{
    struct row {
        const char* name;
        node* surface;
        double radius;
        bool umbilic;
    };
    const row rows[] = {{"sphere", as_node(rational_sphere(2.0)), 2.0, true},
                        {"cylinder", as_node(rational_cylinder(2.0)), 2.0, false}};
    for (const row& r : rows) {
        for (double u : {0.3, 0.9, 1.6}) {
            for (double v : {0.2, 0.7, 1.3}) {
                svec at{};
                // The point is evaluated first and then passed on together with the same u and v,
                // so position and parameters agree in the calls that follow.
                ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, r.surface, true, false), 0) << r.name;
                vector n{};
                svec s{r.surface, at.pvec, u, v};
                ASSERT_EQ(QSU_normal(&n, &s, true), 0) << r.name;
                // The oriented normal points out or in; curvature is positive
                // where the surface bends away from it.
                const vector radial = r.umbilic ? at.pvec : vector{at.pvec.x, at.pvec.y, 0.0};
                // The expected sign is taken from the surface's own normal, which keeps the test
                // independent of the way the patch is parametrised: with radius 2 an outward
                // normal asks for 0.5 and an inward one for -0.5. For the cylinder the radial
                // vector is measured from the z axis, for the sphere from the origin.
                const double sign = dot(n, radial) > 0.0 ? 1.0 : -1.0;
                const principal p = curvatures_at(r.surface, at.pvec, u, v);
                EXPECT_EQ(p.result, r.umbilic ? 1 : 0) << r.name << " at " << u << ", " << v;
                if (r.umbilic) {
                    EXPECT_NEAR(p.first, sign / r.radius, 1e-9) << r.name;
                    EXPECT_NEAR(p.second, sign / r.radius, 1e-9) << r.name;
                } else {
                    EXPECT_NEAR(p.first, 0.0, 1e-9) << r.name;
                    EXPECT_NEAR(p.second, sign / r.radius, 1e-9) << r.name;
                }
            }
        }
    }
}

TEST_F(Evaluation, OffsetSphereCurvatureIsTheReciprocalOfTheOffsetRadius)
{
    auto* sphere = GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex);
    // Radius 2 offset outwards by 0.5 is a sphere of radius 2.5, so both curvatures must be 1 /
    // 2.5 = 0.4 and not the 0.5 of the sphere underneath.
    node* offset = as_node(GDS_create_offset_surf(as_node(sphere), 0.5, '+', DS_temporary));
    principal p;
    // The lambda writes p by reference. If the call unwinds, p keeps its initial values and the
    // text returned by raised_by stops the test before they are compared.
    const std::string stopped = raised_by([&] { p = curvatures_at(offset, {2.5, 0, 0}, 0.0, 0.0); });
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(p.result, 1);
    EXPECT_NEAR(p.first, 1.0 / 2.5, 1e-12);
    EXPECT_NEAR(p.second, 1.0 / 2.5, 1e-12);
}

TEST_F(Evaluation, NormalCurvatureAlongAnyTangentFollowsEulersFormula)
{
    struct row {
        const char* name;
        node* surface;
        double u, v;
    };
    // The row of sense '-' needs QSU_curvatures and QSU_normal_curvature to apply the sense alike.
    // If just one of them flipped its sign, the formula would fail there.
    const row rows[] = {
        {"torus", as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex)), 0.4, 0.7},
        {"bicubic", as_node(bicubic()), 1.3, 0.4},
        {"bicubic of sense -", as_node(bicubic('-')), 2.1, 0.8},
    };
    for (const row& r : rows) {
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, r.u, r.v, r.surface, true, false), 0) << r.name;
        const principal p = curvatures_at(r.surface, at.pvec, r.u, r.v);
        ASSERT_EQ(p.result, 0) << r.name;
        vector n{};
        svec s{r.surface, at.pvec, r.u, r.v};
        ASSERT_EQ(QSU_normal(&n, &s, true), 0);
        // An orthonormal tangent pair from the first direction.
        const vector t1 = unit(p.d1 - dot(p.d1, n) * n);
        const vector t2 = cross(n, t1);
        // At 0 the formula reduces to the first curvature alone; at 1.0 it mixes about 0.292 of
        // the first with 0.708 of the second; 2.2 lies past a quarter turn, where the cosine is
        // negative.
        for (double theta : {0.0, 0.3, 1.0, 2.2}) {
            const vector d = std::cos(theta) * t1 + std::sin(theta) * t2;
            double k = NULL_DOUBLE;
            svec q{r.surface, at.pvec, r.u, r.v};
            ASSERT_EQ(QSU_normal_curvature(&k, &q, d), 0) << r.name;
            const double c = std::cos(theta), si = std::sin(theta);
            EXPECT_NEAR(k, p.first * c * c + p.second * si * si, 1e-7) << r.name << " at " << theta;
            // Only the tangential part of the direction counts.
            if (r.surface == rows[1].surface) {
                // Tried on the plain bicubic alone. The tilted vector has squared length 1 + 0.49,
                // so a routine that divided by the full length instead of the tangential one would
                // return k / 1.49.
                double tilted = NULL_DOUBLE;
                svec q2{r.surface, at.pvec, r.u, r.v};
                ASSERT_EQ(QSU_normal_curvature(&tilted, &q2, d + 0.7 * n), 0);
                EXPECT_NEAR(tilted, k, 1e-9) << r.name;
            }
        }
    }
}

TEST_F(Evaluation, CurvaturesPutTheCallersPrecisionBack)
{
    // A length scale is set before the calls so that line precision changed inside them and not
    // restored can be seen afterwards through RES_linear().
    RES_set_length_scale(1e-6, true, -1);
    node* sheet = as_node(bicubic());
    const principal p = curvatures_at(sheet, {0, 0, 0}, 1.0, 0.5);
    EXPECT_EQ(p.result, 0);
    double k = 0.0;
    svec s{sheet, null_vector, 1.0, 0.5};
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 1.0, 0.5, sheet, true, false), 0);
    // The status is not looked at, and ex need not be tangent to the sheet: what counts here is
    // the precision left behind by the call.
    QSU_normal_curvature(&k, &s, ex);
    EXPECT_EQ(RES_linear(), 1e-6);
    // The scale is state that outlives the calls, so the default goes back for whatever runs next.
    RES_set_length_scale(RES_default_linear, true, -1);
}
