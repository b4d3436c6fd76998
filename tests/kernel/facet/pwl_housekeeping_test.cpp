// The approximation cache on geometry nodes: registration counts, the drop
// of every cached approximation when the geometry changes, deletion that
// never frees blocks the cache still holds, and the lookup and store rules
// of the constructors, on hand-made approximations of an intersection
// curve, a B-curve and a plane.
#include "kernel/facet/pwl.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>

namespace {

const vector X{1, 0, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// A polyline approximation of `n` chords over [low, high] of the curve, its
// block in the current frame.
pwl_approximation curve_approximation(node* curve, int n, double low, double high)
{
    pwl_approximation a = PWL_empty_curve_approximation();
    a.geometry = curve;
    a.dtol = 1e-3;
    a.curve.range = {low, high};
    auto* block = static_cast<vector*>(
        DS_alloc(static_cast<int>((n + 1) * (sizeof(vector) + sizeof(double))), 2, nullptr));
    a.curve.polyline = {block, reinterpret_cast<double*>(block + n + 1), n};
    for (int i = 0; i <= n; ++i) {
        const double t = low + (high - low) * i / n;
        block[i] = {t, 0, 0};
        a.curve.polyline.parameters[i] = t;
    }
    return a;
}

// Two triangles over the box of a plane.
pwl_approximation surface_approximation(node* surface, uvbox b)
{
    pwl_approximation a = PWL_empty_surface_approximation();
    a.geometry = surface;
    a.dtol = 0.0;
    a.surface.parameter_box = b;
    a.surface.n_points = 4;
    a.surface.points = static_cast<vector*>(DS_alloc(4 * static_cast<int>(sizeof(vector) + 2 * sizeof(double)), 2, nullptr));
    a.surface.u_parms = reinterpret_cast<double*>(a.surface.points + 4);
    a.surface.v_parms = a.surface.u_parms + 4;
    a.surface.n_triangles = 2;
    a.surface.triangles = static_cast<pwl_triangle*>(DS_alloc(2 * static_cast<int>(sizeof(pwl_triangle)), 2, nullptr));
    a.surface.triangles[0] = {{0, 1, 2}, null_vector, null_vector, NULL_DOUBLE, 0};
    a.surface.triangles[1] = {{1, 3, 2}, null_vector, null_vector, NULL_DOUBLE, 0};
    return a;
}

INTERSECTION_s* intersection_curve()
{
    node* a = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* b = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Z));
    hvec ends[2]{};
    return GDS_create_intersection(a, b, 'L', ends, 'L', ends + 1, DS_temporary);
}

bool has_cache(node* n) { return DS_find_ephemeral(n, PWL_approximation_eph) != nullptr; }

}  // namespace

TEST_F(Evaluation, CurveCacheKeepsLongIntersectionPolylinesAndServesCoveredRanges)
{
    INTERSECTION_s* x = intersection_curve();
    struct {
        const char* name;
        int chords;
        bool stored;
    } sizes[] = {{"64 chords are not kept", 64, false}, {"65 chords are", 65, true}};
    for (const auto& c : sizes) {
        pwl_approximation a = curve_approximation(as_node(x), c.chords, 0, 1);
        EXPECT_EQ(PWL__cache_curve(&a), c.stored) << c.name;
        PWL_delete_approximation(&a);
    }
    // A B-curve's polyline is never kept.
    const double vertices[] = {0, 0, 0, 1, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* line = as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
    pwl_approximation b = curve_approximation(line, 100, 0, 1);
    EXPECT_FALSE(PWL__cache_curve(&b));
    PWL_delete_approximation(&b);

    const double t = RES_angular();
    struct {
        const char* name;
        interval request;
        bool served;
    } lookups[] = {
        {"inside", {0.2, 0.7}, true},
        {"the whole range", {0, 1}, true},
        {"beyond by the precision", {-0.5 * t, 1 + 0.5 * t}, true},
        {"beyond the low end", {-10 * t, 0.5}, false},
        {"beyond the high end", {0.5, 1 + 10 * t}, false},
    };
    for (const auto& c : lookups) {
        pwl_approximation copy = PWL_empty_curve_approximation();
        EXPECT_EQ(PWL__cached_curve(&copy, as_node(x), c.request), c.served) << c.name;
        if (!c.served) continue;
        EXPECT_EQ(copy.curve.polyline.n, 65) << c.name;
        PWL_delete_approximation(&copy);  // shares the cached blocks: frees nothing
        EXPECT_EQ(copy.curve.polyline.points[65].x, 1.0) << c.name << ": the cached blocks are still there";
    }
    EXPECT_TRUE(DS_check(1));
}

TEST_F(Evaluation, RegistrationsKeepTheCacheAndAChangeDropsIt)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const uvbox box{{0, 1}, {0, 1}};
    PWL_register_as_cacher(plane);
    PWL_register_as_cacher(plane);
    pwl_approximation a = surface_approximation(plane, box);
    ASSERT_TRUE(PWL__cache_surface(&a));
    // Only an empty slot takes a surface approximation.
    pwl_approximation other = surface_approximation(plane, {{0, 2}, {0, 2}});
    EXPECT_FALSE(PWL__cache_surface(&other));
    PWL_delete_approximation(&other);  // not cached: its blocks go

    pwl_approximation copy = PWL_empty_surface_approximation();
    EXPECT_TRUE(PWL__cached_surface(&copy, plane, box));
    EXPECT_FALSE(PWL__cached_surface(&copy, plane, {{0, 1}, {0, 0.5}}));

    PWL_unregister_as_cacher(plane);
    EXPECT_TRUE(has_cache(plane)) << "one registration is still open";
    PWL_unregister_as_cacher(plane);
    EXPECT_FALSE(has_cache(plane)) << "the last registration drops the cache";

    // A change of the geometry drops the cache and keeps registrations.
    PWL_register_as_cacher(plane);
    pwl_approximation again = surface_approximation(plane, box);
    ASSERT_TRUE(PWL__cache_surface(&again));
    ASSERT_EQ(raised_by([&] { GDS_change(plane, GDS_change_shape); }), "");
    EXPECT_FALSE(has_cache(plane));
    EXPECT_NE(DS_find_ephemeral(plane, PWL_n_cachers_eph), nullptr);
    PWL_unregister_as_cacher(plane);
    EXPECT_TRUE(DS_check(1));
}

TEST_F(Evaluation, UnbalancedUnregistrationsAreReportedAndChangeNothing)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    EXPECT_EQ(raised_by([&] { PWL_unregister_as_cacher(plane); }), "class 1 PWL_unregister_as_cacher");
    PWL_register_as_cacher(plane);
    PWL_unregister_as_cacher(plane);
    // With threads off the last unregistration frees the counts: the node
    // is as if never registered.
    EXPECT_EQ(raised_by([&] { PWL_unregister_as_cacher(plane); }), "class 1 PWL_unregister_as_cacher");

    // Empty records and null nodes do nothing.
    pwl_approximation empty = PWL_empty_curve_approximation();
    PWL_delete_approximation(&empty);
    PWL_register_as_cacher(nullptr);
    PWL_unregister_as_cacher(nullptr);
    PWL_notify_modification(nullptr);
}

TEST_F(Evaluation, TransformingAndDeletingGeometryPassesTheChangeNotice)
{
    node* made[] = {as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)),
                    as_node(GDS_create_line({0, 0, 0}, X, DS_temporary)),
                    as_node(GDS_create_circle({0, 0, 0}, Z, 1, DS_temporary, X)),
                    as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X)),
                    as_node(GDS_create_sphere({0, 0, 0}, 1, '+', DS_temporary, Z, X))};
    for (node* g : made) {
        EXPECT_EQ(raised_by([&] { GDS_change(g, GDS_change_transformed); }), "");
        EXPECT_EQ(raised_by([&] { GDS_delete_node(g); }), "");
    }
}
