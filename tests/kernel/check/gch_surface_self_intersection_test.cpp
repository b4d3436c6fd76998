// Self-intersection of spun and offset surfaces: spun profiles whose image
// in the axis half-plane crosses itself, the screening of segment pairs, and
// the full check of offset surfaces with its cached verdict, its smoothness
// test and its minimum radii. After every case the thread's check depth is
// 0 and every guard is clear.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

node* as_node(void* n) { return static_cast<node*>(n); }

class SurfaceSelfIntersection : public GeometryChecks {
protected:
    // The degree-1 B-curve through the points (x, y, z triples).
    static node* polyline(const std::vector<double>& points)
    {
        const int n = static_cast<int>(points.size()) / 3;
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i < n; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
        }
        return as_node(GDS_create_b_curve(3, 1, n, points.data(), n, knots.data(), mults.data(), false, false, false,
                                          DS_temporary));
    }
    // The profile spun about the z axis through the origin.
    static node* spun(node* profile, vector x_axis = null_vector)
    {
        return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, x_axis, '+',
                                            DS_temporary));
    }
    static node* unit_sphere()
    {
        return as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
    }
    static OFFSET_SURF_s* offset_of(node* under, double offset)
    {
        return GDS_create_offset_surf(under, offset, '+', DS_temporary);
    }
    static node* plane() { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

    // A bilinear B-surface over u in [0, 2], v in [0, 1], flat for u up to 1
    // and bent up beyond: a crease along u = 1.
    static B_SURFACE_s* creased_sheet()
    {
        const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 1, 2, 1, 1};
        const double u_knots[] = {0, 1, 2}, v_knots[] = {0, 1};
        const int u_mults[] = {2, 1, 2}, v_mults[] = {2, 2};
        return GDS_create_b_surface_of_data(1, 1, 3, 2, vertices, 3, 2, u_knots, v_knots, u_mults, v_mults, false,
                                            false, false, false, false, 3, '+', DS_temporary);
    }

    // The fault of the full check at `level`, the result vector in `result`.
    static int full_check(node* surface, int level, vector* result = nullptr)
    {
        vector local = null_vector;
        vector* out = result != nullptr ? result : &local;
        *out = null_vector;
        return trapped([&] { return GCH_check_surface(out, surface, level); });
    }
};

// ---------------------------------------------------------------------------
// Spun surfaces
// ---------------------------------------------------------------------------

TEST_F(SurfaceSelfIntersection, SpunProfileCrossingItselfInTheAxisHalfPlane)
{
    // (r, h): (1, 0), (2, 1), (1, 1), (2, 0); the first and last segments
    // cross at (1.5, 0.5) although the profile itself never meets itself.
    node* crossing = spun(polyline({1, 0, 0, 2, 0, 1, 0, 1, 1, 0, 2, 0}));
    vector result = null_vector;
    const int fault = full_check(crossing, 1, &result);
    ASSERT_NE(fault, raised_failure) << "the exact test raised a failure";
    EXPECT_EQ(fault, 129);
    ASSERT_FALSE(vector_is_null(result));
    EXPECT_NEAR(std::hypot(result.x, result.y), 1.5, 1e-6) << "distance from the axis";
    EXPECT_NEAR(result.z, 0.5, 1e-6) << "height along the axis";

    EXPECT_EQ(full_check(crossing, 0), 0) << "level 0 asks for no test";
    EXPECT_EQ(trapped([&] { return GCH__surface(crossing); }), 0) << "the basic check does not test";
    // The same crossing profile drawn in the half-plane of the x axis.
    EXPECT_EQ(full_check(spun(polyline({1, 0, 0, 2, 0, 1, 1, 0, 1, 2, 0, 0}), {1, 0, 0}), 1), 0)
        << "a surface with an x axis is not tested";

    // As an assertion the test's fault comes before the surface's.
    reports().clear();
    EXPECT_EQ(asserted([&] {
                  vector r = null_vector;
                  return GCH_check_surface(&r, crossing, 1);
              }),
              0);
    std::vector<int> codes;
    for (const seen_report& r : reports())
        if (r.routine == "GCH__report") codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{129, 115}));
}

TEST_F(SurfaceSelfIntersection, SpunProfilesThatPass)
{
    struct pass_case {
        const char* name;
        std::vector<double> points;
    } cases[] = {
        {"an arch away from the axis", {1, 0, 0, 2, 0, 1, 3, 0, 1, 4, 0, 0}},
        {"three points: no pair of segments to test", {1, 0, 0, 2, 0, 1, 3, 0, 0}},
        {"a zigzag whose segments only share ends", {1, 0, 0, 2, 0, 1, 1, 0, 2, 2, 0, 3}},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fault = full_check(spun(polyline(c.points)), 1);
        ASSERT_NE(fault, raised_failure) << "the check raised a failure";
        EXPECT_EQ(fault, 0);
    }
}

TEST_F(SurfaceSelfIntersection, ProfileThatCannotBeMarchedIsNotPassed)
{
    // A composite curve has no march any more: the surface is not tested,
    // which is no pass.
    const double ends[] = {3, 0, 0, 3, 0, 1};
    node* segment = as_node(GDS_create_basic_segment(3, 2, ends, DS_temporary));
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, 1, 2, &segment, 'U', DS_temporary);
    node* surface = spun(as_node(GDS_create_cpc(bezier, nullptr, DS_temporary)));
    const int sound = full_check(surface, 0);
    ASSERT_NE(sound, raised_failure) << "the check raised a failure";
    EXPECT_EQ(sound, 0) << "the surface is sound as far as it is checked";
    reports().clear();
    EXPECT_EQ(full_check(surface, 1), 1);
    EXPECT_TRUE(was_reported("Profile of $node not marched: self-intersection not tested"));
}

TEST_F(SurfaceSelfIntersection, SegmentScreening)
{
    struct screen_case {
        const char* name;
        vector a0, a1, b0, b1;
        bool apart;
        vector out;  // null when no point is left
    } cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, false, {1, 1, 0}},
        {"parallel and apart", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, true, null_vector},
        {"collinear and overlapping", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, false, {0, 0, 0}},
        {"lines meeting beyond both segments", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {3, 2, 0}, true, null_vector},
        {"lines meeting within the first only", {0, 0, 0}, {4, 0, 0}, {3, 1, 0}, {3, 2, 0}, false, {3, 0, 0}},
        {"boxes touching at a shared corner", {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 3, 0}, false, {1, 1, 0}},
        {"a segment shorter than RES_linear", {0, 0, 0}, {5e-9, 0, 0}, {0, 1, 0}, {1, 1, 0}, false, null_vector},
    };
    for (const screen_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector out{};
        EXPECT_EQ(GCH__segments_apart(&out, c.a0, c.a1, c.b0, c.b1), c.apart);
        if (vector_is_null(c.out)) {
            EXPECT_TRUE(vector_is_null(out));
        } else {
            ASSERT_FALSE(vector_is_null(out));
            EXPECT_NEAR(out.x, c.out.x, 1e-12);
            EXPECT_NEAR(out.y, c.out.y, 1e-12);
        }
    }
}

// ---------------------------------------------------------------------------
// Offset surfaces
// ---------------------------------------------------------------------------

TEST_F(SurfaceSelfIntersection, OffsetsOfASphereByTheirMinimumRadius)
{
    struct radius_case {
        const char* name;
        double offset;
        int fault;
        char verdict;
    } cases[] = {
        {"radius -2e-8: folded", -(1 + 2e-8), 129, 'I'},
        {"radius 2e-8: sound", -(1 - 2e-8), 0, 'V'},
        {"radius 0: collapsed to a point", -1.0, 121, 'I'},
        {"radius 2: sound", 1.0, 0, 'V'},
    };
    for (const radius_case& c : cases) {
        SCOPED_TRACE(c.name);
        OFFSET_SURF_s* offset = offset_of(unit_sphere(), c.offset);
        vector result = null_vector;
        EXPECT_EQ(full_check(as_node(offset), 1, &result), c.fault);
        EXPECT_EQ(offset->check, c.verdict);
        if (c.fault == 129) {
            const QSU_min_radii_t radii = QSU_min_radii(as_node(offset), 0, nullptr, 0);
            EXPECT_EQ(result, radii.convex_pvec) << "the point of the folded radius";
        }
    }
}

TEST_F(SurfaceSelfIntersection, OffsetVerdictIsCachedAndKeptAtLevelZero)
{
    // Marked 'V', even an offset of 0 passes untested; marked 'I', a sound
    // offset fails at once.
    OFFSET_SURF_s* marked_valid = offset_of(plane(), 0.0);
    marked_valid->check = 'V';
    EXPECT_EQ(full_check(as_node(marked_valid), 1), 0);
    OFFSET_SURF_s* marked_invalid = offset_of(plane(), 1.0);
    marked_invalid->check = 'I';
    EXPECT_EQ(full_check(as_node(marked_invalid), 0), 121);
    EXPECT_EQ(trapped([&] { return GCH__surface(as_node(marked_invalid)); }), 0) << "the basic check ignores it";

    // Level 0 tests but writes nothing.
    OFFSET_SURF_s* sound = offset_of(unit_sphere(), 1.0);
    EXPECT_EQ(full_check(as_node(sound), 0), 0);
    EXPECT_EQ(sound->check, 'U');
    OFFSET_SURF_s* folded = offset_of(unit_sphere(), -2.0);
    EXPECT_EQ(full_check(as_node(folded), 0), 0) << "no radii are looked at level 0";
    EXPECT_EQ(folded->check, 'U');

    // A failing basic check marks the offset invalid where the check goes on
    // after the fault (an assertion), after the basic fault.
    OFFSET_SURF_s* zero = offset_of(plane(), 0.0);
    reports().clear();
    EXPECT_EQ(asserted([&] {
                  vector r = null_vector;
                  return GCH_check_surface(&r, as_node(zero), 1);
              }),
              0);
    std::vector<int> codes;
    for (const seen_report& r : reports())
        if (r.routine == "GCH__report") codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{15, 121, 121}));
    EXPECT_EQ(zero->check, 'I');
}

TEST_F(SurfaceSelfIntersection, FoldedOffsetOfACpsKeepsTheFailingSample)
{
    // The biquadratic patch z = x^2 + y^2 over [-1, 1]^2 curves with radius
    // 1/2 at its middle: offset by 1 towards its centre of curvature it
    // folds (129), and its samples are still taken, the first one closer to
    // the patch than the offset being the point left in the result vector.
    const double a[] = {1, -1, 1}, x[] = {-1, 0, 1};
    std::vector<double> v;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) v.insert(v.end(), {x[i], x[j], a[i] + a[j]});
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 3, 3, v.data(), DS_temporary);
    node* patches[] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 3, 3, patches, &patch, 'Y', DS_temporary);
    node* cps = as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary));
    OFFSET_SURF_s* folded = offset_of(cps, 1.0);
    const QSU_min_radii_t radii = QSU_min_radii(as_node(folded), 0, nullptr, 0);
    ASSERT_LT(radii.concave_radius, -RES_linear()) << "the fold the radii find";
    vector result = null_vector;
    EXPECT_EQ(full_check(as_node(folded), 1, &result), 129);
    EXPECT_EQ(folded->check, 'I');
    EXPECT_NE(result, radii.concave_pvec) << "a failing sample replaces the point of the radius";
    char exact = 0;
    double d = 0.0;
    ASSERT_NE(QSU_distance(&exact, &d, nullptr, nullptr, cps, result, 0, NULL_DOUBLE), 3);
    EXPECT_GT(std::fabs(d - 1.0), RES_linear()) << "the sample lies closer to the patch than the offset";

    // Offset away from its centre of curvature it is sound.
    OFFSET_SURF_s* sound = offset_of(cps, -1.0);
    EXPECT_EQ(full_check(as_node(sound), 1), 0);
    EXPECT_EQ(sound->check, 'V');
}

TEST_F(SurfaceSelfIntersection, UnansweredCreaseSearchFailsNothing)
{
    // The crease search cannot answer for a pipe (nor a PE surface or a
    // CPS): that fails nothing, and the offset is judged by its other tests.
    node* pipe = as_node(GDS_create_pipe(as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), 0.5, '+',
                                         DS_temporary));
    OFFSET_SURF_s* around_pipe = offset_of(pipe, 0.25);
    EXPECT_EQ(GCH__offset_smooth(as_node(around_pipe)), GCH_smoothness::smooth);
    EXPECT_EQ(full_check(as_node(around_pipe), 0), 0);
    EXPECT_EQ(around_pipe->check, 'U');

    // A flat bilinear CPS: no crease answer, no radii, and every sample of
    // its offset lies at the offset's distance from it.
    const double corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 2, 2, corners, DS_temporary);
    node* patches[] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, patches, &patch, 'Y', DS_temporary);
    OFFSET_SURF_s* over_cps = offset_of(as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary)), 0.5);
    EXPECT_EQ(GCH__offset_smooth(as_node(over_cps)), GCH_smoothness::smooth);
    EXPECT_EQ(full_check(as_node(over_cps), 1), 0);
    EXPECT_EQ(over_cps->check, 'V');

    // The creases under an offset of an offset are those of the surface at
    // the bottom of the chain, searched as deep as the receive nests
    // offsets; beyond that the search cannot answer, which fails nothing,
    // but the offset's basic check refuses a chain so deep.
    OFFSET_SURF_s* two = offset_of(as_node(offset_of(plane(), 1.0)), 1.0);
    EXPECT_EQ(GCH__offset_smooth(as_node(two)), GCH_smoothness::smooth);
    EXPECT_EQ(full_check(as_node(two), 0), 0);
    node* chain = plane();
    for (int level = 0; level < CNS_offset_nesting_limit; ++level) chain = as_node(offset_of(chain, 1.0));
    EXPECT_EQ(GCH__offset_smooth(chain), GCH_smoothness::smooth);
    OFFSET_SURF_s* outer = offset_of(chain, 1.0);
    EXPECT_EQ(GCH__offset_smooth(as_node(outer)), GCH_smoothness::smooth);
    EXPECT_EQ(full_check(as_node(outer), 0), 121);
}

TEST_F(SurfaceSelfIntersection, CreaseOfTheUnderlyingSurface)
{
    // Over the whole sheet the crease lies inside the offset; over the flat
    // half (a face split at the crease) it lies on the end of the range.
    OFFSET_SURF_s* across = offset_of(as_node(creased_sheet()), 0.1);
    EXPECT_EQ(GCH__offset_smooth(as_node(across)), GCH_smoothness::creased);

    B_SURFACE_s* half = creased_sheet();
    SURFACE_DATA_s* data = QSU_b_surf_init_data(half);
    data->uint = data->extended_uint = {0.0, 1.0};
    OFFSET_SURF_s* ending = offset_of(as_node(half), 0.1);
    EXPECT_EQ(GCH__offset_smooth(as_node(ending)), GCH_smoothness::smooth);

    const int fault = full_check(as_node(across), 0);
    ASSERT_NE(fault, raised_failure) << "the B-surface checks raised a failure";
    EXPECT_EQ(fault, 121);
    EXPECT_EQ(full_check(as_node(ending), 0), 0);
}

}  // namespace
