// The exact variable-radius blend between two planes: vertex rows on each
// plane and at the arc's middle, circular sections, break values that
// become triple knots of the spine, the spine left as the same curve, and
// a law that cannot be evaluated, which unwinds with the spine untouched.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const double half_root_2 = std::sqrt(2.0) / 2.0;

class ExactVrb : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        wall_x = GDS_create_plane({0, 0, 0}, X, DS_temporary, null_vector);
        wall_y = GDS_create_plane({0, 0, 0}, Y, DS_temporary, null_vector);
        spine = straight_spine();
        law = line({2, 2, 0}, Z);
    }

    // The rational cubic Bezier from (0, 0, 0) to (0, 0, 3), weights 1.
    static B_CURVE_s* straight_spine()
    {
        return reinterpret_cast<B_CURVE_s*>(b_curve(3, {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3}, {1, 1, 1, 1}));
    }

    // The blend of the fixture's planes, spine and law with the break values.
    B_SURFACE_s* blend(const std::vector<double>& breaks = {}, node* radius_law = nullptr)
    {
        node* result = reinterpret_cast<node*>(0x1);
        const bool made = CNS_exact_vrb(&result, wall_x, wall_y, spine, static_cast<int>(breaks.size()),
                                        breaks.data(), false, false, radius_law != nullptr ? radius_law : law);
        EXPECT_TRUE(made);
        return made ? reinterpret_cast<B_SURFACE_s*>(result) : nullptr;
    }

    std::vector<vector> spine_points() const
    {
        std::vector<vector> points;
        for (int k = 0; k < 20; ++k) points.push_back(point_of(as_node(spine), k / 19.0));
        return points;
    }

    // Vertex (row, j) of the surface: the point and its weight.
    static vector vertex_point(const B_SURFACE_s* s, int row, int j, double* weight)
    {
        const NURBS_SURF_s* n = s->nurbs;
        const double* v = n->bspline_vertices->vertices + (row * n->n_v_vertices + j) * n->vertex_dim;
        *weight = v[3];
        return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    }

    // The largest distance of the surface's sections from the circle of
    // radius 2 about (2, 2, z).
    static double largest_section_error(B_SURFACE_s* s)
    {
        double worst = 0.0;
        for (int i = 0; i <= 8; ++i)
            for (int k = 0; k <= 6; ++k) {
                const vector p = surface_point(as_node(s), i / 8.0, k / 6.0);
                worst = std::max(worst, std::fabs(gap(p, {2, 2, p.z}) - 2.0));
            }
        return worst;
    }

    PLANE_s* wall_x = nullptr;
    PLANE_s* wall_y = nullptr;
    B_CURVE_s* spine = nullptr;
    node* law = nullptr;
};

TEST_F(ExactVrb, PerpendicularPlanesWithAConstantRadiusGiveQuarterCircles)
{
    const std::vector<vector> before = spine_points();
    B_SURFACE_s* s = blend();
    ASSERT_NE(s, nullptr);
    const NURBS_SURF_s* n = s->nurbs;
    EXPECT_EQ(n->u_degree, 2);
    EXPECT_EQ(n->v_degree, 3);
    EXPECT_EQ(n->n_u_vertices, 3);
    EXPECT_EQ(n->n_v_vertices, 4);
    EXPECT_EQ(n->vertex_dim, 4);
    EXPECT_TRUE(n->rational);
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE("vertex " + std::to_string(j));
        double w = 0;
        EXPECT_NEAR(gap(vertex_point(s, 0, j, &w), {0, 2, double(j)}), 0.0, 1e-12);
        EXPECT_NEAR(w, 1.0, 1e-15);
        EXPECT_NEAR(gap(vertex_point(s, 1, j, &w), {0, 0, double(j)}), 0.0, 1e-12);
        EXPECT_NEAR(w, half_root_2, 1e-12);
        EXPECT_NEAR(gap(vertex_point(s, 2, j, &w), {2, 0, double(j)}), 0.0, 1e-12);
        EXPECT_NEAR(w, 1.0, 1e-15);
    }
    EXPECT_LT(largest_section_error(s), 1e-9);
    for (int k = 0; k <= 4; ++k) {
        const vector middle = surface_point(as_node(s), 0.5, k / 4.0);
        EXPECT_NEAR(middle.x, 0.585786, 1e-6);
        EXPECT_NEAR(middle.y, 0.585786, 1e-6);
    }
    // The spine took the middle weight on every vertex and is the same curve.
    const NURBS_CURVE_s* c = spine->nurbs;
    for (int j = 0; j < c->n_vertices; ++j) EXPECT_NEAR(c->bspline_vertices->vertices[4 * j + 3], half_root_2, 1e-12);
    const std::vector<vector> after = spine_points();
    for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(gap(before[k], after[k]), 0.0, 1e-12);
}

TEST_F(ExactVrb, SetbackAndMiddleWeightFollowTheAngleBetweenThePlanes)
{
    PLANE_s* slanted = GDS_create_plane({0, 0, 0}, MAT_normalise({1, 1, 0}), DS_temporary, null_vector);
    PLANE_s* facing_x = GDS_create_plane({0, 0, 0}, {-1, 0, 0}, DS_temporary, null_vector);
    PLANE_s* flipped_y = GDS_create_plane({0, 0, 0}, Y, DS_temporary, null_vector);
    flipped_y->sense = '-';
    struct {
        const char* name;
        PLANE_s* second;
        double r2, r1;
        double factor;
    } cases[] = {
        {"perpendicular", wall_y, 2, 2, 1.0},
        {"45 degrees apart", slanted, 1, 3, std::tan(pi / 8)},
        {"opposite radii see the supplement", slanted, -1, 3, std::tan(3 * pi / 8)},
        {"a zero radius counts as positive", wall_y, 0, 3, 1.0},
        {"a plane of sense - turns its normal", flipped_y, 2, 2, 1.0},
        {"parallel planes facing the same way", wall_x, 1, 1, 0.0},
        {"anti-parallel planes", facing_x, 1, 1, std::tan(pi / 2)},
    };
    for (const auto& c : cases) {
        double k1 = -1, k2 = -1;
        vrb_setback_factor(&k1, &k2, wall_x, c.second, c.r2, c.r1);
        EXPECT_NEAR(k1, std::fabs(c.factor), 1e-9 * std::max(1.0, std::fabs(c.factor))) << c.name;
        EXPECT_EQ(k1, k2) << c.name;
    }

    // Section directions: each along its plane, towards the other plane's
    // oriented side; the middle weight the sine of half their angle.
    struct {
        const char* name;
        PLANE_s* second;
        vector law_point;
        vector d1, d2;
        double w;
    } directions[] = {
        {"perpendicular planes", wall_y, {2, 2, 0}, Y, X, half_root_2},
        {"a plane of sense - is met from its other side", flipped_y, {2, 2, 0}, -Y, X, half_root_2},
        {"negative radii turn the weight's directions", wall_y, {-2, 2, 0}, Y, X, half_root_2},
    };
    for (const auto& c : directions) {
        vector d1 = null_vector, d2 = null_vector;
        double w = NULL_DOUBLE;
        vrb_section_directions(&d1, &d2, &w, wall_x, c.second, as_node(spine), 0.5, nullptr, c.law_point);
        EXPECT_NEAR(gap(d1, c.d1), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(gap(d2, c.d2), 0.0, 1e-12) << c.name;
        EXPECT_NEAR(w, c.w, 1e-12) << c.name;
    }

    // Outputs already set are kept.
    vector d1 = Z, d2 = null_vector;
    double w = 0.25;
    vrb_section_directions(&d1, &d2, &w, wall_x, wall_y, as_node(spine), 0.5, nullptr, {2, 2, 0});
    EXPECT_EQ(gap(d1, Z), 0.0);
    EXPECT_NEAR(gap(d2, X), 0.0, 1e-12);
    EXPECT_EQ(w, 0.25);
}

TEST_F(ExactVrb, BreakValuesInsideTheSpineBecomeTripleKnots)
{
    struct {
        const char* name;
        std::vector<double> breaks;
        int n_knots;
        int n_vertices;
    } cases[] = {
        {"no break values", {}, 2, 4},
        {"a break at the start inserts nothing", {0.0}, 2, 4},
        {"breaks beyond both ends insert nothing", {-1.0, 2.0}, 2, 4},
        {"a break inside adds a triple knot", {0.5}, 3, 7},
        {"two breaks inside", {0.25, 0.75}, 4, 10},
        {"a break within resolution of the end", {1.0 - 1e-10}, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spine = straight_spine();
        const std::vector<vector> before = spine_points();
        B_SURFACE_s* s = blend(c.breaks);
        ASSERT_NE(s, nullptr);
        const NURBS_CURVE_s* n = spine->nurbs;
        EXPECT_EQ(n->n_knots, c.n_knots);
        EXPECT_EQ(n->n_vertices, c.n_vertices);
        for (int i = 1; i + 1 < n->n_knots; ++i) EXPECT_EQ(n->knot_mult->mult[i], 3);
        EXPECT_EQ(s->nurbs->n_v_vertices, c.n_vertices);
        EXPECT_EQ(s->nurbs->n_v_knots, c.n_knots);
        EXPECT_LT(largest_section_error(s), 1e-9);
        const std::vector<vector> after = spine_points();
        for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(gap(before[k], after[k]), 0.0, 1e-12);
    }
}

TEST_F(ExactVrb, RadiusFollowsTheLawsValuesAtTheKnots)
{
    // The law (1 + t, 1 + t) over a spine broken at 0.5: the contact rows
    // lie at the law's radius at each knot on the knot's own vertices.
    node* linear = b_curve(1, {1, 1, 0, 2, 2, 1});  // (1 + t, 1 + t, t) over [0, 1]
    B_SURFACE_s* s = blend({0.5}, linear);
    ASSERT_NE(s, nullptr);
    const double knots[3] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("knot " + std::to_string(i));
        double w = 0;
        const vector on_first = vertex_point(s, 0, 3 * i, &w);
        const vector on_second = vertex_point(s, 2, 3 * i, &w);
        EXPECT_NEAR(on_first.y, 1.0 + knots[i], 1e-12);
        EXPECT_NEAR(on_second.x, 1.0 + knots[i], 1e-12);
        EXPECT_NEAR(on_first.x, 0.0, 1e-12);
        EXPECT_NEAR(on_second.y, 0.0, 1e-12);
    }
}

TEST_F(ExactVrb, LawThatFailsAtTheLastKnotUnwindsWithTheSpineUnchanged)
{
    // The law is offset (by nothing) from a sphere whose centre its base
    // line reaches at t = 1, where the offset has no direction.
    SPHERE_s* ball = GDS_create_sphere({2, 2, 1}, 0.5, '+', DS_temporary, Z, X);
    node* base = line({2, 2, 0}, Z);
    node* failing = as_node(GDS_create_offset_curve(as_node(ball), base, 0.0, DS_temporary));
    cvec probe{};
    vector derivs[2];
    ASSERT_EQ(QCU_cvec_at_parm(&probe, derivs, 1, 0.0, failing), 0);
    const int at_end = QCU_cvec_at_parm(&probe, derivs, 1, 1.0, failing);
    ASSERT_TRUE(at_end == 1 || at_end == 4) << at_end;

    const NURBS_CURVE_s* n = spine->nurbs;
    const std::vector<double> vertices(n->bspline_vertices->vertices, n->bspline_vertices->vertices + 16);
    node* result = nullptr;
    const std::string raised =
        raised_by([&] { CNS_exact_vrb(&result, wall_x, wall_y, spine, 0, nullptr, false, false, failing); });
    EXPECT_EQ(raised, "class 1 CNS_exact_vrb");
    EXPECT_EQ(result, nullptr);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(spine->nurbs->bspline_vertices->vertices[k], vertices[k]) << k;
}

TEST_F(ExactVrb, SpineOutsideTheBezierFormIsRefused)
{
    // A cubic with a simple interior knot: its vertices cannot be matched
    // to knots.
    B_CURVE_s* simple = reinterpret_cast<B_CURVE_s*>(
        b_curve(3, {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}, {1, 1, 1, 1, 1}));
    node* result = reinterpret_cast<node*>(0x1);
    EXPECT_FALSE(CNS_exact_vrb(&result, wall_x, wall_y, simple, 0, nullptr, false, false, law));
    EXPECT_EQ(result, nullptr);
}

}  // namespace
