// The field of a silhouette surface: the underlying gradient against the
// line of sight (from infinity and from an eye), the field cache, the order
// limit, and the decision at a singular point of a parametric surface from
// the range of normals there.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>

namespace {

node* silh(node* surface, bool from_infinity, vector eye)
{
    return surface_shapes::as_node(GDS_create_silh_surf(surface, {from_infinity, eye}, '+', DS_temporary));
}

node* sphere(double r)
{
    return surface_shapes::as_node(GDS_create_sphere(origin, r, '+', DS_temporary, z_dir, x_dir));
}

}  // namespace

TEST_F(Evaluation, SilhouetteFieldOfASphereFromInfinity)
{
    const double R = 2.0;
    node* s = silh(sphere(R), true, x_dir);
    double value = 1.0;
    vector gradient{};
    ASSERT_EQ(QSU_function(&value, &gradient, nullptr, s, {0, R, 0}, 1, NULL_DOUBLE), 1);
    EXPECT_NEAR(value, 0.0, 1e-12) << "the normal there is perpendicular to the view";
    EXPECT_NEAR(gap(gradient, (1.0 / R) * x_dir), 0.0, 1e-12) << "H . eye = eye / R";
    double second[9];
    EXPECT_EQ(QSU_function(&value, &gradient, second, s, {0, R, 0}, 2, NULL_DOUBLE), 3) << "order 2 is not had";
    char exact = 1;
    double distance = 1.0;
    EXPECT_EQ(QSU_distance(&exact, &distance, &gradient, nullptr, s, {0, R, 0}, 1, NULL_DOUBLE), 1);
    EXPECT_EQ(exact, 0) << "the field is not a distance";
}

TEST_F(Evaluation, SilhouetteFieldFromAnEyeHasTheGradientOfItsValue)
{
    node* s = silh(sphere(2.0), false, {5, 1, -2});
    const vector p{0.3, 1.7, 0.8};
    double value = 0.0;
    vector gradient{};
    ASSERT_EQ(QSU_function(&value, &gradient, nullptr, s, p, 1, NULL_DOUBLE), 1);
    const double h = 1e-6;
    const vector axes[3] = {x_dir, y_dir, z_dir};
    const double analytic[3] = {gradient.x, gradient.y, gradient.z};
    for (int i = 0; i < 3; ++i) {
        double ahead = 0.0, behind = 0.0;
        QSU_function(&ahead, nullptr, nullptr, s, p + h * axes[i], 0, NULL_DOUBLE);
        QSU_function(&behind, nullptr, nullptr, s, p - h * axes[i], 0, NULL_DOUBLE);
        EXPECT_NEAR(analytic[i], (ahead - behind) / (2 * h), 1e-6) << "component " << i;
    }
}

TEST_F(Evaluation, SilhouetteFieldCacheServesOnlyTheOrderItHolds)
{
    node* s = silh(sphere(2.0), true, x_dir);
    QSU_field_cache_t cache{};
    cache.order = 1;
    cache.gradient = {3, 0, 0};  // not the sphere's: shows whether the cache was read
    double value = 0.0;
    vector gradient{};
    ASSERT_EQ(QSU_silh_surf_function(&value, &gradient, nullptr, s, {0, 2, 0}, 0, &cache), 0);
    EXPECT_EQ(value, 3.0) << "order 0 needs the underlying gradient, which the cache holds";
    ASSERT_EQ(QSU_silh_surf_function(&value, &gradient, nullptr, s, {0, 2, 0}, 1, &cache), 1);
    EXPECT_NEAR(value, 0.0, 1e-12) << "order 1 needs second derivatives: evaluated again";
}

// What a singular point leaves in the temporary frame after the call.
int left_after(node* mark)
{
    int left = 0;
    for (DS_node_header* h = DS__header_of(mark)->chain; h != nullptr && h->chain != nullptr; h = h->chain) ++left;
    return left;
}

TEST_F(Evaluation, SilhouetteAtACollapsedApexDecidesFromItsNormals)
{
    // A cap: one patch quadratic in u, linear in v, its u-low side collapsed
    // to the apex (0, 0, 1); the fan's normal there is in the xz plane,
    // tilted from z.
    const double angles[2] = {-0.8, 0.8};
    std::vector<double> values;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            values.insert(values.end(), {0.5 * i * std::cos(angles[j]), 0.5 * i * std::sin(angles[j]), 1 - 0.3 * i * i});
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 3, 2, values.data(), DS_temporary);
    node* roots[1] = {surface_shapes::as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 3, 2, roots, &patch, 'n', DS_temporary);
    node* cap = surface_shapes::as_node(
        GDS_create_parasurf(GDS_create_cps(bezier, nullptr, '+', DS_temporary), 0, 0, '+', DS_temporary));
    node* dome = surface_shapes::as_node(surface_shapes::rational_sphere(2.0));
    struct view_case {
        const char* name;
        node* surface;
        vector apex;
        vector eye;
        int result;
    };
    const view_case cases[] = {
        {"cap seen across its fan: the normals there meet the view", cap, {0, 0, 1}, y_dir, 0},
        {"cap seen along the axis: every normal faces it", cap, {0, 0, 1}, z_dir, 3},
        {"B-surface dome at its pole seen across the axis", dome, {0, 0, 2}, x_dir, 0},
    };
    for (const view_case& c : cases) {
        node* s = silh(c.surface, true, c.eye);
        for (const vector& p : {c.apex, c.apex + vector{0.3e-8, 0, 0}}) {
            char exact = 1;
            double value = 1.0;
            vector gradient{};
            node* mark = DS_temp_mark();
            const int result = QSU_distance(&exact, &value, &gradient, nullptr, s, p, 1, NULL_DOUBLE);
            EXPECT_EQ(result, c.result) << c.name;
            if (c.result == 0) {
                EXPECT_EQ(value, 0.0) << c.name;
            }
            EXPECT_EQ(left_after(mark), 0) << c.name << ": the singular points are freed";
            DS_temp_clear(mark);
        }
    }
}
