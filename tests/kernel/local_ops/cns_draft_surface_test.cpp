// The draft surface: planes through lines, cylinders, planes and cones
// through circles with the apex test on the ruling range, the perpendicular
// ellipse, the refusals, and the rulings of the evaluator.
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/local_ops/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/geometry_fixture.h"

namespace {

constexpr double degree = std::numbers::pi / 180.0;

class CnsDraftSurface : public GeometryEnquiry {
protected:
    static node* n(void* p) { return static_cast<node*>(p); }

    struct drafted {
        int result = -1;
        node* surface = nullptr;
        double parameter = 0;
        bool has_parameter = false;
        bool not_built = false;
    };

    static drafted draft(node* curve, double t0, double t1, vector d, double angle, bool side, double low,
                         double high, node* reference = nullptr)
    {
        drafted out;
        cvec start{}, end{};
        QCU_cvec_at_parm(&start, nullptr, 0, t0, curve);
        QCU_cvec_at_parm(&end, nullptr, 0, t1, curve);
        out.not_built = not_available([&] {
            out.result = CNS_draft_surface(&out.surface, &out.parameter, &out.has_parameter, &start, &end, reference,
                                           d, angle, side, 1e-6, low, high);
        });
        return out;
    }

    // The evaluator's record for the curve over [0, 1], rulings 0 to 1.
    static CNS_draft_data record(vector d, double angle, const cvec* start, const cvec* end, bool side)
    {
        CNS_draft_data data{};
        data.direction = d;
        data.angle = angle;
        data.start = start;
        data.end = end;
        data.range = {0, 1};
        data.t_range = {0, 1};
        data.period = NULL_DOUBLE;
        data.side = side;
        data.no_surface = true;
        data.tolerance = 1e-6;
        data.valid = null_interval;
        return data;
    }

    // The evaluator's status and the ends of the ruling at t = 0.5 for the
    // curve from start to end drafted on the reference surface.
    static int mid_ruling_on(node* reference, vector d, double angle, const cvec* start, const cvec* end, bool side,
                             vector ends[2])
    {
        CNS_draft_data data = record(d, angle, start, end, side);
        data.surface = reference;
        data.no_surface = false;
        int status = -1;
        vector derivatives[2];
        CNS_eval_draft_surf(&status, ends, derivatives, 0.5, false, &data);
        return status;
    }

    static node* small_circle()
    {
        return n(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.002, DS_temporary, {1, 0, 0}));
    }
};

TEST_F(CnsDraftSurface, ACircleGivesACylinderAPlaneOrACone)
{
    const vector d{0, 0, 1};
    const drafted cylinder = draft(small_circle(), 0, 1, d, 0, false, -0.01, 0.01);
    ASSERT_EQ(cylinder.result, CNS_draft_exact);
    ASSERT_EQ(DS_node_type(cylinder.surface), CYLINDER_nt);
    EXPECT_DOUBLE_EQ(reinterpret_cast<CYLINDER_s*>(cylinder.surface)->radius, 0.002);
    EXPECT_EQ(cylinder.parameter, 0.0);
    EXPECT_FALSE(cylinder.has_parameter);

    const drafted plane = draft(small_circle(), 0, 1, d, 90 * degree, false, -0.01, 0.01);
    ASSERT_EQ(plane.result, CNS_draft_exact);
    ASSERT_EQ(DS_node_type(plane.surface), PLANE_nt);
    const auto* p = reinterpret_cast<PLANE_s*>(plane.surface);
    EXPECT_NEAR(p->pvec.z, 0.0, 1e-15);
    EXPECT_NEAR(std::fabs(p->normal.z), 1.0, 1e-15);
    EXPECT_EQ(plane.parameter, NULL_DOUBLE);

    struct cone_case {
        double low, high;
        int result;
    };
    for (const cone_case& c : {cone_case{-0.01, 0.01, CNS_draft_apex_inside}, cone_case{0, 0.003, CNS_draft_exact}}) {
        SCOPED_TRACE(c.low);
        const drafted cone = draft(small_circle(), 0, 1, d, 30 * degree, false, c.low, c.high);
        EXPECT_EQ(cone.result, c.result);
        ASSERT_EQ(DS_node_type(cone.surface), CONE_nt);
        const auto* k = reinterpret_cast<CONE_s*>(cone.surface);
        EXPECT_NEAR(k->sin_half_angle, 0.5, 1e-12);
        EXPECT_DOUBLE_EQ(k->radius, 0.002);
        EXPECT_EQ(cone.parameter, 0.0);
    }
}

TEST_F(CnsDraftSurface, ALineGivesAPlaneLeaningByTheAngle)
{
    const vector d{0, 0, 1};
    // A line at 60 degrees to d in the xz plane.
    node* line = n(GDS_create_line({0, 0, 0}, {std::sin(60 * degree), 0, std::cos(60 * degree)}, DS_temporary));
    for (const bool side : {false, true}) {
        SCOPED_TRACE(side);
        const drafted plane = draft(line, 0, 1, d, 30 * degree, side, -0.01, 0.01);
        ASSERT_EQ(plane.result, CNS_draft_exact);
        ASSERT_EQ(DS_node_type(plane.surface), PLANE_nt);
        const auto* p = reinterpret_cast<PLANE_s*>(plane.surface);
        const vector normal = p->sense == '-' ? -p->normal : p->normal;
        EXPECT_NEAR(dot(normal, d), 0.5, 1e-12);
        EXPECT_NEAR(dot(normal, {std::sin(60 * degree), 0, std::cos(60 * degree)}), 0.0, 1e-12) << "holds the line";
        EXPECT_FALSE(plane.has_parameter);
    }
    node* steep = n(GDS_create_line({0, 0, 0}, {std::sin(20 * degree), 0, std::cos(20 * degree)}, DS_temporary));
    EXPECT_EQ(draft(steep, 0, 1, d, 30 * degree, false, -0.01, 0.01).result, CNS_draft_violated);
}

// A reference surface that is neither planar nor straight along a fixed
// direction and has no symmetry (a twisted bilinear patch) rules out the
// exact plane through a line and the exact cone through a circle: both are
// drafted as ruled surfaces. A planar reference keeps them exact.
TEST_F(CnsDraftSurface, AReferenceSurfaceWithoutSymmetryRulesOutTheExactSurfaces)
{
    const double corners[] = {0, 0, 0, 0, 0.01, 0, 0.01, 0, 0, 0.01, 0.01, 0.01};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* twisted = n(GDS_create_b_surface_of_data(1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, false, false,
                                                   false, false, false, 3, '+', DS_temporary));
    node* flat = n(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    struct reference_case {
        const char* name;
        node* curve;
        double angle;
        node* reference;
        bool exact;
    };
    const reference_case cases[] = {
        {"line, planar reference", n(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 10 * degree, flat, true},
        {"line, twisted reference", n(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 10 * degree, twisted,
         false},
        {"circle, planar reference", small_circle(), 30 * degree, flat, true},
        {"circle, twisted reference", small_circle(), 30 * degree, twisted, false},
    };
    for (const reference_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t1 = DS_node_type(c.curve) == CIRCLE_nt ? 2 * std::numbers::pi : 0.01;
        const drafted out = draft(c.curve, 0, t1, {0, 0, 1}, c.angle, false, -0.001, 0.001, c.reference);
        ASSERT_FALSE(out.not_built);
        const bool exact = out.result == CNS_draft_exact || out.result == CNS_draft_apex_inside;
        EXPECT_EQ(exact, c.exact) << "result " << out.result;
        if (!c.exact && out.surface != nullptr) {
            EXPECT_EQ(DS_node_type(out.surface), B_SURFACE_nt);
        }
    }
}

TEST_F(CnsDraftSurface, AnEllipsePerpendicularToTheDirectionAtNinetyDegreesIsAPlane)
{
    node* ellipse = n(GDS_create_ellipse({0, 0, 0.5}, {0, 0, 1}, 0.004, {1, 0, 0}, 0.002, DS_temporary));
    const drafted plane = draft(ellipse, 0, 1, {0, 0, 1}, 90 * degree, false, 0, 0);
    ASSERT_EQ(plane.result, CNS_draft_exact);
    ASSERT_EQ(DS_node_type(plane.surface), PLANE_nt);
    EXPECT_DOUBLE_EQ(reinterpret_cast<PLANE_s*>(plane.surface)->pvec.z, 0.5);
}

// With no x axis given the plane takes its constructor's own: a direction
// along x gets the same x axis as a plane made without one.
TEST_F(CnsDraftSurface, TheEllipsePlaneTakesTheConstructorsXAxis)
{
    const vector d{1, 0, 0};
    node* ellipse = n(GDS_create_ellipse({0.5, 0, 0}, d, 0.004, {0, 1, 0}, 0.002, DS_temporary));
    const drafted plane = draft(ellipse, 0, 1, d, 90 * degree, false, 0, 0);
    ASSERT_EQ(plane.result, CNS_draft_exact);
    ASSERT_EQ(DS_node_type(plane.surface), PLANE_nt);
    const vector expected = GDS_create_plane({0.5, 0, 0}, d, DS_temporary, null_vector)->x_axis;
    const vector x = reinterpret_cast<PLANE_s*>(plane.surface)->x_axis;
    EXPECT_NEAR(x.x, expected.x, 1e-15);
    EXPECT_NEAR(x.y, expected.y, 1e-15);
    EXPECT_NEAR(x.z, expected.z, 1e-15);
}

TEST_F(CnsDraftSurface, ALineAlongTheDirectionFallsToTheRuledSurface)
{
    node* line = n(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary));
    const drafted out = draft(line, 0, 1, {0, 0, 1}, 30 * degree, false, -0.01, 0.01);
    ASSERT_FALSE(out.not_built);
    EXPECT_EQ(out.result, CNS_draft_violated) << "every tangent fails the draft condition";
    EXPECT_EQ(out.surface, nullptr);
}

TEST_F(CnsDraftSurface, ABCurveDraftedAtTenDegreesIsFitted)
{
    const double vertices[] = {0, 0, 0, 0.01, 0.005, 0, 0.02, -0.005, 0, 0.03, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* curve = n(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    const drafted out = draft(curve, 0, 1, {0, 0, 1}, 10 * degree, false, -0.005, 0.005);
    ASSERT_FALSE(out.not_built) << "the fitter of ruled surfaces failed";
    ASSERT_EQ(out.result, CNS_draft_fitted);
    ASSERT_NE(out.surface, nullptr);
    // Along u the surface runs down its rulings, along v along the curve:
    // each line of constant v leans 10 degrees off d, and the curve lies at
    // the parameter given back.
    QSU_p_space_info space{};
    QSU_p_space_data(&space, out.surface);
    ASSERT_TRUE(out.has_parameter);
    ASSERT_NE(out.parameter, NULL_DOUBLE);
    EXPECT_GT(out.parameter, space.u.low);
    EXPECT_LT(out.parameter, space.u.high);
    const vector d{0, 0, 1};
    for (int i = 0; i <= 4; ++i) {
        const double v = space.v.low + 0.25 * i * (space.v.high - space.v.low);
        SCOPED_TRACE(testing::Message() << "v = " << v);
        svec a{}, b{}, on{};
        ASSERT_LE(QSU_svec_at_parms(&a, nullptr, 0, 0, space.u.low, v, out.surface, false, false), 2);
        ASSERT_LE(QSU_svec_at_parms(&b, nullptr, 0, 0, space.u.high, v, out.surface, false, false), 2);
        const vector r = b.pvec - a.pvec;
        const double leaning = std::acos(std::fabs(dot(r, d)) / std::sqrt(dot(r, r)));
        EXPECT_NEAR(leaning, 10 * degree, 1e-6 / std::sqrt(dot(r, r)) + 1e-9);
        ASSERT_LE(QSU_svec_at_parms(&on, nullptr, 0, 0, out.parameter, v, out.surface, false, false), 2);
        EXPECT_NEAR(on.pvec.z, 0.0, 1e-6) << "the curve lies at the parameter given back";
        on.surface = out.surface;
        vector normal{};
        ASSERT_EQ(QSU_normal(&normal, &on, true), 0);
        EXPECT_GE(dot(normal, d), -RES_angular()) << "the normal does not point against d";
    }
}

// The cubic Bezier B-curve over the four control points, its parameter
// over [0, span].
node* draft_cubic(const double (&vertices)[12], double span)
{
    const double knots[] = {0, span};
    const int mults[] = {4, 4};
    return reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

// An S-shaped cubic in the xy plane, its parameter over [0, span].
node* draft_s_curve(double span)
{
    const double vertices[] = {0, 0, 0, 0.01, 0.005, 0, 0.02, -0.005, 0, 0.03, 0, 0};
    return draft_cubic(vertices, span);
}

// The ends of the curve are bounded by points alone: the parameters are
// found from them, and the surface is fitted as for cvecs that carry them.
TEST_F(CnsDraftSurface, TheCurveParametersAreFoundFromThePoints)
{
    node* curve = draft_s_curve(1);
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 1, curve);
    start.t = end.t = NULL_DOUBLE;
    drafted out;
    out.not_built = not_available([&] {
        out.result = CNS_draft_surface(&out.surface, &out.parameter, &out.has_parameter, &start, &end, nullptr,
                                       {0, 0, 1}, 10 * degree, false, 1e-6, -0.005, 0.005);
    });
    ASSERT_FALSE(out.not_built);
    EXPECT_EQ(out.result, CNS_draft_fitted);
    ASSERT_NE(out.surface, nullptr);
    QSU_p_space_info space{};
    QSU_p_space_data(&space, out.surface);
    EXPECT_NEAR(space.v.low, 0.0, 1e-9);
    EXPECT_NEAR(space.v.high, 1.0, 1e-9);
}

// A range that lies within a tolerance beyond where the rulings would
// first cross cannot be trimmed: it is kept as given, and the surface
// still counts as cut back (its ruling range folds).
TEST_F(CnsDraftSurface, ARangeThatCannotBeTrimmedStillCountsAsCut)
{
    node* curve = draft_s_curve(1);
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 1, curve);
    const vector d{0, 0, 1};
    const double f = 1e-3;
    CNS_draft_data data = record(d, 10 * degree, &start, &end, false);
    data.tolerance = f;
    bool failed = false, singular = false;
    const interval reach = CNS_draft_maximum_range(&failed, &singular, &data, false);
    ASSERT_FALSE(singular);
    const double big = RES_ten_size();
    ASSERT_TRUE(reach.high < big || reach.low > -big) << "the curve folds on some side";
    // Within the first tolerance around the limit: the cut leaves less
    // than a tolerance, and the range stays short of the fold itself.
    const bool high_side = reach.high < big;
    const double low = high_side ? reach.high - 0.5 * f : reach.low - 0.25 * f;
    const double high = high_side ? reach.high + 0.25 * f : reach.low + 0.5 * f;
    drafted out;
    out.not_built = not_available([&] {
        out.result = CNS_draft_surface(&out.surface, &out.parameter, &out.has_parameter, &start, &end, nullptr, d,
                                       10 * degree, false, f, low, high);
    });
    ASSERT_FALSE(out.not_built);
    EXPECT_EQ(out.result, CNS_draft_cut_back);
    ASSERT_NE(out.surface, nullptr);
}

// A fold limits the side of the ruling range on which it lies, also on a
// curve whose parameter runs so slowly (|C'| below 1e-5) that the margin
// added to the fold's distance changes its sign: the same curve over
// [0, 1] and over [0, 1e5] is bounded on the same side.
TEST_F(CnsDraftSurface, AFoldLimitsTheSideOfItsOwnSignWhateverTheParameterSpeed)
{
    const double vertices[] = {0, 0, 0, 0.01, 0.01, 0, 0.02, 0.01, 0, 0.03, 0, 0};
    const int mults[] = {4, 4};
    const vector d{0, 0, 1};
    const double big = RES_ten_size();
    int bounded_side[2] = {0, 0};  // -1 the low side, +1 the high side
    const double spans[2] = {1, 1e5};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(spans[k]);
        const double knots[] = {0, spans[k]};
        node* arch = n(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
        cvec start{}, end{};
        QCU_cvec_at_parm(&start, nullptr, 0, 0, arch);
        QCU_cvec_at_parm(&end, nullptr, 0, spans[k], arch);
        CNS_draft_data data = record(d, 10 * degree, &start, &end, false);
        data.t_range = {0, spans[k]};
        bool failed = false, singular = false;
        const interval reach = CNS_draft_maximum_range(&failed, &singular, &data, false);
        const bool low = reach.low > -big, high = reach.high < big;
        ASSERT_NE(low, high) << "one side is bounded: " << reach.low << " " << reach.high;
        bounded_side[k] = low ? -1 : 1;
    }
    EXPECT_EQ(bounded_side[1], bounded_side[0]);
}

TEST_F(CnsDraftSurface, TheRulingRangeStopsShortOfTheApex)
{
    // The rulings of a circle of radius 0.002 drafted at 30 degrees meet at
    // the cone's apex, 0.004 along them on one side.
    node* circle = small_circle();
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0, circle);
    QCU_cvec_at_parm(&end, nullptr, 0, 2, circle);
    CNS_draft_data data = record({0, 0, 1}, 30 * degree, &start, &end, false);
    data.t_range = {0, 2};
    bool failed = true, singular = true;
    const interval range = CNS_draft_maximum_range(&failed, &singular, &data, false);
    EXPECT_FALSE(singular);
    const double big = RES_ten_size();
    const bool low_side = range.low > -big;
    ASSERT_NE(low_side, range.high < big) << "exactly one side is bounded: " << range.low << " " << range.high;
    const double limit = low_side ? -range.low : range.high;
    // The fold at 0.004 less 1e-5 / |R' . u| (R' of length sin 30 degrees
    // per radian); the nested march's answer (moved in by 2 %), less the
    // tolerance, moved in by 2 % again.
    EXPECT_NEAR(limit, 0.98 * (0.98 * (0.004 - 2e-5) - 1e-6), 1e-7);
}

TEST_F(CnsDraftSurface, RulingsMakeTheDraftAngleWithTheDirection)
{
    // A cubic B-curve wandering in the xy plane, drafted at 10 degrees.
    node* curve = draft_s_curve(1);
    cvec start{}, end{};
    QCU_cvec_at_parm(&start, nullptr, 0, 0, curve);
    QCU_cvec_at_parm(&end, nullptr, 0, 1, curve);
    const vector d{0, 0, 1};
    for (const bool side : {false, true}) {
        CNS_draft_data data = record(d, 10 * degree, &start, &end, side);
        for (int i = 0; i <= 4; ++i) {
            const double t = 0.25 * i;
            int status = -1;
            vector ends[2], derivatives[2];
            CNS_eval_draft_surf(&status, ends, derivatives, t, true, &data);
            ASSERT_EQ(status, 0);
            const vector r = ends[1] - ends[0];
            EXPECT_NEAR(std::acos(dot(r, d) / std::sqrt(dot(r, r))), 10 * degree, 1e-9);
            cvec c{};
            vector du[2] = {};
            QCU_cvec_at_parm(&c, du, 1, t, curve);
            EXPECT_NEAR(std::sqrt(dot(ends[0] - c.pvec, ends[0] - c.pvec)), 0.0, 1e-15) << "the low end on the curve";
            EXPECT_NEAR(derivatives[0].x, du[1].x, 1e-6 * std::sqrt(dot(du[1], du[1])));
        }
        EXPECT_FALSE(data.failed);
    }
    CNS_draft_data steep = record(d, 80 * degree, &start, &end, false);
    // Tangents in the xy plane make 90 degrees with d: 80 passes, and a
    // parameter beyond the range fails.
    int status = -1;
    vector ends[2], derivatives[2];
    CNS_eval_draft_surf(&status, ends, derivatives, 2.0, false, &steep);
    EXPECT_EQ(status, 1);
}

// On a reference surface the ruling leans from the direction straight
// towards the normal across the curve (cos a d + sin a n), not within the
// plane of the tangent; a tangent along the direction takes the reference
// surface's own normal instead of failing.
TEST_F(CnsDraftSurface, OnAReferenceSurfaceRulingsLeanAcrossTheCurve)
{
    const vector d{0, 0, 1};
    const double r2 = std::sqrt(0.5), s30 = 0.5, c30 = std::sqrt(0.75);
    node* reference = n(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_temporary, {0, 1, 0}));
    struct reference_case {
        const char* name;
        vector along;
        double angle;
        bool side;
        vector ruling;
    };
    const reference_case cases[] = {
        {"oblique line, first side", {r2, 0, r2}, 30 * degree, true, {0, -s30, c30}},
        {"oblique line, other side", {r2, 0, r2}, 30 * degree, false, {0, s30, c30}},
        {"line along the direction", {0, 0, 1}, 0.0, true, {0, 0, 1}},
    };
    for (const reference_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* line = n(GDS_create_line({0, 0, 0}, c.along, DS_temporary));
        cvec start{}, end{};
        QCU_cvec_at_parm(&start, nullptr, 0, 0, line);
        QCU_cvec_at_parm(&end, nullptr, 0, 1, line);
        vector ends[2];
        ASSERT_EQ(mid_ruling_on(reference, d, c.angle, &start, &end, c.side, ends), 0);
        const vector r = ends[1] - ends[0];
        EXPECT_NEAR(r.x, c.ruling.x, 1e-12);
        EXPECT_NEAR(r.y, c.ruling.y, 1e-12);
        EXPECT_NEAR(r.z, c.ruling.z, 1e-12);
    }
}


// An intersection curve on the reference surface is read from its chart,
// which gives the point's parameters on that surface: where the tangent
// runs along the direction, the ruling leans across the curve towards the
// reference surface's parametric normal. The reference is a flat B-surface
// in x = 0 (normal +x, or -x for sense '-') cut by the plane y = 0 along
// the z axis, the draft direction the axis itself; an angle within the
// angular precision still leans the ruling by its sine.
TEST_F(CnsDraftSurface, AnIntersectionOnTheReferenceTakesItsNormalFromTheChart)
{
    const vector d{0, 0, 1};
    const double tiny = 0.4 * RES_angular();
    struct chart_case {
        const char* name;
        char sense;
        double angle;
        double lean;  // the ruling's x component
    };
    const chart_case cases[] = {
        {"along the direction", '+', 0.0, 0.0},
        {"leaning towards +x", '+', tiny, std::sin(tiny)},
        {"leaning towards -x on a reversed surface", '-', tiny, -std::sin(tiny)},
    };
    for (const chart_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> vertices;
        for (double y : {-2.0, 2.0})
            for (double z : {-2.0, 2.0}) vertices.insert(vertices.end(), {0.0, y, z});
        const double knots[] = {0, 1};
        const int multiplicities[] = {2, 2};
        node* reference = n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices.data(), 2, 2, knots, knots,
                                                         multiplicities, multiplicities, false, false, false, false,
                                                         false, 3, c.sense, DS_temporary));
        node* cut = n(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
        std::vector<hvec> hvecs;
        for (double z : {0.0, 0.5, 1.0}) {
            hvec h{};
            h.pvec = {0, 0, z};
            h.tangent = {0, 0, 1};
            h.t = z;
            hvecs.push_back(h);
        }
        INTERSECTION_s* axis = charted_intersection(reference, cut, hvecs);
        ASSERT_FALSE(HasFailure()) << "every chart point lies on both surfaces";
        cvec start{}, end{};
        ASSERT_NE(QCU_cvec_at_parm(&start, nullptr, 0, 0, n(axis)), 4);
        ASSERT_NE(QCU_cvec_at_parm(&end, nullptr, 0, 1, n(axis)), 4);
        vector ends[2];
        ASSERT_EQ(mid_ruling_on(reference, d, c.angle, &start, &end, true, ends), 0);
        const vector r = ends[1] - ends[0];
        EXPECT_NEAR(r.x, c.lean, 1e-3 * tiny);
        EXPECT_NEAR(r.y, 0.0, 1e-15);
        EXPECT_NEAR(r.z, 1.0, 1e-12);
        EXPECT_NEAR(ends[0].z, 0.5, 1e-9) << "the low end on the curve";
    }
}


// A curve rising steepest in its middle (a cubic whose control points climb
// by `rise` between its second and third, weaving by `weave` across): at
// draft angles just below the first that fails on the first march, the
// march's points all meet the draft condition while the finer march over
// the step that set the upper limit meets a tangent that fails it. The
// failure is the record's, and no surface is fitted.
TEST_F(CnsDraftSurface, ATangentFailingOnlyBetweenTheFirstMarchsPointsIsAViolation)
{
    struct steep_case {
        double rise, weave, angle;
    };
    for (const steep_case& c : {steep_case{0.02, 0.006, 46.7}, steep_case{0.01, 0.003, 64.65}}) {
        SCOPED_TRACE(testing::Message() << "rise " << c.rise << ", angle " << c.angle);
        const double vertices[] = {0, 0, 0, 0.01, c.weave, 0, 0.02, -c.weave, c.rise, 0.03, 0, c.rise};
        node* curve = draft_cubic(vertices, 1);
        cvec start{}, end{};
        QCU_cvec_at_parm(&start, nullptr, 0, 0, curve);
        QCU_cvec_at_parm(&end, nullptr, 0, 1, curve);
        CNS_draft_data data = record({0, 0, 1}, c.angle * degree, &start, &end, false);
        bool failed = false, singular = false;
        const interval reach = CNS_draft_maximum_range(&failed, &singular, &data, false);
        EXPECT_FALSE(failed) << "the first march runs to its end";
        EXPECT_LT(reach.high, RES_ten_size()) << "and sets an upper limit";
        EXPECT_TRUE(data.failed) << "the finer march's failure is the record's";
        const drafted out = draft(curve, 0, 1, {0, 0, 1}, c.angle * degree, false, -0.005, 0.005);
        ASSERT_FALSE(out.not_built);
        EXPECT_EQ(out.result, CNS_draft_violated);
        EXPECT_EQ(out.surface, nullptr);
    }
}

}  // namespace
