// Safe extension limits of surfaces by type, the safe ranges of B-surfaces
// (computed once), and the knot clamping and data renewal that the
// B-geometry extension does before it writes new vertices.
#include "kernel/construct/bcu.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/bge_test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks how far a surface can be extended past each side before it degenerates, and the
// preparation of B-geometry for extension. The limit tests build a surface, then pass a table of
// sides to expect_limits, which compares the code and the parameter limit that
// surface_extension_limit gives. Expected limits follow from the geometry, such as where a radius
// falls to zero or where side lines meet. The renewal tests call the clamping and renewal routines
// directly, and tell replaced data from untouched data by comparing the nurbs pointer with the one
// put in.
class ExtensionLimits : public DerivedGeometry {
protected:
    static node* torus(double major, double minor)
    {
        return as_node(GDS_create_torus(origin, Z, major, minor, '+', DS_temporary, X));
    }

    // A spun surface about the z axis whose profile is the straight B-curve
    // from `start` to `end` over [0, 1], with no axis crossings recorded.
    static node* spun(vector start, vector end)
    {
        // A degree 1 profile moves linearly with its parameter, so the parameter where it meets
        // the axis can be worked out by hand from its two ends.
        node* profile = b_curve(1, {start.x, start.y, start.z, end.x, end.y, end.z});
        return as_node(GDS_create_spun_surf(profile, origin, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    }

    // Bilinear B-surface with corners (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
    static B_SURFACE_s* bilinear(vector p00, vector p10, vector p01, vector p11)
    {
        // Vertices are stored with v running fastest, so p01 comes before p10.
        const std::vector<double> v{p00.x, p00.y, p00.z, p01.x, p01.y, p01.z,
                                    p10.x, p10.y, p10.z, p11.x, p11.y, p11.z};
        return GDS_create_b_surface(bge_test_surf(1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, v));
    }
};

// One side of a surface: direction 0 is u and 1 is v, end 0 is low and 1 is high. In the tables
// below, codes 4 and 2 come with a limit: 4 where the surface itself closes to a point, 2 where a
// limit on extending it is worked out. Codes 0 and 1 come with none.
struct limit_case {
    const char* name;
    int direction;
    int end;
    int code;
    double limit;  // NULL_DOUBLE: none expected
};

void expect_limits(node* surface, const std::vector<limit_case>& cases)
{
    for (const limit_case& c : cases) {
        // The start value differs from NULL_DOUBLE, so a null limit must have been written by the
        // call.
        double limit = 0.0;
        EXPECT_EQ(surface_extension_limit(&limit, surface, c.direction, c.end, false), c.code) << c.name;
        if (c.limit == NULL_DOUBLE) {
            EXPECT_EQ(limit, NULL_DOUBLE) << c.name;
        } else {
            // The tolerance allows for expected values typed to seven decimals, such as
            // -1.7320508.
            EXPECT_NEAR(limit, c.limit, 1e-7) << c.name;
        }
    }
}

TEST_F(ExtensionLimits, AnalyticSurfacesByType)
{
    // These are the sine and cosine of the cone's half angle. With radius 1 at v = 0, the radius
    // reaches zero at v = -c30 / s30 = -1.7320508, measured along the axis.
    const double s30 = 0.5;
    const double c30 = std::sqrt(0.75);
    expect_limits(as_node(GDS_create_cone(origin, Z, 1.0, s30, c30, '+', DS_temporary, X)),
                  {{"cone v low is the apex", 1, 0, 4, -1.7320508},
                   {"cone v high", 1, 1, 0, NULL_DOUBLE},
                   {"cone u", 0, 0, 0, NULL_DOUBLE}});
    expect_limits(as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)),
                  {{"sphere v low pole", 1, 0, 4, -pi / 2}, {"sphere v high pole", 1, 1, 4, pi / 2}});
    // The distance from the axis is 1 + 2 cos v, which is zero where cos v = -1/2, at v = -2 pi /
    // 3 and 2 pi / 3.
    expect_limits(torus(1.0, 2.0), {{"lemon torus low", 1, 0, 4, -2 * pi / 3}, {"lemon torus high", 1, 1, 4, 2 * pi / 3}});
    // Here 3 + cos v never reaches zero, so the surface has no point on the axis and no limit.
    expect_limits(torus(3.0, 1.0), {{"ordinary torus", 1, 0, 0, NULL_DOUBLE}, {"ordinary torus u", 0, 1, 0, NULL_DOUBLE}});
    // The exact zero would lie about 7e-5 short of pi, far outside the 1e-7 tolerance. Expecting
    // pi itself means that radii differing by 5e-9 must be taken as equal.
    expect_limits(torus(2.0, 2.0 + 5e-9), {{"horn torus low", 1, 0, 4, -pi}, {"horn torus high", 1, 1, 4, pi}});
    expect_limits(as_node(GDS_create_plane(origin, Z, DS_temporary, X)), {{"plane", 0, 1, 0, NULL_DOUBLE}});
    expect_limits(line(origin, X), {{"a line is no surface type", 0, 0, 1, NULL_DOUBLE}});
}

TEST_F(ExtensionLimits, SpunProfileAgainstTheAxis)
{
    // The profile is already on the axis at its end parameter 1, so the limit is that end and
    // leaves no room to extend.
    expect_limits(spun({1, 0, 0}, {0, 0, 1}), {{"profile ends on the axis", 0, 1, 4, 1.0}});
    // The distance from the axis is 1 - 0.5 t, which is zero at t = 2. Going back from t = 0 it
    // only grows, so the low end has no limit.
    expect_limits(spun({1, 0, 0}, {0.5, 0, 0.5}), {{"end tangent reaches the axis one further", 0, 1, 2, 2.0},
                                                   {"low end tangent points away", 0, 0, 1, NULL_DOUBLE}});
    // The distance falls by 1e-5 per unit of parameter, so the axis is met only near t = 1e5, with
    // z near 1e5 as well.
    expect_limits(spun({1, 0, 0}, {1 - 1e-5, 0, 1}),
                  {{"axis beyond ten times the modelling size", 0, 1, 1, NULL_DOUBLE}});
}

TEST_F(ExtensionLimits, PeriodicBSurfaceGetsAHundredRanges)
{
    // Periodic cubic in u over [0, 1] (uniform knots a quarter apart, the
    // first three of seven rows wrapped round), linear in v.
    std::vector<double> u_knots;
    for (int i = -3; i <= 7; ++i) u_knots.push_back(0.25 * i);
    const double ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    std::vector<double> v;
    // Rows run along u and the inner loop along v, in the storage order that bilinear uses. The
    // index i % 4 repeats the first three rows at the end.
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {ring[i % 4][0], ring[i % 4][1], double(j)});
    NURBS_SURF_s* data = bge_test_surf(3, 1, 3, false, {u_knots, std::vector<int>(11, 1)}, {{0, 1}, {2, 2}}, v);
    // The flags are set before the surface is made from the data. With a range of length 1, the
    // limits are 0 - 100 = -100 and 1 + 100 = 101.
    data->u_periodic = true;
    data->u_closed = true;
    expect_limits(as_node(GDS_create_b_surface(data)), {{"u low", 0, 0, 2, -100}, {"u high", 0, 1, 2, 101}});
}

TEST_F(ExtensionLimits, BSurfaceSideStopsWhereItsExtensionLinesMeet)
{
    // The width at v is 2 - v, so the two sides meet at v = 2, where y = 2. Towards lower v they
    // spread apart, which leaves the limit of a hundred ranges.
    B_SURFACE_s* s = bilinear({-1, 0, 0}, {1, 0, 0}, {-0.5, 1, 0}, {0.5, 1, 0});
    expect_limits(as_node(s), {{"u low, parallel lines", 0, 0, 2, -100},
                               {"u high, parallel lines", 0, 1, 2, 101},
                               {"v low, lines meet behind", 1, 0, 2, -100},
                               {"v high, stops at the apex (0, 2, 0)", 1, 1, 2, 2}});

    // A second call reads the stored ranges: planted values come back.
    s->data->safe_v_range = {-7.0, 9.0};
    expect_limits(as_node(s), {{"stored low", 1, 0, 2, -7.0}, {"stored high", 1, 1, 2, 9.0}});
}

// ---------------------------------------------------------------------------
// Clamping and renewal
// ---------------------------------------------------------------------------

class BGeometryRenewal : public DerivedGeometry {};

TEST_F(BGeometryRenewal, UniformUnclampedCubicIsCutToItsNaturalInterval)
{
    std::vector<double> v;
    for (int i = 0; i < 4; ++i) v.insert(v.end(), {double(i), std::sin(1.1 * i), 0.3 * i * i});
    // Four vertices of degree 3 on eight simple knots leave one span where the curve is fully
    // defined, from knot 3 to knot 4.
    NURBS_CURVE_s* data = bge_test_curve(3, 3, false, {{0, 1, 2, 3, 4, 5, 6, 7}, std::vector<int>(8, 1)}, v);
    // The data must really count as uniform, or the test would not exercise the case it is meant
    // for.
    ASSERT_EQ(data->knot_type, BGE_knots_uniform);
    NURBS_CURVE_s* before = BCU_natural_interval(data);  // a copy to compare with: same curve
    ASSERT_NE(before, nullptr);
    std::vector<vector> expected;
    for (int i = 0; i < 10; ++i) {
        vector out[1];
        // The points are taken from the data before the clamping replaces it. The flag i < 9 is
        // false only for the last point, at 3 + 9 / 9 = 4, the top of the interval; the second
        // loop samples in the same way.
        ASSERT_EQ(BCU_de_boor_eval(out, data, 3.0 + i / 9.0, i < 9, 0), 0);
        expected.push_back(out[0]);
    }
    B_CURVE_s* curve = GDS_create_b_curve_of_nurbs(data);

    EXPECT_EQ(clamp_b_curve_knots(curve), 0);
    const NURBS_CURVE_s* after = curve->nurbs;
    ASSERT_NE(after, data);
    EXPECT_EQ(after->n_vertices, 4);
    // Two distinct knots with multiplicity 4 each make 8 in all, which matches 4 vertices plus
    // degree 3 plus 1.
    ASSERT_EQ(after->n_knots, 2);
    EXPECT_EQ(after->knots->knots[0], 3.0);
    EXPECT_EQ(after->knots->knots[1], 4.0);
    EXPECT_EQ(after->knot_mult->mult[0], 4);
    EXPECT_EQ(after->knot_mult->mult[1], 4);
    for (int i = 0; i < 10; ++i) {
        vector out[1];
        ASSERT_EQ(BCU_de_boor_eval(out, after, 3.0 + i / 9.0, i < 9, 0), 0);
        EXPECT_LT(gap(out[0], expected[i]), 1e-12) << "at point " << i;
    }
    // This copy was never attached to a curve, so the test has to free it.
    BGE_free_nurbs_curve(before);
}

TEST_F(BGeometryRenewal, ClampedOrClosedSurfacesAreLeftAlone)
{
    const std::vector<double> uniform{0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<double> v;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {double(i), double(j), 0.1 * i * j});

    struct surface_case {
        const char* name;
        bool u_unclamped;
        bool u_closed;
        bool cut;
    };
    for (const surface_case& c : {surface_case{"clamped in both directions", false, false, false},
                                  surface_case{"unclamped only in a closed direction", true, true, false},
                                  surface_case{"unclamped in an open direction", true, false, true}}) {
        // Both knot sets total 8 in u, as 8 * 1 or 2 * 4, so the same 4 by 2 grid of vertices fits
        // either.
        const bge_test_knots u = c.u_unclamped ? bge_test_knots{uniform, std::vector<int>(8, 1)}
                                               : bge_test_knots{{0, 1}, {4, 4}};
        NURBS_SURF_s* data = bge_test_surf(3, 1, 3, false, u, {{0, 1}, {2, 2}}, v);
        data->u_closed = c.u_closed;
        B_SURFACE_s* s = GDS_create_b_surface(data);
        EXPECT_EQ(clamp_b_surface_knots(s), 0) << c.name;
        // The return code is 0 in all three cases, so only the pointer shows whether the data was
        // replaced.
        EXPECT_EQ(s->nurbs != data, c.cut) << c.name;
        if (c.cut) {
            EXPECT_EQ(s->nurbs->n_u_knots, 2) << c.name;
            EXPECT_EQ(s->nurbs->u_knots->knots[0], 3.0) << c.name;
            EXPECT_EQ(s->nurbs->u_knot_mult->mult[0], 4) << c.name;
        }
    }
}

TEST_F(BGeometryRenewal, RenewedDataHasTheAskedSizesAndTheOldFlags)
{
    std::vector<double> v;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {double(i), double(j), 0.0, 1.0});
    NURBS_SURF_s* data = bge_test_surf(3, 1, 4, true, {{0, 1}, {4, 4}}, {{0, 1}, {2, 2}}, v);
    // Only v is marked closed, so flags lost or exchanged between the directions would show below.
    data->v_closed = true;
    B_SURFACE_s* s = GDS_create_b_surface(data);
    // The sizes are vertices in u and v, then distinct knots in u and v. The old data has 4 by 2
    // vertices and 2 by 2 knots, so each count differs from its old value.
    renew_b_surface_nurbs(s, 6, 3, 4, 3);
    const NURBS_SURF_s* n = s->nurbs;
    ASSERT_NE(n, data);
    EXPECT_EQ(n->n_u_vertices, 6);
    EXPECT_EQ(n->n_v_vertices, 3);
    EXPECT_EQ(n->n_u_knots, 4);
    EXPECT_EQ(n->n_v_knots, 3);
    // Room is needed for 6 * 3 vertices of 4 numbers, 72 in all; the array may be longer.
    EXPECT_GE(DS_variable_length(n->bspline_vertices), 6 * 3 * 4);
    EXPECT_EQ(n->u_degree, 3);
    EXPECT_EQ(n->v_degree, 1);
    EXPECT_EQ(n->vertex_dim, 4);
    EXPECT_TRUE(n->rational);
    EXPECT_TRUE(n->v_closed);
    EXPECT_FALSE(n->u_closed);
    EXPECT_EQ(n->u_knot_type, 1);
    EXPECT_EQ(n->v_knot_type, 1);
    EXPECT_EQ(n->surface_form, 1);

    std::vector<double> cv;
    for (int i = 0; i < 4; ++i) cv.insert(cv.end(), {double(i), 0.0, 0.0});
    NURBS_CURVE_s* cd = bge_test_curve(3, 3, false, {{0, 1}, {4, 4}}, cv, true);
    cd->closed = true;
    B_CURVE_s* c = GDS_create_b_curve_of_nurbs(cd);
    // The curve version takes vertices, then distinct knots. Seven vertices of dimension 3 need at
    // least 21 numbers.
    renew_b_curve_nurbs(c, 7, 5);
    EXPECT_EQ(c->nurbs->n_vertices, 7);
    EXPECT_EQ(c->nurbs->n_knots, 5);
    EXPECT_GE(DS_variable_length(c->nurbs->bspline_vertices), 21);
    EXPECT_GE(DS_variable_length(c->nurbs->knots), 5);
    EXPECT_EQ(c->nurbs->degree, 3);
    EXPECT_TRUE(c->nurbs->periodic);
    EXPECT_TRUE(c->nurbs->closed);
    EXPECT_EQ(c->nurbs->knot_type, 1);
    EXPECT_EQ(c->nurbs->curve_form, 1);
}

}  // namespace
