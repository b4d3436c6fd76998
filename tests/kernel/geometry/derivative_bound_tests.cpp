// Derivative and normal bounds over parameter boxes: every bound checked
// against a dense grid of evaluations of the surface over its box, the cone
// arithmetic on the cases where a careless enclosure misses directions, and
// the closed-form answers of the normal boxes and the tangency test.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

vector unit(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

bool has_direction(const direction_cone& c) { return !vector_is_null(c.axis) && c.cosine != NULL_DOUBLE; }

B_SURFACE_s* b_surface(int u_degree, int v_degree, int nu, int nv, const std::vector<double>& vertices,
                       const std::vector<double>& uk, const std::vector<int>& um, const std::vector<double>& vk,
                       const std::vector<int>& vm, bool u_periodic = false, bool rational = false)
{
    return GDS_create_b_surface_of_data(u_degree, v_degree, nu, nv, vertices.data(), int(uk.size()), int(vk.size()),
                                        uk.data(), vk.data(), um.data(), vm.data(), u_periodic, false, u_periodic,
                                        false, rational, rational ? 4 : 3, '+', DS_temporary);
}

// A clamped bicubic of n x n spans over [0, n] with a wavy net.
B_SURFACE_s* bicubic_spans(int n)
{
    std::vector<double> knots, net;
    std::vector<int> mults;
    for (int i = 0; i <= n; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n ? 4 : 1);
    }
    for (int a = 0; a < n + 3; ++a)
        for (int b = 0; b < n + 3; ++b) {
            net.push_back(a + 0.2 * std::sin(b));
            net.push_back(b + 0.3 * std::cos(a));
            net.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return b_surface(3, 3, n + 3, n + 3, net, knots, mults, knots, mults);
}

// The rational quarter of a cylinder of radius 2: u in [0, 1] round the
// axis, v in [0, 1] up it.
B_SURFACE_s* quarter_cylinder()
{
    const double w = std::sqrt(0.5);
    const double arc[3][3] = {{2, 0, 1}, {2, 2, w}, {0, 2, 1}};
    std::vector<double> net;
    for (const auto& c : arc)
        for (double z : {0.0, 3.0}) net.insert(net.end(), {c[0] * c[2], c[1] * c[2], z * c[2], c[2]});
    return b_surface(2, 1, 3, 2, net, {0, 1}, {3, 3}, {0, 1}, {2, 2}, false, true);
}

// A u-periodic bicubic over 8 uniform spans, its first three rows
// repeated at the end; v clamped over 4 spans.
B_SURFACE_s* periodic_bicubic()
{
    const int nu = 11, nv = 7;
    std::vector<double> net;
    for (int a = 0; a < nu; ++a)
        for (int c = 0; c < nv; ++c) {
            const double angle = two_pi * (a % 8) / 8;
            net.insert(net.end(), {3 * std::cos(angle) + 0.1 * c, 3 * std::sin(angle), c + 0.3 * std::sin(angle)});
        }
    std::vector<double> uk;
    std::vector<int> um;
    for (int i = 0; i <= 14; ++i) {
        uk.push_back(i);
        um.push_back(1);
    }
    return b_surface(3, 3, nu, nv, net, uk, um, {0, 1, 2, 3, 4}, {4, 1, 1, 1, 4}, true);
}

// P_u and P_v at (u, v), false when the evaluation failed.
bool first_derivatives(vector* pu, vector* pv, node* s, double u, double v)
{
    svec at{};
    vector d[4];
    if (QSU_svec_at_parms(&at, d, 1, 1, u, v, s, false, false) > 2) return false;
    *pu = d[1];
    *pv = d[2];
    return true;
}

bool saw(const report_capture& reports, const std::string& format)
{
    for (const auto& r : reports.all())
        if (r.format == format) return true;
    return false;
}

char sense_of(node* s) { return reinterpret_cast<PLANE_s*>(s)->sense; }

std::string where(const std::string& what, double u, double v)
{
    return what + " at (" + std::to_string(u) + ", " + std::to_string(v) + ")";
}

// Bounds both first derivatives and the normal over the box, and checks
// each on an 11 x 11 grid of evaluations.
void expect_bounds_hold(node* s, interval u, interval v, int knot_span, const std::string& what)
{
    interval mag[2]{};
    direction_cone cone[2]{};
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(QSU_reg_derivative_bound(&mag[k], &cone[k], nullptr, s, k == 0 ? 1 : 0, k == 0 ? 0 : 1, u, v,
                                           knot_span),
                  0)
            << what << (k == 0 ? " P_u" : " P_v");
    box normals{};
    const int normal_status = QSU_reg_normal_bound(&normals, nullptr, s, u, v, knot_span);
    ASSERT_EQ(normal_status, 0) << what << " normal bound";
    const int n = 10;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double a = u.low + (u.high - u.low) * i / n, b = v.low + (v.high - v.low) * j / n;
            vector d[2]{};
            ASSERT_TRUE(first_derivatives(&d[0], &d[1], s, a, b)) << where(what, a, b);
            for (int k = 0; k < 2; ++k) {
                const double len = std::sqrt(dot(d[k], d[k]));
                const std::string name = where(what + (k == 0 ? " P_u" : " P_v"), a, b);
                if (!interval_is_null(mag[k])) {
                    const double tol = 1e-9 * std::max(1.0, mag[k].high);
                    EXPECT_GE(len, mag[k].low - tol) << name;
                    EXPECT_LE(len, mag[k].high + tol) << name;
                }
                if (has_direction(cone[k]) && len > 1e-9) {
                    EXPECT_GE(dot(unit(d[k]), cone[k].axis), cone[k].cosine - 1e-12) << name;
                }
            }
            const vector c = cross(d[0], d[1]);
            if (std::sqrt(dot(c, c)) < 1e-9) continue;
            vector normal = unit(c);
            if (sense_of(s) == '-') normal = -1.0 * normal;
            const double t = 1e-9;
            EXPECT_TRUE(normal.x >= normals.x.low - t && normal.x <= normals.x.high + t &&
                        normal.y >= normals.y.low - t && normal.y <= normals.y.high + t &&
                        normal.z >= normals.z.low - t && normal.z <= normals.z.high + t)
                << where(what + " normal", a, b) << " (" << normal.x << ", " << normal.y << ", " << normal.z << ")";
        }
}

}  // namespace

// ---------------------------------------------------------------- bounds against evaluations

TEST_F(Evaluation, DerivativeAndNormalBoundsHoldOverBoxesOfEveryKind)
{
    node* plane = as_node(GDS_create_plane({1, 2, 3}, unit({0, 1, 1}), DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2, '+', DS_temporary, X));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 1, std::sin(0.4), std::cos(0.4), '+', DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere({1, 0, 0}, 3, '-', DS_temporary, Z, X));
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 5, 1.5, '+', DS_temporary, X));
    node* section = as_node(GDS_create_circle({0, 0, 0}, Z, 1.5, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(section, unit({0.2, 0, 1}), '+', DS_temporary));
    node* profile = as_node(GDS_create_line({2, 0, 0}, unit({0.6, 0, 0.8}), DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    node* arc_profile = as_node(GDS_create_circle({3, 0, 0}, Y, 1, DS_temporary, X));
    node* spun_no_x =
        as_node(GDS_create_spun_surf(arc_profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, null_vector, '+', DS_temporary));
    node* cylinder_offset = as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary));

    struct box_case {
        const char* name;
        node* surface;
        interval u, v;
    };
    const box_case cases[] = {
        {"plane", plane, {-3, 2}, {0, 4}},
        {"cylinder whole", cylinder, {0, two_pi}, {-1, 1}},
        {"cylinder small", cylinder, {1, 1.3}, {0, 0.2}},
        {"cylinder across the seam", cylinder, {5.5, 7}, {-1, 1}},
        {"cylinder offset", cylinder_offset, {0.5, 2}, {-1, 1}},
        {"cone small", cone, {0.2, 0.9}, {0.5, 2}},
        {"cone over more than pi", cone, {0, 4}, {0.5, 2}},
        {"cone across the seam", cone, {5.8, 6.8}, {1, 3}},
        {"sphere small", sphere, {0.3, 0.8}, {-0.4, 0.2}},
        {"sphere whole", sphere, {0, two_pi}, {-pi / 2, pi / 2}},
        {"sphere across the seam", sphere, {6, 7}, {0.1, 1.2}},
        {"torus small", torus, {1, 1.5}, {2, 2.6}},
        {"torus whole", torus, {0, two_pi}, {0, two_pi}},
        {"torus across the seam", torus, {6, 6.6}, {-0.3, 0.4}},
        {"swept circle", swept, {0.5, 2.5}, {-1, 2}},
        {"swept circle across the seam", swept, {5.5, 7}, {0, 1}},
        {"spun line", spun, {0, 2}, {0.3, 1.5}},
        {"spun line whole turn", spun, {0, 2}, {0, two_pi}},
        {"spun arc without x axis", spun_no_x, {0.3, 1.2}, {0.2, 1.0}},
    };
    for (const auto& c : cases) expect_bounds_hold(c.surface, c.u, c.v, 0, c.name);

    B_SURFACE_s* bicubic = bicubic_spans(3);
    node* bicubic_offset = as_node(GDS_create_offset_surf(as_node(bicubic), 0.2, '+', DS_temporary));
    B_SURFACE_s* quarter = quarter_cylinder();
    B_SURFACE_s* periodic = periodic_bicubic();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(periodic));
    const double H = space.u.high;
    const box_case b_cases[] = {
        {"bicubic whole", as_node(bicubic), {0, 3}, {0, 3}},
        {"bicubic small", as_node(bicubic), {1.2, 1.4}, {0.5, 0.7}},
        {"bicubic inside one span", as_node(bicubic), {1.1, 1.9}, {2.1, 2.8}},
        {"bicubic beyond u", as_node(bicubic), {3.2, 3.6}, {1, 1.4}},
        {"bicubic straddling u", as_node(bicubic), {2.5, 3.3}, {1, 2}},
        {"bicubic straddling both", as_node(bicubic), {-0.3, 0.5}, {2.5, 3.2}},
        {"bicubic offset", bicubic_offset, {1, 2}, {1, 2}},
        {"quarter cylinder whole", as_node(quarter), {0, 1}, {0, 1}},
        {"quarter cylinder small", as_node(quarter), {0.4, 0.5}, {0.2, 0.3}},
        {"periodic across the seam", as_node(periodic), {H - 1.5, H + 1.5}, {0.5, 3.5}},
    };
    for (int knot_span = 0; knot_span <= 1; ++knot_span)
        for (const auto& c : b_cases)
            expect_bounds_hold(c.surface, c.u, c.v, knot_span,
                               std::string(c.name) + (knot_span ? " (knot spans)" : " (extracted)"));
}

// ---------------------------------------------------------------- closed-form answers

TEST_F(Evaluation, DerivativeBoundsOfAnalyticKindsAnswerInClosedForm)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    interval mag{};
    direction_cone cone{};
    ASSERT_EQ(QSU_reg_derivative_bound(&mag, &cone, nullptr, plane, 1, 0, {0, 1}, {0, 1}, 0), 0);
    EXPECT_EQ(mag.low, 1.0);
    EXPECT_EQ(mag.high, 1.0);
    EXPECT_NEAR(dot(cone.axis, X), 1.0, 1e-15);
    EXPECT_EQ(cone.cosine, 1.0);
    ASSERT_EQ(QSU_reg_derivative_bound(&mag, &cone, nullptr, plane, 1, 1, {0, 1}, {0, 1}, 0), 0);
    EXPECT_EQ(mag.low, 0.0);
    EXPECT_EQ(mag.high, 0.0);
    EXPECT_TRUE(vector_is_null(cone.axis));
    EXPECT_EQ(cone.cosine, -1.0);

    // A u interval of width 0 on a cylinder wraps the seam: every direction.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X));
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &cone, nullptr, cylinder, 1, 0, {1, 1}, {0, 1}, 0), 0);
    EXPECT_NEAR(cone.cosine, -1.0, 1e-15);

    // A cone over more than half a turn: the generator cone for P_v.
    auto* c = GDS_create_cone({0, 0, 0}, Z, 1, std::sin(0.4), std::cos(0.4), '+', DS_temporary, X);
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &cone, nullptr, as_node(c), 0, 1, {0, 4}, {0, 1}, 0), 0);
    EXPECT_NEAR(dot(cone.axis, Z), 1.0, 1e-15);
    EXPECT_NEAR(cone.cosine, std::cos(0.4), 1e-15);

    // A sphere over half a turn or more: the P_v cone lies on the axis.
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2, '+', DS_temporary, Z, X));
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &cone, nullptr, sphere, 0, 1, {0, 4}, {-0.5, 0.5}, 0), 0);
    EXPECT_NEAR(std::fabs(dot(cone.axis, Z)), 1.0, 1e-12);

    // Orders the swept and spun kinds do not bound are refused.
    node* line = as_node(GDS_create_line({1, 0, 0}, Z, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, X, '+', DS_temporary));
    report_capture reports;
    EXPECT_EQ(QSU_reg_derivative_bound(&mag, &cone, nullptr, swept, 1, 1, {0, 1}, {0, 1}, 0), 2);
    EXPECT_TRUE(saw(reports, "Invalid request"));
}

TEST_F(Evaluation, SpunSurfaceWithoutXAxisSpanningMoreThanATurnGivesNoInformation)
{
    // The profile leaves the plane of the axis: its points turn 43 degrees
    // about the axis, and with a spin of 344 degrees P_v turns more than a
    // whole turn.
    node* profile = as_node(GDS_create_line({3, 0, 0}, unit({0, 1, 1}), DS_temporary));
    node* spun =
        as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, null_vector, '+', DS_temporary));
    direction_cone cone{};
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &cone, nullptr, spun, 0, 1, {0, 4}, {0, 6.0}, 0), 0);
    EXPECT_TRUE(vector_is_null(cone.axis));
    EXPECT_EQ(cone.cosine, -1.0);
}

// ---------------------------------------------------------------- cone arithmetic

TEST_F(Evaluation, ConeArithmeticHoldsItsDirections)
{
    // A direction opposite a single-direction cone: an axis perpendicular
    // to both, cosine 0.
    direction_cone c{X, 1.0};
    cone_add_direction(&c, -1.0 * X);
    EXPECT_NEAR(std::sqrt(dot(c.axis, c.axis)), 1.0, 1e-12);
    EXPECT_NEAR(dot(c.axis, X), 0.0, 1e-12);
    EXPECT_NEAR(c.cosine, 0.0, 1e-12);

    // The smallest cone holding a cone and a direction holds both edges.
    direction_cone d{X, std::cos(0.3)};
    const vector far{std::cos(1.2), std::sin(1.2), 0};
    cone_add_direction(&d, far);
    EXPECT_GE(dot(far, d.axis), d.cosine - 1e-12);
    const vector edge{std::cos(-0.3), std::sin(-0.3), 0};
    EXPECT_GE(dot(edge, d.axis), d.cosine - 1e-12);
    EXPECT_NEAR(d.cosine, std::cos(0.75), 1e-12);

    // A union whose narrower cone's axis lies in the wider cone but whose
    // edge does not: the direction 95 degrees from x must stay inside.
    const double deg = pi / 180;
    direction_cone wide{X, std::cos(60 * deg)};
    const direction_cone narrow{{std::cos(50 * deg), std::sin(50 * deg), 0}, std::cos(45 * deg)};
    cone_union(&wide, narrow);
    EXPECT_NEAR(wide.cosine, -0.659, 1e-3);
    const vector at95{std::cos(95 * deg), std::sin(95 * deg), 0};
    EXPECT_GE(dot(at95, wide.axis), wide.cosine);

    // A union the wider cone truly holds returns it unchanged.
    direction_cone holder{X, std::cos(60 * deg)};
    cone_union(&holder, {{std::cos(10 * deg), std::sin(10 * deg), 0}, std::cos(20 * deg)});
    EXPECT_EQ(holder.cosine, std::cos(60 * deg));
}

TEST_F(Evaluation, NormalConeOfTangentConesHoldsEveryCrossProduct)
{
    const double deg = pi / 180;
    // Axes closer than the half-angles: no normal cone.
    direction_cone n{};
    normal_cone_of_tangent_cones(&n, {X, std::cos(40 * deg)}, {{std::cos(60 * deg), std::sin(60 * deg), 0},
                                                                std::cos(30 * deg)});
    EXPECT_TRUE(vector_is_null(n.axis));

    // Axes more than a right angle apart: u x v at the cones' edges.
    const direction_cone cu{X, std::cos(30 * deg)};
    const direction_cone cv{{std::cos(120 * deg), std::sin(120 * deg), 0}, std::cos(10 * deg)};
    normal_cone_of_tangent_cones(&n, cu, cv);
    ASSERT_FALSE(vector_is_null(n.axis));
    EXPECT_NEAR(n.cosine, 0.656, 2e-3);
    const vector u{0.866, -0.283, 0.412}, v{-0.596, 0.793, 0.126};
    ASSERT_GE(dot(unit(u), cu.axis), cu.cosine - 1e-3);
    ASSERT_GE(dot(unit(v), cv.axis), cv.cosine - 1e-3);
    EXPECT_GE(dot(unit(cross(u, v)), n.axis), n.cosine);

    // Every direction for P_u: its perpendicular box is the whole box.
    box b{};
    cone_perpendicular_box(&b, {X, -1.0});
    EXPECT_EQ(b.x.low, -1.0);
    EXPECT_EQ(b.z.high, 1.0);
}

TEST_F(Evaluation, NormalBoxesOfAnalyticSurfacesInClosedForm)
{
    box out{};
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    reinterpret_cast<PLANE_s*>(plane)->sense = '-';
    QSU_normal_box(&out, {{0, 1}, {0, 1}, {0, 1}}, plane);
    EXPECT_EQ(out.x.low, 0.0);
    EXPECT_EQ(out.x.high, 0.0);
    EXPECT_EQ(out.z.low, -1.0);
    EXPECT_EQ(out.z.high, -1.0);

    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2, '+', DS_temporary, Z, X));
    QSU_normal_box(&out, {{1, 2}, {0, 0}, {0, 0}}, sphere);
    EXPECT_DOUBLE_EQ(out.x.low, 0.5);
    EXPECT_DOUBLE_EQ(out.x.high, 1.0);
    EXPECT_EQ(out.y.low, 0.0);
    EXPECT_EQ(out.z.high, 0.0);

    // A cylinder about z: the radial directions of the box's points.
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X));
    QSU_normal_box(&out, {{0.9, 1.1}, {-0.1, 0.1}, {0, 5}}, cylinder);
    EXPECT_LE(out.x.low, 0.99);
    EXPECT_GE(out.x.high, 1.0);
    EXPECT_LE(out.y.low, -0.09);
    EXPECT_NEAR(out.z.low, 0.0, 1e-12);
    EXPECT_NEAR(out.z.high, 0.0, 1e-12);

    // Swept and spun surfaces under an offset are not bounded.
    node* line = as_node(GDS_create_line({1, 0, 0}, Z, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, X, '+', DS_temporary));
    QSU_normal_box(&out, {{0, 1}, {0, 1}, {0, 1}}, as_node(GDS_create_offset_surf(swept, 0.1, '+', DS_temporary)));
    EXPECT_EQ(out.x.low, -1.0);
    EXPECT_EQ(out.y.high, 1.0);
}

namespace {

// A flat bilinear patch in z = 0 (u along x, v along y) as a single-patch
// surface and as a composite, of the given sense.
node* derivative_bound_flat_patch(bool composite, char sense)
{
    const double values[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 2, 2, values, DS_temporary);
    node* roots[1] = {as_node(patch)};
    BASIC_PATCH_s* patches[1] = {patch};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, roots, patches, 'n', DS_temporary);
    CPS_s* cps = GDS_create_cps(bezier, nullptr, composite ? sense : '+', DS_temporary);
    if (composite) return as_node(cps);
    return as_node(GDS_create_parasurf(cps, 0, 0, sense, DS_temporary));
}

}  // namespace

// The normal box of a composite parametric surface holds its oriented
// normal, as that of every other kind does: reversed for sense '-'.
TEST_F(Evaluation, NormalBoxesOfCompositeSurfacesFollowTheirSense)
{
    struct row {
        const char* name;
        bool composite;
        char sense;
        double z;
    };
    const row rows[] = {{"single patch '+'", false, '+', 1.0},
                        {"single patch '-'", false, '-', -1.0},
                        {"composite '+'", true, '+', 1.0},
                        {"composite '-'", true, '-', -1.0}};
    for (const row& r : rows) {
        box out = null_box;
        QSU_normal_box(&out, RES_size_box(), derivative_bound_flat_patch(r.composite, r.sense));
        ASSERT_NE(out.x.low, NULL_DOUBLE) << r.name;
        EXPECT_LE(out.z.low, r.z + 1e-12) << r.name;
        EXPECT_GE(out.z.high, r.z - 1e-12) << r.name;
        EXPECT_TRUE(out.z.low > -r.z || out.z.high < -r.z) << r.name << ": the box holds the opposite normal";
    }
}

TEST_F(Evaluation, TangencyTestSeparatesPlanesFromCylinders)
{
    node* below = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* above = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X));
    EXPECT_TRUE(QSU_reg_tangency_possible(below, {0, 1}, {0, 1}, above, {0, 1}, {0, 1}, 0.01));
    EXPECT_FALSE(QSU_reg_tangency_possible(below, {0, 1}, {0, 1}, cylinder, {0, 0.5}, {0, 1}, 0.01));
    EXPECT_TRUE(QSU_reg_tangency_possible(below, {0, 1}, {0, 1}, cylinder, {0, 0.5}, {0, 1}, 0.0));
}

// ---------------------------------------------------------------- B-surfaces

TEST_F(Evaluation, BSurfaceWholeConeIsCachedUntilTheSurfaceChanges)
{
    B_SURFACE_s* b = bicubic_spans(3);
    node* s = as_node(b);
    direction_cone first{}, again{};
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &first, nullptr, s, 1, 0, null_interval, null_interval, 0), 0);
    ASSERT_FALSE(vector_is_null(first.axis));
    const SURFACE_DATA_s* data = b->data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->u_tangent_half_angle, first.cosine);
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &again, nullptr, s, 1, 0, null_interval, null_interval, 0), 0);
    EXPECT_TRUE(vector_is_null(again.axis));  // from the cache: the cosine alone
    EXPECT_EQ(again.cosine, first.cosine);
    {
        report_capture reports;
        EXPECT_EQ(QSU_reg_derivative_bound(nullptr, &first, nullptr, s, 1, 1, null_interval, null_interval, 0), 2);
        EXPECT_TRUE(saw(reports, "Invalid request"));
    }

    const std::string raised = raised_by([&] { GDS_change(s, GDS_change_shape); });
    ASSERT_FALSE(raised == "PWL_notify_modification") << "the modification notice failed: PWL_notify_modification raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_EQ(b->data == nullptr ? NULL_DOUBLE : b->data->u_tangent_half_angle, NULL_DOUBLE);
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &again, nullptr, s, 1, 0, null_interval, null_interval, 0), 0);
    EXPECT_FALSE(vector_is_null(again.axis));  // bounded again
}

TEST_F(Evaluation, BSurfaceCollapsedSideGivesNoDirectionRatherThanAZeroAxis)
{
    // Every u-row at v = 0 collapses to the origin: P_u vanishes there.
    std::vector<double> net;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const double r = b / 3.0;
            net.insert(net.end(), {r * (1 + a), r * a * a * 0.3, r * (1 + 0.1 * a)});
        }
    B_SURFACE_s* b = b_surface(3, 3, 4, 4, net, {0, 1}, {4, 4}, {0, 1}, {4, 4});
    interval mag{};
    direction_cone cone{};
    ASSERT_EQ(QSU_reg_derivative_bound(&mag, &cone, nullptr, as_node(b), 1, 0, {0.5, 0.5}, {0, 0}, 0), 0);
    EXPECT_NEAR(mag.high, 0.0, 1e-9);
    EXPECT_TRUE(vector_is_null(cone.axis));
    box normals{};
    ASSERT_EQ(QSU_reg_normal_bound(&normals, nullptr, as_node(b), {0.5, 0.5}, {0, 0}, 0), 0);
    // Only P_v tells: the unit vectors perpendicular to it, never the
    // degenerate box [0, 0] of a zero axis.
    for (const interval& i : {normals.x, normals.y, normals.z}) EXPECT_GT(i.high - i.low, 0.5);
}

TEST_F(Evaluation, BSurfaceRegionRecordIsReusedWhileTheBoxMatches)
{
    B_SURFACE_s* b = bicubic_spans(3);
    QSU_region region{};
    QSU_init_region(&region);
    direction_cone cone{};
    interval mag{};
    ASSERT_EQ(QSU_reg_derivative_bound(&mag, &cone, &region, as_node(b), 1, 0, {1, 2}, {1, 2}, 0), 0);
    ASSERT_NE(region.data, nullptr);
    const NURBS_SURF_s* kept = region.data;
    EXPECT_EQ(region.surface, as_node(b));
    EXPECT_DOUBLE_EQ(region.u.low, 1.0);
    direction_cone again{};
    ASSERT_EQ(QSU_reg_derivative_bound(nullptr, &again, &region, as_node(b), 0, 1, {1, 2}, {1, 2}, 0), 0);
    EXPECT_EQ(region.data, kept);
    QSU_free_region(&region);
}

