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

// Checks how a surface record gets its parameter region and its box. The usual path is to
// initialise the record with a surface and perhaps a measuring box, ask for the region, compare
// its ends and their codes, then reset the record. Without a box the region comes from classifying
// the surface; with one, unbounded directions are cut to what the box can reach; a caller may also
// set the region directly. Forced failure of the narrowing is a switch outside the record, so the
// later fixture turns it off after each test.
constexpr double pi = std::numbers::pi;

// Expected end codes in the order u low, u high, v low, v high, so {0, 0, 4, 0} marks only the low
// end of v.
struct codes {
    int u_low, u_high, v_low, v_high;
};

class SurfaceRegions : public DerivedGeometry {
protected:
    // The ASSERT returns from this helper alone, which keeps a null region from being read in the
    // checks below it.
    static void expect_codes(const dis_region* r, codes c)
    {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->u_low_code, c.u_low);
        EXPECT_EQ(r->u_high_code, c.u_high);
        EXPECT_EQ(r->v_low_code, c.v_low);
        EXPECT_EQ(r->v_high_code, c.v_high);
    }
    // The radius is 1 at height 1 and the half angle is 45 degrees, so the apex is at the origin
    // and the radius at height z equals z. Later points of the form (z, 0, z) rely on this.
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
    // The tori differ in whether the tube reaches the axis: radii 1 and 1 make it touch at the
    // centre, giving code 6 in v, while 3 and 1 leave a gap of 2 and v is simply periodic. The
    // sphere's v ends are its poles, code 5.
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
        // The null third argument means no measuring box, so nothing narrows the classified
        // region.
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
    // A u range of 2 pi covers the full period and gets code 3 at both ends, while the v ends, cut
    // by the caller, get 0.
    EXPECT_TRUE(DIS_set_surface_region(&data, {0, 2 * pi}, {-1, 1}, true));
    EXPECT_TRUE(data.region_given);
    expect_codes(DIS_surface_data_region(&data), {3, 3, 0, 0});
    // Replaces the first region without a reset in between. Half a turn no longer closes, so the u
    // codes drop from 3 to 0.
    EXPECT_FALSE(DIS_set_surface_region(&data, {0, pi}, {-1, 1}, false));
    expect_codes(DIS_surface_data_region(&data), {0, 0, 0, 0});
    dis_section_interval range{};
    // Index 0 selects u and index 1 selects v.
    DIS_region_range(&range, data.region, 0);
    EXPECT_EQ(range.range.high, pi);
    DIS_region_range(&range, data.region, 1);
    EXPECT_EQ(range.range.low, -1.0);
    DIS_reset_surface_data(&data);

    // A region reaching the cone's apex keeps the degenerate code there.
    node* c = cone();
    // Classifies the cone first, so the test does not assume which parameter runs along the
    // generator.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, c);
    DIS_init_surface_data(&data, c, nullptr, false, DIS_nearest_mode, nullptr);
    const bool apex_in_v = space.v_start == QSU_degenerate;
    ASSERT_TRUE(apex_in_v || space.u_start == QSU_degenerate);
    const interval along = apex_in_v ? space.v : space.u;
    // Starts exactly at the apex parameter, which is what earns the degenerate code. The other end
    // is set 5 further on because the generator itself may be unbounded.
    const interval generator{along.low, along.low + 5.0};
    if (apex_in_v) {
        DIS_set_surface_region(&data, {0, pi}, generator, true);
        // Read from the record directly: setting a region stores it at once, with no need to ask
        // for it first. Only the apex end has code 4; the half turn and the far end are plain
        // cuts.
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
    // Local mode and not endless are both different from the reset values, so the checks below
    // cannot pass on leftovers.
    DIS_init_surface_data(&data, sphere, nullptr, false, DIS_local_mode, nullptr);
    // Asks for the region so that the reset has one to drop.
    ASSERT_NE(DIS_surface_data_region(&data), nullptr);
    DIS_reset_surface_data(&data);
    EXPECT_EQ(data.region, nullptr);
    EXPECT_EQ(DIS_surface_data_surface(&data), nullptr);
    EXPECT_TRUE(DIS_surface_data_endless(&data));
    EXPECT_EQ(DIS_surface_data_mode(&data), DIS_all_minima_mode);
    EXPECT_EQ(DIS_surface_data_estimate(&data), nullptr);
    EXPECT_FALSE(data.region_given);
    // A null low end marks the cached box as absent.
    EXPECT_EQ(data.box.x.low, NULL_DOUBLE);
}

TEST_F(SurfaceRegions, BoxIsCachedAndWidenedForTheSvecTest)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, null_vector, null_vector));
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere, nullptr, false, DIS_nearest_mode, nullptr);
    box b{};
    ASSERT_TRUE(DIS_surface_data_box(&b, &data));
    // The limits are one-sided because the box has to contain the sphere but may be larger. The
    // points below are therefore placed from b and not from the radius 2.
    EXPECT_LE(b.x.low, -2.0 + 1e-9);
    EXPECT_GE(b.z.high, 2.0 - 1e-9);
    EXPECT_EQ(data.box.x.low, b.x.low);
    // Null parameters are enough here, since the box test looks at the position.
    svec inside{sphere, {b.x.high + 0.5 * RES_linear(), 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec outside{sphere, {b.x.high + 3.0 * RES_linear(), 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_TRUE(DIS_svec_in_surface_box(&data, &inside));
    EXPECT_FALSE(DIS_svec_in_surface_box(&data, &outside));
    // The box is widened on every side, so its corners reach out by the
    // widening along each axis at once.
    const double near = 0.9 * RES_linear(), far = 1.1 * RES_linear();
    // This point is about 1.56 RES_linear from the corner in a straight line, yet inside, because
    // each axis is compared separately. The next one fails on y alone.
    svec off_corner{sphere, {b.x.high + near, b.y.high + near, b.z.low - near}, NULL_DOUBLE, NULL_DOUBLE};
    svec past_corner{sphere, {b.x.high + near, b.y.high + far, b.z.low - near}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_TRUE(DIS_svec_in_surface_box(&data, &off_corner));
    EXPECT_FALSE(DIS_svec_in_surface_box(&data, &past_corner));
    DIS_reset_surface_data(&data);
    // The point refused a moment ago now passes: without a box the test rules nothing out.
    EXPECT_TRUE(DIS_svec_in_surface_box(&data, &outside));  // no box at all
}

}  // namespace

namespace {

class NarrowedRegions : public SurfaceRegions {
protected:
    void TearDown() override
    {
        // The switch takes no record, so it would carry over into later tests. Turning it off here
        // also covers a test that an ASSERT ended early.
        DIS__fail_region_narrowing(false);
        SurfaceRegions::TearDown();
    }
};

// A plane, and a swept line (planar too), measured with the box [0, 1]^3
// get the parameter box of the corners with codes 1.
TEST_F(NarrowedRegions, PlanarSurfacesTakeTheCornersParameterBox)
{
    const box unit{{0, 1}, {0, 1}, {0, 1}};
    node* plane = as_node(GDS_create_plane({0, 0, 0.5}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    // A line along x swept along y is the same plane z = 0.5, reached through another surface
    // type, so both must give the same kind of region.
    node* swept = as_node(GDS_create_swept_surf(line({0, 0, 0.5}, {1, 0, 0}), {0, 1, 0}, '+', DS_temporary));
    for (node* surface : {plane, swept}) {
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, &unit, false, DIS_nearest_mode, nullptr);
        const dis_region* r = DIS_surface_data_region(&data);
        expect_codes(r, {1, 1, 1, 1});
        // Every corner's foot lies in the region and the region's corners
        // are feet of box corners.
        for (int i = 0; i < 8; ++i) {
            // The low bits of i choose x and y: 2 gives (0, 1, 0.5). So does 6, because corners
            // that differ only in z share one foot on the plane.
            svec s{surface, {double(i & 1), double((i >> 1) & 1), 0.5}, NULL_DOUBLE, NULL_DOUBLE};
            // Fills in the null u and v from the position; 0 means it succeeded, and without it
            // the comparisons would read null parameters.
            ASSERT_EQ(QSU_parameterise_svec(&s), 0);
            EXPECT_GE(s.u, r->u.low - 1e-12);
            EXPECT_LE(s.u, r->u.high + 1e-12);
            EXPECT_GE(s.v, r->v.low - 1e-12);
            EXPECT_LE(s.v, r->v.high + 1e-12);
        }
        // Containing the feet is not enough, as a huge region would do that too; the width of 1
        // shows the region is tight.
        EXPECT_NEAR(r->u.high - r->u.low, 1.0, 1e-12);
        EXPECT_NEAR(r->v.high - r->v.low, 1.0, 1e-12);
        DIS_reset_surface_data(&data);
    }
}

TEST_F(NarrowedRegions, CylinderAxialRangeFollowsTheBox)
{
    const box b{{-1, 1}, {-1, 1}, {2, 5}};
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    dis_surface_data data{};
    DIS_init_surface_data(&data, cylinder, &b, false, DIS_nearest_mode, nullptr);
    const dis_region* r = DIS_surface_data_region(&data);
    ASSERT_NE(r, nullptr);
    // The box surrounds the whole circle, so only the axial direction is cut and u stays periodic.
    EXPECT_EQ(r->u_low_code, DIS_end_period);
    EXPECT_NEAR(r->v.low, 2.0, 1e-12);
    EXPECT_NEAR(r->v.high, 5.0, 1e-12);
    DIS_reset_surface_data(&data);
}

// A narrowing that gives up leaves the classified region with its
// unbounded ends at -+ the modelling size.
TEST_F(NarrowedRegions, GivingUpCutsAtTheModellingSize)
{
    const box b{{-1, 1}, {-1, 1}, {2, 5}};
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    // Must come before the region is worked out, or the box would narrow it to 2 to 5 as in the
    // test above.
    DIS__fail_region_narrowing(true);
    dis_surface_data data{};
    DIS_init_surface_data(&data, cylinder, &b, false, DIS_nearest_mode, nullptr);
    const dis_region* r = DIS_surface_data_region(&data);
    // A cut end has code 1 whether the box or the modelling size cut it, so only the range values
    // tell the two apart.
    expect_codes(r, {3, 3, 1, 1});
    EXPECT_EQ(r->v.low, -RES_size());
    EXPECT_EQ(r->v.high, RES_size());
    DIS_reset_surface_data(&data);
}

}  // namespace

namespace {

// Spun lines: parallel to the axis (a cylinder) the profile range follows
// the box's extent along the axis; a slanted line (a cone) keeps every
// profile parameter whose point can lie in the box.
TEST_F(NarrowedRegions, SpunAndSweptCurvesFollowTheBox)
{
    const box b{{-1, 1}, {-1, 1}, {2, 5}};
    struct table_case {
        const char* name;
        node* surface;
        // Repeats the line given to the spun surface, so the test can compute profile points
        // itself and need not trust the region for them.
        vector profile_root;
        vector profile_direction;
    };
    const vector slant = MAT_normalise(vector{1, 0, 1});
    // The parallel line at x = 3 is outside the box in x, yet its range must still follow the
    // heights 2 to 5.
    const table_case cases[] = {
        {"parallel", as_node(GDS_create_spun_surf(line({3, 0, 0}, {0, 0, 1}), {0, 0, 0}, {0, 0, 1}, 0, 2 * pi,
                                                  {1, 0, 0}, '+', DS_temporary)),
         {3, 0, 0}, {0, 0, 1}},
        {"slanted", as_node(GDS_create_spun_surf(line({1, 0, 0}, slant), {0, 0, 0}, {0, 0, 1}, 0, 2 * pi,
                                                 {1, 0, 0}, '+', DS_temporary)),
         {1, 0, 0}, slant},
    };
    for (const table_case& t : cases) {
        SCOPED_TRACE(t.name);
        dis_surface_data data{};
        DIS_init_surface_data(&data, t.surface, &b, false, DIS_nearest_mode, nullptr);
        const dis_region* r = DIS_surface_data_region(&data);
        ASSERT_NE(r, nullptr);
        // A null end stands for an unbounded one and must be excluded first, since comparing
        // against it as a number would mean nothing.
        ASSERT_NE(r->u.low, NULL_DOUBLE);
        ASSERT_NE(r->u.high, NULL_DOUBLE);
        // The profile points at the box's heights 2 and 5 bound the range.
        for (double z : {2.0, 5.0}) {
            // Parameter along the line at height z. For the slanted line and z = 2 it is 2 /
            // 0.7071, about 2.83, which gives the point (3, 0, 2).
            const double s = (z - t.profile_root.z) / t.profile_direction.z;
            svec on{t.surface, t.profile_root + s * t.profile_direction, NULL_DOUBLE, NULL_DOUBLE};
            ASSERT_EQ(QSU_parameterise_svec(&on), 0);
            EXPECT_GE(on.u, r->u.low - 1e-9);
            EXPECT_LE(on.u, r->u.high + 1e-9);
        }
        // The slanted profile needs about 4.24 between the two heights and the parallel one 3, so
        // 10 is a loose ceiling that an unnarrowed range would break.
        EXPECT_LT(r->u.high - r->u.low, 10.0);
        DIS_reset_surface_data(&data);
    }
}

}  // namespace

namespace {

// A cone measured with a box above its apex: the generator range runs from
// the nearest point of the axis point at the box's foot (code 1) to the
// farthest corner's nearest point.
TEST_F(NarrowedRegions, ConeGeneratorRangeFollowsTheBox)
{
    // Measured from the apex along the generator, the foot's axis point (0, 0, 2) projects to 2 /
    // 1.414, about 1.41. The corner (3.5, 1, 3) has radius 3.64 and projects to 6.64 / 1.414,
    // about 4.70.
    const box b{{1.5, 3.5}, {-1, 1}, {2, 3}};
    node* c = cone();
    dis_surface_data data{};
    DIS_init_surface_data(&data, c, &b, false, DIS_nearest_mode, nullptr);
    const dis_region* r = DIS_surface_data_region(&data);
    ASSERT_NE(r, nullptr);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, c);
    // The generator is the parameter with an unbounded end, so a null limit identifies it; the
    // angle has two finite ends.
    const bool in_u = space.u.low == NULL_DOUBLE || space.u.high == NULL_DOUBLE;
    const interval range = in_u ? r->u : r->v;
    ASSERT_NE(range.low, NULL_DOUBLE);
    ASSERT_NE(range.high, NULL_DOUBLE);
    EXPECT_LT(range.low, range.high);
    EXPECT_LT(range.high - range.low, 10.0);
    // The range begins above the apex, so its low end is an ordinary cut and must not keep the
    // degenerate code.
    EXPECT_EQ(in_u ? r->u_low_code : r->v_low_code, DIS_end_other);
    // The cone's points in the box, (z, 0, z) for z from 2 to 3, lie in the
    // range.
    for (double z : {2.0, 2.5, 3.0}) {
        // At height z the cone's radius is z, so these points are on it, and x from 2 to 3 keeps
        // them within the box's 1.5 to 3.5.
        svec on{c, {z, 0, z}, NULL_DOUBLE, NULL_DOUBLE};
        ASSERT_EQ(QSU_parameterise_svec(&on), 0);
        const double t = in_u ? on.u : on.v;
        EXPECT_GE(t, range.low - 1e-9);
        EXPECT_LE(t, range.high + 1e-9);
    }
    DIS_reset_surface_data(&data);
}

}  // namespace
