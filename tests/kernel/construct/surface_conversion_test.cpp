// Conversion of surfaces to B-surfaces: plane regions as bilinear and
// bicubic patches over the unit square; B-surfaces copied whole, cut to
// smaller regions, and sent to the approximation when the options or the
// region forbid the exact route; surfaces of revolution and extrusion
// remade as B-surfaces of their moving curve (the sphere, a half turn of a
// spun surface, a quarter cylinder, a cone that is not extruded), with
// nothing but the result left behind, a refused spin included; the kinds
// that are not converted; and the transform of a sphere under a
// non-uniform scale, which reaches the conversion.
#include "kernel/construct/std.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using SurfaceConversion = DerivedGeometry;

// Converts regions of many surface kinds to B-surfaces and checks the returned code with the
// surface: 1 for an exact result, 2 for a fitted or approximated one, 3 for a refusal with a null
// surface. The helpers build the input, run the conversion and read vertices and parameter ranges,
// and the tests then compare points on the result with the source surface or a known shape. Where
// raises or leftovers matter, the call runs inside raised_by, itself inside left_behind, so that
// leftovers are counted even after a raise. Ranges are often read back from the result, since its
// parameters need not be those of the source.
double gap_of(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
double length_of(vector a) { return std::sqrt(dot(a, a)); }

struct converted {
    int code;
    node* surface;
};

converted convert(node* surface, double u0, double u1, double v0, double v1, bool cubic = false,
                  bool non_rational = false, int perm = DS_temporary)
{
    // Starts null, so a conversion that refuses and writes nothing is seen as a null surface.
    node* result = nullptr;
    const int code = STD_convert_surface(&result, surface, u0, u1, v0, v1, 1e-6, cubic, non_rational, perm);
    return {code, result};
}

// The cast is unchecked, so the tests confirm a result code or the node type before using it.
const NURBS_SURF_s* nurbs_of(node* surface) { return reinterpret_cast<B_SURFACE_s*>(surface)->nurbs; }

vector vertex(const NURBS_SURF_s* s, int i, int j)
{
    // Vertices are stored with v running fastest: in a rational 4 by 4 net, vertex (1, 2) starts
    // at double (1 * 4 + 2) * 4 = 24.
    const double* p = s->bspline_vertices->vertices + (i * s->n_v_vertices + j) * s->vertex_dim;
    // Rational vertices hold coordinates already multiplied by the weight, which comes last;
    // dividing gives the point in space.
    const double w = s->rational ? p[s->vertex_dim - 1] : 1.0;
    return {p[0] / w, p[1] / w, p[2] / w};
}

// A clamped B-surface of the given degrees over [0, spans]^2, knots at the
// integers, with weights 1 + 0.1 (i + j) when rational.
B_SURFACE_s* b_surface(int u_degree, int v_degree, int spans, bool rational = false, char sense = '+')
{
    // One knot list serves both directions, since each has the same spans; only the end
    // multiplicities differ with the degree.
    std::vector<double> knots;
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    std::vector<int> u_mults(knots.size(), 1), v_mults(knots.size(), 1);
    u_mults.front() = u_mults.back() = u_degree + 1;
    v_mults.front() = v_mults.back() = v_degree + 1;
    // Simple inner knots give spans + degree vertices. Degree 3 over 4 spans has multiplicities 4,
    // 1, 1, 1, 4, which sum to 11 = 7 + 3 + 1.
    const int n_u = spans + u_degree, n_v = spans + v_degree;
    std::vector<double> vertices;
    for (int a = 0; a < n_u; ++a)
        for (int b = 0; b < n_v; ++b) {
            const double w = rational ? 1.0 + 0.1 * (a + b) : 1.0;
            // The net is a unit grid in x and y with a wavy height, so the surface bends in both
            // directions. Coordinates are multiplied by the weight, the form that vertex() divides
            // out again.
            for (double c : {double(a), double(b), std::sin(0.5 * a) * std::cos(0.4 * b)}) vertices.push_back(c * w);
            if (rational) vertices.push_back(w);
        }
    return GDS_create_b_surface_of_data(u_degree, v_degree, n_u, n_v, vertices.data(), spans + 1, spans + 1,
                                        knots.data(), knots.data(), u_mults.data(), v_mults.data(), false, false,
                                        false, false, rational, rational ? 4 : 3, sense, DS_temporary);
}

interval u_range(node* surface)
{
    // The range comes from classifying the parameter space, so it works for analytic surfaces and
    // blends as well as for B-surfaces.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    return space.u;
}
interval v_range(node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    return space.v;
}

}  // namespace

TEST_F(SurfaceConversion, PlaneRegionBecomesAPatchOverTheUnitSquare)
{
    node* plane = as_node(GDS_create_plane({1, 2, 3}, Z, DS_temporary, X));
    const converted linear = convert(plane, 1, 3, 2, 5);
    ASSERT_EQ(linear.code, 1);
    ASSERT_EQ(DS_node_type(linear.surface), B_SURFACE_nt);
    const NURBS_SURF_s* s = nurbs_of(linear.surface);
    EXPECT_EQ(s->u_degree, 1);
    EXPECT_EQ(s->v_degree, 1);
    EXPECT_FALSE(s->rational);
    // Fatal because the loops below read a 2 by 2 net; degree 1 needs at least two vertices each
    // way, so a product of 4 means exactly that.
    ASSERT_EQ(s->n_u_vertices * s->n_v_vertices, 4);
    EXPECT_EQ(u_range(linear.surface).low, 0.0);
    EXPECT_EQ(u_range(linear.surface).high, 1.0);
    EXPECT_EQ(v_range(linear.surface).low, 0.0);
    EXPECT_EQ(v_range(linear.surface).high, 1.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(gap_of(vertex(s, i, j), surface_point(plane, i ? 3 : 1, j ? 5 : 2)), 1e-15)
                << "corner " << i << ", " << j;
    // The patch has its own parameters: its middle (0.5, 0.5) is the plane's (2, 3.5), halfway
    // along 1 to 3 and 2 to 5.
    EXPECT_LT(gap_of(surface_point(linear.surface, 0.5, 0.5), surface_point(plane, 2, 3.5)), 1e-14);

    const converted cubic = convert(plane, 1, 3, 2, 5, true);
    ASSERT_EQ(cubic.code, 1);
    const NURBS_SURF_s* c = nurbs_of(cubic.surface);
    EXPECT_EQ(c->u_degree, 3);
    EXPECT_EQ(c->v_degree, 3);
    ASSERT_EQ(c->n_u_vertices, 4);
    ASSERT_EQ(c->n_v_vertices, 4);
    // Control points spaced evenly in thirds keep the cubic patch linear in its parameters. Vertex
    // (1, 2), for one, is the plane's point at u = 1 + 2/3, v = 4.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_LT(gap_of(vertex(c, i, j), surface_point(plane, 1 + 2.0 * i / 3, 2 + 3.0 * j / 3)), 1e-14)
                << "grid vertex " << i << ", " << j;
}

TEST_F(SurfaceConversion, ResultOfAMinusSurfaceHasSenseMinus)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    // The create call takes no sense, so it is set on the node before the conversion reads it.
    reinterpret_cast<PLANE_s*>(plane)->sense = '-';
    const converted from_plane = convert(plane, 0, 1, 0, 1);
    ASSERT_EQ(from_plane.code, 1);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(from_plane.surface)->sense, '-');

    B_SURFACE_s* minus = b_surface(3, 3, 4, false, '-');
    // The first interval is the whole surface and is copied, the second is cut out; the sense has
    // to survive both routes.
    for (interval u : {interval{0, 4}, interval{1, 3}}) {
        const converted result = convert(as_node(minus), u.low, u.high, 0, 4);
        ASSERT_EQ(result.code, 1);
        EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(result.surface)->sense, '-') << "u " << u.low << " to " << u.high;
    }
}

TEST_F(SurfaceConversion, BSurfaceWholeIsCopiedAndASmallerRegionExtracted)
{
    B_SURFACE_s* surface = b_surface(3, 3, 5);
    // Ends within 1000 angular precisions of the natural ones count as them.
    const double close = 100 * RES_angular();
    // Both u ends overshoot by 100 angular precisions, yet the code is 1 and the result's range is
    // exactly 0 to 5, not the values passed in.
    const converted whole = convert(as_node(surface), -close, 5 + close, 0, 5);
    ASSERT_EQ(whole.code, 1);
    ASSERT_EQ(DS_node_type(whole.surface), B_SURFACE_nt);
    EXPECT_NE(whole.surface, as_node(surface));
    // The copy must have NURBS data of its own, not only a new node that shares the source's.
    EXPECT_NE(nurbs_of(whole.surface), surface->nurbs);
    EXPECT_EQ(u_range(whole.surface).low, 0.0);
    EXPECT_EQ(u_range(whole.surface).high, 5.0);
    EXPECT_EQ(nurbs_of(whole.surface)->n_u_vertices, surface->nurbs->n_u_vertices);

    // These bounds include values between the integer knots, so the cut cannot simply pick out
    // existing spans.
    const converted part = convert(as_node(surface), 1.5, 3.25, 0.5, 4);
    ASSERT_EQ(part.code, 1);
    ASSERT_EQ(DS_node_type(part.surface), B_SURFACE_nt);
    EXPECT_NEAR(u_range(part.surface).low, 1.5, 1e-12);
    EXPECT_NEAR(u_range(part.surface).high, 3.25, 1e-12);
    EXPECT_NEAR(v_range(part.surface).low, 0.5, 1e-12);
    EXPECT_NEAR(v_range(part.surface).high, 4.0, 1e-12);
    // An extracted region keeps the source's parameters, unlike a plane patch, so both surfaces
    // are evaluated at the same u and v, ends included.
    for (double u : {1.5, 2.2, 3.25})
        for (double v : {0.5, 1.7, 4.0})
            EXPECT_LT(gap_of(surface_point(part.surface, u, v), surface_point(as_node(surface), u, v)), 1e-12);

    // Cubic wanted on a bicubic: nothing to raise.
    const converted cubic = convert(as_node(surface), 1.5, 3.25, 0.5, 4, true);
    ASSERT_EQ(cubic.code, 1);
    EXPECT_EQ(nurbs_of(cubic.surface)->u_degree, 3);
}

TEST_F(SurfaceConversion, BSurfaceOfLowDegreeIsRaisedToCubic)
{
    // Degree 1 in u and 2 in v, so the two directions have to be raised by different amounts.
    B_SURFACE_s* bilinear = b_surface(1, 2, 3);
    converted result{};
    std::string raised;
    const int left = left_behind([&] {
        // The u interval is smaller than the surface, so a region is cut out first and then
        // raised. That intermediate region is what could be left over.
        raised = raised_by([&] { result = convert(as_node(bilinear), 0.5, 2.5, 0, 3, true); });
        return std::vector<node*>{result.surface};
    });
    EXPECT_EQ(left, 0) << "the raise leaves no region behind";
    ASSERT_EQ(raised, "");
    ASSERT_EQ(result.code, 1);
    EXPECT_EQ(nurbs_of(result.surface)->u_degree, 3);
    EXPECT_EQ(nurbs_of(result.surface)->v_degree, 3);
}

TEST_F(SurfaceConversion, OptionsOrRegionsBeyondTheExactRouteGoToTheApproximation)
{
    // Only the u degree is above 3, which is enough to rule out an exact cubic result.
    B_SURFACE_s* quintic = b_surface(5, 3, 3);
    B_SURFACE_s* rational = b_surface(2, 2, 3, true);
    struct case_t {
        const char* name;
        B_SURFACE_s* surface;
        // The v interval is 0 to 3, the natural one, in each case; only u is varied. An end at 3.5
        // is far beyond the slack allowed around the natural end 3.
        double u0, u1;
        bool cubic, non_rational;
    } const cases[] = {
        {"a quintic with cubic wanted", quintic, 0, 3, true, false},
        {"a rational surface with non-rational wanted", rational, 0, 3, false, true},
        {"a region past the natural end", rational, 0, 3.5, false, false},
    };
    // Without those options both stay exact.
    EXPECT_EQ(convert(as_node(quintic), 0, 3, 0, 3).code, 1);
    // These two calls establish that the options or the region, not the surfaces themselves, cause
    // the approximation below.
    EXPECT_EQ(convert(as_node(rational), 0, 3, 0, 3).code, 1);
    for (const case_t& c : cases) {
        converted result{};
        const std::string raised = raised_by(
            [&] { result = convert(as_node(c.surface), c.u0, c.u1, 0, 3, c.cubic, c.non_rational); });
        ASSERT_EQ(raised, "") << c.name;
        EXPECT_EQ(result.code, 2) << c.name;
        ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt) << c.name;
        // The approximation is non-rational and at most cubic in u, also in the case that set
        // neither option.
        EXPECT_LE(nurbs_of(result.surface)->u_degree, 3) << c.name;
        EXPECT_FALSE(nurbs_of(result.surface)->rational) << c.name;
    }
}

TEST_F(SurfaceConversion, RollingBallBlendIsFittedOrApproximatedLeavingNothing)
{
    // A ball of radius 0.5 rolling in the corner between the floor z = 0 and
    // the wall x = 0, its centre along the line x = z = 0.5.
    node* floor = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane(origin, X, DS_temporary, Y));
    node* spine = line({0.5, 0, 0.5}, Y);
    node* blend = as_node(GDS_create_blended_edge(GDS_blend_side{floor, 0.5, 1, 'R'}, GDS_blend_side{wall, 0.5, 1, 'R'},
                                                  spine, '_', nullptr, nullptr, '+', DS_temporary));
    // The v limits are taken from the blend itself, while u along the unbounded spine is simply
    // given as 0 to 2.
    const interval v = v_range(blend);
    struct case_t {
        const char* name;
        bool cubic;
    } const cases[] = {
        {"without options, a line spine (no u interval): the approximation", false},
        {"cubic wanted: the approximation", true},
    };
    for (const case_t& c : cases) {
        converted result{};
        std::string raised;
        const int left = left_behind([&] {
            raised = raised_by([&] { result = convert(blend, 0, 2, v.low, v.high, c.cubic); });
            // The result is handed back as expected to remain, so the count covers only what the
            // conversion made besides it.
            return std::vector<node*>{result.surface};
        });
        EXPECT_EQ(left, 0) << c.name << ": the radius law and the blend record go on every path";
        ASSERT_EQ(raised, "") << c.name;
        EXPECT_EQ(result.code, 2) << c.name;
        EXPECT_EQ(DS_node_type(result.surface), B_SURFACE_nt) << c.name;
    }
}

TEST_F(SurfaceConversion, RollingBallBlendIsFittedOnlyOverItsOwnUInterval)
{
    // A ball of radius 0.5 in the corner of the floor z = 0: along the wall
    // x = 0 its centre runs on an unbounded line, inside the cylinder of
    // radius 2 about z on a circle. The radius law needs the blend's own u
    // interval: without one the region is approximated (a non-rational
    // patch), with one it is fitted as a variable-radius blend (rational
    // circular sections).
    node* floor = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* wall = as_node(GDS_create_plane(origin, X, DS_temporary, Y));
    // The ball rolls inside this cylinder, hence the side radius of -0.5 and a spine circle of
    // radius 2 - 0.5 = 1.5, at height 0.5 above the floor.
    node* drum = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    struct case_t {
        const char* name;
        node* blend;
        bool fitted;
    } const cases[] = {
        {"line spine: no u interval, approximated",
         as_node(GDS_create_blended_edge(GDS_blend_side{floor, 0.5, 1, 'R'}, GDS_blend_side{wall, 0.5, 1, 'R'},
                                         line({0.5, 0, 0.5}, Y), '_', nullptr, nullptr, '+', DS_temporary)),
         false},
        {"circle spine: u over a whole turn, fitted",
         as_node(GDS_create_blended_edge(GDS_blend_side{floor, 0.5, 1, 'R'}, GDS_blend_side{drum, -0.5, 1, 'R'},
                                         circle({0, 0, 0.5}, Z, 1.5, X), '_', nullptr, nullptr, '+', DS_temporary)),
         true},
    };
    for (const case_t& c : cases) {
        const interval v = v_range(c.blend);
        converted result{};
        const std::string raised = raised_by([&] { result = convert(c.blend, 0, 2, v.low, v.high); });
        ASSERT_EQ(raised, "") << c.name;
        ASSERT_EQ(result.code, 2) << c.name;
        ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt) << c.name;
        // Fitting and approximating both return code 2, so only the rational flag shows which
        // route was taken.
        EXPECT_EQ(nurbs_of(result.surface)->rational != 0, c.fitted) << c.name;
    }
}

TEST_F(SurfaceConversion, KindsNotConvertedGiveThree)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* bound = as_node(GDS_create_blend_bound(plane, 0, '+', DS_temporary));
    node* line = as_node(GDS_create_line(origin, Z, DS_temporary));
    // One is a surface kind the conversion does not take, the other is not a surface at all; both
    // get the same code and no result.
    for (node* g : {bound, line}) {
        const converted result = convert(g, 0, 1, 0, 1);
        EXPECT_EQ(result.code, 3) << DS_node_type(g);
        EXPECT_EQ(result.surface, nullptr);
    }
}

TEST_F(SurfaceConversion, BlendRadiusLawHoldsTheConstantRadius)
{
    GDS_blend_side sides[2]{};
    BLENDED_EDGE_s blend{};
    // Only the range is filled in. Its ends have opposite signs, while the law below carries 0.75
    // in both x and y, so the lower end counts by its size.
    blend.range[0] = -0.75;
    blend.range[1] = 0.75;
    (void)sides;
    // Asking for a periodic law changes nothing that is checked here: it is still one straight
    // piece with two vertices.
    for (bool periodic : {false, true}) {
        node* law = blend_radius_law(&blend, 0.5, 2.5, periodic);
        ASSERT_NE(law, nullptr) << "periodic " << periodic;
        EXPECT_EQ(DS_node_permanence(law), DS_temporary);
        const auto* nurbs = reinterpret_cast<B_CURVE_s*>(law)->nurbs;
        EXPECT_EQ(nurbs->degree, 1);
        EXPECT_EQ(nurbs->n_vertices, 2);
        // The law is evaluated at the parameters of the interval passed in, at both its ends and
        // in between, and not over 0 to 1.
        for (double t : {0.5, 1.7, 2.5})
            EXPECT_LT(gap_of(point_of(law, t), {0.75, 0.75, 0}), 1e-15) << "periodic " << periodic << " at " << t;
        // The law belongs to the caller, who has to delete it.
        GDS_delete_node(law);
    }
    EXPECT_EQ(blend_radius_law(&blend, 1.0, 1.0, false), nullptr) << "an empty interval gives no law";
}

// ---------------------------------------------------------------------------
// Revolved and extruded
// ---------------------------------------------------------------------------

TEST_F(SurfaceConversion, SphereBecomesARationalSurfaceOfRevolution)
{
    // A centre off the origin and given directions reveal a conversion that ignores the position
    // or frame of the sphere.
    const vector centre{1, -2, 0.5};
    node* sphere = as_node(GDS_create_sphere(centre, 2.0, '+', DS_temporary, Y, Z));
    const interval u = u_range(sphere), v = v_range(sphere);
    converted result{};
    RUN_FAILING_ON_RAISE([&] { result = convert(sphere, u.low, u.high, v.low, v.high); }, "STD_convert_curve");
    ASSERT_EQ(result.code, 1);
    ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt);
    EXPECT_TRUE(nurbs_of(result.surface)->rational);
    // The samples spread over the result's own ranges and include its edges, where the rows at the
    // poles shrink to a point.
    const interval ru = u_range(result.surface), rv = v_range(result.surface);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const vector p =
                surface_point(result.surface, ru.low + (ru.high - ru.low) * i / 9.0, rv.low + (rv.high - rv.low) * j / 9.0);
            EXPECT_NEAR(gap_of(p, centre), 2.0, 1e-10) << i << ", " << j;
        }
    // The normals agree with the sphere's outward normal.
    svec at{};
    vector d[4]{};
    // Evaluated in the middle of both ranges, away from the poles, where one first derivative
    // would vanish and the cross product give no direction.
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.5 * (ru.low + ru.high), 0.5 * (rv.low + rv.high), result.surface,
                                false, false),
              0);
    EXPECT_GT(dot(cross(d[1], d[2]), at.pvec - centre), 0.0) << "outward, as the sphere";
}

TEST_F(SurfaceConversion, SpunSurfaceOverAVSpanOfPiGivesAHalfRevolution)
{
    // The profile lies in the plane y = 0 and its control points have x of at least 2, so it never
    // meets the z axis it is turned about.
    node* profile = b_curve(2, {2, 0, 0, 3, 0, 1, 2, 0, 2});
    node* spun = as_node(
        GDS_create_spun_surf(profile, origin, Z, NULL_DOUBLE, NULL_DOUBLE, null_vector, '+', DS_temporary));
    converted result{};
    RUN_FAILING_ON_RAISE([&] { result = convert(spun, 0, 1, 0, pi); }, "STD_convert_curve");
    ASSERT_EQ(result.code, 1);
    ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt);
    const interval ru = u_range(result.surface), rv = v_range(result.surface);
    // The end row is the profile turned half way round; the middle row a
    // quarter turn.
    for (double t : {0.0, 0.3, 1.0}) {
        const vector p = point_of(profile, t);
        // Maps t in 0 to 1 linearly onto the result's u range, because the two need not have the
        // same parameters.
        const double s = ru.low + (ru.high - ru.low) * t;
        EXPECT_LT(gap_of(surface_point(result.surface, s, rv.low), p), 1e-10) << t;
        // A half turn about z sends (x, y, z) to (-x, -y, z): the profile's start (2, 0, 0)
        // arrives at (-2, 0, 0).
        EXPECT_LT(gap_of(surface_point(result.surface, s, rv.high), {-p.x, -p.y, p.z}), 1e-10) << t;
        const vector mid = surface_point(result.surface, s, 0.5 * (rv.low + rv.high));
        // By symmetry the middle of the v range is half of the turn, which sends (x, y, z) to (-y,
        // x, z), so (2, 0, 0) is found at (0, 2, 0).
        EXPECT_LT(gap_of(mid, {-p.y, p.x, p.z}), 1e-10) << t;
    }
}

TEST_F(SurfaceConversion, QuarterCylinderIsSweptAlongItsAxis)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    converted result{};
    RUN_FAILING_ON_RAISE([&] { result = convert(cylinder, 0, pi / 2, 0, 3); }, "STD_convert_curve");
    ASSERT_EQ(result.code, 1);
    ASSERT_EQ(DS_node_type(result.surface), B_SURFACE_nt);
    const NURBS_SURF_s* s = nurbs_of(result.surface);
    // The v rows are the arc moved along (0, 0, 3).
    ASSERT_EQ(s->n_v_vertices, 2);
    // With the same offset for each pair of vertices the surface is a pure translation of the arc,
    // which keeps it exact.
    for (int i = 0; i < s->n_u_vertices; ++i)
        EXPECT_LT(gap_of(vertex(s, i, 1) - vertex(s, i, 0), {0, 0, 3}), 1e-12) << "row " << i;
    const interval ru = u_range(result.surface), rv = v_range(result.surface);
    EXPECT_LT(gap_of(surface_point(result.surface, ru.low, rv.low), {1, 0, 0}), 1e-12);
    EXPECT_LT(gap_of(surface_point(result.surface, ru.high, rv.high), {0, 1, 3}), 1e-12);
    for (int i = 0; i <= 8; ++i) {
        // Halfway in v the height is 3 / 2 = 1.5, and the distance from the axis must be 1 all
        // along the arc, not only at its ends.
        const vector p = surface_point(result.surface, ru.low + (ru.high - ru.low) * i / 8.0, 0.5 * (rv.low + rv.high));
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << i;
        EXPECT_NEAR(p.z, 1.5, 1e-12) << i;
    }

    converted cubic{};
    RUN_FAILING_ON_RAISE([&] { cubic = convert(cylinder, 0, pi / 2, 0, 3, true); }, "STD_convert_curve");
    ASSERT_EQ(cubic.code, 1);
    // A cubic needs at least four vertices in a direction, so the straight v direction goes from
    // two rows to four.
    EXPECT_EQ(nurbs_of(cubic.surface)->n_v_vertices, 4) << "cubic wanted sweeps four rows";
}

TEST_F(SurfaceConversion, ConeIsNotExtruded)
{
    // The last two numbers form a unit pair, 0.25 + 0.75 = 1. A cone's rulings converge, so no
    // single translation carries one cross-section onto another.
    node* cone = as_node(GDS_create_cone(origin, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, X));
    node* result = nullptr;
    const int left = left_behind([&] {
        // Calls the extrusion step directly, not through convert(), so the refusal seen is this
        // step's own and no other route can take over.
        EXPECT_EQ(STD_convert_extruded(&result, {cone, 0, 1, 0, 1, 1e-6, false, false, DS_temporary}), 3);
        return std::vector<node*>{result};
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(left, 0);
}

TEST_F(SurfaceConversion, PermanentConversionsLeaveNothingButTheResult)
{
    node* sphere = as_node(GDS_create_sphere(origin, 2.0, '+', DS_temporary, null_vector, null_vector));
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    struct case_t {
        const char* name;
        node* surface;
        double u0, u1, v0, v1;
    } const cases[] = {
        {"sphere", sphere, 0, pi, -pi / 2, pi / 2},
        {"cylinder", cylinder, 0, pi / 2, 0, 3},
    };
    for (const case_t& c : cases) {
        DS_statistics_t before{};
        DS_statistics(&before);
        converted result{};
        int left = 0;
        std::string raised;
        // Nothing is handed back as expected, because the result is permanent: any temporary node
        // still there counts as a leftover.
        left = left_behind([&] {
            raised =
                raised_by([&] { result = convert(c.surface, c.u0, c.u1, c.v0, c.v1, false, false, DS_permanent); });
            return std::vector<node*>{};
        });
        ASSERT_EQ(raised, "") << c.name;
        EXPECT_EQ(left, 0) << c.name << ": no temporary curve";
        ASSERT_EQ(result.code, 1) << c.name;
        ASSERT_EQ(DS_node_permanence(result.surface), DS_permanent) << c.name;
        // The result is one B-surface node with its NURBS data; nothing else
        // permanent was made.
        DS_statistics_t after{};
        DS_statistics(&after);
        // Deleting the result between the two later readings shows how many permanent blocks it
        // held.
        GDS_delete_node(result.surface);
        DS_statistics_t deleted{};
        DS_statistics(&deleted);
        // Made and freed blocks must match: with 10 before, 12 after and 10 once the result is
        // deleted, both differences are 2. A stray permanent block would make the second
        // difference larger than the first.
        EXPECT_EQ(after.permanent_blocks - deleted.permanent_blocks, after.permanent_blocks - before.permanent_blocks)
            << c.name << ": every permanent block made belongs to the result";
    }
}

TEST_F(SurfaceConversion, ARefusedSpinGivesThreeAndLeavesNothing)
{
    // A torus whose tube crosses its axis: over the inner half of the tube
    // (v from pi/2 to 3 pi/2, where x = 1 + 2 cos v runs from 1 down to -1
    // and back) the profile crosses the axis, which the spin refuses.
    node* torus = as_node(GDS_create_torus(origin, Z, 1.0, 2.0, '+', DS_temporary, X));
    for (int perm : {DS_temporary, DS_permanent}) {
        // A new capture for each pass, set up before the conversion, so that a report from the
        // first permanence is not taken for one from the second.
        report_capture capture;
        DS_statistics_t before{};
        DS_statistics(&before);
        converted result{};
        std::string raised;
        const int left = left_behind([&] {
            raised = raised_by([&] { result = convert(torus, 0, pi, pi / 2, 3 * pi / 2, false, false, perm); });
            return std::vector<node*>{result.surface};
        });
        ASSERT_EQ(raised, "");
        const bool no_crossings = reported(capture, "Failed to intersect spin curve with spin axis");
        const bool spun = result.code == 1;
        // Done before the fatal checks below, which leave the test at once and would otherwise
        // strand a permanent surface.
        if ((no_crossings || spun) && result.surface != nullptr && perm == DS_permanent)
            GDS_delete_node(result.surface);
        // The spin can also fail because its search for crossings fails. That is ruled out here,
        // so that code 3 below stands for a refused crossing.
        ASSERT_FALSE(no_crossings) << "the crossings of the converted profile with the spin axis could not be found";
        // A profile clear of the axis would be spun, not refused: the torus
        // would not make the case.
        ASSERT_FALSE(spun) << "the converted profile was spun: it does not cross the axis";
        EXPECT_EQ(result.code, 3) << "perm " << perm;
        EXPECT_EQ(result.surface, nullptr);
        EXPECT_EQ(left, 0);
        DS_statistics_t after{};
        DS_statistics(&after);
        // Compares total permanent blocks, so a permanent profile curve kept after the refusal
        // would show, which the count of leftovers might not.
        EXPECT_EQ(after.permanent_blocks, before.permanent_blocks) << "perm " << perm;
    }
}

TEST_F(SurfaceConversion, RevolvedRegionsOfNoTurnOrMoreThanATurnAreRefused)
{
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    // Zero gives no surface and 2 pi + 0.5 would overlap itself; both are refused rather than
    // clamped to a valid turn.
    for (double span : {0.0, 2 * pi + 0.5}) {
        node* result = nullptr;
        EXPECT_EQ(STD_convert_revolved(&result, {sphere, 0, span, -1, 1, 1e-6, false, false, DS_temporary}), 3)
            << "span " << span;
        EXPECT_EQ(result, nullptr);
    }
}

TEST_F(SurfaceConversion, SphereUnderANonUniformScaleIsConvertedExactly)
{
    const vector centre{0.5, 1, -1};
    node* sphere = as_node(GDS_create_sphere(centre, 1.5, '+', DS_permanent, null_vector, null_vector));
    // Row by row, a diagonal matrix that scales x by 2, keeps y and halves z, so the image is an
    // ellipsoid and no longer a sphere.
    const double scale[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5};
    TRANSFORM_s* transform = GTR_create_general({1, 0, 0}, scale, 1.0, DS_temporary, null_vector, NULL_DOUBLE);
    ASSERT_NE(transform, nullptr);
    // The request carries input and output: the sphere goes in as its geometry, and the B-surface
    // is read back from the same field after the call.
    GTR_conversion_request request{sphere, transform, null_interval, null_interval, 1e-6, DS_permanent};
    int code = 0;
    RUN_FAILING_ON_RAISE([&] { code = GTR_transform_surface_by_conversion(request); }, "STD_convert_curve");
    ASSERT_EQ(code, GTR_converted_1) << "an exact conversion";
    ASSERT_EQ(DS_node_type(request.geometry), B_SURFACE_nt);
    // Each image point p = T(q) with q on the sphere: the inverse map lands
    // 1.5 from the centre.
    const interval u = u_range(request.geometry), v = v_range(request.geometry);
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 10; ++j) {
            const vector p = surface_point(request.geometry, u.low + (u.high - u.low) * i / 19.0,
                                           v.low + (v.high - v.low) * j / 9.0);
            // Undoes the shift by 1 in x first and then the scale. The sphere's point (2, 1, -1)
            // maps to (5, 1, -0.5), and this line brings it back to (2, 1, -1), 1.5 from the
            // centre.
            const vector q{(p.x - 1) / 2, p.y, p.z / 0.5};
            EXPECT_NEAR(length_of(q - centre), 1.5, 1e-10) << i << ", " << j;
        }
}
