// A plane against a plane, a sphere, a cylinder and a cone, called as the
// gateway calls the handlers: the closed forms, the touching points, the
// codes of sections that miss, and the record the general method is
// handed where no closed form is built.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <string>

namespace {
const double r45 = std::sqrt(0.5);
const double half_root_3 = std::sqrt(3.0) / 2.0;

vector effective_direction(node* line)
{
    const auto* l = reinterpret_cast<LINE_s*>(line);
    return l->sense == '-' ? -l->direction : l->direction;
}
}  // namespace

using PlanePairs = SpecialPairs;

TEST_F(PlanePairs, PlaneAgainstPlane)
{
    struct plane_case {
        const char* name;
        vector normal_2;
        vector root_2;
        int code;
    };
    const plane_case cases[] = {
        {"normals 1e-12 rad apart are parallel", {std::sin(1e-12), 0, std::cos(1e-12)}, {0, 0, 1}, ISS_code_none},
        {"opposite normals 1e-12 rad apart are parallel", {std::sin(1e-12), 0, -std::cos(1e-12)}, {0, 0, 1},
         ISS_code_none},
        {"a component of 5e-19 counts as 0", {5e-19, 0, 1}, {0, 0, 1}, ISS_code_none},
        {"perpendicular planes meet in a line", {1, 0, 0}, {2, 0, 0}, ISS_code_curves},
        {"planes 1e-9 rad apart still meet", {std::sin(1e-9), 0, std::cos(1e-9)}, {0, 0, 0}, ISS_code_curves},
        {"planes at 30 degrees with far roots", {0, std::sin(pi / 6), std::cos(pi / 6)}, {500, -300, 20},
         ISS_code_curves},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* first = plane({3, 4, 0}, z_dir);
        node* second = plane(c.root_2, c.normal_2);
        start(first, second);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_plane(&lists, first, second, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (c.code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
            continue;
        }
        ASSERT_EQ(curves().size(), 1u);
        EXPECT_EQ(DS_node_type(curves()[0]), LINE_nt);
        expect_on_both(first, second);
    }
}

TEST_F(PlanePairs, PlaneAgainstSphere)
{
    struct sphere_case {
        const char* name;
        double height;  // of the sphere's centre above the plane z = 0
        int code;
        double circle_radius;
    };
    const sphere_case cases[] = {
        {"centre 3 away cuts a circle of radius 4", 3.0, ISS_code_curves, 4.0},
        {"centre on the plane cuts the great circle", 0.0, ISS_code_curves, 5.0},
        {"centre at radius + RES_linear touches", 5.0 + 1e-8, ISS_code_points, 0.0},
        {"centre at radius - RES_linear touches", 5.0 - 1e-8, ISS_code_points, 0.0},
        {"centre at radius - 2 RES_linear cuts a small circle", 5.0 - 2e-8, ISS_code_curves, std::sqrt(20.0 * 1e-8)},
        {"centre beyond the radius misses", 6.0, ISS_code_none, 0.0},
        {"centre below the plane", -3.0, ISS_code_curves, 4.0},
    };
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane({7, -2, 0}, z_dir);
        node* s = sphere({1, 2, c.height}, 5.0);
        start(p, s);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_sphere(&lists, &stack, p, s, DS_temporary); }), "");
        ASSERT_EQ(code, c.code);
        if (code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        } else if (code == ISS_code_points) {
            EXPECT_EQ(lists.result_curves, nullptr);
            ASSERT_EQ(count(lists.isolated_points), 1);
            const ISS_svec_pair* pair = lists.isolated_points;
            EXPECT_EQ(pair->side, 0);
            EXPECT_EQ(pair->svec_1->surface, p);
            EXPECT_EQ(pair->svec_2->surface, s);
            EXPECT_TRUE(near(pair->svec_1->pvec, {1, 2, 0}));
            EXPECT_TRUE(near(pair->svec_2->pvec, {1, 2, c.height - 5.0}));
            EXPECT_EQ(pair->svec_1->u, NULL_DOUBLE) << "parameters are found later";
        } else {
            ASSERT_EQ(curves().size(), 1u);
            node* circle = curves()[0];
            ASSERT_EQ(DS_node_type(circle), CIRCLE_nt);
            EXPECT_NEAR(radius_of(circle), c.circle_radius, 1e-6 * c.circle_radius);
            EXPECT_TRUE(near(centre_of(circle), {1, 2, 0}));
            EXPECT_EQ(lists.isolated_points, nullptr);
            expect_on_both(p, s);
        }
    }
}

TEST_F(PlanePairs, PlaneAgainstCylinderInClosedForm)
{
    node* p = plane({0, 0, 0}, z_dir);

    // Axis along the normal: a circle.
    node* upright = cylinder({2, 1, 5}, z_dir, 1.0);
    start(p, upright);
    ASSERT_EQ(ISS__plane_cylinder(&lists, &stack, p, upright, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(DS_node_type(curves()[0]), CIRCLE_nt);
    EXPECT_TRUE(near(centre_of(curves()[0]), {2, 1, 0}));
    expect_on_both(p, upright);

    // Axis parallel to the plane at height 1: one touching line.
    node* touching = cylinder({0, 0, 1}, x_dir, 1.0);
    start(p, touching);
    ASSERT_EQ(ISS__plane_cylinder(&lists, &stack, p, touching, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    ASSERT_EQ(DS_node_type(curves()[0]), LINE_nt);
    ASSERT_NE(extra_of(curves()[0]), nullptr);
    EXPECT_EQ(extra_of(curves()[0])->kind, 1);
    EXPECT_EQ(extra_of(curves()[0])->count, 0);
    expect_on_both(p, touching);

    // At height 0.5: two lines of opposite senses, the first chained to the
    // second.
    node* cut = cylinder({0, 0, 0.5}, x_dir, 1.0);
    start(p, cut);
    ASSERT_EQ(ISS__plane_cylinder(&lists, &stack, p, cut, null_box, DS_temporary), ISS_code_curves);
    const auto lines = curves();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(ISS__next_curve(lines[0]), lines[1]);
    EXPECT_NEAR(std::fabs(root_of(lines[0]).y), half_root_3, 1e-7);
    EXPECT_NEAR(root_of(lines[0]).y, -root_of(lines[1]).y, 1e-12);
    EXPECT_NEAR(dot(effective_direction(lines[0]), effective_direction(lines[1])), -1.0, 1e-12);
    expect_on_both(p, cut);

    // Above the reach of the radius: nothing.
    node* clear = cylinder({0, 0, 2}, x_dir, 1.0);
    start(p, clear);
    EXPECT_EQ(ISS__plane_cylinder(&lists, &stack, p, clear, null_box, DS_temporary), ISS_code_none);
    EXPECT_TRUE(nothing_stored());

    // Axis at 45 degrees: an ellipse of major radius sqrt 2 along y.
    node* slanted = cylinder({0, 0, 0}, {0, r45, r45}, 1.0);
    start(p, slanted);
    ASSERT_EQ(ISS__plane_cylinder(&lists, &stack, p, slanted, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    ASSERT_EQ(DS_node_type(curves()[0]), ELLIPSE_nt);
    const auto* e = reinterpret_cast<ELLIPSE_s*>(curves()[0]);
    EXPECT_NEAR(e->major_radius, 1.4142136, 1e-7);
    EXPECT_NEAR(e->minor_radius, 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(e->x_axis.y), 1.0, 1e-12);
    expect_on_both(p, slanted);
}

// Shallow cuts: a thin ellipse is still built while the minor/major ratio
// stays at 0.0002 or above; below it the general method runs with state 4.
// An axis so nearly parallel that the ellipse looks straight in the region
// gives the touching line when the region is small enough.
TEST_F(PlanePairs, PlaneAgainstCylinderAtShallowAngles)
{
    node* p = plane({0, 0, 0}, z_dir);
    struct shallow_case {
        const char* name;
        double angle;
        double height;
        box region;
        int code;
        int curve_type;  // 0 when the general method runs
    };
    const box small{{-10, 10}, {-10, 10}, {-10, 10}};
    const shallow_case cases[] = {
        {"1e-4 rad from the plane goes to the general method", 1e-4, 0.0, null_box, general_answer, 0},
        {"3e-4 rad gives a thin ellipse", 3e-4, 0.0, null_box, ISS_code_curves, ELLIPSE_nt},
        {"1e-10 rad touching, unbounded region: general method", 1e-10, 1.0, null_box, general_answer, 0},
        {"1e-10 rad touching, small region: touching line", 1e-10, 1.0, small, ISS_code_curves, LINE_nt},
    };
    for (const shallow_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* tube = cylinder({0, 0, c.height}, {std::cos(c.angle), 0, std::sin(c.angle)}, 1.0);
        start(p, tube);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_cylinder(&lists, &stack, p, tube, c.region, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (c.curve_type == 0) {
            ASSERT_EQ(general_calls().size(), 1u);
            EXPECT_TRUE(general_calls()[0].has_record);
            EXPECT_EQ(general_calls()[0].flag, 1);
            EXPECT_EQ(general_calls()[0].state, 4);
            EXPECT_EQ(general_calls()[0].surface_1, p);
            EXPECT_EQ(general_calls()[0].surface_2, tube);
            continue;
        }
        EXPECT_TRUE(general_calls().empty());
        ASSERT_EQ(curves().size(), 1u);
        EXPECT_EQ(DS_node_type(curves()[0]), c.curve_type);
        if (c.curve_type == ELLIPSE_nt) {
            EXPECT_NEAR(reinterpret_cast<ELLIPSE_s*>(curves()[0])->minor_radius, 1.0, 1e-12);
            expect_on_both(p, tube, 1e-8);
        } else {
            EXPECT_EQ(extra_of(curves()[0])->kind, 1);
        }
    }
}

// For a request between two given points with no region box, the region's
// extent is the larger distance of the given points from the axis's foot.
TEST_F(PlanePairs, PlaneAgainstCylinderBetweenGivenPoints)
{
    node* p = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 1}, {std::cos(1e-10), 0, std::sin(1e-10)}, 1.0);
    struct between_case {
        const char* name;
        double reach;  // of the given points from the foot
        int code;
    };
    const between_case cases[] = {
        {"points 50 away: touching line", 50.0, ISS_code_curves},
        {"points 1000 away: general method", 1000.0, general_answer},
    };
    for (const between_case& c : cases) {
        SCOPED_TRACE(c.name);
        svec s1 = at(p, {c.reach, 0, 0}), s2 = at(tube, {c.reach, 0, 0});
        svec e1 = at(p, {-3, 0, 0}), e2 = at(tube, {-3, 0, 0});
        ISS_pvec_pair start_pair{&s1, &s2}, end_pair{&e1, &e2};
        lists = ISS_lists{};
        general_calls().clear();
        ISS_init_stack(&stack);
        const uvbox none{null_interval, null_interval};
        ISS_push_stack(&stack, nullptr, 0, ISS_caller_between_pvecs, nullptr, nullptr, &start_pair, &end_pair, nullptr,
                       nullptr, p, tube, null_box, none, none, 0, 1, 0, 0, DS_temporary);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_cylinder(&lists, &stack, p, tube, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (code == ISS_code_curves) {
            ASSERT_EQ(curves().size(), 1u);
            EXPECT_EQ(DS_node_type(curves()[0]), LINE_nt);
        }
    }
}

TEST_F(PlanePairs, PlaneAgainstConeInClosedForm)
{
    // Radius 1 at the origin, axis z, half angle 45 degrees: apex (0, 0, -1).
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4);
    const vector apex{0, 0, -1};

    // Across the axis above the apex: a circle of radius 2.
    node* above = plane({0, 0, 1}, z_dir);
    start(above, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, above, k, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    ASSERT_EQ(DS_node_type(curves()[0]), CIRCLE_nt);
    EXPECT_NEAR(radius_of(curves()[0]), 2.0, 1e-12);
    EXPECT_TRUE(near(centre_of(curves()[0]), {0, 0, 1}));
    expect_on_both(above, k);

    // Below the apex: nothing.
    node* below = plane({0, 0, -2}, z_dir);
    start(below, k);
    EXPECT_EQ(ISS__plane_cone(&lists, &stack, below, k, null_box, DS_temporary), ISS_code_none);
    EXPECT_TRUE(nothing_stored());

    // Tilted across the axis: an ellipse.
    node* tilted = plane({0, 0, 1}, {0, std::sin(0.3), std::cos(0.3)});
    start(tilted, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, tilted, k, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(DS_node_type(curves()[0]), ELLIPSE_nt);
    expect_on_both(tilted, k);

    // Holding the axis: two generators through the apex, each marked there,
    // and the apex pair among the terminator points.
    node* holding = plane({0, 0, 0}, x_dir);
    start(holding, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, holding, k, null_box, DS_temporary), ISS_code_curves);
    const auto lines = curves();
    ASSERT_EQ(lines.size(), 2u);
    for (node* l : lines) {
        EXPECT_TRUE(near(root_of(l), apex));
        EXPECT_NEAR(std::fabs(direction_of(l).y), r45, 1e-7);
        EXPECT_NEAR(std::fabs(direction_of(l).z), r45, 1e-7);
        ASSERT_NE(extra_of(l), nullptr);
        EXPECT_EQ(extra_of(l)->kind, 0);
        ASSERT_EQ(extra_of(l)->count, 1);
        EXPECT_TRUE(near(extra_of(l)->items[0]->pvec, apex));
        EXPECT_EQ(extra_of(l)->items[0]->curve, l);
    }
    EXPECT_NEAR(direction_of(lines[0]).z, -direction_of(lines[1]).z, 1e-12);
    ASSERT_EQ(count(lists.terminator_points), 1);
    EXPECT_EQ(lists.terminator_points->side, 2);
    EXPECT_TRUE(near(lists.terminator_points->svec_2->pvec, apex));
    expect_on_both(holding, k);

    // Through the apex parallel to a generator: one touching line.
    node* along = plane({0, 0, -1}, {0, r45, -r45});
    start(along, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, along, k, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_TRUE(near(root_of(curves()[0]), {0, 0.5, -0.5}));
    EXPECT_TRUE(near(direction_of(curves()[0]), {0, r45, r45}));
    ASSERT_NE(extra_of(curves()[0]), nullptr);
    EXPECT_EQ(extra_of(curves()[0])->kind, 1);
    EXPECT_EQ(extra_of(curves()[0])->count, 1);
    ASSERT_EQ(count(lists.terminator_points), 1);
    EXPECT_EQ(lists.terminator_points->side, 2);
    expect_on_both(along, k);

    // Through the apex at 10 degrees off the cross-section: the apex alone.
    node* apex_only = plane(apex, {0, std::sin(pi / 18), std::cos(pi / 18)});
    start(apex_only, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, apex_only, k, null_box, DS_temporary), ISS_code_points);
    EXPECT_EQ(lists.result_curves, nullptr);
    ASSERT_EQ(count(lists.isolated_points), 1);
    EXPECT_EQ(lists.isolated_points->side, 2);
    EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, apex));
}

// Parabolae and hyperbolae off the apex have no closed form here; a
// hyperbola's record says state 1 only when the apex lies in the region.
TEST_F(PlanePairs, PlaneAgainstConeOffTheApex)
{
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4);
    const box around_apex{{-5, 5}, {-5, 5}, {-5, 5}};
    const box away_from_apex{{-5, 5}, {-5, 5}, {0, 5}};
    struct off_case {
        const char* name;
        vector root;
        vector normal;
        box region;
        int code;
        int state;  // of the record handed on; -1 when none
    };
    const off_case cases[] = {
        {"parabola", {0, 0, 0}, {0, r45, -r45}, null_box, general_answer, 0},
        {"parallel to a generator, outside the cone", {0, 0, -2}, {0, r45, -r45}, null_box, ISS_code_none, -1},
        {"hyperbola, no region", {0.5, 0, 0}, x_dir, null_box, general_answer, 4},
        {"hyperbola, apex in the region", {0.5, 0, 0}, x_dir, around_apex, general_answer, 1},
        {"hyperbola, apex outside the region", {0.5, 0, 0}, x_dir, away_from_apex, general_answer, 4},
    };
    for (const off_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane(c.root, c.normal);
        start(p, k);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_cone(&lists, &stack, p, k, c.region, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (c.state < 0) {
            EXPECT_TRUE(general_calls().empty());
            EXPECT_TRUE(nothing_stored());
            continue;
        }
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].flag, 1);
        EXPECT_EQ(general_calls()[0].state, c.state);
    }
}

// Two generators through an apex beyond the modelling size are rooted on
// either side of the cone's root point instead.
TEST_F(PlanePairs, ConeLinesThroughAFarApex)
{
    node* k = cone({0, 0, 0}, z_dir, 2000.0, pi / 4);  // apex (0, 0, -2000)
    node* p = plane({0, 0, 0}, x_dir);
    start(p, k);
    ASSERT_EQ(ISS__plane_cone(&lists, &stack, p, k, null_box, DS_temporary), ISS_code_curves);
    const auto lines = curves();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(near(root_of(lines[0]), {0, 2000, 0}, 1e-6));
    EXPECT_TRUE(near(root_of(lines[1]), {0, -2000, 0}, 1e-6));
    for (node* l : lines) EXPECT_TRUE(near(extra_of(l)->items[0]->pvec, {0, 0, -2000}, 1e-6));
    expect_on_both(p, k, 1e-9 * 2000);
}

// Without a stand-in the handlers reach the general method itself.
TEST_F(PlanePairs, FallBackReachesTheGeneralMethod)
{
    ISS_set_handlers_general(nullptr);
    node* p = plane({0, 0, 0}, z_dir);
    node* tube = cylinder({0, 0, 0}, {std::cos(1e-4), 0, std::sin(1e-4)}, 1.0);
    start(p, tube);
    // The general method's whole-box search, skipped on a failure of the
    // marching routines named.
    RUN_FAILING_ON_RAISE([&] { ISS__plane_cylinder(&lists, &stack, p, tube, null_box, DS_temporary); },
                   "ISS__pursue_relaxed_svecs", "ISS_G_complete_curve", "ISS__may_salvage", "ISS__make_and_add_x",
                   "ISS__mar_recovery", "ISS__unite_charts");
}
