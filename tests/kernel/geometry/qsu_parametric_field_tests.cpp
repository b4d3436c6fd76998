// The field of parametric surfaces at a known foot point, and the tangent
// and curvature of intersection curves, both checked against a rational
// B-spline cylinder whose closed-form field is known; the relaxing field
// around bounded, degenerate and periodic ends of B-surfaces.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/maths/mat.h"

#include <vector>

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A full circle of radius r about the z axis in u (rational quadratic,
// u in [0, 4], a quarter per unit) swept linearly up to height h in v
// (v in [0, 1]). Its natural normal points away from the axis.
B_SURFACE_s* bspline_cylinder(double r, double h)
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{r, 0, 1}, {r, r, w},  {0, r, 1},  {-r, r, w}, {-r, 0, 1},
                                 {-r, -r, w}, {0, -r, 1}, {r, -r, w}, {r, 0, 1}};
    std::vector<double> vertices;
    for (const auto& c : circle)
        for (double z : {0.0, h}) {
            vertices.push_back(c[0] * c[2]);
            vertices.push_back(c[1] * c[2]);
            vertices.push_back(z * c[2]);
            vertices.push_back(c[2]);
        }
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, uk, vk, um, vm, false, false, false,
                                        false, true, 4, '+', DS_temporary);
}

vector radial(vector p) { return (1.0 / std::hypot(p.x, p.y)) * vector{p.x, p.y, 0}; }

B_SURFACE_s* b_surface(int u_degree, int v_degree, int nu, int nv, const std::vector<double>& vertices,
                       const std::vector<double>& uk, const std::vector<int>& um, const std::vector<double>& vk,
                       const std::vector<int>& vm, bool u_periodic, bool rational)
{
    return GDS_create_b_surface_of_data(u_degree, v_degree, nu, nv, vertices.data(), int(uk.size()),
                                        int(vk.size()), uk.data(), vk.data(), um.data(), vm.data(), u_periodic, false,
                                        u_periodic, false, rational, rational ? 4 : 3, '+', DS_temporary);
}

// The flat parallelogram S(u, v) = (u + v/2, v, 0) over [0, 1] x [0, 1],
// normal +z: beyond its v = 1 edge the nearest edge point is not the one
// with the parameters of the foot on the extension.
B_SURFACE_s* skew_patch()
{
    return b_surface(1, 1, 2, 2, {0, 0, 0, 0.5, 1, 0, 1, 0, 0, 1.5, 1, 0}, {0, 1}, {2, 2}, {0, 1}, {2, 2}, false,
                     false);
}

// A surface of revolution about the z axis, u round the axis as in the
// cylinder above, v along a rational quadratic profile of three (radius,
// height, weight) points; a profile starting on the axis collapses the
// v = 0 side to a point.
B_SURFACE_s* bspline_revolution(const double (&profile)[3][3])
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},  {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> vertices;
    for (const auto& c : circle)
        for (const auto& q : profile) {
            const double weight = c[2] * q[2];
            vertices.push_back(c[0] * q[0] * weight);
            vertices.push_back(c[1] * q[0] * weight);
            vertices.push_back(q[1] * weight);
            vertices.push_back(weight);
        }
    return b_surface(2, 2, 9, 3, vertices, {0, 1, 2, 3, 4}, {3, 2, 2, 2, 3}, {0, 1}, {3, 3}, false, true);
}

// A cone of radius 1 at height 1, its apex (a singular point) at the origin.
B_SURFACE_s* bspline_cone() { return bspline_revolution({{0, 0, 1}, {0.5, 0.5, 1}, {1, 1, 1}}); }

// The upper half of the unit sphere, its pole (smooth) at v = 0.
B_SURFACE_s* bspline_dome() { return bspline_revolution({{0, 1, 1}, {1, 1, std::sqrt(0.5)}, {1, 0, 1}}); }

// A near-cylinder of radius 3 periodic in u (bicubic over 8 uniform spans,
// its first three rows repeated at the end), v clamped over [0, 4].
B_SURFACE_s* periodic_tube()
{
    const int nu = 11, nv = 7;
    std::vector<double> vertices;
    for (int a = 0; a < nu; ++a)
        for (int c = 0; c < nv; ++c) {
            const double angle = 2.0 * std::numbers::pi * (a % 8) / 8;
            vertices.push_back(3 * std::cos(angle));
            vertices.push_back(3 * std::sin(angle));
            vertices.push_back(c);
        }
    std::vector<double> uk;
    std::vector<int> um;
    for (int i = 0; i <= 14; ++i) {
        uk.push_back(i);
        um.push_back(1);
    }
    return b_surface(3, 3, nu, nv, vertices, uk, um, {0, 1, 2, 3, 4}, {4, 1, 1, 1, 4}, true, false);
}

}  // namespace

TEST_F(Evaluation, FieldAtAKnownFootMatchesTheClosedFormCylinder)
{
    const double r = 2.0, h = 3.0;
    B_SURFACE_s* b = bspline_cylinder(r, h);
    CYLINDER_s* exact = GDS_create_cylinder({0, 0, 0}, ez, r, '+', DS_temporary, ex);
    const struct {
        double u, v, d;
    } cases[] = {{0.3, 0.2, 0.3}, {1.5, 0.7, -0.4}, {2.9, 0.5, 1.7}, {3.6, 0.1, -1.2}};
    for (const auto& c : cases) {
        svec foot{};
        ASSERT_EQ(QSU_svec_at_parms(&foot, nullptr, 0, 0, c.u, c.v, as_node(b), false, false), 0);
        const vector p = foot.pvec + c.d * radial(foot.pvec);
        double expected_d = 0, expected_h[9];
        vector expected_g{};
        ASSERT_EQ(QSU__cylinder_distance(&expected_d, &expected_g, expected_h, as_node(exact), p, 2), 2);

        for (const char sense : {'+', '-'}) {
            b->sense = sense;
            const double sign = sense == '+' ? 1.0 : -1.0;
            double d = 0, hessian[9];
            vector g{};
            svec query{as_node(b), p, c.u, c.v};
            ASSERT_EQ(QSU_para_svec_dist(&d, &g, hessian, &query, 2), 2) << c.u << " sense " << sense;
            EXPECT_NEAR(d, sign * expected_d, 1e-9) << c.u;
            EXPECT_LT(gap(g, sign * expected_g), 1e-9) << c.u;
            for (int k = 0; k < 9; ++k) EXPECT_NEAR(hessian[k], sign * expected_h[k], 1e-9) << c.u << " entry " << k;

            // Order 1 leaves the Hessian storage alone (it may be null).
            ASSERT_EQ(QSU_para_svec_dist(&d, &g, nullptr, &query, 1), 1);
            EXPECT_NEAR(d, sign * expected_d, 1e-9);
        }
        b->sense = '+';
    }

    // A null point stands for the foot itself.
    double d = 1, hessian[9];
    vector g{};
    svec at_foot{as_node(b), null_vector, 1.2, 0.4};
    ASSERT_EQ(QSU_para_svec_dist(&d, &g, hessian, &at_foot, 2), 2);
    EXPECT_EQ(d, 0.0);
    svec foot{};
    ASSERT_EQ(QSU_svec_at_parms(&foot, nullptr, 0, 0, 1.2, 0.4, as_node(b), false, false), 0);
    EXPECT_EQ(at_foot.pvec, foot.pvec);
    EXPECT_LT(gap(g, radial(foot.pvec)), 1e-12);
}

TEST_F(Evaluation, FieldPutsTheCallersPrecisionBack)
{
    B_SURFACE_s* b = bspline_cylinder(1.0, 1.0);
    RES_linear_scope coarse(1e-5);
    double d = 0;
    vector g{};
    svec query{as_node(b), {2, 0, 0.5}, 0.0, 0.5};
    ASSERT_EQ(QSU_para_svec_dist(&d, &g, nullptr, &query, 1), 1);
    EXPECT_EQ(RES_linear(), 1e-5);
    // The relaxing enquiry puts it back too, whether it returns or unwinds.
    raised_by([&] {
        double hessian[9];
        QSU__parametric_distance(&d, &g, hessian, as_node(b), {2, 0, 0.5}, 2, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE);
    });
    EXPECT_EQ(RES_linear(), 1e-5);
}

TEST_F(Evaluation, PointBeyondAnEdgeIsMeasuredFromTheEdge)
{
    // Beyond the v = 1 edge of a cylinder of height 1: the foot is held on
    // the edge (not on the surface's linear extension, 0.5 away), the field
    // is Euclidean and grad v is 0.
    B_SURFACE_s* b = bspline_cylinder(1.0, 1.0);
    const vector p{1.5, 0, 1.5};
    double d = 0, hessian[9];
    vector g{};
    int result = -1;
    const std::string raised = raised_by([&] {
        result = QSU__parametric_distance(&d, &g, hessian, as_node(b), p, 2, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE);
    });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class ", 0) != 0) << "the call failed in " << raised;
    ASSERT_TRUE(raised.empty()) << raised;
    ASSERT_EQ(result, 2);
    const vector edge{1, 0, 1};
    EXPECT_NEAR(d, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(d, gap(p, edge), 1e-9);
    EXPECT_LT(gap(g, (1.0 / d) * (p - edge)), 1e-9);
    // Moving P along the axis only moves the foot's u ... which is not at all:
    // the Hessian times the axis direction is (I - g g^T) e_z / d.
    const double expected_z[3] = {-g.x * g.z / d, -g.y * g.z / d, (1 - g.z * g.z) / d};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hessian[3 * i + 2], expected_z[i], 1e-9);

    // The dispatcher answers the same, with the surface's sense.
    char exact = 0;
    double through = 0;
    ASSERT_EQ(QSU_distance(&exact, &through, &g, nullptr, as_node(b), p, 1, NULL_DOUBLE), 1);
    EXPECT_NEAR(through, d, 1e-9);
}

TEST_F(Evaluation, PointsAroundABoundedSurfaceAreMeasuredWithinItsNaturalBox)
{
    B_SURFACE_s* skew = skew_patch();
    B_SURFACE_s* cone = bspline_cone();
    B_SURFACE_s* dome = bspline_dome();
    B_SURFACE_s* tube = periodic_tube();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(tube));
    ASSERT_EQ(space.u_start, QSU_periodic);
    // A foot on the tube just past the end of its natural u interval, which
    // is the same point as one just inside its start: no edge there.
    const double past_seam = space.u.high + 0.05;
    svec tube_foot{};
    vector tube_d[3];
    ASSERT_EQ(QSU_svec_at_parms(&tube_foot, tube_d, 1, 1, past_seam, 1.5, as_node(tube), true, false), 0);
    const vector tube_normal = MAT_normalise(cross(tube_d[1], tube_d[2]));

    const vector apex{0, 0, 0};
    const struct {
        const char* what;
        B_SURFACE_s* surface;
        vector p;
        double u_hint, v_hint;
        int result;    // for order 2
        vector foot;   // the foot the field measures from
        double d;      // signed distance
        bool corner;   // the foot is held in both directions
    } cases[] = {
        {"over the face", skew, {0.9, 0.5, 0.7}, NULL_DOUBLE, NULL_DOUBLE, 2, {0.9, 0.5, 0}, 0.7, false},
        // The foot on the extension is at (0.2, 2); the nearest edge point is
        // at u = 0.7, not at the clamped u = 0.2.
        {"beyond an edge, above", skew, {1.2, 2, 1}, NULL_DOUBLE, NULL_DOUBLE, 2, {1.2, 1, 0}, std::sqrt(2.0), false},
        {"beyond an edge, below", skew, {1.2, 2, -1}, NULL_DOUBLE, NULL_DOUBLE, 2, {1.2, 1, 0}, -std::sqrt(2.0),
         false},
        {"beyond a corner", skew, {2.5, 2, 1}, NULL_DOUBLE, NULL_DOUBLE, 2, {1.5, 1, 0}, std::sqrt(3.0), true},
        {"beyond a corner, from a hint", skew, {2.5, 2, 1}, 0.5, 0.5, 2, {1.5, 1, 0}, std::sqrt(3.0), true},
        // Beyond a collapsed side the foot stays on it. At the dome's pole the
        // surface is smooth: the distance is Euclidean, signed by the natural
        // normal (inwards here), with a gradient and no Hessian. The cone's
        // apex is a singular point: the distance alone, signed by the pseudo
        // normal.
        {"beyond a degenerate end (a pole)", dome, {0, 0, 1.5}, NULL_DOUBLE, NULL_DOUBLE, 1, {0, 0, 1}, -0.5, false},
        {"beyond a degenerate end (an apex)", cone, {0.2, 0, -1}, NULL_DOUBLE, NULL_DOUBLE, 0, apex, std::sqrt(1.04),
         false},
        {"beyond the end of a periodic direction", tube, tube_foot.pvec + 0.4 * tube_normal, past_seam, 1.5, 2,
         tube_foot.pvec, 0.4, false},
    };
    for (const auto& c : cases) {
        double d = 0, hessian[9];
        vector g{};
        int result = -1;
        const std::string raised = raised_by([&] {
            result = QSU__parametric_distance(&d, &g, hessian, as_node(c.surface), c.p, 2, NULL_DOUBLE, c.u_hint,
                                              c.v_hint);
        });
        ASSERT_TRUE(raised.empty()) << c.what << ": " << raised;
        ASSERT_EQ(result, c.result) << c.what;
        EXPECT_NEAR(d, c.d, 1e-9) << c.what;
        EXPECT_NEAR(std::fabs(d), gap(c.p, c.foot), 1e-9) << c.what;
        if (c.result > 0) {
            EXPECT_LT(gap(g, (1.0 / d) * (c.p - c.foot)), 1e-9) << c.what;
        }
        if (c.corner) {
            // Held in both directions: the Hessian is (I - g g^T) / d.
            const double ga[3] = {g.x, g.y, g.z};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(hessian[3 * i + j], ((i == j ? 1.0 : 0.0) - ga[i] * ga[j]) / d, 1e-9)
                        << c.what << " entry " << 3 * i + j;
        }
    }
}

TEST_F(Evaluation, IntersectionTangentAndCurvature)
{
    const double r = 2.0;
    PLANE_s* floor = GDS_create_plane({0, 0, 0.5}, ez, DS_temporary, ex);
    PLANE_s* wall = GDS_create_plane({0, 0, 0}, ex, DS_temporary, ey);
    CYLINDER_s* cylinder = GDS_create_cylinder({0, 0, 0}, ez, r, '+', DS_temporary, ex);
    B_SURFACE_s* bcyl = bspline_cylinder(r, 1.0);
    PLANE_s* touching = GDS_create_plane({r, 0, 0}, ex, DS_temporary, ey);

    // Two perpendicular planes: a straight line along ez x ex = ey.
    {
        svec a{as_node(floor), {0, 3, 0.5}, NULL_DOUBLE, NULL_DOUBLE};
        svec b{as_node(wall), {0, 3, 0.5}, NULL_DOUBLE, NULL_DOUBLE};
        vector t{}, k{};
        ASSERT_EQ(QSU_intersection_derivs(&t, &k, &a, &b, 2), 0);
        EXPECT_LT(gap(t, ey), 1e-14);
        EXPECT_LT(std::sqrt(dot(k, k)), 1e-14);
    }
    // A plane across a cylinder, closed form and B-spline: a circle of
    // radius r, curvature 1/r towards the axis; swapping the two reverses
    // the tangent and keeps the curvature.
    const vector p{r, 0, 0.5};
    svec on_floor{as_node(floor), p, NULL_DOUBLE, NULL_DOUBLE};
    svec on_cylinder{as_node(cylinder), p, NULL_DOUBLE, NULL_DOUBLE};
    svec on_bcyl{as_node(bcyl), p, 0.0, 0.5};
    for (svec* other : {&on_cylinder, &on_bcyl}) {
        vector t{}, k{};
        ASSERT_EQ(QSU_intersection_derivs(&t, &k, &on_floor, other, 2), 0);
        EXPECT_LT(gap(t, ey), 1e-12);
        EXPECT_LT(gap(k, (-1.0 / r) * ex), 1e-9);
        vector t2{}, k2{};
        ASSERT_EQ(QSU_intersection_derivs(&t2, &k2, other, &on_floor, 2), 0);
        EXPECT_LT(gap(t2, -t), 1e-12);
        EXPECT_LT(gap(k2, k), 1e-9);
        // Order 1 leaves the curvature output alone.
        vector untouched{7, 7, 7};
        ASSERT_EQ(QSU_intersection_derivs(&t2, &untouched, other, &on_floor, 1), 0);
        EXPECT_EQ(untouched, (vector{7, 7, 7}));
    }
    // A plane touching the cylinder along a line: the normals are parallel.
    {
        svec a{as_node(touching), {r, 0, 0.3}, NULL_DOUBLE, NULL_DOUBLE};
        svec b{as_node(cylinder), {r, 0, 0.3}, NULL_DOUBLE, NULL_DOUBLE};
        vector t{}, k{};
        EXPECT_EQ(QSU_intersection_derivs(&t, &k, &a, &b, 2), 1);
        EXPECT_TRUE(vector_is_null(t));
        EXPECT_TRUE(vector_is_null(k));
    }
    // Two svecs that are not one point: a failure, not a degeneracy.
    {
        svec a{as_node(floor), {0, 3, 0.5}, NULL_DOUBLE, NULL_DOUBLE};
        svec b{as_node(wall), {0, 3, 1.5}, NULL_DOUBLE, NULL_DOUBLE};
        vector t{};
        EXPECT_EQ(QSU_intersection_derivs(&t, nullptr, &a, &b, 1), 2);
        EXPECT_TRUE(vector_is_null(t));
    }
}
