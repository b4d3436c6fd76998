// A plane against a torus: circles of a plane across the axis, meridian
// circles of a plane holding it (with the apexes of spindle and horn tori),
// touching points, and the record the general method is handed for planes
// parallel to the axis and oblique planes.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <string>

using PlaneTorus = SpecialPairs;

TEST_F(PlaneTorus, PlaneAcrossTheAxis)
{
    struct across_case {
        const char* name;
        double major, minor, height;
        int code;
        std::vector<double> radii;  // signed: negative for a normal against the plane's
        int axis_points;
        int touching_kind;  // extra kind of the one circle, -1 for none
    };
    const across_case cases[] = {
        {"ring through its centre: outer then inner circle", 3, 1, 0.0, ISS_code_curves, {4, -2}, 0, -1},
        {"ring at height r: the touching circle", 3, 1, 1.0, ISS_code_curves, {3}, 0, 1},
        {"ring above its reach", 3, 1, 1.5, ISS_code_none, {}, 0, -1},
        {"ring at height 0.5", 3, 1, 0.5, ISS_code_curves, {3 + std::sqrt(0.75), -(3 - std::sqrt(0.75))}, 0, -1},
        {"horn through its centre: the axis point and a circle", 1, 1, 0.0, ISS_code_curves_points, {2}, 1, -1},
        {"spindle through its centre: the outer circle", 1, 2, 0.0, ISS_code_curves, {1 + 2}, 0, -1},
    };
    for (const across_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane({5, 5, c.height}, z_dir);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        start(p, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_torus(&lists, &stack, p, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        const auto circles = curves();
        ASSERT_EQ(circles.size(), c.radii.size());
        for (std::size_t i = 0; i < circles.size(); ++i) {
            EXPECT_NEAR(radius_of(circles[i]), std::fabs(c.radii[i]), 1e-12) << "circle " << i;
            EXPECT_NEAR(normal_of(circles[i]).z, c.radii[i] > 0 ? 1.0 : -1.0, 1e-12) << "circle " << i;
            EXPECT_TRUE(near(centre_of(circles[i]), {0, 0, c.height}));
        }
        EXPECT_EQ(count(lists.isolated_points), c.axis_points);
        if (c.axis_points == 1) {
            EXPECT_EQ(lists.isolated_points->side, 2);
            EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, {0, 0, 0}));
        }
        if (c.touching_kind >= 0) {
            ASSERT_NE(extra_of(circles[0]), nullptr);
            EXPECT_EQ(extra_of(circles[0])->kind, c.touching_kind);
        }
        if (c.code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        }
        expect_on_both(p, t);
    }
}

TEST_F(PlaneTorus, PlaneHoldingTheAxis)
{
    struct meridian_case {
        const char* name;
        double major, minor;
        std::vector<vector> apexes;  // singular points the circles pass through
    };
    const double k = std::sqrt(3.0);
    const meridian_case cases[] = {
        {"ring", 3, 1, {}},
        {"spindle R 1, r 2", 1, 2, {{0, 0, k}, {0, 0, -k}}},
        {"horn", 1, 1, {{0, 0, 0}}},
    };
    for (const meridian_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane({0, 0, 0}, x_dir);
        node* t = torus({0, 0, 0}, z_dir, c.major, c.minor);
        start(p, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_torus(&lists, &stack, p, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, ISS_code_curves);
        const auto circles = curves();
        ASSERT_EQ(circles.size(), 2u);
        EXPECT_NEAR(std::fabs(centre_of(circles[0]).y), c.major, 1e-12);
        EXPECT_NEAR(centre_of(circles[0]).y, -centre_of(circles[1]).y, 1e-12);
        EXPECT_NEAR(radius_of(circles[0]), c.minor, 1e-12);
        expect_on_both(p, t);
        ASSERT_EQ(count(lists.terminator_points), int(c.apexes.size()));
        const ISS_svec_pair* pair = lists.terminator_points;
        for (const vector& apex : c.apexes) {
            EXPECT_EQ(pair->side, 2);
            EXPECT_TRUE(near(pair->svec_2->pvec, apex));
            pair = pair->next;
        }
        for (node* circle : circles) {
            if (c.apexes.empty()) {
                EXPECT_EQ(extra_of(circle), nullptr);
                continue;
            }
            ASSERT_NE(extra_of(circle), nullptr);
            EXPECT_EQ(extra_of(circle)->kind, 0);
            ASSERT_EQ(extra_of(circle)->count, int(c.apexes.size()));
            for (int i = 0; i < extra_of(circle)->count; ++i) {
                EXPECT_EQ(extra_of(circle)->items[i]->curve, circle);
                EXPECT_TRUE(near(extra_of(circle)->items[i]->pvec, c.apexes[i]));
            }
        }
    }
}

TEST_F(PlaneTorus, PlaneParallelToTheAxisOffIt)
{
    struct parallel_case {
        const char* name;
        double x;
        int code;
        int flag, state;  // of the general method's record; -1 when it does not run
    };
    const parallel_case cases[] = {
        {"touching the outer equator", 4.0, ISS_code_points, -1, -1},
        {"beyond the torus", 5.0, ISS_code_none, -1, -1},
        {"touching the inner equator", 2.0, general_answer, 0, 3},
        {"cutting the tube twice over", 1.0, general_answer, 1, 4},
        {"cutting the outer part", 3.0, general_answer, 1, 1},
    };
    for (const parallel_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane({c.x, 0, 0}, x_dir);
        node* t = torus({0, 0, 0}, z_dir, 3, 1);
        start(p, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_torus(&lists, &stack, p, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (c.flag < 0) {
            EXPECT_TRUE(general_calls().empty());
            if (code == ISS_code_points) {
                ASSERT_EQ(count(lists.isolated_points), 1);
                EXPECT_EQ(lists.isolated_points->side, 0);
                EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, {4, 0, 0}));
            } else {
                EXPECT_TRUE(nothing_stored());
            }
            continue;
        }
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].flag, c.flag);
        EXPECT_EQ(general_calls()[0].state, c.state);
        EXPECT_EQ(general_calls()[0].terminator_points, c.state == 3 ? 1 : 0);
        if (c.state == 3) {
            EXPECT_TRUE(near(lists.terminator_points->svec_2->pvec, {2, 0, 0}));
        }
    }
}

TEST_F(PlaneTorus, ObliquePlane)
{
    const vector n{0.5, 0, std::sqrt(0.75)};  // 30 degrees from the axis
    const vector spine_point{3, 0, 0};        // D1 for these planes
    struct oblique_case {
        const char* name;
        double offset;  // of the plane from the spine point along n
        int code;
        int flag, state;
    };
    const oblique_case cases[] = {
        {"touching the tube near D1 only", 1.0, ISS_code_points, -1, -1},
        {"clear of the tube", 1.5, ISS_code_none, -1, -1},
        {"cutting the tube near D1", 0.5, general_answer, 1, 1},
    };
    for (const oblique_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane(spine_point + c.offset * n, n);
        node* t = torus({0, 0, 0}, z_dir, 3, 1);
        start(p, t);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_torus(&lists, &stack, p, t, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        if (c.flag < 0) {
            EXPECT_TRUE(general_calls().empty());
            if (code == ISS_code_points) {
                ASSERT_EQ(count(lists.isolated_points), 1);
                EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, spine_point + n));
            }
            continue;
        }
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].flag, c.flag);
        EXPECT_EQ(general_calls()[0].state, c.state);
    }

    // A horn torus whose centre lies on an oblique plane: the centre as an
    // isolated point of side code 2, and the general method with state 1.
    node* p = plane({0, 0, 0}, n);
    node* horn = torus({0, 0, 0}, z_dir, 1, 1);
    start(p, horn);
    ASSERT_EQ(ISS__plane_torus(&lists, &stack, p, horn, null_box, DS_temporary), general_answer);
    ASSERT_EQ(count(lists.isolated_points), 1);
    EXPECT_EQ(lists.isolated_points->side, 2);
    EXPECT_EQ(lists.isolated_points->svec_1->surface, p);
    EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, {0, 0, 0}));
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_EQ(general_calls()[0].state, 1);
}

// A spindle apex on an oblique plane: the torus's singular points are
// listed for the general method.
TEST_F(PlaneTorus, ObliquePlaneThroughASpindleApex)
{
    const vector n{0.5, 0, std::sqrt(0.75)};
    node* spindle = torus({0, 0, 0}, z_dir, 1, 2);
    node* through_apex = plane({0, 0, std::sqrt(3.0)}, n);
    start(through_apex, spindle);
    RUN_FAILING_ON_RAISE([&] { ISS__plane_torus(&lists, &stack, through_apex, spindle, null_box, DS_temporary); },
                   "ISS__process_sings");
}

TEST_F(PlaneTorus, OnlyIntersectionCurvesAreTeardrops)
{
    EXPECT_FALSE(is_sharp_teardrop(circle({0, 0, 0}, z_dir, 1.0)));
    EXPECT_FALSE(is_sharp_teardrop(line({0, 0, 0}, x_dir)));
    EXPECT_FALSE(is_sharp_teardrop(nullptr));
}

namespace {
// An intersection curve of a plane and a sphere touching at the origin,
// whose two terminator limits lie there with the given tangents: the loop
// leaves along `leaving` and comes back along `arriving`.
node* teardrop(node* p, node* s, vector leaving, vector arriving, char type = 'T')
{
    hvec start[2] = {GDS_bare_hvec({0, 0, 0}), GDS_bare_hvec(0.1 * leaving)};
    hvec end[2] = {GDS_bare_hvec({0, 0, 0}), GDS_bare_hvec(-0.1 * arriving)};
    start[0].tangent = leaving;
    end[0].tangent = arriving;
    INTERSECTION_s* loop = GDS_create_intersection(p, s, type, start, type, end, DS_temporary);
    // The loop's chart: out along `leaving`, round and back along
    // `arriving`.
    const vector across = cross(z_dir, leaving);
    const vector points[] = {{0, 0, 0}, 0.5 * leaving + 0.05 * across, leaving + 0.5 * across,
                             0.5 * leaving + 0.8 * across, -0.5 * arriving + 0.05 * across, {0, 0, 0}};
    const double errors[2] = {0, 0};
    const int count = int(std::size(points));
    loop->chart = GDS_create_chart(count, 1e-3, 0.0, errors, 0.0, 1.0, DS_temporary);
    double along = 0.0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) along += gap(points[i], points[i - 1]);
        hvec h = GDS_bare_hvec(points[i]);
        h.t = along;
        h.tangent = i == 0 ? leaving : i + 1 == count ? arriving : MAT_normalise(points[i + 1] - points[i - 1]);
        GDS_hvecs(loop->chart->hvec)[i] = h;
    }
    return as_node(loop);
}
}  // namespace

// A loop is a sharp teardrop when it leaves and comes back at one
// terminator with tangents whose cross product is shorter than 0.003.
TEST_F(PlaneTorus, SharpTeardropsByTheirEndTangents)
{
    node* p = plane({0, 0, 0}, z_dir);
    node* s = sphere({0, 0, 1}, 1.0);
    struct teardrop_case {
        const char* name;
        double cross_length;
        double side;  // -1 for a loop that comes back against its start
        char type;
        bool sharp;
    };
    const teardrop_case cases[] = {
        {"cross product 0.001", 0.001, 1, 'T', true},
        {"cross product 0.01", 0.01, 1, 'T', false},
        {"tangents opposite", 0.001, -1, 'T', false},
        {"limits that are not terminators", 0.001, 1, 'L', false},
    };
    for (const teardrop_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double a = std::asin(c.cross_length);
        // Forward at the start along x; backward at the end along -arriving.
        const vector arriving = -c.side * vector{std::cos(a), std::sin(a), 0};
        node* loop = teardrop(p, s, x_dir, arriving, c.type);
        bool sharp = !c.sharp;
        RUN_FAILING_ON_RAISE([&] { sharp = is_sharp_teardrop(loop); }, "MAR_explore");
        EXPECT_EQ(sharp, c.sharp);
    }
}


// An oblique plane cutting a spindle torus on both sides of its axis: the
// general method is told to expect loops (state 1) unless a relaxation
// range is set on either surface for the stack's thread (state 4).
TEST_F(PlaneTorus, ObliquePlaneAcrossASpindleReadsTheRelaxationRanges)
{
    const vector n{0.5, 0, std::sqrt(0.75)};
    struct range_case {
        const char* name;
        int thread_with_range;  // -1 for none
        int state;
    };
    const range_case cases[] = {
        {"no ranges", -1, 1},
        {"a range for the stack's thread", 0, 4},
        {"a range for another thread only", 3, 1},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* p = plane({0, 0, 0.5}, n);
        node* spindle = torus({0, 0, 0}, z_dir, 1, 2);
        if (c.thread_with_range >= 0) {
            auto* range = static_cast<REL_range_s*>(DS_alloc(int(sizeof(REL_range_s)), 2, nullptr));
            for (REL_range_slot& slot : range->slot) slot = {null_interval, null_interval, null_interval, null_interval};
            range->slot[c.thread_with_range].u_extent = {0, 1};
            range->slot[c.thread_with_range].v_extent = {0, 1};
            DS_attach_ephemeral(spindle, range, REL_range_eph_class);
        }
        start(p, spindle);
        ASSERT_EQ(stack.thread, 0);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__plane_torus(&lists, &stack, p, spindle, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, general_answer);
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_EQ(general_calls()[0].flag, 1);
        EXPECT_EQ(general_calls()[0].state, c.state);
    }
}
