// Projected curves: conics onto planes at every attitude (parallel, tilted,
// edge-on), an ellipse onto a tilted plane, a line seen end-on, the sense
// that keeps a conic's running direction, a rational B-curve keeping its
// weights, refused curve types, and nothing left in the frame beside the
// result.
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using ProjectedCurves = DerivedGeometry;

// The plane through the origin tilted by 60 degrees about x.
const vector tilted{0, sin60, 0.5};

// Multiplying a parametric derivative by this sign gives the running direction. Lines and B-curves
// have no sense read here, so they count as running along their parameter.
double running(node* conic)
{
    const char sense = DS_node_type(conic) == CIRCLE_nt ? reinterpret_cast<CIRCLE_s*>(conic)->sense
                       : DS_node_type(conic) == ELLIPSE_nt ? reinterpret_cast<ELLIPSE_s*>(conic)->sense
                                                           : '+';
    return sense == '-' ? -1.0 : 1.0;
}

// Every point of the projection is the projection of the curve's point,
// and both run the same way.
void expect_projection_of(node* projection, node* curve, vector plane_point, vector n, const char* name)
{
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, curve);
    for (int i = 0; i < 12; ++i) {
        const double t = space.range.low + (space.range.high - space.range.low) * i / 12.0;
        const vector p = DerivedGeometry::point_of(curve, t);
        // Subtracting the part along n gives the foot on the plane only if n has unit length, as Z
        // and tilted have (0.75 + 0.25 = 1).
        const vector foot = p - dot(p - plane_point, n) * n;
        // The parameter starts as NULL_DOUBLE and QCU_parameterise_cvec fills it in, so a value
        // still null afterwards means the foot was not found on the projection.
        cvec on{nullptr, foot, NULL_DOUBLE};
        on.curve = projection;
        QCU_parameterise_cvec(&on, 1);
        ASSERT_NE(on.t, NULL_DOUBLE) << name << ": foot at t " << t << " lies on the projection";
        EXPECT_LT(gap(DerivedGeometry::point_of(projection, on.t), foot), 1e-9) << name << " at t " << t;
        // A conic seen edge-on runs to and fro along its line, so its projected tangent reverses
        // and vanishes at the turning points. There is no single direction to compare, and only
        // positions are checked.
        if (DS_node_type(projection) == LINE_nt) continue;
        vector d_curve[2], d_projection[2];
        cvec c{};
        QCU_cvec_at_parm(&c, d_curve, 1, t, curve);
        QCU_cvec_at_parm(&c, d_projection, 1, on.t, projection);
        // The running direction is the parametric one, reversed for sense '-'.
        const vector projected_tangent = running(curve) * (d_curve[1] - dot(d_curve[1], n) * n);
        EXPECT_GT(dot(projected_tangent, running(projection) * d_projection[1]), 0.0) << name << ": same running direction at t " << t;
    }
}

}  // namespace

// The normal serves twice: it belongs to the plane projected onto and is the exact normal expected
// on the result. For a circle, major is the radius and minor is not read; for a line neither
// radius nor sense is read.
struct conic_case {
    const char* name;
    node* curve;
    vector normal;
    int type;
    double major, minor;
    char sense;
};

// The null and type checks are ASSERTs, which leave this helper before the casts below could read
// a node as the wrong struct.
void expect_conic(node* projection, const conic_case& k)
{
    ASSERT_NE(projection, nullptr) << k.name;
    ASSERT_EQ(DS_node_type(projection), k.type) << k.name;
    expect_projection_of(projection, k.curve, origin, k.normal, k.name);
    if (k.type == CIRCLE_nt) {
        const auto* c = reinterpret_cast<CIRCLE_s*>(projection);
        EXPECT_NEAR(c->radius, k.major, 1e-12) << k.name;
        EXPECT_EQ(c->normal, k.normal) << k.name;
        EXPECT_EQ(c->sense, k.sense) << k.name;
    } else if (k.type == ELLIPSE_nt) {
        const auto* e = reinterpret_cast<ELLIPSE_s*>(projection);
        EXPECT_NEAR(e->major_radius, k.major, 1e-12) << k.name;
        EXPECT_NEAR(e->minor_radius, k.minor, 1e-12) << k.name;
        EXPECT_EQ(e->normal, k.normal) << k.name;
        EXPECT_EQ(e->sense, k.sense) << k.name;
    }
}

TEST_F(ProjectedCurves, ConicsProjectToExactConicsAndLines)
{
    // A radius shrinks by the cosine of its angle to the plane. For the tilted unit circle Z .
    // tilted = 0.5, so the minor radius is 0.5. On the tilted plane the ellipse's Y axis keeps
    // sqrt(1 - 0.75) = 0.5 of its length and X keeps all of it. The major axis (0.5, 0, -sin60) of
    // length 2 keeps only its x part, 2 * 0.5 = 1, which equals the minor radius, so a circle
    // comes out.
    const conic_case cases[] = {
        {"circle in a parallel plane keeps its radius", circle({1, 2, 3}, Z, 1.5, X), Z, CIRCLE_nt, 1.5, 1.5, '+'},
        {"circle tilted by 60 degrees: minor radius R/2", circle({0, 0, 2}, tilted, 1, X), Z, ELLIPSE_nt, 1, 0.5, '+'},
        {"circle with the opposite normal: sense flipped", circle({0, 0, 2}, {0, 0, -1}, 1, X), Z, CIRCLE_nt, 1, 1,
         '-'},
        {"tilted circle facing away: an ellipse of flipped sense", circle({0, 0, 2}, -1.0 * tilted, 1, X), Z,
         ELLIPSE_nt, 1, 0.5, '-'},
        {"circle normal to the plane: a line", circle({0, 0, 2}, X, 1, Y), Z, LINE_nt, 0, 0, '+'},
        {"ellipse 2 x 1 onto the tilted plane: radii 2 and 0.5", ellipse(origin, Z, 2, X, 1), tilted, ELLIPSE_nt, 2,
         0.5, '+'},
        {"ellipse whose major axis shrinks to its minor: a circle", ellipse(origin, {sin60, 0, 0.5}, 2, {0.5, 0, -sin60}, 1),
         Z, CIRCLE_nt, 1, 1, '+'},
        {"ellipse seen edge-on: a line", ellipse({0, 0, 3}, X, 2, Y, 1), Z, LINE_nt, 0, 0, '+'},
    };
    for (const conic_case& k : cases) {
        // The checks run inside the lambda, so nodes left by them would count too. They sit in a
        // void helper because a gtest ASSERT cannot be used in a lambda that returns a value.
        const int left = left_behind([&] {
            node* projection = CNS_projected_curve(k.curve, origin, k.normal, DS_temporary);
            expect_conic(projection, k);
            return std::vector<node*>{projection};
        });
        EXPECT_EQ(left, 0) << k.name << ": only the projection is made";
    }
}

TEST_F(ProjectedCurves, EllipseOntoTheTiltedPlaneKeepsItsMajorAxis)
{
    node* e = ellipse(origin, Z, 2, X, 1);
    auto* projection = reinterpret_cast<ELLIPSE_s*>(CNS_projected_curve(e, origin, tilted, DS_temporary));
    ASSERT_NE(projection, nullptr);
    ASSERT_EQ(DS_node_type(projection), ELLIPSE_nt);
    EXPECT_LT(gap(projection->x_axis, X), 1e-12) << "x_axis (1, 0, 0)";
    EXPECT_LT(gap(projection->normal, tilted), 1e-15);
}

TEST_F(ProjectedCurves, LineAlongTheNormalHasNoProjection)
{
    // Direction and plane normal coincide, so the whole line falls on the single point (1, 1, 0).
    // The answer is null, and the empty list says that no node is expected to remain.
    node* end_on = line({1, 1, 1}, Z);
    const int left = left_behind([&] {
        EXPECT_EQ(CNS_projected_curve(end_on, origin, Z, DS_temporary), nullptr);
        return std::vector<node*>{};
    });
    EXPECT_EQ(left, 0);
    node* oblique = line({1, 1, 1}, {1, 0, 1});
    auto* l = reinterpret_cast<LINE_s*>(CNS_projected_curve(oblique, {0, 0, 5}, Z, DS_temporary));
    ASSERT_NE(l, nullptr);
    EXPECT_LT(gap(l->direction, X), 1e-15);
    EXPECT_NEAR(l->pvec.z, 5.0, 1e-15);
}

// Rational vertices are held as (wx, wy, wz, w), so a coordinate is read by dividing by the fourth
// value. The vertex (2, 0, 3) of weight 2 moves to z = -1 and is held as (4, 0, -2, 2), giving
// back x = 2 and z = -1. The loop expects three vertices; y is covered by the sampling at the end.
static void expect_weights_kept(node* projection, node* curve, const std::vector<double>& points,
                         const std::vector<double>& weights)
{
    ASSERT_NE(projection, nullptr);
    const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(projection)->nurbs;
    ASSERT_TRUE(nurbs->rational);
    for (int i = 0; i < 3; ++i) {
        const double* v = nurbs->bspline_vertices->vertices + 4 * i;
        EXPECT_EQ(v[3], weights[i]) << "weight " << i;
        EXPECT_NEAR(v[0] / v[3], points[3 * i], 1e-15) << "x of " << i;
        EXPECT_NEAR(v[2] / v[3], -1.0, 1e-15) << "z of " << i << " on the plane";
    }
    expect_projection_of(projection, curve, {0, 0, -1}, Z, "rational B-curve");
}

TEST_F(ProjectedCurves, RationalBCurveKeepsItsWeightsAndTheOriginalIsUntouched)
{
    const std::vector<double> points{0, 0, 1, 1, 1, 2, 2, 0, 3};
    const std::vector<double> weights{1, 0.5, 2};
    node* curve = b_curve(2, points, weights);
    // Twelve doubles, three vertices of four values, are copied before the call. Afterwards the
    // array is reached through the curve again, so other values in a replaced vertex node would
    // show as well.
    const std::vector<double> before(reinterpret_cast<B_CURVE_s*>(curve)->nurbs->bspline_vertices->vertices,
                                     reinterpret_cast<B_CURVE_s*>(curve)->nurbs->bspline_vertices->vertices + 12);
    const int left = left_behind([&] {
        node* projection = CNS_projected_curve(curve, {0, 0, -1}, Z, DS_temporary);
        EXPECT_NE(projection, curve);
        expect_weights_kept(projection, curve, points, weights);
        return std::vector<node*>{projection};
    });
    EXPECT_EQ(left, 0);
    const double* after = reinterpret_cast<B_CURVE_s*>(curve)->nurbs->bspline_vertices->vertices;
    EXPECT_EQ(std::vector<double>(after, after + 12), before) << "the given curve is not changed";
}

// A B-curve whose vertices cannot be read has no projection: no copy of it
// is handed back as if projected, and nothing is left behind.
TEST_F(ProjectedCurves, BCurveWithUnreadableVerticesGivesNull)
{
    // The curve built below holds 4 vertices of 3 coordinates, 12 values. In the second case 3 * 4
    // = 12 still fits, so only the dimension disagrees with the curve not being rational; in the
    // third 5 * 3 = 15 exceeds the 12 held.
    struct {
        const char* name;
        int vertex_dim;
        bool drop_vertices;
        int n_vertices;
    } cases[] = {
        {"no vertex data", 3, true, 4},
        {"vertices of four coordinates, not rational", 4, false, 3},
        {"more vertices than values held", 3, false, 5},
    };
    for (const auto& k : cases) {
        node* curve = b_curve(3, {0, 0, 0, 1, 1, 1, 2, 0, 2, 3, 1, 3});
        NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(curve)->nurbs;
        BSPLINE_VERTICES_s* held = nurbs->bspline_vertices;
        const int held_dim = nurbs->vertex_dim, held_count = nurbs->n_vertices;
        nurbs->vertex_dim = k.vertex_dim;
        nurbs->n_vertices = k.n_vertices;
        if (k.drop_vertices) nurbs->bspline_vertices = nullptr;
        // A non-null start value makes the later null check prove that the call itself returned
        // null. It is never dereferenced.
        node* projection = reinterpret_cast<node*>(1);
        const int left = left_behind([&] {
            projection = CNS_projected_curve(curve, origin, Z, DS_temporary);
            return std::vector<node*>{};
        });
        // The altered fields go back before the checks, so the curve is whole again whatever they
        // report.
        nurbs->bspline_vertices = held;
        nurbs->vertex_dim = held_dim;
        nurbs->n_vertices = held_count;
        EXPECT_EQ(projection, nullptr) << k.name;
        EXPECT_EQ(left, 0) << k.name;
    }
}

TEST_F(ProjectedCurves, RefusedCurveTypesReportAndGiveNull)
{
    report_capture capture;
    // No field of these two nodes is filled in here, so the refusal has to rest on the node type.
    auto* paracurve = reinterpret_cast<node*>(DS_alloc_node(PARACURVE_nt, 0, DS_temporary, nullptr));
    auto* cpc = reinterpret_cast<node*>(DS_alloc_node(CPC_nt, 0, DS_temporary, nullptr));
    node* parabola = as_node(GDS_create_parabola(origin, Z, X, 1.0, DS_temporary));
    struct {
        node* curve;
        const char* message;
        int error_class;
    } cases[] = {
        {paracurve, "Can no longer project a Paracurve", ERR_mild_internal},
        {cpc, "Can no longer project a CPC", ERR_mild_internal},
        {parabola, "Curve not recognised", ERR_mild_interface},
        {nullptr, "Curve not recognised", ERR_mild_interface},
    };
    for (const auto& k : cases) {
        // Reports of the previous case are dropped so that the count of one below belongs to this
        // call. That count is an ASSERT because entry 0 is read next.
        capture.clear();
        EXPECT_EQ(CNS_projected_curve(k.curve, origin, Z, DS_temporary), nullptr) << k.message;
        ASSERT_EQ(capture.all().size(), 1u) << k.message;
        EXPECT_EQ(capture.all()[0].format, k.message);
        EXPECT_EQ(capture.all()[0].error_class, k.error_class) << k.message;
        EXPECT_EQ(capture.all()[0].file, "CNS_PROJECTED_CURVE");
    }
}

TEST_F(ProjectedCurves, PermanentProjectionsArePermanent)
{
    node* c = circle({0, 0, 2}, tilted, 1, X);
    node* projection = CNS_projected_curve(c, origin, Z, DS_permanent);
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(DS_node_permanence(projection), DS_permanent);
    node* b = b_curve(3, {0, 0, 0, 1, 1, 1, 2, 0, 2, 3, 1, 3});
    node* copy = CNS_projected_curve(b, origin, Z, DS_permanent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DS_node_permanence(copy), DS_permanent);
    // The nurbs node has a permanence of its own, so a permanent curve on top does not prove it
    // permanent.
    EXPECT_EQ(DS_node_permanence(reinterpret_cast<B_CURVE_s*>(copy)->nurbs), DS_permanent);
}
