// Whether two surfaces can meet: blends against offsets of their sides,
// two blends on offset sides, a plane against a B-surface's control net
// (whole, over an extracted region, or refused for a range beyond its
// knots), and the facet approximations of parametric surfaces. Every pair
// is asked in both orders, and no call leaves work memory behind.
#include "kernel/intersect/coi.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>
#include <vector>

namespace {

node* plane(double height, vector normal = Z)
{
    return as_node(GDS_create_plane({0, 0, height}, normal, DS_temporary, null_vector));
}

// A blend whose first side is the plane z = 0 with the given range and
// whose second is the plane x = 0; no spine.
node* blend_on_ground(node* ground, double range)
{
    return as_node(GDS_create_blended_edge({ground, range, 1.0, 'R'}, {plane(0, X), 0.5, 1.0, 'R'}, nullptr, '_',
                                           nullptr, nullptr, '+', DS_temporary));
}

// A bilinear sheet over [0, 1] x [0, 1] with corners (x, y, z[k]).
node* sheet(const double (&z)[4], double x_scale = 1.0)
{
    const double vertices[] = {0, 0, z[0], 0, 1, z[1], x_scale, 0, z[2], x_scale, 1, z[3]};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

// The sheet x = 0.5, y in [0, 1], z in [-1, 1].
node* upright_sheet()
{
    const double vertices[] = {0.5, 0, -1, 0.5, 0, 1, 0.5, 1, -1, 0.5, 1, 1};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

// Linear in u over knots 0, 1, 2: z = 1 for u in [0, 1], falling to -1 at
// u = 2; v over [0, 1] along y.
node* step_sheet()
{
    const double vertices[] = {0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 2, 0, -1, 2, 1, -1};
    const double u_knots[] = {0, 1, 2}, v_knots[] = {0, 1};
    const int u_mults[] = {2, 1, 2}, v_mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 3, 2, vertices, 3, 2, u_knots, v_knots, u_mults, v_mults, false,
                                                false, false, false, false, 3, '+', DS_temporary));
}

struct ranged {
    node* surface;
    interval u = null_interval;
    interval v = null_interval;
};

struct pair_case {
    std::string name;
    ranged first;
    ranged second;
    int expected;
    box region = null_box;
};

class SurfacePairs : public Evaluation {
protected:
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }

    // The answer for the pair, checked to be the same in both orders and
    // to leave no work memory behind.
    static int clash(const pair_case& c)
    {
        // The first call may leave data of the surfaces' own on them (a
        // B-surface's patch tree, an approximation in its cache); the calls
        // after it must leave nothing.
        const int first = COI_clash_surface_surface(c.first.surface, &c.first.u, &c.first.v, c.second.surface,
                                                    &c.second.u, &c.second.v, c.region);
        const int before = live_blocks();
        const int forward = COI_clash_surface_surface(c.first.surface, &c.first.u, &c.first.v, c.second.surface,
                                                      &c.second.u, &c.second.v, c.region);
        const int backward = COI_clash_surface_surface(c.second.surface, &c.second.u, &c.second.v, c.first.surface,
                                                       &c.first.u, &c.first.v, c.region);
        EXPECT_EQ(first, forward) << c.name;
        EXPECT_EQ(forward, backward) << c.name << ": the order of the pair does not matter";
        EXPECT_EQ(live_blocks(), before) << c.name << ": work memory given back";
        return forward;
    }

    void run(const std::vector<pair_case>& cases)
    {
        for (const auto& c : cases) {
            int answer = 0;
            RUN_FAILING_ON_RAISE([&] { answer = clash(c); }, "PWL_approximate_surface", "QSU_surfaces_offset",
                           "QSU_finite_uv_range", "QSU_reg_box");
            EXPECT_EQ(answer, c.expected) << c.name;
        }
    }
};

TEST_F(SurfacePairs, BlendsAgainstOffsetsOfTheirSides)
{
    // The ball of radius 0.5 rolls on z = 0 above it: the blend keeps to
    // 0 <= z <= 1.
    const double lin = RES_linear();
    node* ground = plane(0);
    node* blend = blend_on_ground(ground, 0.5);
    run({
        {"a plane above the ball", {blend}, {plane(2)}, 2},
        {"a plane below the blend's side", {blend}, {plane(-1)}, 2},
        {"a plane turned over, above the ball", {blend}, {plane(2, {0, 0, -1})}, 2},
        {"a plane through the ball", {blend}, {plane(0.3)}, 1},
        {"an offset within the resolution decides nothing", {blend}, {plane(0.5 * lin)}, 1},
    });
}

TEST_F(SurfacePairs, TwoBlendsOnOffsetSides)
{
    // The first keeps to 0 <= z <= 1; the others roll below planes higher
    // up (range -0.5).
    node* first = blend_on_ground(plane(0), 0.5);
    run({
        {"the second keeps to 2 <= z <= 3", {first}, {blend_on_ground(plane(3), -0.5)}, 2},
        {"the second keeps to 0.5 <= z <= 1.5", {first}, {blend_on_ground(plane(1.5), -0.5)}, 1},
    });
}

TEST_F(SurfacePairs, PlaneAgainstTheControlNetOfABSurface)
{
    const double lin = RES_linear();
    const double above = 2e-8;
    node* ground = plane(0);
    node* floating = sheet({above, above, above, above});
    node* touching = sheet({above, above, 0.5 * lin, above});
    node* step = step_sheet();
    run({
        {"every control point 2e-8 above", {ground}, {floating}, 2},
        {"one control point within the resolution", {ground}, {touching}, 1},
        {"the net on both sides", {ground}, {step}, 1},
        {"the region over u in [0, 0.9], all above", {ground}, {step, {0, 0.9}, {0, 1}}, 2},
        {"the whole domain given as ranges", {ground}, {step, {0, 2}, {0, 1}}, 1},
        {"a u range reaching beyond the knots", {ground}, {floating, {-0.5, 1}, {0, 1}}, 1},
    });
}

TEST_F(SurfacePairs, RegionTooNarrowToExtractIsReportedAndTheWholeNetTested)
{
    report_capture reports;
    const double above = 2e-8;
    const pair_case c{"u range narrower than the angular precision", {plane(0)},
                      {sheet({above, above, above, above}), {0.5, 0.5 + 1e-12}, {0, 1}}, 2};
    int answer = 0;
    RUN_FAILING_ON_RAISE([&] { answer = clash(c); }, "PWL_approximate_surface", "QSU_finite_uv_range", "QSU_reg_box");
    EXPECT_EQ(answer, 2) << "the whole net lies above the plane";
    int warnings = 0;
    for (const captured_report& r : reports.all())
        if (r.format == "Failed to extract region of bsurf") {
            ++warnings;
            EXPECT_EQ(r.error_class, ERR_warning);
            EXPECT_EQ(r.module, "COI");
            EXPECT_EQ(r.file, "COI_CLASH_GEOMETRY");
            EXPECT_EQ(r.routine, "clash_plane_b_surface");
        }
    EXPECT_EQ(warnings, 3) << "once a call: the first call and the pair in both orders";
}

TEST_F(SurfacePairs, FacetApproximations)
{
    node* flat = sheet({0, 0, 0, 0});
    node* upright = upright_sheet();
    node* far_sphere = as_node(GDS_create_sphere({0, 0, 10}, 1, '+', DS_temporary, null_vector, null_vector));
    node* pe = DS_alloc_node(PE_SURF_nt, 0, DS_temporary, nullptr);
    run({
        {"two crossing sheets", {flat}, {upright}, 1},
        {"two crossing sheets, a box of interest beside their crossing", {flat}, {upright}, 2,
         {{0.8, 1}, {0, 1}, {-1, 1}}},
        {"two crossing sheets, a box of interest round their crossing", {flat}, {upright}, 1,
         {{0.4, 0.6}, {0, 1}, {-1, 1}}},
        {"a sheet and a sphere far above it", {flat}, {far_sphere}, 2},
        {"a sheet and a sphere through it", {flat},
         {as_node(GDS_create_sphere({0.5, 0.5, 0}, 0.3, '+', DS_temporary, null_vector, null_vector))}, 1},
        {"a plane and a sphere far apart: no test covers them", {plane(0)}, {far_sphere}, 1},
        {"a PE surface makes no approximation", {pe}, {sheet({5, 5, 5, 5})}, 1},
    });
}

}  // namespace
