// Surface normals: closed forms of the analytic kinds with both senses,
// offsets, singular points (cone apex, torus axis, the Taylor rule), the
// B-surface cross product and the evaluation with normal for facet
// vertices, including scratch matrices taken from work memory.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/maths/qsu.h"
#include "tests/kernel/maths/report_capture.h"

#include <array>
#include <utility>
#include <vector>

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// Bicubic over u knots 0, 1, 2.5, 3 and v knots 0, 0.5, 1 on a wavy net.
B_SURFACE_s* bicubic()
{
    std::vector<double> vertices;
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 5; ++b) {
            vertices.push_back(a + 0.2 * std::sin(b));
            vertices.push_back(b + 0.3 * std::cos(a));
            vertices.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    const double uk[] = {0, 1, 2.5, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 2, 4}, vm[] = {4, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 7, 5, vertices.data(), 4, 3, uk, vk, um, vm, false, false, false,
                                        false, false, 3, '+', DS_temporary);
}

vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

}  // namespace

TEST_F(Evaluation, AnalyticNormalsMatchTheirClosedForms)
{
    PLANE_s* plane_up = GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex);
    PLANE_s* plane_down = GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex);
    plane_down->sense = '-';
    CYLINDER_s* cylinder = GDS_create_cylinder({1, 1, 0}, ez, 2.0, '+', DS_temporary, ex);
    CYLINDER_s* hole = GDS_create_cylinder({1, 1, 0}, ez, 2.0, '-', DS_temporary, ex);
    SPHERE_s* sphere = GDS_create_sphere({0, 0, 0}, 3.0, '+', DS_temporary, ez, ex);
    TORUS_s* torus = GDS_create_torus({0, 0, 0}, ez, 5.0, 1.0, '+', DS_temporary, ex);
    PLANE_s* base = GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex);
    OFFSET_SURF_s* offset = GDS_create_offset_surf(as_node(base), 0.5, '-', DS_temporary);
    OFFSET_SURF_s* inset = GDS_create_offset_surf(as_node(base), -0.5, '+', DS_temporary);

    const double s = std::sqrt(0.5);
    struct {
        const char* name;
        node* surface;
        vector p;
        double u, v;
        bool oriented;
        vector expected;
    } cases[] = {
        {"plane, oriented", as_node(plane_up), {3, 4, 1}, NULL_DOUBLE, NULL_DOUBLE, true, ez},
        {"plane, natural", as_node(plane_up), {3, 4, 1}, NULL_DOUBLE, NULL_DOUBLE, false, ez},
        {"reversed plane, oriented", as_node(plane_down), {3, 4, 1}, NULL_DOUBLE, NULL_DOUBLE, true, -ez},
        {"reversed plane, natural", as_node(plane_down), {3, 4, 1}, NULL_DOUBLE, NULL_DOUBLE, false, ez},
        {"cylinder away from its axis", as_node(cylinder), {1 + 2 * s, 1 + 2 * s, 7}, NULL_DOUBLE, NULL_DOUBLE,
         true, {s, s, 0}},
        {"reversed cylinder points at the axis", as_node(hole), {3, 1, -2}, NULL_DOUBLE, NULL_DOUBLE, true, -ex},
        {"reversed cylinder, natural", as_node(hole), {3, 1, -2}, NULL_DOUBLE, NULL_DOUBLE, false, ex},
        {"sphere", as_node(sphere), {0, 3 * s, -3 * s}, NULL_DOUBLE, NULL_DOUBLE, true, {0, s, -s}},
        {"torus outer equator", as_node(torus), {0, 6, 0}, NULL_DOUBLE, NULL_DOUBLE, true, ey},
        {"torus top of the tube", as_node(torus), {-5, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, true, ez},
        {"offset of a plane, its own sense ignored", as_node(offset), {2, 3, 0.5}, 2, 3, true, ez},
        {"negative offset of a plane", as_node(inset), {2, 3, -0.5}, 2, 3, true, ez},
    };
    for (const auto& c : cases) {
        vector n{};
        svec at{c.surface, c.p, c.u, c.v};
        ASSERT_EQ(QSU_normal(&n, &at, c.oriented), 0) << c.name;
        EXPECT_LT(gap(n, c.expected), 1e-14) << c.name;
    }
}

TEST_F(Evaluation, ConeApexIsSingularWithTheGeneratorNormalWhenParametersAreKnown)
{
    const double half = 0.5;  // half-angle in radians
    CONE_s* cone = GDS_create_cone({0, 0, 0}, ez, 1.0, std::sin(half), std::cos(half), '+', DS_temporary, ex);
    const double apex_v = -std::cos(half) / std::sin(half);
    const vector apex{0, 0, apex_v};

    vector n{};
    svec with_parms{as_node(cone), apex, 0.0, apex_v};
    EXPECT_EQ(QSU_normal(&n, &with_parms, true), 1);
    // Along the generator through u = 0: cos(a) x - sin(a) axis.
    EXPECT_LT(gap(n, vector{std::cos(half), 0, -std::sin(half)}), 1e-12);

    svec bare{as_node(cone), apex, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_normal(&n, &bare, true), 1);
    EXPECT_TRUE(vector_is_null(n));

    // Away from the apex the closed form holds (and agrees with the rule).
    svec regular{as_node(cone), {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_normal(&n, &regular, true), 0);
    EXPECT_LT(gap(n, vector{std::cos(half), 0, -std::sin(half)}), 1e-14);
}

TEST_F(Evaluation, TorusAxisPointAndUnknownKindsAreNotNormals)
{
    // A lemon torus (minor radius above major) passes through its axis.
    TORUS_s* lemon = GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex);
    vector n{};
    svec pole{as_node(lemon), {0, 0, std::sqrt(3.0)}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_normal(&n, &pole, true), 1);
    EXPECT_TRUE(vector_is_null(n));

    LINE_s* spine = GDS_create_line({0, 0, 0}, ez, DS_temporary);
    PIPE_s* pipe = GDS_create_pipe(as_node(spine), 1.0, '+', DS_temporary);
    report_capture reports;
    svec on_pipe{as_node(pipe), {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_normal(&n, &on_pipe, true), 2);
    EXPECT_TRUE(vector_is_null(n));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "QSU_normal has received an unknown surface type $node");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

TEST_F(Evaluation, BSurfaceNormalIsTheUnitCrossProductOfItsDerivatives)
{
    B_SURFACE_s* s = bicubic();
    const double parms[][2] = {{0.3, 0.2}, {1.7, 0.5}, {2.9, 0.95}};
    for (const auto& p : parms) {
        vector d[4];
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, p[0], p[1], as_node(s), false, false), 0);
        const vector expected = unit(cross(d[1], d[2]));

        vector n{};
        svec query{as_node(s), at.pvec, p[0], p[1]};
        ASSERT_EQ(QSU_normal(&n, &query, true), 0);
        EXPECT_LT(gap(n, expected), 1e-13) << p[0] << ", " << p[1];

        // A reversed surface: oriented flips, natural does not.
        s->sense = '-';
        ASSERT_EQ(QSU_normal(&n, &query, true), 0);
        EXPECT_LT(gap(n, -expected), 1e-13);
        ASSERT_EQ(QSU_normal(&n, &query, false), 0);
        EXPECT_LT(gap(n, expected), 1e-13);
        s->sense = '+';
    }
}

TEST_F(Evaluation, NormalDerivativesFillTheCallersMatrixOfAnyShape)
{
    B_SURFACE_s* s = bicubic();
    const double u = 1.3, v = 0.4;
    vector reference[40];
    svec ignored{};
    ASSERT_EQ(QSU_svec_at_parms(&ignored, reference, 9, 1, u, v, as_node(s), false, false), 0);
    const vector expected_normal = unit(cross(reference[1], reference[10 + 0]));

    struct {
        const char* name;
        int n_u, n_v;
    } shapes[] = {{"point only", 0, 0}, {"first u derivative", 1, 0}, {"v derivatives", 0, 3},
                  {"nine u derivatives in work memory", 9, 0}, {"square matrix", 2, 2}};
    for (const auto& shape : shapes) {
        const int count = (shape.n_u + 1) * (shape.n_v + 1);
        std::vector<vector> m(count + 1, vector{7, 7, 7});  // one guard entry past the end
        int evaluated = -1, normal_result = -1;
        vector n{};
        svec out{};
        ASSERT_TRUE(QSU_normal_derivatives(&evaluated, &out, m.data(), &normal_result, &n, shape.n_u, shape.n_v,
                                           u, v, as_node(s), false, false))
            << shape.name;
        EXPECT_EQ(evaluated, 0) << shape.name;
        EXPECT_EQ(normal_result, 0) << shape.name;
        EXPECT_LT(gap(n, expected_normal), 1e-13) << shape.name;
        EXPECT_EQ(out.pvec, reference[0]) << shape.name;
        EXPECT_EQ(m[count], (vector{7, 7, 7})) << shape.name << ": wrote past the caller's matrix";
        EXPECT_LT(gap(m[0], reference[0]), 1e-13) << shape.name;
        if (shape.n_v == 0) {
            for (int i = 1; i <= shape.n_u; ++i)
                EXPECT_LT(gap(m[i], reference[i]), 1e-9) << shape.name << " entry " << i;
        }
        if (shape.n_u == 0 && shape.n_v > 0) {
            EXPECT_LT(gap(m[1], reference[10]), 1e-12) << shape.name;
        }
    }

    // No matrix at all still gives the point and normal.
    int evaluated = -1, normal_result = -1;
    vector n{};
    svec out{};
    EXPECT_TRUE(QSU_normal_derivatives(&evaluated, &out, nullptr, &normal_result, &n, 0, 0, u, v, as_node(s), false,
                                       false));
    EXPECT_EQ(normal_result, 0);
    EXPECT_LT(gap(n, expected_normal), 1e-13);
}

TEST_F(Evaluation, ConvertDerivsRefusesTwoNonZeroOrders)
{
    vector source[4] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    vector destination[4] = {};
    report_capture reports;
    EXPECT_FALSE(convert_derivs(destination, 1, 1, source, 1, 1, 0, false));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "neither u_derivatives $d nor v_derivatives $d zero");

    // v derivatives come from the first column of rows two vectors wide.
    EXPECT_TRUE(convert_derivs(destination, 0, 1, source, 1, 1, 0, false));
    EXPECT_EQ(destination[1], source[2]);
    // An evaluation that gave the point alone copies the point alone.
    destination[1] = vector{9, 9, 9};
    EXPECT_TRUE(convert_derivs(destination, 1, 0, source, 1, 1, 3, false));
    EXPECT_EQ(destination[1], (vector{9, 9, 9}));
}

TEST_F(Evaluation, SingularNormalTakesTheFirstNonVanishingTermAndItsSide)
{
    // A B-surface whose whole u = 0 side collapses to one point: a cone-like
    // degree-1 in u sheet over a quarter circle of control points.
    const double vertices[] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  // u = 0 row: the apex
                               1, 0, 1, 1, 1, 1, 0, 1, 1};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {2, 2}, vm[] = {3, 3};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(1, 2, 2, 3, vertices, 2, 2, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_temporary);
    // The regular normal at u = 0.5 sets the side the singular one must agree with.
    vector d[4];
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 0.5, 0.5, as_node(s), false, false), 0);
    const vector regular = unit(cross(d[1], d[2]));

    vector n{};
    svec apex{as_node(s), {0, 0, 0}, 0.0, 0.5};
    ASSERT_TRUE(singular_normal(&n, &apex, false, false, 3));
    // P_v vanishes at u = 0; the first term in u is P_u x P_uv, along the
    // regular normal of the generator through v.
    EXPECT_GT(dot(n, regular), 0.9);
    EXPECT_NEAR(dot(n, n), 1.0, 1e-14);

    // Both first derivatives forced to vanish: reported, no normal.
    report_capture reports;
    EXPECT_FALSE(singular_normal(&n, &apex, true, true, 3));
    EXPECT_TRUE(vector_is_null(n));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, " Both first derivs are zero at surface  singularity");
}

TEST_F(Evaluation, OffsetNormalIsReversedBeyondADegenerateEnd)
{
    // The u = 0 side of the underlying sheet collapses to a point.
    const double vertices[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {2, 2}, vm[] = {3, 3};
    B_SURFACE_s* s = GDS_create_b_surface_of_data(1, 2, 2, 3, vertices, 2, 2, uk, vk, um, vm, false, false, false,
                                                  false, false, 3, '+', DS_temporary);
    OFFSET_SURF_s* offset = GDS_create_offset_surf(as_node(s), 0.5, '+', DS_temporary);
    struct {
        const char* name;
        double u;
        double sign;
    } cases[] = {{"inside the range", 0.5, 1.0}, {"just beyond the end, within tolerance", -1e-13, 1.0},
                 {"beyond the degenerate end", -0.1, -1.0}};
    for (const auto& c : cases) {
        svec under{};
        ASSERT_EQ(QSU_svec_at_parms(&under, nullptr, 0, 0, c.u, 0.5, as_node(s), false, false), 0) << c.name;
        svec at{as_node(offset), under.pvec + 0.5 * ez, c.u, 0.5};
        vector n{};
        ASSERT_EQ(QSU_normal(&n, &at, true), 0) << c.name;
        EXPECT_LT(gap(n, c.sign * ez), 1e-14) << c.name;
    }
}

TEST_F(Evaluation, CollapsedBSurfacePointReadsItsCachedDegeneracy)
{
    // The u = 0 side collapses to the origin.
    const double vertices[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {2, 2}, vm[] = {3, 3};
    auto sheet = [&] {
        return GDS_create_b_surface_of_data(1, 2, 2, 3, vertices, 2, 2, uk, vk, um, vm, false, false, false, false,
                                            false, 3, '+', DS_temporary);
    };
    const vector stored = unit(vector{-1, -1, 1});

    // A point degeneracy with a stored normal: that normal, oriented.
    B_SURFACE_s* pole = sheet();
    QSU_b_surf_add_degeneracy(pole, {0, 0, 0}, stored, {0, 0}, {0, 1}, 1);
    vector n{};
    svec at_pole{as_node(pole), {0, 0, 0}, 0.0, 0.5};
    EXPECT_EQ(QSU_normal(&n, &at_pole, true), 1);
    EXPECT_EQ(n, stored);
    pole->sense = '-';
    EXPECT_EQ(QSU_normal(&n, &at_pole, true), 1);
    EXPECT_EQ(n, -stored);

    // A collapsed side without a normal: the line flags steer the rule.
    B_SURFACE_s* side = sheet();
    QSU_b_surf_add_degeneracy(side, {0, 0, 0}, null_vector, {0, 0}, {0, 1}, 3);
    vector d[4];
    svec reference{};
    ASSERT_EQ(QSU_svec_at_parms(&reference, d, 1, 1, 0.5, 0.5, as_node(side), false, false), 0);
    svec at_side{as_node(side), {0, 0, 0}, 0.0, 0.5};
    EXPECT_EQ(QSU_normal(&n, &at_side, true), 1);
    EXPECT_GT(dot(n, unit(cross(d[1], d[2]))), 0.9);
}

// An offset's second derivatives need the third of the surface under it,
// which the elementary evaluators leave null; on a plane, cylinder or cone
// they are given, so a curve fitted on such an offset can be relaxed.
// Before, the offset answered its point alone (status 3) at order 2.
TEST_F(Evaluation, OffsetsOfPlanesCylindersAndConesGiveSecondDerivatives)
{
    PLANE_s* plane = GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex);
    CYLINDER_s* cylinder = GDS_create_cylinder({1, 1, 0}, ez, 2.0, '+', DS_temporary, ex);
    CONE_s* cone = GDS_create_cone({0, 0, 0}, ez, 2.0, 0.6, 0.8, '+', DS_temporary, ex);
    const struct {
        const char* name;
        node* base;
        double offset;
    } cases[] = {{"plane", as_node(plane), 0.5},
                 {"cylinder", as_node(cylinder), 0.01},
                 {"cylinder, inwards", as_node(cylinder), -0.5},
                 {"cone", as_node(cone), 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OFFSET_SURF_s* offset = GDS_create_offset_surf(c.base, c.offset, '+', DS_temporary);
        const double u = 0.7, v = 0.4, h = 1e-5;
        svec at{};
        vector d[6];
        ASSERT_EQ(QSU_svec_at_parms(&at, d, 2, 2, u, v, as_node(offset), true, false), 0);
        // Second derivatives against central differences of the first.
        const auto first = [&](double uu, double vv) {
            svec s{};
            vector e[3];
            EXPECT_EQ(QSU_svec_at_parms(&s, e, 1, 1, uu, vv, as_node(offset), true, false), 0);
            return std::array<vector, 2>{e[1], e[2]};
        };
        const auto up = first(u + h, v), un = first(u - h, v), vp = first(u, v + h), vn = first(u, v - h);
        const vector suu = (1 / (2 * h)) * (up[0] - un[0]);
        const vector suv = (1 / (2 * h)) * (vp[0] - vn[0]);
        const vector svv = (1 / (2 * h)) * (vp[1] - vn[1]);
        // Triangular order 2: S, Su, Suu, Sv, Suv, Svv.
        for (const auto& [got, want] : {std::pair{d[2], suu}, std::pair{d[4], suv}, std::pair{d[5], svv}})
            EXPECT_LT(std::sqrt(dot(got - want, got - want)), 1e-6) << got.x << " " << got.y << " " << got.z;
    }
}
