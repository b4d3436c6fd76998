// Finite parameter ranges for a model box: planes, cylinders, half-cones,
// swept and spun lines, swept sections of other kinds, offsets (and a
// cyclic chain of them read from a file), the merge of a covering range
// into a half-bounded one, and the kinds without a rule.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/maths/gds.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

// An unbounded end that nothing else limits comes out as -T or T, and the merge test expects a
// cover of -2e4 to be clamped to -T.
constexpr double T = 1e4;  // ten times the modelling size by default

// One row of the table: the surface, the box to cover, and the u and v ranges expected for it, in
// the surface's own parameters.
struct range_case {
    const char* name;
    node* surface;
    box region;
    interval u;
    interval v;
};

// A null low in the wanted interval means that both ends must be null, so an interval unbounded at
// its low end only cannot be expected through this helper.
void expect_interval(interval got, interval want, const std::string& what)
{
    if (want.low == NULL_DOUBLE) {
        EXPECT_EQ(got.low, NULL_DOUBLE) << what << " low";
        EXPECT_EQ(got.high, NULL_DOUBLE) << what << " high";
        return;
    }
    // The tolerance is absolute up to magnitude 1 and relative beyond it: an expected end of 1e4
    // may be off by 1e-8, one of 0.5 by 1e-12.
    EXPECT_NEAR(got.low, want.low, 1e-12 * std::max(1.0, std::fabs(want.low))) << what << " low";
    EXPECT_NEAR(got.high, want.high, 1e-12 * std::max(1.0, std::fabs(want.high))) << what << " high";
}

// Counts only warnings whose routine and file both match, so reports raised elsewhere during the
// same call do not disturb the expected count.
int warnings_from(const report_capture& reports, const std::string& routine)
{
    int n = 0;
    for (const captured_report& r : reports.all())
        if (r.error_class == ERR_warning && r.routine == routine && r.file == "QSU_BOX_PROPERTY") ++n;
    return n;
}

}  // namespace

TEST_F(Evaluation, FiniteRangesCoverTheBox)
{
    const double alpha = pi / 6.0;
    // The cone has radius 1 at v = 0 and radius 1 + v tan(alpha) elsewhere, which vanishes at v =
    // -1 / tan(30 degrees), about -1.732. A box reaching down to -5 is therefore cut at the apex,
    // while one starting at -1 keeps its own end.
    const double apex = -1.0 / std::tan(alpha);
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    node* line_z = as_node(GDS_create_line({1, 0, 0}, z_dir, DS_temporary));
    node* circle = as_node(GDS_create_circle(origin, z_dir, 1.0, DS_temporary, x_dir));
    const box flat{{-1, 2}, {0, 3}, {0, 0}};
    const box tall{{-1, 1}, {-1, 1}, {-2, 3}};
    // Expected values follow from the parameterisation. The line through x = 1 swept along x has
    // points (1 + v, 0, u), so z in [-2, 3] gives u and x in [-1, 1] gives v in [-2, 0]. Swept
    // along itself, u and v move a point along the same line, so the box bounds neither and both
    // run to T. The offset of -0.5 widens by its magnitude: [-1, 2] becomes [-1.5, 2.5].
    const std::vector<range_case> cases = {
        {"a plane: u and v from the box", plane, flat, {-1, 2}, {0, 3}},
        {"a cylinder keeps u, takes v from the axial extent",
         as_node(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, x_dir)), tall, {0, two_pi}, {-2, 3}},
        {"a half-cone keeps its apex end",
         as_node(GDS_create_cone(origin, z_dir, 1.0, std::sin(alpha), std::cos(alpha), '+', DS_temporary, x_dir)),
         {{-1, 1}, {-1, 1}, {-5, 5}}, {0, two_pi}, {apex, 5}},
        {"a half-cone cut short by the box",
         as_node(GDS_create_cone(origin, z_dir, 1.0, std::sin(alpha), std::cos(alpha), '+', DS_temporary, x_dir)),
         {{-1, 1}, {-1, 1}, {-1, 3}}, {0, two_pi}, {-1, 3}},
        {"a spun line perpendicular to its axis",
         as_node(GDS_create_spun_surf(as_node(GDS_create_line({1, 0, 0}, x_dir, DS_temporary)), origin, z_dir,
                                      NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary)),
         tall, {-T, T}, {0, two_pi}},
        {"a spun line along its axis",
         as_node(GDS_create_spun_surf(line_z, origin, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary)),
         tall, {-2, 3}, {0, two_pi}},
        {"a line swept along itself",
         as_node(GDS_create_swept_surf(line_z, z_dir, '+', DS_temporary)), tall, {-T, T}, {-T, T}},
        {"a line swept against itself",
         as_node(GDS_create_swept_surf(line_z, {0, 0, -1}, '+', DS_temporary)), tall, {-T, T}, {-T, T}},
        {"a line swept across itself",
         as_node(GDS_create_swept_surf(line_z, x_dir, '+', DS_temporary)), tall, {-2, 3}, {-2, 0}},
        {"a circle swept along its normal: v from the section's box",
         as_node(GDS_create_swept_surf(circle, z_dir, '+', DS_temporary)), tall, {0, two_pi}, {-2, 3}},
        {"an offset of a plane widened by the offset",
         as_node(GDS_create_offset_surf(plane, -0.5, '+', DS_temporary)), flat, {-1.5, 2.5}, {-0.5, 3.5}},
    };
    for (const range_case& c : cases) {
        uvbox out{};
        const std::string stopped = raised_by([&] { QSU_finite_uv_range(&out, c.surface, c.region); });
        // A raise ends the whole test here, before the ranges in out are compared.
        ASSERT_EQ(stopped, "") << c.name;
        expect_interval(out.u, c.u, std::string(c.name) + ": u");
        expect_interval(out.v, c.v, std::string(c.name) + ": v");
    }
}

// The merge intersects the range with the cover, a null end counting as unbounded: {-9, null} with
// [-5, 3] gives [-5, 3]. Where the two do not meet, the result is the null interval rather than a
// reversed one.
TEST_F(Evaluation, MergeOfACoveringRangeIntoAHalfBoundedOne)
{
    struct merge_case {
        const char* name;
        interval natural;
        double low, high;
        interval merged;
    };
    const merge_case cases[] = {
        {"known low end inside the cover", {0, NULL_DOUBLE}, -5, 3, {0, 3}},
        {"known low end below the cover", {-9, NULL_DOUBLE}, -5, 3, {-5, 3}},
        {"cover entirely below the known low end", {0, NULL_DOUBLE}, -5, -1, null_interval},
        {"known high end inside the cover", {NULL_DOUBLE, 2}, -5, 3, {-5, 2}},
        {"known high end above the cover", {NULL_DOUBLE, 9}, -5, 3, {-5, 3}},
        {"cover entirely above the known high end", {NULL_DOUBLE, 2}, 3, 5, null_interval},
        {"both ends unbounded, the cover clamped", {NULL_DOUBLE, NULL_DOUBLE}, -2e4, 5, {-T, 5}},
    };
    for (const merge_case& c : cases) {
        // The merge writes its result over the range it is given, so it works on a copy of the
        // row.
        interval range = c.natural;
        QSU__merge_fixed_range(&range, c.low, c.high);
        expect_interval(range, c.merged, c.name);
    }
}

TEST_F(Evaluation, FiniteRangesWithoutARuleWarnAndKeepTheInterval)
{
    const box region{{-1, 1}, {-1, 1}, {-2, 3}};
    // A blend along a line: its u runs along the spine without a rule.
    node* floor = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    node* wall = as_node(GDS_create_plane(origin, x_dir, DS_temporary, z_dir));
    // The spine x = 1, z = 1 runs parallel to y at distance 1 from both planes, equal to the 1.0
    // given with each of them.
    node* spine = as_node(GDS_create_line({1, 0, 1}, {0, 1, 0}, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({floor, 1.0, 1.0, 'R'}, {wall, 1.0, 1.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    QSU_p_space_class natural{};
    QSU_classify_p_space(&natural, blend);
    // Without an unbounded end in u there would be nothing to fix up, and the checks below would
    // not exercise the missing rule.
    ASSERT_TRUE(natural.u.low == NULL_DOUBLE || natural.u.high == NULL_DOUBLE) << "the spine is unbounded";
    // Capture starts after the classification, so the count below covers the range call alone.
    report_capture reports;
    uvbox out{};
    ASSERT_EQ(raised_by([&] { QSU_finite_uv_range(&out, blend, region); }), "");
    // The ends must be handed through untouched, hence exact equality, which also holds for a null
    // end.
    EXPECT_EQ(out.u.low, natural.u.low);
    EXPECT_EQ(out.u.high, natural.u.high);
    EXPECT_EQ(warnings_from(reports, "fixup_u_range"), 1);
}

TEST_F(Evaluation, FiniteRangesOfASweptSectionThatCannotBeBounded)
{
    // A parabola swept along z: the whole section has no bounded form, so
    // there is no section box to take v from.
    const box region{{-1, 1}, {-1, 1}, {-2, 3}};
    node* parabola = as_node(GDS_create_parabola(origin, z_dir, x_dir, 1.0, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(parabola, z_dir, '+', DS_temporary));
    report_capture reports;
    uvbox out{};
    ASSERT_EQ(raised_by([&] { QSU_finite_uv_range(&out, swept, region); }), "");
    // Only v is checked here; the range found for u is left open.
    expect_interval(out.v, null_interval, "swept parabola v");
    EXPECT_EQ(warnings_from(reports, "fixup_v_range"), 1);
}

TEST_F(Evaluation, FiniteRangesFollowOffsetChainsABoundedDepth)
{
    const box flat{{-1, 2}, {0, 3}, {0, 0}};
    node* plane = as_node(GDS_create_plane(origin, z_dir, DS_temporary, x_dir));
    // Builds the given number of nested offsets of 0.1 over the one plane; zero levels would give
    // the plane itself.
    const auto chain = [&](int levels) {
        node* s = plane;
        for (int i = 0; i < levels; ++i) s = as_node(GDS_create_offset_surf(s, 0.1, '+', DS_temporary));
        return s;
    };
    uvbox out{};
    ASSERT_EQ(raised_by([&] { QSU_finite_uv_range(&out, chain(3), flat); }), "");
    // Each level adds its own 0.1 at both ends: -1 - 3 * 0.1 = -1.3 and 2 + 3 * 0.1 = 2.3.
    expect_interval(out.u, {-1.3, 2.3}, "three offsets: u widened by each");
    expect_interval(out.v, {-0.3, 3.3}, "three offsets: v widened by each");

    // Twenty levels, as a damaged file can hold: beyond the bound the
    // ranges keep their unbounded ends, with the warning.
    report_capture reports;
    // The same out is reused, so finite ranges left over from the three-level chain would fail the
    // two checks that follow.
    ASSERT_EQ(raised_by([&] { QSU_finite_uv_range(&out, chain(20), flat); }), "");
    EXPECT_TRUE(out.u.low == NULL_DOUBLE || out.u.high == NULL_DOUBLE) << "no range invented for u";
    EXPECT_TRUE(out.v.low == NULL_DOUBLE || out.v.high == NULL_DOUBLE) << "no range invented for v";
    // One warning is expected per parameter direction, not one per level of the chain.
    EXPECT_EQ(warnings_from(reports, "fixup_u_range"), 1);
    EXPECT_EQ(warnings_from(reports, "fixup_v_range"), 1);

    // An offset of itself ends too.
    auto* cyclic = GDS_create_offset_surf(plane, 0.5, '+', DS_temporary);
    // The link is made by hand because a node cannot be passed as its own underlying surface
    // before it exists.
    cyclic->surface = as_node(cyclic);
    // The check is that the call returns without raising; the ranges it leaves in out are not
    // examined.
    EXPECT_EQ(raised_by([&] { QSU_finite_uv_range(&out, as_node(cyclic), flat); }), "");
}
