// Surface regions: B-surface boxes pushed off nearby knots, B-surface
// regions that agree with their source (permanence, sense and the
// self-intersection mark carried over, nothing left behind when a box cannot
// be cut, an unwound wrap failure leaving no permanent node), offsets rebuilt
// over the region of their base (the offset's status written back, a base
// without regions reported with the box, a self-referencing chain ended), swept
// and spun surfaces over their cut profile keeping the whole motion, and the
// kinds that have no regions.
#include "kernel/construct/bsu.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using SurfaceRegions = DerivedGeometry;

double gap_of(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

// A clamped bicubic B-surface over [0, spans] x [0, spans] with knots at the
// integers, or at the given distinct u knots, and a gently waved control net.
B_SURFACE_s* bicubic(int spans, char sense = '+', int perm = DS_temporary, std::vector<double> u_knots = {})
{
    constexpr int degree = 3;
    std::vector<double> v_knots;
    for (int i = 0; i <= spans; ++i) v_knots.push_back(i);
    if (u_knots.empty()) u_knots = v_knots;
    // With inner knots of multiplicity 1 and end knots of multiplicity degree + 1, the pole count
    // is the sum of the multiplicities less degree + 1. For 10 spans there are 11 knots, the
    // multiplicities add up to 9 + 8 = 17, and 17 - 4 = 13 = 11 - 1 + 3. Any change to the
    // multiplicities has to be followed here.
    const int n_u = static_cast<int>(u_knots.size()) - 1 + degree;
    const int n_v = spans + degree;
    std::vector<int> u_mults(u_knots.size(), 1), v_mults(v_knots.size(), 1);
    u_mults.front() = u_mults.back() = v_mults.front() = v_mults.back() = degree + 1;
    std::vector<double> vertices;
    // The poles are laid out with the v index running fastest, to match the n_u by n_v net given
    // to the maker. Pole (a, b) stands at x = a, y = b, so only z waves and the net cannot fold
    // over itself.
    for (int a = 0; a < n_u; ++a)
        for (int b = 0; b < n_v; ++b) {
            vertices.push_back(a);
            vertices.push_back(b);
            vertices.push_back(std::sin(0.5 * a) * std::cos(0.4 * b));
        }
    return GDS_create_b_surface_of_data(degree, degree, n_u, n_v, vertices.data(), static_cast<int>(u_knots.size()),
                                        static_cast<int>(v_knots.size()), u_knots.data(), v_knots.data(),
                                        u_mults.data(), v_mults.data(), false, false, false, false, false, 3, sense,
                                        perm);
}

// `RES_linear` as a parameter length in u (or v): the push tolerance is a
// hundred of them.
double resolution_in(B_SURFACE_s* surface, bool in_u = true)
{
    // The scale turns a parameter step into a length in space, so dividing the linear resolution
    // by it gives the parameter step that covers one resolution. The two directions have scales of
    // their own, which is why a caller must say whether it wants u or v.
    double u_scale = 0.0, v_scale = 0.0;
    QSU_parameter_scale(&u_scale, &v_scale, as_node(surface));
    return RES_linear() / (in_u ? u_scale : v_scale);
}

// The flag is handed to the extractor by address, and flag_out receives whatever it holds after
// the call. Most tests leave it out; the offset test needs it to see the status written back.
node* region_of(node* surface, interval u, interval v, int perm = DS_temporary, int* flag_out = nullptr)
{
    int flag = 1;
    node* region = CNS_extract_surface_region(surface, u, v, &flag, perm, 0);
    if (flag_out != nullptr) *flag_out = flag;
    return region;
}

// The region evaluates to the surface at a 10 x 10 grid of its box.
void expect_agrees(node* region, node* surface, interval u, interval v, double tol, const char* name)
{
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // Dividing by 9 puts the first and last samples on the bounds themselves, so a cut
            // that is wrong only along its border is caught too. Both surfaces are evaluated at
            // the same (s, t), which means a region must keep the parametrisation of its source as
            // well as its shape.
            const double s = u.low + (u.high - u.low) * i / 9.0, t = v.low + (v.high - v.low) * j / 9.0;
            EXPECT_LT(gap_of(DerivedGeometry::surface_point(region, s, t), DerivedGeometry::surface_point(surface, s, t)),
                      tol)
                << name << " at (" << s << ", " << t << ")";
        }
}

}  // namespace

// A push only ever widens the box: a low bound close below a knot goes further down, and a high
// bound close above one goes further up. Bounds on a knot, or on its other side, stay where they
// are.
TEST_F(SurfaceRegions, BoxBoundsJustPastAKnotArePushedToAHundredResolutionsOff)
{
    B_SURFACE_s* surface = bicubic(10);
    const double tu = resolution_in(surface), tv = resolution_in(surface, false);
    ASSERT_GT(tu, 0.0);
    // The expected values rely on this limit. At tu below 1e-4 a push of 100 tu is shorter than
    // 0.01, far less than half of a unit span, so the stop at the middle of a span plays no part
    // in these cases.
    ASSERT_LT(tu, 1e-4);
    struct case_t {
        const char* name;
        interval u, v;
        interval expected_u, expected_v;
    };
    const case_t cases[] = {
        {"u low 10 tu below knot 2 moves to 100 tu below", {2 - 10 * tu, 5.5}, {1.5, 7.5}, {2 - 100 * tu, 5.5},
         {1.5, 7.5}},
        {"u low 150 tu below a knot stays", {2 - 150 * tu, 5.5}, {1.5, 7.5}, {2 - 150 * tu, 5.5}, {1.5, 7.5}},
        {"u low on a knot stays", {2, 5.5}, {1.5, 7.5}, {2, 5.5}, {1.5, 7.5}},
        {"u high 10 tu above knot 5 moves to 100 tu above", {1.5, 5 + 10 * tu}, {1.5, 7.5}, {1.5, 5 + 100 * tu},
         {1.5, 7.5}},
        {"u high just below a knot stays", {1.5, 5 - 10 * tu}, {1.5, 7.5}, {1.5, 5 - 10 * tu}, {1.5, 7.5}},
        {"v low and high are pushed alike", {1.5, 5.5}, {3 - 10 * tv, 7 + 20 * tv}, {1.5, 5.5},
         {3 - 100 * tv, 7 + 100 * tv}},
        {"u low 10 tu below the first knot moves to 100 tu below, no knot before to stop it", {-10 * tu, 5.5},
         {1.5, 7.5}, {-100 * tu, 5.5}, {1.5, 7.5}},
        {"u high 10 tu above the last knot moves to 100 tu above, no knot after to stop it", {1.5, 10 + 10 * tu},
         {1.5, 7.5}, {1.5, 10 + 100 * tu}, {1.5, 7.5}},
        {"v low and high just outside the end knots are pushed alike", {1.5, 5.5}, {-20 * tv, 10 + 30 * tv},
         {1.5, 5.5}, {-100 * tv, 10 + 100 * tv}},
        {"a low bound 150 tu below every knot stays", {-150 * tu, 5.5}, {1.5, 7.5}, {-150 * tu, 5.5}, {1.5, 7.5}},
        {"a high bound on the last knot stays", {1.5, 10}, {1.5, 7.5}, {1.5, 10}, {1.5, 7.5}},
    };
    for (const case_t& c : cases) {
        // The push rewrites both intervals in place, so it works on copies and the table keeps its
        // inputs. All four bounds are compared each time, which also shows that a push in one
        // direction leaves the other alone.
        interval u = c.u, v = c.v;
        push_box_off_knots(&u, &v, surface);
        EXPECT_NEAR(u.low, c.expected_u.low, 1e-12) << c.name;
        EXPECT_NEAR(u.high, c.expected_u.high, 1e-12) << c.name;
        EXPECT_NEAR(v.low, c.expected_v.low, 1e-12) << c.name;
        EXPECT_NEAR(v.high, c.expected_v.high, 1e-12) << c.name;
    }
}

TEST_F(SurfaceRegions, APushedBoundStopsAtTheMiddleOfANarrowSpan)
{
    // A u span of 4e-7 between 1 and 1 + 4e-7: narrower than two tolerances.
    const double w = 4e-7;
    // The eight distinct u knots replace the integer ones, while v keeps the knots 0 to 6. Only
    // the span from 1 to 1 + w is narrow.
    B_SURFACE_s* surface = bicubic(6, '+', DS_temporary, {0, 1, 1 + w, 2, 3, 4, 5, 6});
    const double tolerance = 100 * resolution_in(surface);
    // The two checks hold the tolerance between 2e-7 and 4e-7. Below that range a full push would
    // end before the middle of the span and the stop would go untested.
    ASSERT_GT(tolerance, 0.5 * w) << "the span must be narrower than two tolerances";
    ASSERT_LT(tolerance, w) << "and wider than one";
    // The low bound lies 4e-8 below the knot at 1 + 4e-7. A full push would carry it to 1 + 4e-7
    // less the tolerance, which is under the middle, so it has to end at 1 + 2e-7.
    interval u{1 + w - 0.1 * w, 4.5}, v{1.5, 4.5};
    push_box_off_knots(&u, &v, surface);
    EXPECT_NEAR(u.low, 1 + 0.5 * w, 1e-15) << "not below the middle of the knot and the one before";
    // The mirrored case: the high bound is 4e-8 above the knot at 1, and a full push would pass 1
    // + 2e-7 from below. The v interval is reused, since its bounds are half a span from the
    // nearest knots.
    u = {0.5, 1 + 0.1 * w};
    push_box_off_knots(&u, &v, surface);
    EXPECT_NEAR(u.high, 1 + 0.5 * w, 1e-15) << "not above the middle of the knot and the one after";
}

TEST_F(SurfaceRegions, BSurfaceRegionAgreesWithItsSourceAndTakesTheNodeClass)
{
    B_SURFACE_s* surface = bicubic(10);
    // The u interval crosses the knots 1, 2 and 3, and the v interval 3, 4 and 5, so the region
    // holds several spans. The bounds lie at least 0.25 from a knot, so no push applies and the
    // box must come back as it was asked for.
    const interval u{0.5, 3.75}, v{2.25, 5.5};
    for (int perm : {DS_temporary, DS_permanent}) {
        node* region = region_of(as_node(surface), u, v, perm);
        ASSERT_NE(region, nullptr) << "perm " << perm;
        ASSERT_EQ(DS_node_type(region), B_SURFACE_nt);
        EXPECT_EQ(DS_node_permanence(region), perm);
        // The permanence follows the argument, not the temporary source, and has to reach the
        // NURBS node below the surface as well as the surface itself.
        EXPECT_EQ(DS_node_permanence(reinterpret_cast<B_SURFACE_s*>(region)->nurbs), perm);
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, region);
        EXPECT_NEAR(space.u.low, u.low, 1e-12);
        EXPECT_NEAR(space.u.high, u.high, 1e-12);
        EXPECT_NEAR(space.v.low, v.low, 1e-12);
        EXPECT_NEAR(space.v.high, v.high, 1e-12);
        expect_agrees(region, as_node(surface), u, v, 1e-12, "bicubic region");
        GDS_delete_node(region);
    }
}

TEST_F(SurfaceRegions, BSurfaceRegionKeepsSenseAndSelfIntersectionMark)
{
    B_SURFACE_s* minus = bicubic(4, '-');
    node* region = region_of(as_node(minus), {0.5, 2.5}, {1, 3});
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(region)->sense, '-');
    EXPECT_EQ(QSU_b_surf_init_data(reinterpret_cast<B_SURFACE_s*>(region))->self_int, 1) << "the default is kept";

    B_SURFACE_s* marked = bicubic(4);
    // The mark is set before the extraction, so the region can only have got the value 2 from its
    // source; the region above shows that an unmarked surface gives 1.
    QSU_b_surf_init_data(marked)->self_int = 2;
    node* marked_region = region_of(as_node(marked), {0.5, 2.5}, {1, 3});
    ASSERT_NE(marked_region, nullptr);
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(marked_region)->sense, '+');
    EXPECT_EQ(QSU_b_surf_init_data(reinterpret_cast<B_SURFACE_s*>(marked_region))->self_int, 2);
}

TEST_F(SurfaceRegions, BoxesThatCannotBeCutGiveNullAndLeaveNothing)
{
    B_SURFACE_s* surface = bicubic(4);
    struct case_t {
        const char* name;
        interval u, v;
    } const cases[] = {
        {"u beyond the end", {1, 6}, {1, 2}},
        {"v before the start", {1, 2}, {-2, 1}},
        {"reversed u", {3, 1}, {1, 2}},
    };
    for (const case_t& c : cases) {
        node* region = nullptr;
        // The returned node is passed on to the count along with the call, and the captured
        // variable keeps it for the check below. A null result alone would not show that the
        // pieces made on the way were released.
        const int left = left_behind([&] {
            region = region_of(as_node(surface), c.u, c.v);
            return std::vector<node*>{region};
        });
        EXPECT_EQ(region, nullptr) << c.name;
        EXPECT_EQ(left, 0) << c.name;
    }
}

TEST_F(SurfaceRegions, AFailedWrapUnwindsWithoutLeavingPermanentNodes)
{
    // Damaged data: periodic in u although its u ends do not meet. The
    // extraction of the whole period keeps the flag, and the maker refuses.
    B_SURFACE_s* surface = bicubic(4);
    DS_log_if_old(as_node(surface->nurbs));
    surface->nurbs->u_periodic = true;
    // The counts are taken after the damage is done, so that the difference belongs to the
    // extraction alone.
    DS_statistics_t before{};
    DS_statistics(&before);
    // The u interval must be the whole range 0 to 4, or the periodic flag would not be kept and
    // nothing would fail. The ends are far apart: the first row of poles has x = 0 and the last x
    // = 6. The region is asked for as permanent because permanent blocks are what is counted.
    const std::string raised = raised_by([&] { region_of(as_node(surface), {0, 4}, {1, 2}, DS_permanent); });
    ASSERT_FALSE(raised.empty()) << "the B-surface maker accepted a u-periodic region whose u ends do not meet";
    EXPECT_EQ(raised, "class 1 CNS_extract_surface_region");
    DS_statistics_t after{};
    DS_statistics(&after);
    EXPECT_EQ(after.permanent_blocks, before.permanent_blocks) << "no orphan permanent node or data";
}

TEST_F(SurfaceRegions, OffsetOfABSurfaceIsRebuiltOverTheExtractedBase)
{
    B_SURFACE_s* base = bicubic(6);
    node* offset = as_node(GDS_create_offset_surf(as_node(base), 0.05, '+', DS_temporary));
    const interval u{1.5, 4.5}, v{0.5, 3.5};
    int flag = 1;
    node* region = region_of(offset, u, v, DS_temporary, &flag);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(flag, CNS_offset_done) << "the offset's status is written into the flag";
    ASSERT_EQ(DS_node_type(region), OFFSET_SURF_nt);
    node* region_base = reinterpret_cast<OFFSET_SURF_s*>(region)->surface;
    ASSERT_EQ(DS_node_type(region_base), B_SURFACE_nt);
    // The region must lie over a newly cut base with the same offset distance, not over the
    // original base.
    EXPECT_NE(region_base, as_node(base));
    EXPECT_DOUBLE_EQ(reinterpret_cast<OFFSET_SURF_s*>(region)->offset, 0.05);
    expect_agrees(region_base, as_node(base), u, v, 1e-12, "base region");
    expect_agrees(region, offset, u, v, 1e-10, "offset region");
}

TEST_F(SurfaceRegions, AnOffsetOfAnUnsupportedBaseReportsTheBoxAndGivesNull)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(plane, 1.0, '+', DS_temporary));
    // The capture starts after the geometry is made. Two reports are expected from one call: one
    // for the plane that has no region, and one from the offset, which names the box it could not
    // get from its base.
    report_capture capture;
    EXPECT_EQ(region_of(offset, {0, 1}, {0, 1}), nullptr);
    EXPECT_TRUE(reported(capture, "Not implemented for this surface type: $=node"));
    EXPECT_TRUE(reported(capture, "Failed to extract $i , $i \n from underlying $=node of $=node"));
}

TEST_F(SurfaceRegions, AnOffsetThatIsItsOwnBaseEndsInNull)
{
    // A damaged chain: the offset surface lies over itself.
    B_SURFACE_s* base = bicubic(4);
    auto* offset = GDS_create_offset_surf(as_node(base), 0.05, '+', DS_temporary);
    offset->surface = as_node(offset);
    node* region = nullptr;
    const std::string raised = raised_by([&] { region = region_of(as_node(offset), {1, 2}, {1, 2}); });
    // The true base is put back before anything is checked, so the loop in the chain does not
    // outlive the call even when an expectation fails.
    offset->surface = as_node(base);
    EXPECT_EQ(raised, "");
    EXPECT_EQ(region, nullptr);
}

TEST_F(SurfaceRegions, SweptSurfaceKeepsItsWholeSweepWhateverTheVInterval)
{
    node* section = b_curve(3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0, 4, 0.5, 0});
    for (char sense : {'+', '-'}) {
        // The first parameter runs along the section and the second along the sweep. Only the
        // first is cut, so the sense and the sweep vector must come through unchanged for both
        // senses.
        node* swept = as_node(GDS_create_swept_surf(section, {0, 0, 1}, sense, DS_temporary));
        node* region = nullptr;
        const std::string raised = raised_by([&] { region = region_of(swept, {0.25, 1.5}, {2, 3}); });
        ASSERT_EQ(raised, "") << "the region of the swept surface (cutting and sweeping its section) raised "
                              << raised;
        ASSERT_NE(region, nullptr);
        ASSERT_EQ(DS_node_type(region), SWEPT_SURF_nt);
        const auto* cut = reinterpret_cast<SWEPT_SURF_s*>(region);
        EXPECT_LT(gap_of(cut->sweep, {0, 0, 1}), 1e-15);
        EXPECT_EQ(cut->sense, sense);
        // Far outside the v interval asked for, the region still holds the
        // sweep of its profile.
        for (double t : {0.25, 0.8, 1.5})
            for (double along : {-5.0, 0.0, 40.0})
                EXPECT_LT(gap_of(surface_point(region, t, along), surface_point(swept, t, along)), 1e-12)
                    << "sense " << sense << " at (" << t << ", " << along << ")";
    }
}

TEST_F(SurfaceRegions, SpunSurfaceIsRespunOverItsCutProfile)
{
    // The profile lies in the plane y = 0 with its poles at x = 2 or more, so it stays clear of
    // the z axis it is spun about.
    node* profile = b_curve(3, {2, 0, 0, 3, 0, 1, 2.5, 0, 2, 3, 0, 3});
    node* spun = as_node(GDS_create_spun_surf(profile, origin, Z, NULL_DOUBLE, NULL_DOUBLE, null_vector, '-',
                                              DS_temporary));
    ASSERT_NE(spun, nullptr);
    node* region = nullptr;
    const std::string raised = raised_by([&] { region = region_of(spun, {0.2, 0.7}, {0, 1}); });
    ASSERT_EQ(raised, "") << "the region of the spun surface (cutting and spinning its profile) raised " << raised;
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(DS_node_type(region), SPUN_SURF_nt);
    EXPECT_EQ(reinterpret_cast<SPUN_SURF_s*>(region)->sense, '-');
    // The whole revolution is kept: points beyond the v interval asked for.
    for (double t : {0.2, 0.5, 0.7})
        for (double angle : {0.5, 2.0, 5.0})
            EXPECT_LT(gap_of(surface_point(region, t, angle), surface_point(spun, t, angle)), 1e-12)
                << "at (" << t << ", " << angle << ")";
}

TEST_F(SurfaceRegions, KindsWithoutRegionsReportAndGiveNull)
{
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, null_vector, null_vector));
    for (node* surface : {plane, sphere}) {
        // Each surface gets a capture of its own, so exactly one report is expected each time. The
        // size is asserted first because the checks after it index the list.
        report_capture capture;
        EXPECT_EQ(region_of(surface, {0, 1}, {0, 1}), nullptr);
        ASSERT_EQ(capture.all().size(), 1u);
        EXPECT_EQ(capture.all()[0].format, "Not implemented for this surface type: $=node");
        EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(capture.all()[0].file, "CNS_EXTRACT_SURFACE_REGION");
    }
}
