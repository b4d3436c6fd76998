// Surface data and parameter regions: end codes from the classification of
// whole surfaces, the caller's region, the reset record, the box.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

struct codes {
    int u_low, u_high, v_low, v_high;
};

class SurfaceRegions : public DerivedGeometry {
protected:
    static void expect_codes(const dis_region* r, codes c)
    {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->u_low_code, c.u_low);
        EXPECT_EQ(r->u_high_code, c.u_high);
        EXPECT_EQ(r->v_low_code, c.v_low);
        EXPECT_EQ(r->v_high_code, c.v_high);
    }
    static node* cone()
    {
        const double h = std::sqrt(0.5);
        return as_node(GDS_create_cone({0, 0, 1}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector));
    }
};

TEST_F(SurfaceRegions, WholeSurfacesTakeTheirClassifiedCodes)
{
    struct table_case {
        const char* name;
        node* surface;
        codes expected;
    };
    const table_case cases[] = {
        {"sphere", as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, null_vector, null_vector)),
         {3, 3, 5, 5}},
        {"torus of equal radii",
         as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 1.0, 1.0, '+', DS_temporary, null_vector)), {3, 3, 6, 6}},
        {"torus with a hole",
         as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0, '+', DS_temporary, null_vector)), {3, 3, 3, 3}},
    };
    for (const table_case& t : cases) {
        SCOPED_TRACE(t.name);
        dis_surface_data data{};
        DIS_init_surface_data(&data, t.surface, nullptr, false, DIS_nearest_mode, nullptr);
        expect_codes(DIS_surface_data_region(&data), t.expected);
        EXPECT_FALSE(data.region_given);
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceRegions, CallersRegion)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    dis_surface_data data{};
    DIS_init_surface_data(&data, cylinder, nullptr, false, DIS_nearest_mode, nullptr);
    EXPECT_TRUE(DIS_set_surface_region(&data, {0, 2 * pi}, {-1, 1}, true));
    EXPECT_TRUE(data.region_given);
    expect_codes(DIS_surface_data_region(&data), {3, 3, 0, 0});
    EXPECT_FALSE(DIS_set_surface_region(&data, {0, pi}, {-1, 1}, false));
    expect_codes(DIS_surface_data_region(&data), {0, 0, 0, 0});
    dis_section_interval range{};
    DIS_region_range(&range, data.region, 0);
    EXPECT_EQ(range.range.high, pi);
    DIS_region_range(&range, data.region, 1);
    EXPECT_EQ(range.range.low, -1.0);
    DIS_reset_surface_data(&data);

    // A region reaching the cone's apex keeps the degenerate code there.
    node* c = cone();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, c);
    DIS_init_surface_data(&data, c, nullptr, false, DIS_nearest_mode, nullptr);
    const bool apex_in_v = space.v_start == QSU_degenerate;
    ASSERT_TRUE(apex_in_v || space.u_start == QSU_degenerate);
    const interval along = apex_in_v ? space.v : space.u;
    const interval generator{along.low, along.low + 5.0};
    if (apex_in_v) {
        DIS_set_surface_region(&data, {0, pi}, generator, true);
        expect_codes(data.region, {0, 0, 4, 0});
    } else {
        DIS_set_surface_region(&data, generator, {0, pi}, true);
        expect_codes(data.region, {4, 0, 0, 0});
    }
    DIS_reset_surface_data(&data);
}

TEST_F(SurfaceRegions, ResetRecordIsEndlessInModeTwo)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, null_vector, null_vector));
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere, nullptr, false, DIS_local_mode, nullptr);
    ASSERT_NE(DIS_surface_data_region(&data), nullptr);
    DIS_reset_surface_data(&data);
    EXPECT_EQ(data.region, nullptr);
    EXPECT_EQ(DIS_surface_data_surface(&data), nullptr);
    EXPECT_TRUE(DIS_surface_data_endless(&data));
    EXPECT_EQ(DIS_surface_data_mode(&data), DIS_all_minima_mode);
    EXPECT_EQ(DIS_surface_data_estimate(&data), nullptr);
    EXPECT_FALSE(data.region_given);
    EXPECT_EQ(data.box.x.low, NULL_DOUBLE);
}

TEST_F(SurfaceRegions, BoxIsCachedAndWidenedForTheSvecTest)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, null_vector, null_vector));
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere, nullptr, false, DIS_nearest_mode, nullptr);
    box b{};
    ASSERT_TRUE(DIS_surface_data_box(&b, &data));
    EXPECT_LE(b.x.low, -2.0 + 1e-9);
    EXPECT_GE(b.z.high, 2.0 - 1e-9);
    EXPECT_EQ(data.box.x.low, b.x.low);
    svec inside{sphere, {b.x.high + 0.5 * RES_linear(), 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec outside{sphere, {b.x.high + 3.0 * RES_linear(), 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_TRUE(DIS_svec_in_surface_box(&data, &inside));
    EXPECT_FALSE(DIS_svec_in_surface_box(&data, &outside));
    DIS_reset_surface_data(&data);
    EXPECT_TRUE(DIS_svec_in_surface_box(&data, &outside));  // no box at all
}

}  // namespace
